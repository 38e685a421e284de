/*
 * Makes test clips with ffmpeg's lavfi sources and gets reference frames back from ffmpeg and
 * ffprobe, all through RunTool. MakeClip and MakeRampClip write a file into the scratch folder;
 * FfmpegFrame, FfmpegFrames and FfprobeFrameCount then decode that file independently of the code
 * under test. LargestDifference compares one of those raw bgr24 frames with a bitmap sample by
 * sample.
 */
#include "VideoFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "imaging/core/KVBitmap.h"

std::string MakeClip(const TScratchFolder& folder, const std::string& name, int rate, int frames,
                     const std::string& options) {
    const std::string path = folder.Path(name);
    const TCommandResult made = RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=" +
                                        std::to_string(rate) + " -frames:v " + std::to_string(frames) + " " +
                                        options + " " + Quoted(path));
    EXPECT_EQ(made.status, 0) << made.output;
    return path;
}

std::string MakeRampClip(const TScratchFolder& folder, const std::string& name, int width, int height, int frames,
                         const std::string& options, int step) {
    const std::string path = folder.Path(name);
    // The geq expression is evaluated per frame number N, so with step 4 frame 10 has luma 16 + 40
    // = 56; the filter string goes through Quoted because it holds quotes and commas.
    const std::string ramp = "nullsrc=s=" + std::to_string(width) + "x" + std::to_string(height) +
                             ":r=25,format=yuv420p,geq=lum='16+N*" + std::to_string(step) + "':cb=128:cr=128";
    const TCommandResult made = RunTool("ffmpeg -v error -y -f lavfi -i " + Quoted(ramp) + " -frames:v " +
                                        std::to_string(frames) + " " + options + " " + Quoted(path));
    EXPECT_EQ(made.status, 0) << made.output;
    return path;
}

std::string FfmpegFrame(const std::string& path, int index) {
    // The comma inside eq() is escaped so the filter graph does not split there; the frame is
    // chosen by its decode number n.
    return RunTool("ffmpeg -v error -i " + Quoted(path) + " -vf " + Quoted("select=eq(n\\," + std::to_string(index) + ")") +
                       " -frames:v 1 -pix_fmt bgr24 -f rawvideo -",
                   false)
        .output;
}

std::vector<std::string> FfmpegFrames(const std::string& path, int width, int height) {
    // passthrough hands over each decoded frame once, with no duplicates or drops made to fit a
    // rate.
    const std::string frames =
        RunTool("ffmpeg -v error -i " + Quoted(path) + " -vsync passthrough -pix_fmt bgr24 -f rawvideo -", false).output;
    const size_t frameSize = size_t(width) * height * 3;
    std::vector<std::string> split;
    // A trailing partial frame is left out here and caught by the check below; at 64 x 48 each
    // frame is 9216 bytes.
    for (size_t at = 0; at + frameSize <= frames.size(); at += frameSize) split.push_back(frames.substr(at, frameSize));
    EXPECT_EQ(frames.size() % frameSize, 0u);
    return split;
}

int FfprobeFrameCount(const std::string& path) {
    const std::string counted = RunTool("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                        "stream=nb_read_frames -of csv=p=0 " + Quoted(path)).output;
    // stoi stops at the newline ffprobe writes; output that does not start with a digit gives -1.
    return counted.empty() || !std::isdigit(static_cast<unsigned char>(counted[0])) ? -1 : std::stoi(counted);
}

int LargestDifference(TKVBitmap& bitmap, const std::string& bgr, int width, int height) {
    // 256 is beyond any difference two bytes can have, so a size mismatch fails any tolerance.
    if (bitmap.GetWidth() != width || bitmap.GetHeight() != height || bgr.size() != size_t(width) * height * 3)
        return 256;
    int largest = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        for (int i = 0; i < width * 3; ++i)
            largest = std::max(largest, std::abs(row[i] - uint8_t(bgr[size_t(y) * width * 3 + i])));
    }
    return largest;
}
