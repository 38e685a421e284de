// Backends that read a page on a thread of their own make it cancellable at any instruction, and
// cancel it at a page's end or its cancel. A thread killed inside the C library (its loader,
// locale or allocator locks) dies holding the lock and hangs the program at the next library call.
// The program's own definition takes precedence for the backends it loads, and makes their
// cancellation take effect at the thread's next cancellation point (a read, a write, a wait).
// The scanner tests preload this file, built alone, into scanimage for the same reason.
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>

extern "C" int pthread_setcanceltype(int type, int* oldType) {
    using TSetCancelType = int (*)(int, int*);
    static const auto next = reinterpret_cast<TSetCancelType>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    (void)type;
    return next ? next(PTHREAD_CANCEL_DEFERRED, oldType) : EINVAL;
}
