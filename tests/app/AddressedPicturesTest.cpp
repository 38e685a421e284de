// Pictures at addresses given to the built program, run unattended without a display: a server
// that drips its headers or its body cannot hold the run, and a picture's document never replaces
// the user's own file in the home folder unasked. The server is a process of the test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "TestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The loopback server of data/drip_server.py, serving the files of a folder; it ends by itself
// after two minutes, and with the object.
class TDripServer {
public:
    explicit TDripServer(const std::string& folder) {
        int output[2];
        EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        const std::string script = std::string(MORDALE_TEST_DATA) + "/drip_server.py";
        char python[] = "python3";
        std::vector<char*> arguments = {python, const_cast<char*>(script.c_str()), const_cast<char*>(folder.c_str()), nullptr};
        EXPECT_EQ(::posix_spawnp(&pid_, python, &actions, nullptr, arguments.data(), environ), 0);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (FILE* port = ::fdopen(output[0], "r")) {
            char line[16] = "";
            if (std::fgets(line, sizeof line, port)) port_ = std::atoi(line);
            std::fclose(port);
        }
    }
    ~TDripServer() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    TDripServer(const TDripServer&) = delete;
    TDripServer& operator=(const TDripServer&) = delete;
    bool Listens() const { return port_ > 0; }
    std::string Address(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    pid_t pid_ = 0;
    int port_ = 0;
};

class AddressedPicturesTest : public ::testing::Test {
protected:
    AddressedPicturesTest() {
        for (const char* folder : {"home", "tmp", "served"}) fs::create_directories(scratch_.Path(folder));
    }

    // Runs in the scratch folder with no display and downloads bounded by `bound` seconds instead
    // of 30; `input` is "printf ... |" or "" for a closed standard input.
    TCommandResult Run(const std::string& arguments, const std::string& input = "", int bound = 2) {
        const std::string program = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM MORDALE_DOWNLOAD_STALL_SECONDS=" +
                                    std::to_string(bound) + " HOME=" + Quoted(scratch_.Path("home")) + " XDG_CONFIG_HOME=" + Quoted(scratch_.Path("config")) +
                                    " TMPDIR=" + Quoted(scratch_.Path("tmp")) + " " + Quoted(MORDALE_EXECUTABLE) + " " +
                                    arguments;
        const std::string redirect = input.empty() ? " </dev/null" : "";
        return RunTool("cd " + Quoted(scratch_.Folder()) + " && timeout 30 sh -c " +
                       Quoted(input + " " + program + redirect + " 2>&1"));
    }

    TScratchFolder scratch_;
};

// Each header line and each piece of the body came well within the bound a server may stay
// silent; the bounds that a drip cannot defeat end the run all the same, and say which it broke.
// Bursts of 860 bytes 5.5 s apart bring on average under 1 KiB in 6 s, however they fall.
TEST_F(AddressedPicturesTest, AServerThatDripsCannotHoldTheRun) {
    TDripServer server(scratch_.Path("served"));
    ASSERT_TRUE(server.Listens());
    const std::string failed = "Invalid Windows function call: InternetOpenURL";
    const struct {
        std::string url;
        int bound;
        std::string says;
    } cases[] = {
        {server.Address("/drip-headers/a.png"), 2, failed + " (headers not complete in 2 s)"},
        {server.Address("/drip-body/a.png"), 2, failed + " (too slow: under 1 KiB in 2 s)"},
        {server.Address("/drip-bursts/a.png"), 6, failed + " (too slow: under 1 KiB in 6 s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const TCommandResult run = Run("/S " + Quoted(c.url), "", c.bound);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(Contains(run.output, c.says)) << run.output;
        EXPECT_TRUE(Contains(run.output, "Not converted:\n  " + c.url)) << run.output;
    }
    EXPECT_TRUE(fs::is_empty(scratch_.Path("tmp")));
    EXPECT_TRUE(fs::is_empty(scratch_.Path("home")));
}

// "Overwrite existing file" is on; the picture's document would be the user's own ~/report.pdf.
TEST_F(AddressedPicturesTest, AnAddressesDocumentReplacesAFileInHomeOnlyWhenTheUserSaysSo) {
    const std::string settings = scratch_.Path("config/Brelvant/mordale.conf");
    fs::create_directories(fs::path(settings).parent_path());
    WriteFile(settings, "[Software\\Brelvant\\mordale]\nOverwrite=1\n");
    ASSERT_EQ(RunTool("convert -size 40x30 gradient:red-blue " + Quoted(scratch_.Path("served/report.png"))).status, 0);
    const std::string own = scratch_.Path("home/report.pdf");
    WriteFile(own, "the user's own report");
    TDripServer server(scratch_.Path("served"));
    ASSERT_TRUE(server.Listens());
    const std::string url = server.Address("/report.png");
    const std::string question = "File exists: " + own + "\nOverwrite?";

    // Nobody answers: the file stays.
    const TCommandResult unanswered = Run("/S " + Quoted(url));
    EXPECT_EQ(unanswered.status, 1) << unanswered.output;
    EXPECT_TRUE(Contains(unanswered.output, question)) << unanswered.output;
    EXPECT_TRUE(Contains(unanswered.output, "Not converted:\n  " + url + ": " + own + " exists and was not overwritten"))
        << unanswered.output;
    EXPECT_EQ(ReadFile(own), "the user's own report");

    const TCommandResult refused = Run("/S " + Quoted(url), "printf 'n\\n' |");
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_EQ(ReadFile(own), "the user's own report");

    const TCommandResult agreed = Run("/S " + Quoted(url), "printf 'y\\n' |");
    EXPECT_EQ(agreed.status, 0) << agreed.output;
    EXPECT_TRUE(QpdfChecks(own));
    EXPECT_EQ(RunTool("pdfimages -list " + Quoted(own) + " | awk 'NR > 2 {print $4 \"x\" $5}'").output, "40x30\n");
}

}  // namespace
