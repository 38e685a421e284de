// The main window's scan command with SANE's virtual scanner, used as a person uses it: the
// scanner's dialogs, a page read in the background while the window answers, its cancel, the
// conversion of the scanned page in both modes, and closing the program.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <regex>
#include <set>

#include "AppTestSupport.h"
#include "DialogAnswers.h"
#include "ScanWindowSupport.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/io/KVVideoAndScanner.h"
#include "platform/qt/ScannerDialogs.h"
#include "tzlib/FileHelpers.h"

namespace fs = std::filesystem;

namespace {

const std::string CrLf = "\r\n";

// The person sets colour at 75 dots per inch in the scanner's dialog, and scans.
void ScanInColourAt75(QDialog& options) {
    QTest::keyClick(options.findChild<QComboBox*>("mode"), Qt::Key_Down);
    QCoreApplication::processEvents();
    options.findChild<QDoubleSpinBox*>("resolution")->setValue(75);
    options.accept();
}

// A scanner that answers the source selection and the acquisitions from the test's script.
struct TFakeScanner {
    std::deque<bool> selections, acquisitions;
    int selectCalls = 0, acquireCalls = 0;
};

class TFakeAcquireProvider : public TKVAcquireProvider {
public:
    explicit TFakeAcquireProvider(TFakeScanner& scanner) : scanner_(scanner) {}
    bool SelectSource(int api) override {
        EXPECT_EQ(api, 0);
        ++scanner_.selectCalls;
        return Next(scanner_.selections);
    }
    bool Acquire(int api, TKVBitmap& bitmap, TIOParamsVals&, TKVProgressRec&) override {
        EXPECT_EQ(api, 0);
        ++scanner_.acquireCalls;
        failed_ = !Next(scanner_.acquisitions);
        if (failed_) return false;
        bitmap.Allocate(5 + scanner_.acquireCalls, 4, kv24RGB);
        bitmap.Fill(ColorToRGB(clRed));
        return true;
    }

    std::string LastErrorText() const override { return failed_ ? "The feeder is empty." : ""; }

private:
    static bool Next(std::deque<bool>& answers) {
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    TFakeScanner& scanner_;
    bool failed_ = false;
};

TEST_F(ScanWindow, ScannedPagesAreSavedInTheTemporaryFolderAndListed) {
    TFakeScanner scanner;
    SetAcquireProviderFactory([&scanner] { return std::make_unique<TFakeAcquireProvider>(scanner); });
    TScriptedPrompterGuard prompter;
    {
        TMainForm form;
        form.show();
        TKestovaIO writer;
        writer.WorkBitmap().Allocate(8, 6, kv24RGB);
        writer.SaveToFile(scratch_.Path("pic0.bmp"));
        form.AddPicture(scratch_.Path("pic0.bmp"), -1);
        form.SourceList()->setCurrentRow(0);
        form.EnableControls(true);
        ASSERT_TRUE(form.findChild<QToolButton*>("btSourceScan")->isEnabled());
        struct Step {
            bool selection, acquisition;
            int selectCalls, acquireCalls;
            std::vector<std::string> texts;
            size_t boxes;
        } steps[] = {
            // No source chosen: nothing else happens, and the next click asks again.
            {false, false, 1, 0, {"pic0.bmp"}, 0},
            {true, true, 2, 1, {"pic0.bmp", "Scanner:Pic1.bmp"}, 0},
            // The chosen source is kept.
            {false, true, 2, 2, {"pic0.bmp", "Scanner:Pic1.bmp", "Scanner:Pic2.bmp"}, 0},
            {false, false, 2, 3, {"pic0.bmp", "Scanner:Pic1.bmp", "Scanner:Pic2.bmp"}, 1},
        };
        for (const Step& step : steps) {
            scanner.selections = {step.selection};
            scanner.acquisitions = {step.acquisition};
            Scan(form);
            EXPECT_EQ(scanner.selectCalls, step.selectCalls);
            EXPECT_EQ(scanner.acquireCalls, step.acquireCalls);
            std::vector<std::string> texts;
            for (int i = 0; i < form.SourceList()->count(); ++i)
                texts.push_back(QFileInfo(form.SourceList()->item(i)->text()).fileName().toStdString());
            EXPECT_EQ(texts, step.texts);
            EXPECT_EQ(prompter->boxes.size(), step.boxes);
        }
        EXPECT_EQ(form.SourceList()->item(1)->text(), "Scanner:Pic1.bmp");
        EXPECT_EQ(form.SourceList()->currentRow(), 2);  // the last page added
        ASSERT_EQ(prompter->boxes.size(), 1u);
        EXPECT_EQ(prompter->boxes[0].text, "Image acquisition failed\nThe feeder is empty.");
        // A page that cannot be saved (its name is taken by a folder) is not listed.
        const std::string blocked = TempFolder + "Pic3.bmp";
        ASSERT_TRUE(std::filesystem::create_directory(blocked));
        scanner.acquisitions = {true};
        Scan(form);
        std::filesystem::remove(blocked);
        EXPECT_EQ(form.SourceList()->count(), 3);
        ASSERT_EQ(prompter->boxes.size(), 2u);
        EXPECT_EQ(prompter->boxes[1].text, "Cannot write \"" + blocked + "\". Is a directory");
        // The pages are pictures of their own in the temporary folder.
        for (int n : {1, 2}) {
            TKestovaIO reader;
            reader.LoadFromFile(TempFolder + "Pic" + std::to_string(n) + ".bmp");
            ASSERT_FALSE(reader.AbortFlag) << n;
            EXPECT_EQ(reader.WorkBitmap().GetWidth(), 5 + n);
            EXPECT_EQ(reader.WorkBitmap().GetPixelRGB(2, 2), (TKVRGB{0, 0, 255}));
        }
        prompter->answers = {idYes};
        form.close();
    }
    // The window's suite installs the scanners SANE knows.
    InstallScannerProvider();
}

TEST_F(ScanWindow, TheScanButtonAcquiresIntoThePreviewAndTheList) {
    TSaneTestDevice device(TSaneSettings{{"test-picture", "\"Color pattern\""}});
    TMainForm form;
    form.show();
    Scanner(form).VisibleDialog = false;
    Scan(form);
    ASSERT_EQ(form.SourceList()->count(), 1);
    EXPECT_EQ(form.SourceList()->item(0)->text(), "Scanner:Pic1.bmp");
    const TPnm oracle = ParsePnm(device.Scanimage("--test-picture 'Color pattern' --format=pnm"));
    EXPECT_TRUE(SamePixels(form.View()->GetIO()->WorkBitmap(), oracle));
    // The page is a picture of its own that reads back with the scanner's pixels.
    TKestovaIO reader;
    reader.LoadFromFile(TempFolder + "Pic1.bmp");
    ASSERT_FALSE(reader.AbortFlag);
    EXPECT_TRUE(SamePixels(reader.WorkBitmap(), oracle));
    // The transfer's own file is gone (the folder also holds the program's and Qt's folders).
    for (const std::string& name : device.TempFiles()) EXPECT_FALSE(name.starts_with("mordale-scan.")) << name;
}

TEST_F(ScanWindow, ScannedPagesBecomeDocumentsThatOutliveTheProgram) {
    TSaneTestDevice device(TSaneSettings{{"test-picture", "\"Color pattern\""}});
    TScriptedPrompterGuard prompter;
    InstallScannerDialogs();
    std::string temp, dimensions;
    QStringList sources;
    {
        TMainForm form;
        form.show();
        temp = TempFolder;
        // The person takes the second scanner, and sets colour at 75 dots per inch in its dialog.
        WhenShown([&](QDialog& select) {
            auto* list = select.findChild<QListWidget*>("lbSources");
            for (int i = 0; i < list->count(); ++i) sources << list->item(i)->text();
            list->setCurrentRow(1);
            WhenShown(ScanInColourAt75);
            select.accept();
        });
        Scan(form);
        EXPECT_EQ(sources, (QStringList{"Noname frontend-tester (test:0)", "Noname frontend-tester (test:1)"}));
        ASSERT_EQ(form.SourceList()->count(), 1);
        const TPnm oracle = ParsePnm(device.Scanimage("--mode Color --resolution 75 --test-picture 'Color pattern' --format=pnm"));
        EXPECT_TRUE(SamePixels(form.View()->GetIO()->WorkBitmap(), oracle));
        // The temporary folder is no folder to take pictures from.
        EXPECT_EQ(PicDirectory, "");

        // Single mode: the document goes home, and the message says so.
        Click(form, "rbModeSingle");
        dimensions = form.findChild<QLabel*>("laSourcePicDim")->text().toStdString();
        prompter->answers = {idNo};
        Click(form, "btMakePdf");
        ASSERT_EQ(prompter->boxes.size(), 1u);
        EXPECT_EQ(prompter->boxes[0].text, "1 pic converted." + CrLf + "Written to " + Home() + CrLf + "Want to see it?");

        // Book mode: a book asked for in the temporary folder is refused, the proposed one goes home.
        Click(form, "rbModeBook");
        prompter->saveAnswers = {temp + "Inside.pdf"};
        Click(form, "btMakePdf");
        ASSERT_EQ(prompter->boxes.size(), 2u);
        EXPECT_NE(prompter->boxes[1].text.find("No book was written: " + temp + "Inside.pdf"), std::string::npos)
            << prompter->boxes[1].text;
        EXPECT_FALSE(fs::exists(temp + "Inside.pdf"));
        prompter->answers = {idNo};
        Click(form, "btMakePdf");
        ASSERT_EQ(prompter->boxes.size(), 3u);
        const std::string book = (fs::path(Home()) / "Book1.pdf").string();
        EXPECT_EQ(prompter->boxes[2].text, "PDF book successfully generated!" + CrLf + "Written to " + book + CrLf + "Want to see it?");
        EXPECT_TRUE(form.close());
    }
    // The program is closed and its temporary folder gone; the documents stay, with the page.
    EXPECT_FALSE(fs::exists(temp));
    for (const char* name : {"Pic1.pdf", "Book1.pdf"}) {
        const std::string document = (fs::path(Home()) / name).string();
        EXPECT_EQ(RunTool("qpdf --check " + Quoted(document)).status, 0) << name;
        const std::string images = RunTool("pdfimages -list " + Quoted(document)).output;
        const TPnm oracle = ParsePnm(device.Scanimage("--mode Color --resolution 75 --test-picture 'Color pattern' --format=pnm"));
        EXPECT_TRUE(std::regex_search(images, std::regex("image +" + std::to_string(oracle.width) + " +" +
                                                         std::to_string(oracle.height) + " +rgb")))
            << images;
    }
    EXPECT_EQ(prompter->boxes.size(), 3u);
    // The page's dimensions shown are those of its page in the Single document: its pixels at
    // the resolution chosen for that mode.
    std::smatch size;
    const std::string info = RunTool("pdfinfo " + Quoted((fs::path(Home()) / "Pic1.pdf").string())).output;
    ASSERT_TRUE(std::regex_search(info, size, std::regex(R"(Page size: +([0-9.]+) x ([0-9.]+) pts)"))) << info;
    char expected[64];
    std::snprintf(expected, sizeof expected, "Dimensions: %.1f cm x %.1f cm", std::stod(size[1]) / 72 * 2.54,
                  std::stod(size[2]) / 72 * 2.54);
    EXPECT_EQ(dimensions, expected);
}

TEST_F(ScanWindow, WithoutAScannerTheScanCommandSaysSo) {
    TSaneTestDevice device({}, false);
    TScriptedPrompterGuard prompter;
    InstallScannerDialogs();
    TMainForm form;
    form.show();
    Scan(form);
    ASSERT_EQ(prompter->boxes.size(), 1u);
    EXPECT_EQ(prompter->boxes[0].text,
              "Image acquisition failed\nSource Manager unable to find the specified Source.\n"
              "No scanner was found: is one connected, and is its SANE backend configured?");
    EXPECT_EQ(form.SourceList()->count(), 0);
}

TEST_F(ScanWindow, CancellingTheScannersDialogsSaysNothingAndAddsNothing) {
    TSaneTestDevice device;
    TScriptedPrompterGuard prompter;
    InstallScannerDialogs();
    TMainForm form;
    form.show();
    // No scanner chosen, then a scanner chosen and its options dialog cancelled.
    WhenShown([](QDialog& select) { select.reject(); });
    Scan(form);
    WhenShown([](QDialog& select) {
        WhenShown([](QDialog& options) { options.reject(); });
        select.accept();
    });
    Scan(form);
    EXPECT_TRUE(prompter->boxes.empty()) << prompter->boxes.front().text;
    EXPECT_EQ(form.SourceList()->count(), 0);
    EXPECT_TRUE(fs::is_empty(RemoveBackslash(TempFolder)));
}

TEST_F(ScanWindow, OptionsSetInTheScannersDialogStayForTheNextScan) {
    TSaneTestDevice device(TSaneSettings{{"test-picture", "\"Color pattern\""}});
    InstallScannerDialogs();
    TMainForm form;
    form.show();
    WhenShown([](QDialog& select) {
        WhenShown(ScanInColourAt75);
        select.accept();
    });
    Scan(form);
    // The scanner stays chosen; its dialog shows what the person set, and Scan alone scans so.
    QString mode;
    double resolution = 0;
    WhenShown([&](QDialog& options) {
        mode = options.findChild<QComboBox*>("mode")->currentText();
        resolution = options.findChild<QDoubleSpinBox*>("resolution")->value();
        options.accept();
    });
    Scan(form);
    EXPECT_EQ(mode, "Color");
    EXPECT_EQ(resolution, 75);
    ASSERT_EQ(form.SourceList()->count(), 2);
    const TPnm oracle = ParsePnm(device.Scanimage("--mode Color --resolution 75 --test-picture 'Color pattern' --format=pnm"));
    for (const char* name : {"Pic1.bmp", "Pic2.bmp"}) {
        TKestovaIO reader;
        reader.LoadFromFile(TempFolder + name);
        ASSERT_FALSE(reader.AbortFlag) << name;
        EXPECT_TRUE(SamePixels(reader.WorkBitmap(), oracle)) << name;
    }
}

TEST_F(ScanWindow, ASlowPageShowsItsProgressWhileTheWindowKeepsAnswering) {
    TSaneTestDevice device(SlowPage);
    TMainForm form;
    form.show();
    Scanner(form).VisibleDialog = false;
    // A timer of the window's thread counts its ticks during the scan, and what the progress shows.
    int ticks = 0;
    std::set<int> shown;
    bool commandsOn = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        QProgressDialog* progress = ProgressOf(form);
        if (!progress || !progress->isVisible()) return;
        shown.insert(progress->value());
        // Neither a second scan nor anything using the preview may start meanwhile.
        for (const char* name : {"btSourceScan", "btSourceAddFile", "lbSource"})
            commandsOn = commandsOn || form.findChild<QWidget*>(name)->isEnabled();
    });
    Click(form, "btSourceScan");
    timer.start(10);
    ASSERT_TRUE(WaitUntil([&] { return form.findChild<QWidget*>("btSourceScan")->isEnabled(); }));
    timer.stop();
    EXPECT_GE(ticks, 20);
    EXPECT_GE(std::count_if(shown.begin(), shown.end(), [](int value) { return value > 0 && value < 100; }), 2)
        << shown.size() << " values shown";
    EXPECT_FALSE(commandsOn);
    EXPECT_FALSE(ProgressOf(form)->isVisible());
    ASSERT_EQ(form.SourceList()->count(), 1);
    const TPnm oracle = ParsePnm(device.Scanimage("--resolution 300 -y 60 --format=pnm"));
    EXPECT_TRUE(SamePixels(form.View()->GetIO()->WorkBitmap(), oracle));
    TKestovaIO reader;
    reader.LoadFromFile(TempFolder + "Pic1.bmp");
    ASSERT_FALSE(reader.AbortFlag);
    EXPECT_TRUE(SamePixels(reader.WorkBitmap(), oracle));
}

TEST_F(ScanWindow, ALongPageCancelledStopsAddsNothingAndTheNextScanWorks) {
    TScriptedPrompterGuard prompter;
    {
        TSaneTestDevice device(LongPage);
        TMainForm form;
        form.show();
        Scanner(form).VisibleDialog = false;
        Click(form, "btSourceScan");
        // Cancelled once part of the page has come.
        ASSERT_TRUE(WaitUntil([&] { return ProgressOf(form) && ProgressOf(form)->isVisible() && ProgressOf(form)->value() > 0; }));
        const int shownAtCancel = ProgressOf(form)->value();
        ProgressOf(form)->findChild<QPushButton*>()->click();
        // The transfer stops: the scan ends long before the rest of the page could come.
        ASSERT_TRUE(WaitUntil([&] { return form.findChild<QWidget*>("btSourceScan")->isEnabled(); }));
        EXPECT_LT(shownAtCancel, 100);
        EXPECT_FALSE(ProgressOf(form)->isVisible());
        EXPECT_TRUE(prompter->boxes.empty()) << prompter->boxes.front().text;
        EXPECT_EQ(form.SourceList()->count(), 0);
        EXPECT_TRUE(fs::is_empty(RemoveBackslash(TempFolder)));
        for (const std::string& name : device.TempFiles()) EXPECT_FALSE(name.starts_with("mordale-scan.")) << name;

        // The scanner was let go: the next page comes whole.
        TSaneTestDevice quick;
        Scan(form);
        ASSERT_EQ(form.SourceList()->count(), 1);
        EXPECT_TRUE(SamePixels(form.View()->GetIO()->WorkBitmap(), ParsePnm(quick.Scanimage("--format=pnm"))));
        EXPECT_TRUE(prompter->boxes.empty());
        prompter->answers = {idYes};
    }
}

TEST_F(ScanWindow, ClosingTheWindowDuringALongPageStopsTheScanAndCloses) {
    TSaneTestDevice device(LongPage);
    TScriptedPrompterGuard prompter;
    TMainForm form;
    form.show();
    Scanner(form).VisibleDialog = false;
    Click(form, "btSourceScan");
    ASSERT_TRUE(WaitUntil([&] { return ProgressOf(form) && ProgressOf(form)->isVisible(); }));
    EXPECT_FALSE(form.close());
    ASSERT_TRUE(WaitUntil([&] { return !form.isVisible(); }));
    EXPECT_EQ(form.SourceList()->count(), 0);
    EXPECT_TRUE(prompter->boxes.empty());
}

// Every run's scans begin in a new temporary folder: the first page's document must not meet the
// one an earlier run's scan left at home, even with Overwrite on.
TEST_F(ScanWindow, WithOverwriteOnTodaysFirstScanLeavesYesterdaysDocument) {
    WriteFile(Home() + "/Pic1.pdf", "yesterday's scan");
    TSaneTestDevice device(TSaneSettings{{"test-picture", "\"Color pattern\""}});
    TScriptedPrompterGuard prompter;
    TMainForm form;
    form.show();
    Scanner(form).VisibleDialog = false;
    Scan(form);
    ASSERT_EQ(form.SourceList()->count(), 1);
    EXPECT_EQ(form.SourceList()->item(0)->text(), "Scanner:Pic2.bmp");

    Click(form, "rbModeSingle");
    auto* overwrite = form.findChild<QCheckBox*>("chOverwriteExisting");
    ASSERT_NE(overwrite, nullptr);
    overwrite->setChecked(true);
    prompter->answers = {idNo};
    Click(form, "btMakePdf");
    ASSERT_EQ(prompter->boxes.size(), 1u);
    EXPECT_EQ(prompter->boxes[0].text, "1 pic converted.\r\nWritten to " + Home() + "\r\nWant to see it?");
    EXPECT_EQ(ReadFile(Home() + "/Pic1.pdf"), "yesterday's scan");
    EXPECT_TRUE(QpdfChecks(Home() + "/Pic2.pdf"));
}

}  // namespace
