// Signal handlers the program keeps: a library of the process asking for another action learns the
// program's, which stays; a process started by a fork, and the program itself, still set theirs.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/KeptSignals.h"

namespace {

volatile sig_atomic_t caught = 0;
void Count(int) { caught = caught + 1; }
void Other(int) {}

using TSigaction = int (*)(int, const struct sigaction*, struct sigaction*);

// sigaction as the libraries the program loads find it.
int LibrarysSigaction(int signalNumber, const struct sigaction* asked, struct sigaction* found) {
    static const auto librarys = reinterpret_cast<TSigaction>(dlsym(RTLD_DEFAULT, "sigaction"));
    return librarys(signalNumber, asked, found);
}

struct sigaction ActionOf(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    return action;
}

void (*HandlerOf(int signalNumber))(int) {
    struct sigaction found {};
    LibrarysSigaction(signalNumber, nullptr, &found);
    return found.sa_handler;
}

TEST(KeptSignals, ALibraryAskingForAnotherActionLearnsTheProgramsWhichStays) {
    KeepSignalHandler(SIGUSR1, Count);
    const struct {
        const char* what;
        void (*asked)(int);
    } cases[] = {{"the default", SIG_DFL}, {"ignored", SIG_IGN}, {"a handler of its own", Other}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const struct sigaction asked = ActionOf(c.asked);
        struct sigaction found {};
        EXPECT_EQ(LibrarysSigaction(SIGUSR1, &asked, &found), 0);
        EXPECT_EQ(found.sa_handler, Count);
        EXPECT_EQ(HandlerOf(SIGUSR1), Count);
    }
    // Raised only once the handler is known to be the program's: the default would end the test.
    ASSERT_EQ(HandlerOf(SIGUSR1), Count);
    const int before = caught;
    ::raise(SIGUSR1);
    EXPECT_EQ(caught, before + 1);
}

// Each ends its process by the signal once it set the default: a reader process that a backend
// forks, and the program's handler about to raise its signal again.
TEST(KeptSignals, AForkedProcessAndTheProgramItselfStillSetTheDefault) {
    KeepSignalHandler(SIGUSR2, Count);
    const struct {
        const char* what;
        void (*setDefault)();
    } cases[] = {{"a forked process",
                  [] {
                      const struct sigaction fallback = ActionOf(SIG_DFL);
                      LibrarysSigaction(SIGUSR2, &fallback, nullptr);
                  }},
                 {"the program, in the process that keeps it", [] {
                      KeepSignalHandler(SIGUSR2, Count);
                      ResetKeptSignal(SIGUSR2);
                  }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t child = ::fork();
        if (child == 0) {
            c.setDefault();
            ::raise(SIGUSR2);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR2) << status;
    }
    EXPECT_EQ(HandlerOf(SIGUSR2), Count);
}

}  // namespace
