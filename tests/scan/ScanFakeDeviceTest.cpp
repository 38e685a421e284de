// Devices whose pages differ from what they announce (tests/scan/fake): a page holds the rows the
// device announced, or those it sent when it stopped early, and nothing past them; rows too short
// for their pixels are refused.
#include <gtest/gtest.h>

#include "SaneFakeDevice.h"
#include "SaneTestDevice.h"
#include "imaging/acquire/KVTWain.h"
#include "imaging/acquire/KVTWainParams.h"
#include "imaging/acquire/KVWia.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/core/KVProgress.h"
#include "imaging/io/IOParamsVals.h"
#include "platform/PictureLimits.h"
#include "platform/Twain.h"

namespace {

enum class Transfer { Native, Memory, File };
constexpr Transfer Transfers[] = {Transfer::Native, Transfer::Memory, Transfer::File};

const char* NameOf(Transfer transfer) {
    return transfer == Transfer::Native ? "native" : transfer == Transfer::Memory ? "memory" : "file";
}

bool AcquireThroughTwain(Transfer transfer, TKVBitmap& bitmap, TKVTWainParams& params) {
    params.VisibleDialog = false;
    params.BufferedTransfer = transfer == Transfer::Memory;
    params.FileTransfer = transfer == Transfer::File;
    TKVProgressRec progress;
    TIOParamsVals ioParams(nullptr);
    return KVTW_Acquire(bitmap, nullptr, params, true, progress, &ioParams);
}

// The bitmap holds the device's line art, whose set bit is black where the bitmap's is white.
::testing::AssertionResult HoldsLineArt(TKVBitmap& bitmap, int width, int rows) {
    if (bitmap.GetWidth() != width || bitmap.GetHeight() != rows || bitmap.GetPixelFormat() != kv1Bit)
        return ::testing::AssertionFailure() << "size " << bitmap.GetWidth() << "x" << bitmap.GetHeight();
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) {
            const int black = (TSaneFakeDevice::Byte(y, x / 8) >> (7 - x % 8)) & 1;
            if (((bitmap.GetScanline(y)[x / 8] >> (7 - x % 8)) & 1) == black)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

TEST(FakeDeviceTwain, GivesTheAnnouncedRowsOfADeviceThatSendsMore) {
    TSaneFakeDevice device("gray 8 16 16 5 9");
    // A page in three frames, one a colour, has each frame bounded so; a device that never ends its
    // page is not read to its end.
    for (const char* page : {"gray 8 16 16 5 9", "planes 8 16 16 5 9", "gray 8 16 16 5 -1"})
        for (Transfer transfer : Transfers) {
            SCOPED_TRACE(std::string(page) + ", " + NameOf(transfer));
            TSaneFakeDevice::Send(page);
            TKVTWainParams params(nullptr);
            TKVBitmap bitmap;
            ASSERT_TRUE(AcquireThroughTwain(transfer, bitmap, params)) << params.LastErrorText;
            EXPECT_TRUE(HoldsGrayRows(bitmap, 16, 5));
        }
}

TEST(FakeDeviceTwain, RefusesLineArtWhoseRowsAreTooShortForItsWidth) {
    // 79 pixels need 10 bytes; 9 would leave the last 7 pixels of every row unsent.
    TSaneFakeDevice device("gray 1 79 9 4 4");
    for (Transfer transfer : Transfers) {
        SCOPED_TRACE(NameOf(transfer));
        TKVTWainParams params(nullptr);
        TKVBitmap bitmap;
        EXPECT_FALSE(AcquireThroughTwain(transfer, bitmap, params));
        EXPECT_FALSE(params.LastErrorText.empty());
    }
    TSaneFakeDevice::Send("gray 1 79 10 4 4");
    for (Transfer transfer : Transfers) {
        SCOPED_TRACE(NameOf(transfer));
        TKVTWainParams params(nullptr);
        TKVBitmap bitmap;
        ASSERT_TRUE(AcquireThroughTwain(transfer, bitmap, params)) << params.LastErrorText;
        EXPECT_TRUE(HoldsLineArt(bitmap, 79, 4));
    }
}

// A buffered page of a length not known beforehand is kept strip by strip until it ends; whatever
// refuses it on this side, where the device tells no condition, is the reason the user reads. With
// 10 pixels at most, the strips kept may hold 60 bytes: five rows of 12 do, six do not.
TEST(FakeDeviceTwain, ABufferedPageOfUnknownLengthRefusedHereSaysWhy) {
    TPictureLimits limits;
    limits.maxPixels = 10;
    const TPictureLimitsOverride lowered(limits);
    TSaneFakeDevice device("gray 8 12 12 -1 5");
    const struct {
        const char* page;
        std::string reason;
    } cases[] = {
        {"gray 8 12 12 -1 5", "The scanned page cannot be taken: picture size 12 x 5 exceeds 10 pixels."},
        {"gray 8 12 12 -1 6", "The scanned page grew past the largest picture of 10 pixels."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        TSaneFakeDevice::Send(c.page);
        TKVTWainParams params(nullptr);
        TKVBitmap bitmap;
        EXPECT_FALSE(AcquireThroughTwain(Transfer::Memory, bitmap, params));
        EXPECT_EQ(params.LastError, TWRC_FAILURE);
        EXPECT_EQ(params.LastErrorText, c.reason);
    }
}

// Enabling the source only answers the person; the page starts where it is read, so that a
// device that takes its time to start keeps the reader waiting, not the window.
TEST(FakeDeviceTwain, APageStartsWhenItIsFirstAskedFor) {
    TSaneFakeDevice device("gray 8 16 16 5 5");
    TW_IDENTITY app{}, source{};
    auto call = [&](TW_IDENTITY* destination, TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, void* data) {
        return DSM_Entry(&app, destination, group, dat, msg, data);
    };
    ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
    ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
    // From here on the device cannot start a page.
    TSaneFakeDevice::Send("none");
    TW_USERINTERFACE ui{0, 1, nullptr};
    EXPECT_EQ(call(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    TW_EVENT event{nullptr, MSG_NULL};
    EXPECT_EQ(call(&source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
    TW_IMAGEINFO info{};
    EXPECT_EQ(call(&source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
    TW_STATUS status{};
    call(&source, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    EXPECT_EQ(status.ConditionCode, TWCC_BADVALUE);
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(call(&source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(call(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
}

// A run of pages from the feeder ends where its sheets end, which is no failure, whether or not
// the source was told to give all it has; on an empty feeder the run fails and says so.
TEST(FakeDeviceTwain, ARunOfPagesEndsWithTheFeedersSheets) {
    TSaneFakeDevice device("gray 8 16 16 5 5");
    // Compatibility mode first: the feeder it scans from is the one chosen among the device's options.
    for (bool compatibility : {true, false}) {
        SCOPED_TRACE(compatibility ? "compatibility mode" : "normal mode");
        TSaneFakeDevice::Restart(3);
        TKVTWainParams params(nullptr, true);
        params.VisibleDialog = false;
        params.CompatibilityMode = compatibility;
        if (compatibility) TSaneFakeDevice::ChooseFeeder();
        int sheet = 0;
        const TKVTWainPageCallback onPage = [&](TKVBitmap& page, TIOParamsVals*) {
            EXPECT_TRUE(HoldsGrayRows(page, 16, 5, ++sheet));
        };
        TKVBitmap unused;
        TKVProgressRec progress;
        TIOParamsVals ioParams(nullptr);
        ASSERT_TRUE(KVTW_Acquire(unused, onPage, params, false, progress, &ioParams)) << params.LastErrorText;
        EXPECT_EQ(sheet, 3);
        EXPECT_EQ(params.LastError, 0);
        EXPECT_EQ(params.LastErrorText, "");
        EXPECT_FALSE(KVTW_Acquire(unused, onPage, params, false, progress, &ioParams));
        EXPECT_EQ(sheet, 3);
        EXPECT_EQ(params.LastError, TWRC_FAILURE);
        EXPECT_EQ(params.LastErrorText, "The document feeder is empty.");
    }
}

// Pages saved as they come hold exactly the picture their header describes: 16 pixels of 8 bits
// a row, after the file header, the bitmap header and 256 colours.
TEST(FakeDeviceWia, APageHoldsTheRowsSentUpToItsAnnouncedLength) {
    const TScratchFolder folder;
    TSaneFakeDevice device("gray 8 16 16 5 9");
    TKVWia wia(nullptr);
    TKVBitmap bitmap;
    wia.Bitmap = &bitmap;
    const struct {
        const char* page;
        int rows;
    } cases[] = {{"gray 8 16 16 5 3", 3}, {"gray 8 16 16 5 9", 5}, {"gray 8 16 16 5 5", 5}, {"gray 8 16 16 5 -1", 5}};
    for (const auto& c : cases)
        for (uint8_t format : {0, 1}) {
            SCOPED_TRACE(std::string(c.page) + ", format " + std::to_string(format));
            TSaneFakeDevice::Send(c.page);
            wia.TransferFormat = format;
            wia.SaveFileName = folder.Path("page.bmp");
            ASSERT_TRUE(wia.Transfer()) << wia.LastErrorText();
            EXPECT_TRUE(HoldsGrayRows(bitmap, 16, c.rows));
            EXPECT_EQ(ReadFile(wia.SaveFileName).size(), size_t(14 + 40 + 256 * 4 + 16 * c.rows));
            const TRgbImage saved = ReadWithImageMagick(wia.SaveFileName);
            ASSERT_EQ(saved.height, c.rows);
            EXPECT_EQ(saved.At(15, c.rows - 1)[0], TSaneFakeDevice::Byte(c.rows - 1, 15));
        }
}

TEST(FakeDeviceWia, RefusesLineArtWhoseRowsAreTooShortForItsWidth) {
    TSaneFakeDevice device("gray 1 79 9 4 4");
    TKVWia wia(nullptr);
    TKVBitmap bitmap;
    wia.Bitmap = &bitmap;
    EXPECT_FALSE(wia.Transfer());
    EXPECT_EQ(wia.LastErrorText(), "The device delivers its pages in a form that cannot be read.");
    TSaneFakeDevice::Send("gray 1 79 10 4 4");
    ASSERT_TRUE(wia.Transfer()) << wia.LastErrorText();
    EXPECT_TRUE(HoldsLineArt(bitmap, 79, 4));
}

}  // namespace
