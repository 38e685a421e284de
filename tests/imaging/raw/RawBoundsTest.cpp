// Hostile sizes and values: what a file claims is checked against the picture, predictors stay
// within their samples' range, and every way out of a reader leaves the stream where it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../DriverTestSupport.h"
#include "RawLoaderCases.h"
#include "RawTestSupport.h"
#include "imaging/core/KVStreams.h"
#include "imaging/raw/KVRaw.h"

namespace {

// Each case starts the stream at byte 3 rather than 0, so a reader that rewinds to the start and
// one that stops wherever it gave up both show as a changed position. The cases fail before the
// header, at its marks and inside the heap, and the last is a full read.
TEST(RawBounds, MetadataKeepsTheStreamPositionOnEveryReturn) {
    TBytes heap = WriteCanonCiffCompressed("Canon EOS Test", MosaicRaster(0x94949494, 8, 16, 900));
    // Keeps the 26-byte header and 14 bytes of the heap, so the record table at the heap's end is
    // gone.
    TBytes cutHeap(heap.begin(), heap.begin() + 40);
    TBytes wrongMark = heap;
    // Bytes 0 and 1 hold the byte-order mark and bytes 6 to 13 the heap signature (see WriteCiff);
    // both are spoiled here.
    wrongMark[0] = wrongMark[1] = 'X';
    std::memcpy(wrongMark.data() + 6, "HEAPXXXX", 8);
    const struct {
        const char* name;
        TBytes bytes;
    } cases[] = {
        {"shorter than the head", TBytes(10, 'I')},
        {"neither byte order nor heap", wrongMark},
        {"heap cut short", cutHeap},
        {"whole heap", heap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDriverCall call;
        TKVMemStream stream(c.bytes.data(), int64_t(c.bytes.size()));
        stream.SetPosition(3);
        KVReadRawMetadata(stream, call.params);
        EXPECT_EQ(stream.Position(), 3);
    }
}

// Reads the channel that raw.FC gives for (row, col); image rows are imageWidth pixels long.
int Sample(const TKVRawContext& raw, int row, int col) {
    return raw.image[size_t(row) * size_t(raw.imageWidth) + size_t(col)][size_t(raw.FC(row, col))];
}

// A claim no larger than the raster is decoded; more rows or more columns throws EInvalidGraphic.
TEST(RawBounds, LosslessJpegClaimingMoreSamplesThanTheRasterIsRefused) {
    // The raster holds 16 rows of 40 samples.
    const TLoaderCase c = CaseOfSize(RawLoadJpegLossless, 16, 40);
    // The frame header stores half the width in 16 bits, so 131070 (2 × 65535) is the widest width
    // it can state.
    const struct {
        const char* name;
        int height, width;
        bool refused;
    } cases[] = {{"the raster's size", 16, 40, false}, {"fewer rows", 8, 40, false},
                 {"more rows", 17, 40, true},          {"twice as wide", 16, 80, true},
                 {"rows of 131070", 1, 131070, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // All differences are zero, so only the claimed size decides the outcome.
        const TBytes input = LosslessJpeg(k.height, k.width, std::vector<int>(size_t(k.height) * size_t(k.width), 0));
        TKVRawContext raw(input);
        PrepareLoader(raw, c, false);
        if (k.refused) {
            EXPECT_THROW(c.loader(raw), EInvalidGraphic);
        } else {
            EXPECT_NO_THROW(c.loader(raw));
        }
    }
}

TEST(RawBounds, PredictorsStayWithinTheSampleRange) {
    // Differences of 16 bits would carry a predictor past the largest sample; it stays there, so
    // the difference back down reaches 0 (unclamped it would land above the curve's end).
    constexpr int up = 65535, down = -65535;
    {
        SCOPED_TRACE("lossless JPEG");
        const TLoaderCase c = CaseOfSize(RawLoadJpegLossless, 4, 8);
        std::vector<int> diffs(32, 0);
        // Row 0: column 0 starts from 2048 + 65535 and holds at 65535, columns 2 and 4 add 65535
        // each and stay there, and column 6 drops to 0. Unclamped they would be 67583, 133118,
        // 198653 and then 133118.
        diffs[2] = diffs[4] = up, diffs[6] = down;        // along row 0
        // Column 0 of each later row is predicted from the row above, so the same climb and fall
        // shows at (1, 0) and (2, 0).
        diffs[0] = diffs[8] = up, diffs[16] = down;       // down column 0
        const TBytes input = LosslessJpeg(4, 8, diffs);
        TKVRawContext raw(input);
        PrepareLoader(raw, c, false);
        c.loader(raw);
        EXPECT_EQ(Sample(raw, 0, 4), 4095 * 4);
        EXPECT_EQ(Sample(raw, 0, 6), 0);
        EXPECT_EQ(Sample(raw, 1, 0), 4095 * 4);
        EXPECT_EQ(Sample(raw, 2, 0), 0);
    }
    {
        SCOPED_TRACE("Nikon compressed");
        const TLoaderCase c = CaseOfSize(RawLoadNikonCompressed, 6, 8);
        std::vector<int> diffs(48, 0);
        diffs[2] = diffs[4] = up, diffs[6] = down;        // along row 0
        diffs[0] = diffs[16] = up, diffs[32] = down;      // down column 0 of the even rows
        std::vector<uint16_t> curve(4096);
        // Identity curve: entry i holds i.
        for (size_t i = 0; i < curve.size(); ++i) curve[i] = uint16_t(i);
        const TBytes input = WriteNikonCompressed({2048, 2048, 2048, 2048}, curve, diffs);
        TKVRawContext raw(input);
        PrepareLoader(raw, c, false);
        // 8202 bytes, that is 10 plus two for each of the 4096 curve entries; the loader starts
        // reading there.
        raw.dataOffset = 2 * 5 + 2 * int64_t(curve.size());
        raw.in.Seek(raw.dataOffset);
        c.loader(raw);
        EXPECT_EQ(Sample(raw, 0, 4), 4095 * 4);
        EXPECT_EQ(Sample(raw, 0, 6), 0);
        EXPECT_EQ(Sample(raw, 2, 0), 4095 * 4);
        EXPECT_EQ(Sample(raw, 4, 0), 0);
    }
}

TEST(RawBounds, LosslessJpegSampleAtTheTopOfTheRangeKeepsItsValue) {
    // A sample shows through the 12-bit curve only up to 4095, so the predictor's exact value is
    // read from the sample after it: a step back down to 100.
    const TLoaderCase c = CaseOfSize(RawLoadJpegLossless, 4, 8);
    for (const int top : {65535, 65534}) {
        SCOPED_TRACE(top);
        std::vector<int> diffs(32, 0);
        // Column 0 lands exactly on top (2048 + top − 2048), and column 2 is coded as 100 − top
        // against it; a predictor off by one would leave column 2 at 99 or 101.
        diffs[0] = top - 2048, diffs[2] = 100 - top;
        const TBytes input = LosslessJpeg(4, 8, diffs);
        TKVRawContext raw(input);
        PrepareLoader(raw, c, false);
        c.loader(raw);
        EXPECT_EQ(Sample(raw, 0, 0), 4095 * 4);
        EXPECT_EQ(Sample(raw, 0, 2), 100 * 4);
    }
}

TEST(RawBounds, ThreeLayerRowOfLargeDifferencesStaysAtTheLargestSample) {
    // Two one-bit codes: 0 adds 32767, 1 adds nothing. A row of zero bits sums past 2^31.
    constexpr int width = 70000;
    TBytes file(260, 0);
    // Difference table: index 0 gives 32767, every other index gives 0.
    for (int i = 0; i < 1024; ++i) Put16(file, file.size(), i == 0 ? 32767 : 0, true);
    // In WriteFoveon's layout 10u << 27 | i codes index i with ten bits, so 1u << 27 | i gives
    // one-bit codes: bit 0 picks index 0 and bit 1 picks index 1.
    for (uint32_t i = 0; i < 1024; ++i) Put32(file, file.size(), i < 2 ? (1u << 27 | i) : 0, true);
    // One bit per channel per pixel: 70000 × 3 / 8 = 26250 bytes of zero bits, plus 8 more.
    file.resize(file.size() + size_t(width) * 3 / 8 + 8, 0);
    TKVRawContext raw(file);
    // Sizes are set directly, without identification. With every bit 0, each channel adds 32767
    // per pixel, 70000 × 32767 = 2,293,690,000 in all, past 2^31, while the expected value stays
    // at 65535 from the third pixel on.
    raw.rawHeight = raw.height = raw.imageHeight = 1;
    raw.rawWidth = raw.width = raw.imageWidth = width;
    raw.image.assign(width, TRawPixel{});
    RawLoadFoveon(raw);
    EXPECT_EQ(raw.image[0][0], 32767);
    EXPECT_EQ(raw.image[width - 1][0], 65535);
    EXPECT_EQ(raw.image[width - 1][2], 65535);
}

TEST(RawBounds, SizesAtTheEndsOfTheIntegersFailCleanly) {
    // Identification adds to and rounds the sizes a file gives.
    const struct {
        const char* name;
        TBytes file;
    } cases[] = {
        {"full-colour size rounded up to even", WriteKodakTiff({"DCS760C", 0x7FFFFFFF, 0x7FFFFFFF, 65000, 2, 0, TBytes(64)})},
        {"width less 4", WriteKodakTiff({"DCS420", 16, int(0x80000000u), 1, 32803, 0, TBytes(64)})},
        {"width plus 3", WriteSubIfdTiff("NIKON CORPORATION", {"NIKON D100 ", 16, 0x7FFFFFFF, 34713, 32803, 0, TBytes(300)})},
        {"negative size", WriteSubIfdTiff("NIKON CORPORATION", {"NIKON D1", int(0xFFFFFFF0u), 16, 1, 32803, 0, TBytes(300)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDriverCall call;
        TKVBitmap bitmap;
        TKVMemStream stream(c.file.data(), int64_t(c.file.size()));
        // Each file has to end the read with an abort and an empty bitmap, not a picture sized
        // from wrapped values.
        KVReadRawStream(stream, bitmap, call.params, false, call.progress);
        EXPECT_TRUE(call.Aborted());
        EXPECT_TRUE(bitmap.IsEmpty());
    }
}

// The offset skips a thumbnail of TX × TY two-byte samples only when both sides are positive: 10 ×
// 8 gives 2048 + 160 = 2208 and 1 × 1 gives 2050, while a zero or negative side leaves the HDR
// value 2048.
TEST(RawBounds, RolleiDataFollowOnlyAThumbnailOfTwoPositiveSides) {
    const struct {
        const char *tx, *ty;
        int64_t dataOffset;
    } cases[] = {
        {"10", "8", 2048 + 10 * 8 * 2}, {"1", "1", 2048 + 2},  {"10", "0", 2048},  {"0", "8", 2048},
        {"10", "-8", 2048},             {"-10", "8", 2048},    {"-10", "-8", 2048}, {"0", "0", 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tx) + " x " + c.ty);
        TRawRun run(WriteRolleiHeader(16, 8, c.tx, c.ty));
        ASSERT_EQ(run.identified, 0);
        EXPECT_EQ(run.raw->dataOffset, c.dataOffset);
    }
}

// 4000000000 is above the largest int (2147483647), so neither side counts as a number and the
// offset stays at 2048.
TEST(RawBounds, RolleiThumbnailSizesBeyondAnIntegerAreNoNumbers) {
    TRawRun run(WriteRolleiHeader(16, 8, "4000000000", "4000000000"));
    ASSERT_EQ(run.identified, 0);
    EXPECT_EQ(run.raw->dataOffset, 2048);
}

}  // namespace
