// The window program starts Qt for a metafile's run and for the window. Qt looks for the user's
// runtime folder as it starts: with or without XDG_RUNTIME_DIR, a run prints only its own lines
// and leaves nothing in its temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../platform/qt/MetafileFixtures.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

class QtStartUpTest : public ::testing::Test {
protected:
    QtStartUpTest() {
        for (const char* folder : {"home", "tmp"}) fs::create_directories(scratch_.Path(folder));
    }

    // The environment of a run whose temporary folder is tmp, without a display or XDG_RUNTIME_DIR
    // unless `settings` gives them.
    std::string Environment(const std::string& settings) const {
        return "env -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY HOME=" + Quoted(scratch_.Path("home")) +
               " XDG_CONFIG_HOME=" + Quoted(scratch_.Path("config")) + " TMPDIR=" + Quoted(scratch_.Path("tmp")) + " " +
               settings + " ";
    }
    std::string TemporaryFolder() const { return RunTool("ls -A " + Quoted(scratch_.Path("tmp"))).output; }

    TScratchFolder scratch_;
};

TEST_F(QtStartUpTest, AMetafilesRunPrintsOnlyItsOwnLinesAndLeavesNothingBehind) {
    WriteFile(scratch_.Path("placeable.wmf"), metafile_fixtures::Wmf(100, 50, 96));
    // A runtime folder of the user's own, as a login makes it.
    const std::string runtime = scratch_.Path("runtime");
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    for (const std::string& setting : {std::string(), "XDG_RUNTIME_DIR=" + Quoted(runtime)}) {
        SCOPED_TRACE(setting);
        fs::remove_all(scratch_.Path("tmp"));
        fs::create_directory(scratch_.Path("tmp"));
        fs::remove(scratch_.Path("placeable.pdf"));
        const TCommandResult run =
            RunTool("cd " + Quoted(scratch_.Folder()) + " && " + Environment(setting) + "timeout 60 " +
                        Quoted(MORDALE_EXECUTABLE) + " /S placeable.wmf </dev/null 2>errors",
                    false);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(ReadFile(scratch_.Path("errors")), "1 pic converted.\n");
        EXPECT_TRUE(QpdfChecks(scratch_.Path("placeable.pdf")));
        EXPECT_EQ(TemporaryFolder(), "");
        EXPECT_TRUE(fs::is_empty(runtime));
    }
}

TEST_F(QtStartUpTest, TheWindowStartsWithoutARuntimeFolderAndLeavesNothingBehind) {
    // Up once its temporary folder exists, which the window makes after Qt has started; then
    // ended as a session's end ends it.
    const std::string script = Environment("QT_QPA_PLATFORM=offscreen DISPLAY=:31999") + Quoted(MORDALE_EXECUTABLE) +
                               " </dev/null >said 2>&1 & pid=$!; "
                               "for i in $(seq 600); do ls -A tmp | grep -q '^Brelvant_Mordale-[0-9]' && break; sleep 0.05; done; "
                               "ls -A tmp; kill -TERM $pid; wait $pid; echo status $?";
    const TCommandResult run = RunTool("cd " + Quoted(scratch_.Folder()) + " && timeout 60 sh -c " + Quoted(script));
    EXPECT_TRUE(run.output.starts_with("Brelvant_Mordale-")) << run.output;
    EXPECT_TRUE(run.output.ends_with("\nstatus 143\n")) << run.output;
    EXPECT_EQ(ReadFile(scratch_.Path("said")), "");
    EXPECT_EQ(TemporaryFolder(), "");
}

}  // namespace
