#include "TempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "KeptSignals.h"

namespace {

// Fixed slots that a signal handler reads without locks or allocation.
constexpr int MaxRemembered = 64;
std::atomic<char*> remembered[MaxRemembered];

std::atomic<char*> rememberedFolder;

// Only calls that are safe in a signal handler: the folder is read with getdents64, not readdir.
void RemoveFolderOfFiles(const char* folder) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    alignas(dirent64) char buffer[4096];
    // Removing entries while listing may hide others from the listing: listed again until a
    // listing removes nothing.
    for (bool removed = true; removed;) {
        removed = false;
        ::lseek(fd, 0, SEEK_SET);
        for (ssize_t got; (got = ::getdents64(fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && ::unlinkat(fd, name, 0) == 0) removed = true;
            }
        }
    }
    ::close(fd);
    ::rmdir(folder);
}

void RemoveRememberedAndDie(int signalNumber) {
    for (std::atomic<char*>& slot : remembered)
        if (const char* name = slot.load()) ::unlink(name);
    if (const char* folder = rememberedFolder.load()) RemoveFolderOfFiles(folder);
    ResetKeptSignal(signalNumber);
    ::raise(signalNumber);
}

void InstallWhereUnhandled(int signalNumber, void (*handler)(int)) {
    struct sigaction current {};
    if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        KeepSignalHandler(signalNumber, handler);
}

void InstallHandlersOnce() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) InstallWhereUnhandled(signalNumber, RemoveRememberedAndDie);
        InstallWhereUnhandled(SIGXFSZ, SIG_IGN);
    });
}

struct TCandidate {
    std::string prefix, path;
    pid_t process;
};

// "<prefix><process id><separator><six letters or digits>", the prefix ending in the separator:
// the prefix and the process, or false.
bool SplitLeftoverName(const std::string& name, char separator, std::string& prefix, pid_t& process) {
    constexpr size_t RandomLength = 6;
    if (name.size() < RandomLength + 3) return false;
    const size_t randomSeparator = name.size() - RandomLength - 1;
    if (name[randomSeparator] != separator) return false;
    for (size_t i = randomSeparator + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    size_t digits = randomSeparator;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    if (digits == randomSeparator || digits == 0 || name[digits - 1] != separator || randomSeparator - digits > 9)
        return false;
    prefix = name.substr(0, digits);
    process = static_cast<pid_t>(std::atol(name.substr(digits, randomSeparator - digits).c_str()));
    return process > 0;
}

// The folder's names that SplitLeftoverName splits.
std::vector<TCandidate> ListCandidates(const std::string& folder, char separator) {
    std::vector<TCandidate> found;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return found;
    while (const dirent* entry = ::readdir(listing)) {
        TCandidate candidate;
        if (SplitLeftoverName(entry->d_name, separator, candidate.prefix, candidate.process)) {
            candidate.path = folder + "/" + entry->d_name;
            found.push_back(std::move(candidate));
        }
    }
    ::closedir(listing);
    return found;
}

// A hidden temporary file's: ".<name>.<OwnTempTag>".
bool IsOwnFilePrefix(const std::string& prefix) {
    const std::string own = std::string(".") + OwnTempTag;
    return prefix.size() > own.size() + 1 && prefix.front() == '.' && prefix.ends_with(own);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

timespec Now(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return now;
}

// When the process began, in seconds of the wall clock; false when it cannot be told.
bool StartOfProcess(pid_t process, double& seconds) {
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(file, line) || line.rfind(')') == std::string::npos) return false;
    // After the command's name in brackets come the fields from the third on; the start is the 22nd.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    if (!fields) return false;
    const double sinceBoot = std::strtod(field.c_str(), nullptr) / double(::sysconf(_SC_CLK_TCK));
    const timespec wall = Now(CLOCK_REALTIME), boot = Now(CLOCK_BOOTTIME);
    seconds = double(wall.tv_sec - boot.tv_sec) + double(wall.tv_nsec - boot.tv_nsec) / 1e9 + sinceBoot;
    return true;
}

// The process that made a file changed last at `changed` is gone: none has its id, or the one
// that has it began after that change. Clocks move, so the start must be clearly later.
bool ProcessEnded(pid_t process, const timespec& changed) {
    if (::kill(process, 0) != 0 && errno == ESRCH) return true;
    constexpr double Margin = 2;
    double started = 0;
    return StartOfProcess(process, started) && started > double(changed.tv_sec) + Margin;
}

bool RemoveLeftover(const std::string& path, pid_t process, bool folder) {
    struct stat named;
    if (::lstat(path.c_str(), &named) != 0 || named.st_uid != ::geteuid()) return false;
    if (folder ? !S_ISDIR(named.st_mode) : !S_ISREG(named.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return false;
    struct stat opened;
    bool removed = false;
    // The lock is held while removing, so that a run making the file meanwhile sees it go and makes another.
    const bool unmarked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    if (unmarked && ::fstat(fd, &opened) == 0 && SameFile(opened, named) && ProcessEnded(process, opened.st_mtim)) {
        std::error_code error;
        removed = folder ? std::filesystem::remove_all(path, error) > 0 : ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

}  // namespace

bool MarkInUse(int fd, const std::string& path) {
    int locked;
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    // Where the file system has no locks, the process id alone tells that the file is in use.
    if (locked != 0) return true;
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(held, named);
}

bool RemoveLeftFile(const std::string& path, pid_t process) { return RemoveLeftover(path, process, false); }

bool RemoveLeftFolder(const std::string& path, pid_t process) { return RemoveLeftover(path, process, true); }

int RememberTempFile(const std::string& name) {
    InstallHandlersOnce();
    char* copy = ::strdup(name.c_str());
    for (int ticket = 0; ticket < MaxRemembered; ++ticket) {
        char* empty = nullptr;
        if (remembered[ticket].compare_exchange_strong(empty, copy)) return ticket;
    }
    std::free(copy);  // more files at once than slots: those are cleaned by the next writer
    return -1;
}

void ForgetTempFile(int ticket) {
    if (ticket >= 0) std::free(remembered[ticket].exchange(nullptr));
}

void RememberTempFolder(const std::string& folder) {
    InstallHandlersOnce();
    std::free(rememberedFolder.exchange(::strdup(folder.c_str())));
}

void ForgetTempFolder() { std::free(rememberedFolder.exchange(nullptr)); }

void RemoveAbandonedTempFiles(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> listed;
    std::lock_guard lock(mutex);
    if (!listed.insert(folder).second) return;
    for (const TCandidate& candidate : ListCandidates(folder, '-'))
        if (IsOwnFilePrefix(candidate.prefix)) RemoveLeftFile(candidate.path, candidate.process);
}

void RemoveLeftFolders(const std::string& parent, const std::string& prefix) {
    for (const TCandidate& candidate : ListCandidates(parent, '-'))
        if (candidate.prefix == prefix) RemoveLeftFolder(candidate.path, candidate.process);
}
