// Frames of video files through the input/output component, against ffmpeg's own decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "VideoFixtures.h"
#include "imaging/acquire/FrameIndex.h"
#include "imaging/acquire/MediaFile.h"
#include "imaging/acquire/MediaMeasures.h"
#include "imaging/acquire/MediaProvider.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/core/KVViewServices.h"
#include "imaging/io/KVFileFormats.h"
#include "imaging/io/KestovaIO.h"

namespace {

class MediaFileTest : public testing::Test {
protected:
    MediaFileTest() { InstallMediaProvider(); }
    TScratchFolder folder;
    TKestovaIO io;
};

struct TClipCase {
    const char* name;
    const char* options;
    int rate, frames;
    bool indexed;  // the container counts its frames
    int delay;     // hundredths of a second
    int aviDelay;  // milliseconds, for files that count their frames
};

TEST_F(MediaFileTest, FramesMatchFfmpegInEveryContainer) {
    const TClipCase cases[] = {
        {"raw.avi", "-c:v rawvideo -pix_fmt bgr24", 15, 20, true, 7, 66},
        {"mjpeg.avi", "-c:v mjpeg", 25, 12, true, 4, 40},
        {"clip.mpg", "-c:v mpeg1video", 25, 50, false, 4, 0},
        {"clip.wmv", "-c:v wmv2", 25, 30, false, 4, 0},
    };
    for (const TClipCase& clip : cases) {
        SCOPED_TRACE(clip.name);
        const std::string path = MakeClip(folder, clip.name, clip.rate, clip.frames, clip.options);
        EXPECT_EQ(TKVMediaFile(path).IndexedFrameCount() > 0, clip.indexed);
        ASSERT_EQ(io.OpenMediaFile(path), clip.frames);
        EXPECT_EQ(io.Params().MediaFrameCount, clip.frames);
        EXPECT_EQ(io.Params().MediaFrameTime, clip.delay);
        EXPECT_EQ(io.Params().Width, 64);
        EXPECT_EQ(io.Params().Height, 48);
        // Forwards, backwards across the start and the end, and the same frame twice.
        for (int index : {3, clip.frames - 1, 0, clip.frames / 2, clip.frames / 2}) {
            SCOPED_TRACE(index);
            io.LoadMediaFrame(index);
            ASSERT_FALSE(io.AbortFlag);
            EXPECT_EQ(io.Params().ImageIndex(), index);
            EXPECT_EQ(io.Params().AviFrameDelay, clip.aviDelay);
            EXPECT_LE(LargestDifference(io.WorkBitmap(), FfmpegFrame(path, index), 64, 48), 2);
        }
        io.LoadMediaFrame(clip.frames);
        EXPECT_TRUE(io.AbortFlag);
        io.CloseMediaFile();
        EXPECT_FALSE(io.IsMediaFileOpen());
    }
}

// Frames shown in another order than they are decoded, groups of pictures that need the group
// before, key frames that the container keeps with the frames around them and streams cut where
// the decoder must pass over frames, in every codec: every frame, in any order asked, is ffmpeg's
// frame of that number, and the count is ffmpeg's, for the window, the dialogs and the thumbnails
// alike. The frames are counted by a decode that leaves their pixels undone, and the decode that
// makes them finds each where that count put it.
TEST_F(MediaFileTest, EveryFrameInAnyOrderIsFfmpegsOfThatNumber) {
    const std::string groups = " -q:v 4 -sc_threshold 1000000000 ";
    const std::string reordered = "bframes=3:b-adapt=0:keyint=12";
    const struct {
        const char* name;
        std::string options;
    } clips[] = {
        {"small-frames.mpg", "-c:v mpeg1video -q:v 2"},  // several frames to a packet of the container
        {"b-frames.mpg", "-c:v mpeg1video -bf 2 -g 12" + groups},
        {"open-groups.mpg", "-c:v mpeg2video -bf 2 -g 15" + groups},
        {"b-frames.avi", "-c:v mpeg4 -bf 2 -g 10" + groups},
        {"b-frames.mp4", "-c:v mpeg4 -bf 2 -g 10" + groups},
        {"b-frames.ts", "-c:v mpeg2video -bf 2 -g 15" + groups + "-f mpegts"},
        {"elementary.mpg", "-c:v mpeg2video -bf 2 -g 15" + groups + "-f mpeg2video"},
        {"p-frames.wmv", "-c:v wmv2 -g 10" + groups},
        {"wmv1.wmv", "-c:v wmv1 -g 10" + groups},
        {"msmpeg4.avi", "-c:v msmpeg4 -g 10" + groups},
        {"h263p.avi", "-c:v h263p -g 10" + groups},
        {"flv1.flv", "-c:v flv1 -g 10" + groups},
        {"mjpeg.avi", "-c:v mjpeg"},
        {"h264-b-frames.avi", "-c:v libx264 -x264-params " + reordered + ":b-pyramid=normal"},
        {"h264-b-frames.ts", "-c:v libx264 -x264-params " + reordered + ":b-pyramid=normal:open-gop=1 -f mpegts"},
        // Key frames every 12 frames, each shown after B frames read after it that refer back to the
        // group before: a decode from the key delivers those first, astray from the count's order.
        {"h264-open-groups.mkv", "-c:v libx264 -x264-params " + reordered + ":min-keyint=12:scenecut=0:open-gop=1"},
        {"hevc-b-frames.mkv", "-c:v libx265 -x265-params " + reordered + ":log-level=error"},
        {"vp8.webm", "-c:v libvpx -g 12 -b:v 200k"},
        {"theora.ogg", "-c:v libtheora -g 12"},
    };
    std::vector<std::string> paths;
    for (const auto& clip : clips) paths.push_back(MakeRampClip(folder, clip.name, 64, 48, 50, clip.options));
    // Cut at a key frame whose group needs the one before: the decoder passes over its first B frames.
    const std::string cut = folder.Path("cut.mpg");
    ASSERT_EQ(RunTool("ffmpeg -v error -ss 0.5 -i " + Quoted(folder.Path("b-frames.ts")) + " -c copy " + Quoted(cut)).status, 0);
    const std::string packets = RunTool("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                        "stream=nb_read_packets -of csv=p=0 " + Quoted(cut)).output;
    ASSERT_GT(std::stoi(packets), FfprobeFrameCount(cut));
    paths.push_back(cut);

    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::vector<std::string> expected = FfmpegFrames(path, 64, 48);
        const int count = int(expected.size());
        ASSERT_EQ(FfprobeFrameCount(path), count);
        EXPECT_EQ(GetFileFrameCount(path), count);
        ASSERT_EQ(io.OpenMediaFile(path), count);
        // Forwards, backwards, then at random.
        std::vector<int> order(size_t(count) * 3);
        for (int i = 0; i < count; ++i) {
            order[size_t(i)] = i;
            order[size_t(count + i)] = count - 1 - i;
            order[size_t(2 * count + i)] = i;
        }
        std::shuffle(order.begin() + 2 * count, order.end(), std::mt19937(7));
        std::vector<int> wrong;
        for (const int index : order) {
            io.LoadMediaFrame(index);
            if (io.AbortFlag || LargestDifference(io.WorkBitmap(), expected[size_t(index)], 64, 48) > 2) wrong.push_back(index);
        }
        EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
        io.CloseMediaFile();
    }
}

// An MPEG stream copied from the middle of another begins with packets without timestamps, where
// a seek to its start by time cannot go: the frames before its first key frame known by time are
// read from its very start, again and again.
TEST_F(MediaFileTest, AStreamBeginningWithoutTimestampsIsReadAgainFromItsStart) {
    const std::string whole = MakeRampClip(folder, "whole.mpg", 64, 48, 100,
                                           "-c:v mpeg2video -bf 2 -g 15 -q:v 4 -sc_threshold 1000000000", 2);
    const std::string cut = folder.Path("cut.mpg");
    ASSERT_EQ(RunTool("ffmpeg -v error -ss 1.5 -i " + Quoted(whole) + " -c copy " + Quoted(cut)).status, 0);
    ASSERT_EQ(RunTool("ffprobe -v error -read_intervals %+#1 -show_packets -show_entries packet=pts,dts -of csv=p=0 " +
                      Quoted(cut)).output,
              "N/A,N/A\n");
    const std::vector<std::string> expected = FfmpegFrames(cut, 64, 48);
    const int count = int(expected.size());
    TKVMediaFile file(cut);
    ASSERT_EQ(file.FrameCount(), count);
    for (int index : {count - 1, 0, 1, count / 2, 0}) {
        SCOPED_TRACE(index);
        TKVBitmap bitmap;
        ASSERT_TRUE(file.GetFrame(index, bitmap));
        EXPECT_LE(LargestDifference(bitmap, expected[size_t(index)], 64, 48), 1);
    }
}

// Every container ffmpeg writes, with one frame and with a hundred, at a constant rate and at a
// variable one: the count is ffmpeg's, the last frame is ffmpeg's last, the one past it is refused.
TEST_F(MediaFileTest, CountsTheFramesFfmpegDecodesInEveryContainer) {
    // Frames 0 to 19 every 40 ms, then 10 frames 160 ms apart, then 70 every 40 ms again.
    const std::string variable = "-vf \"select='not(between(n,20,59))+not(mod(n,4))'\" -fps_mode vfr -c:v mpeg4";
    const struct {
        const char* name;
        std::string options;
    } containers[] = {
        {"program.mpg", "-c:v mpeg1video"},
        {"elementary.mpg", "-c:v mpeg1video -f mpeg1video"},  // no container: no timestamps but the first
        {"clip.avi", "-c:v mpeg4"},
        {"clip.wmv", "-c:v wmv2"},
        {"clip.mov", "-c:v mpeg4"},
        {"clip.mp4", "-c:v mpeg4 -bf 2"},
        {"clip.mkv", "-c:v mpeg4"},
        {"clip.ts", "-c:v mpeg2video -bf 2"},
        {"variable.mkv", variable},
        {"variable.mp4", variable},
    };
    for (const auto& container : containers) {
        for (int frames : {1, 100}) {
            const std::string name = std::to_string(frames) + "-" + container.name;
            SCOPED_TRACE(name);
            const std::string path = MakeClip(folder, name, 25, frames, container.options);
            ASSERT_EQ(FfprobeFrameCount(path), frames);
            ASSERT_EQ(io.OpenMediaFile(path), frames);
            EXPECT_EQ(io.Params().MediaFrameCount, frames);
            // The last, and one of the sparse frames of the variable rate.
            for (int index : {frames - 1, frames / 4}) {
                SCOPED_TRACE(index);
                io.LoadMediaFrame(index);
                ASSERT_FALSE(io.AbortFlag);
                EXPECT_LE(LargestDifference(io.WorkBitmap(), FfmpegFrame(path, index), 64, 48), 2);
            }
            io.LoadMediaFrame(frames);
            EXPECT_TRUE(io.AbortFlag);
            EXPECT_TRUE(io.WorkBitmap().IsEmpty());
            io.CloseMediaFile();
        }
    }
}

// The frames of the count kept for the next opens of the file; -1 when none was kept.
int64_t KeptFrames(const std::string& path, const TKVDecodeLimits& limits) {
    const std::optional<TKVFileVersion> version = TKVFileVersion::Of(path, limits.packets);
    const std::optional<TKVMediaMeasure> kept = version ? FindMediaMeasure(*version) : std::nullopt;
    return kept ? kept->frames->Frames() : -1;
}

// A file of as many packets as the count decodes at most is counted whole, every frame in its
// place; of one more, the count is the container index's where it keeps a true one, else the
// frames decoded and the rest at their rate, and the frames past them are found by their time.
TEST_F(MediaFileTest, AFileOfMorePacketsThanTheCountDecodesIsCountedFromThem) {
    const struct {
        const char* name;
        const char* options;
        bool indexed;
    } cases[] = {
        {"long.avi", "-c:v mpeg4 -bf 2", true},
        {"long.mpg", "-c:v mpeg1video", false},
        {"long.wmv", "-c:v wmv2", false},
    };
    for (const auto& clip : cases) {
        const std::string path = MakeClip(folder, clip.name, 25, 250, clip.options);
        for (const int64_t packets : {250, 249, 100}) {
            SCOPED_TRACE(std::string(clip.name) + ", " + std::to_string(packets) + " packets");
            const TKVDecodeLimits limits{.packets = packets};
            TKVMediaFile file(path, limits);
            if (packets == 250) {
                EXPECT_EQ(KeptFrames(path, limits), 250);
                ASSERT_EQ(file.FrameCount(), 250);
                TKVBitmap frame;
                for (int index : {249, 0, 200}) {
                    ASSERT_TRUE(file.GetFrame(index, frame));
                    EXPECT_LE(LargestDifference(frame, FfmpegFrame(path, index), 64, 48), 2) << index;
                }
            } else {
                EXPECT_LE(KeptFrames(path, limits), packets);
                if (clip.indexed) {
                    EXPECT_EQ(file.FrameCount(), 250);
                } else {
                    EXPECT_NEAR(double(file.FrameCount()), 250, 5);
                }
            }
            TKVBitmap last;
            ASSERT_TRUE(file.GetFrame(file.FrameCount() - 1, last));
            EXPECT_FALSE(file.GetFrame(file.FrameCount(), last));
        }
    }
}

// Frames 0 to 19 every 40 ms, then 10 frames 160 ms apart, then 70 every 40 ms again: 100 frames
// in 5.2 s, whose first 30 last 2.4 s, so that their rate tells another count (65).
const std::string VariableRate = "-vf \"select='not(between(n,20,59))+not(mod(n,4))'\" -fps_mode vfr -c:v mpeg4";

// A count cut short by the packets it may decode takes the count of a container whose index lists
// every frame, at a variable rate too, not the estimate of the frames' rate; a count that reaches
// the end is the frames decoded.
TEST_F(MediaFileTest, ACountCutShortTakesTheContainersExactCount) {
    for (const char* name : {"variable.mp4", "variable.mov"}) {
        const std::string path = MakeClip(folder, name, 25, 100, VariableRate);
        ASSERT_EQ(FfprobeFrameCount(path), 100);
        for (const int64_t packets : {100, 30}) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(packets) + " packets");
            const TKVDecodeLimits limits{.packets = packets};
            TKVMediaFile file(path, limits);
            EXPECT_EQ(file.FrameCount(), 100);
            TKVBitmap last;
            ASSERT_TRUE(file.GetFrame(99, last));
            EXPECT_LE(LargestDifference(last, FfmpegFrame(path, 99), 64, 48), 2);
        }
    }
}

// Two frames, then 5 s of audio in 40,000 packets, which take far longer to read than a
// millisecond: a count whose time bound runs out while it reads them has not seen the file's end,
// and estimates the frames of the 5 s at their rate, where one with time counts the two.
TEST_F(MediaFileTest, ACountWhoseTimeBoundRunsOutInAReadIsAnEstimate) {
    const std::string path = folder.Path("audio-tail.mkv");
    ASSERT_EQ(RunTool("ffmpeg -v error -f lavfi -i testsrc=s=64x48:r=25:d=0.08 -f lavfi -i "
                      "sine=sample_rate=8000:samples_per_frame=1:duration=5 -c:v mjpeg -c:a pcm_u8 " + Quoted(path))
                  .status,
              0);
    const struct {
        int64_t stallMilliseconds;
        int64_t frames, kept;
    } cases[] = {{10'000, 2, 2}, {1, 125, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stallMilliseconds) + " ms");
        // Limits of their own, so that nothing kept is reused.
        const TKVDecodeLimits limits{.packets = 1000 + c.stallMilliseconds, .stallMilliseconds = c.stallMilliseconds};
        TKVMediaFile file(path, limits);
        EXPECT_EQ(file.FrameCount(), c.frames);
        EXPECT_EQ(KeptFrames(path, limits), c.kept);
    }
}

// A big-endian field of an MP4 file.
uint32_t Field(const std::string& mp4, size_t at) {
    return uint32_t(uint8_t(mp4[at])) << 24 | uint32_t(uint8_t(mp4[at + 1])) << 16 | uint32_t(uint8_t(mp4[at + 2])) << 8 |
           uint8_t(mp4[at + 3]);
}
void SetField(std::string& mp4, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) mp4[at + size_t(i)] = char(value >> (24 - 8 * i));
}
// The box of the type among the boxes from `at` to `end`; npos when there is none.
size_t FindBox(const std::string& mp4, const std::string& type, size_t at, size_t end) {
    for (; at + 8 <= end && Field(mp4, at) >= 8; at += Field(mp4, at))
        if (mp4.compare(at + 4, 4, type) == 0) return at;
    return std::string::npos;
}

// A one-frame MP4 (its index after its data, without an edit list) whose index lists its one
// sample `samples` times, each time at the same place of the file: a demuxer reads the same bytes
// over and over.
std::string RepeatedSample(std::string mp4, uint32_t samples) {
    std::vector<size_t> boxes;  // the boxes that hold the sample tables, whose sizes grow
    size_t at = 0, end = mp4.size();
    for (const char* type : {"moov", "trak", "mdia", "minf", "stbl"}) {
        at = FindBox(mp4, type, at, end);
        EXPECT_NE(at, std::string::npos) << type;
        if (at == std::string::npos) return {};
        boxes.push_back(at);
        end = at + Field(mp4, at);
        at += 8;
    }
    const size_t times = FindBox(mp4, "stts", at, end), sizes = FindBox(mp4, "stsz", at, end),
                 chunks = FindBox(mp4, "stco", at, end);
    // One run of sample times, one size for every sample, one sample a chunk.
    EXPECT_EQ(Field(mp4, times + 12), 1u);
    EXPECT_NE(Field(mp4, sizes + 12), 0u);
    EXPECT_EQ(Field(mp4, chunks + 12), 1u);
    SetField(mp4, times + 16, samples);
    SetField(mp4, sizes + 16, samples);
    SetField(mp4, chunks + 12, samples);
    std::string offsets;
    for (uint32_t i = 1; i < samples; ++i) offsets += mp4.substr(chunks + 16, 4);
    mp4.insert(chunks + 20, offsets);
    boxes.push_back(chunks);
    for (const size_t box : boxes) SetField(mp4, box, Field(mp4, box) + uint32_t(offsets.size()));
    return mp4;
}

// A stream whose packets stop getting further into the file is cut off by the time bound, however
// many its index lists, and the count is the index's, not kept; the same frame once is counted
// whole. Decoding the 100,000 packets would take seconds.
TEST_F(MediaFileTest, AStreamThatStopsGettingFurtherIsCutOff) {
    const std::string once = MakeClip(folder, "once.mp4", 25, 1, "-c:v mjpeg -use_editlist 0");
    const std::string repeated = folder.Path("repeated.mp4");
    WriteFile(repeated, RepeatedSample(ReadFile(once), 100'000));
    ASSERT_EQ(RunTool("ffprobe -v error -show_entries stream=nb_frames -of csv=p=0 " + Quoted(repeated)).output, "100000\n");
    const TKVDecodeLimits limits{.packets = 200'000, .stallMilliseconds = 200};
    {
        TKVMediaFile file(once, limits);
        EXPECT_EQ(file.FrameCount(), 1);
        EXPECT_EQ(KeptFrames(once, limits), 1);
    }
    TKVMediaFile file(repeated, limits);
    EXPECT_EQ(file.FrameCount(), 100'000);
    EXPECT_EQ(KeptFrames(repeated, limits), -1);
}

// A stream without any timestamp (H.264 and HEVC without a container) lasts as long as its frames
// at its rate.
TEST_F(MediaFileTest, AStreamWithoutTimestampsLastsItsFramesAtItsRate) {
    for (const char* options : {"-c:v libx264 -f h264", "-c:v libx265 -x265-params log-level=error -f hevc"}) {
        SCOPED_TRACE(options);
        const std::string path = MakeClip(folder, "bare.video", 10, 10, options);
        std::string untimed;
        for (int packet = 0; packet < 10; ++packet) untimed += "N/A,N/A\n";
        ASSERT_EQ(RunTool("ffprobe -v error -show_entries packet=pts,dts -of csv=p=0 " + Quoted(path)).output, untimed);
        TKVMediaFile file(path);
        ASSERT_EQ(file.FrameCount(), 10);
        EXPECT_EQ(file.AvgTimePerFrame(), TKVMediaFile::Second / 10);
        EXPECT_EQ(file.Duration(), TKVMediaFile::Second);
    }
}

// Decodes are bounded by the time they may go without getting further, not by the time they take
// in all: a count and a decode to a frame that take longer than that bound go on to the end of the
// file, and the count is kept; a count slower than the bound at every packet is cut short, takes
// the count of the container's index and is not kept.
TEST_F(MediaFileTest, DecodesGoOnWhileTheyGetFurther) {
    // 1500 small frames that take a while to decode, whatever is left undone; the last decoded from
    // the first. The bound below is an eighth of the whole, and no step comes near it: the longest,
    // finding the first frame and decoding it, takes about a hundredth (a search in a Matroska file
    // reads through much of it, and large frames decode slowly, which brought that step near the bound).
    const std::string path = folder.Path("slow.mp4");
    ASSERT_EQ(RunTool("ffmpeg -v error -f lavfi -i testsrc2=s=640x360:r=25 -frames:v 1500 -c:v libx264 -preset superfast "
                      "-crf 35 -g 1500 " + Quoted(path)).status, 0);
    using namespace std::chrono;
    auto start = steady_clock::now();
    TKVBitmap last;
    {
        TKVMediaFile file(path);
        ASSERT_EQ(file.FrameCount(), 1500);
        ASSERT_TRUE(file.GetFrame(1499, last));
    }
    const milliseconds whole = duration_cast<milliseconds>(steady_clock::now() - start);

    // Limits of another number of packets than the default, so that the file is counted again.
    const TKVDecodeLimits cut{.packets = int64_t(1) << 19, .stallMilliseconds = 0};
    EXPECT_EQ(TKVMediaFile(path, cut).FrameCount(), 1500);
    EXPECT_EQ(KeptFrames(path, cut), -1);

    const TKVDecodeLimits stalls{.packets = cut.packets, .stallMilliseconds = whole.count() / 8};
    const milliseconds stall(stalls.stallMilliseconds);
    start = steady_clock::now();
    TKVMediaFile file(path, stalls);
    const auto counted = steady_clock::now();
    EXPECT_EQ(file.FrameCount(), 1500);
    EXPECT_EQ(KeptFrames(path, stalls), 1500);
    ASSERT_TRUE(file.GetFrame(1499, last));
    // Else the test would show nothing.
    EXPECT_GT(counted - start, stall);
    EXPECT_GT(steady_clock::now() - counted, stall);
    EXPECT_LE(LargestDifference(last, FfmpegFrame(path, 1499), 640, 360), 2);
}

// Streams whose first timestamp is not 0, large enough that a search by time for it lands a key
// frame later: every frame is the one ffmpeg decodes at that index.
TEST_F(MediaFileTest, StreamsThatStartLateGiveEveryFrameFromTheFirst) {
    const struct {
        const char* name;
        const char* options;
    } cases[] = {
        {"late.mpg", "-c:v mpeg1video -bf 2 -b:v 2M -s 352x288"},
        {"late.ts", "-c:v mpeg2video -bf 2 -b:v 2M -s 352x288 -output_ts_offset 3"},
    };
    for (const auto& clip : cases) {
        SCOPED_TRACE(clip.name);
        const std::string path = MakeClip(folder, clip.name, 25, 40, clip.options);
        const std::string start =
            RunTool("ffprobe -v error -select_streams v -show_entries stream=start_time -of csv=p=0 " + Quoted(path)).output;
        ASSERT_GT(std::stod(start), 0.5) << start;
        ASSERT_EQ(io.OpenMediaFile(path), 40);
        for (int index : {0, 1, 2, 6, 11, 12, 13, 14, 25, 39, 0}) {
            SCOPED_TRACE(index);
            io.LoadMediaFrame(index);
            ASSERT_FALSE(io.AbortFlag);
            EXPECT_LE(LargestDifference(io.WorkBitmap(), FfmpegFrame(path, index), 352, 288), 2);
        }
        io.CloseMediaFile();
    }
}

TEST_F(MediaFileTest, AnAviNameLoadsTheFirstFrame) {
    const std::string path = MakeClip(folder, "first.avi", 10, 5, "-c:v mjpeg");
    io.LoadFromFile(path);
    ASSERT_FALSE(io.AbortFlag);
    EXPECT_EQ(io.Params().FileType, kvftAVI);
    EXPECT_LE(LargestDifference(io.WorkBitmap(), FfmpegFrame(path, 0), 64, 48), 2);
    EXPECT_FALSE(io.IsMediaFileOpen());
}

TEST_F(MediaFileTest, AviOperationsCountDelayAndGrabWithinTheLength) {
    const std::string path = MakeClip(folder, "ops.avi", 15, 6, "-c:v rawvideo -pix_fmt bgr24");
    int finished = 0;
    io.OnFinishWork = [&](TObject*) { ++finished; };
    ASSERT_EQ(io.OpenAVIFile(path), 6);
    EXPECT_FALSE(io.AbortFlag);
    EXPECT_TRUE(io.IsAVIFileOpen());
    EXPECT_EQ(io.Params().ImageCount(), 6);
    EXPECT_EQ(io.Params().AviFrameDelay, 0);
    io.LoadAVIFrame(3);
    EXPECT_FALSE(io.AbortFlag);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(io.Params().AviFrameDelay, 66);
    EXPECT_EQ(io.Params().DpiX(), DefaultDpiX);
    EXPECT_LE(LargestDifference(io.WorkBitmap(), FfmpegFrame(path, 3), 64, 48), 2);
    // Past the length, or before the start: nothing but the end of the work.
    for (int index : {6, -1, 1000}) {
        io.LoadAVIFrame(index);
        EXPECT_FALSE(io.AbortFlag);
        EXPECT_LE(LargestDifference(io.WorkBitmap(), FfmpegFrame(path, 3), 64, 48), 2);
    }
    EXPECT_EQ(finished, 4);
    io.CloseAVIFile();
    EXPECT_FALSE(io.IsAVIFileOpen());
    io.LoadAVIFrame(0);
    EXPECT_EQ(finished, 5);
    EXPECT_LE(LargestDifference(io.WorkBitmap(), FfmpegFrame(path, 3), 64, 48), 2);

    const std::string picture = folder.Path("picture.avi");
    ASSERT_EQ(RunTool("convert -size 20x10 xc:red " + Quoted("png:" + picture)).status, 0);
    EXPECT_EQ(io.OpenAVIFile(picture), 0);
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_FALSE(io.IsAVIFileOpen());
    // A picture named .avi does not pass the previous frame off as its own.
    io.LoadFromFile(picture);
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_TRUE(io.WorkBitmap().IsEmpty());
}

TEST_F(MediaFileTest, WhatIsNoVideoGivesNoFramesAndLeavesTheOpenFileAlone) {
    const std::string clip = MakeClip(folder, "good.avi", 10, 5, "-c:v mjpeg");
    const std::string picture = folder.Path("picture.avi");
    ASSERT_EQ(RunTool("convert -size 20x10 xc:red " + Quoted("png:" + picture)).status, 0);
    const std::string truncated = folder.Path("truncated.mpg");
    WriteFile(truncated, ReadFile(MakeClip(folder, "whole.mpg", 25, 10, "-c:v mpeg1video")).substr(0, 60));
    const std::string noise = folder.Path("noise.wmv");
    WriteFile(noise, std::string(3000, '\x5A'));
    const std::string empty = folder.Path("empty.avi");
    WriteFile(empty, "");
    // A playlist leads nowhere: only the file itself is read.
    const std::string playlist = folder.Path("playlist.avi");
    WriteFile(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://127.0.0.1:9/a.ts\n" + clip + "\n");
    for (const std::string& path : {picture, truncated, noise, empty, playlist, folder.Path("missing.avi")}) {
        SCOPED_TRACE(path);
        TKVMediaFile file(path);
        EXPECT_FALSE(file.IsConnected() && file.Duration() > 0);
        EXPECT_EQ(io.OpenMediaFile(path), 0);
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_FALSE(io.IsMediaFileOpen());
        io.LoadMediaFrame(0);
        EXPECT_TRUE(io.AbortFlag);
    }
    EXPECT_EQ(TKVMediaFile(picture).Problem(), "Not a video file");
    // A damaged file does not spoil the next.
    EXPECT_EQ(io.OpenMediaFile(clip), 5);
}

TEST_F(MediaFileTest, FramesComeFromMemoryAsFromAFile) {
    const std::string bytes = ReadFile(MakeClip(folder, "memory.avi", 10, 4, "-c:v mjpeg"));
    TKVMediaFile file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(file.IsConnected());
    EXPECT_EQ(file.IndexedFrameCount(), 4);
    EXPECT_EQ(file.AvgTimePerFrame(), TKVMediaFile::Second / 10);
    TKVBitmap bitmap;
    ASSERT_TRUE(file.GetFrame(2, bitmap));
    EXPECT_LE(LargestDifference(bitmap, FfmpegFrame(folder.Path("memory.avi"), 2), 64, 48), 2);
}

// A file is measured once for its opens while it stays as it is; another clip written over it is
// measured again.
TEST_F(MediaFileTest, AFileChangedSinceItWasMeasuredIsMeasuredAgain) {
    for (const int frames : {20, 30, 20}) {
        SCOPED_TRACE(frames);
        const std::string path = MakeRampClip(folder, "changing.mpg", 64, 48, frames, "-c:v mpeg1video -bf 2");
        for (int open = 0; open < 2; ++open) {
            TKVMediaFile file(path);
            ASSERT_EQ(file.FrameCount(), frames);
            TKVBitmap bitmap;
            ASSERT_TRUE(file.GetFrame(frames - 1, bitmap));
            EXPECT_LE(LargestDifference(bitmap, FfmpegFrame(path, frames - 1), 64, 48), 2);
        }
    }
}

}  // namespace
