// The window program starts Qt for a metafile's run and for the window. Qt looks for the user's
// runtime folder as it starts: whatever XDG_RUNTIME_DIR holds, a run prints only its own lines,
// leaves nothing in its temporary folder or in the folder named, and the programs it starts later
// find XDG_RUNTIME_DIR as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <optional>
#include <thread>

#include "../platform/qt/MetafileFixtures.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// What XDG_RUNTIME_DIR holds: unset, empty, or one of the names in the folder "runtimes".
struct TRuntimeCase {
    const char* what;
    std::optional<std::string> name;
};

const TRuntimeCase RuntimeCases[] = {
    {"unset", std::nullopt},
    {"empty", ""},
    {"the user's", "own"},
    {"missing", "missing"},
    {"another user's", "other"},
    {"open to others", "open"},
    {"a file", "file"},
    {"a link to the user's", "link"},
};

class QtStartUpTest : public ::testing::Test {
protected:
    QtStartUpTest() {
        fs::create_directories(scratch_.Path("home"));
        WriteFile(scratch_.Path("placeable.wmf"), metafile_fixtures::Wmf(100, 50, 96));
    }

    // An empty temporary folder, and the runtime folders: the user's own as a login makes it, and
    // what Qt would not take as it is.
    void MakeFolders() {
        for (const char* folder : {"tmp", "runtimes"}) {
            fs::remove_all(scratch_.Path(folder));
            fs::create_directory(scratch_.Path(folder));
        }
        for (const auto& [name, mode] : {std::pair{"own", 0700}, {"other", 0700}, {"open", 0755}}) {
            fs::create_directory(Runtime(name));
            ::chmod(Runtime(name).c_str(), mode);
        }
        EXPECT_EQ(::chown(Runtime("other").c_str(), 65534, 65534), 0);
        WriteFile(Runtime("file"), "");
        ::chmod(Runtime("file").c_str(), 0700);
        fs::create_directory_symlink(Runtime("own"), Runtime("link"));
    }

    std::string Runtime(const std::string& name) const { return scratch_.Path("runtimes/" + name); }
    // What XDG_RUNTIME_DIR holds in the case; nothing when it is unset.
    std::optional<std::string> Value(const TRuntimeCase& runtime) const {
        if (!runtime.name || runtime.name->empty()) return runtime.name;
        return Runtime(*runtime.name);
    }

    // The environment of a run whose temporary folder is tmp, without a display, and with
    // XDG_RUNTIME_DIR as the case has it.
    std::string Environment(const TRuntimeCase& runtime, const std::string& settings = "") const {
        return "env -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY HOME=" + Quoted(scratch_.Path("home")) +
               " XDG_CONFIG_HOME=" + Quoted(scratch_.Path("config")) + " TMPDIR=" + Quoted(scratch_.Path("tmp")) +
               (Value(runtime) ? " XDG_RUNTIME_DIR=" + Quoted(*Value(runtime)) : "") + " " + settings + " ";
    }
    std::string TemporaryFolder() const { return RunTool("ls -A " + Quoted(scratch_.Path("tmp"))).output; }
    // Every runtime folder of the cases, its kind, mode and owner, and what it holds.
    std::string Runtimes() const {
        return RunTool("cd " + Quoted(scratch_.Path("runtimes")) + " && find . -printf '%p %y %m %u\\n' | sort").output;
    }

    TScratchFolder scratch_;
};

TEST_F(QtStartUpTest, AMetafilesRunPrintsOnlyItsOwnLinesAndLeavesNothingBehind) {
    for (const TRuntimeCase& runtime : RuntimeCases) {
        SCOPED_TRACE(runtime.what);
        MakeFolders();
        const std::string runtimes = Runtimes();
        fs::remove(scratch_.Path("placeable.pdf"));
        const TCommandResult run =
            RunTool("cd " + Quoted(scratch_.Folder()) + " && " + Environment(runtime) + "timeout 60 " +
                        Quoted(MORDALE_EXECUTABLE) + " /S placeable.wmf </dev/null 2>errors",
                    false);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(ReadFile(scratch_.Path("errors")), "1 pic converted.\n");
        EXPECT_TRUE(QpdfChecks(scratch_.Path("placeable.pdf")));
        EXPECT_EQ(TemporaryFolder(), "");
        EXPECT_EQ(Runtimes(), runtimes);
    }
}

// A person asked whether to see the document says yes: the viewer registered for PDF documents
// notes the XDG_RUNTIME_DIR it was started with.
TEST_F(QtStartUpTest, ProgramsARunStartsFindTheRuntimeFolderAsItWas) {
    const std::string log = scratch_.Path("viewer.log");
    const std::string viewer = scratch_.Path("viewer.sh");
    WriteFile(viewer, "#!/bin/sh\n{ if [ \"${XDG_RUNTIME_DIR+set}\" ]; then echo \"set to $XDG_RUNTIME_DIR\"; "
                      "else echo unset; fi; } > " + Quoted(log + ".part") + " && mv " + Quoted(log + ".part") + " " +
                          Quoted(log) + "\n");
    fs::permissions(viewer, fs::perms::owner_all);
    fs::create_directories(scratch_.Path("home/.local/share/applications"));
    WriteFile(scratch_.Path("home/.local/share/applications/viewer.desktop"),
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + viewer + " %f\n");
    fs::create_directories(scratch_.Path("config"));
    WriteFile(scratch_.Path("config/mimeapps.list"), "[Default Applications]\napplication/pdf=viewer.desktop\n");
    for (const TRuntimeCase& runtime : RuntimeCases) {
        SCOPED_TRACE(runtime.what);
        MakeFolders();
        fs::remove(scratch_.Path("placeable.pdf"));
        fs::remove(log);
        // On a terminal, as a person runs it, on a desktop: in the terminal's foreground, where
        // its question is read.
        const std::string command = Environment(runtime, "DISPLAY=:31999") + "timeout --foreground 60 " +
                                    Quoted(MORDALE_EXECUTABLE) + " /S placeable.wmf";
        const TCommandResult run = RunTool("cd " + Quoted(scratch_.Folder()) + " && printf 'y\\n' | SHELL=/bin/sh script -qec " +
                                           Quoted(command) + " /dev/null");
        EXPECT_EQ(run.status, 0) << run.output;
        // The viewer is started apart from the run, which does not wait for it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(log) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(ReadFile(log), Value(runtime) ? "set to " + *Value(runtime) + "\n" : "unset\n") << run.output;
    }
}

TEST_F(QtStartUpTest, TheWindowStartsWhateverTheRuntimeFolderAndLeavesNothingBehind) {
    for (const TRuntimeCase& runtime : RuntimeCases) {
        SCOPED_TRACE(runtime.what);
        MakeFolders();
        const std::string runtimes = Runtimes();
        // Up once its temporary folder exists, which the window makes after Qt has started; then
        // ended as a session's end ends it.
        const std::string script =
            Environment(runtime, "QT_QPA_PLATFORM=offscreen DISPLAY=:31999") + Quoted(MORDALE_EXECUTABLE) +
            " </dev/null >said 2>&1 & pid=$!; "
            "for i in $(seq 600); do ls -A tmp | grep -q '^Brelvant_Mordale-[0-9]' && break; sleep 0.05; done; "
            "ls -A tmp >listed; kill -TERM $pid; wait $pid; echo status $?";
        const TCommandResult run =
            RunTool("cd " + Quoted(scratch_.Folder()) + " && timeout 60 sh -c " + Quoted(script));
        // The window's temporary folder alone: the runtime folder that stood in went with the start.
        const std::string listed = ReadFile(scratch_.Path("listed"));
        EXPECT_TRUE(listed.starts_with("Brelvant_Mordale-") && listed.find('\n') + 1 == listed.size()) << listed;
        EXPECT_TRUE(run.output.ends_with("\nstatus 143\n")) << run.output;
        EXPECT_EQ(ReadFile(scratch_.Path("said")), "");
        EXPECT_EQ(TemporaryFolder(), "");
        EXPECT_EQ(Runtimes(), runtimes);
    }
}

}  // namespace
