// The window program: the window, and the unattended runs whose pictures need its libraries
// (videos, metafiles), which mordale hands over to it.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/CommandLine.h"
#include "app/engine/UnattendedRun.h"
#include "app/window/MainForm.h"
#include "imaging/acquire/MediaProvider.h"
#include "imaging/acquire/ScannerProvider.h"
#include "imaging/view/KVStartupRegistrations.h"
#include "platform/GraphicClasses.h"
#include "platform/Paths.h"
#include "platform/Prompter.h"
#include "platform/TempFiles.h"
#include "platform/qt/Metafile.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtPrompter.h"
#include "platform/qt/SaneDeviceDialog.h"
#include "platform/qt/ScannerDialogs.h"
#include "tzlib/qt/TzLibWindows.h"

namespace {

// Metafiles are drawn by Qt, and their text needs Qt's font database.
bool HasMetafile(const TCommandLine& command) {
    return std::ranges::any_of(command.sources, [](const TCommandSource& source) {
        const TGraphicClass graphicClass = GraphicClassForExtension(std::filesystem::path(source.fileName).extension().string());
        return graphicClass && dynamic_cast<TMetafile*>(graphicClass().get());
    });
}

// Qt takes the runtime folder XDG_RUNTIME_DIR names as it is only when it is the user's own
// folder, not a link, open to nobody else.
bool IsUsableRuntimeFolder(const char* path) {
    struct stat status;
    return path && *path && ::lstat(path, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & 0777) == 0700;
}

// Qt looks into the user's runtime folder as an application starts. Of one it cannot take (none
// named, another user's, open to others...) it warns and makes its own in the temporary folder,
// and a missing one it makes where named: either outlives the program. A private folder stands in
// while the application starts, and goes right after with XDG_RUNTIME_DIR as it was (unset, or
// the same name), so that programs started later find the environment as it was. One left by a
// killed start carries the tag later runs remove.
class TStartUpRuntimeFolder {
public:
    TStartUpRuntimeFolder() {
        const char* named = std::getenv("XDG_RUNTIME_DIR");
        if (IsUsableRuntimeFolder(named)) return;
        std::string pattern = TempDirectory() + "/" + OwnRuntimeTag + std::to_string(::getpid()) + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) return;
        if (named) named_ = named;
        folder_ = pattern;
        qputenv("XDG_RUNTIME_DIR", folder_.c_str());
    }
    ~TStartUpRuntimeFolder() {
        if (folder_.empty()) return;
        if (named_)
            qputenv("XDG_RUNTIME_DIR", named_->c_str());
        else
            qunsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TStartUpRuntimeFolder(const TStartUpRuntimeFolder&) = delete;
    TStartUpRuntimeFolder& operator=(const TStartUpRuntimeFolder&) = delete;

private:
    std::string folder_;
    std::optional<std::string> named_;
};

// The application, started as the window and the metafiles' runs start it.
template <class TApplication>
std::unique_ptr<TApplication> StartApplication(int& argc, char** argv) {
    const TStartUpRuntimeFolder runtime;
    return std::make_unique<TApplication>(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    // The settings, the folder and the desktop entries are those of the program it is part of.
    SetProgramPath(ExecutableFolder() + "/" MORDALE_PROGRAM);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const TCommandLine command = ParseCommandLine(arguments);
    // Asked for, or what keeps the command line from running: how to call the program.
    if (const std::optional<TExitStatus> status = AnswerUsage(command, arguments)) return *status;
    // Drawing on pictures and reading metafiles and videos, with or without a window.
    InstallQtCanvas();
    InstallQtGraphics();
    InstallMediaProvider();
    InstallScannerProvider();
    // No window in an unattended run, so that it works where no window system can be reached;
    // the terminal prompter answers. The font database of a drawing needs an application object
    // (not one of widgets), made on the platform that needs no window system.
    if (command.unattended) {
        std::unique_ptr<QGuiApplication> fonts;
        if (HasMetafile(command)) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            fonts = StartApplication<QGuiApplication>(argc, argv);
        }
        return RunUnattended(command);
    }

    const std::unique_ptr<QApplication> application = StartApplication<QApplication>(argc, argv);
    QApplication::setApplicationName("Mordale");
    QApplication::setApplicationDisplayName(ProgramTitle);
    InstallTzLibWindows();
    const TViewRegistrations viewRegistrations;
    SetPrompter(std::make_unique<TQtPrompter>());
    InstallScannerDialogs();
    InstallSaneDeviceDialog();
    TMainForm form(command);
    form.show();
    return QApplication::exec();
}
