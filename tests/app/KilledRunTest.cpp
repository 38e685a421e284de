// The built program killed in the middle of a book leaves its partial book and its temporary
// folder; a later run removes them, and leaves alone what a run that still lives is using.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "TestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class KilledRunTest : public ::testing::Test {
protected:
    KilledRunTest() {
        for (const char* folder : {"home", "tmp", "pics"}) fs::create_directories(scratch_.Path(folder));
    }

    std::string Environment() const {
        return "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=" + Quoted(scratch_.Path("home")) +
               " XDG_CONFIG_HOME=" + Quoted(scratch_.Path("config")) + " TMPDIR=" + Quoted(scratch_.Path("tmp")) + " ";
    }

    // Starts the program in the picture folder without waiting for it; its output goes to the file.
    pid_t Start(const std::string& arguments, const std::string& output) {
        const std::string command = "cd " + Quoted(scratch_.Path("pics")) + " && exec " + Environment() +
                                    Quoted(MORDALE_EXECUTABLE) + " " + arguments + " </dev/null >" + Quoted(output) + " 2>&1";
        char shell[] = "sh", dashC[] = "-c";
        char* argv[] = {shell, dashC, const_cast<char*>(command.c_str()), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawnp(&pid, shell, nullptr, nullptr, argv, environ), 0);
        return pid;
    }
    static int Wait(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }

    // The names in a folder that begin with the text.
    std::vector<std::string> Named(const std::string& folder, const std::string& start) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(scratch_.Path(folder)))
            if (entry.path().filename().string().starts_with(start)) found.push_back(entry.path().filename().string());
        return found;
    }
    // The start of the name of the run's partial book.
    static std::string PartialBook(pid_t run) { return ".Book1.pdf.Brelvant_Mordale-" + std::to_string(run) + "-"; }
    // Waits until the run's partial book exists in the picture folder.
    bool PartialBookAppears(pid_t run) const {
        for (int i = 0; i < 3000; ++i) {
            if (!Named("pics", PartialBook(run)).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string Of(pid_t run) const { return std::to_string(run); }

    TScratchFolder scratch_;
};

TEST_F(KilledRunTest, ALaterRunRemovesWhatAKilledRunLeftAndSparesALiveRun) {
    // A book of forty pages of noise, which takes its time to compress.
    ASSERT_EQ(RunTool("convert -size 800x800 xc: +noise Random " + Quoted(scratch_.Path("pics/noise.png"))).status, 0);
    ASSERT_EQ(RunTool("convert -size 40x30 gradient:red-blue " + Quoted(scratch_.Path("pics/small.png"))).status, 0);
    std::string pages;
    for (int i = 0; i < 40; ++i) pages += " noise.png";

    const pid_t killed = Start("/B" + pages, scratch_.Path("killed.txt"));
    ASSERT_TRUE(PartialBookAppears(killed)) << ReadFile(scratch_.Path("killed.txt"));
    ::kill(killed, SIGKILL);
    Wait(killed);
    ASSERT_EQ(Named("pics", PartialBook(killed)).size(), 1u);
    ASSERT_EQ(Named("tmp", "Brelvant_Mordale-" + Of(killed) + "-").size(), 1u);
    // Beside it, the user's own hidden copies, named like partial documents of the killed run (in
    // the order of their names).
    const std::vector<std::string> copies = {".Book1.pdf." + Of(killed) + ".backup", ".Notes.PDF." + Of(killed) + ".v2copy",
                                             ".holiday-album.pdf.copy-" + Of(killed) + "-draft1",
                                             ".keep.pdf." + Of(killed) + ".draft1", ".small.pdf." + Of(killed) + ".aB3dE9"};
    for (const std::string& copy : copies) WriteFile(scratch_.Path("pics/" + copy), "the user's");

    // The next run, stopped in the middle of its own book, has removed them.
    const pid_t stopped = Start("/B" + pages, scratch_.Path("stopped.txt"));
    ASSERT_TRUE(PartialBookAppears(stopped)) << ReadFile(scratch_.Path("stopped.txt"));
    ::kill(stopped, SIGSTOP);
    EXPECT_EQ(Named("pics", PartialBook(killed)).size(), 0u);
    EXPECT_EQ(Named("tmp", "Brelvant_Mordale-" + Of(killed) + "-").size(), 0u);

    // A run beside the stopped one, live all the same, leaves its partial book and its folder.
    const TCommandResult beside =
        RunTool("cd " + Quoted(scratch_.Path("pics")) + " && timeout 60 sh -c " +
                Quoted(Environment() + Quoted(MORDALE_EXECUTABLE) + " /S small.png </dev/null 2>&1"));
    EXPECT_EQ(beside.status, 0) << beside.output;
    EXPECT_TRUE(QpdfChecks(scratch_.Path("pics/small.pdf")));
    EXPECT_EQ(Named("pics", PartialBook(stopped)).size(), 1u);
    EXPECT_EQ(Named("tmp", "Brelvant_Mordale-" + Of(stopped) + "-").size(), 1u);

    ::kill(stopped, SIGCONT);
    const int status = Wait(stopped);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(scratch_.Path("stopped.txt"));
    EXPECT_TRUE(QpdfChecks(scratch_.Path("pics/Book1.pdf")));
    EXPECT_EQ(RunTool("pdfinfo " + Quoted(scratch_.Path("pics/Book1.pdf")) + " | awk '/^Pages:/ {print $2}'").output, "40\n");
    std::vector<std::string> hidden = Named("pics", ".");
    std::ranges::sort(hidden);
    EXPECT_EQ(hidden, copies);
    for (const std::string& copy : copies) EXPECT_EQ(ReadFile(scratch_.Path("pics/" + copy)), "the user's") << copy;
    EXPECT_TRUE(fs::is_empty(scratch_.Path("tmp")));
}

}  // namespace
