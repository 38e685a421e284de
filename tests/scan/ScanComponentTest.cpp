// The input/output component acquiring through the installed scanner library, by both interfaces.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <optional>
#include <vector>

#include "DialogAnswers.h"
#include "QtTestApplication.h"
#include "SaneFakeDevice.h"
#include "SaneTestDevice.h"
#include "imaging/acquire/KVTWainParams.h"
#include "imaging/acquire/KVWia.h"
#include "imaging/acquire/ScannerProvider.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/io/KVVideoAndScanner.h"
#include "imaging/io/KestovaIO.h"
#include "imaging/view/KestovaMIO.h"
#include "imaging/view/KestovaMView.h"
#include "imaging/view/KestovaView.h"
#include "platform/PictureLimits.h"
#include "platform/Twain.h"
#include "platform/qt/ScannerDialogs.h"

namespace {

struct InstalledScanner {
    InstalledScanner() { InstallScannerProvider(); }
    ~InstalledScanner() { SetAcquireProviderFactory(nullptr); }
};

TEST(ScanComponent, AcquiresThroughBothInterfaces) {
    TSaneTestDevice device(TSaneSettings{{"test-picture", "\"Color pattern\""}});
    InstalledScanner installed;
    const TPnm oracle = ParsePnm(device.Scanimage("--mode Color --test-picture 'Color pattern' --format=pnm"));
    for (int api : {0, 1}) {
        TKestovaIO io;
        ASSERT_TRUE(io.SelectAcquireSource(api)) << api;
        TKVTWainParams* settings = io.GetTWainParams();
        ASSERT_NE(settings, nullptr);
        settings->VisibleDialog = false;
        settings->PixelType.SetCurrentValue(2);  // colour, on the component's settings only
        ASSERT_TRUE(io.Acquire(api)) << io.AcquireErrorText();
        TKVBitmap& page = io.WorkBitmap();
        ASSERT_EQ(page.GetWidth(), oracle.width);
        ASSERT_EQ(page.GetHeight(), oracle.height);
        const int x = oracle.width / 2, y = oracle.height / 3;
        const uint8_t* pixel = page.GetScanline(y) + x * 3;
        if (api == 0) {
            EXPECT_EQ(pixel[2], oracle.At(x, y, 0));
            EXPECT_EQ(pixel[1], oracle.At(x, y, 1));
            EXPECT_EQ(pixel[0], oracle.At(x, y, 2));
        }
        EXPECT_EQ(io.Params().DpiX(), 50);
        EXPECT_TRUE(device.TempFiles().empty());
    }
    // Anything else is no interface.
    TKestovaIO io;
    EXPECT_FALSE(io.SelectAcquireSource(2));
    EXPECT_FALSE(io.Acquire(2));
}

TEST(ScanComponent, WithoutAScannerSaysSo) {
    TSaneTestDevice device({}, false);
    InstalledScanner installed;
    TKestovaIO io;
    EXPECT_FALSE(io.SelectAcquireSource(0));
    EXPECT_FALSE(io.Acquire(0));
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_EQ(io.AcquireErrorText(), "Source Manager unable to find the specified Source.");
}

// A single scan takes one sheet of the feeder and leaves the others in it, so that the next scan
// takes the next sheet, whether or not the source was told how many pages are wanted; the
// feeder is empty after as many scans as it held sheets, and the failure says so.
TEST(ScanComponent, EachScanFromTheFeederTakesTheNextSheet) {
    TSaneFakeDevice device("gray 8 16 16 5 5");
    InstalledScanner installed;
    // Compatibility mode, where the component asks the source nothing but a file transfer, first:
    // the feeder it scans from is the one chosen among the device's options.
    for (bool compatibility : {true, false}) {
        SCOPED_TRACE(compatibility ? "compatibility mode" : "normal mode");
        TSaneFakeDevice::Restart(3);
        TKestovaIO io;
        ASSERT_TRUE(io.SelectAcquireSource(0));
        TKVTWainParams& settings = *io.GetTWainParams();
        settings.VisibleDialog = false;
        settings.CompatibilityMode = compatibility;
        settings.FeederEnabled = !compatibility;
        if (compatibility) TSaneFakeDevice::ChooseFeeder();
        for (int sheet = 1; sheet <= 3; ++sheet) {
            SCOPED_TRACE("sheet " + std::to_string(sheet));
            ASSERT_TRUE(io.Acquire(0)) << io.AcquireErrorText();
            EXPECT_TRUE(HoldsGrayRows(io.WorkBitmap(), 16, 5, sheet));
        }
        EXPECT_FALSE(io.Acquire(0));
        EXPECT_EQ(io.GetTWainParams()->LastError, TWRC_FAILURE);
        EXPECT_EQ(io.AcquireErrorText(), "The document feeder is empty.");
    }
}

// A page refused on this side, where the scanner tells no condition, leaves a failure and its
// reason, which the window shows; a transfer buffer of 64 MiB is the largest taken.
TEST(ScanComponent, APageRefusedHereLeavesItsReason) {
    TPictureLimits limits;
    limits.maxPixels = 64;
    const TPictureLimitsOverride lowered(limits);
    TSaneFakeDevice device("gray 8 16 16 4 4");
    InstalledScanner installed;
    const struct {
        const char* page;
        std::string reason;  // empty: taken
    } cases[] = {
        {"gray 8 16 16 4 4", ""},
        {"gray 8 16 16 5 5", "The scanned page cannot be taken: picture size 16 x 5 exceeds 64 pixels."},
        {"gray 8 4 67108864 1 1", ""},
        {"gray 8 4 67108865 1 1", "The scanner asks for a transfer buffer of 67108865 bytes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        TSaneFakeDevice::Send(c.page);
        TKestovaIO io;
        ASSERT_TRUE(io.SelectAcquireSource(0));
        io.GetTWainParams()->VisibleDialog = false;
        EXPECT_EQ(io.Acquire(0), c.reason.empty());
        EXPECT_EQ(io.GetTWainParams()->LastError, c.reason.empty() ? TWRC_SUCCESS : TWRC_FAILURE);
        EXPECT_EQ(io.AcquireErrorText(), c.reason);
    }
}

// A scan that worked leaves no reason, and one that failed its own: a setting the scanner lacks
// (SANE's test device scans one side only) fails no scan, so its reason is left neither after a
// scan that worked nor to a failure that no condition of the source explains; and no scan leaves
// its reason to the next.
TEST(ScanComponent, AFailedScanTellsItsOwnReasonAndOneThatWorkedNone) {
    TSaneTestDevice device;
    InstalledScanner installed;
    TKestovaIO io;
    ASSERT_TRUE(io.SelectAcquireSource(0));
    TKVTWainParams& settings = *io.GetTWainParams();
    settings.VisibleDialog = false;
    // The 78 x 59 page of 8-bit gray comes in 5,784 bytes; as 24-bit pixels it is over twice that.
    TPictureLimits strict;
    strict.freeBytes = 0;
    strict.maxDecodeRatio = 2;
    const struct {
        const char* what;
        bool fileTransfer, undecodable;  // else no temporary folder
        std::string reason;
    } cases[] = {
        {"a page sent whole that cannot be decoded", false, true,
         "The scanned page cannot be read: picture size 78 x 59 cannot come from 5784 bytes of data."},
        {"no file for the page", true, false, "No file for the scanned page can be made in /nonexistent/folder: No such file or directory."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings.SetFileTransfer(c.fileTransfer);
        settings.BufferedTransfer = false;
        ASSERT_TRUE(io.Acquire(0)) << io.AcquireErrorText();
        EXPECT_EQ(settings.LastError, 0);
        EXPECT_EQ(io.AcquireErrorText(), "");
        std::optional<TPictureLimitsOverride> limits;
        std::optional<TEnvironmentGuard> temporaryFolder;
        if (c.undecodable) limits.emplace(strict);
        else temporaryFolder.emplace("TMPDIR", "/nonexistent/folder");
        EXPECT_FALSE(io.Acquire(0));
        EXPECT_EQ(settings.LastError, TWRC_FAILURE);
        EXPECT_EQ(io.AcquireErrorText(), c.reason);
    }
}

// Each interface's scan leaves its own reason, never one the other interface left: the device's
// line art, its rows too short for their pixels, fails through both, each saying why its way.
TEST(ScanComponent, EachInterfaceTellsTheReasonOfItsOwnScan) {
    TSaneFakeDevice device("gray 1 79 9 4 4");
    InstalledScanner installed;
    TKestovaIO io;
    ASSERT_TRUE(io.SelectAcquireSource(0));
    io.GetTWainParams()->VisibleDialog = false;
    EXPECT_FALSE(io.Acquire(0));
    EXPECT_EQ(io.AcquireErrorText(), "General failure. Unload Source immediately.");
    ASSERT_TRUE(io.SelectAcquireSource(1));
    EXPECT_FALSE(io.Acquire(1));
    EXPECT_EQ(io.AcquireErrorText(), "The device delivers its pages in a form that cannot be read.");
    TSaneFakeDevice::Send("gray 1 79 10 4 4");
    EXPECT_TRUE(io.Acquire(0)) << io.AcquireErrorText();
    EXPECT_EQ(io.AcquireErrorText(), "");
}

namespace {

// A view that records what the component tells it.
class TWatchingView : public TKVView {
public:
    TKVBitmap bitmap;
    int dpiX = 0, dpiY = 0, updates = 0;
    void SetDpiX(int dpi) override { dpiX = dpi; }
    void SetDpiY(int dpi) override { dpiY = dpi; }
    TKVBitmap* GetKVBitmap() override { return &bitmap; }
    void Update() override { ++updates; }
};

}  // namespace

TEST(ScanComponent, AScanIsShownAndFinished) {
    TSaneTestDevice device(TSaneSettings{{"resolution", "20.0"}});
    InstalledScanner installed;
    const TPnm oracle = ParsePnm(device.Scanimage("--resolution 20 --format=pnm"));
    TKestovaIO io;
    TWatchingView view;
    io.SetAttachedKestova(&view);
    ASSERT_TRUE(io.SelectAcquireSource(0));
    io.GetTWainParams()->VisibleDialog = false;
    int finished = 0;
    io.OnFinishWork = [&](TObject*) { ++finished; };
    ASSERT_TRUE(io.Acquire(0)) << io.AcquireErrorText();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(view.bitmap.GetWidth(), oracle.width);
    EXPECT_EQ(view.bitmap.GetHeight(), oracle.height);
    EXPECT_EQ(view.dpiX, 20);
    EXPECT_EQ(view.dpiY, 20);
    EXPECT_EQ(view.updates, 1);
    EXPECT_FALSE(io.Acquiring());
}

// The WIA object belongs to the component: its progress is the component's, and the component's
// AbortFlag stops it.
TEST(ScanComponent, TheWiaObjectReportsThroughTheComponent) {
    TSaneTestDevice device(TSaneSettings{{"resolution", "20.0"}});
    InstalledScanner installed;
    TKestovaIO io;
    TKVWia* wia = io.GetWia();
    ASSERT_NE(wia, nullptr);
    EXPECT_EQ(wia->Owner, &io);
    EXPECT_EQ(io.GetWia(), wia);
    std::vector<int> percents;
    io.OnProgress = [&](TObject* sender, int per) {
        EXPECT_EQ(sender, &io);
        percents.push_back(per);
    };
    ASSERT_TRUE(wia->OnProgress);
    EXPECT_TRUE(wia->OnProgress(40));
    io.AbortFlag = true;
    EXPECT_FALSE(wia->OnProgress(70));
    EXPECT_EQ(percents, (std::vector<int>{40, 70}));

    // An acquisition through it finishes like any other.
    percents.clear();
    int finished = 0;
    io.OnFinishWork = [&](TObject*) { ++finished; };
    ASSERT_TRUE(io.SelectAcquireSource(1));
    ASSERT_TRUE(io.Acquire(1)) << io.AcquireErrorText();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_FALSE(io.WorkBitmap().IsEmpty());
    EXPECT_TRUE(device.TempFiles().empty());
}

// A scan into a view: the view shows the page at the scan's resolution, the record keeps it, and
// the page passes the acquisition event on its way.
TEST(ScanComponent, AScanInAViewCarriesItsResolution) {
    EnsureTestApplication<QApplication>();
    TSaneTestDevice device(TSaneSettings{{"resolution", "20.0"}});
    InstalledScanner installed;
    const TPnm oracle = ParsePnm(device.Scanimage("--resolution 20 --format=pnm"));
    TKestovaView view;
    TKestovaIO& io = *view.GetIO();
    io.GetTWainParams()->VisibleDialog = false;
    std::vector<int> offered;
    io.OnAcquireBitmap = [&](TObject*, TKVBitmap& page, bool&) { offered.push_back(page.GetWidth()); };
    ASSERT_TRUE(io.Acquire(0)) << io.AcquireErrorText();
    EXPECT_EQ(offered, std::vector<int>{oracle.width});
    EXPECT_TRUE(SamePixels(*view.GetKVBitmap(), oracle));
    EXPECT_EQ(view.ResolutionX(), 20);
    EXPECT_EQ(view.ResolutionY(), 20);
    EXPECT_EQ(io.Params().DpiX(), 20);
    EXPECT_EQ(io.Params().DpiY(), 20);
}

// The scanner's own dialog takes the keyboard focus; afterwards the view the component belongs
// to has it, whether a page came or the dialog was cancelled. The multi-image component's view
// alike.
TEST(ScanComponent, TheFocusComesBackToTheViewAfterTheScannersDialog) {
    EnsureTestApplication<QApplication>();
    TSaneTestDevice device(TSaneSettings{{"resolution", "20.0"}});
    InstalledScanner installed;
    InstallScannerDialogs();
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* view = new TKestovaView(&window);
    auto* thumbnails = new TKestovaMView(&window);
    auto* layout = new QVBoxLayout(&window);
    for (QWidget* part : std::initializer_list<QWidget*>{edit, view, thumbnails}) layout->addWidget(part);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    struct Case {
        const char* what;
        bool multiImage, scan;
    };
    const Case cases[] = {{"page", false, true}, {"cancel", false, false}, {"pages", true, true}, {"cancel all", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), edit);
        bool shown = false;
        WhenShown([&](QDialog& dialog) {
            shown = true;
            dialog.activateWindow();
            c.scan ? dialog.accept() : dialog.reject();
        });
        QWidget* owner = view;
        if (c.multiImage) {
            owner = thumbnails;
            EXPECT_EQ(thumbnails->GetMIO()->Acquire(), c.scan);
        } else {
            EXPECT_EQ(view->GetIO()->Acquire(0), c.scan);
        }
        EXPECT_TRUE(shown);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == owner; }));
    }
    SetTwainDialogs(nullptr, nullptr);
}

}  // namespace
