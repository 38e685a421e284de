// A scanned page's name through the main window: every run's scans begin in a new temporary
// folder, and the page's document must not meet the one an earlier run's scan left at home.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <filesystem>

#include "AppTestSupport.h"
#include "QtTestApplication.h"
#include "SaneTestDevice.h"
#include "app/engine/AppFolders.h"
#include "app/window/MainForm.h"
#include "imaging/acquire/KVTWainParams.h"
#include "imaging/acquire/ScannerProvider.h"
#include "imaging/io/KVVideoAndScanner.h"
#include "imaging/io/KestovaIO.h"
#include "imaging/view/KestovaView.h"
#include "platform/qt/ScannerDialogs.h"
#include "tzlib/qt/TzLibWindows.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a scratch folder whose "home" and "config" paths become HOME and XDG_CONFIG_HOME
// for the fixture's lifetime.
class ScanNames : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the application, window hooks and scanner provider are
    // shared by every test and removed in TearDownTestSuite.
    static void SetUpTestSuite() {
        EnsureTestApplication<QApplication>();
        InstallTzLibWindows();
        InstallScannerProvider();
    }
    static void TearDownTestSuite() {
        SetAcquireProviderFactory(nullptr);
        SetTwainDialogs(nullptr, nullptr);
    }
    // HOME points at this folder, so it must exist before the form writes there; PicDirectory is
    // cleared so no earlier test's folder carries over.
    void SetUp() override {
        fs::create_directories(scratch_.Path("home"));
        PicDirectory.clear();
        SetTwainDialogs(nullptr, nullptr);
    }
    std::string Home() const { return scratch_.Path("home"); }
    // ASSERT_NE in a void helper returns only from Click, so the calling test goes on after a
    // missing button.
    static void Click(TMainForm& form, const char* name) {
        auto* button = form.findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }

    // Members are built in declaration order, so scratch_ must precede the two guards that take
    // its paths.
    TScratchFolder scratch_;
    TEnvironmentGuard config_{"XDG_CONFIG_HOME", scratch_.Path("config")};
    TEnvironmentGuard home_{"HOME", scratch_.Path("home")};
};

// Pic1.pdf already sits at home, so the scan becomes Pic2 and the PDF made from it is Pic2.pdf,
// even with overwriting on.
TEST_F(ScanNames, WithOverwriteOnTodaysFirstScanLeavesYesterdaysDocument) {
    WriteFile(Home() + "/Pic1.pdf", "yesterday's scan");
    TSaneTestDevice device(TSaneSettings{{"test-picture", "\"Color pattern\""}});
    TScriptedPrompterGuard prompter;
    TMainForm form;
    form.show();
    // Scans without the scanner's own dialog.
    form.View()->GetIO()->GetTWainParams()->VisibleDialog = false;
    Click(form, "btSourceScan");
    ASSERT_EQ(form.SourceList()->count(), 1);
    EXPECT_EQ(form.SourceList()->item(0)->text(), "Scanner:Pic2.bmp");

    Click(form, "rbModeSingle");
    auto* overwrite = form.findChild<QCheckBox*>("chOverwriteExisting");
    ASSERT_NE(overwrite, nullptr);
    overwrite->setChecked(true);
    // The one message box, ending "Want to see it?", is answered No.
    prompter->answers = {idNo};
    Click(form, "btMakePdf");
    ASSERT_EQ(prompter->boxes.size(), 1u);
    EXPECT_EQ(prompter->boxes[0].text, "1 pic converted.\r\nWritten to " + Home() + "\r\nWant to see it?");
    EXPECT_EQ(ReadFile(Home() + "/Pic1.pdf"), "yesterday's scan");
    EXPECT_TRUE(QpdfChecks(Home() + "/Pic2.pdf"));
}

}  // namespace
