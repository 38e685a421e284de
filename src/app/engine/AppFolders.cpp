#include "app/engine/AppFolders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/TempFiles.h"
#include "tzlib/FileHelpers.h"

std::string PicDirectory;
std::string TempFolder;

namespace {

// Open while the run lives: it marks the temporary folder in use.
int tempFolderInUse = -1;

void ReleaseTempFolder() {
    if (tempFolderInUse >= 0) ::close(std::exchange(tempFolderInUse, -1));
}

}  // namespace

void CreateTempFolder() {
    const std::string parent = TempDirectory();
    ForceDirectories(parent);
    RemoveLeftFolders(parent, OwnTempTag);
    RemoveLeftFolders(parent, OwnRuntimeTag);
    ReleaseTempFolder();
    // mkdtemp creates the folder with mode 0700 and a name nobody can foresee, so another user
    // can neither read the scans nor put anything in their place; the process id in the name
    // tells later runs whose folder it is.
    const std::string pattern = parent + "/" + OwnTempTag + std::to_string(::getpid()) + "-XXXXXX";
    const auto failure = [&](int error) {
        return EInOutError("Cannot create a temporary folder in " + parent + ": " + std::strerror(error));
    };
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data())) throw failure(errno);
        const int fd = ::open(name.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            ::rmdir(name.data());
            throw failure(error);
        }
        if (MarkInUse(fd, name.data())) {
            tempFolderInUse = fd;
            TempFolder = AddBackslash(name.data());
            RememberTempFolder(name.data());
            return;
        }
        ::close(fd);  // another run's clean-up took it as it was made
    }
    throw failure(EEXIST);
}

bool IsInTempFolder(const std::string& path) { return IsPathInFolder(TempFolder, path); }

std::string DocumentsFolder() {
    if (!PicDirectory.empty() && !IsInTempFolder(PicDirectory)) return PicDirectory;
    return HomeDirectory();
}

std::string NewScannedPageName() {
    const std::string documents = AddBackslash(DocumentsFolder());
    for (int n = 1;; ++n) {
        const std::string page = TempFolder + "Pic" + std::to_string(n) + ".bmp";
        const std::string document = documents + "Pic" + std::to_string(n) + ".pdf";
        if (!FileExists(page) && !FileExists(document)) return page;
    }
}

void DeleteTempFolder() {
    if (TempFolder.empty()) return;
    ForgetTempFolder();
    DeleteFolderTree(RemoveBackslash(TempFolder), false);
    ReleaseTempFolder();
    TempFolder.clear();
}
