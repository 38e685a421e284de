// Pictures at addresses given to the built program, run unattended without a display: a server
// that drips its headers or its body cannot hold the run, and a picture's document never replaces
// the user's own file in the home folder unasked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestHttpServer.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

class AddressedPicturesTest : public ::testing::Test {
protected:
    AddressedPicturesTest() {
        for (const char* folder : {"home", "tmp"}) fs::create_directories(scratch_.Path(folder));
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
// Bursts of 700 bytes 6 s apart bring on average under 1 KiB in 8 s, however they fall, and each
// ends a silence 2 s short of the bound. Each drip lasts 20 s or more, which a run without the
// bounds would wait out.
TEST_F(AddressedPicturesTest, AServerThatDripsCannotHoldTheRun) {
    TTestHttpServer server;
    TTestHttpResponse headers;
    headers.dripHeaderLines = 40;
    headers.pause = std::chrono::milliseconds(500);
    server.Answer("/drip-headers/a.png", headers);
    TTestHttpResponse body;
    body.body = std::string(81, 'x');
    body.pieces = 81;
    body.pause = std::chrono::milliseconds(250);
    server.Answer("/drip-body/a.png", body);
    TTestHttpResponse bursts;
    bursts.body = std::string(6 * 700, 'x');
    bursts.pieces = 6;
    bursts.pause = std::chrono::milliseconds(6000);
    server.Answer("/drip-bursts/a.png", bursts);
    const std::string address = "http://" + server.HostAndPort();
    const std::string failed = "Invalid Windows function call: InternetOpenURL";
    const struct {
        std::string url;
        int bound;
        std::string says;
    } cases[] = {
        {address + "/drip-headers/a.png", 2, failed + " (headers not complete in 2 s)"},
        {address + "/drip-body/a.png", 2, failed + " (too slow: under 1 KiB in 2 s)"},
        {address + "/drip-bursts/a.png", 8, failed + " (too slow: under 1 KiB in 8 s)"},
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
    ASSERT_EQ(RunTool("convert -size 40x30 gradient:red-blue " + Quoted(scratch_.Path("report.png"))).status, 0);
    const std::string own = scratch_.Path("home/report.pdf");
    WriteFile(own, "the user's own report");
    TTestHttpServer server;
    TTestHttpResponse report;
    report.body = ReadFile(scratch_.Path("report.png"));
    server.Answer("/report.png", report);
    const std::string url = "http://" + server.HostAndPort() + "/report.png";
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
