// The program's own sigaction takes precedence over the C library's for every library it loads
// (exported in CMakeLists.txt), as its cancellation type does (SaneCancelType.cpp). The next
// definition is the C library's, or the interceptor of a sanitizer's runtime library, which passes
// the call on.
#include "KeptSignals.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace {

using TSigaction = int (*)(int, const struct sigaction*, struct sigaction*);

// Bit n - 1: signal n is kept, in the process `keeper`.
std::atomic<uint64_t> keptSignals{0};
std::atomic<pid_t> keeper{0};

uint64_t BitOf(int signalNumber) {
    return signalNumber > 0 && signalNumber <= 64 ? uint64_t{1} << (signalNumber - 1) : 0;
}

int NextSigaction(int signalNumber, const struct sigaction* action, struct sigaction* old) {
    static const auto next = reinterpret_cast<TSigaction>(dlsym(RTLD_NEXT, "sigaction"));
    if (next) return next(signalNumber, action, old);
    errno = ENOSYS;
    return -1;
}

}  // namespace

void KeepSignalHandler(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    if (NextSigaction(signalNumber, &action, nullptr) != 0) return;
    keeper = ::getpid();
    keptSignals |= BitOf(signalNumber);
}

void ResetKeptSignal(int signalNumber) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    NextSigaction(signalNumber, &fallback, nullptr);
}

// A library's change of a kept signal becomes a question: it learns the action in force, the
// program's, so that one restoring or calling the handler it found meets the program's.
extern "C" int sigaction(int signalNumber, const struct sigaction* action, struct sigaction* old) noexcept {
    const bool kept = (keptSignals & BitOf(signalNumber)) != 0 && ::getpid() == keeper;
    return NextSigaction(signalNumber, kept ? nullptr : action, old);
}
