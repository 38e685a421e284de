// Acquisition from SANE's virtual scanner compared with what scanimage reads from it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include "SaneTestDevice.h"
#include "imaging/acquire/KVTWain.h"
#include "imaging/acquire/KVTWainParams.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/core/KVProgress.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/KVVideoAndScanner.h"
#include "platform/PictureLimits.h"

namespace {

// Native is the case in which UseTransfer leaves both the buffered and the file flag false.
enum class Transfer { Native, Memory, File };

// Both flags are assigned each time, so a params object reused across cases keeps no flag from an
// earlier transfer.
void UseTransfer(TKVTWainParams& params, Transfer transfer) {
    params.BufferedTransfer = transfer == Transfer::Memory;
    params.FileTransfer = transfer == Transfer::File;
}

struct ScanCase {
    const char* name;
    int pixelType;  // 0 line-art, 1 gray, 2 colour
    int bitDepth;   // 0: the device's own
    // scanimage's options that give the same picture, to compare with the acquired bitmap.
    const char* scanimageMode;
    int resolution;
    Transfer transfer;
    // Passed to KVTW_Acquire; with false, the gray cases here expect 24-bit pixels.
    bool nativePixelFormat;
    TKVPixelFormat expectedFormat;
};

class ScanAcquire : public ::testing::TestWithParam<ScanCase> {};

// Each case scans the device's test picture through KVTW_Acquire with the dialog hidden, then asks
// scanimage for the same mode and resolution and compares the two sample by sample.
TEST_P(ScanAcquire, GivesScanimagesPixels) {
    const ScanCase& c = GetParam();
    // Line art reads the Grid picture and the other types the colour pattern, matching the
    // test-picture option in the case's scanimage mode.
    TSaneTestDevice device(TSaneSettings{{"test-picture", c.pixelType == 0 ? "\"Grid\"" : "\"Color pattern\""}});
    TKVTWainParams params(nullptr);
    params.VisibleDialog = false;
    UseTransfer(params, c.transfer);
    params.PixelType.SetCurrentValue(c.pixelType);
    // A zero bitDepth leaves the params' own depth.
    if (c.bitDepth) params.BitDepth.SetCurrentValue(c.bitDepth);
    params.XResolution.SetCurrentValue(c.resolution);
    params.YResolution.SetCurrentValue(c.resolution);
    TKVBitmap bitmap;
    TKVProgressRec progress;
    TIOParamsVals ioParams(nullptr);
    ASSERT_TRUE(KVTW_Acquire(bitmap, nullptr, params, c.nativePixelFormat, progress, &ioParams)) << params.LastErrorText;
    EXPECT_EQ(bitmap.GetPixelFormat(), c.expectedFormat);
    // ioParams carries the resolution and width the acquisition reports.
    EXPECT_EQ(ioParams.DpiX(), c.resolution);
    EXPECT_EQ(ioParams.Width, bitmap.GetWidth());
    const TPnm oracle = ParsePnm(device.Scanimage(std::string(c.scanimageMode) + " --resolution " +
                                                  std::to_string(c.resolution) + " --format=pnm"));
    EXPECT_TRUE(SamePixels(bitmap, oracle));
    // TMPDIR points at the device's own folder, so any file a file transfer wrote must be gone by
    // now.
    EXPECT_TRUE(device.TempFiles().empty());
}

// scanimage options for each mode; line art is gray at depth 1, on the Grid picture.
constexpr const char* Color = "--mode Color --test-picture 'Color pattern'";
constexpr const char* Gray = "--mode Gray --test-picture 'Color pattern'";
constexpr const char* Gray16 = "--mode Gray --depth 16 --test-picture 'Color pattern'";
constexpr const char* LineArt = "--mode Gray --depth 1 --test-picture Grid";

// The cases name their tests. A gray page comes as kv24RGB unless nativePixelFormat is set. A
// 16-bit gray page with nativePixelFormat false also arrives as 24-bit pixels, compared by
// SamePixels through their high bytes. Colour asked for as bitDepth 48 is read by scanimage at 16
// bits a sample and arrives as kv24RGB.
INSTANTIATE_TEST_SUITE_P(
    ModesAndTransfers, ScanAcquire,
    ::testing::Values(ScanCase{"ColorNative50", 2, 0, Color, 50, Transfer::Native, false, kv24RGB},
                      ScanCase{"ColorMemory50", 2, 0, Color, 50, Transfer::Memory, false, kv24RGB},
                      ScanCase{"ColorFile50", 2, 0, Color, 50, Transfer::File, false, kv24RGB},
                      ScanCase{"ColorMemory75", 2, 0, Color, 75, Transfer::Memory, false, kv24RGB},
                      ScanCase{"GrayNative75", 1, 0, Gray, 75, Transfer::Native, false, kv24RGB},
                      ScanCase{"GrayMemory50", 1, 0, Gray, 50, Transfer::Memory, true, kv8Gray},
                      ScanCase{"GrayFile75", 1, 0, Gray, 75, Transfer::File, false, kv24RGB},
                      ScanCase{"Gray16Memory50", 1, 16, Gray16, 50, Transfer::Memory, true, kv16Gray},
                      ScanCase{"Gray16As8Memory50", 1, 16, Gray16, 50, Transfer::Memory, false, kv24RGB},
                      ScanCase{"Color48As24Memory50", 2, 48, "--mode Color --depth 16 --test-picture 'Color pattern'", 50,
                               Transfer::Memory, false, kv24RGB},
                      ScanCase{"LineArtNative50", 0, 0, LineArt, 50, Transfer::Native, false, kv1Bit},
                      ScanCase{"LineArtMemory75", 0, 0, LineArt, 75, Transfer::Memory, false, kv1Bit},
                      ScanCase{"LineArtFile50", 0, 0, LineArt, 50, Transfer::File, false, kv1Bit}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// Copies a list's items in index order, so that EXPECT_EQ can compare them with a vector and print
// both.
std::vector<double> ListOf(const TKVDoubleList& list) {
    std::vector<double> values;
    for (int i = 0; i < list.Count(); ++i) values.push_back(list.GetItem(i));
    return values;
}

std::vector<int> ListOf(const TKVIntegerList& list) {
    std::vector<int> values;
    for (int i = 0; i < list.Count(); ++i) values.push_back(list.GetItem(i));
    return values;
}

// Reads scanimage's -A option listing and checks the capabilities the params report for the same
// device against it.
TEST(ScanCapabilities, AreWhatScanimageLists) {
    TSaneTestDevice device;
    const std::string listing = device.Scanimage("-A");
    std::smatch m;
    // With the default configuration this matches a line such as "--resolution 1..1200dpi (in
    // steps of 1) [50]": minimum, maximum, step and current value.
    ASSERT_TRUE(std::regex_search(listing, m, std::regex(R"(--resolution (\d+)\.\.(\d+)dpi \(in steps of (\d+)\) \[(\d+)\])")));
    TKVTWainParams params(nullptr);
    const TKVDoubleList& resolution = params.GetXResolution();
    EXPECT_EQ(resolution.RangeMin(), std::stod(m[1]));
    EXPECT_EQ(resolution.RangeMax(), std::stod(m[2]));
    EXPECT_EQ(resolution.RangeStep(), std::stod(m[3]));
    EXPECT_EQ(resolution.CurrentValue(), std::stod(m[4]));
    // Reading the capabilities changes nothing, so no change flag is set.
    EXPECT_EQ(resolution.ChangeFlags(), 0);

    ASSERT_TRUE(std::regex_search(listing, m, std::regex(R"(--mode (\S+) \[(\w+)\])")));
    EXPECT_EQ(m[1], "Gray|Color");
    // Gray with one bit per sample is the line-art type.
    EXPECT_EQ(ListOf(params.GetPixelType()), (std::vector<int>{0, 1, 2}));
    // The current type is gray, as the configuration's mode Gray sets.
    EXPECT_EQ(params.GetPixelType().CurrentValue(), 1);
    ASSERT_TRUE(std::regex_search(listing, m, std::regex(R"(--depth (\S+) \[(\d+)\])")));
    EXPECT_EQ(m[1], "1|8|16");
    // The listing's depth 1 is not among the bit depths; it is offered through the line-art pixel
    // type instead.
    EXPECT_EQ(ListOf(params.GetBitDepth()), (std::vector<int>{8, 16}));
    // The current depth, 8 from the configuration, agrees with the listing's bracketed default.
    EXPECT_EQ(params.GetBitDepth().CurrentValue(), std::stoi(m[2]));

    // The scan area's largest extent, 200 mm.
    EXPECT_NEAR(params.PhysicalWidth, 200 / 25.4, 1e-4);
    EXPECT_TRUE(params.FeederLoaded);
    EXPECT_FALSE(params.FeederEnabled);
    // Without the capabilities: the fallbacks; a capability the device lacks leaves no error.
    EXPECT_EQ(ListOf(params.GetXScaling()), std::vector<double>{1.0});
    EXPECT_TRUE(params.GetProgressIndicators());
    EXPECT_EQ(params.Gamma, 2.2);
    EXPECT_EQ(params.GetBrightness().Count(), 0);
    EXPECT_EQ(params.LastError, 0);
    EXPECT_EQ(params.LastErrorText, "");
}

// Sets resolution, pixel type and a frame, scans, and checks the size against scanimage run with
// the same settings in millimetres.
TEST(ScanCapabilities, SettingsReachTheDevice) {
    TSaneTestDevice device;
    TKVTWainParams params(nullptr);
    params.VisibleDialog = false;
    params.XResolution.SetCurrentValue(60);
    params.YResolution.SetCurrentValue(60);
    params.PixelType.SetCurrentValue(2);
    params.AcquireFrameEnabled = true;
    // The frame is left, top, right, bottom: 10, 5, 40 and 25 mm. scanimage takes that as -l 10 -t
    // 5 with a width -x of 40 - 10 = 30 and a height -y of 25 - 5 = 20.
    params.AcquireFrame = {10 / 25.4, 5 / 25.4, 40 / 25.4, 25 / 25.4};  // inches
    TKVBitmap bitmap;
    TKVProgressRec progress;
    ASSERT_TRUE(KVTW_Acquire(bitmap, nullptr, params, false, progress, nullptr)) << params.LastErrorText;
    const TPnm oracle =
        ParsePnm(device.Scanimage("--mode Color --resolution 60 -l 10 -t 5 -x 30 -y 20 --format=pnm"));
    EXPECT_EQ(bitmap.GetPixelFormat(), kv24RGB);
    EXPECT_EQ(bitmap.GetWidth(), oracle.width);
    EXPECT_EQ(bitmap.GetHeight(), oracle.height);
    // Read back with the user's settings written first: the changes survive, the device agrees.
    ASSERT_TRUE(KVTW_GetCapabilities(params, true));
    EXPECT_EQ(params.XResolution.CurrentValue(), 60);
    EXPECT_EQ(params.PixelType.CurrentValue(), 2);
    // In colour the bit depths count per pixel: 3 * 8 = 24 and 3 * 16 = 48.
    EXPECT_EQ(ListOf(params.BitDepth), (std::vector<int>{24, 48}));
    // The resolution set before the read is still marked as changed.
    EXPECT_NE(params.XResolution.ChangeFlags() & kvlCurrentChanged, 0);
    // The frame's right edge still reads 40 mm, within 1e-3 inch.
    EXPECT_NEAR(params.AcquireFrame[2], 40 / 25.4, 1e-3);
}

// Scans every sheet of the virtual feeder, then checks two ways of stopping early.
TEST(ScanFeeder, GivesEveryPageAndStopsWhenAborted) {
    TSaneTestDevice device(TSaneSettings{{"resolution", "20.0"}});
    // The second constructor argument makes a multi-image params object, which, as the Reset test
    // shows, has the feeder enabled; each page goes to the callback instead of to the bitmap.
    TKVTWainParams params(nullptr, true);
    params.VisibleDialog = false;
    TKVBitmap unused;
    TKVProgressRec progress;
    TIOParamsVals ioParams(nullptr);
    std::vector<std::pair<int, int>> sizes;
    // Records each page's size and checks that the caller's ioParams is the one handed over with
    // each page.
    const TKVTWainPageCallback onPage = [&](TKVBitmap& page, TIOParamsVals* p) {
        sizes.emplace_back(page.GetWidth(), page.GetHeight());
        EXPECT_EQ(p, &ioParams);
    };
    ASSERT_TRUE(KVTW_Acquire(unused, onPage, params, false, progress, &ioParams)) << params.LastErrorText;
    // The virtual feeder holds ten sheets.
    EXPECT_EQ(sizes.size(), 10u);
    const TPnm oracle = ParsePnm(device.Scanimage("--resolution 20 --format=pnm"));
    // Every feeder page has the size of scanimage's single page at the same resolution.
    for (const auto& [w, h] : sizes) EXPECT_EQ(std::make_pair(w, h), std::make_pair(oracle.width, oracle.height));

    // Aborted during the first page's strips: no page is handed over. The page must be large
    // enough to come in several strips.
    params.XResolution.SetCurrentValue(300);
    params.YResolution.SetCurrentValue(300);
    std::atomic<bool> abort{false};
    // The first progress report raises the abort flag, so the abort comes while the first page is
    // still arriving and the acquisition returns false.
    progress.AbortFlag = &abort;
    progress.OnProgress = [&](TObject*, int) { abort = true; };
    sizes.clear();
    EXPECT_FALSE(KVTW_Acquire(unused, onPage, params, false, progress, &ioParams));
    EXPECT_TRUE(sizes.empty());

    // Aborted after the first page of file transfers: one page, and no file stays behind.
    abort = false;
    params.FileTransfer = true;
    // Hands the page on, then raises the abort flag, so the feeder stops after the first page
    // while the acquisition still succeeds.
    const TKVTWainPageCallback abortAfterPage = [&](TKVBitmap& page, TIOParamsVals* p) {
        onPage(page, p);
        abort = true;
    };
    EXPECT_TRUE(KVTW_Acquire(unused, abortAfterPage, params, false, progress, &ioParams)) << params.LastErrorText;
    EXPECT_EQ(sizes.size(), 1u);
    EXPECT_TRUE(device.TempFiles().empty());
}

TEST(ScanUndefinedLength, CollectsTheStripsUntilThePageEnds) {
    // A hand scanner does not know the page's length before the page ends.
    TSaneTestDevice device(TSaneSettings{{"hand-scanner", "true"}, {"test-picture", "\"Color pattern\""}});
    // Both the 24-bit and the native pixel format must give scanimage's samples.
    for (bool nativePixelFormat : {false, true}) {
        TKVTWainParams params(nullptr);
        params.VisibleDialog = false;
        // Asks for a page whose length is known only when the page ends.
        params.UndefinedImageSize = true;
        TKVBitmap bitmap;
        TKVProgressRec progress;
        TIOParamsVals ioParams(nullptr);
        ASSERT_TRUE(KVTW_Acquire(bitmap, nullptr, params, nativePixelFormat, progress, &ioParams)) << params.LastErrorText;
        // The height reported is the one the collected strips add up to.
        EXPECT_EQ(ioParams.Height, bitmap.GetHeight());
        EXPECT_TRUE(SamePixels(bitmap, ParsePnm(device.Scanimage("--hand-scanner=yes --test-picture 'Color pattern' --format=pnm"))));
    }
}

// A page of unknown length is refused by the limits once it arrives or while it grows: the
// source has no condition for that, so the reason is the program's own.
TEST(ScanUndefinedLength, APageBeyondThePictureLimitsIsRefusedWithItsReason) {
    // The hand scanner sends a page of unknown length, the default 50 dpi Grid.
    TSaneTestDevice device(TSaneSettings{{"hand-scanner", "true"}});
    TPictureLimits longPages, fewPixels;
    // Each case sets only one limit, so the reason it gives names that limit.
    longPages.maxSide = 60;
    fewPixels.maxPixels = 100;
    const struct {
        const char* what;
        TPictureLimits limits;
        const char* reason;
    } cases[] = {{"after the page", longPages, "exceeds the largest side of 60"},
                 {"while it grows", fewPixels, "past the largest picture of 100 pixels"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The override lives for one iteration only, so the second case sees none of the first
        // case's limits.
        const TPictureLimitsOverride limits(c.limits);
        TKVTWainParams params(nullptr);
        params.VisibleDialog = false;
        params.UndefinedImageSize = true;
        TKVBitmap bitmap;
        TKVProgressRec progress;
        TIOParamsVals ioParams(nullptr);
        EXPECT_FALSE(KVTW_Acquire(bitmap, nullptr, params, false, progress, &ioParams));
        // Compared as a substring, since the text may carry more around the reason.
        EXPECT_NE(params.LastErrorText.find(c.reason), std::string::npos) << params.LastErrorText;
    }
}

// number_of_devices 2 makes the two sources test:0 and test:1.
TEST(ScanSources, AreListedAndChosenByName) {
    TSaneTestDevice device;
    TKVTWainParams params(nullptr);
    EXPECT_EQ(params.SourceCount(), 2);
    EXPECT_EQ(params.GetSourceName(0), "test:0");
    EXPECT_EQ(params.GetSourceName(1), "test:1");
    // An index outside 0..1 gives an empty name.
    EXPECT_EQ(params.GetSourceName(2), "");
    EXPECT_EQ(params.GetSourceName(-1), "");
    // Matching ignores case, and "TEST" without an index picks the first device.
    EXPECT_TRUE(params.SelectSourceByName("TEST:1"));
    EXPECT_EQ(params.SelectedSource(), 1);
    EXPECT_TRUE(params.SelectSourceByName("TEST"));
    EXPECT_EQ(params.SelectedSource(), 0);
    // A name no device has returns false and keeps the earlier choice.
    EXPECT_FALSE(params.SelectSourceByName("flatbed"));
    EXPECT_EQ(params.SelectedSource(), 0);
    // Source ids count from 1, while indices count from 0.
    EXPECT_EQ(params.Sources[0].Id, 1u);
    EXPECT_EQ(std::string(params.Sources[0].Manufacturer), "Noname");

    std::string chosen;
    EXPECT_TRUE(KVTW_SelectImageSource(chosen, params));
    EXPECT_EQ(chosen, "test:0");
}

TEST(ScanSources, NoScannerGivesAClearError) {
    // An empty dll.conf: SANE loads no backend, so there is no device at all.
    TSaneTestDevice device({}, false);
    TKVTWainParams params(nullptr);
    params.VisibleDialog = false;
    EXPECT_EQ(params.SourceCount(), 0);
    TKVBitmap bitmap;
    TKVProgressRec progress;
    EXPECT_FALSE(KVTW_Acquire(bitmap, nullptr, params, false, progress, nullptr));
    // The error text is checked word for word.
    EXPECT_EQ(params.LastErrorText, "Source Manager unable to find the specified Source.");
    EXPECT_NE(params.LastError, 0);
    std::string chosen;
    EXPECT_FALSE(KVTW_SelectImageSource(chosen, params));
    // The failed acquisition leaves the bitmap empty.
    EXPECT_EQ(bitmap.GetWidth(), 0);
}

// A device that fails while its page is read says why: its feeder jammed, or it had no sheet,
// told as the device tells it while the page is still under way.
TEST(ScanSources, DeviceFailureIsReported) {
    const struct {
        const char* status;
        const char* reason;
    } cases[] = {{"SANE_STATUS_JAMMED", "Transfer failed because of a feeder error"},
                 {"SANE_STATUS_NO_DOCS", "The document feeder is empty."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        TSaneTestDevice device(TSaneSettings{{"read-limit", "false"}, {"read-status-code", "\"" + std::string(c.status) + "\""}});
        TKVTWainParams params(nullptr);
        params.VisibleDialog = false;
        params.FeederEnabled = true;
        TKVBitmap bitmap;
        TKVProgressRec progress;
        // Memory and file transfer must each report the same reason, and neither may leave a file
        // in the temporary folder.
        for (bool fileTransfer : {false, true}) {
            params.FileTransfer = fileTransfer;
            EXPECT_FALSE(KVTW_Acquire(bitmap, nullptr, params, false, progress, nullptr));
            EXPECT_EQ(params.LastErrorText, c.reason);
            EXPECT_TRUE(device.TempFiles().empty());
        }
    }
}

// Runs for a single-image and a multi-image params object; the multi-image flag decides the
// feeder, auto-feed and duplex defaults.
TEST(ScanSettings, StartFromTheirDefaultsAndResetToThem) {
    for (bool multiImage : {false, true}) {
        TKVTWainParams params(nullptr, multiImage);
        // Values are changed first, so each check shows that Reset brings them back.
        params.AcquireFrame = {1, 2, 3, 4};
        params.FeederEnabled = !multiImage;
        params.FileTransfer = true;
        params.XResolution.SetCurrentValue(600);
        params.Reset();
        EXPECT_EQ(params.AcquireFrame, (std::array<double, 4>{0, 0, 0, 0}));
        EXPECT_EQ(params.FeederEnabled, multiImage);
        EXPECT_EQ(params.AutoFeed, multiImage);
        EXPECT_EQ(params.DuplexEnabled, multiImage);
        EXPECT_TRUE(params.VisibleDialog);
        EXPECT_TRUE(params.BufferedTransfer);
        // FileTransfer set before Reset no longer counts: memory is the default transfer mode.
        EXPECT_EQ(params.TransferMode(), TKVTransferMode::Memory);
        EXPECT_EQ(params.XResolution.ChangeFlags(), 0);
        EXPECT_EQ(params.Gamma, 2.2);
        params.CompatibilityMode = true;
        // CompatibilityMode turns the mode to file even though BufferedTransfer is still true.
        EXPECT_EQ(params.TransferMode(), TKVTransferMode::File);
    }
}

// The first acquisition comes before any source is listed, and the listing, choosing and second
// acquisition must still work after it.
TEST(ScanSources, AFreshParameterObjectAcquiresThenListsAndChoosesByName) {
    TSaneTestDevice device;
    TKVTWainParams params(nullptr);
    params.VisibleDialog = false;
    TKVBitmap bitmap;
    TKVProgressRec progress;
    ASSERT_TRUE(KVTW_Acquire(bitmap, nullptr, params, false, progress, nullptr)) << params.LastErrorText;
    EXPECT_EQ(params.SourceCount(), 2);
    EXPECT_TRUE(params.SelectSourceByName("test:1"));
    EXPECT_EQ(params.SelectedSource(), 1);
    EXPECT_TRUE(KVTW_Acquire(bitmap, nullptr, params, false, progress, nullptr)) << params.LastErrorText;
}

// Pixel types 3 and 9 lie beyond colour; each is stored back as 2 and scanned as colour.
TEST(ScanCapabilities, APixelTypeBeyondColourIsAskedForAsColour) {
    TSaneTestDevice device(TSaneSettings{{"test-picture", "\"Color pattern\""}});
    for (int type : {3, 9}) {
        TKVTWainParams params(nullptr);
        params.VisibleDialog = false;
        params.PixelType.SetCurrentValue(type);
        TKVBitmap bitmap;
        TKVProgressRec progress;
        ASSERT_TRUE(KVTW_Acquire(bitmap, nullptr, params, false, progress, nullptr)) << params.LastErrorText;
        EXPECT_EQ(params.PixelType.CurrentValue(), 2);
        // The result matches scanimage in Color mode.
        EXPECT_TRUE(SamePixels(bitmap, ParsePnm(device.Scanimage("--mode Color --test-picture 'Color pattern' --format=pnm"))));
    }
}

TEST(ScanTransfers, PagesThatCannotComeInStripsComeWhole) {
    // A three-pass scanner sends a colour page as three frames, one per colour.
    struct Case {
        bool threePass;
        Transfer transfer;
        bool inStrips;
    };
    // Single-pass memory transfer comes in strips; a three-pass page comes whole with every
    // transfer.
    for (const Case& c : {Case{false, Transfer::Memory, true}, Case{true, Transfer::Memory, false},
                          Case{true, Transfer::File, false}, Case{true, Transfer::Native, false}}) {
        TSaneTestDevice device(TSaneSettings{{"test-picture", "\"Color pattern\""}, {"three-pass", c.threePass ? "true" : "false"},
                                             {"resolution", "200.0"}});
        TKVTWainParams params(nullptr);
        params.VisibleDialog = false;
        UseTransfer(params, c.transfer);
        params.PixelType.SetCurrentValue(2);
        TKVBitmap bitmap;
        TKVProgressRec progress;
        int reports = 0;
        // Counts progress reports, the sign that a page came in strips.
        progress.OnProgress = [&](TObject*, int) { ++reports; };
        ASSERT_TRUE(KVTW_Acquire(bitmap, nullptr, params, false, progress, nullptr)) << params.LastErrorText;
        // Strips report their progress; a page that comes whole does not.
        EXPECT_EQ(reports > 0, c.inStrips) << c.threePass;
        const std::string mode = c.threePass ? "--three-pass=yes" : "--three-pass=no";
        EXPECT_TRUE(SamePixels(bitmap, ParsePnm(device.Scanimage("--mode Color " + mode + " --test-picture 'Color pattern' --format=pnm"))));
        EXPECT_TRUE(device.TempFiles().empty());
    }
}

// A trace log records the capabilities the acquisition reads and writes; in compatibility mode one
// read and one write are allowed.
TEST(ScanCompatibilityMode, TransfersAFileAndAsksTheSourceNothingElse) {
    TScratchFolder logs;
    TSaneTestDevice device(TSaneSettings{{"test-picture", "\"Color pattern\""}});
    const std::string log = logs.Path("scanner.log");
    WriteFile(log, "");
    TKVTWainParams params(nullptr);
    params.VisibleDialog = false;
    params.CompatibilityMode = true;
    // Settings a source in this mode is not asked for.
    params.PixelType.SetCurrentValue(2);
    params.XResolution.SetCurrentValue(75);
    TKVBitmap bitmap;
    TKVProgressRec progress;
    TIOParamsVals ioParams(nullptr);
    // KVTWainLogName is a global, so it is cleared before the ASSERT can return, and later tests
    // do not write to this log.
    KVTWainLogName = log;
    const bool acquired = KVTW_Acquire(bitmap, nullptr, params, false, progress, &ioParams);
    KVTWainLogName.clear();
    ASSERT_TRUE(acquired) << params.LastErrorText;
    // Compatibility mode switched the params to file transfer.
    EXPECT_TRUE(params.FileTransfer);
    // The reference is scanimage's default reading, since the colour type and 75 dpi set above
    // never reach the device.
    EXPECT_TRUE(SamePixels(bitmap, ParsePnm(device.Scanimage("--test-picture 'Color pattern' --format=pnm"))));
    EXPECT_TRUE(device.TempFiles().empty());
    // The one capability read and written is the transfer mechanism.
    const std::string trace = ReadFile(log);
    std::vector<std::string> read;
    const std::regex get(R"(GetCapability : \$([0-9A-F]{4}))");
    // Collects each four-digit hex capability id that follows "GetCapability : $".
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), get); it != std::sregex_iterator(); ++it) read.push_back((*it)[1]);
    EXPECT_EQ(read, std::vector<std::string>{"0103"}) << trace;
    const std::regex writer(R"( : Set\w+Capability\n)");
    // Exactly one line of the trace names a Set...Capability call.
    EXPECT_EQ(std::distance(std::sregex_iterator(trace.begin(), trace.end(), writer), std::sregex_iterator()), 1) << trace;
}

// Each transfer mechanism must put the device's maker and model, as scanimage -L lists them, into
// the TIFF image description.
TEST(ScanCaption, IsTheDevicesMakerAndModel) {
    TSaneTestDevice device;
    std::smatch m;
    const std::string listing = device.Scanimage("-L");
    // scanimage -L lists the device as "device `test:0' is a ... virtual device"; the group in
    // between is the expected caption.
    ASSERT_TRUE(std::regex_search(listing, m, std::regex("device `test:0' is a (.*) virtual device")));
    for (Transfer transfer : {Transfer::Native, Transfer::Memory, Transfer::File}) {
        TKVTWainParams params(nullptr);
        params.VisibleDialog = false;
        UseTransfer(params, transfer);
        TKVBitmap bitmap;
        TKVProgressRec progress;
        TIOParamsVals ioParams(nullptr);
        ASSERT_TRUE(KVTW_Acquire(bitmap, nullptr, params, false, progress, &ioParams)) << params.LastErrorText;
        EXPECT_EQ(ioParams.TiffImageDescription, m[1].str());
    }
}

// Within a tolerance, for a lossy format.
::testing::AssertionResult NearPixels(TKVBitmap& bitmap, const TPnm& pnm, int tolerance) {
    // Only 24-bit bitmaps qualify; channel c is byte x * 3 + 2 - c, so pixels are stored blue
    // first.
    if (bitmap.GetWidth() != pnm.width || bitmap.GetHeight() != pnm.height || bitmap.GetPixelFormat() != kv24RGB)
        return ::testing::AssertionFailure() << "size or format";
    for (int y = 0; y < pnm.height; ++y)
        for (int x = 0; x < pnm.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(bitmap.GetScanline(y)[x * 3 + 2 - c] - pnm.At(x, y, c)) > tolerance)
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y;
    return ::testing::AssertionSuccess();
}

// Writes a 12 by 7 red-to-blue gradient with ImageMagick's convert as the reference, converts it
// into each format, and checks that KVTW_LoadTransferFile reads back the same pixels.
TEST(ScanFileTransfer, ReadsTheFileAsWhatItHolds) {
    TScratchFolder folder;
    const std::string reference = folder.Path("reference.ppm");
    ASSERT_EQ(RunTool("convert -size 12x7 gradient:red-blue -depth 8 " + Quoted("PPM:" + reference)).status, 0);
    const TPnm expected = ParsePnm(ReadFile(reference));
    struct Case {
        const char* target;  // ImageMagick's format and the file's name
        int tolerance;
    };
    // The name says nothing: a source may write any of its formats to the name it was given.
    for (const Case& c : {Case{"BMP3:page.bmp", 0}, Case{"TIFF:page.tif", 0}, Case{"PNG24:page.png", 0},
                          Case{"JPEG:page.jpg", 8}, Case{"PNG24:png-named.bmp", 0}, Case{"TIFF:tiff-named.bmp", 0}}) {
        const std::string target = c.target;
        // The part after the colon is the file name; the part up to it, colon included, tells
        // convert which format to write.
        const std::string file = folder.Path(target.substr(target.find(':') + 1));
        // -quality 100 and full chroma sampling keep the JPEG within its tolerance of 8.
        ASSERT_EQ(RunTool("convert " + Quoted(reference) + " -quality 100 -sampling-factor 1x1 " + Quoted(target.substr(0, target.find(':') + 1) + file)).status, 0);
        TKVBitmap bitmap;
        ASSERT_TRUE(KVTW_LoadTransferFile(file, bitmap)) << c.target;
        EXPECT_TRUE(NearPixels(bitmap, expected, c.tolerance)) << c.target;
    }
    // No picture, an empty file, no file at all.
    WriteFile(folder.Path("text.bmp"), "not a picture at all");
    WriteFile(folder.Path("empty.bmp"), "");
    // A file holding text, an empty file and a missing one must each be refused.
    for (const char* name : {"text.bmp", "empty.bmp", "missing.bmp"}) {
        TKVBitmap bitmap;
        EXPECT_FALSE(KVTW_LoadTransferFile(folder.Path(name), bitmap)) << name;
    }
}

// The source takes a file name of up to 255 bytes: a temporary folder that makes the page's file
// name one byte longer fails the scan, and says why.
TEST(ScanFileTransfer, TakesAFileNameOfUpTo255Bytes) {
    TSaneTestDevice device;
    const TScratchFolder scratch;
    // The page's file name length is reckoned with this suffix after the temporary folder.
    const std::string name = "/mordale-scan." + std::to_string(getpid()) + ".XXXXXX";
    for (size_t length : {255, 256}) {
        SCOPED_TRACE(length);
        // Pads the folder so that scratch folder, one more byte, padding and name add up to length
        // bytes. With a 20-byte scratch folder and a 5-digit pid, the name takes 26 bytes and the
        // padding 255 - 26 - 20 - 1 = 208.
        const size_t padding = length - name.size() - scratch.Folder().size() - 1;
        // Keeps the padding one path component of at most 255 bytes; an unsigned subtraction below
        // zero would wrap to a huge value and stop here too.
        ASSERT_LE(padding, 255u);
        // Length 255 pads with 'b' and 256 with 'a', so the two cases get different folders.
        const std::string folder = scratch.Path(std::string(padding, char('a' + length % 2)));
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        // For this iteration TMPDIR names the padded folder instead of the device's own.
        const TEnvironmentGuard temporaryFolder("TMPDIR", folder);
        TKVTWainParams params(nullptr);
        params.VisibleDialog = false;
        params.FileTransfer = true;
        TKVBitmap bitmap;
        TKVProgressRec progress;
        // Only the 255-byte name succeeds.
        EXPECT_EQ(KVTW_Acquire(bitmap, nullptr, params, false, progress, nullptr), length == 255);
        EXPECT_EQ(params.LastErrorText, length == 255 ? "" : "No file for the scanned page can be made in " + folder +
                                                                 ": its name would be longer than the scanner takes.");
        // Neither run leaves a file in the folder, the failing one included.
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
}

}  // namespace
