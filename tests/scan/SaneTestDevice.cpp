/*
 * Sets up SANE's virtual test backend for a test, and gives scanimage's reading of it as the
 * reference to compare with. The device's constructor keeps the backend library loaded and writes
 * dll.conf and test.conf into the one process-wide configuration folder. It then points
 * SANE_CONFIG_DIR at that folder and TMPDIR at a private temporary one; the destructor restores
 * only TMPDIR. A test builds the device before acquiring or running scanimage, so both read the
 * same configuration. ParsePnm turns scanimage's PNM output into samples, and SamePixels compares
 * them with a bitmap, reading each bitmap format through SampleOf.
 */
#include "SaneTestDevice.h"

#include <dlfcn.h>
#include <glob.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "imaging/core/KVBitmap.h"
#include "platform/SaneDevice.h"

namespace {

// scanimage reads a page of the test device in milliseconds, on a busy machine in under a second.
constexpr int ScanimageBound = 30;

void SetOrUnset(const char* name, const std::string& value) {
    if (value.empty()) unsetenv(name);
    else setenv(name, value.c_str(), 1);
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// SANE unloads a backend at its exit; the virtual scanner stays loaded, so that what it leaves
// behind is reported by its name and can be told apart from ours.
void KeepTestBackendLoaded() {
    // Runs once per process; later calls only repeat the check, so every device made fails its
    // test when no library was found or loaded.
    static const bool kept = [] {
        glob_t found{};
        // The && chain stops before dlopen when glob found nothing, and only the first match is
        // loaded.
        const bool any = glob("/usr/lib/*/sane/libsane-test.so.1", 0, nullptr, &found) == 0 && found.gl_pathc > 0 &&
                         dlopen(found.gl_pathv[0], RTLD_NOW | RTLD_NODELETE) != nullptr;
        globfree(&found);
        return any;
    }();
    EXPECT_TRUE(kept);
}

// The bitmap's sample at the PNM's scale.
int SampleOf(TKVBitmap& bitmap, int x, int y, int channel, int maxValue) {
    const uint8_t* row = bitmap.GetScanline(y);
    switch (bitmap.GetPixelFormat()) {
    // Line art packs eight pixels a byte, leftmost in the high bit: x = 10 reads bit 5 of byte 1.
    case kv1Bit: return (row[x / 8] >> (7 - x % 8)) & 1;
    case kv8Gray: return row[x];
    case kv16Gray: {
        uint16_t v;
        // memcpy reads the sample in the machine's byte order.
        std::memcpy(&v, row + x * 2, 2);
        // For an 8-bit picture only the high byte counts: 0xABCD compares as 0xAB.
        return maxValue > 255 ? v : v >> 8;
    }
    default: {
        // Any other format is read as 3-byte pixels stored blue first, so channel 0 (red) is byte
        // x * 3 + 2; scaled to 16 bits, 255 becomes 255 * 257 = 65535.
        const int v = row[x * 3 + 2 - channel];
        return maxValue > 255 ? v * 257 : v;
    }
    }
}

}  // namespace

const TScratchFolder& SaneConfigFolder() {
    // A function-local static: made on first call and shared by every device until the process
    // ends.
    static const TScratchFolder folder;
    return folder;
}

TSaneTestDevice::TSaneTestDevice(const TSaneSettings& settings, bool withBackend) : savedTemp_(Env("TMPDIR")) {
    KeepTestBackendLoaded();
    const TScratchFolder& config = SaneConfigFolder();
    // An empty dll.conf names no backend, which is how withBackend false leaves no scanner.
    WriteFile(config.Path("dll.conf"), withBackend ? "test\n" : "");
    // The defaults make two devices, test:0 and test:1, scanning an 8-bit gray Grid at 50 dpi over
    // an area from 0,0 to 40,30; tests read these values back through scanimage.
    std::map<std::string, std::string> conf = {
        {"number_of_devices", "2"}, {"mode", "Gray"}, {"depth", "8"}, {"resolution_min", "1.0"},
        {"resolution_max", "1200.0"}, {"resolution_quant", "1.0"}, {"resolution", "50.0"},
        {"test-picture", "\"Grid\""}, {"geometry_min", "0.0"}, {"geometry_max", "200.0"},
        {"geometry_quant", "1.0"}, {"tl_x", "0.0"}, {"tl_y", "0.0"}, {"br_x", "40.0"}, {"br_y", "30.0"},
        // The backend stays loaded between tests and keeps what a file once set: every value is given.
        {"hand-scanner", "false"}, {"three-pass", "false"}, {"three-pass-order", "RGB"}, {"invert-endianess", "false"},
        {"read-limit", "false"}, {"read-limit-size", "1"}, {"read-delay", "false"}, {"read-delay-duration", "1000"},
        {"read-status-code", "\"Default\""}, {"fuzzy-parameters", "false"}, {"ppl-loss", "0"},
        // It offers its data's descriptor, as backends that read through a reader of their own do.
        {"non-blocking", "false"}, {"select-fd", "true"}, {"enable-test-options", "false"}};
    // A setting replaces the default of the same key or adds a key the defaults lack.
    for (const auto& [key, value] : settings) conf[key] = value;
    std::string text;
    // std::map writes the lines sorted by key, one "key value" pair a line.
    for (const auto& [key, value] : conf) text += key + " " + value + "\n";
    WriteFile(config.Path("test.conf"), text);
    setenv("SANE_CONFIG_DIR", config.Folder().c_str(), 1);
    // temp_ is built before this body runs, so its folder exists when TMPDIR names it.
    setenv("TMPDIR", temp_.Folder().c_str(), 1);
    // A device of its own starts as in a program just started.
    ForgetSaneChoices();
}

// SANE_CONFIG_DIR stays set, since every device of the process shares that folder.
TSaneTestDevice::~TSaneTestDevice() { SetOrUnset("TMPDIR", savedTemp_); }

std::string ReferenceLauncher() {
    // timeout sends its first signal after ScanimageBound seconds and kills 5 seconds later; the
    // result reads "timeout -k 5 30 env LD_PRELOAD=" and the quoted path, ending in a space for
    // the command that follows.
    return "timeout -k 5 " + std::to_string(ScanimageBound) + " env LD_PRELOAD=" + Quoted(MORDALE_SCANIMAGE_PRELOAD) + " ";
}

TCommandResult RunScanimage(const std::string& arguments) {
    // The result comes back even from a stopped run, so a caller still gets whatever output there
    // was.
    const TCommandResult result = RunTool(ReferenceLauncher() + "scanimage " + arguments, false);
    // timeout's statuses for a command it stopped, with its first signal and with the kill after.
    const bool stopped = result.status == 124 || result.status == 128 + SIGKILL;
    EXPECT_FALSE(stopped) << "scanimage " << arguments << " hung: stopped after " << ScanimageBound << " s";
    return result;
}

std::string TSaneTestDevice::Scanimage(const std::string& arguments) const {
    // The device is always test:0, the first of the two the configuration makes; a non-zero status
    // fails the test, but the output is still returned.
    const TCommandResult result = RunScanimage("-d test:0 " + arguments);
    EXPECT_EQ(result.status, 0) << arguments;
    return result.output;
}

std::vector<std::string> TSaneTestDevice::TempFiles() const {
    return temp_.Files();
}

TPnm ParsePnm(const std::string& data) {
    TPnm pnm;
    size_t at = 0;
    // Skips whitespace and whole '#' comment lines between tokens, then takes the next run of
    // non-space bytes; at the end of the data it gives an empty token.
    auto token = [&]() {
        for (;;) {
            while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
            if (at < data.size() && data[at] == '#') {
                while (at < data.size() && data[at] != '\n') ++at;
                continue;
            }
            break;
        }
        const size_t start = at;
        while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
        return data.substr(start, at - start);
    };
    const std::string magic = token();
    // atoi gives 0 for a missing or non-numeric token, and a zero width then fails the size check
    // of SamePixels.
    pnm.width = std::atoi(token().c_str());
    pnm.height = std::atoi(token().c_str());
    // P4 has no maximum field; its samples are 0 or 1.
    pnm.maxValue = magic == "P4" ? 1 : std::atoi(token().c_str());
    pnm.channels = magic == "P6" ? 3 : 1;
    // Skips the one whitespace byte that ends the header; the binary data starts right after it.
    ++at;
    const size_t count = size_t(pnm.width) * pnm.height * pnm.channels;
    if (magic == "P4") {
        // Each P4 row starts on a byte boundary: a width of 10 takes 2 bytes, with the last 6 bits
        // unused.
        const size_t rowBytes = (size_t(pnm.width) + 7) / 8;
        // Data shorter than the header promises gives an empty TPnm, of width 0.
        if (data.size() < at + rowBytes * pnm.height) return {};
        for (int y = 0; y < pnm.height; ++y)
            for (int x = 0; x < pnm.width; ++x)
                pnm.samples.push_back((static_cast<uint8_t>(data[at + y * rowBytes + x / 8]) >> (7 - x % 8)) & 1 ? 0 : 1);
        return pnm;
    }
    const size_t sampleBytes = pnm.maxValue > 255 ? 2 : 1;
    // Any magic other than P4, P5 or P6 also gives an empty TPnm. A P6 of 4 by 2 at maximum 65535
    // needs 4 * 2 * 3 = 24 samples, 48 bytes.
    if ((magic != "P5" && magic != "P6") || data.size() < at + count * sampleBytes) return {};
    for (size_t i = 0; i < count; ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(data.data() + at + i * sampleBytes);
        // Two-byte samples are big-endian, high byte first.
        pnm.samples.push_back(sampleBytes == 2 ? uint16_t(p[0] << 8 | p[1]) : p[0]);
    }
    return pnm;
}

::testing::AssertionResult SamePixels(TKVBitmap& bitmap, const TPnm& pnm) {
    // A width of 0 marks a failed parse and fails here, even against an empty bitmap.
    if (pnm.width == 0 || bitmap.GetWidth() != pnm.width || bitmap.GetHeight() != pnm.height)
        return ::testing::AssertionFailure() << "size " << bitmap.GetWidth() << "x" << bitmap.GetHeight() << ", scanimage "
                                             << pnm.width << "x" << pnm.height;
    // Only a 16-bit gray bitmap is read at the picture's own scale; every other bitmap is read at
    // 8 bits.
    const bool wide = bitmap.GetPixelFormat() == kv16Gray;
    int differences = 0;
    for (int y = 0; y < pnm.height; ++y)
        for (int x = 0; x < pnm.width; ++x)
            for (int c = 0; c < pnm.channels; ++c) {
                // A gray picture has one channel, so it is compared with channel 0, which is byte
                // x * 3 + 2 of a 24-bit bitmap.
                int expected = pnm.At(x, y, c);
                int ours = SampleOf(bitmap, x, y, c, wide ? pnm.maxValue : 255);
                // A 16-bit picture against an 8-bit bitmap compares high bytes: 0xABCD expects
                // 0xAB.
                if (pnm.maxValue > 255 && !wide) expected >>= 8;
                // Every difference is counted, but the post-increment reports only the first
                // three, those counted as 0, 1 and 2.
                if (ours != expected && differences++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << ours << " != " << expected;
            }
    if (differences != 0) return ::testing::AssertionFailure() << differences << " samples differ";
    return ::testing::AssertionSuccess();
}

