// scanimage, the reference the scanner tests compare with, as the tests run it.
#include <gtest/gtest.h>

#include <pthread.h>

#include "SaneTestDevice.h"

namespace {

// SANE's test device cancels its reader thread at a page's end; with the C library's own
// cancellation type the thread may die inside the allocator, holding its lock, and scanimage hangs.
// Started as the tests start scanimage, a process keeps cancellation deferred whatever a library
// asks for, as the program does; the same probe started plainly shows the type it asked for.
TEST(ScanimageReference, RunsWithTheProgramsCancellationType) {
    const std::string probe = "import ctypes; c = ctypes.CDLL(None); kept = ctypes.c_int(-1); "
                              "c.pthread_setcanceltype(" + std::to_string(PTHREAD_CANCEL_ASYNCHRONOUS) + ", None); "
                              "c.pthread_setcanceltype(" + std::to_string(PTHREAD_CANCEL_DEFERRED) + ", ctypes.byref(kept)); "
                              "print(kept.value)";
    const struct {
        const char* how;
        std::string launcher;
        int type;
    } cases[] = {{"as the reference", ReferenceLauncher(), PTHREAD_CANCEL_DEFERRED},
                 {"plainly", "", PTHREAD_CANCEL_ASYNCHRONOUS}};
    for (const auto& c : cases) {
        const TCommandResult run = RunTool(c.launcher + "/usr/bin/python3 -c " + Quoted(probe), false);
        EXPECT_EQ(run.status, 0) << c.how;
        EXPECT_EQ(run.output, std::to_string(c.type) + "\n") << c.how;
    }
}

}  // namespace
