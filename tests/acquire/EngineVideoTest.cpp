// The conversion engine taking chosen frames of a clip as its pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <vector>

#include "AppTestSupport.h"
#include "VideoFixtures.h"
#include "app/engine/AppFolders.h"
#include "app/engine/Converter.h"
#include "app/engine/ConverterHost.h"
#include "app/engine/ConverterPic.h"
#include "app/engine/MessageCatalogue.h"
#include "imaging/acquire/MediaProvider.h"
#include "imaging/core/KVBitmap.h"
#include "tzlib/Errors.h"

namespace {

// The mean difference of the samples of an image (red, green, blue) and bgr24 rows of its size.
double MeanDifference(const TRgbImage& image, const std::string& bgr) {
    if (bgr.size() != image.pixels.size()) return 256;
    double sum = 0;
    for (size_t i = 0; i < bgr.size(); ++i) sum += std::abs(int(image.pixels[i]) - uint8_t(bgr[i - i % 3 + 2 - i % 3]));
    return sum / double(bgr.size());
}

TEST(EngineVideoTest, ABookOfChosenFramesOfAClip) {
    InstallMediaProvider();
    const TErrorTextFunc previousTexts = ErrorTextCallback;
    ErrorTextCallback = GetCatalogueText;
    TPrivateEnvironment environment;
    TScriptedPrompterGuard prompter;
    TScratchFolder pics;
    PicDirectory = pics.Folder();
    THeadlessHost host;
    TConverter converter{host};

    const std::string clip = MakeClip(pics, "clip.mpg", 25, 12, "-c:v mpeg1video -q:v 2");
    for (int frame : {0, 4, 9}) TConverterPic::Add(converter, clip, frame);
    EXPECT_EQ(converter.GetPic(0)->FrameCount, 12);
    EXPECT_EQ(converter.GetPic(0)->FrameStep, 25);  // 100 / a delay of 4 hundredths
    EXPECT_EQ(converter.Pics.Strings(1), clip + "#5");
    converter.Mode = cmBook;
    converter.PicsPerPage = 1;
    prompter->answers = {idNo};
    converter.MakePdf();

    const std::string book = pics.Path("Book1.pdf");
    ASSERT_TRUE(QpdfChecks(book));
    const std::string outlines = RunTool("qpdf --json --json-key=outlines " + Quoted(book)).output;
    EXPECT_LT(outlines.find("\"clip #1\""), outlines.find("\"clip #5\"")) << outlines;
    EXPECT_LT(outlines.find("\"clip #5\""), outlines.find("\"clip #10\"")) << outlines;
    // Each page shows its own frame as ffmpeg decodes it, through the writer's JPEG compression:
    // closer to it than to the other frames.
    ASSERT_EQ(RunTool("pdfimages -png " + Quoted(book) + " " + Quoted(pics.Path("page"))).status, 0);
    const int frames[3] = {0, 4, 9};
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const TRgbImage image = ReadWithImageMagick(pics.Path("page-00" + std::to_string(page) + ".png"));
        ASSERT_EQ(image.width, 64);
        double distances[3];
        for (int other = 0; other < 3; ++other) distances[other] = MeanDifference(image, FfmpegFrame(clip, frames[other]));
        EXPECT_LT(distances[page], 16);
        for (int other = 0; other < 3; ++other) {
            if (other != page) {
                EXPECT_GT(distances[other], distances[page] + 1) << other;
            }
        }
    }
    PicDirectory.clear();
    ErrorTextCallback = previousTexts;
}

}  // namespace

namespace {

// The program without a display, its settings in the folder, with more of its environment.
std::string HeadlessProgram(const TScratchFolder& folder, const std::string& arguments,
                            const std::string& environment = "") {
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + environment +
           "XDG_CONFIG_HOME=" + Quoted(folder.Path("config")) + " " + Quoted(MORDALE_EXECUTABLE) + " " + arguments;
}

// Runs the program, its answers the lines printf prints of answers: by default the save dialog's
// proposal is taken, then the book is not opened.
TCommandResult RunProgram(const TScratchFolder& folder, const std::string& arguments,
                          const std::string& answers = "\\nn\\n") {
    return RunTool("printf '" + answers + "' | " + HeadlessProgram(folder, arguments));
}

// The same with the default answers, the files it opens written to the trace.
TCommandResult RunProgramTracingOpens(const TScratchFolder& folder, const std::string& arguments,
                                      const std::string& trace) {
    // The leak checker cannot run under a tracer.
    return RunTool("printf '\\nn\\n' | strace -f -qq -e trace=open,openat,openat2 -o " + Quoted(trace) + " " +
                   HeadlessProgram(folder, arguments, "ASAN_OPTIONS=detect_leaks=0 "));
}

TEST(CommandLineVideoTest, FramesNamedWithANumberSignMakeABook) {
    TScratchFolder folder;
    const std::string clip = MakeClip(folder, "clip.wmv", 25, 12, "-c:v wmv2");
    std::string arguments = "/B";
    for (const char* frame : {"#1", "#5", "#10"}) arguments += " " + Quoted(clip + frame);
    const TCommandResult run = RunProgram(folder, arguments);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string book = folder.Path("Book1.pdf");
    ASSERT_TRUE(QpdfChecks(book));
    const std::string outlines = RunTool("qpdf --json --json-key=outlines " + Quoted(book)).output;
    EXPECT_LT(outlines.find("\"clip #1\""), outlines.find("\"clip #5\"")) << outlines;
    EXPECT_LT(outlines.find("\"clip #5\""), outlines.find("\"clip #10\"")) << outlines;
    EXPECT_EQ(CountOf(RunTool("pdfimages -list " + Quoted(book)).output, " image "), 3u);
}

// Each frame named on the command line opens the clip as it is added; the book then reads all of
// them from one more open, counted from the system calls of the run.
TEST(CommandLineVideoTest, ABookReadsAllFramesOfAClipFromOneOpen) {
    TScratchFolder folder;
    const std::string clip = MakeClip(folder, "clip.mpg", 25, 12, "-c:v mpeg1video");
    const std::string trace = folder.Path("trace");
    std::string arguments = "/B";
    for (const char* frame : {"#1", "#5", "#10"}) arguments += " " + Quoted(clip + frame);
    const TCommandResult run = RunProgramTracingOpens(folder, arguments, trace);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(CountOf(RunTool("pdfimages -list " + Quoted(folder.Path("Book1.pdf"))).output, " image "), 3u);
    EXPECT_EQ(OpensOf(ReadFile(trace), clip), 4u);
}

// Frames named in any order are each decoded from a key frame found by seeking, where the index
// of the container leads to an earlier key frame (WMV) or to the middle of a packet (MPEG): the
// book opens the clip once for all of them, and never again to read it from its start.
TEST(CommandLineVideoTest, FramesInAnyOrderAreFoundBySeekingNotByReadingFromTheStart) {
    TScratchFolder folder;
    for (const char* codec : {"wmv2", "mpeg2video"}) {
        SCOPED_TRACE(codec);
        const std::string clip = MakeRampClip(folder, std::string(codec) == "wmv2" ? "clip.wmv" : "clip.mpg", 64, 48,
                                              30, std::string("-c:v ") + codec + " -q:v 2");
        const std::string trace = folder.Path("trace");
        std::string arguments = "/B";
        for (int frame = 30; frame >= 1; --frame) arguments += " " + Quoted(clip + "#" + std::to_string(frame));
        const TCommandResult run = RunProgramTracingOpens(folder, arguments, trace);
        ASSERT_EQ(run.status, 0) << run.output;
        // One open as each frame is added, one for the book.
        EXPECT_EQ(OpensOf(ReadFile(trace), clip), 31u);
        std::filesystem::remove(folder.Path("Book1.pdf"));
    }
}

// The mean green of each picture, in the order given, as ImageMagick reads them.
std::vector<double> MeanGreens(const std::string& pictures) {
    std::istringstream means(RunTool("convert " + pictures + " -format '%[fx:mean.g*255]\\n' info:", false).output);
    std::vector<double> greens;
    for (double mean; means >> mean;) greens.push_back(mean);
    return greens;
}

// ffmpeg's own frames of the clip, as the mean green of each in the order shown.
std::vector<double> FfmpegMeanGreens(const std::string& clip, int width, int height) {
    std::vector<double> greens;
    for (const std::string& frame : FfmpegFrames(clip, width, height)) {
        double sum = 0;
        for (size_t i = 1; i < frame.size(); i += 3) sum += uint8_t(frame[i]);
        greens.push_back(sum / double(frame.size() / 3));
    }
    return greens;
}

// Every frame of a clip named on the command line, in every kind of video the program reads, is
// ffmpeg's frame of that number, and the one after ffmpeg's last is refused. Frame k of the clips
// has the brightness 16 + 4k, so that the picture on each page tells which frame it is. The frames
// are named 17 apart, wrapping round, so that each is reached by passing over frames or going
// back, as a frame named alone is.
TEST(CommandLineVideoTest, EveryFrameOfEveryKindIsFfmpegsFrameOfThatNumber) {
    const struct {
        const char* name;
        const char* options;
    } kinds[] = {
        {"mpeg1.mpg", "-c:v mpeg1video -q:v 2"},       {"mpeg1-b-frames.mpg", "-c:v mpeg1video -bf 2 -q:v 2"},
        {"mpeg2.mpg", "-c:v mpeg2video -q:v 2"},       {"mpeg4-b-frames.avi", "-c:v mpeg4 -bf 2 -q:v 2"},
        {"mjpeg.avi", "-c:v mjpeg -q:v 2"},            {"wmv.wmv", "-c:v wmv2 -q:v 2"},
    };
    TScratchFolder folder;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string clip = MakeRampClip(folder, kind.name, 160, 120, 50, kind.options);
        ASSERT_EQ(FfprobeFrameCount(clip), 50);
        std::vector<size_t> named;
        for (size_t i = 0; i < 50; ++i) named.push_back(i * 17 % 50);
        std::string arguments = "/B";
        for (const size_t frame : named) arguments += " " + Quoted(clip + "#" + std::to_string(frame + 1));
        arguments += " " + Quoted(clip + "#51");
        const TCommandResult run = RunProgram(folder, arguments);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(Contains(run.output, clip + " has 50 frames: there is no frame 51")) << run.output;

        const std::string book = folder.Path("Book1.pdf");
        ASSERT_EQ(RunTool("pdfimages -png " + Quoted(book) + " " + Quoted(folder.Path("page"))).status, 0);
        const std::vector<double> pages = MeanGreens(Quoted(folder.Path("page")) + "-*.png");
        const std::vector<double> frames = FfmpegMeanGreens(clip, 160, 120);
        ASSERT_EQ(frames.size(), 50u);
        // Which of ffmpeg's frames each page is closest to.
        std::vector<size_t> shown;
        for (const double page : pages) {
            const auto distance = [&](double frame) { return std::abs(frame - page); };
            shown.push_back(size_t(std::min_element(frames.begin(), frames.end(), [&](double a, double b) {
                                       return distance(a) < distance(b);
                                   }) - frames.begin()));
        }
        EXPECT_EQ(shown, named);
        RunTool("rm -f " + Quoted(book) + " " + Quoted(folder.Path("page")) + "-*.png");
    }
}

// Single documents of frames of one clip all take the clip's document name: each frame after the
// first asks before replacing the document of the one before. The frame after the last is none.
TEST(CommandLineVideoTest, SingleDocumentsOfFramesOfAClipShareItsName) {
    TScratchFolder folder;
    // An MPEG stream without a container, which declares no length of its own.
    const std::string clip = MakeClip(folder, "clip.mpg", 25, 100, "-c:v mpeg1video -q:v 2 -f mpeg1video");
    const std::string pdf = folder.Path("clip.pdf");
    const auto shownFrame = [&] {
        RunTool("rm -f " + Quoted(folder.Path("shown")) + "*");
        EXPECT_EQ(RunTool("pdfimages -png " + Quoted(pdf) + " " + Quoted(folder.Path("shown"))).status, 0);
        const TRgbImage image = ReadWithImageMagick(folder.Path("shown-000.png"));
        return MeanDifference(image, FfmpegFrame(clip, 0)) < MeanDifference(image, FfmpegFrame(clip, 99)) ? 0 : 99;
    };
    const std::regex onePage("Pages:\\s+1\\n");
    const std::string both = "/S " + Quoted(clip + "#1") + " " + Quoted(clip + "#100");
    const TCommandResult kept = RunProgram(folder, both, "n\\n");
    EXPECT_EQ(kept.status, 1) << kept.output;
    EXPECT_EQ(CountOf(kept.output, "File exists: " + pdf), 1u) << kept.output;
    EXPECT_TRUE(std::regex_search(RunTool("pdfinfo " + Quoted(pdf)).output, onePage));
    EXPECT_EQ(shownFrame(), 0);

    std::filesystem::remove(pdf);
    const TCommandResult replaced = RunProgram(folder, both, "y\\nn\\n");
    EXPECT_EQ(replaced.status, 0) << replaced.output;
    EXPECT_TRUE(std::regex_search(RunTool("pdfinfo " + Quoted(pdf)).output, onePage));
    EXPECT_EQ(shownFrame(), 99);

    const TCommandResult past = RunProgram(folder, "/S " + Quoted(clip + "#101"), "");
    EXPECT_NE(past.status, 0);
    EXPECT_TRUE(Contains(past.output, clip + " has 100 frames: there is no frame 101")) << past.output;
}

}  // namespace
