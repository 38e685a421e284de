// The cancellation type that scanner backends' reader threads get in this program.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <thread>

namespace {

// The backends' reader threads ask to be cancellable at any instruction; the program answers for
// the C library, so that they are cancelled only where the library holds no lock of its own.
TEST(SaneDevice, ThreadsOfLoadedLibrariesAreCancelledOnlyAtCancellationPoints) {
    using TSetCancelType = int (*)(int, int*);
    // What a library the program loads finds by the name.
    const auto setCancelType = reinterpret_cast<TSetCancelType>(dlsym(RTLD_DEFAULT, "pthread_setcanceltype"));
    ASSERT_NE(setCancelType, nullptr);
    int asked = -1, kept = -1;
    std::thread reader([&] {
        asked = setCancelType(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
        setCancelType(PTHREAD_CANCEL_DEFERRED, &kept);
    });
    reader.join();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(kept, PTHREAD_CANCEL_DEFERRED);
}

}  // namespace
