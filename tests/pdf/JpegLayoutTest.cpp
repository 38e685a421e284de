// The structure check of JPEG files passed through: frame, Adobe marker, EXIF orientation and
// whole files, with hostile variants of a real file.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <vector>

#include "PdfTestSupport.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/core/KVProgress.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/KVJpegFilter.h"
#include "platform/JpegLayout.h"
#include "platform/Exception.h"

namespace {

std::string Layout(const std::string& bytes) {
    try {
        const TJpegLayout layout = ParseJpegLayout({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        return std::to_string(layout.Width) + "x" + std::to_string(layout.Height) + " " +
               std::to_string(layout.Components) + (layout.AdobeMarker ? " adobe" : "") +
               (layout.Orientation != 1 ? " turned " + std::to_string(layout.Orientation) : "");
    } catch (const EInvalidGraphic& error) {
        return error.Message();
    }
}

TEST(JpegLayout, FramesAreReadAndDamagedFilesRefused) {
    TScratchFolder scratch;
    auto made = [&](const std::string& arguments) {
        const std::string path = scratch.Path("made.jpg");
        EXPECT_EQ(RunTool("convert " + arguments + " " + Quoted(path)).status, 0);
        return ReadFile(path);
    };
    const std::string baseline = made("-size 40x24 gradient:red-blue");
    const std::string progressive = made("-size 40x24 gradient:red-blue -interlace JPEG");
    const std::string cmyk = made("-size 8x8 xc:red -colorspace CMYK");
    const size_t sos = baseline.find("\xFF\xDA");
    const size_t sof = baseline.find("\xFF\xC0");
    std::string twelveBit = baseline;
    twelveBit[sof + 4] = 12;
    std::string noSize = baseline;
    noSize[sof + 5] = noSize[sof + 6] = 0;
    std::string shortSegment = baseline;
    shortSegment[5] = 1;  // the first segment's length
    std::string filled = baseline;
    filled.insert(sos, "\xFF\xFF");
    // A few hundred bytes that claim 45,000 x 45,000 pixels; a real picture of one colour, whose
    // scan is as small as scans get, still passes.
    std::string forged = baseline;
    forged[sof + 5] = forged[sof + 7] = '\xAF';
    forged[sof + 6] = forged[sof + 8] = '\xC8';
    const std::string flat = made("-size 3000x2000 'xc:#807060' -sampling-factor 2x2 -quality 10");
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"baseline", baseline, "40x24 3"},
        {"progressive", progressive, "40x24 3"},
        {"cmyk", cmyk, "8x8 4 adobe"},
        {"bytes after the end", baseline + std::string(5000, '\xFF') + "tail", "40x24 3"},
        {"fill bytes before a marker", filled, "40x24 3"},
        {"flat", flat, "3000x2000 3"},
        {"forged size", forged, "Damaged JPEG data: its scan data are too short for the size its header claims"},
        {"empty", "", "Damaged JPEG data: truncated before its scan"},
        {"cut in the header", baseline.substr(0, sos - 3), "Damaged JPEG data: truncated before its scan"},
        {"cut in the scan", baseline.substr(0, baseline.size() - 30), "Damaged JPEG data: truncated, no end of image after the scan"},
        {"cut between scans", progressive.substr(0, progressive.rfind("\xFF\xDA")), "Damaged JPEG data: truncated, no end of image after the scan"},
        {"no frame", baseline.substr(0, sof) + baseline.substr(sos), "Damaged JPEG data: a scan before the frame header"},
        {"12-bit", twelveBit, "Damaged JPEG data: only 8-bit samples can be passed through"},
        {"no size", noSize, "Damaged JPEG data: the frame has no size"},
        {"short segment", shortSegment, "Damaged JPEG data: a segment length below 2"},
        {"not a JPEG", "GIF89a", "Damaged JPEG data: no start of image"},
    };
    for (const auto& c : cases) EXPECT_EQ(Layout(c.bytes), c.expected) << c.name;
}

// An APP1 segment holding the body.
std::string App1(const std::string& body) {
    const size_t length = body.size() + 2;
    return std::string("\xFF\xE1") + char(length >> 8) + char(length & 0xFF) + body;
}

// The TIFF structure of an EXIF block: its header, then its first directory at offset 8, then
// the bytes after it, where values that do not fit in their entry lie (from 14 + 12 x entries).
std::string ExifBlock(bool bigEndian, const std::vector<std::array<uint32_t, 4>>& entries, uint32_t directory = 8,
                      int claimedEntries = -1, const std::string& after = "") {
    const auto u16 = [&](uint32_t v) {
        return bigEndian ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
    };
    const auto u32 = [&](uint32_t v) {
        return bigEndian ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16);
    };
    std::string tiff = std::string(bigEndian ? "MM" : "II") + u16(42) + u32(directory);
    tiff += u16(claimedEntries < 0 ? uint32_t(entries.size()) : uint32_t(claimedEntries));
    for (const auto& [tag, type, count, value] : entries) {
        // A short value lies in the first two bytes of the value field, whatever the byte order.
        tiff += u16(tag) + u16(type) + u32(count) + (type == 3 ? u16(value) + u16(0) : u32(value));
    }
    return std::string("Exif\0\0", 6) + tiff + u32(0) + after;
}

// The turn the image library's JPEG reader gives the window's pictures and thumbnails.
int LibrarysTurn(const std::string& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
    std::atomic<bool> aborted{false};
    TKVProgressRec progress;
    progress.AbortFlag = &aborted;
    TIOParamsVals params(nullptr);
    TKVBitmap bitmap;
    ReadJPEGStream(stream, nullptr, bitmap, true, false, true, false, true, progress, params);
    return params.ExifOrientation == 0 ? 1 : params.ExifOrientation;
}

// Damaged EXIF blocks are read as exiftool reads them, by the page and by the image library alike:
// the first block with a readable orientation entry decides; a value outside its block, a first
// entry of no known type or a directory cut short is nothing read; the number after the byte
// order is not checked; a value that is no single whole number from 1 to 8 leaves the picture as
// stored. A damaged block never refuses the picture.
TEST(JpegLayout, OrientationIsReadAsExiftoolReadsItByThePageAndTheLibraryAlike) {
    TScratchFolder scratch;
    const std::string path = scratch.Path("made.jpg");
    ASSERT_EQ(RunTool("convert -size 40x24 gradient:red-blue " + Quoted(path)).status, 0);
    const std::string baseline = ReadFile(path);
    // exiftool's own blocks, in both byte orders.
    auto tagged = [&](const char* order, int orientation) {
        WriteFile(path, baseline);
        EXPECT_EQ(RunTool("exiftool -q -overwrite_original -ExifByteOrder=" + std::string(order) + " -n -Orientation=" +
                          std::to_string(orientation) + " " + Quoted(path)).status, 0);
        return ReadFile(path);
    };
    // The block put first after the start of image.
    auto with = [&](const std::string& segments) { return baseline.substr(0, 2) + segments + baseline.substr(2); };
    constexpr uint32_t Orientation = 274, Width = 256, Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5,
                       SShort = 8, Float = 11, NoType = 99;
    // Where a value out of its entry lies after a directory of one entry, and two such values.
    constexpr uint32_t AfterOne = 26;
    const std::string twelveHalves("\x0C\0\0\0\x02\0\0\0", 8), thirteenHalves("\x0D\0\0\0\x02\0\0\0", 8);
    const std::string six = App1(ExifBlock(false, {{Orientation, Short, 1, 6}}));
    const struct {
        const char* name;
        std::string bytes;
        int expected;
    } cases[] = {
        {"exiftool, big-endian", tagged("MM", 6), 6},
        {"exiftool, little-endian", tagged("II", 3), 3},
        {"exiftool, upright", tagged("II", 1), 1},
        {"short among other tags", with(App1(ExifBlock(true, {{271, Ascii, 4, 0}, {Orientation, Short, 1, 8}}))), 8},
        {"long", with(App1(ExifBlock(true, {{Orientation, Long, 1, 5}}))), 5},
        {"byte", with(App1(ExifBlock(false, {{Orientation, Byte, 1, 7}}))), 7},
        {"float", with(App1(ExifBlock(true, {{Orientation, Float, 1, 0x40C00000}}))), 6},
        {"a text", with(App1(ExifBlock(false, {{Orientation, Ascii, 2, '6'}}))), 6},
        {"a whole rational", with(App1(ExifBlock(false, {{Orientation, Rational, 1, AfterOne}}, 8, -1, twelveHalves))), 6},
        {"a rational between", with(App1(ExifBlock(false, {{Orientation, Rational, 1, AfterOne}}, 8, -1, thirteenHalves))), 1},
        {"negative", with(App1(ExifBlock(false, {{Orientation, SShort, 1, 0xFFFE}}))), 1},
        {"after an XMP block", with(App1("http://ns.adobe.com/xap/1.0/") + six), 6},
        {"the first block counts", with(App1(ExifBlock(false, {{Orientation, Short, 1, 2}})) + six), 2},
        {"a first block without it", with(App1(ExifBlock(false, {{Width, Short, 1, 40}})) + six), 6},
        {"a damaged first block", with(App1(std::string("Exif\0\0II", 8)) + six), 6},
        {"value 0 decides", with(App1(ExifBlock(false, {{Orientation, Short, 1, 0}})) + six), 1},
        {"value 9", with(App1(ExifBlock(false, {{Orientation, Short, 1, 9}}))), 1},
        {"two values decide", with(App1(ExifBlock(false, {{Orientation, Short, 2, 6}})) + six), 1},
        {"no value", with(App1(ExifBlock(false, {{Orientation, Short, 0, 6}}))), 1},
        {"the first entry counts", with(App1(ExifBlock(false, {{Orientation, Short, 1, 3}, {Orientation, Short, 1, 6}}))), 3},
        // Values that do not fit in their entry lie where it says, which must be in the block and
        // neither over its header nor over its directory.
        {"values past the block", with(App1(ExifBlock(false, {{Orientation, Long, 8, 0x04000007}}))), 1},
        {"values past, then a readable entry",
         with(App1(ExifBlock(false, {{Orientation, Long, 8, 0x04000007}, {Orientation, Short, 1, 5}}))), 5},
        {"values past, then a later block", with(App1(ExifBlock(false, {{Orientation, Long, 8, 0x04000007}})) + six), 6},
        {"values over the header", with(App1(ExifBlock(false, {{Orientation, Short, 3, 2}}, 8, -1, twelveHalves)) + six), 6},
        {"values over the directory",
         with(App1(ExifBlock(false, {{Orientation, Short, 3, 20}}, 8, -1, twelveHalves)) + six), 6},
        {"values right after the directory",
         with(App1(ExifBlock(false, {{Orientation, Short, 3, 22}}, 8, -1, twelveHalves)) + six), 1},
        {"a first entry of impossible size",
         with(App1(ExifBlock(false, {{Width, Short, 0xE060FFFF, 0}, {Orientation, Short, 1, 8}}))), 8},
        {"a first entry of no known type", with(App1(ExifBlock(false, {{Width, NoType, 1, 0}, {Orientation, Short, 1, 8}}))), 1},
        {"a later entry of no known type",
         with(App1(ExifBlock(false, {{Width, Short, 1, 40}, {Width, NoType, 1, 0}, {Orientation, Short, 1, 8}}))), 8},
        {"directory past the block", with(App1(ExifBlock(false, {{Orientation, Short, 1, 6}}, 0xFFFFFFF0))), 1},
        {"more entries claimed than present", with(App1(ExifBlock(false, {{Orientation, Short, 1, 6}}, 8, 900))), 1},
        {"no byte order", with(App1(std::string("Exif\0\0XX\x2A\0\x08\0\0\0", 14))), 1},
        {"not 42 after the byte order", with(App1(ExifBlock(false, {{Orientation, Short, 1, 6}}).replace(8, 1, "\x2B"))), 6},
        {"no zero after Exif", with(App1("Exif") + six), 6},
        {"a block too short to hold anything", with(App1(std::string("Exif\0", 5))), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.bytes);
        ASSERT_EQ(ExiftoolsTurn(path), c.expected);
        const std::string turned = c.expected != 1 ? " turned " + std::to_string(c.expected) : "";
        EXPECT_EQ(Layout(c.bytes), "40x24 3" + turned);
        EXPECT_EQ(LibrarysTurn(c.bytes), c.expected);
    }
}

}  // namespace
