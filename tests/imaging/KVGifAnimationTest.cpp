#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "imaging/core/KVBasicHelpers.h"
#include "imaging/core/KVStreams.h"
#include "imaging/io/KVGifAnimation.h"
#include "imaging/io/KVLzw.h"
#include "imaging/io/KestovaIO.h"
#include "platform/ByteWriter.h"
#include "platform/PictureLimits.h"

namespace {

class GifAnimationTest : public ::testing::Test {
protected:
    std::string MakeGif(const std::string& frames) {
        const std::string gif = folder.Path("anim.gif");
        const TCommandResult result = RunTool("convert " + frames + " " + Quoted(gif));
        EXPECT_EQ(result.status, 0) << result.output;
        return gif;
    }
    int Compose(const std::string& gif, int index, TDriverCall& call, TKVBitmap& bitmap) {
        return ComposeBytes(ReadFile(gif), index, call, bitmap);
    }
    static int ComposeBytes(const std::string& bytes, int index, TDriverCall& call, TKVBitmap& bitmap) {
        TMemoryStream stream;
        LoadBytes(stream, bytes);
        call.params.GifLZWDecompressor = GIFLZWDecode;
        call.params.SetImageIndex(index);
        return ComposeGIFFrame(stream, bitmap, call.params, call.progress);
    }
    // Every frame in one walk, each described as it is handed over.
    static int ComposeEvery(const std::string& bytes, TDriverCall& call, std::vector<std::string>& frames);
    TScratchFolder folder;
};

// Colour and alpha of every pixel; colours only where the pixel shows, since a transparent
// pixel has no colour to compare.
std::string Describe(TKVBitmap& bitmap) {
    std::string text;
    TKVBitmap* alpha = bitmap.GetHasAlphaChannel() ? bitmap.GetAlphaChannel() : nullptr;
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x) {
            const int a = alpha ? alpha->GetScanline(y)[x] : 255;
            const TKVRGB c = bitmap.GetPixelRGB(x, y);
            text += a == 0 ? "(----)" : "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
        }
    return text;
}

std::string DescribeImageMagick(const std::string& png) {
    const TRgbImage rgb = ReadWithImageMagick(png);
    const TRgbImage alpha =
        ParsePpm(RunTool("convert " + Quoted(png) + " -alpha extract -depth 8 ppm:-", false).output);
    std::string text;
    for (size_t i = 0; i < rgb.pixels.size(); i += 3)
        text += alpha.pixels[i] == 0 ? "(----)"
                                     : "(" + std::to_string(rgb.pixels[i]) + "," + std::to_string(rgb.pixels[i + 1]) +
                                           "," + std::to_string(rgb.pixels[i + 2]) + ")";
    return text;
}

// Records what is read through it: the bytes, and where each read began.
class TRecordingStream : public TMemoryStream {
public:
    int64_t Read(void* buffer, int64_t count) override {
        Starts.push_back(Position());
        const int64_t read = TMemoryStream::Read(buffer, count);
        Total += read;
        return read;
    }
    int64_t Total = 0;
    std::vector<int64_t> Starts;
};

// The frame composed by composer from the start of the stream, as a run asks for each page.
int ComposeWith(TGIFFrameComposer& composer, TMemoryStream& stream, int index, TDriverCall& call, TKVBitmap& bitmap) {
    stream.SetPosition(0);
    call.params.GifLZWDecompressor = GIFLZWDecode;
    call.params.SetImageIndex(index);
    return composer.Compose(stream, bitmap, call.params, call.progress);
}

int GifAnimationTest::ComposeEvery(const std::string& bytes, TDriverCall& call, std::vector<std::string>& frames) {
    TMemoryStream stream;
    LoadBytes(stream, bytes);
    call.params.GifLZWDecompressor = GIFLZWDecode;
    return ComposeGIFFrames(stream, call.params, call.progress, [&](TKVBitmap& picture) { frames.push_back(Describe(picture)); });
}

// A frame of a GIF built byte by byte: its place, the one index all its pixels take, and the
// comments before it.
struct TBuiltFrame {
    int left = 0, top = 0, width = 0, height = 0;
    uint8_t index = 0;
    std::vector<std::string> comments = {};
};

const TKVRGB red = KVCreateRGB(255, 0, 0), blue = KVCreateRGB(0, 0, 255), lime = KVCreateRGB(0, 255, 0);

// A screen with a table of red, blue, lime and yellow, its frames, and the comments after the
// last one: a file whose every byte the test knows.
std::string BuildGif(int width, int height, const std::vector<TBuiltFrame>& frames,
                     const std::vector<std::string>& closingComments = {}) {
    std::string gif = "GIF89a";
    PutU16LE(gif, uint32_t(width)), PutU16LE(gif, uint32_t(height));
    gif += std::string("\x81\x00\x00", 3);
    gif += std::string("\xFF\x00\x00\x00\x00\xFF\x00\xFF\x00\xFF\xFF\x00", 12);
    auto addComment = [&gif](const std::string& text) { gif += "\x21\xFE" + (char(text.size()) + text) + '\0'; };
    for (const TBuiltFrame& frame : frames) {
        for (const std::string& text : frame.comments) addComment(text);
        gif += ',';
        for (const int field : {frame.left, frame.top, frame.width, frame.height}) PutU16LE(gif, uint32_t(field));
        gif += '\0';
        const std::vector<uint8_t> pixels(size_t(frame.width) * size_t(frame.height), frame.index);
        TMemoryStream data;
        GIFLZWEncode(data, frame.height, frame.width, 2, pixels.data(), false);
        gif += StreamBytes(data);
    }
    for (const std::string& text : closingComments) addComment(text);
    return gif + ';';
}

// The bytes padded past the trailer to size.
std::string Padded(const std::string& gif, size_t size) { return gif + std::string(size - gif.size(), '\0'); }

std::vector<std::string> CommentsOf(const TIOParamsVals& params) {
    std::vector<std::string> texts;
    for (int i = 0; i < params.GifComments.Count(); ++i) texts.push_back(params.GifComments.Strings(i));
    return texts;
}

// One byte of picture allowed per byte of file, whatever its size.
TPictureLimits OneBytePerByte() {
    TPictureLimits limits;
    limits.freeBytes = 0;
    limits.maxDecodeRatio = 1;
    return limits;
}

TEST_F(GifAnimationTest, FramesMatchImageMagickCoalesce) {
    // A patch, a patch cleared afterwards, a patch with a hole, a patch past the screen.
    const std::string gif = MakeGif(
        "-size 12x9 xc:'rgb(10,20,30)' "
        "-dispose none -page 12x9+2+1 -size 4x3 xc:red "
        "-dispose background -page +5+4 -size 5x4 xc:lime "
        "-dispose none -page +1+5 \\( -size 6x3 xc:blue -fill white -draw 'point 2,1' -transparent white \\) "
        "-dispose none -page +8+6 -size 3x3 xc:yellow -set page 12x9 -loop 0");
    RunTool("convert " + Quoted(gif) + " -coalesce " + Quoted(folder.Path("frame-%d.png")));
    for (int index = 0; index < 5; ++index) {
        SCOPED_TRACE(index);
        TDriverCall call;
        TKVBitmap bitmap;
        EXPECT_EQ(Compose(gif, index, call, bitmap), 5);
        ASSERT_FALSE(call.Aborted());
        EXPECT_EQ(call.params.GifImageIndex, index);
        EXPECT_EQ(Describe(bitmap), DescribeImageMagick(folder.Path("frame-" + std::to_string(index) + ".png")));
    }
    // The same pictures handed over one by one in a single walk.
    std::vector<std::string> walked;
    TDriverCall call;
    EXPECT_EQ(ComposeEvery(ReadFile(gif), call, walked), 5);
    ASSERT_FALSE(call.Aborted());
    ASSERT_EQ(walked.size(), 5u);
    for (size_t index = 0; index < walked.size(); ++index)
        EXPECT_EQ(walked[index], DescribeImageMagick(folder.Path("frame-" + std::to_string(index) + ".png"))) << index;
}

TEST_F(GifAnimationTest, EveryFrameIsComposedInOneWalkOverTheFile) {
    // 200 frames of 64 x 64 by ffmpeg: a file larger than what the reader keeps of it at once.
    const std::string gif = folder.Path("many.gif");
    ASSERT_EQ(RunTool("ffmpeg -v error -f lavfi -i cellauto=s=64x64:rate=100:rule=30 -frames:v 200 -y " + Quoted(gif)).status, 0);
    const std::string bytes = ReadFile(gif);
    ASSERT_GT(bytes.size(), 128u << 10);
    TRecordingStream stream;
    LoadBytes(stream, bytes);
    TDriverCall call;
    call.params.GifLZWDecompressor = GIFLZWDecode;
    int frames = 0;
    EXPECT_EQ(ComposeGIFFrames(stream, call.params, call.progress, [&](TKVBitmap&) { ++frames; }), 200);
    EXPECT_FALSE(call.Aborted());
    EXPECT_EQ(frames, 200);
    // The places of the frames, then their pixels: twice the file, where composing each frame
    // anew reads it a hundred times.
    EXPECT_LE(stream.Total, 2 * int64_t(bytes.size()));

    // Frame by frame through a composer, as a book of every frame asks for them: twice the file
    // too, where mapping it again for each frame reads it two hundred times.
    stream.Total = 0;
    TGIFFrameComposer composer;
    for (int index = 0; index < 200; ++index) {
        TDriverCall each;
        TKVBitmap bitmap;
        ASSERT_EQ(ComposeWith(composer, stream, index, each, bitmap), 200);
        ASSERT_FALSE(each.Aborted()) << index;
    }
    EXPECT_LE(stream.Total, 2 * int64_t(bytes.size()));
}

TEST_F(GifAnimationTest, AComposerGivesEachFrameAsComposedAnewInAnyOrder) {
    // Restore to previous keeps a frame as none does: ImageMagick coalesces the expected frames
    // from the same file with "none" in its place.
    const std::string gif = folder.Path("mixed.gif"), kept = folder.Path("kept.gif");
    const int frames = MakeMixedDisposalGif(gif);
    MakeMixedDisposalGif(kept, "none");
    const std::string disposals = RunTool("identify -format '%D ' " + Quoted(gif)).output;
    for (const char* method : {"None", "Background", "Previous"}) ASSERT_TRUE(Contains(disposals, method)) << disposals;
    ASSERT_EQ(RunTool("convert " + Quoted(kept) + " -coalesce " + Quoted(folder.Path("frame-%d.png"))).status, 0);
    TMemoryStream stream;
    LoadBytes(stream, ReadFile(gif));
    // In turn each frame goes on from the one before; out of order, an earlier frame is drawn anew
    // and a later one goes on from whichever was composed last.
    for (const std::vector<int>& order : {std::vector<int>{0, 1, 2, 3, 4, 5, 6}, std::vector<int>{4, 2, 6, 5, 0, 3, 1, 6}}) {
        TGIFFrameComposer composer;
        for (const int index : order) {
            SCOPED_TRACE("frame " + std::to_string(index) + " after " + std::to_string(order.front()));
            TDriverCall call;
            TKVBitmap bitmap;
            EXPECT_EQ(ComposeWith(composer, stream, index, call, bitmap), frames);
            ASSERT_FALSE(call.Aborted());
            EXPECT_EQ(call.params.GifImageIndex, index);
            EXPECT_EQ(Describe(bitmap), DescribeImageMagick(folder.Path("frame-" + std::to_string(index) + ".png")));
        }
    }
}

// The walk that maps the file takes its comments; no later pass over the frames, from the first
// one or from a kept canvas, takes them again.
TEST_F(GifAnimationTest, TheFilesCommentsComeOnceEachWhicheverFrameIsComposed) {
    const std::string gif = BuildGif(4, 3,
                                     {{0, 0, 4, 3, 0, {"before the first"}},
                                      {1, 1, 2, 2, 1, {"before the second", "and another"}},
                                      {2, 0, 2, 2, 2, {"before the third"}}},
                                     {"after the last"});
    const std::vector<std::string> comments = {"before the first", "before the second", "and another",
                                               "before the third", "after the last"};
    for (const int index : {0, 1, 2}) {
        TDriverCall call;
        TKVBitmap bitmap;
        EXPECT_EQ(ComposeBytes(gif, index, call, bitmap), 3);
        ASSERT_FALSE(call.Aborted()) << index;
        EXPECT_EQ(CommentsOf(call.params), comments) << index;
    }
    TDriverCall check;
    check.params.GifLZWDecompressor = GIFLZWDecode;
    check.params.SetImageIndex(2);
    TMemoryStream bytes;
    LoadBytes(bytes, gif);
    EXPECT_EQ(CheckGIFFrame(bytes, check.params, check.progress), 3);
    EXPECT_EQ(CommentsOf(check.params), comments);
    TDriverCall walk;
    std::vector<std::string> walked;
    EXPECT_EQ(ComposeEvery(gif, walk, walked), 3);
    EXPECT_EQ(walked.size(), 3u);
    EXPECT_EQ(CommentsOf(walk.params), comments);
    // Through one composer and one record, as a run asks for pages: in turn, each going on from
    // the canvas kept; then an earlier frame drawn again from the first, and a later one going on
    // from there.
    TGIFFrameComposer composer;
    TMemoryStream stream;
    LoadBytes(stream, gif);
    TDriverCall call;
    for (const int index : {0, 1, 2, 1, 2}) {
        TKVBitmap bitmap;
        EXPECT_EQ(ComposeWith(composer, stream, index, call, bitmap), 3);
        ASSERT_FALSE(call.Aborted()) << index;
        EXPECT_EQ(bitmap.GetPixelRGB(3, 0), index == 2 ? lime : red) << index;
        EXPECT_EQ(CommentsOf(call.params), comments) << index;
    }
}

TEST_F(GifAnimationTest, TheCanvasIsKeptForALaterFrameOnlyWhereTheLimitsAllowItBesideThePicture) {
    // Frames covering a 40 x 30 screen: drawing holds the canvas with its alpha and a frame's
    // indexes, 6,000 bytes, and keeping the canvas as well as giving a copy of it 4,800 more.
    // With one byte of picture allowed per byte of file, a file of 10,800 bytes (padded past its
    // trailer) can hold that, and one of 10,799 cannot.
    const std::string gif = ReadFile(MakeGif("-size 40x30 xc:red xc:blue xc:lime"));
    ASSERT_LT(gif.size(), 6000u);
    const int64_t firstBlock = 13 + ((gif[10] & 0x80) ? 3 << ((gif[10] & 7) + 1) : 0);
    TPictureLimits limits;
    limits.freeBytes = 0;
    limits.maxDecodeRatio = 1;
    const TPictureLimitsOverride lowered(limits);
    const TKVRGB colours[] = {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}};  // stored blue, green, red
    for (const size_t size : {10800, 10799}) {
        SCOPED_TRACE(size);
        TRecordingStream stream;
        LoadBytes(stream, gif + std::string(size - gif.size(), '\0'));
        TGIFFrameComposer composer;
        for (int index = 0; index < 3; ++index) {
            SCOPED_TRACE(index);
            stream.Starts.clear();
            TDriverCall call;
            std::string reason;
            call.progress.FailureReason = &reason;
            TKVBitmap bitmap;
            EXPECT_EQ(ComposeWith(composer, stream, index, call, bitmap), 3);
            ASSERT_FALSE(call.Aborted()) << reason;
            EXPECT_EQ(bitmap.GetPixelRGB(39, 29), colours[index]);
            if (index == 0) continue;
            // The header and the places of the frames are read once.
            for (const int64_t start : stream.Starts) EXPECT_GE(start, firstBlock);
            // A kept canvas goes on with the bytes read before; else the pixels are read again
            // from the first frame.
            if (size == 10800) EXPECT_TRUE(stream.Starts.empty());
            else EXPECT_EQ(stream.Starts, std::vector<int64_t>{firstBlock});
        }
    }
}

TEST_F(GifAnimationTest, AKeptCanvasIsReleasedForAFrameItCannotStayBeside) {
    // Two frames on a 10 x 10 screen and a third far past it, widening the canvas to 40 x 30. In a
    // file of 6,000 bytes, with one byte of picture allowed per byte of file, a canvas of 10 x 10
    // can be kept beside its picture (900 bytes), and one of 40 x 30 drawn (4,950 bytes) but not
    // kept (9,750).
    const std::string gif =
        Padded(BuildGif(10, 10, {{0, 0, 10, 10, 1}, {2, 2, 3, 3, 2}, {30, 20, 10, 10, 3}}), 6000);
    const int64_t firstBlock = 13 + 12;
    const TPictureLimitsOverride lowered(OneBytePerByte());
    for (const std::vector<int>& order : {std::vector<int>{0, 1}, std::vector<int>{0, 2, 1}}) {
        SCOPED_TRACE(order.size() == 2 ? "in turn" : "the wide frame between");
        TRecordingStream stream;
        LoadBytes(stream, gif);
        TGIFFrameComposer composer;
        TKVBitmap bitmap;
        for (const int index : order) {
            stream.Starts.clear();
            TDriverCall call;
            std::string reason;
            call.progress.FailureReason = &reason;
            EXPECT_EQ(ComposeWith(composer, stream, index, call, bitmap), 3);
            ASSERT_FALSE(call.Aborted()) << index << ": " << reason;
        }
        EXPECT_EQ(bitmap.GetWidth(), 10);
        EXPECT_EQ(bitmap.GetPixelRGB(0, 0), blue);
        EXPECT_EQ(bitmap.GetPixelRGB(3, 3), lime);
        // The second frame goes on from the first one's canvas while that is kept; once the wide
        // frame released it, the pixels are read again from the first frame.
        if (order.size() == 2) EXPECT_TRUE(stream.Starts.empty());
        else EXPECT_EQ(stream.Starts, std::vector<int64_t>{firstBlock});
    }
}

TEST_F(GifAnimationTest, AFileChangedUnderAComposerIsRefusedNeverDrawnPastTheCanvas) {
    // Three frames on a 4 x 3 screen; in the changed file the third lies past the screen's corner.
    const std::string before = ReadFile(MakeGif("-size 4x3 xc:red -page +1+1 -size 2x2 xc:blue -page +2+1 -size 2x2 xc:lime"));
    const std::string third("\x2c\x02\x00\x01\x00\x02\x00\x02\x00", 9);
    ASSERT_EQ(CountOf(before, third), 1u);
    std::string after = before;
    after.replace(before.find(third), third.size(), std::string("\x2c\x03\x00\x02\x00\x02\x00\x02\x00", 9));
    TGIFFrameComposer composer;
    TMemoryStream stream;
    LoadBytes(stream, before);
    TDriverCall first;
    TKVBitmap bitmap;
    ComposeWith(composer, stream, 2, first, bitmap);
    ASSERT_FALSE(first.Aborted());
    // The same frame again is drawn anew from the first frame, over the places mapped before.
    LoadBytes(stream, after);
    TDriverCall second;
    std::string reason;
    second.progress.FailureReason = &reason;
    ComposeWith(composer, stream, 2, second, bitmap);
    EXPECT_TRUE(second.Aborted());
    EXPECT_EQ(reason, "image 3 lies outside the canvas: the file changed while it was read");
}

TEST_F(GifAnimationTest, IndexPastTheEndComposesEveryFrame) {
    const std::string gif = MakeGif("-size 6x4 xc:red -page +1+1 -size 2x2 xc:blue -page +3+2 -size 2x2 xc:lime");
    TDriverCall all, past, last;
    TKVBitmap a, b, c;
    EXPECT_EQ(Compose(gif, -1, all, a), 3);
    EXPECT_EQ(Compose(gif, 7, past, b), 3);
    EXPECT_EQ(Compose(gif, 2, last, c), 3);
    EXPECT_EQ(Describe(a), Describe(c));
    EXPECT_EQ(Describe(b), Describe(c));
    EXPECT_EQ(past.params.GifImageIndex, 7);
}

TEST_F(GifAnimationTest, AFrameAskedForInItsOwnPaletteKeepsEveryColourOfTheCanvas) {
    // A first frame of 17 x 16 in 256 colours, the last one repeated from pixel 255 on; a second
    // frame of one pixel over the last pixel repeats the first colour, or adds a 257th.
    std::string first = "P6 17 16 255\n";
    for (int i = 0; i < 17 * 16; ++i) {
        const int k = std::min(i, 255);
        first += {char(k), char(255 - k), char(k * 7 % 256)};
    }
    WriteFile(folder.Path("first.ppm"), first);
    for (const bool added : {false, true}) {
        SCOPED_TRACE(added ? "257 colours" : "256 colours");
        WriteFile(folder.Path("second.ppm"), "P6 1 1 255\n" + (added ? std::string("\x01\x02\x03") : first.substr(13, 3)));
        const std::string gif = MakeGif(Quoted(folder.Path("first.ppm")) + " -dispose none -page 17x16+16+15 " +
                                        Quoted(folder.Path("second.ppm")));
        ASSERT_EQ(RunTool("convert " + Quoted(gif) + " -coalesce " + Quoted(folder.Path("frame-%d.png"))).status, 0);
        ASSERT_EQ(RunTool("identify -format %k " + Quoted(folder.Path("frame-1.png"))).output, added ? "257" : "256");
        TDriverCall call;
        call.params.IsNativePixelFormat = true;
        TKVBitmap bitmap;
        EXPECT_EQ(Compose(gif, 1, call, bitmap), 2);
        ASSERT_FALSE(call.Aborted());
        EXPECT_EQ(bitmap.GetPixelFormat(), added ? kv24RGB : kv8Paletted);
        EXPECT_EQ(Describe(bitmap), DescribeImageMagick(folder.Path("frame-1.png")));
    }
}

TEST_F(GifAnimationTest, RestoreToPreviousKeepsTheFrameLikeNone) {
    const std::string gif =
        MakeGif("-size 6x4 xc:red -dispose previous -page +1+1 -size 2x2 xc:blue -dispose none -page +4+2 -size 1x1 xc:lime");
    TDriverCall call;
    TKVBitmap bitmap;
    Compose(gif, 2, call, bitmap);
    EXPECT_EQ(bitmap.GetPixelRGB(1, 1), (TKVRGB{255, 0, 0}));  // still blue
}

TEST_F(GifAnimationTest, SingleFrameIsTheFrameAsDecoded) {
    const std::string gif = MakeGif("-size 5x3 xc:red -fill white -draw 'point 1,1' -transparent white");
    TDriverCall call;
    TKVBitmap bitmap;
    EXPECT_EQ(Compose(gif, 0, call, bitmap), 1);
    EXPECT_EQ(bitmap.GetWidth(), 5);
    ASSERT_TRUE(bitmap.GetHasAlphaChannel());
    EXPECT_EQ(bitmap.GetAlphaChannel()->GetScanline(1)[1], 0);
}

TEST_F(GifAnimationTest, DamagedFrameStopsWithTheAbortFlag) {
    const std::string whole = ReadFile(MakeGif("-size 30x20 xc:red -page +1+1 -size 20x10 plasma:fractal -colors 64"));
    const std::string cut = folder.Path("cut.gif");
    WriteFile(cut, whole.substr(0, whole.size() - 40));
    TDriverCall call;
    TKVBitmap bitmap;
    Compose(cut, 1, call, bitmap);
    EXPECT_TRUE(call.Aborted());
    EXPECT_EQ(bitmap.GetWidth(), 30);  // frame 0 stays
}

TEST_F(GifAnimationTest, LogicalScreenBeyondTheLimitsIsRefused) {
    std::string gif = ReadFile(MakeGif("-size 4x3 xc:red -page +1+1 -size 2x2 xc:blue"));
    gif[6] = char(0xF0), gif[7] = char(0xFF), gif[8] = char(0xF0), gif[9] = char(0xFF);
    const std::string path = folder.Path("huge.gif");
    WriteFile(path, gif);
    TDriverCall call;
    TKVBitmap bitmap;
    EXPECT_EQ(Compose(path, 1, call, bitmap), 2);
    EXPECT_TRUE(call.Aborted());
}

TEST_F(GifAnimationTest, FramesPastTheScreenEnlargeTheCanvasWithinTheLimits) {
    // On a screen of 4 x 3, one frame lies to its right and one below it: the canvas is 8 x 7,
    // although each frame alone needs only 8 x 3 or 4 x 7.
    const std::string gif =
        MakeGif("-size 4x3 xc:red -page +6+0 -size 2x2 xc:blue -page +0+5 -size 2x2 xc:lime -set dispose none");
    auto expected = [](int x, int y) -> std::string {
        if (x < 4 && y < 3) return "(255,0,0)";
        if (x >= 6 && y < 2) return "(0,0,255)";
        if (x < 2 && y >= 5) return "(0,255,0)";
        return "(----)";
    };
    std::string whole;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 8; ++x) whole += expected(x, y);
    for (const int64_t maxPixels : {8 * 7, 8 * 7 - 1}) {
        SCOPED_TRACE(maxPixels);
        TPictureLimits limits;
        limits.maxPixels = maxPixels;
        const TPictureLimitsOverride lowered(limits);
        TDriverCall call;
        std::string reason;
        call.progress.FailureReason = &reason;
        TKVBitmap bitmap;
        EXPECT_EQ(Compose(gif, 2, call, bitmap), 3);
        // Walking every frame, the frames before a refused one are handed over first.
        TDriverCall walk;
        std::string walkReason;
        walk.progress.FailureReason = &walkReason;
        std::vector<std::string> walked;
        EXPECT_EQ(ComposeEvery(ReadFile(gif), walk, walked), 3);
        if (maxPixels == 8 * 7) {
            ASSERT_FALSE(call.Aborted()) << reason;
            EXPECT_EQ(bitmap.GetWidth(), 8);
            EXPECT_EQ(bitmap.GetHeight(), 7);
            EXPECT_EQ(call.params.Width, 8);  // not the last frame's 2 x 2
            EXPECT_EQ(call.params.Height, 7);
            EXPECT_EQ(Describe(bitmap), whole);
            EXPECT_EQ(walked.size(), 3u);
            EXPECT_FALSE(walk.Aborted()) << walkReason;
            // Composed in turn, the canvas of 8 x 3 that the second frame needs grows for the third.
            TGIFFrameComposer composer;
            TMemoryStream stream;
            LoadBytes(stream, ReadFile(gif));
            const int widths[] = {4, 8, 8}, heights[] = {3, 3, 7};
            TKVBitmap picture;
            for (const int index : {0, 1, 2}) {
                TDriverCall turn;
                ComposeWith(composer, stream, index, turn, picture);
                ASSERT_FALSE(turn.Aborted()) << index;
                EXPECT_EQ(picture.GetWidth(), widths[index]) << index;
                EXPECT_EQ(picture.GetHeight(), heights[index]) << index;
            }
            EXPECT_EQ(Describe(picture), whole);
        } else {
            EXPECT_TRUE(call.Aborted());
            EXPECT_EQ(reason, "the canvas of image 3: picture size 8 x 7 exceeds 55 pixels");
            EXPECT_TRUE(bitmap.IsEmpty());  // refused before any frame is drawn
            EXPECT_EQ(walked.size(), 2u);
            EXPECT_EQ(walkReason, reason);
        }
    }
}

TEST_F(GifAnimationTest, TheCanvasBoundCountsOneFramesIndexesBesideTheCanvas) {
    // Two frames covering a 40 x 30 screen: drawing holds the canvas with its alpha (4 bytes a
    // pixel) and a frame's indexes (1 byte a pixel) at once, 6,000 bytes. With one byte of
    // picture allowed per byte of file, a file of 6,000 bytes (padded past its trailer) can hold
    // that, and one of 5,999 cannot.
    const std::string gif = ReadFile(MakeGif("-size 40x30 xc:red xc:blue"));
    ASSERT_LT(gif.size(), 5999u);
    TPictureLimits limits;
    limits.freeBytes = 0;
    limits.maxDecodeRatio = 1;
    const TPictureLimitsOverride lowered(limits);
    for (const size_t size : {6000, 5999}) {
        SCOPED_TRACE(size);
        TDriverCall call;
        std::string reason;
        call.progress.FailureReason = &reason;
        TKVBitmap bitmap;
        EXPECT_EQ(ComposeBytes(gif + std::string(size - gif.size(), '\0'), 1, call, bitmap), 2);
        if (size == 6000) {
            EXPECT_FALSE(call.Aborted()) << reason;
            EXPECT_EQ(bitmap.GetPixelRGB(39, 29), (TKVRGB{255, 0, 0}));  // blue, stored blue-green-red
        } else {
            EXPECT_EQ(reason, "the canvas of image 1: picture size 40 x 30 cannot come from 5999 bytes of data");
            EXPECT_TRUE(bitmap.IsEmpty());
        }
    }
}

TEST_F(GifAnimationTest, TheCanvasBoundCountsTheLargestFrameSoFarInWholeBitsRoundedUp) {
    // With one byte of picture allowed per byte of file, drawing holds the canvas with its alpha (32
    // bits a pixel) and the largest frame's indexes so far, their share counted in whole bits a
    // canvas pixel, rounded up.
    const struct {
        const char* name;
        std::string gif;
        int width, height;
        size_t bound;  // the smallest file that can hold the canvas of the second frame
        const char* refused;  // the frame whose canvas a file one byte smaller cannot hold
    } cases[] = {
        // 1,200 pixels beside 100 indexes: 33 bits a pixel, not 32.67 rounded down.
        {"frames smaller than the screen", BuildGif(40, 30, {{0, 0, 10, 10, 1}, {30, 20, 10, 10, 2}}), 40, 30, 4950,
         "image 1"},
        // 600 pixels beside the first frame's 400 indexes: 38 bits a pixel, where the second
        // frame's single index would take 33.
        {"a large frame before a small one", BuildGif(20, 20, {{0, 0, 20, 20, 1}, {29, 19, 1, 1, 2}}), 30, 20, 2850,
         "image 2"},
    };
    const TPictureLimitsOverride lowered(OneBytePerByte());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.gif.size(), c.bound - 1);
        for (const size_t size : {c.bound, c.bound - 1}) {
            SCOPED_TRACE(size);
            TDriverCall call;
            std::string reason;
            call.progress.FailureReason = &reason;
            TKVBitmap bitmap;
            EXPECT_EQ(ComposeBytes(Padded(c.gif, size), 1, call, bitmap), 2);
            if (size == c.bound) {
                ASSERT_FALSE(call.Aborted()) << reason;
                EXPECT_EQ(bitmap.GetWidth(), c.width);
                EXPECT_EQ(bitmap.GetHeight(), c.height);
                EXPECT_EQ(bitmap.GetPixelRGB(0, 0), blue);
                EXPECT_EQ(bitmap.GetPixelRGB(c.width - 1, c.height - 1), lime);
            } else {
                EXPECT_EQ(reason, std::string("the canvas of ") + c.refused + ": picture size " + std::to_string(c.width) +
                                      " x " + std::to_string(c.height) + " cannot come from " + std::to_string(size) +
                                      " bytes of data");
                EXPECT_TRUE(bitmap.IsEmpty());
            }
        }
    }
}

// Found by fuzzing: 160 bytes each, a few small frames placed so far apart that a canvas holding
// them all would be 65030 x 2309 (18771 x 9222 in the second), 600 MB and more.
const std::vector<uint8_t> widestAndTallestFrames = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x07, 0x00, 0x08, 0x00, 0xf0, 0x00, 0x00, 0x7e, 0x34, 0x35,
    0x34, 0x35, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x08, 0x00, 0x00, 0x02, 0x08, 0x84,
    0x8f, 0xa9, 0xcb, 0xed, 0x0f, 0x4d, 0x01, 0x00, 0x21, 0xf9, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00,
    0x2c, 0x02, 0x00, 0x02, 0x00, 0x04, 0x00, 0x03, 0x00, 0x80, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x02, 0x03, 0x84, 0x8f, 0x56, 0x00, 0x0c, 0x00, 0x07, 0x00, 0x40, 0x02, 0x15, 0x00, 0x00, 0x00,
    0x00, 0x0a, 0x00, 0x08, 0x00, 0x00, 0x02, 0x08, 0x84, 0x8f, 0xa9, 0xcb, 0xed, 0x0f, 0x4d, 0x01,
    0x00, 0x21, 0xf9, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x02, 0x00, 0x02, 0x09, 0x04, 0x00,
    0x03, 0x00, 0x80, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x84, 0x8f, 0x56, 0x00, 0x0c,
    0x00, 0x07, 0x00, 0x40, 0x02, 0x15, 0x84, 0x2c, 0x01, 0xfe, 0x00, 0x00, 0x05, 0x00, 0x05, 0x00,
    0x80, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x02, 0x05, 0x84, 0x8f, 0x16, 0xc9, 0x50, 0x00, 0x3b,
};
const std::vector<uint8_t> framesFarRightAndFarDown = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x0a, 0x00, 0x08, 0x00, 0xf0, 0x00, 0x00, 0x7e, 0x7e, 0x7e,
    0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xff, 0x0b, 0x4e, 0x45,
    0x54, 0x53, 0x43, 0x41, 0x50, 0x45, 0x32, 0x2e, 0x30, 0x03, 0x01, 0x00, 0x00, 0x00, 0x21, 0xff,
    0x0b, 0x49, 0x6d, 0x61, 0x67, 0x65, 0x4d, 0x61, 0x67, 0x69, 0x63, 0x6b, 0x0e, 0x67, 0x61, 0x6d,
    0x6d, 0x61, 0x3d, 0x32, 0x2e, 0x34, 0x35, 0x34, 0x35, 0x34, 0x35, 0x00, 0x2c, 0x49, 0x49, 0x2a,
    0x00, 0x0a, 0x00, 0x08, 0x00, 0x00, 0x02, 0x08, 0x84, 0x8f, 0xa9, 0xcb, 0xed, 0x0f, 0x4d, 0x01,
    0x00, 0x21, 0xf9, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x02, 0x00, 0x02, 0x00, 0x04, 0x00,
    0x03, 0x00, 0x80, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x84, 0x8f, 0x56, 0x00, 0x21,
    0xf9, 0x04, 0x04, 0x00, 0x00, 0x01, 0x00, 0x2c, 0x01, 0x00, 0x01, 0x24, 0x05, 0x00, 0x05, 0x00,
    0x80, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x02, 0x05, 0x84, 0x8f, 0x16, 0xc9, 0x50, 0x00, 0x3b,
};

int64_t StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stoll(line.substr(field.size() + 1));
    ADD_FAILURE() << field << " is not in /proc/self/status";
    return 0;
}

// The most memory the process held while the call ran beyond what it held before, in bytes.
int64_t PeakMemoryGrowth(const std::function<void()>& call) {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";  // the peak starts again from what is held now
    reset.close();
    EXPECT_FALSE(reset.fail()) << "the peak could not be reset";
    const int64_t before = StatusKiB("VmHWM");
    call();
    return (StatusKiB("VmHWM") - before) * 1024;
}

TEST_F(GifAnimationTest, FramesFarApartAreRefusedWithinMemoryInProportionToTheFile) {
    constexpr int64_t bound = int64_t(64) << 20;
    for (const auto* finding : {&widestAndTallestFrames, &framesFarRightAndFarDown}) {
        const std::string bytes(finding->begin(), finding->end());
        SCOPED_TRACE(finding == &widestAndTallestFrames ? "widest and tallest" : "far right and far down");
        for (const int index : {3, -1}) {
            SCOPED_TRACE(index);
            TDriverCall call;
            std::string reason;
            call.progress.FailureReason = &reason;
            TKVBitmap bitmap;
            EXPECT_LT(PeakMemoryGrowth([&] { ComposeBytes(bytes, index, call, bitmap); }), bound);
            EXPECT_TRUE(call.Aborted());
            EXPECT_TRUE(reason.starts_with("the canvas of image ")) << reason;
            EXPECT_NE(reason.find("cannot come from 160 bytes of data"), std::string::npos) << reason;
        }
        // By content, as the program loads a frame.
        TKestovaIO io;
        io.Params().SetImageIndex(3);
        TKVMemStream stream(finding->data(), int64_t(finding->size()));
        EXPECT_LT(PeakMemoryGrowth([&] { io.LoadFromStream(stream); }), bound);
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_TRUE(io.FailureReason().starts_with("the canvas of image ")) << io.FailureReason();
    }
}

}  // namespace
