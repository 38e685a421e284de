// A signal that ends the program during a scan, in the scanner's options, while a page is read or
// between pages, removes the run's temporary folder with its scanned pages, as it does elsewhere.
// The test device's reader thread sets SIGTERM to the default for the whole process as it starts.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QListWidget>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "DialogAnswers.h"
#include "ScanWindowSupport.h"
#include "platform/Paths.h"
#include "platform/TempFiles.h"
#include "platform/qt/ScannerDialogs.h"

namespace fs = std::filesystem;

namespace {

enum class TMoment { ReadingFirstPage, ReadingSecondPage, BetweenPages, InOptions };

const char* NameOf(TMoment moment) {
    switch (moment) {
    case TMoment::ReadingFirstPage: return "reading the first page";
    case TMoment::ReadingSecondPage: return "reading a second page";
    case TMoment::BetweenPages: return "between pages";
    case TMoment::InOptions: return "in the scanner's options";
    }
    return "";
}

// What a run leaves below the folder: its temporary folder, scanned pages, a page's transfer file.
std::vector<std::string> RunsFilesBelow(const std::string& folder) {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(OwnTempTag) || name.starts_with("Pic") || name.starts_with("mordale-scan."))
            found.push_back(entry.path().string());
    }
    return found;
}

void SendSignal(int signalNumber) { ::kill(::getpid(), signalNumber); }

// Takes the scanner offered, and sends the signal once the scanner's options show.
void SignalInOptions(int signalNumber) {
    WhenShown([signalNumber](QDialog& dialog) {
        if (dialog.objectName() == "ScannerSourceDialog") return SendSignal(signalNumber);
        dialog.accept();
        SignalInOptions(signalNumber);
    });
}

class ScanWindowSignal : public ScanWindow {
protected:
    // The run scans up to the moment, and its process is sent the signal then.
    static void ScanThenSignal(TMoment moment, int signalNumber) {
        TScriptedPrompterGuard prompter;
        prompter->answers = {idYes};
        TMainForm form;
        form.show();
        Scanner(form).VisibleDialog = false;
        if (moment != TMoment::ReadingFirstPage) {
            TSaneTestDevice quick;
            Scan(form);
            ASSERT_EQ(form.SourceList()->count(), 1);
        }
        TSaneTestDevice device(LongPage);
        if (moment == TMoment::BetweenPages) {
            SendSignal(signalNumber);
        } else if (moment == TMoment::InOptions) {
            InstallScannerDialogs();
            Scanner(form).VisibleDialog = true;
            SignalInOptions(signalNumber);
            Click(form, "btSourceScan");
        } else {
            Click(form, "btSourceScan");
            // Rows of the page have come from the device's reader thread.
            ASSERT_TRUE(WaitUntil([&] { return ProgressOf(form)->value() > 0; }));
            SendSignal(signalNumber);
        }
        // Still there: the signal did not end the run.
        QTest::qWait(10000);
    }

    static void ExpectEndsLeavingNothing(TMoment moment, int signalNumber) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        SCOPED_TRACE(std::string(NameOf(moment)) + ", " + ::strsignal(signalNumber));
        // The run's process, the test program started again, makes every folder of its own below
        // the temporary folder it inherits: this one.
        TScratchFolder temp;
        const std::string savedTemp = TempDirectory();
        ::setenv("TMPDIR", temp.Folder().c_str(), 1);
        EXPECT_EXIT(ScanThenSignal(moment, signalNumber), ::testing::KilledBySignal(signalNumber), "");
        ::setenv("TMPDIR", savedTemp.c_str(), 1);
        EXPECT_EQ(RunsFilesBelow(temp.Folder()), std::vector<std::string>{});
    }
};

// Every signal while a page is read, where the device has set SIGTERM to the default, with and
// without a scanned page in the run's folder.
TEST_F(ScanWindowSignal, EverySignalWhileAPageIsReadEndsTheRunAndLeavesNothing) {
    for (const TMoment moment : {TMoment::ReadingFirstPage, TMoment::ReadingSecondPage})
        for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) ExpectEndsLeavingNothing(moment, signalNumber);
}

// After the device's reader of a first page set SIGTERM to the default.
TEST_F(ScanWindowSignal, ASignalBetweenPagesOrInTheScannersOptionsEndsTheRunAndLeavesNothing) {
    for (const TMoment moment : {TMoment::BetweenPages, TMoment::InOptions}) ExpectEndsLeavingNothing(moment, SIGTERM);
}

}  // namespace
