/*
 * Builds in-memory raw files for the loader tests. The container writers (TIFF with one or two
 * directories, CIFF heaps, WriteRolleiHeader's text records, WriteFoveon, WriteFujiFile and the
 * fixed-size images) put their headers at fixed offsets, pad or cut the buffer to the data offset,
 * and append the payload. The payload encoders turn a raster or a list of differences into the
 * bits a loader reads: lossless JPEG, 64-value Huffman blocks, compression 65000, 10- and 12-bit
 * packing, an XOR pad, and a DC40 coder that searches for its tokens. Put16, Put32 and PutText
 * write at any offset and grow the buffer with zeros, so fields may be filled in any order.
 * TBitWriter collects codes most significant bit first, and CanonicalCodes turns DHT-style tables
 * into codes. Each writer's headers must end before its data offset, because resizing to that
 * offset cuts whatever lies past it.
 */
#include "RawWriters.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <cstring>
#include <stdexcept>

std::array<double, 3> KnownColour(int row, int col, int height, int width) {
    // x and y run from 0 to 1 across the picture; max(…, 1) keeps a one-row or one-column picture
    // from dividing by zero. Every channel stays between 0.15 and 0.85, e.g. (0.15, 0.2, 0.8) at
    // the top left and (0.85, 0.7, 0.2) at the bottom right.
    const double y = double(row) / std::max(height - 1, 1), x = double(col) / std::max(width - 1, 1);
    return {0.15 + 0.7 * x, 0.2 + 0.5 * y, 0.8 - 0.6 * x * y};
}

int FilterColour(uint32_t pattern, int row, int col) {
    // pattern holds sixteen 2-bit colours for 8 rows of 2 columns. The index is (row mod 8) × 2 +
    // (col mod 2), and the colour sits at bits 2 × index; row 1, col 1 gives index 3, bits 6 and
    // 7, and row 9 repeats row 1. The shift binds before & 3.
    return int(pattern >> ((((row << 1) & 14) + (col & 1)) << 1) & 3);
}

std::vector<int> KnownMosaic(uint32_t pattern, int height, int width, int scale, int black) {
    std::vector<int> samples(size_t(height) * size_t(width));
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const int colour = FilterColour(pattern, r, c);
            // Each site takes the KnownColour channel of its filter colour, and colour 3 shares
            // channel 1. Colour 0 at the top left with scale 4095 and black 0 gives lround(0.15 ×
            // 4095) = 614.
            const double v = KnownColour(r, c, height, width)[size_t(colour == 3 ? 1 : colour)];
            samples[size_t(r) * size_t(width) + size_t(c)] = int(std::lround(v * scale)) + black;
        }
    return samples;
}

// Writes the low `count` bits of `bits`, most significant first, and every eighth bit completes a
// byte; count must be at most 32, and 0 writes nothing. With stuffing on, each 0xFF byte is
// followed by 0x00, as JPEG entropy-coded data require.
void TBitWriter::Put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
        held_ = (held_ << 1) | ((bits >> i) & 1);
        if (++count_ == 8) {
            const uint8_t byte = uint8_t(held_);
            bytes_.push_back(byte);
            if (byte == 0xFF && stuffing_) bytes_.push_back(0);
            held_ = 0;
            count_ = 0;
        }
    }
}

TBytes TBitWriter::Finish() {
    // The padding goes through Put, so stuffing applies to the last byte too; the stored bytes
    // stay, so later Puts continue after the padding.
    if (count_) Put(0, 8 - count_);
    return bytes_;
}

// table has the DHT layout: 16 counts of codes of lengths 1 to 16, then the symbols in code order.
// Codes of one length are consecutive, and the next length starts from the following value shifted
// left. With jpegTable, symbols 0, 1 and 2 get 00, 01 and 10, symbol 3 gets 110, and symbol 16
// gets fifteen ones and a 0. Symbols absent from the table keep length 0.
std::array<TCode, 256> CanonicalCodes(const uint8_t* table) {
    std::array<TCode, 256> codes{};
    uint32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table[length - 1]; ++i) codes[table[16 + k++]] = {code++, length};
        code <<= 1;
    }
    return codes;
}

void Put16(TBytes& b, size_t at, uint16_t v, bool little) {
    // Grows the buffer with zero bytes first, so any offset can be written; little puts 0x1234 as
    // 34 12, otherwise as 12 34.
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(little ? v : v >> 8);
    b[at + 1] = uint8_t(little ? v >> 8 : v);
}
void Put32(TBytes& b, size_t at, uint32_t v, bool little) {
    // Little-endian stores 0x01020304 as 04 03 02 01, big-endian as 01 02 03 04.
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (little ? 8 * i : 24 - 8 * i));
}
void PutText(TBytes& b, size_t at, const std::string& text) {
    // Writes size() + 1 bytes; anything after the terminating zero is left as it was.
    if (b.size() < at + text.size() + 1) b.resize(at + text.size() + 1);
    std::memcpy(b.data() + at, text.data(), text.size());
    b[at + text.size()] = 0;
}

// One directory at `at` with its entries; returns the position after it.
size_t PutIfd(TBytes& b, size_t at, const std::vector<TTiffEntry>& entries, bool little, uint32_t next) {
    // A directory takes 2 + 12 × entries + 4 bytes: the count, 12-byte entries of tag, type, count
    // and value, and the next directory's offset.
    Put16(b, at, uint16_t(entries.size()), little);
    size_t p = at + 2;
    for (const TTiffEntry& e : entries) {
        Put16(b, p, e.tag, little);
        Put16(b, p + 2, e.type, little);
        Put32(b, p + 4, e.count, little);
        // A SHORT (type 3) value sits in the first two bytes of the four-byte field in the file's
        // byte order, so it is written as 16 bits and the rest is zeroed.
        if (e.type == 3 && e.count < 3) {
            Put16(b, p + 8, uint16_t(e.value), little);
            Put16(b, p + 10, 0, little);
        } else {
            Put32(b, p + 8, e.value, little);
        }
        p += 12;
    }
    Put32(b, p, next, little);
    return p + 4;
}

TBytes TiffHead(bool little) {
    // Byte-order mark, 42, then first-directory offset 8, so PutIfd(b, 8, …) follows right behind.
    TBytes b(8);
    b[0] = b[1] = little ? 'I' : 'M';
    Put16(b, 2, 42, little);
    Put32(b, 4, 8, little);
    return b;
}


TBytes WriteLeafTiff(const TRaster& raster) {
    // Big-endian, with one directory at 8 that ends at byte 50, then 16-bit big-endian samples
    // from 256, the offset tag 324 gives; resize(256) fills the gap with zeros.
    TBytes b = TiffHead(false);
    const uint32_t data = 256;
    PutIfd(b, 8, {{256, 4, 1, uint32_t(raster.width)}, {257, 4, 1, uint32_t(raster.height)}, {324, 4, 1, data}}, false);
    b.resize(data);
    for (const int s : raster.samples) b.push_back(uint8_t(s >> 8)), b.push_back(uint8_t(s));
    return b;
}

TBytes WriteOlympusTiff(const std::string& model, int height, int width, const TBytes& data) {
    // Make text (24 bytes with its terminator) at 120, model at 150 and a two-entry strip table at
    // 200, all below the data at 256; the five-entry directory ends at 74. The model and its
    // terminator must end by 200, or the strip table overwrites it.
    TBytes b = TiffHead(true);
    const uint32_t strips = 200, at = 256;
    PutIfd(b, 8,
           {{256, 4, 1, uint32_t(width)}, {257, 4, 1, uint32_t(height)}, {271, 2, 24, 120},
            {272, 2, uint32_t(model.size() + 1), 150}, {273, 4, 2, strips}},
           true);
    PutText(b, 120, "OLYMPUS OPTICAL CO.,LTD");
    PutText(b, 150, model);
    // The decoder takes the data position from the first entry of the strip table.
    Put32(b, strips, at, true);
    Put32(b, strips + 4, 0, true);
    b.resize(at);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TBytes WriteOlympusTiff(const TRaster& raster) {
    TBytes data;
    // Each sample is shifted left by 2 and stored as little-endian 16 bits, so 1000 becomes 4000,
    // bytes A0 0F.
    for (const int s : raster.samples) Put16(data, data.size(), uint16_t(s << 2), true);
    return WriteOlympusTiff("E-1", raster.height, raster.width, data);
}

namespace {

// Lengths 0..16, each coded by a canonical table: three codes of two bits, then one of each
// longer length.
constexpr uint8_t jpegTable[16 + 17] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

}  // namespace

// Bits needed for |v|: 0 gives 0, 5 and −5 give 3, 65535 gives 16. This is the category that
// selects a Huffman code.
int BitLength(int v) {
    int n = 0;
    for (v = std::abs(v); v; v >>= 1) ++n;
    return n;
}

// Writes the category's code, then `len` extra bits: a positive diff as it is, a negative one as
// diff + 2^len − 1, so −3 (len 2) is 00 and 3 is 11. Categories 0 to 16 all have codes in
// jpegTable.
void PutDifference(TBitWriter& bits, const std::array<TCode, 256>& codes, int diff) {
    const int len = BitLength(diff);
    bits.Put(codes[size_t(len)].code, codes[size_t(len)].length);
    if (len) bits.Put(uint32_t(diff < 0 ? diff + (1 << len) - 1 : diff), len);
}

// A 12-bit frame with two components of width / 2 columns each, both sampled 1×1, so samples
// alternate between them along a row. The differences go out in the order given, one per sample,
// height × width in all. Both Huffman tables are jpegTable, and the scan selects predictor 1.
TBytes LosslessJpeg(int height, int width, const std::vector<int>& differences) {
    if (width % 2) throw std::invalid_argument("two components per row need an even width");
    TBytes b = {0xFF, 0xD8};
    // Each segment is a marker, then a length that counts its own two bytes plus the body.
    auto segment = [&](uint16_t marker, const TBytes& body) {
        b.push_back(uint8_t(marker >> 8)), b.push_back(uint8_t(marker));
        const size_t length = body.size() + 2;
        b.push_back(uint8_t(length >> 8)), b.push_back(uint8_t(length));
        b.insert(b.end(), body.begin(), body.end());
    };
    const int jw = width / 2;
    segment(0xFFC3, {12, uint8_t(height >> 8), uint8_t(height), uint8_t(jw >> 8), uint8_t(jw), 2, 1, 0x11, 0, 2, 0x11, 0});
    TBytes dht;
    dht.reserve(2 * (1 + sizeof jpegTable));  // also quiets a false overflow warning of g++ 12
    for (uint8_t table = 0; table < 2; ++table) {
        dht.push_back(table);
        dht.insert(dht.end(), std::begin(jpegTable), std::end(jpegTable));
    }
    segment(0xFFC4, dht);
    segment(0xFFDA, {2, 1, 0x00, 2, 0x11, 1, 0, 0});
    const auto codes = CanonicalCodes(jpegTable);
    TBitWriter bits(true);
    for (const int diff : differences) PutDifference(bits, codes, diff);
    const TBytes data = bits.Finish();
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(0xFF), b.push_back(0xD9);
    return b;
}

// Finds the differences a predictor-1 decoder needs. Columns 0 and 1 are predicted from the same
// column of the row above (2048 in row 0), later columns from the previous sample of the same
// component. A row 0 of 100, 200, 110 gives −1948, −1848, 10, and 105 at row 1, column 0 gives 5.
TBytes EncodeLosslessJpeg(const TRaster& raster) {
    std::vector<int> differences;
    int vpred[2] = {2048, 2048}, hpred[2] = {0, 0};
    for (int row = 0; row < raster.height; ++row)
        for (int col = 0; col < raster.width; ++col) {
            const int v = raster.At(row, col);
            int& pred = col < 2 ? vpred[col] : hpred[col & 1];
            differences.push_back(v - pred);
            // For columns 0 and 1, pred is vpred, so the sample serves both as the next row's
            // start and as this row's left neighbour; later columns only update hpred.
            pred = hpred[col & 1] = v;
        }
    return LosslessJpeg(raster.height, raster.width, differences);
}

TBytes WriteCanonLosslessJpeg(const TRaster& raster) {
    // Little-endian TIFF. The first directory holds texts at 200 and 220, a data offset of 512 and
    // a second directory at 300, which ends at 342 and gives width, height and compression 6; the
    // lossless JPEG follows at 512.
    TBytes b = TiffHead(true);
    const uint32_t sub = 300, data = 512;
    PutIfd(b, 8, {{271, 2, 6, 200}, {272, 2, 16, 220}, {273, 4, 1, data}, {330, 4, 1, sub}}, true);
    PutText(b, 200, "Canon");
    PutText(b, 220, "Canon EOS Test");
    PutIfd(b, sub, {{256, 4, 1, uint32_t(raster.width)}, {257, 4, 1, uint32_t(raster.height)}, {259, 3, 1, 6}}, true);
    b.resize(data);
    const TBytes jpeg = EncodeLosslessJpeg(raster);
    b.insert(b.end(), jpeg.begin(), jpeg.end());
    return b;
}

namespace {

constexpr uint8_t canonFirst0[29] = {0x00, 0x01, 0x04, 0x02, 0x03, 0x01, 0x02, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x03, 0x05, 0x06,
                                     0x02, 0x07, 0x01, 0x08, 0x09, 0x00, 0x0a, 0x0b, 0xff};

TBytes HexBytes(const char* hex) {
    TBytes b;
    // Two hex digits make each byte, so the string must have an even number of digits.
    for (size_t i = 0; hex[i]; i += 2) b.push_back(uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return b;
}

const TBytes& CanonSecond0() {
    // Built on first use and kept for the whole run, so the pointer handed to CanonicalCodes stays
    // valid; it has the same DHT layout as canonFirst0.
    static const TBytes table = HexBytes(
        "0002020201040201020501010000008b0304020501060708121311140915220021160af023172431321819332541344235513637382979"
        "261a3956572827525558437659775461f9717875969749b753d774b698474895699991fab868b5b9d6f7d86746459489f881d5f6b488b1"
        "2a4472d98766d4f53aa773a9a88662c765c8c9a1f4d1e95a9285a6e793e8c1c67a64e14a6ae6b3f1d3a58ab29aba84a463e5c5f3d2c482"
        "aadae4f2ca83a3a2c3eac2e2e3ffff");
    return table;
}

void PutCoded(TBitWriter& bits, const std::array<TCode, 256>& codes, int symbol, int diff, int len) {
    // Like PutDifference, but the symbol is given apart from the extra bits, as run/size symbols
    // need. A symbol with no code throws instead of writing nothing.
    const TCode code = codes[size_t(symbol)];
    if (code.length == 0) throw std::invalid_argument("symbol without code");
    bits.Put(code.code, code.length);
    if (len) bits.Put(uint32_t(diff < 0 ? diff + (1 << len) - 1 : diff), len);
}

}  // namespace

// Codes blocks of 64 values as in JPEG: each block's first difference against the previous block's
// first with the first table, then run/size symbols from the second table, where 0xF0 means
// sixteen zeros and 0 ends a block early.
TBytes EncodeCanonBlocks(const TRaster& raster) {
    const auto first = CanonicalCodes(canonFirst0);
    const auto second = CanonicalCodes(CanonSecond0().data());
    TBitWriter bits(true);
    const int64_t total = int64_t(raster.width) * raster.height;
    // The band of 8 rows is coded in blocks of 64 values; rows past the raster are zero.
    const int64_t padded = (raster.height + 7) / 8 * 8 * int64_t(raster.width);
    // base keeps the last value of each parity and is reset to 512 at each row start. With height
    // 10 and width 6, total is 60 and padded is 96, so blocks start at 0 and 64 and values 60 to
    // 127 are 0.
    int base[2] = {512, 512}, carry = 0;
    for (int64_t start = 0; start < padded; start += 64) {
        int diff[64];
        for (int j = 0; j < 64; ++j) {
            const int64_t index = start + j;
            if (index % raster.width == 0) base[0] = base[1] = 512;
            const int v = index < total ? raster.samples[size_t(index)] : 0;
            diff[j] = v - base[j & 1];
            base[j & 1] = v;
        }
        // carry holds the previous block's first difference (0 before the first block), so blocks
        // with equal firsts cost only the category-0 code.
        const int d0 = diff[0] - carry;
        carry = diff[0];
        PutCoded(bits, first, BitLength(d0), d0, BitLength(d0));
        int run = 0, last = 0;
        // last is the final nonzero position; the zeros after it are covered by the end-of-block
        // symbol, which a block with a nonzero position 63 does without.
        for (int j = 1; j < 64; ++j)
            if (diff[j]) last = j;
        for (int j = 1; j <= last; ++j) {
            if (!diff[j]) {
                ++run;
                continue;
            }
            // Each 0xF0 stands for sixteen zeros, so a run of 20 gives one 0xF0 and then symbol 4
            // << 4 | len.
            for (; run > 15; run -= 16) PutCoded(bits, second, 0xF0, 0, 0);
            const int len = BitLength(diff[j]);
            PutCoded(bits, second, run << 4 | len, diff[j], len);
            run = 0;
        }
        if (last < 63) PutCoded(bits, second, 0, 0, 0);
    }
    return bits.Finish();
}


// The heap holds the body, then each record's data in order, then the table: a 16-bit count, a
// 10-byte entry per record (type, size, offset), and the table's offset in the heap's last four
// bytes, so a reader finds the table from the end. Offsets count from the heap's first byte; an
// empty body and one 4-byte record put the data at 0, the table at 4, and 4 in the last four
// bytes.
TBytes CiffHeap(const TBytes& body, const std::vector<TCiffRecord>& records, bool little) {
    TBytes b = body;
    std::vector<std::pair<uint32_t, uint32_t>> places;
    for (const TCiffRecord& r : records) {
        places.push_back({uint32_t(b.size()), uint32_t(r.data.size())});
        b.insert(b.end(), r.data.begin(), r.data.end());
    }
    const size_t table = b.size();
    Put16(b, table, uint16_t(records.size()), little);
    size_t p = table + 2;
    for (size_t i = 0; i < records.size(); ++i, p += 10) {
        Put16(b, p, records[i].type, little);
        Put32(b, p + 2, places[i].second, little);
        Put32(b, p + 6, places[i].first, little);
    }
    Put32(b, p, uint32_t(table), little);
    return b;
}

namespace {

// Header of 26 bytes, then the heap: `body` first (it starts at heap offset 0), the records'
// data, the record table and its offset.
TBytes WriteCiff(const TBytes& body, const std::vector<TCiffRecord>& records, bool little = true) {
    TBytes b(26);
    b[0] = b[1] = little ? 'I' : 'M';
    // 26 is the header length, and also where the heap starts.
    Put32(b, 2, 26, little);
    std::memcpy(b.data() + 6, "HEAPCCDR", 8);
    const TBytes heap = CiffHeap(body, records, little);
    b.insert(b.end(), heap.begin(), heap.end());
    return b;
}

TBytes MakeModel(const std::string& model) {
    // The fixed make text and the model, each with a terminating zero, back to back.
    TBytes names;
    for (const char c : std::string("Canon")) names.push_back(uint8_t(c));
    names.push_back(0);
    for (const char c : model) names.push_back(uint8_t(c));
    names.push_back(0);
    return names;
}

}  // namespace

TBytes WriteCanonCiffCompressed(const std::string& model, const TRaster& raster, bool bigEndian, size_t padding,
                                const std::vector<TCiffRecord>& extra) {
    // The coded data start at file offset 540; a stuffed FF 00 pair after them tells the decoder
    // that no low bits are stored.
    TBytes body(540 - 26, 0);
    const TBytes coded = EncodeCanonBlocks(raster);
    body.insert(body.end(), coded.begin(), coded.end());
    body.push_back(0xFF), body.push_back(0x00), body.push_back(0x00);
    body.resize(body.size() + padding);
    const bool little = !bigEndian;
    // Width at offset 2 and height at 4, 16 bits each, so a size over 65535 keeps only its low 16
    // bits.
    TBytes sizes(6);
    Put16(sizes, 2, uint16_t(raster.width), little);
    Put16(sizes, 4, uint16_t(raster.height), little);
    TBytes table(4);
    Put32(table, 0, 0, little);
    std::vector<TCiffRecord> records = {{0x080a, MakeModel(model)}, {0x1031, sizes}, {0x1835, table}};
    records.insert(records.end(), extra.begin(), extra.end());
    return WriteCiff(body, records, little);
}

// Packs eight 10-bit samples into 10 bytes: their 80 bits run most significant first, with the two
// bytes of each 16-bit pair swapped. s[0] = 1023 with the rest 0 gives b[1] = 0xFF and b[0] =
// 0xC0. count is read in whole groups of eight, so callers pass a multiple of 8.
TBytes PackA5Row(const int* samples, int count) {
    TBytes row;
    for (int g = 0; g < count; g += 8) {
        const int* s = samples + g;
        uint8_t b[10];
        // Inverse of the decoder's unpacking of ten bytes.
        b[1] = uint8_t(s[0] >> 2);
        b[0] = uint8_t((s[0] & 3) << 6 | (s[1] >> 4 & 0x3F));
        b[3] = uint8_t((s[1] & 15) << 4 | (s[2] >> 6 & 15));
        b[2] = uint8_t((s[2] & 63) << 2 | (s[3] >> 8 & 3));
        b[5] = uint8_t(s[3]);
        b[4] = uint8_t(s[4] >> 2);
        b[7] = uint8_t((s[4] & 3) << 6 | (s[5] >> 4 & 0x3F));
        b[6] = uint8_t((s[5] & 15) << 4 | (s[6] >> 6 & 15));
        b[9] = uint8_t((s[6] & 63) << 2 | (s[7] >> 8 & 3));
        b[8] = uint8_t(s[7]);
        row.insert(row.end(), b, b + 10);
    }
    return row;
}

// The heap holds `body` at offset 0 and a single model record.
TBytes WriteCanonCiff(const std::string& model, const TBytes& body) { return WriteCiff(body, {{0x080a, MakeModel(model)}}); }

TBytes WriteCanonA5(const TRaster& raster) {
    // Rows are packed back to back from heap offset 0, which is file offset 26.
    TBytes body;
    for (int row = 0; row < raster.height; ++row) {
        const TBytes packed = PackA5Row(&raster.samples[size_t(row) * size_t(raster.width)], raster.width);
        body.insert(body.end(), packed.begin(), packed.end());
    }
    return WriteCanonCiff("Canon PowerShot A5", body);
}

TBytes WritePcCam600(const TRaster& raster) {
    // 1024 zero bytes, then one byte per sample keeping only its low 8 bits, then zeros or a cut
    // to exactly 787456 bytes.
    TBytes b(1024, 0);
    for (const int s : raster.samples) b.push_back(uint8_t(s));
    b.resize(787456);
    return b;
}

TBytes WriteOptioS(const TRaster& raster) {
    // Each row is 12-bit samples, most significant first and unstuffed, padded to 3136 bytes, room
    // for 2090 samples; 4841984 bytes is 1544 such rows.
    TBytes b;
    for (int row = 0; row < raster.height; ++row) {
        TBitWriter bits(false);
        for (int col = 0; col < raster.width; ++col) bits.Put(uint32_t(raster.At(row, col)), 12);
        TBytes line = bits.Finish();
        line.resize(3136);
        b.insert(b.end(), line.begin(), line.end());
    }
    b.resize(4841984);
    return b;
}

TBytes WriteFoveon(const std::string& model, int height, int width, const std::vector<std::array<int, 3>>& pixels) {
    // A 260-byte header (magic at 0, width at 248, height at 252), a difference table, a code
    // table, then the rows with each channel coded against its previous value in the row, starting
    // from 0. The code is v − pred + 512 in 10 bits, so neighbouring values may differ only by
    // −512 to 511.
    TBytes b(260);
    std::memcpy(b.data(), "FOVb", 4);
    Put32(b, 248, uint32_t(width), true);
    Put32(b, 252, uint32_t(height), true);
    // Difference i - 512 coded by the ten bits of i.
    for (int i = 0; i < 1024; ++i) Put16(b, b.size(), uint16_t(int16_t(i - 512)), true);
    for (uint32_t i = 0; i < 1024; ++i) Put32(b, b.size(), 10u << 27 | i, true);
    for (int row = 0; row < height; ++row) {
        TBitWriter bits(false);
        int pred[3] = {0, 0, 0}, count = 0;
        for (int col = 0; col < width; ++col)
            for (size_t c = 0; c < 3; ++c) {
                const int v = pixels[size_t(row) * size_t(width) + size_t(col)][c];
                bits.Put(uint32_t(v - pred[c] + 512), 10);
                pred[c] = v;
                count += 10;
            }
        // Rows start on a 32-bit word; a row that fills its last word exactly is followed by
        // one unused word.
        if (count % 32) bits.Put(0, 32 - count % 32);
        TBytes line = bits.Finish();
        if (count % 32 == 0) line.resize(line.size() + 4);
        b.insert(b.end(), line.begin(), line.end());
    }
    // Property block (a count of 0 entries, then UTF-16 names and values), then the directory
    // that points back at it, then the directory's offset.
    const size_t block = b.size();
    // The entry count at block + 8 is 0; the header bytes stay zero and the texts start at block +
    // 24.
    Put32(b, block + 8, 0, true);
    b.resize(block + 24);
    const std::string text = std::string("CAMMANUF") + '\0' + "SIGMA" + '\0' + "CAMMODEL" + '\0' + model + '\0';
    // Each character becomes a 16-bit little-endian unit (the byte, then 0), which reads as UTF-16
    // for ASCII text.
    for (const char c : text) b.push_back(uint8_t(c)), b.push_back(0);
    const size_t directory = b.size();
    Put32(b, directory, 0x464D4143, true);  // "CAMF"
    Put32(b, directory + 4, uint32_t(block), true);
    Put32(b, b.size(), uint32_t(directory), true);
    return b;
}

TBytes WriteFoveonHeader(const std::string& model, int height, int width) {
    // Keeps the tables and property block but writes no rows, then states width × height, so the
    // claimed sizes have no pixel data behind them.
    TBytes b = WriteFoveon(model, 0, 0, {});
    Put32(b, 248, uint32_t(width), true);
    Put32(b, 252, uint32_t(height), true);
    return b;
}

TBytes WriteRolleiHeader(int width, int height, const std::string& thumbnailWidth, const std::string& thumbnailHeight) {
    // Each record is a key=value text in 128 zero-padded bytes, so a text must fit in 128 bytes;
    // zeros then fill the file to 4096. The tests expect the data offset 2048 when no thumbnail is
    // skipped.
    TBytes b;
    auto record = [&](const std::string& text) {
        TBytes r(128, 0);
        std::memcpy(r.data(), text.data(), text.size());
        b.insert(b.end(), r.begin(), r.end());
    };
    record("DSC-Image");
    record("HDR=2048");
    record("X  =" + std::to_string(width));
    record("Y  =" + std::to_string(height));
    record("TX =" + thumbnailWidth);
    record("TY =" + thumbnailHeight);
    record("EOHD");
    b.resize(4096);
    return b;
}

TBytes WriteSubIfdTiff(const std::string& make, const TKodakFile& file, bool little) {
    // Texts at 100 and 140, and a second directory at 200 holding sizes, compression, photometric
    // and the data offset (512 when file.dataOffset is 0). The model and its terminator must end
    // by 200, and a dataOffset below 266 cuts into that directory when the buffer is resized.
    TBytes b = TiffHead(little);
    const uint32_t sub = 200;
    PutIfd(b, 8, {{271, 2, uint32_t(make.size() + 1), 100}, {272, 2, uint32_t(file.model.size() + 1), 140}, {330, 4, 1, sub}},
           little);
    PutText(b, 100, make);
    PutText(b, 140, file.model);
    const uint32_t data = file.dataOffset ? file.dataOffset : 512;
    PutIfd(b, sub,
           {{256, 4, 1, uint32_t(file.width)}, {257, 4, 1, uint32_t(file.height)}, {259, 3, 1, uint32_t(file.compression)},
            {262, 3, 1, uint32_t(file.photometric)}, {273, 4, 1, data}},
           little);
    b.resize(data);
    b.insert(b.end(), file.data.begin(), file.data.end());
    return b;
}

// WriteSubIfdTiff with a fixed make text and the default byte order.
TBytes WriteKodakTiff(const TKodakFile& file) { return WriteSubIfdTiff("Eastman Kodak Company", file); }

namespace {

// A block of compression 65000: the code lengths, two to a byte, then the bits of the values
// from the low end of a buffer that takes 16 bits first when the block's length leaves 4 over
// a multiple of 8, and 32 bits (two big-endian words, the lower first) whenever it runs short.
void PutKodakBlock(TBytes& out, const std::vector<int>& values) {
    const size_t len = values.size();
    std::vector<int> lengths(len);
    for (size_t i = 0; i < len; ++i) lengths[i] = BitLength(values[i]);
    // Lengths go two to a byte, the even index in the low nibble, so each value must need at most
    // 15 bits; an odd count leaves the last high nibble 0.
    for (size_t i = 0; i < len; i += 2) out.push_back(uint8_t(lengths[i] | (i + 1 < len ? lengths[i + 1] : 0) << 4));
    std::vector<int> chunks;  // sizes of the pieces the reader takes: 16 or 32 bits
    int held = 0;
    // held counts fetched bits not yet used. A value longer than held brings in 32 more and may
    // straddle two chunks; a block of 4 values starts with one 16-bit chunk.
    if (len % 8 == 4) chunks.push_back(16), held = 16;
    std::vector<bool> stream;
    for (size_t i = 0; i < len; ++i) {
        if (held < lengths[i]) chunks.push_back(32), held += 32;
        held -= lengths[i];
        const int l = lengths[i];
        // A negative value is stored as value + 2^l − 1, as in PutDifference, and its bits go in
        // low bit first.
        const uint32_t v = uint32_t(values[i] < 0 ? values[i] + (1 << l) - 1 : values[i]);
        for (int bit = 0; bit < l; ++bit) stream.push_back((v >> bit) & 1);
    }
    size_t at = 0;
    for (const int chunk : chunks) {
        uint32_t bits = 0;
        for (int bit = 0; bit < chunk; ++bit, ++at)
            if (at < stream.size() && stream[at]) bits |= 1u << bit;
        for (int word = 0; word < chunk / 16; ++word) {
            const uint16_t w = uint16_t(bits >> (16 * word));
            out.push_back(uint8_t(w >> 8)), out.push_back(uint8_t(w));
        }
    }
}

// The stored form of a block: 12 bytes per 8 samples.
TBytes StoredKodakBlock(const int* samples, int len) {
    TBytes out;
    for (int i8 = 0; i8 < len; i8 += 8) {
        // Six big-endian words per group of eight. Samples 2 to 7 take the low 12 bits, and
        // samples 0 and 1 are split into nibbles on top: high nibbles in words 0 and 1, middle in
        // 2 and 3, low in 4 and 5. s[0] = 0xABC puts A, B and C atop words 0, 2 and 4. Samples
        // must fit in 12 bits, and a short last group is padded with 0.
        int s[8] = {};
        for (int k = 0; k < 8 && i8 + k < len; ++k) s[k] = samples[i8 + k];
        int w[6];
        for (int k = 0; k < 6; ++k) w[k] = s[2 + k];
        for (int k = 0; k < 2; ++k) {
            w[k] |= (s[k] >> 8 & 15) << 12;
            w[k + 2] |= (s[k] >> 4 & 15) << 12;
            w[k + 4] |= (s[k] & 15) << 12;
        }
        for (const int word : w) out.push_back(uint8_t(word >> 8)), out.push_back(uint8_t(word));
    }
    return out;
}

}  // namespace

// Rows are cut into blocks of up to 256 samples; width 600 gives 256, 256 and 88. A block is
// stored plain only when storeOnEvenRows is set, its row is even and `marked` holds. Any other
// block is coded as differences from the previous sample of the same parity, starting from 0 in
// each block. storedBlocks, when not null, receives the number of stored blocks.
TBytes EncodeKodak65000Cfa(const TRaster& raster, bool storeOnEvenRows, int* storedBlocks) {
    TBytes out;
    int stored = 0;
    for (int row = 0; row < raster.height; ++row)
        for (int col = 0; col < raster.width; col += 256) {
            const int len = std::min(256, raster.width - col);
            const int* samples = raster.samples.data() + size_t(row) * size_t(raster.width) + size_t(col);
            const TBytes plain = StoredKodakBlock(samples, len);
            bool marked = false;
            // Looks at the stored form's first (len + 1) / 2 bytes, where a coded block keeps its
            // length nibbles, and marks the block when any nibble there exceeds 12.
            for (int i = 0; i < (len + 1) / 2; ++i) marked |= (plain[size_t(i)] & 15) > 12 || (plain[size_t(i)] >> 4) > 12;
            if (storeOnEvenRows && row % 2 == 0 && marked) {
                out.insert(out.end(), plain.begin(), plain.end());
                ++stored;
                continue;
            }
            std::vector<int> diffs(static_cast<size_t>(len));
            int pred[2] = {0, 0};
            for (int i = 0; i < len; ++i) {
                diffs[size_t(i)] = samples[i] - pred[i & 1];
                pred[i & 1] = samples[i];
            }
            PutKodakBlock(out, diffs);
        }
    if (storedBlocks) *storedBlocks = stored;
    return out;
}

TBytes EncodeKodak65000Colour(const TKodakColour& picture) {
    // Works on row pairs in blocks of up to 128 columns. Each 2×2 cell gives six differences: each
    // row's left luma against the previous cell's right luma in that row, each right luma against
    // its left neighbour, then cb and cr against the previous cell's, with every predictor
    // starting at 0 in each block.
    TBytes out;
    const int cellsPerRow = picture.width / 2;
    for (int row = 0; row < picture.height; row += 2)
        for (int col = 0; col < picture.width; col += 128) {
            // Three values per column, rounded up to a multiple of 4 and capped at 384 (64 cells);
            // with 2 columns left this gives 8, one cell and two trailing zeros.
            const int len = std::min(((picture.width - col) * 3 + 3) & ~3, 384);
            std::vector<int> diffs(size_t(len), 0);
            int pred[2] = {0, 0}, cb = 0, cr = 0;
            for (int cell = 0; 6 * cell + 6 <= len && col + 2 * cell + 1 < picture.width; ++cell) {
                auto luma = [&](int k) {
                    return picture.luma[size_t(row + k / 2) * size_t(picture.width) + size_t(col + 2 * cell + (k & 1))];
                };
                // cb and cr hold one value per cell: width / 2 per row pair.
                const size_t c = size_t(row / 2) * size_t(cellsPerRow) + size_t(col / 2 + cell);
                int* d = diffs.data() + 6 * cell;
                d[0] = luma(0) - pred[0];
                d[1] = luma(1) - luma(0);
                pred[0] = luma(1);
                d[2] = luma(2) - pred[1];
                d[3] = luma(3) - luma(2);
                pred[1] = luma(3);
                d[4] = picture.cb[c] - cb;
                d[5] = picture.cr[c] - cr;
                cb = picture.cb[c], cr = picture.cr[c];
            }
            PutKodakBlock(out, diffs);
        }
    return out;
}

TBytes WriteFujiFile(const std::string& model, uint32_t dataOffset, const TBytes& data) {
    // A 256-byte header with the magic at 0 and big-endian offsets at 84 and 100, then a
    // big-endian TIFF at 120 whose texts sit at 60 and 80 of the TIFF itself. dataOffset must be
    // at least 256 and past the TIFF, or the call throws.
    TBytes b(256, 0);
    std::memcpy(b.data(), "FUJIFILM", 8);
    const uint32_t tiff = 120;
    Put32(b, 84, tiff - 12, false);
    Put32(b, 100, dataOffset, false);
    TBytes t = TiffHead(false);
    PutIfd(t, 8, {{271, 2, 9, 60}, {272, 2, uint32_t(model.size() + 1), 80}}, false);
    PutText(t, 60, "FUJIFILM");
    PutText(t, 80, model);
    if (b.size() < tiff + t.size()) b.resize(tiff + t.size());
    std::copy(t.begin(), t.end(), b.begin() + tiff);
    if (b.size() > dataOffset) throw std::invalid_argument("data overlap the header");
    b.resize(dataOffset);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TF828Stream::TF828Stream(uint32_t key) {
    // Seeds pad_ from key, so the same key always gives the same stream. pad_[3] takes a top bit
    // from pad_[0] ^ pad_[2], and each later word shifts in bits from the words 4, 3, 2 and 1
    // places back.
    for (int p = 0; p < 4; ++p) pad_[p] = key = key * 48828125 + 1;
    pad_[3] = pad_[3] << 1 | (pad_[0] ^ pad_[2]) >> 31;
    for (int p = 4; p < 127; ++p) pad_[p] = (pad_[p - 4] ^ pad_[p - 2]) << 1 | (pad_[p - 3] ^ pad_[p - 1]) >> 31;
}

void TF828Stream::Apply(uint8_t* data, size_t words) {
    // For each word, builds the next pad word from the entries 1 and 65 after index_ (mod 128),
    // stores it back, and XORs it into four bytes, most significant first. index_ carries over
    // between calls, so successive calls continue one stream, and replaying the same calls from
    // the same key undoes the XOR. Bytes past the last whole word are untouched.
    for (size_t w = 0; w < words; ++w, ++index_) {
        const uint32_t key = pad_[index_ & 127] = pad_[(index_ + 1) & 127] ^ pad_[(index_ + 65) & 127];
        for (int b = 0; b < 4; ++b) data[4 * w + size_t(b)] ^= uint8_t(key >> (24 - 8 * b));
    }
}

TBytes WriteSonyF828(const TRaster& raster, uint32_t key, uint32_t nextKey) {
    // Big-endian TIFF with two texts, padded to 862144 bytes. At 200896 a count byte n precedes
    // key by 4n − 1 bytes. A 40-byte block holding nextKey, low byte first, at 22 to 25 is XORed
    // with key's stream and placed at 164600. The rows follow the padding as big-endian 16-bit
    // samples XORed with one continuing nextKey stream.
    TBytes b = TiffHead(false);
    PutIfd(b, 8, {{271, 2, 5, 120}, {272, 2, 9, 140}}, false);
    PutText(b, 120, "SONY");
    PutText(b, 140, "DSC-F828");
    b.resize(862144, 0);
    // The key lies 4n - 1 bytes after the count byte n.
    const uint8_t n = 3;
    b[200896] = n;
    Put32(b, 200896 + 4 * n - 1, key, false);
    uint8_t block[40] = {};
    for (int i = 0; i < 4; ++i) block[22 + i] = uint8_t(nextKey >> (8 * i));
    TF828Stream(key).Apply(block, 10);
    std::copy(block, block + 40, b.begin() + 164600);
    TF828Stream stream(nextKey);
    for (int row = 0; row < raster.height; ++row) {
        TBytes line(size_t(raster.width) * 2);
        for (int col = 0; col < raster.width; ++col) Put16(line, size_t(2 * col), uint16_t(raster.At(row, col)), false);
        // Each row is XORed in whole 4-byte words, so an odd width leaves its last two bytes
        // plain; the stream position carries from row to row.
        stream.Apply(line.data(), line.size() / 4);
        b.insert(b.end(), line.begin(), line.end());
    }
    return b;
}

namespace {

// The coder's trees as (code length, value) pairs; codes are given out depth first, the 0
// branch before the 1 branch.
const std::vector<std::pair<int, int>> dc40Pairs[18] = {
    {{1, 1}, {2, 3}, {3, 4}, {4, 2}, {5, 7}, {6, 5}, {7, 6}, {7, 8}},
    {{1, 0}, {2, 1}, {3, 3}, {4, 4}, {5, 2}, {6, 7}, {7, 6}, {8, 5}, {8, 8}},
    {{2, 1}, {2, 3}, {3, 0}, {3, 2}, {3, 4}, {4, 6}, {5, 5}, {6, 7}, {6, 8}},
    {{2, 0}, {2, 1}, {2, 3}, {3, 2}, {4, 4}, {5, 6}, {6, 7}, {7, 5}, {7, 8}},
    {{2, 1}, {2, 4}, {3, 0}, {3, 2}, {3, 3}, {4, 7}, {5, 5}, {6, 6}, {6, 8}},
    {{2, 3}, {3, 1}, {3, 2}, {3, 4}, {3, 5}, {3, 6}, {4, 7}, {5, 0}, {5, 8}},
    {{2, 3}, {2, 6}, {3, 0}, {3, 1}, {4, 4}, {4, 5}, {4, 7}, {5, 2}, {5, 8}},
    {{2, 4}, {2, 7}, {3, 3}, {3, 6}, {4, 1}, {4, 2}, {4, 5}, {5, 0}, {5, 8}},
    {{2, 6}, {3, 1}, {3, 3}, {3, 5}, {3, 7}, {3, 8}, {4, 0}, {5, 2}, {5, 4}},
    {{2, 0}, {2, 1}, {3, 2}, {3, 3}, {4, 4}, {4, 5}, {5, 6}, {5, 7}, {4, 8}},
    {{1, 0}, {2, 2}, {2, -2}},
    {{1, -3}, {1, 3}},
    {{2, -17}, {2, -5}, {2, 5}, {2, 17}},
    {{2, -7}, {2, 2}, {2, 9}, {2, 18}},
    {{2, -18}, {2, -9}, {2, -2}, {2, 7}},
    {{2, -28}, {2, 28}, {3, -49}, {3, -9}, {3, 9}, {4, 49}, {5, -79}, {5, 79}},
    {{2, -1}, {2, 13}, {2, 26}, {3, 39}, {4, -16}, {5, 55}, {6, -37}, {6, 76}},
    {{2, -26}, {2, -13}, {2, 1}, {3, -39}, {4, 16}, {5, -55}, {6, -76}, {6, 37}},
};

struct TDc40Code {
    uint32_t bits;
    int length;
};

// Walks a binary tree depth first, 0 branch before 1: a node shallower than the next pair's length
// splits, and otherwise that pair's value takes the path as its code. Pairs must be listed in the
// order the walk reaches them, and the walk stops when they run out. Tree 10 gives 0 → 0, 2 → 10
// and −2 → 11.
void AssignCodes(const std::vector<std::pair<int, int>>& pairs, size_t& next, int depth, uint32_t path,
                 std::map<int, TDc40Code>& codes) {
    if (next >= pairs.size()) return;
    if (depth < pairs[next].first) {
        AssignCodes(pairs, next, depth + 1, path << 1, codes);
        AssignCodes(pairs, next, depth + 1, path << 1 | 1, codes);
    } else {
        codes[pairs[next++].second] = {path, depth};
    }
}

// Codes a picture in bands of 4 rows by search. Each band writes three 6-bit multipliers, then
// codes green in two passes, then red, then blue, right to left, choosing for each step of 2
// columns the symbol with the least squared error and writing it. rows_ tracks the values the
// written tokens rebuild, and decoded_ keeps the resulting samples so red and blue are coded
// against greens already done.
class TDc40Encoder {
public:
    TDc40Encoder(const std::vector<int>& samples, int rows, int columns, bool coarse)
        : height(rows), width(columns), half(columns / 2), target_(samples), coarse_(coarse) {
        for (size_t t = 0; t < 18; ++t) {
            size_t next = 0;
            AssignCodes(dc40Pairs[t], next, 0, 0, codes_[t]);
        }
        for (auto& plane : rows_)
            for (auto& row : plane)
                for (int& v : row) v = 2048;
        decoded_.assign(size_t(height) * width, 0);
    }

    TBytes Encode() {
        // The first band rescales each plane's starting rows from 16.
        int last[3] = {16, 16, 16};
        for (int row = 0; row < height; row += 4) {
            // Multipliers that change from band to band exercise the rescaling.
            const int mul[3] = {14 + (row / 4) % 5, 16, 20 - (row / 4) % 3};
            for (const int m : mul) bits_.Put(uint32_t(m), 6);
            for (int c = 0; c < 3; ++c) {
                // Brings the plane's stored rows to the new multiplier before coding; `last` is
                // the multiplier they were built with.
                Rescale(c, last[c], mul[c]);
                last[c] = mul[c];
                const int green = c == 0;
                for (int r = 0; r <= green; ++r) {
                    EncodeRows(c, mul[c], [&](int y, int i) { return Goal(c, row, r, y - 1, i, mul[c]); });
                    for (int y = 0; y < 2; ++y)
                        for (int i = 0; i < half; ++i) {
                            // Back to sample scale: × 16 / mul, clamped to 0..65535, so mul 16
                            // leaves the value unchanged. Green lands at (row + 2r + y, 2i + y),
                            // red and blue at (row + 2y + c − 1, 2i + 2 − c).
                            const int w = std::clamp(rows_[c][y + 1][i] * 16 / mul[c], 0, 0xFFFF);
                            if (c == 0) Decoded(row + 2 * r + y, 2 * i + y) = w;
                            else Decoded(row + 2 * y + c - 1, 2 * i + 2 - c) = w;
                        }
                    // The lower coded row becomes the row above for the next pass. For green it
                    // shifts one column right and drops its last value, because the two green rows
                    // are a column apart.
                    std::copy(rows_[c][2].begin(), rows_[c][2].end() - green, rows_[c][0].begin() + green);
                }
            }
        }
        return bits_.Finish();
    }

private:
    // Column `half` seeds the first step and Predict reaches one column right, so half must stay
    // below span.
    static constexpr int span = 386;
    const int height, width, half;

    int& Decoded(int row, int col) { return decoded_[size_t(row) * width + size_t(col)]; }
    int Target(int row, int col) const { return target_[size_t(row) * width + size_t(col)]; }

    // The coded value wanted at (y, i) of the plane's rows. Red and blue are coded against the
    // greens beside them, already decoded.
    int Goal(int c, int row, int r, int y, int i, int mul) {
        if (c == 0) return Target(row + 2 * r + y, 2 * i + y) * mul / 16;
        const int prow = row + 2 * y + c - 1, pcol = 2 * i + 2 - c;
        const int left = Decoded(prow, pcol > 0 ? pcol - 1 : pcol + 1);
        const int right = Decoded(prow, pcol + 1 < width ? pcol + 1 : pcol - 1);
        // Target 1000 between greens 900 and 1100 gives (1000 − 1000 + 4096) / 2 = 2048, then ×
        // mul / 16. At the picture's edges the neighbours mirror.
        const int own = (Target(prow, pcol) - (left + right) / 2 + 4096) / 2;
        return own * mul / 16;
    }

    void Rescale(int c, int last, int mul) {
        // v is about 4096 × mul / last. Above 65564, v loses two bits and s drops from 12 to 10,
        // which keeps the scale but makes it coarser. last 16 and mul 16 give v = 256 × 16 = 4096,
        // leaving every b unchanged; last 14 and mul 15 give v = 293 × 15 = 4395, a scale of about
        // 1.073.
        int64_t v = int64_t((16777216 / last + 2047) >> 12) * mul;
        const int s = v > 65564 ? 10 : 12;
        v >>= 12 - s;
        for (auto& row : rows_[c])
            for (int& b : row) b = int((v * b + (int64_t(1) << (s - 1)) - 1) >> s);
    }

    int Predict(int c, int y, int i) const {
        // Coding runs right to left, so here[i + 1] is final before i is coded. Green weights the
        // value above twice, together with the values above-right and to the right; red and blue
        // average the value above and the value to the right.
        const auto& above = rows_[c][y - 1];
        const auto& here = rows_[c][y];
        if (c == 0) return (above[i + 1] + 2 * above[i] + here[i + 1]) / 4;
        return (above[i] + here[i + 1]) / 2;
    }

    // The value of `tree` nearest to `goal`.
    int Nearest(int tree, int goal) const {
        // On a tie the smaller value wins, since the map is scanned in ascending order.
        int best = 0, error = 1 << 30;
        for (const auto& [value, code] : codes_[tree]) {
            (void)code;
            if (std::abs(value - goal) < error) error = std::abs(value - goal), best = value;
        }
        return best;
    }

    int Absolute(int goal, int mul) const {
        // Quantises goal / mul into steps of 4 as 6-bit tokens 0..63, or in coarse mode into steps
        // of 8 as 5-bit tokens 0..31, clamped. Goal 800 with mul 16 (fine): 50 → token 12 →
        // AbsoluteValue (12 × 4 + 2) × 16 = 800.
        const int step = coarse_ ? 8 : 4, offset = coarse_ ? 4 : 2, top = coarse_ ? 31 : 63;
        const int token = std::clamp((goal / mul - offset + step / 2) / step, 0, top);
        return token;
    }

    void PutToken(int tree, int value) {
        const TDc40Code code = codes_[tree].at(value);
        bits_.Put(code.bits, code.length);
    }
    void PutAbsolute(int token) { bits_.Put(uint32_t(token), coarse_ ? 5 : 6); }
    int AbsoluteValue(int token, int mul) const { return (coarse_ ? token * 8 + 4 : token * 4 + 2) * mul; }

    // Fills the four values of one step with symbol t (1..8) or by prediction (t 0), returning
    // the squared error; `emit` writes the tokens as well.
    int64_t Step(int c, int mul, int x, int t, const std::function<int(int, int)>& goal, bool emit) {
        int64_t error = 0;
        // y runs 1 then 2, and i runs from x + 1 down to x, because each prediction reads the
        // value to its right and the row above. Trial calls write rows_ too, but the last call
        // with the chosen t recomputes the same four values from the same inputs, so they end as
        // coded.
        for (int y = 1; y <= 2; ++y)
            for (int i = x + 1; i >= x; --i) {
                int& value = rows_[c][y][i];
                const int g = goal(y, i);
                // Symbol 8 codes each value absolutely, 1 to 7 code the residual in units of 16
                // with tree t + 10, and 0 codes nothing.
                if (t == 8) {
                    const int token = Absolute(g, mul);
                    if (emit) PutAbsolute(token);
                    value = AbsoluteValue(token, mul);
                } else if (t > 0) {
                    const int p = Predict(c, y, i);
                    const int token = Nearest(t + 10, (g - p) / 16);
                    if (emit) PutToken(t + 10, token);
                    value = token * 16 + p;
                } else {
                    value = Predict(c, y, i);
                }
                error += int64_t(value - g) * (value - g);
            }
        return error;
    }

    void EncodeRows(int c, int mul, const std::function<int(int, int)>& goal) {
        // The seed column sits right of the last step. Each step's symbol is coded with the tree
        // named by the previous symbol (tree 1 for the first step), and only symbols that tree
        // holds are tried.
        rows_[c][1][half] = rows_[c][2][half] = mul * 128;
        int tree = 1;
        for (int x = half; x > 0;) {
            x -= 2;
            int best = -1;
            int64_t bestError = 0;
            for (int t = 0; t <= 8; ++t) {
                if (!codes_[tree].count(t)) continue;
                const int64_t error = Step(c, mul, x, t, goal, false);
                if (best < 0 || error < bestError) best = t, bestError = error;
            }
            PutToken(tree, best);
            tree = best;
            // Written only when x > 0, so the leftmost step carries no run token.
            if (best == 0 && x + 2 > 2) PutToken(9, 0);  // a run of one step
            Step(c, mul, x, best, goal, true);
        }
    }

    // A reference to the caller's samples; they must outlive the encoder.
    const std::vector<int>& target_;
    bool coarse_;
    // One value-to-code map per tree, indexed as dc40Pairs.
    std::map<int, TDc40Code> codes_[18];
    // For each plane, three rows: 0 is the row above, 1 and 2 are being coded.
    std::array<std::array<std::array<int, span>, 3>, 3> rows_;
    // Rebuilt samples at full picture size, read by Goal for red and blue.
    std::vector<int> decoded_;
    TBitWriter bits_{false};
};

}  // namespace

// The samples are read only during this call.
TBytes EncodeKodakDc40(const std::vector<int>& samples, int height, int width, bool coarse) {
    return TDc40Encoder(samples, height, width, coarse).Encode();
}
