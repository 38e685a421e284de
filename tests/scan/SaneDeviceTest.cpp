// The scanner library's devices as the layers above use them: what a text option takes, which
// announced rows can be read, pages ended early that never hang the process, and the program's
// signal handlers kept through a page.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "SaneFakeDevice.h"
#include "SaneTestDevice.h"
#include "platform/SaneDevice.h"
#include "platform/TempFiles.h"

namespace {

TEST(SaneDevice, ATextOptionTakesOnlyTextsThatLeaveRoomForTheirEnd) {
    TSaneTestDevice device(TSaneSettings{{"enable-test-options", "true"}});
    TSaneSession session;
    TSaneDevice scanner;
    ASSERT_TRUE(scanner.Open(session, "test:0")) << scanner.ErrorText();
    TSaneOption option;
    ASSERT_TRUE(scanner.Describe(scanner.FindOption("string"), option));
    ASSERT_EQ(option.Constraint, TSaneConstraint::None);
    ASSERT_GT(option.TextSize, 1);
    std::string before, value;
    ASSERT_TRUE(scanner.GetText(option.Index, before));
    // The size counts the ending zero.
    EXPECT_FALSE(scanner.SetText(option.Index, std::string(size_t(option.TextSize), 'x')));
    ASSERT_TRUE(scanner.GetText(option.Index, value));
    EXPECT_EQ(value, before);
    const std::string longest(size_t(option.TextSize) - 1, 'y');
    EXPECT_TRUE(scanner.SetText(option.Index, longest));
    ASSERT_TRUE(scanner.GetText(option.Index, value));
    EXPECT_EQ(value, longest);
}

TEST(SaneFrames, AreReadOnlyWhenTheirRowsHoldTheirPixels) {
    using F = TSaneFrame;
    const struct {
        F::TFormat format;
        int depth, pixels, bytes;
        bool readable;
    } cases[] = {
        // 79 pixels of one bit need 10 bytes; 9 is 79 bits rounded down.
        {F::Gray, 1, 79, 10, true},
        {F::Gray, 1, 79, 9, false},
        {F::Gray, 1, 80, 10, true},
        {F::Gray, 8, 79, 79, true},
        {F::Gray, 8, 79, 78, false},
        {F::Gray, 16, 5, 10, true},
        {F::Gray, 16, 5, 9, false},
        {F::Rgb, 8, 5, 15, true},
        {F::Rgb, 8, 5, 14, false},
        {F::Rgb, 16, 5, 30, true},
        {F::Red, 8, 5, 5, true},
        // Line art has no colour; other depths and formats are not read.
        {F::Rgb, 1, 8, 3, false},
        {F::Gray, 4, 2, 1, false},
        {F::Unsupported, 8, 5, 5, false},
        {F::Gray, 8, 0, 0, false},
    };
    for (const auto& c : cases) {
        F frame;
        frame.Format = c.format;
        frame.Depth = c.depth;
        frame.PixelsPerLine = c.pixels;
        frame.BytesPerLine = c.bytes;
        EXPECT_EQ(SaneRowsHoldTheirPixels(frame), c.readable)
            << "format " << c.format << ", depth " << c.depth << ", " << c.pixels << " pixels in " << c.bytes << " bytes";
    }
}

// What the tests' own device counted: pages cancelled while being read, and of them those
// cancelled before any read of the page was answered.
struct TCancels {
    int all = 0, beforeAnswer = 0;
};
TCancels FakeDeviceCancels() {
    void* backend = dlopen(MORDALE_FAKE_SANE_DIR "/libsane-fake.so.1", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(backend, nullptr) << "the device's library is not loaded";
    using TCounts = int (*)(int*);
    const auto counts = backend ? reinterpret_cast<TCounts>(dlsym(backend, "mordale_fake_sane_cancels")) : nullptr;
    TCancels cancels;
    if (counts) cancels.all = counts(&cancels.beforeAnswer);
    if (backend) dlclose(backend);
    return cancels;
}

// A backend that reads a page through a thread of its own has started it once a read of the page
// was answered, with data or with the page's end; a page is cancelled only after that, however
// early it is ended.
TEST(SaneDevice, APageIsCancelledOnlyOnceAReadOfItWasAnswered) {
    TSaneFakeDevice device("gray 8 16 16 5 5");
    TSaneSession session;
    TSaneDevice scanner;
    const struct {
        const char* page;
        bool closed;  // ended by closing the device rather than by a cancel
    } cases[] = {{"gray 8 16 16 5 5", false}, {"gray 8 16 16 5 5", true}, {"gray 8 16 16 5 0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + (c.closed ? ", closed" : ", cancelled"));
        TSaneFakeDevice::Send(c.page);
        ASSERT_TRUE(scanner.Open(session, "fake:page")) << scanner.ErrorText();
        TSaneFrame frame;
        ASSERT_TRUE(scanner.Start(frame)) << scanner.ErrorText();
        if (c.closed) scanner.Close();
        else scanner.Cancel();
    }
    const TCancels cancels = FakeDeviceCancels();
    EXPECT_EQ(cancels.all, 3);
    EXPECT_EQ(cancels.beforeAnswer, 0);
}

// Processes that only spin, one a processor, until the guard goes.
class TLoad {
public:
    TLoad() {
        for (unsigned i = 0; i < std::clamp(std::thread::hardware_concurrency(), 2u, 8u); ++i) {
            const pid_t child = fork();
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile unsigned spin = 0;
                while (true) {
                    const unsigned next = spin + 1;
                    spin = next;
                }
            }
            if (child > 0) children_.push_back(child);
        }
    }
    ~TLoad() {
        for (pid_t child : children_) kill(child, SIGKILL);
        for (pid_t child : children_) waitpid(child, nullptr, 0);
    }
    TLoad(const TLoad&) = delete;
    TLoad& operator=(const TLoad&) = delete;

private:
    std::vector<pid_t> children_;
};

// The test device reads a page through a thread of its own, killed at once by a cancel; killed
// while it still starts, it can die holding a lock of the C library and hang the process. Pages
// cancelled as soon as they started, by several processes at once on a busy machine, never hang one.
TEST(SaneDevice, PagesCancelledAsSoonAsTheyStartNeverHang) {
    // Larger than a pipe holds, so that the reader is still writing when the page is cancelled.
    TSaneTestDevice device(TSaneSettings{{"resolution", "300.0"}});
    const TLoad load;
    std::vector<pid_t> children;
    for (const char* reads : {"reading", "failing", "reading", "failing"}) {
        char rounds[] = "300";
        char* arguments[] = {const_cast<char*>(MORDALE_CANCEL_ROUNDS), rounds, const_cast<char*>(reads), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, MORDALE_CANCEL_ROUNDS, nullptr, nullptr, arguments, environ), 0);
        children.push_back(child);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        while (waitpid(children[i], &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(children[i], SIGKILL);
                waitpid(children[i], &status, 0);
                ADD_FAILURE() << "process " << i << " hung";
                break;
            }
            usleep(10000);
        }
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << "process " << i;
        }
    }
}

// The test device's reader thread sets SIGTERM to the default as it starts, a step meant for a
// reader process. The handler that removes a run's temporary files stays while the page is read
// and once it ended, whether it was read to its end or cancelled under way, the device closed or not.
TEST(SaneDevice, APageKeepsTheProgramsSignalHandlers) {
    TSaneTestDevice device;
    TScratchFolder folder;
    const int ticket = RememberTempFile(folder.Path("partial.pdf"));
    const auto handlerOf = [](int signalNumber) {
        struct sigaction current {};
        sigaction(signalNumber, nullptr, &current);
        return current.sa_handler;
    };
    const auto ownHandler = handlerOf(SIGTERM);
    ASSERT_NE(ownHandler, SIG_DFL);
    TSaneSession session;
    const struct {
        const char* what;
        bool whole, closed;
    } cases[] = {{"read whole, cancelled", true, false}, {"read whole, closed", true, true},
                 {"cancelled under way", false, false}, {"closed under way", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSaneDevice scanner;
        ASSERT_TRUE(scanner.Open(session, "test:0")) << scanner.ErrorText();
        TSaneFrame frame;
        ASSERT_TRUE(scanner.Start(frame)) << scanner.ErrorText();
        uint8_t buffer[256];
        int got = 0;
        // The page's first data come from the reader thread, once it has set its signals.
        TSaneDevice::TRead read = scanner.Read(buffer, sizeof buffer, got);
        ASSERT_EQ(read, TSaneDevice::TRead::Data);
        EXPECT_EQ(handlerOf(SIGTERM), ownHandler) << "while the page is read";
        while (c.whole && (read = scanner.Read(buffer, sizeof buffer, got)) == TSaneDevice::TRead::Data) {
        }
        EXPECT_EQ(read, c.whole ? TSaneDevice::TRead::End : TSaneDevice::TRead::Data);
        if (c.closed) scanner.Close();
        else scanner.Cancel();
        EXPECT_EQ(handlerOf(SIGTERM), ownHandler) << "once the page ended";
    }
    ForgetTempFile(ticket);
}

}  // namespace
