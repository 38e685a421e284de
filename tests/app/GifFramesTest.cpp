// The built program on animated GIFs: a frame far into a file costs a few passes over the file,
// not one per frame before it, and a book of every frame a few passes in all, its pages composed
// as the disposals say in whatever order the frames come; a canvas that the file's size can just
// account for is composed within that bound, and one it cannot is refused before it is drawn; a
// frame cut anywhere in the file says why it was refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/PictureLimits.h"

namespace {

namespace fs = std::filesystem;

// The memory a process holds for the bytes it touches: AddressSanitizer adds a byte of shadow for
// every eight.
int64_t HeldFor(int64_t touched) {
#if defined(__SANITIZE_ADDRESS__)
    return touched + touched / 8;
#else
    return touched;
#endif
}

class GifFramesTest : public ::testing::Test {
protected:
    // Runs the program on the arguments in the scratch folder, without a display or answers,
    // behind the prefix (a tracer, a meter).
    TCommandResult Run(const std::string& prefix, const std::string& arguments) {
        const std::string program = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=" +
                                    Quoted(scratch_.Path("home")) + " XDG_CONFIG_HOME=" + Quoted(scratch_.Path("config")) +
                                    " " + prefix + " " + Quoted(MORDALE_EXECUTABLE) + " " + arguments;
        return RunTool("cd " + Quoted(scratch_.Folder()) + " && timeout 300 sh -c " + Quoted(program + " </dev/null 2>&1"));
    }

    // The largest resident size of a run, in bytes; the run's own result goes to run.
    int64_t PeakOf(const std::string& arguments, TCommandResult& run) {
        const std::string peak = scratch_.Path("peak");
        run = Run("/usr/bin/time -f %M -o " + Quoted(peak), arguments);
        // After a line on the exit status when it is not 0.
        const std::string said = ReadFile(peak);
        return std::stoll(said.substr(said.rfind('\n', said.size() - 2) + 1)) * 1024;
    }

    TScratchFolder scratch_;
};

// Black and white cells as the page's lossy coding keeps them apart.
std::string Cells(const TRgbImage& image) {
    std::string text;
    for (const uint8_t sample : image.pixels) text += sample < 128 ? '#' : '.';
    return text;
}

// Arguments naming the frames of the file, counted from 1.
std::string FramesOf(const std::string& gif, const std::vector<int>& frames) {
    std::string arguments;
    for (const int frame : frames) arguments += " " + Quoted(gif + "#" + std::to_string(frame));
    return arguments;
}

// The bytes that the traced processes read from the file, by the file names strace -y gives.
int64_t BytesReadFrom(const std::string& trace, const std::string& path) {
    std::istringstream lines(trace);
    int64_t bytes = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<" + path + ">") == std::string::npos) continue;
        const size_t result = line.rfind("= ");
        if (result != std::string::npos) bytes += std::max<int64_t>(0, std::stoll(line.substr(result + 2)));
    }
    return bytes;
}

TEST_F(GifFramesTest, TheLastOfManyFramesIsReadInAFewPassesOverTheFile) {
    // 400 frames of 64 x 64, each drawn over the one before: a file of some hundred kilobytes,
    // larger than what a reader keeps of it at once.
    const std::string gif = scratch_.Path("many.gif");
    ASSERT_EQ(RunTool("ffmpeg -v error -f lavfi -i cellauto=s=64x64:rate=100:rule=30 -frames:v 400 -y " + Quoted(gif)).status, 0);
    ASSERT_GT(fs::file_size(gif), 256u << 10);
    const std::string trace = scratch_.Path("trace");
    // The leak checker cannot run under a tracer.
    const TCommandResult run = Run("strace -f -qq -y -e trace=read,pread64 -o " + Quoted(trace) +
                                       " env ASAN_OPTIONS=detect_leaks=0",
                                   "/S " + Quoted(gif + "#400"));
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(QpdfChecks(scratch_.Path("many.pdf")));
    // Its page is the last frame as ImageMagick composes it: black and white cells, which the
    // page's lossy coding keeps apart.
    ASSERT_EQ(RunTool("convert " + Quoted(gif) + " -coalesce -delete 0--2 " + Quoted(scratch_.Path("last.png"))).status, 0);
    ASSERT_EQ(RunTool("pdfimages -png " + Quoted(scratch_.Path("many.pdf")) + " " + Quoted(scratch_.Path("page"))).status, 0);
    const TRgbImage page = ReadWithImageMagick(scratch_.Path("page-000.png"));
    EXPECT_EQ(page.width, 64);
    EXPECT_EQ(Cells(page), Cells(ReadWithImageMagick(scratch_.Path("last.png"))));
    // Checking the picture as it is added and composing it as it is placed each pass over the
    // frames' places and then over their pixels: four readings of the file at most, where
    // reading it again for each frame passed reads it hundreds of times.
    const int64_t size = int64_t(fs::file_size(gif));
    const int64_t read = BytesReadFrom(ReadFile(trace), gif);
    std::printf("%lld bytes read from a file of %lld\n", static_cast<long long>(read), static_cast<long long>(size));
    EXPECT_GE(read, size);
    EXPECT_LE(read, 4 * size);
}

TEST_F(GifFramesTest, ABookOfEveryFrameReadsTheFileAFewTimesInAll) {
    const std::string gif = scratch_.Path("many.gif");
    ASSERT_EQ(RunTool("ffmpeg -v error -f lavfi -i cellauto=s=64x64:rate=100:rule=30 -frames:v 400 -y " + Quoted(gif)).status, 0);
    ASSERT_GT(fs::file_size(gif), 256u << 10);
    std::vector<int> every(400);
    std::iota(every.begin(), every.end(), 1);
    const std::string trace = scratch_.Path("trace");
    const TCommandResult run = Run("strace -f -qq -y -e trace=read,pread64 -o " + Quoted(trace) +
                                       " env ASAN_OPTIONS=detect_leaks=0",
                                   "/B" + FramesOf(gif, every));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string book = scratch_.Path("Book1.pdf");
    ASSERT_TRUE(QpdfChecks(book));
    ASSERT_EQ(RunTool("convert " + Quoted(gif) + " -coalesce " + Quoted(scratch_.Path("frame-%03d.png"))).status, 0);
    ASSERT_EQ(RunTool("pdfimages -png " + Quoted(book) + " " + Quoted(scratch_.Path("page"))).status, 0);
    for (const std::string number : {"000", "001", "002", "199", "398", "399"}) {
        EXPECT_EQ(Cells(ReadWithImageMagick(scratch_.Path("page-" + number + ".png"))),
                  Cells(ReadWithImageMagick(scratch_.Path("frame-" + number + ".png"))))
            << "page " << number;
    }
    // Adding the pictures walks the file once, the first page maps it again, and the pages
    // together read its pixels once: where each page walked the file again, it would be read
    // hundreds of times.
    const int64_t size = int64_t(fs::file_size(gif));
    const int64_t read = BytesReadFrom(ReadFile(trace), gif);
    std::printf("%lld bytes read from a file of %lld\n", static_cast<long long>(read), static_cast<long long>(size));
    EXPECT_LE(read, 4 * size);
}

TEST_F(GifFramesTest, BookPagesFollowTheDisposalsWhateverTheOrderOfTheFrames) {
    // Restore to previous keeps a frame as none does: ImageMagick coalesces the expected frames
    // from the same file with "none" in its place, over the white of the page.
    const std::string gif = scratch_.Path("mixed.gif"), kept = scratch_.Path("kept.gif");
    MakeMixedDisposalGif(gif);
    MakeMixedDisposalGif(kept, "none");
    ASSERT_EQ(RunTool("convert " + Quoted(kept) + " -coalesce -background white -alpha remove " +
                      Quoted(scratch_.Path("frame-%d.png")))
                  .status,
              0);
    // In turn, then an earlier frame, a later one, one after the last and the last again.
    const std::vector<int> frames = {1, 2, 3, 5, 4, 7, 6, 7};
    const TCommandResult run = Run("", "/B" + FramesOf(gif, frames));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string book = scratch_.Path("Book1.pdf");
    ASSERT_TRUE(QpdfChecks(book));
    ASSERT_EQ(RunTool("pdfimages -png " + Quoted(book) + " " + Quoted(scratch_.Path("page"))).status, 0);
    for (size_t page = 0; page < frames.size(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1) + ", frame " + std::to_string(frames[page]));
        const TRgbImage picture = ReadWithImageMagick(scratch_.Path("page-00" + std::to_string(page) + ".png"));
        ASSERT_EQ(picture.width, 72);
        EXPECT_EQ(CellLevels(picture),
                  CellLevels(ReadWithImageMagick(scratch_.Path("frame-" + std::to_string(frames[page] - 1) + ".png"))));
    }
}

TEST_F(GifFramesTest, TheCanvasStaysWithinTheBoundTheFileGivesIt) {
    // Found by fuzzing: a 25 x 50,256 screen; frame 1 of 42 x 39 lies at x = 5,140, so its canvas
    // is 5,182 x 50,256 (1.04 GB with its alpha), which the file's 572 KB just account for;
    // frame 2 widens it to 24,809 pixels, far beyond the largest picture.
    const std::string gif = scratch_.Path("canvas.gif");
    fs::copy_file(std::string(MORDALE_GIF_FINDINGS) + "/gif-canvas-oom.gif", gif);
    const int64_t bound = int64_t(fs::file_size(gif)) * PictureLimits().maxDecodeRatio;
    const std::string small = scratch_.Path("small.gif");
    ASSERT_EQ(RunTool("convert -size 4x4 xc:red -page +1+1 -size 2x2 xc:blue " + Quoted(small)).status, 0);
    TCommandResult run;
    // What the program holds for a picture of nothing to speak of.
    const int64_t baseline = PeakOf("/S " + Quoted(small + "#2"), run);
    ASSERT_EQ(run.status, 0) << run.output;

    const int64_t refused = PeakOf("/S " + Quoted(gif + "#2"), run);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.output, "Can't load image : " + gif +
                                         " (the canvas of image 2: picture size 24809 x 50256 exceeds 536870912 pixels)"))
        << run.output;
    EXPECT_LT(refused - baseline, int64_t(64) << 20) << "refused after drawing";

    const int64_t composed = PeakOf("/S " + Quoted(gif + "#1"), run);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "1 pic converted.")) << run.output;
    EXPECT_EQ(RunTool("pdfimages -list " + Quoted(scratch_.Path("canvas.pdf")) + " | awk 'NR > 2 {print $4 \"x\" $5}'").output,
              "5182x50256\n");
    const int64_t held = HeldFor(bound);
    std::printf("peak %lld MB beyond %lld MB, bound %lld MB with %lld MB of shadow\n",
                static_cast<long long>((composed - baseline) >> 20), static_cast<long long>(baseline >> 20),
                static_cast<long long>(bound >> 20), static_cast<long long>((held - bound) >> 20));
    EXPECT_LE(composed - baseline, held);
}

TEST_F(GifFramesTest, AFrameCutShortSaysWhyWhicheverFrameItIs) {
    const std::string whole = scratch_.Path("whole.gif");
    ASSERT_EQ(RunTool("convert -size 30x20 plasma:red-blue plasma:green-yellow plasma:white-black -colors 64 " +
                      Quoted(whole))
                  .status,
              0);
    // Where each frame's bytes lie, as ffmpeg finds them: size and position per line.
    std::istringstream packets(RunTool("ffprobe -v error -show_entries packet=size,pos -of csv=p=0 " + Quoted(whole), false).output);
    std::vector<std::pair<int64_t, int64_t>> frames;
    char comma;
    for (int64_t size, pos; packets >> size >> comma >> pos;) frames.emplace_back(pos, size);
    ASSERT_EQ(frames.size(), 3u);
    const std::string bytes = ReadFile(whole);
    for (size_t k = 0; k < frames.size(); ++k) {
        const std::string frame = std::to_string(k + 1);
        SCOPED_TRACE("cut in frame " + frame);
        // Three quarters into the frame: within its compressed data, past its colour tables.
        const std::string cut = scratch_.Path("cut" + frame + ".gif");
        WriteFile(cut, bytes.substr(0, size_t(frames[k].first + frames[k].second * 3 / 4)));
        const TCommandResult run = Run("", "/S " + Quoted(cut + "#" + frame));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(Contains(run.output, "Can't load image : " + cut + " (the compressed data of image " + frame +
                                             " are damaged or end before its last row)"))
            << run.output;
        // The frames before the cut are whole.
        if (k > 0) {
            EXPECT_EQ(Run("", "/S " + Quoted(cut + "#" + std::to_string(k))).status, 0);
        }
    }
}

}  // namespace
