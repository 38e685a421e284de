// Frames of a video file, beside ffprobe counting the same file's frames in the same run: the
// first open of the file (which decodes it to count), the next opens (measured once), and a frame
// each read in order, backwards and at random.
//   video_bench [seconds [size [options [name]]]]
// Default: 60 s of 720x576 MPEG-2 at 8 Mbit/s with B frames, in clip.mpg; the name's extension
// chooses the container. Long films with B frames, MPEG-2 (1.2 GB) and MPEG-4 in AVI (450 MB):
//   video_bench 960 720x576 "-vf noise=alls=12:allf=t -c:v mpeg2video -b:v 10M -minrate 10M -maxrate 10M -bufsize 2M -bf 2 -g 15"
//   video_bench 600 720x576 "-vf noise=alls=12:allf=t -c:v mpeg4 -b:v 6M -bf 2 -g 12" clip.avi
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "imaging/acquire/MediaFile.h"

namespace {

// The frames ffprobe counts, one thread decoding as ours; -1 when it fails.
int64_t FfprobeCount(const std::string& path, const std::string& output) {
    if (!RunCommand("ffprobe -v error -threads 1 -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                    "-of csv=p=0 '" + path + "' >'" + output + "'"))
        return -1;
    std::ifstream counted(output);
    int64_t frames = -1;
    counted >> frames;
    return frames;
}

// Seconds per frame of reading the frames in the order given from one open file.
double PerFrame(const std::string& path, const std::vector<int64_t>& order) {
    TKVMediaFile file(path);
    TKVBitmap bitmap;
    const auto start = Clock::now();
    for (const int64_t index : order)
        if (!file.GetFrame(index, bitmap)) std::fprintf(stderr, "frame %lld failed\n", static_cast<long long>(index));
    return SecondsSince(start) / double(order.size());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string seconds = argc > 1 ? argv[1] : "60";
    const std::string size = argc > 2 ? argv[2] : "720x576";
    const std::string options = argc > 3 ? argv[3] : "-c:v mpeg2video -b:v 8M -bf 2";
    const std::string name = argc > 4 ? argv[4] : "clip.mpg";
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "video-bench";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / name).string();
    if (!RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=" + size + ":r=25 -t " + seconds + " " + options + " '" +
                    path + "'")) {
        std::fprintf(stderr, "video_bench: ffmpeg failed\n");
        return 1;
    }

    auto start = Clock::now();
    const int64_t probedFrames = FfprobeCount(path, (folder / "count").string());
    const double probed = SecondsSince(start);
    start = Clock::now();
    const int64_t frames = TKVMediaFile(path).FrameCount();
    const double firstOpen = SecondsSince(start);
    start = Clock::now();
    for (int i = 0; i < 10; ++i) TKVMediaFile(path).FrameCount();
    const double nextOpen = SecondsSince(start) / 10;

    const int64_t read = std::min<int64_t>(frames, 200);
    std::vector<int64_t> forwards(static_cast<size_t>(read));
    for (int64_t i = 0; i < read; ++i) forwards[size_t(i)] = i;
    std::vector<int64_t> backwards(forwards.rbegin(), forwards.rend());
    std::vector<int64_t> random(static_cast<size_t>(read));
    std::mt19937 generator(1);
    for (int64_t& index : random) index = std::uniform_int_distribution<int64_t>(0, frames - 1)(generator);

    std::printf("%s: %s, %s s of %s (%.1f MB)\n", name.c_str(), options.c_str(), seconds.c_str(), size.c_str(),
                double(std::filesystem::file_size(path)) / 1e6);
    std::printf("frames counted            %8lld  (ffprobe %lld)\n", static_cast<long long>(frames),
                static_cast<long long>(probedFrames));
    std::printf("ffprobe -count_frames     %8.3f s\n", probed);
    std::printf("first open (counts)       %8.3f s  (%.2f x ffprobe's time)\n", firstOpen, firstOpen / probed);
    std::printf("next opens                %8.3f s\n", nextOpen);
    std::printf("frames in order           %8.2f ms a frame\n", PerFrame(path, forwards) * 1e3);
    std::printf("frames backwards          %8.2f ms a frame\n", PerFrame(path, backwards) * 1e3);
    std::printf("frames at random          %8.2f ms a frame\n", PerFrame(path, random) * 1e3);
    std::filesystem::remove_all(folder);
    return 0;
}
