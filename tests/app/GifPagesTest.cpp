// The pages of animated GIF frames show what the canvas holds, whatever the colour table of the
// frame asked for: in both modes against ImageMagick's coalesced frames over white, and as the
// window plays them. A frame whose table is black then white is given in one bit a pixel only
// where the canvas shows black and white alone.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/engine/GifComposers.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/core/KVProgress.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/KVGifAnimation.h"
#include "imaging/io/KestovaIO.h"
#include "platform/Classes.h"
#include "platform/Files.h"

namespace {

namespace fs = std::filesystem;

// A file made by ImageMagick, with bytes changed once where ImageMagick has no say: the order of a
// table's colours, the screen's background index. Colours fill whole cells of 6 x 6 pixels.
struct TPagesCase {
    std::string name;
    std::string frames;    // ImageMagick's arguments
    std::string was, now;  // the bytes changed, or none
    std::string oneBit;    // per frame, '1' where the picture is given in one bit a pixel
};

const std::string Black(3, '\0'), White(3, '\xff');

// The screen's fields after its size: a table of two entries, the background index, no aspect
// ratio, then the table.
std::string Screen(int background, const std::string& table) {
    return std::string("\xf0", 1) + char(background) + '\0' + table;
}

// The descriptor of a 12 x 12 frame at (6, 6) with its own table of two entries, then the table.
std::string Patch(const std::string& table) {
    return std::string("\x2c\x06\x00\x06\x00\x0c\x00\x0c\x00\x80", 10) + table;
}

// First frames cover the 24 x 24 screen: ImageMagick fills the rest of a first canvas with the
// background colour, where the program keeps it transparent.
const std::string Red = "-size 24x24 xc:red ";
const std::string Halves = "\\( -size 24x24 xc:white -fill black -draw 'rectangle 0,0 11,23' \\) ";
// A 12 x 12 frame at (6, 6), black on its left and white on its right; its table is black then
// white where the file's is another.
const std::string Pair = "-page 24x24+6+6 \\( -size 12x12 xc:black -fill white -draw 'rectangle 6,0 11,11' \\) ";
// The same with its white transparent, which ImageMagick stores as a second black.
const std::string HoledPair =
    "-page 24x24+6+6 \\( -size 12x12 xc:black -fill white -draw 'rectangle 6,0 11,11' -transparent white \\) ";

std::vector<TPagesCase> Cases() {
    return {
        {"black and white over red", Red + "-dispose none " + Pair, "", "", "00"},
        {"black and white, background white", Halves + "-dispose none " + Pair, "", "", "11"},
        {"black and white, background black", Halves + "-dispose none " + Pair, Screen(1, Black + White),
         Screen(0, Black + White), "11"},
        {"white then black", Halves + "-dispose none " + Pair, Screen(1, Black + White), Screen(1, White + Black), "00"},
        {"black alone, background black", "-size 24x24 xc:black -dispose none -page 24x24+6+6 -size 12x12 xc:white +map",
         Screen(1, Black + White), Screen(0, Black + White), "11"},
        {"black alone, background white", "-size 24x24 xc:black -dispose none -page 24x24+6+6 -size 12x12 xc:white +map",
         "", "", "11"},
        {"cleared to the background, background black",
         Halves + "-dispose background " + Pair + "-dispose none -page +18+18 -size 6x6 xc:black",
         Screen(1, Black + White), Screen(0, Black + White), "111"},
        {"cleared to the background, background white",
         Halves + "-dispose background " + Pair + "-dispose none -page +18+18 -size 6x6 xc:black", "", "", "111"},
        {"black and white on red cleared to the background", "-dispose background " + Red + "-dispose none " + Pair, "", "",
         "01"},
        {"transparent black and white over red", Red + "-dispose none " + HoledPair, Patch(Black + Black),
         Patch(Black + White), "00"},
        {"transparent black and white over black and white", Halves + "-dispose none " + HoledPair,
         Patch(Black + Black), Patch(Black + White), "11"},
        {"black and white after a colour", Halves + "-dispose none -page 24x24+0+0 -size 6x6 xc:blue " + Pair, "", "",
         "100"},
    };
}

// Colour and alpha of every pixel; colours only where the pixel shows.
std::string Describe(TKVBitmap& bitmap) {
    std::string text;
    TKVBitmap* alpha = bitmap.GetHasAlphaChannel() ? bitmap.GetAlphaChannel() : nullptr;
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
        for (int x = 0; x < bitmap.GetWidth(); ++x) {
            const TKVRGB c = bitmap.GetPixelRGB(x, y);
            text += alpha && alpha->GetScanline(y)[x] == 0
                        ? "(----)"
                        : "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
        }
        text += '\n';
    }
    return text;
}

// The same of a frame ImageMagick coalesced.
std::string DescribeImageMagick(const std::string& png) {
    const TRgbImage rgb = ReadWithImageMagick(png);
    const TRgbImage alpha = ParsePpm(RunTool("convert " + Quoted(png) + " -alpha extract -depth 8 ppm:-", false).output);
    std::string text;
    for (int y = 0; y < rgb.height; ++y) {
        for (int x = 0; x < rgb.width; ++x) {
            const uint8_t* c = rgb.At(x, y);
            text += alpha.At(x, y)[0] == 0 ? "(----)"
                                           : "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," +
                                                 std::to_string(c[2]) + ")";
        }
        text += '\n';
    }
    return text;
}

// Arguments naming the frames of the file, counted from 1.
std::string FramesOf(const std::string& gif, int count) {
    std::string arguments;
    for (int frame = 1; frame <= count; ++frame) arguments += " " + Quoted(gif + "#" + std::to_string(frame));
    return arguments;
}

class GifPagesTest : public ::testing::Test {
protected:
    // Every case's file and ImageMagick's frames of it, made on first use and kept for the suite
    // (ImageMagick takes about a second to write a frame of a GIF): case-<n>.gif, its frames
    // case-<n>-<k>.png and the same over white case-<n>-<k>-white.png, k counted from 0.
    static std::string CaseFile(size_t n, const std::string& rest) {
        if (!files_) MakeCaseFiles();
        return files_->Path("case-" + std::to_string(n) + rest);
    }
    static std::string FrameFile(size_t n, int frame, const std::string& rest = "") {
        return CaseFile(n, "-" + std::to_string(frame) + rest + ".png");
    }
    static void MakeCaseFiles() {
        files_ = std::make_unique<TScratchFolder>();
        const std::vector<TPagesCase> cases = Cases();
        for (size_t n = 0; n < cases.size(); ++n) {
            const std::string gif = CaseFile(n, ".gif");
            const TCommandResult made = RunTool("convert " + cases[n].frames + " -loop 0 " + Quoted(gif));
            EXPECT_EQ(made.status, 0) << cases[n].name << ": " << made.output;
            std::string bytes = ReadFile(gif);
            if (!cases[n].was.empty()) {
                EXPECT_EQ(CountOf(bytes, cases[n].was), 1u) << cases[n].name << ": the bytes to change";
                bytes.replace(bytes.find(cases[n].was), cases[n].was.size(), cases[n].now);
                WriteFile(gif, bytes);
            }
            EXPECT_EQ(RunTool("convert " + Quoted(gif) + " -coalesce " + Quoted(CaseFile(n, "-%d.png"))).status, 0);
            EXPECT_EQ(RunTool("convert " + Quoted(gif) + " -coalesce -background white -alpha remove " +
                              Quoted(CaseFile(n, "-%d-white.png")))
                          .status,
                      0);
        }
    }
    static void TearDownTestSuite() { files_.reset(); }

    // Runs the program on the arguments in the scratch folder, without a display or answers.
    TCommandResult Run(const std::string& arguments) {
        const std::string program = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=" +
                                    Quoted(scratch_.Path("home")) + " XDG_CONFIG_HOME=" + Quoted(scratch_.Path("config")) +
                                    " " + Quoted(MORDALE_EXECUTABLE) + " " + arguments;
        return RunTool("cd " + Quoted(scratch_.Folder()) + " && timeout 300 sh -c " + Quoted(program + " </dev/null 2>&1"));
    }

    // The picture of the page of the frame, counted from 1, that the program makes alone.
    TRgbImage SinglePage(const std::string& gif, int frame) {
        const TCommandResult run = Run("/S " + Quoted(gif + "#" + std::to_string(frame)));
        EXPECT_EQ(run.status, 0) << run.output;
        const std::string pdf = fs::path(gif).replace_extension(".pdf").string();
        EXPECT_EQ(RunTool("pdfimages -png " + Quoted(pdf) + " " + Quoted(scratch_.Path("page"))).status, 0);
        return ReadWithImageMagick(scratch_.Path("page-000.png"));
    }

    // Each frame as a run gives it to a page (frames 0 to count - 1 in turn, through the run's
    // composer) and as the window's animation plays it, in one walk.
    static void ComposeEach(const std::string& gif, std::vector<TKVBitmap>& pages, std::vector<std::string>& played) {
        TKestovaIO io;
        TGifComposers composers;
        for (size_t index = 0; index < pages.size(); ++index) {
            io.Params().SetImageIndex(int(index));
            TFileStream file(gif, fmOpenRead);
            io.LoadGIFFrameBy(file, composers.For(gif));
            ASSERT_FALSE(io.AbortFlag) << index << ": " << io.FailureReason();
            pages[index].Assign(&io.WorkBitmap());
        }
        TMemoryStream stream;
        stream.LoadFromFile(gif);
        stream.SetPosition(0);
        TIOParamsVals params(nullptr);
        std::atomic<bool> aborted{false};
        TKVProgressRec progress;
        progress.AbortFlag = &aborted;
        ComposeGIFFrames(stream, params, progress, [&](TKVBitmap& picture) { played.push_back(Describe(picture)); });
        EXPECT_FALSE(aborted);
    }

    static inline std::unique_ptr<TScratchFolder> files_;
    TScratchFolder scratch_;
};

TEST_F(GifPagesTest, PagesShowImageMagicksFramesInBothModes) {
    const std::vector<TPagesCase> cases = Cases();
    for (size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(cases[n].name);
        const int frames = int(cases[n].oneBit.size());
        // A book of every frame, and a document of each frame, each from a copy of its own.
        const std::string gif = scratch_.Path("anim.gif");
        fs::copy_file(CaseFile(n, ".gif"), gif);
        TCommandResult run = Run("/B" + FramesOf(gif, frames));
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string book = scratch_.Path("Book1.pdf");
        ASSERT_EQ(RunTool("pdfimages -png " + Quoted(book) + " " + Quoted(scratch_.Path("book"))).status, 0);
        std::string singles;
        for (int frame = 1; frame <= frames; ++frame) {
            const std::string copy = scratch_.Path("anim-" + std::to_string(frame) + ".gif");
            fs::copy_file(gif, copy);
            singles += " " + Quoted(copy + "#" + std::to_string(frame));
        }
        run = Run("/S" + singles);
        ASSERT_EQ(run.status, 0) << run.output;
        for (int frame = 1; frame <= frames; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            const std::string expected = CellLevels(ReadWithImageMagick(FrameFile(n, frame - 1, "-white")));
            const TRgbImage page = ReadWithImageMagick(scratch_.Path("book-00" + std::to_string(frame - 1) + ".png"));
            ASSERT_EQ(page.width, 24);
            EXPECT_EQ(CellLevels(page), expected) << "in the book";
            const std::string single = scratch_.Path("anim-" + std::to_string(frame));
            ASSERT_EQ(RunTool("pdfimages -png " + Quoted(single + ".pdf") + " " + Quoted(single)).status, 0);
            EXPECT_EQ(CellLevels(ReadWithImageMagick(single + "-000.png")), expected) << "alone";
        }
        for (const std::string& name : scratch_.Files())
            if (fs::is_regular_file(scratch_.Path(name))) fs::remove(scratch_.Path(name));
    }
}

TEST_F(GifPagesTest, TheWindowPlaysThePicturesOfThePagesInOneBitWhereTheyAreBlackAndWhite) {
    const std::vector<TPagesCase> cases = Cases();
    for (size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(cases[n].name);
        std::vector<TKVBitmap> pages(cases[n].oneBit.size());
        std::vector<std::string> played;
        ComposeEach(CaseFile(n, ".gif"), pages, played);
        ASSERT_EQ(played.size(), pages.size());
        for (size_t index = 0; index < pages.size(); ++index) {
            SCOPED_TRACE("frame " + std::to_string(index + 1));
            const std::string page = Describe(pages[index]);
            EXPECT_EQ(page, DescribeImageMagick(FrameFile(n, int(index))));
            EXPECT_EQ(played[index], page);
            EXPECT_EQ(pages[index].GetPixelFormat() == kv1Bit, cases[n].oneBit[index] == '1');
        }
    }
}

// Found by fuzzing, on a table of black then white: a 40 x 20 screen whose background index is
// black; a 20 x 10 black frame, then a 10 x 5 white one beside it. The program keeps the screen
// outside the frames transparent, where ImageMagick fills it with the background.
TEST_F(GifPagesTest, BlackFramesOnABlackBackgroundKeepTheirBlackPixels) {
    const std::string gif = scratch_.Path("rect.gif");
    fs::copy_file(std::string(MORDALE_GIF_FINDINGS) + "/gif-bw-table-background-0.gif", gif);
    std::vector<TKVBitmap> pages(2);
    std::vector<std::string> played;
    ComposeEach(gif, pages, played);
    ASSERT_EQ(played.size(), 2u);
    for (size_t index = 0; index < 2; ++index) {
        SCOPED_TRACE("frame " + std::to_string(index + 1));
        EXPECT_EQ(CountOf(Describe(pages[index]), "(0,0,0)"), 200u);
        EXPECT_EQ(CountOf(Describe(pages[index]), "(255,255,255)"), index == 0 ? 0u : 50u);
        EXPECT_EQ(played[index], Describe(pages[index]));
    }
    const TRgbImage page = SinglePage(gif, 1);
    int black = 0;
    for (size_t i = 0; i < page.pixels.size(); i += 3) black += page.pixels[i] < 128;
    EXPECT_EQ(black, 200);
}

// Found by fuzzing: an 8 x 8 red frame, then a 4 x 4 one in black and white in its middle.
TEST_F(GifPagesTest, ABlackAndWhiteFrameKeepsTheColoursAroundIt) {
    const std::string gif = scratch_.Path("drops.gif");
    fs::copy_file(std::string(MORDALE_GIF_FINDINGS) + "/gif-bw-last-frame-drops-colours.gif", gif);
    std::vector<TKVBitmap> pages(2);
    std::vector<std::string> played;
    ComposeEach(gif, pages, played);
    ASSERT_EQ(played.size(), 2u);
    ASSERT_EQ(RunTool("convert " + Quoted(gif) + " -coalesce " + Quoted(scratch_.Path("frame-%d.png"))).status, 0);
    EXPECT_EQ(Describe(pages[1]), DescribeImageMagick(scratch_.Path("frame-1.png")));
    EXPECT_EQ(played[1], Describe(pages[1]));
    // The border of two pixels around the patch is red, as the page's lossy coding keeps it.
    const TRgbImage page = SinglePage(gif, 2);
    ASSERT_EQ(page.width, 8);
    int red = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (x < 2 || x >= 6 || y < 2 || y >= 6) red += page.At(x, y)[0] > 128 && page.At(x, y)[1] < 128;
    EXPECT_EQ(red, 48);
}

}  // namespace
