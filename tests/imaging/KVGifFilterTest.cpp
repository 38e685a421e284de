/*
 * Tests the GIF reader and writer by running images through ReadGIFStream and WriteGIFStream and
 * checking the results against ImageMagick's decoding and giflib's giftext and gifbuild tools,
 * which run as external commands. The fixture owns a scratch folder: MakeGif has convert write a
 * file there, Frame decodes one frame back through convert as PPM, and Read and Write wrap the
 * stream calls. Read and Write put the LZW decoder or encoder into the call's params before each
 * call, so the filter gets those routines through params. SmallGif builds byte streams by hand to
 * probe comments, colour-table bounds and damaged headers. Each test makes its own TDriverCall, so
 * abort state and failure reasons never pass from one case to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "imaging/core/KVMask.h"
#include "imaging/core/KVBasicHelpers.h"
#include "imaging/io/KVGifFilter.h"
#include "imaging/io/KVLzw.h"

namespace {

// The fixture is shared by every test below; its scratch folder holds each GIF, PPM and text file
// the tools read or write.
class GifFilterTest : public ::testing::Test {
protected:
    // Runs an ImageMagick command line whose %o is the GIF written; returns its path.
    std::string MakeGif(const std::string& name, const std::string& arguments) {
        const std::string gif = folder.Path(name + ".gif");
        std::string line = "convert " + arguments;
        // The arguments must contain %o. Only its first occurrence is replaced, and if it is
        // missing, find returns npos and replace throws std::out_of_range.
        line.replace(line.find("%o"), 2, Quoted(gif));
        const TCommandResult result = RunTool(line);
        // EXPECT rather than ASSERT, so the path is returned even when convert fails, and the
        // reads that follow then show the failure.
        EXPECT_EQ(result.status, 0) << line << "\n" << result.output;
        return gif;
    }
    // Each call overwrites the same pattern.ppm. The returned path is already quoted so it can be
    // pasted straight into a command line.
    std::string PatternFile(int width = 37, int height = 23) {
        const std::string ppm = folder.Path("pattern.ppm");
        WriteFile(ppm, PpmBytes(PatternImage(width, height)));
        return Quoted(ppm);
    }
    // Frame index of the file as ImageMagick decodes it on its own.
    TRgbImage Frame(const std::string& gif, int index) {
        // The "[index]" suffix makes ImageMagick decode only that frame, and "ppm:-" sends 8-bit
        // PPM to standard output for ParsePpm.
        return ParsePpm(RunTool("convert " + Quoted(gif + "[" + std::to_string(index) + "]") + " -depth 8 ppm:-", false)
                            .output);
    }
    int Read(const std::string& bytes, TDriverCall& call, TKVBitmap& bitmap, std::unique_ptr<TKVMask>& mask,
             bool paramsOnly = false) {
        TMemoryStream stream;
        LoadBytes(stream, bytes);
        // The decoder is set on every call, so a caller's TDriverCall needs no LZW setup of its
        // own.
        call.params.GifLZWDecompressor = GIFLZWDecode;
        // Starting at -1 lets a test tell whether the reader stored a count at all; the
        // damaged-header cases expect it to store 0.
        int count = -1;
        ReadGIFStream(stream, bitmap, count, false, mask, paramsOnly, call.progress, call.params);
        return count;
    }
    std::string Write(TKVBitmap& bitmap, TDriverCall& call) {
        TMemoryStream out;
        call.params.GifLZWCompressor = GIFLZWEncode;
        WriteGIFStream(out, bitmap, call.params, call.progress);
        return StreamBytes(out);
    }
    TScratchFolder folder;
};

// Collects one byte per pixel, Width() bytes from each row, top to bottom, to compare against
// ImageMagick's extracted alpha plane.
std::string MaskBytes(TKVMask& mask) {
    std::string bytes;
    for (int y = 0; y < mask.Height(); ++y)
        bytes.append(reinterpret_cast<const char*>(mask.GetScanline(y)), size_t(mask.Width()));
    return bytes;
}

// A GIF of width x 1 whose two-entry colour table is followed by the given indexes.
std::string SmallGif(const std::vector<uint8_t>& indexes, int codeBits) {
    // Only the low byte of the width is written below, so the index list must hold fewer than 256
    // entries.
    const int width = int(indexes.size());
    std::string gif = "GIF89a";
    // Together with the signature, these form the 13-byte logical screen descriptor: width, height
    // 1, flags 0x80 (a global table with size field 0, so 2 entries), background index 0 and
    // aspect 0.
    gif += char(width), gif += '\0', gif += '\1', gif += '\0', gif += char(0x80), gif += '\0', gif += '\0';
    gif += std::string("\xFF\x00\x00\x00\x00\xFF", 6);  // red, blue
    gif += ',';
    // Image descriptor after the ',' separator: left and top both 0, the width, height 1, and
    // flags 0, so the image has no local table.
    gif += std::string(4, '\0') + char(width) + '\0' + '\1' + '\0' + '\0';
    TMemoryStream data;
    // The LZW stream is written with the caller's code size, so indexes past the two-entry table
    // can still be encoded when codeBits is large enough.
    GIFLZWEncode(data, 1, width, codeBits, indexes.data(), false);
    return gif + StreamBytes(data) + ';';
}

// Each case pins the pixel format and BitsPerSample the reader reports. The last two cases show
// that a 1-bit file does not always give kv1Bit.
TEST_F(GifFilterTest, ReadsWhatImageMagickWrites) {
    struct Case {
        const char* name;
        const char* arguments;
        bool native;
        TKVPixelFormat format;
        int bits;
    } cases[] = {
        {"palette", "%p -colors 200 %o", false, kv24RGB, 8},
        {"palette native", "%p -colors 200 %o", true, kv8Paletted, 8},
        {"interlaced", "%p -colors 60 -interlace GIF %o", false, kv24RGB, 6},
        {"black and white", "%p -monochrome %o", false, kv1Bit, 1},
        {"white and black", "-size 13x3 pattern:checkerboard -monochrome %o", false, kv24RGB, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string arguments = c.arguments;
        // Cases that use %p get the generated pattern file, whose default size is 37x23.
        if (arguments.find("%p") != std::string::npos) arguments.replace(arguments.find("%p"), 2, PatternFile());
        const std::string gif = MakeGif(c.name, arguments);
        TDriverCall call;
        call.params.IsNativePixelFormat = c.native;
        TKVBitmap bitmap;
        std::unique_ptr<TKVMask> mask;
        EXPECT_EQ(Read(ReadFile(gif), call, bitmap, mask), 1);
        ASSERT_FALSE(call.Aborted());
        EXPECT_EQ(bitmap.GetPixelFormat(), c.format);
        EXPECT_EQ(call.params.BitsPerSample, c.bits);
        // Pixels must match ImageMagick's own decoding of frame 0 exactly.
        EXPECT_EQ(MaxDifference(BitmapToImage(bitmap), Frame(gif, 0)), 0);
        EXPECT_FALSE(mask);  // no transparent pixel
    }
}

TEST_F(GifFilterTest, TransparentIndexBecomesTheMask) {
    const std::string gif = MakeGif("t", "-size 9x5 xc:red -fill blue -draw 'rectangle 0,0 3,2' -transparent blue %o");
    TDriverCall call;
    TKVBitmap bitmap;
    std::unique_ptr<TKVMask> mask;
    Read(ReadFile(gif), call, bitmap, mask);
    ASSERT_FALSE(call.Aborted());
    EXPECT_TRUE(call.params.GifTransparent);
    ASSERT_TRUE(mask);
    // The alpha plane comes back as a grey PPM, so its red byte, taken every third byte, is the
    // expected mask value for each pixel.
    const TRgbImage alpha =
        ParsePpm(RunTool("convert " + Quoted(gif) + " -alpha extract -depth 8 ppm:-", false).output);
    std::string expected;
    for (size_t i = 0; i < alpha.pixels.size(); i += 3) expected += char(alpha.pixels[i]);
    EXPECT_EQ(MaskBytes(*mask), expected);
}

TEST_F(GifFilterTest, OneFrameOfManyWithItsOwnControlBlock) {
    std::string arguments;
    // Frame i gets delay 10+i and dispose i%3+1, so frame 3 has delay 13 and dispose 3%3+1 = 1,
    // which the GifDelayTime and GifAction checks below expect.
    for (int i = 0; i < 10; ++i)
        arguments += "-delay " + std::to_string(10 + i) + " -dispose " + std::to_string(i % 3 + 1) + " -size 8x6 xc:'rgb(" +
                     std::to_string(i * 20) + ",10,200)' ";
    const std::string gif = MakeGif("anim", arguments + "%o");
    TDriverCall call;
    call.params.SetImageIndex(3);
    TKVBitmap bitmap;
    std::unique_ptr<TKVMask> mask;
    EXPECT_EQ(Read(ReadFile(gif), call, bitmap, mask), 10);
    ASSERT_FALSE(call.Aborted());
    EXPECT_EQ(call.params.GifImageCount, 10);
    EXPECT_EQ(call.params.GifDelayTime, 13);
    EXPECT_EQ(call.params.GifAction, 1);
    EXPECT_EQ(MaxDifference(BitmapToImage(bitmap), Frame(gif, 3)), 0);

    // Past the last image: the count, and a failure rather than an empty picture.
    TDriverCall past;
    // Indexes run 0 to 9, so 10 is past the end. The full read still reports 10 images but aborts.
    past.params.SetImageIndex(10);
    TKVBitmap none;
    EXPECT_EQ(Read(ReadFile(gif), past, none, mask), 10);
    EXPECT_TRUE(past.Aborted());
    TDriverCall count;
    count.params.SetImageIndex(10);
    // With paramsOnly true, the same index only counts the images and does not abort.
    EXPECT_EQ(Read(ReadFile(gif), count, none, mask, true), 10);
    EXPECT_FALSE(count.Aborted());
}

struct WriteCase {
    const char* name;
    int bits;
    // When colours is non-zero, the pattern is recoloured into that many distinct colours before
    // writing.
    int colours;  // distinct colours; 0 for the full pattern
    bool oneBitBitmap;
};

TEST_F(GifFilterTest, WrittenFilesReadBackHereInImageMagickAndGiflib) {
    const WriteCase cases[] = {
        {"bilevel", 1, 0, true}, {"two colours", 1, 2, false}, {"sixteen", 4, 16, false},
        {"pattern", 8, 0, false}, {"few at 8 bits", 8, 100, false}};
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRgbImage image = PatternImage(29, 11);
        // Pixel n gets k = n mod colours and becomes (2k, 200-k, 9). For example, with 16 colours
        // pixel 17 has k = 1 and becomes (2, 199, 9). The loop is skipped when colours is 0.
        for (size_t i = 0; c.colours && i < image.pixels.size(); i += 3) {
            const int k = int(i / 3 % size_t(c.colours));
            image.pixels[i] = uint8_t(k * 2), image.pixels[i + 1] = uint8_t(200 - k), image.pixels[i + 2] = 9;
        }
        TKVBitmap bitmap;
        if (c.oneBitBitmap) {
            bitmap.Allocate(29, 11, kv1Bit);
            // One byte per row is set, at byte y%4 to 0xA5+y, so the 1-bit rows differ from one
            // another.
            for (int y = 0; y < 11; ++y) bitmap.GetScanline(y)[y % 4] = uint8_t(0xA5 + y);
        } else {
            ImageToBitmap(image, bitmap);
        }
        TDriverCall call;
        call.params.BitsPerSample = c.bits;
        call.params.GifComments.Add("made by a test");
        const std::string bytes = Write(bitmap, call);
        ASSERT_FALSE(call.Aborted());
        const std::string path = folder.Path(std::string(c.name) + ".gif");
        WriteFile(path, bytes);
        // giftext parses the whole file; its "terminated normally" line shows that the structure
        // is complete up to the trailer.
        const TCommandResult giftext = RunTool("giftext " + Quoted(path));
        EXPECT_EQ(giftext.status, 0) << giftext.output;
        EXPECT_TRUE(Contains(giftext.output, "GIF file terminated normally"));

        TDriverCall back;
        TKVBitmap read;
        std::unique_ptr<TKVMask> mask;
        Read(bytes, back, read, mask);
        ASSERT_FALSE(back.Aborted());
        EXPECT_EQ(back.params.BitsPerSample, c.bits);
        ASSERT_EQ(back.params.GifComments.Count(), 1);
        EXPECT_EQ(back.params.GifComments.Strings(0), "made by a test");
        EXPECT_EQ(MaxDifference(BitmapToImage(read), Frame(path, 0)), 0);
        // Limited palettes and 1-bit data must come back exactly. The full pattern has more
        // colours than a palette holds, so it only needs a mean difference of at most 30.
        if (c.colours != 0 || c.oneBitBitmap) {
            EXPECT_EQ(MaxDifference(BitmapToImage(read), BitmapToImage(bitmap)), 0);
        } else {
            EXPECT_LE(MeanDifference(BitmapToImage(read), image), 30.0);
        }
    }
}

TEST_F(GifFilterTest, AlphaChannelTakesTheLastIndex) {
    TKVBitmap bitmap;
    ImageToBitmap(PatternImage(20, 8), bitmap);
    TKVBitmap* alpha = bitmap.GetAlphaChannel();
    // Alpha is zeroed on the diagonal x == y. With 8 rows and 20 columns, that gives one
    // transparent pixel per row.
    for (int y = 0; y < 8; ++y) alpha->GetScanline(y)[y] = 0;
    TDriverCall call;
    const std::string bytes = Write(bitmap, call);
    ASSERT_FALSE(call.Aborted());
    const std::string path = folder.Path("alpha.gif");
    WriteFile(path, bytes);
    EXPECT_TRUE(Contains(RunTool("giftext " + Quoted(path)).output, "Transparent Index: 255"));
    // The global table starts after the 13-byte header and each entry is 3 bytes, so entry 255
    // starts at 13 + 765.
    EXPECT_EQ(bytes.substr(13 + 255 * 3, 3), std::string(3, '\0'));  // the transparent entry, set to black
    TDriverCall back;
    TKVBitmap read;
    std::unique_ptr<TKVMask> mask;
    Read(bytes, back, read, mask);
    ASSERT_TRUE(mask);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 20; ++x) EXPECT_EQ(mask->GetScanline(y)[x], x == y ? 0 : 255) << x << "," << y;
}

TEST_F(GifFilterTest, LongCommentsGoIntoSeveralSubBlocks) {
    TKVBitmap bitmap;
    bitmap.Allocate(4, 4, kv1Bit);
    TDriverCall call;
    call.params.BitsPerSample = 1;
    const std::string comment(300, 'c');
    call.params.GifComments.Add(comment);
    const std::string bytes = Write(bitmap, call);
    // 0x21 0xFE opens a comment extension; the byte after it is the first sub-block's length.
    const size_t at = bytes.find(std::string("\x21\xFE", 2));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(uint8_t(bytes[at + 2]), 255);
    // 300 characters split into a full 255-byte sub-block followed by one of 300 - 255 = 45, whose
    // length byte sits right after the first block's data.
    EXPECT_EQ(uint8_t(bytes[at + 3 + 255]), 45);
    TDriverCall back;
    TKVBitmap read;
    std::unique_ptr<TKVMask> mask;
    Read(bytes, back, read, mask);
    ASSERT_EQ(back.params.GifComments.Count(), 1);
    EXPECT_EQ(back.params.GifComments.Strings(0), comment);
}

// Each comment is an extension of its own, as giflib lists them, and reads back as one text;
// comments giflib builds, one per extension, read back the same.
TEST_F(GifFilterTest, EachCommentIsItsOwnExtension) {
    TKVBitmap bitmap;
    bitmap.Allocate(4, 4, kv1Bit);
    TDriverCall call;
    call.params.BitsPerSample = 1;
    const std::vector<std::string> comments = {"first", "second one", std::string(300, 'c')};
    for (const std::string& comment : comments) call.params.GifComments.Add(comment);
    const std::string path = folder.Path("comments.gif");
    WriteFile(path, Write(bitmap, call));
    ASSERT_FALSE(call.Aborted());
    const std::string dump = RunTool("gifbuild -d " + Quoted(path), false).output;
    // gifbuild -d lists each comment extension as its own comment...end group, so the three texts
    // must appear as separate groups in order.
    EXPECT_TRUE(Contains(dump, "comment\nfirst\nend\n\ncomment\nsecond one\nend\n")) << dump;

    // A 2x1 image with a two-entry map and two comment extensions, for checking that comments
    // written by giflib read back one text per extension.
    WriteFile(folder.Path("built.txt"), "screen width 2\nscreen height 1\nscreen map\n\trgb 0 0 0 is 0\n\trgb 255 255 255 is 1\nend\n"
                                        "comment\nfrom giflib\nend\ncomment\nand another\nend\n"
                                        "image # 1\nimage left 0\nimage top 0\nimage bits 2 by 1\n01\n");
    const std::string built = folder.Path("built.gif");
    ASSERT_EQ(RunTool("gifbuild " + Quoted(folder.Path("built.txt")) + " > " + Quoted(built), false).status, 0);
    const struct {
        std::string file;
        std::vector<std::string> texts;
    } cases[] = {{path, comments}, {built, {"from giflib", "and another"}}};
    for (const auto& c : cases) {
        TDriverCall back;
        TKVBitmap read;
        std::unique_ptr<TKVMask> mask;
        Read(ReadFile(c.file), back, read, mask);
        ASSERT_FALSE(back.Aborted()) << c.file;
        ASSERT_EQ(back.params.GifComments.Count(), int(c.texts.size())) << c.file;
        for (size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(back.params.GifComments.Strings(int(i)), c.texts[i]) << c.file;
    }
}

// A comment ends at its first NUL, in whichever sub-block it lies; one that starts with it is no text.
TEST_F(GifFilterTest, ACommentEndsAtItsFirstNul) {
    const struct {
        const char* name;
        std::vector<std::string> subBlocks;
        std::vector<std::string> texts;
    } cases[] = {
        {"NUL inside", {std::string("abc\0def", 7)}, {"abc"}},
        {"NUL in the second sub-block", {"abc", std::string("d\0ef", 4)}, {"abcd"}},
        {"NUL first", {std::string("\0def", 4)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string comment = "\x21\xFE";
        // Each sub-block is preceded by its length byte, and the single 0 appended after the loop
        // ends the extension.
        for (const std::string& block : c.subBlocks) comment += char(block.size()) + block;
        comment += '\0';
        std::string gif = SmallGif({0, 1}, 2);
        // The last byte of SmallGif's output is the ';' trailer, so the comment goes after the
        // image data.
        gif.insert(gif.size() - 1, comment);  // before the trailer
        TDriverCall call;
        TKVBitmap bitmap;
        std::unique_ptr<TKVMask> mask;
        Read(gif, call, bitmap, mask);
        ASSERT_FALSE(call.Aborted());
        std::vector<std::string> texts;
        for (int i = 0; i < call.params.GifComments.Count(); ++i) texts.push_back(call.params.GifComments.Strings(i));
        EXPECT_EQ(texts, c.texts);
    }
}

// Each side is kept in 16 bits: the widest picture is written, a wider one refused whole.
TEST_F(GifFilterTest, SidesBeyondSixteenBitsAreRefused) {
    const struct {
        int width, height;
        bool written;
    } cases[] = {{65535, 1, true}, {65536, 1, false}, {1, 65536, false}};
    for (const auto& c : cases) {
        TKVBitmap bitmap;
        bitmap.Allocate(c.width, c.height, kv1Bit);
        TDriverCall call;
        call.params.BitsPerSample = 1;
        const std::string bytes = Write(bitmap, call);
        EXPECT_EQ(!call.Aborted(), c.written) << c.width << "x" << c.height;
        // Refused whole: a refused picture leaves no bytes in the stream at all.
        EXPECT_EQ(!bytes.empty(), c.written) << c.width << "x" << c.height;
        if (c.written) {
            const std::string path = folder.Path("wide.gif");
            WriteFile(path, bytes);
            EXPECT_TRUE(Contains(RunTool("giftext " + Quoted(path), false).output, "Width = 65535")) << c.width;
        }
    }
}

TEST_F(GifFilterTest, IndexesPastTheColourTableReadAsBlack) {
    TDriverCall call;
    TKVBitmap bitmap;
    std::unique_ptr<TKVMask> mask;
    // Code size 8 lets index 200 be encoded even though the table holds only red and blue.
    Read(SmallGif({0, 1, 200, 1}, 8), call, bitmap, mask);
    ASSERT_FALSE(call.Aborted());
    EXPECT_EQ(bitmap.GetPixelRGB(0, 0), KVCreateRGB(255, 0, 0));
    EXPECT_EQ(bitmap.GetPixelRGB(1, 0), KVCreateRGB(0, 0, 255));
    EXPECT_EQ(bitmap.GetPixelRGB(2, 0), KVCreateRGB(0, 0, 0));
}

TEST_F(GifFilterTest, DamagedFilesAbortAndNeverCrash) {
    const std::string gif = ReadFile(MakeGif("d", PatternFile(64, 40) + " -colors 100 %o"));
    // The cuts fall at an empty file, inside the signature, at the end of the screen descriptor,
    // and at points inside and near the end of the data. Each one must abort.
    for (size_t cut : {size_t(0), size_t(5), size_t(13), size_t(400), gif.size() / 2, gif.size() - 3}) {
        TDriverCall call;
        TKVBitmap bitmap;
        std::unique_ptr<TKVMask> mask;
        Read(gif.substr(0, cut), call, bitmap, mask);
        EXPECT_TRUE(call.Aborted()) << cut;
    }
    // One bit is flipped in every fifth byte, bit i%8. These reads only need to finish; their
    // result is not checked.
    for (size_t i = 0; i < gif.size(); i += 5) {
        std::string flipped = gif;
        flipped[i] = char(flipped[i] ^ (1 << (i % 8)));
        TDriverCall call;
        TKVBitmap bitmap;
        std::unique_ptr<TKVMask> mask;
        Read(flipped, call, bitmap, mask);
    }
    // A frame far larger than its data can describe.
    std::string huge = SmallGif({0, 1}, 2);
    // The image separator is at 13 + 6 (header plus two table entries). Offsets 5 to 8 from it are
    // the width and height, both set to 65535 for a two-pixel data stream.
    huge[13 + 6 + 5] = char(0xFF), huge[13 + 6 + 6] = char(0xFF), huge[13 + 6 + 7] = char(0xFF), huge[13 + 6 + 8] = char(0xFF);
    TDriverCall call;
    TKVBitmap bitmap;
    std::unique_ptr<TKVMask> mask;
    Read(huge, call, bitmap, mask);
    EXPECT_TRUE(call.Aborted());
}

// A file that ends right after its header and colour table holds no image; cut inside the table
// or going on by a byte, it is refused for what it then lacks.
TEST_F(GifFilterTest, AFileEndingAtItsColourTableIsRefusedForThat) {
    // Signature, width 2 and height 1; the three bytes that follow decide whether a two-entry
    // global table is present.
    const std::string screen("GIF89a\x02\x00\x01\x00", 10);
    const std::string table = screen + std::string("\x80\x00\x00", 3) + std::string("\xFF\x00\x00\x00\x00\xFF", 6);
    const std::string noTable = screen + std::string(3, '\0');
    const struct {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"cut inside the table", table.substr(0, table.size() - 1), "the data end within the colour table"},
        {"ending with the table", table, "the data end after the header"},
        {"a trailer after the table", table + ';', "there is no image 1: the file holds 0"},
        {"an image's first byte after the table", table + ',', "the data end before image 1"},
        {"cut inside the header", noTable.substr(0, 12), "no GIF header"},
        {"ending with a header without a table", noTable, "the data end after the header"},
        {"a trailer after a header without a table", noTable + ';', "there is no image 1: the file holds 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDriverCall call;
        std::string reason;
        // The reader reports its failure text through this pointer, which points to a string local
        // to this iteration.
        call.progress.FailureReason = &reason;
        TKVBitmap bitmap;
        std::unique_ptr<TKVMask> mask;
        // Every case holds no image, so the reported count must be 0.
        EXPECT_EQ(Read(c.bytes, call, bitmap, mask), 0);
        EXPECT_TRUE(call.Aborted());
        EXPECT_EQ(reason, c.reason);
    }
}

TEST_F(GifFilterTest, DeletingAnImageKeepsTheOthers) {
    const std::string gif = MakeGif("three", "-delay 5 -size 6x4 xc:red xc:lime xc:blue %o");
    // With -1 and false, the call is expected to return the three frames convert wrote and leave
    // the file with all three.
    EXPECT_EQ(DeleteGIFImage(gif, -1, false), 3);
    // Deleting index 1 (lime) leaves 2 frames, and the file is rewritten, as the identify and
    // Frame checks that follow show.
    EXPECT_EQ(DeleteGIFImage(gif, 1, true), 2);
    // identify prints "%n." once per frame, so the first two characters give the frame count.
    EXPECT_EQ(RunTool("identify -format %n. " + Quoted(gif)).output.substr(0, 2), "2.");
    // Frame 1 is now the blue one, so its first pixel's blue byte is 255.
    EXPECT_EQ(Frame(gif, 1).pixels[2], 255);  // blue is now the second
    EXPECT_EQ(ReadFile(gif).substr(0, 6), "GIF89a");
}

TEST_F(GifFilterTest, ShortWritesSetTheAbortFlag) {
    TKVBitmap bitmap;
    ImageToBitmap(PatternImage(300, 200), bitmap);
    // Each capacity is expected to be too small for the 300x200 pattern, so every write must hit a
    // short write and abort.
    for (int64_t capacity : {0, 100, 5000}) {
        TDriverCall call;
        TFullStream full(capacity);
        call.params.GifLZWCompressor = GIFLZWEncode;
        WriteGIFStream(full, bitmap, call.params, call.progress);
        EXPECT_TRUE(call.Aborted()) << capacity;
    }
}

}  // namespace
