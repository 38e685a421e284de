#pragma once
// What the tests of the main window's scans share: SANE's virtual scanner set for slow pages,
// waits bounded in time, and the window's scan command as a person uses it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QProgressDialog>
#include <QTest>
#include <filesystem>
#include <functional>
#include <string>

#include "QtTestApplication.h"
#include "SaneTestDevice.h"
#include "app/engine/AppFolders.h"
#include "app/window/MainForm.h"
#include "imaging/acquire/KVTWainParams.h"
#include "imaging/acquire/ScannerProvider.h"
#include "imaging/io/KestovaIO.h"
#include "imaging/view/KestovaView.h"
#include "tzlib/qt/TzLibWindows.h"

// A page of 472 x 708 pixels read in about six deliveries of the device, each after a fifth of a
// second: a second or more, in reads of at most 16 KiB.
const TSaneSettings SlowPage = {{"resolution", "300.0"}, {"br_y", "60.0"}, {"read-delay", "true"},
                                {"read-delay-duration", "200000"}, {"read-limit", "true"}, {"read-limit-size", "16384"}};
// A page of 3779 x 9448 pixels that the device sends at about a third of a megabyte a second: it
// comes in strips from the start, and whole only after more than a minute and a half, far longer
// than any wait of these tests.
const TSaneSettings LongPage = {{"test-picture", "\"Solid black\""}, {"resolution", "1200.0"}, {"br_x", "80.0"},
                                {"br_y", "200.0"}, {"read-delay", "true"}, {"read-delay-duration", "200000"},
                                {"read-limit", "true"}, {"read-limit-size", "16384"}};

// Lets the window's events run until the condition holds; false after half a minute.
inline bool WaitUntil(const std::function<bool()>& condition) {
    for (int waited = 0; !condition(); waited += 5) {
        if (waited > 30000) return false;
        QTest::qWait(5);
    }
    return true;
}

inline QProgressDialog* ProgressOf(TMainForm& form) { return form.findChild<QProgressDialog*>("ScanProgress"); }

class ScanWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureTestApplication<QApplication>();
        InstallTzLibWindows();
        InstallScannerProvider();
    }
    static void TearDownTestSuite() {
        SetAcquireProviderFactory(nullptr);
        SetTwainDialogs(nullptr, nullptr);
    }
    // Default settings, and a home folder of the test's own.
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(scratch_.Path("config")));
        savedHome_ = qgetenv("HOME");
        std::filesystem::create_directories(scratch_.Path("home"));
        qputenv("HOME", QByteArray::fromStdString(Home()));
        PicDirectory.clear();
        SetTwainDialogs(nullptr, nullptr);
    }
    void TearDown() override { qputenv("HOME", savedHome_); }
    std::string Home() const { return scratch_.Path("home"); }
    static void Click(TMainForm& form, const char* name) {
        auto* button = form.findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    // The scan command, and the page read in the background to its end; the commands are off
    // until then.
    static void Scan(TMainForm& form) {
        Click(form, "btSourceScan");
        ASSERT_TRUE(WaitUntil([&] { return form.findChild<QWidget*>("btSourceScan")->isEnabled(); }));
    }
    static TKVTWainParams& Scanner(TMainForm& form) {
        TKVTWainParams* scanner = form.View()->GetIO()->GetTWainParams();
        EXPECT_NE(scanner, nullptr);
        return *scanner;
    }

    TScratchFolder scratch_;
    QByteArray savedHome_;
};
