// Decoding throughput of the JPEG (full size and 1/8), PNG and GIF drivers beside the libraries'
// own command-line decoders on the same files, measured in the same run.
//   decode_bench [repeats]   (default 10)
// Prints, per format, our time per picture, the tool's, and their ratio (goal: at most 1.15).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/core/KVMask.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/KVGifFilter.h"
#include "imaging/io/KVJpegFilter.h"
#include "imaging/io/KVLzw.h"
#include "imaging/io/KVPngFilter.h"
#include "imaging/core/KVProgress.h"

namespace {

// Best of three rounds of repeats, per picture.
double Best(int repeats, const std::function<void()>& once) {
    // Starts above any real time so the first round always replaces it. Each round times repeats
    // calls together and divides, so one slow call weighs only a tenth at the default of 10.
    // Rounds of 0.52, 0.50 and 0.55 s for 10 repeats give 0.050 s.
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i) once();
        best = std::min(best, SecondsSince(start) / repeats);
    }
    return best;
}

// One row of the report: the picture file in the bench folder, a shell command for the library's
// own tool, and our decoder, which returns whether the decode went through.
struct TDecoder {
    const char* name;
    const char* file;
    std::string toolCommand;  // decodes the file once; %f is the file
    std::function<bool(TStream&)> ours;
};

void Report(const TDecoder& decoder, const std::string& folder, int repeats) {
    const std::string path = folder + "/" + decoder.file;
    TMemoryStream stream;
    stream.LoadFromFile(path);
    // A first, untimed decode checks our driver before any timing; if it fails, the row is
    // reported and the tool is skipped too.
    if (!decoder.ours(stream)) {
        std::printf("%-14s our decoder failed\n", decoder.name);
        return;
    }
    const double ours = Best(repeats, [&] {
        stream.SetPosition(0);
        decoder.ours(stream);
    });
    std::string command = decoder.toolCommand;
    command.replace(command.find("%f"), 2, "'" + path + "'");
    // The tool's loop runs in one shell, so a round covers repeats tool starts plus the shell's
    // own start. One round is timed and divided back to a single decode.
    const std::string loop = "for i in $(seq " + std::to_string(repeats) + "); do " + command + "; done";
    const double tool = Best(1, [&] { RunCommand(loop); }) / repeats;
    std::printf("%-14s ours %8.2f ms   tool %8.2f ms   ratio %.2f\n", decoder.name, ours * 1e3, tool * 1e3, ours / tool);
}

}  // namespace

int main(int argc, char** argv) {
    // Anything that is not a positive number becomes 1 repeat, since atoi gives 0 for text.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    char folderTemplate[] = "/tmp/decode-bench-XXXXXX";
    if (!mkdtemp(folderTemplate)) return 2;
    const std::string folder = folderTemplate;
    // One fixed-seed plasma picture is encoded three ways, so both sides of each row read the same
    // file; the GIF is reduced to half size and 256 colours.
    const std::string prepare = "cd '" + folder + "' && convert -seed 7 -size 2400x1600 plasma:fractal -blur 0x1 photo.ppm"
                                " && cjpeg -quality 85 photo.ppm > photo.jpg && convert photo.ppm photo.png"
                                " && convert photo.ppm -resize 50% -colors 256 photo.gif";
    if (!RunCommand(prepare)) {
        std::fprintf(stderr, "could not make the pictures (ImageMagick and cjpeg are needed)\n");
        return 2;
    }
    std::atomic<bool> abortFlag{false};
    TKVProgressRec progress;
    progress.AbortFlag = &abortFlag;
    auto jpeg = [&](int scale) {
        // Each decode clears the shared abort flag and counts as good when the driver leaves it
        // clear. The JpegScale value is the one paired with djpeg's matching scale in the rows
        // below.
        return [&, scale](TStream& stream) {
            TIOParamsVals params(nullptr);
            params.JpegScale = uint8_t(scale);
            TKVBitmap bitmap;
            abortFlag = false;
            ReadJPEGStream(stream, nullptr, bitmap, true, false, true, false, false, progress, params);
            return !abortFlag;
        };
    };
    const TDecoder decoders[] = {
        {"JPEG", "photo.jpg", "djpeg -outfile /dev/null %f", jpeg(1)},
        {"JPEG 1/8", "photo.jpg", "djpeg -scale 1/8 -outfile /dev/null %f", jpeg(4)},
        {"PNG", "photo.png", "pngtopnm %f > /dev/null",
         [&](TStream& stream) {
             TIOParamsVals params(nullptr);
             TKVBitmap bitmap;
             std::unique_ptr<TKVMask> mask;
             abortFlag = false;
             ReadPNGStream(stream, bitmap, params, false, mask, false, progress);
             return !abortFlag;
         }},
        {"GIF", "photo.gif", "giftopnm %f > /dev/null",
         [&](TStream& stream) {
             TIOParamsVals params(nullptr);
             // Reading a GIF needs its LZW decompressor named in the parameters.
             params.GifLZWDecompressor = GIFLZWDecode;
             TKVBitmap bitmap;
             std::unique_ptr<TKVMask> mask;
             int count = 0;
             abortFlag = false;
             ReadGIFStream(stream, bitmap, count, false, mask, false, progress, params);
             return !abortFlag;
         }},
    };
    std::printf("decoding a 2400x1600 picture (GIF 1200x800), best of 3 rounds of %d\n", repeats);
    for (const TDecoder& decoder : decoders) Report(decoder, folder, repeats);
    // The folder and the pictures made in it are removed once every row is reported.
    std::filesystem::remove_all(folder);
    return 0;
}
