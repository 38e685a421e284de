#pragma once
#include <cstdint>
#include <string>

// A SANE device of the tests' own (tests/scan/fake) that sends pages unlike what it announces,
// alone in SANE's configuration. A page is "gray|rgb depth pixels-per-line bytes-per-line announced-lines
// sent-lines", announced -1 for a length not known beforehand.
class TSaneFakeDevice {
public:
    explicit TSaneFakeDevice(const std::string& page);
    ~TSaneFakeDevice();
    TSaneFakeDevice(const TSaneFakeDevice&) = delete;
    TSaneFakeDevice& operator=(const TSaneFakeDevice&) = delete;

    // The page that the next start sends.
    static void Send(const std::string& page);
    // Byte index of a row as the device sends it.
    static uint8_t Byte(int row, int index);

private:
    std::string savedPath_;
};
