#include "platform/ExifOrientation.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "platform/ByteReader.h"

namespace {

constexpr uint16_t OrientationTag = 274;

enum : uint16_t { Byte = 1, Ascii, Short, Long, Rational, SByte, Undefined, SShort, SLong, SRational, Float, Double, Ifd };

// Bytes of one value of the type; 0 for a type TIFF does not define.
int64_t TypeSize(uint16_t type) {
    static constexpr int64_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < std::size(sizes) ? sizes[type] : 0;
}

// The TIFF structure of a block, in its byte order.
class TTiff {
public:
    TTiff(std::span<const uint8_t> data, bool little) : reader_(data), little_(little) {}
    int64_t Size() const { return reader_.Size(); }
    uint8_t U8(int64_t at) const { return reader_.U8At(at); }
    uint16_t U16(int64_t at) const { return little_ ? reader_.U16LEAt(at) : reader_.U16BEAt(at); }
    uint32_t U32(int64_t at) const { return little_ ? reader_.U32LEAt(at) : reader_.U32BEAt(at); }
    uint64_t U64(int64_t at) const {
        const uint64_t first = U32(at), second = U32(at + 4);
        return little_ ? second << 32 | first : first << 32 | second;
    }
    std::string_view Text(int64_t at, int64_t size) const {
        const std::span<const uint8_t> bytes = reader_.BytesAt(at, size);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return text.substr(0, text.find('\0'));
    }

private:
    TByteReader reader_;
    bool little_;
};

// A value stands for a turn only when it is one whole number from 1 to 8; any other leaves the
// picture as stored.
int OrientationOf(double value) { return value >= 1 && value <= 8 && value == std::floor(value) ? int(value) : 1; }

int OrientationOfText(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? OrientationOf(value) : 1;
}

double Ratio(double numerator, double denominator) { return denominator != 0 ? numerator / denominator : NAN; }

// The value of an entry whose `count` values of `type` lie at `at`, whatever its type: damaged
// files store the orientation in any of them.
int EntryOrientation(const TTiff& tiff, uint16_t type, uint32_t count, int64_t at) {
    if (type == Ascii) return OrientationOfText(tiff.Text(at, count));
    // Several values are a list, not an orientation.
    if (count != 1) return 1;
    switch (type) {
        case Byte: case Undefined: return OrientationOf(tiff.U8(at));
        case SByte: return OrientationOf(int8_t(tiff.U8(at)));
        case Short: return OrientationOf(tiff.U16(at));
        case SShort: return OrientationOf(int16_t(tiff.U16(at)));
        case Long: case Ifd: return OrientationOf(tiff.U32(at));
        case SLong: return OrientationOf(int32_t(tiff.U32(at)));
        case Rational: return OrientationOf(Ratio(tiff.U32(at), tiff.U32(at + 4)));
        case SRational: return OrientationOf(Ratio(int32_t(tiff.U32(at)), int32_t(tiff.U32(at + 4))));
        case Float: return OrientationOf(std::bit_cast<float>(tiff.U32(at)));
        case Double: return OrientationOf(std::bit_cast<double>(tiff.U64(at)));
        default: return 1;
    }
}

// The orientation of the block's first directory; none when it has no entry for it whose value
// can be read. A directory cut short, or whose first entry has no known type, is no directory;
// a later entry of no known type, or whose values lie outside the block or over its header or
// directory, is passed over.
std::optional<int> BlockOrientation(std::span<const uint8_t> app1) {
    try {
        const std::span<const uint8_t> data = app1.subspan(6);
        const uint16_t order = TByteReader(data).U16BEAt(0);
        if (order != 0x4949 && order != 0x4D4D) return std::nullopt;
        // The number after the byte order is not checked: a wrong one damages nothing else.
        const TTiff tiff(data, order == 0x4949);
        const int64_t directory = tiff.U32(4);
        const uint16_t entries = tiff.U16(directory);
        const int64_t directoryEnd = directory + 2 + int64_t(entries) * 12;
        if (directoryEnd > tiff.Size()) return std::nullopt;
        for (int64_t i = 0; i < entries; ++i) {
            const int64_t entry = directory + 2 + i * 12;
            const uint16_t type = tiff.U16(entry + 2);
            if (TypeSize(type) == 0) {
                if (i == 0) return std::nullopt;
                continue;
            }
            if (tiff.U16(entry) != OrientationTag) continue;
            const uint32_t count = tiff.U32(entry + 4);
            const int64_t size = int64_t(count) * TypeSize(type);
            const int64_t at = size <= 4 ? entry + 8 : tiff.U32(entry + 8);
            const bool overHeaderOrDirectory = at < 8 || (at < directoryEnd && at + size > directory);
            if (size > 4 && (at + size > tiff.Size() || overHeaderOrDirectory)) continue;
            return EntryOrientation(tiff, type, count, at);
        }
    } catch (const EShortData&) {
    }
    return std::nullopt;
}

}  // namespace

bool IsExifBlock(std::span<const uint8_t> app1) { return app1.size() >= 6 && std::memcmp(app1.data(), "Exif\0", 5) == 0; }

void TExifOrientation::Read(std::span<const uint8_t> app1) {
    if (decided_ || !IsExifBlock(app1)) return;
    if (const std::optional<int> orientation = BlockOrientation(app1)) {
        decided_ = true;
        value_ = *orientation;
    }
}
