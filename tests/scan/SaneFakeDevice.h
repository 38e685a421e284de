#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

class TKVBitmap;

// A SANE device of the tests' own (tests/scan/fake) that sends pages unlike what it announces,
// alone in SANE's configuration. A page is "gray|rgb depth pixels-per-line bytes-per-line announced-lines
// sent-lines", announced -1 for a length not known beforehand. Its source is the flatbed, or a
// feeder, one or two sides, of three sheets when the device is made.
class TSaneFakeDevice {
public:
    explicit TSaneFakeDevice(const std::string& page);
    ~TSaneFakeDevice();
    TSaneFakeDevice(const TSaneFakeDevice&) = delete;
    TSaneFakeDevice& operator=(const TSaneFakeDevice&) = delete;

    // The page that the next start sends.
    static void Send(const std::string& page);
    // The device as it starts: the flatbed chosen, and that many sheets in the feeder, numbered from 1.
    static void Restart(int sheets);
    // Chooses the feeder among the device's options, as a person does in the scanner's dialog.
    static void ChooseFeeder();
    // Byte index of a row as the device sends it, from the flatbed or from the feeder's sheet (from 1).
    static uint8_t Byte(int row, int index, int sheet = 0);

private:
    std::string savedPath_;
};

// The bitmap holds the device's gray rows, as 8-bit samples or as 24-bit pixels.
::testing::AssertionResult HoldsGrayRows(TKVBitmap& bitmap, int width, int rows, int sheet = 0);
