#pragma once
// How a JPEG's stored picture is turned to be shown, read from its "Exif" blocks the way the
// common metadata tools read them, damaged ones included. The page and the window both turn a
// photo by this one reading.
#include <cstdint>
#include <span>

// An APP1 body that holds EXIF data: "Exif", a zero byte and one more before the TIFF structure.
bool IsExifBlock(std::span<const uint8_t> app1);

class TExifOrientation {
public:
    // Takes the body of each APP1 segment, in the order of the file. The first block whose first
    // directory has an orientation entry with a readable value decides; later blocks are ignored.
    void Read(std::span<const uint8_t> app1);
    // 1 to 8 as EXIF numbers it; 1 (as stored) when no block decided, or the value that decided is
    // not one whole number from 1 to 8.
    int Value() const { return value_; }

private:
    bool decided_ = false;
    int value_ = 1;
};
