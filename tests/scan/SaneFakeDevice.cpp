/*
 * Drives a fake SANE backend that is loaded once into the process and steered through environment
 * variables and an exported restart function. The constructor restarts the backend with three
 * sheets and writes a dll.conf naming only "fake" into the shared configuration folder. It then
 * points SANE_CONFIG_DIR and LD_LIBRARY_PATH at that folder and the backend's folder, and sets the
 * page through MORDALE_FAKE_SANE. The destructor restores LD_LIBRARY_PATH and removes the page
 * variable. Byte gives the sample a test expects, and HoldsGrayRows checks a bitmap against it.
 */
#include "SaneFakeDevice.h"

#include <dlfcn.h>

#include <cstdlib>

#include "SaneTestDevice.h"
#include "imaging/core/KVBitmap.h"
#include "platform/SaneDevice.h"

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void SetOrUnset(const char* name, const std::string& value) {
    if (value.empty()) unsetenv(name);
    else setenv(name, value.c_str(), 1);
}

// SANE unloads a backend at its exit; the device stays loaded, so that its feeder keeps the
// sheets it has left from one session to the next.
void* Backend() {
    // A function-local static, so dlopen runs once per process; RTLD_NODELETE keeps the library
    // mapped after SANE's own unload.
    static void* const kept = dlopen(MORDALE_FAKE_SANE_DIR "/libsane-fake.so.1", RTLD_NOW | RTLD_NODELETE);
    EXPECT_NE(kept, nullptr) << dlerror();
    return kept;
}

}  // namespace

TSaneFakeDevice::TSaneFakeDevice(const std::string& page) : savedPath_(Env("LD_LIBRARY_PATH")) {
    // Runs before the configuration is written, so the feeder holds three sheets whatever an
    // earlier device left in it.
    Restart(3);
    const TScratchFolder& config = SaneConfigFolder();
    WriteFile(config.Path("dll.conf"), "fake\n");
    setenv("SANE_CONFIG_DIR", config.Folder().c_str(), 1);
    // SANE's dll backend looks for backends along this path before its own folder, at each load.
    setenv("LD_LIBRARY_PATH", MORDALE_FAKE_SANE_DIR, 1);
    Send(page);
    ForgetSaneChoices();
}

TSaneFakeDevice::~TSaneFakeDevice() {
    // An empty saved value unsets the variable, so a path that was unset before the device is
    // unset again.
    SetOrUnset("LD_LIBRARY_PATH", savedPath_);
    unsetenv("MORDALE_FAKE_SANE");
}

void TSaneFakeDevice::Send(const std::string& page) { setenv("MORDALE_FAKE_SANE", page.c_str(), 1); }

void TSaneFakeDevice::Restart(int sheets) {
    using TRestart = void (*)(int);
    void* backend = Backend();
    // With a null handle dlsym is skipped, and the ASSERT fails and returns before any call.
    const auto restart = backend ? reinterpret_cast<TRestart>(dlsym(backend, "mordale_fake_sane_restart")) : nullptr;
    ASSERT_NE(restart, nullptr) << dlerror();
    restart(sheets);
}

void TSaneFakeDevice::ChooseFeeder() {
    // Stores, through RememberSaneChoices, the feeder as the value of the source option of device
    // fake:page.
    RememberSaneChoices("fake:page", {{"source", {}, "Automatic Document Feeder", false}});
}

// The sum wraps to 8 bits: row 40, index 0, sheet 2 gives 280 + 200 = 480, stored as 224.
uint8_t TSaneFakeDevice::Byte(int row, int index, int sheet) { return static_cast<uint8_t>(7 * row + index + 100 * sheet); }

::testing::AssertionResult HoldsGrayRows(TKVBitmap& bitmap, int width, int rows, int sheet) {
    if (bitmap.GetWidth() != width || bitmap.GetHeight() != rows)
        return ::testing::AssertionFailure() << "size " << bitmap.GetWidth() << "x" << bitmap.GetHeight();
    // For 24-bit pixels only the first byte of each three is compared, at offset x * 3.
    const int step = bitmap.GetPixelFormat() == kv8Gray ? 1 : 3;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
            if (bitmap.GetScanline(y)[x * step] != TSaneFakeDevice::Byte(y, x, sheet))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y;
    return ::testing::AssertionSuccess();
}
