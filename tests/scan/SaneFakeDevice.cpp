#include "SaneFakeDevice.h"

#include <cstdlib>

#include "SaneTestDevice.h"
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

}  // namespace

TSaneFakeDevice::TSaneFakeDevice(const std::string& page) : savedPath_(Env("LD_LIBRARY_PATH")) {
    const TScratchFolder& config = SaneConfigFolder();
    WriteFile(config.Path("dll.conf"), "fake\n");
    setenv("SANE_CONFIG_DIR", config.Folder().c_str(), 1);
    // SANE's dll backend looks for backends along this path before its own folder, at each load.
    setenv("LD_LIBRARY_PATH", MORDALE_FAKE_SANE_DIR, 1);
    Send(page);
    ForgetSaneChoices();
}

TSaneFakeDevice::~TSaneFakeDevice() {
    SetOrUnset("LD_LIBRARY_PATH", savedPath_);
    unsetenv("MORDALE_FAKE_SANE");
}

void TSaneFakeDevice::Send(const std::string& page) { setenv("MORDALE_FAKE_SANE", page.c_str(), 1); }

uint8_t TSaneFakeDevice::Byte(int row, int index) { return static_cast<uint8_t>(7 * row + index); }
