// What runs that have ended leave beside the files they wrote, and what a later run must never
// take for such a leftover: files of live runs, of other programs or users, and other names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/TempFiles.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A process of the test's own: one that lives until the object goes, or one already gone.
class TChild {
public:
    explicit TChild(bool lives) : lives_(lives) {
        char sleep[] = "sleep", minute[] = "60", done[] = "true";
        char* sleeping[] = {sleep, minute, nullptr};
        char* ending[] = {done, nullptr};
        EXPECT_EQ(::posix_spawnp(&pid_, lives ? sleep : done, nullptr, nullptr, lives ? sleeping : ending, environ), 0);
        if (!lives) ::waitpid(pid_, nullptr, 0);
    }
    ~TChild() {
        if (!lives_) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    std::string Id() const { return std::to_string(pid_); }

private:
    bool lives_;
    pid_t pid_ = 0;
};

void SetChangedHoursAgo(const std::string& path, int hours) {
    const timespec times[2] = {{::time(nullptr) - hours * 3600, 0}, {::time(nullptr) - hours * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A temporary file's name as the program makes it, for the file and the process.
std::string Partial(const std::string& file, const std::string& process) {
    return "." + file + "." + OwnTempTag + process + "-aB3dE9";
}

TEST(Leftovers, OnlyLeftoversOfEndedRunsGoWhenARunWritesBesideThem) {
    TScratchFolder dir;
    const TChild gone(false), living(true);
    const std::string dead = gone.Id(), alive = living.Id();
    struct Case {
        std::string name;
        bool stays;
    };
    const std::vector<Case> files = {
        {Partial("Book1.pdf", dead), false},
        {Partial("Other.PDF", dead), false},
        {Partial("report.txt", dead), false},  // of any file, not only of documents
        {Partial("live.pdf", alive), true},
        {Partial("reused.pdf", alive), false},  // changed long before its process began
        {Partial("marked.pdf", dead), true},    // marked in use, as a live run in another PID namespace does
        // The user's own copies, shaped like a partial file but without the program's tag.
        {".holiday.pdf." + dead + ".backup", true},
        {".Notes.PDF." + dead + ".v2copy", true},
        {".keep.pdf." + dead + ".draft1", true},
        {".doc.pdf." + dead + ".aB3dE9", true},
        {".doc.pdf.brelvant_mordale-" + dead + "-aB3dE9", true},
        {".doc.pdf.Brelvant_Mordale" + dead + "-aB3dE9", true},
        {"visible.pdf." + std::string(OwnTempTag) + dead + "-aB3dE9", true},
        {Partial("short.pdf", dead).substr(0, Partial("short.pdf", dead).size() - 1), true},
        {Partial("letters.pdf", "x" + dead), true},
        {"kept.txt", true},
    };
    for (const Case& c : files) WriteFile(dir.Path(c.name), "partial");
    SetChangedHoursAgo(dir.Path(Partial("reused.pdf", alive)), 1);
    const int marked = ::open(dir.Path(Partial("marked.pdf", dead)).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(MarkInUse(marked, dir.Path(Partial("marked.pdf", dead))));
    fs::create_directory(dir.Path(Partial("folder.pdf", dead)));
    fs::create_symlink("kept.txt", dir.Path(Partial("link.pdf", dead)));
    std::vector<std::string> expected = {Partial("folder.pdf", dead), Partial("link.pdf", dead)};
    // Root can give a file to another user, whose file it is then.
    if (::geteuid() == 0) {
        const std::string theirs = Partial("theirs.pdf", dead);
        WriteFile(dir.Path(theirs), "partial");
        ASSERT_EQ(::chown(dir.Path(theirs).c_str(), 65534, 65534), 0);
        expected.push_back(theirs);
    }
    for (const Case& c : files)
        if (c.stays) expected.push_back(c.name);
    std::sort(expected.begin(), expected.end());

    RemoveAbandonedTempFiles(dir.Folder());
    EXPECT_EQ(dir.Files(), expected);
    EXPECT_EQ(ReadFile(dir.Path("kept.txt")), "partial");
    ::close(marked);
}

TEST(Leftovers, AFileBeingWrittenIsMarkedInUseUntilItIsDone) {
    TScratchFolder dir;
    const TChild gone(false);
    const std::string target = dir.Path("doc.pdf");
    std::string temporary;
    {
        TAtomicFile file(target);
        temporary = file.TempFileName();
        // Even where its process id means nothing (another PID namespace), the mark keeps it.
        EXPECT_FALSE(RemoveLeftFile(temporary, std::stoi(gone.Id())));
        EXPECT_TRUE(fs::exists(temporary));
        file.Stream().WriteBuffer("done", 4);
        file.Commit();
    }
    EXPECT_EQ(ReadFile(target), "done");
    // The mark ends with the file: a copy of the name left unmarked by an ended run goes.
    WriteFile(temporary, "partial");
    EXPECT_TRUE(RemoveLeftFile(temporary, std::stoi(gone.Id())));
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"doc.pdf"});

    // The same name made by the ended run is what a writer in that folder removes.
    fs::create_directory(dir.Path("later"));
    const std::string name = fs::path(temporary).filename().string();
    const size_t id = name.rfind(OwnTempTag) + std::strlen(OwnTempTag);
    const std::string left = dir.Path("later/" + name.substr(0, id) + gone.Id() + name.substr(name.find('-', id)));
    WriteFile(left, "partial");
    TAtomicFile later(dir.Path("later/other.txt"));
    EXPECT_FALSE(fs::exists(left));
}

TEST(Leftovers, AMarkOnAFileThatLostItsNameFails) {
    TScratchFolder dir;
    const std::string path = dir.Path(".doc.pdf.1.aB3dE9");
    WriteFile(path, "x");
    const int removedMeanwhile = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    fs::remove(path);
    EXPECT_FALSE(MarkInUse(removedMeanwhile, path));
    WriteFile(path, "another run's");
    EXPECT_FALSE(MarkInUse(removedMeanwhile, path));
    ::close(removedMeanwhile);
    const int kept = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_TRUE(MarkInUse(kept, path));
    ::close(kept);
}

}  // namespace
