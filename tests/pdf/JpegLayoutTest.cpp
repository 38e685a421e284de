// The structure check of JPEG files passed through: frame, Adobe marker, EXIF orientation and
// whole files, with hostile variants of a real file.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "PdfTestSupport.h"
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

// The TIFF structure of an EXIF block: its header, then its first directory at offset 8.
std::string ExifBlock(bool bigEndian, const std::vector<std::array<uint32_t, 4>>& entries, uint32_t directory = 8,
                      int claimedEntries = -1) {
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
    return std::string("Exif\0\0", 6) + tiff + u32(0);
}

TEST(JpegLayout, OrientationComesFromTheFirstExifBlockAndItsDamageRefusesNothing) {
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
    constexpr uint16_t Orientation = 274, Short = 3, Long = 4, Ascii = 2;
    const std::string six = App1(ExifBlock(false, {{Orientation, Short, 1, 6}}));
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"exiftool, big-endian", tagged("MM", 6), "40x24 3 turned 6"},
        {"exiftool, little-endian", tagged("II", 3), "40x24 3 turned 3"},
        {"exiftool, upright", tagged("II", 1), "40x24 3"},
        {"short among other tags", with(App1(ExifBlock(true, {{271, Ascii, 4, 0}, {Orientation, Short, 1, 8}}))),
         "40x24 3 turned 8"},
        {"long", with(App1(ExifBlock(true, {{Orientation, Long, 1, 5}}))), "40x24 3 turned 5"},
        {"after an XMP block", with(App1("http://ns.adobe.com/xap/1.0/") + six), "40x24 3 turned 6"},
        {"the first block counts", with(App1(ExifBlock(false, {{Orientation, Short, 1, 2}})) + six), "40x24 3 turned 2"},
        {"a damaged first block says nothing", with(App1(std::string("Exif\0\0II", 8)) + six), "40x24 3"},
        {"value 0", with(App1(ExifBlock(false, {{Orientation, Short, 1, 0}}))), "40x24 3"},
        {"value 9", with(App1(ExifBlock(false, {{Orientation, Short, 1, 9}}))), "40x24 3"},
        {"a text", with(App1(ExifBlock(false, {{Orientation, Ascii, 2, '6'}}))), "40x24 3"},
        {"no value", with(App1(ExifBlock(false, {{Orientation, Short, 0, 6}}))), "40x24 3"},
        {"directory past the block", with(App1(ExifBlock(false, {{Orientation, Short, 1, 6}}, 0xFFFFFFF0))), "40x24 3"},
        {"more entries claimed than present", with(App1(ExifBlock(false, {{Orientation, Short, 1, 6}}, 8, 900))), "40x24 3"},
        {"no byte order", with(App1(std::string("Exif\0\0XX\x2A\0\x08\0\0\0", 14))), "40x24 3"},
        {"not TIFF", with(App1(ExifBlock(false, {{Orientation, Short, 1, 6}}).replace(8, 1, "\x2B"))), "40x24 3"},
        {"no zero after Exif", with(App1("Exif") + six), "40x24 3 turned 6"},
        {"a block too short to hold anything", with(App1(std::string("Exif\0", 5))), "40x24 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(Layout(c.bytes), c.expected) << c.name;
}

}  // namespace
