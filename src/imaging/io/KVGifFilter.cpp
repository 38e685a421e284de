/*
 * Reads, writes and edits GIF files as streams of blocks. For reading, a TGIFReader walks the
 * blocks through a TReadAheadStream: ReadHeader must come first, then each NextImage yields one
 * image's descriptor and graphic control. ReadPixels decodes that image's pixels only when called;
 * otherwise the next NextImage skips them, which the pixelsPending_ flag tracks. FillBitmap and
 * MakeMask turn the indexes into the bitmap and mask. Writing reduces the bitmap to a palette of
 * 2^bits entries and emits a single-image GIF through an LZW hook, while DeleteGIFImage copies a
 * file's bytes block by block, leaving one image out.
 */
#include "imaging/io/KVGifFilter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "imaging/core/KVBasicHelpers.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/core/KVMask.h"
#include "imaging/core/KVQuantizer.h"
#include "imaging/core/KVViewServices.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/core/KVProgress.h"
#include "imaging/proc/KVColorModels.h"
#include "platform/ByteWriter.h"
#include "platform/Files.h"
#include "platform/PictureLimits.h"

namespace {

// Every write failure is reported through this flag alone; without an abort flag it is lost.
void SetAbort(const TKVProgressRec& progress) {
    if (progress.AbortFlag) progress.AbortFlag->store(true);
}

void ReportPercent(const TKVProgressRec& progress, int percent) {
    if (progress.OnProgress) progress.OnProgress(progress.Sender, percent);
}

// --- Reading

int ReadByte(TStream& stream) {
    uint8_t byte;
    // -1 marks the end of the data, apart from any byte value 0..255.
    return stream.Read(&byte, 1) == 1 ? byte : -1;
}

// A short read counts as failure.
bool ReadBytes(TStream& stream, void* buffer, int64_t count) { return stream.Read(buffer, count) == count; }

// Passes over data sub-blocks up to and including the terminator; false when the stream ends.
bool SkipSubBlocks(TStream& stream) {
    for (;;) {
        // A sub-block is a length byte followed by that many bytes; length 0 is the terminator.
        const int length = ReadByte(stream);
        if (length < 0) return false;
        if (length == 0) return true;
        // A seek past the end goes unnoticed here and shows only as -1 at the next ReadByte.
        stream.Seek(length, TSeekOrigin::soCurrent);
    }
}

uint16_t LittleEndian16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A colour table of 2^bits entries, stored blue, green, red.
bool ReadColorTable(TStream& stream, int bits, std::vector<TKVRGB>& table) {
    // Three bytes per entry, bits 1..8: for bits 3 that is 24 bytes and 8 entries.
    std::vector<uint8_t> bytes(size_t(3) << bits);
    if (!ReadBytes(stream, bytes.data(), int64_t(bytes.size()))) return false;
    table.resize(size_t(1) << bits);
    // Each triple goes to KVCreateRGB in file order.
    for (size_t i = 0; i < table.size(); ++i) table[i] = KVCreateRGB(bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]);
    return true;
}

// The graphic control extension's fields into the image that follows it.
bool ReadGraphicControl(TStream& stream, TGIFImage& image) {
    // Packed byte: bit 0 transparent, bits 2-4 disposal; 0x09 gives transparent with disposal 2.
    // The delay follows, then the transparent index.
    const int size = ReadByte(stream);
    if (size < 0) return false;
    if (size >= 4) {
        uint8_t block[4];
        if (!ReadBytes(stream, block, 4)) return false;
        image.transparent = block[0] & 1;
        image.disposal = (block[0] >> 2) & 7;
        image.delay = LittleEndian16(block + 1);
        image.transparentIndex = block[3];
        // Bytes beyond the four known ones are skipped; a block shorter than four is skipped whole
        // and the fields keep their reset values.
        stream.Seek(size - 4, TSeekOrigin::soCurrent);
    } else {
        stream.Seek(size, TSeekOrigin::soCurrent);
    }
    return SkipSubBlocks(stream);
}

// One comment extension is one text, however many sub-blocks carry it.
bool ReadComments(TStream& stream, TStringList* comments) {
    std::string comment;
    for (;;) {
        const int length = ReadByte(stream);
        if (length < 0) return false;
        if (length == 0) break;
        // A length byte is at most 255, so one sub-block always fits.
        char text[256];
        if (!ReadBytes(stream, text, length)) return false;
        comment.append(text, size_t(length));
    }
    // The text ends at its first NUL: "ab\0c" is kept as "ab".
    comment.resize(strnlen(comment.c_str(), comment.size()));
    // With a null list the comment is still consumed, only not kept.
    if (comments && !comment.empty()) comments->Add(comment);
    return true;
}

// The image's place and its own colour table, else the file's.
bool ReadDescriptor(TStream& stream, const std::vector<TKVRGB>& globalTable, TGIFImage& image) {
    uint8_t bytes[9];
    // The nine bytes after ',': left, top, width and height as 16-bit values, then the packed
    // byte.
    if (!ReadBytes(stream, bytes, 9)) return false;
    image.left = LittleEndian16(bytes), image.top = LittleEndian16(bytes + 2);
    image.width = LittleEndian16(bytes + 4), image.height = LittleEndian16(bytes + 6);
    image.interlaced = bytes[8] & 0x40;
    // Kept even without a local table, since TakeGIFImageFields sizes an empty map from it.
    image.tableBits = (bytes[8] & 7) + 1;
    if (bytes[8] & 0x80) return ReadColorTable(stream, image.tableBits, image.colorMap);
    // A copy of the global table, empty when the file has none.
    image.colorMap = globalTable;
    return true;
}

// Two entries, black then white: the picture fits kv1Bit as it is.
bool BlackThenWhite(const std::vector<TKVRGB>& map) {
    return map.size() == 2 && map[0] == TKVRGB{0, 0, 0} && map[1] == TKVRGB{255, 255, 255};
}

// The index of pixel (x, y) is indexes[y * width + x]; the format is 1 bit for a black-then-white
// map, 8-bit paletted when native is set, else 24-bit RGB.
void FillBitmap(TKVBitmap& bitmap, const std::vector<uint8_t>& indexes, int width, int height,
                const std::vector<TKVRGB>& map, bool native) {
    if (BlackThenWhite(map)) {
        bitmap.Allocate(width, height, kv1Bit);
        for (int y = 0; y < height; ++y) {
            uint8_t* row = bitmap.GetScanline(y);
            // Rows start at zero because only the set bits are ORed in; x = 10 sets 0x20 in byte
            // 1, leftmost pixel in the high bit.
            std::memset(row, 0, size_t(bitmap.GetRowLen()));
            for (int x = 0; x < width; ++x)
                if (indexes[size_t(y) * width + x] == 1) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    } else if (native) {
        bitmap.Allocate(width, height, kv8Paletted);
        // All 256 entries are filled, entries beyond the map reading black, so an index outside
        // the map shows as black.
        for (int i = 0; i < 256; ++i) bitmap.Palette()[i] = GIFTableEntry(map, i);
        for (int y = 0; y < height; ++y) std::memcpy(bitmap.GetScanline(y), &indexes[size_t(y) * width], size_t(width));
    } else {
        bitmap.Allocate(width, height, kv24RGB);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<TKVRGB*>(bitmap.GetScanline(y));
            const uint8_t* source = &indexes[size_t(y) * width];
            for (int x = 0; x < width; ++x) row[x] = GIFTableEntry(map, source[x]);
        }
    }
}

// The mask of the transparent index; reset when no pixel is transparent.
void MakeMask(std::unique_ptr<TKVMask>& mask, const TGIFImage& image) {
    // An existing mask is reused rather than replaced.
    if (!mask) mask = std::make_unique<TKVMask>();
    mask->AllocateBits(image.width, image.height, 8);
    // 255 is opaque; only the transparent index turns a pixel to 0.
    mask->Fill(255);
    if (image.transparent)
        for (int y = 0; y < image.height; ++y) {
            uint8_t* row = mask->GetScanline(y);
            const uint8_t* source = &image.indexes[size_t(y) * image.width];
            for (int x = 0; x < image.width; ++x)
                if (source[x] == image.transparentIndex) row[x] = 0;
        }
    mask->SyncBoundingBox();
    mask->SyncFull();
    // A mask that reports Full after syncing is dropped, leaving the caller a null mask.
    if (mask->Full()) mask.reset();
}

}  // namespace

// Index 0 gives "image 1".
std::string GIFImageName(int index) { return "image " + std::to_string(index + 1); }

std::string GIFMissingImageReason(int index, int count, bool cutShort) {
    if (cutShort) return "the data end before " + GIFImageName(index);
    // Index 4 in a file of 3 gives "there is no image 5: the file holds 3".
    return "there is no " + GIFImageName(index) + ": the file holds " + std::to_string(count);
}

TKVRGB GIFTableEntry(const std::vector<TKVRGB>& table, int index) {
    // A negative index turns into a huge size_t and so also yields the value-initialized TKVRGB.
    return size_t(index) < table.size() ? table[size_t(index)] : TKVRGB{};
}

// Reads another stream through a buffer; the other stream is put where this one ends.
class TReadAheadStream : public TStream {
public:
    // position_ is this stream's own position; the source's position moves only inside Fill.
    explicit TReadAheadStream(TStream& source) : source_(source), position_(source.Position()), size_(source.Size()) {}
    // Fill leaves the source wherever its last read stopped, so it is set back here to the logical
    // position.
    ~TReadAheadStream() override { source_.SetPosition(position_); }
    int64_t Read(void* buffer, int64_t count) override {
        auto* out = static_cast<uint8_t*>(buffer);
        int64_t done = 0;
        while (done < count) {
            // Outside the buffered window, which includes any seek backwards, a new piece is read
            // from the position.
            if (position_ < start_ || position_ >= start_ + int64_t(buffer_.size())) {
                if (!Fill()) break;
            }
            const int64_t at = position_ - start_;
            // With a full buffer, at 65530 and 10 bytes wanted, 6 are copied and the next pass
            // refills.
            const int64_t piece = std::min(count - done, int64_t(buffer_.size()) - at);
            std::memcpy(out + done, buffer_.data() + at, size_t(piece));
            done += piece;
            position_ += piece;
        }
        return done;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        // No bounds check: a position past the end fails only at the next Fill; soEnd counts from
        // the size taken at construction.
        const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position_ : size_;
        return position_ = base + offset;
    }
    int64_t Size() override { return size_; }
    void SetSize(int64_t) override {}

    // The bytes read ahead from the position on.
    std::vector<uint8_t> Ahead() const {
        // A copy of the buffered bytes from the position on, empty when the position lies outside
        // the buffer.
        const int64_t at = position_ - start_;
        if (at < 0 || at >= int64_t(buffer_.size())) return {};
        return {buffer_.begin() + at, buffer_.end()};
    }
    // Goes on at position with the bytes another reading of the same stream read ahead from there.
    void GoOn(int64_t position, std::vector<uint8_t> ahead) {
        // The window starts at position, so ahead must be the bytes from exactly there; an empty
        // ahead makes the next Read fill.
        start_ = position_ = position;
        buffer_ = std::move(ahead);
    }

private:
    static constexpr int64_t Piece = 64 * 1024;
    // False at the end of the data.
    bool Fill() {
        if (position_ < 0) return false;
        buffer_.resize(size_t(Piece));
        source_.SetPosition(position_);
        // A negative result from the source is taken as nothing read.
        buffer_.resize(size_t(std::max<int64_t>(0, source_.Read(buffer_.data(), Piece))));
        start_ = position_;
        // An empty piece ends Read's loop with a short count.
        return !buffer_.empty();
    }

    TStream& source_;
    std::vector<uint8_t> buffer_;
    int64_t start_ = 0, position_, size_;
};

TGIFReader::TGIFReader(TStream& stream, TKVProgressRec& progress, TIOParamsVals& params)
    : stream_(std::make_unique<TReadAheadStream>(stream)), progress_(progress), params_(params) {}

TGIFReader::~TGIFReader() = default;

bool TGIFReader::ReadHeader() {
    uint8_t bytes[13];
    // Six bytes of signature and version, width, height, packed byte, background index, ratio;
    // only "GIF" is checked.
    if (!ReadBytes(*stream_, bytes, 13) || std::memcmp(bytes, "GIF", 3) != 0) {
        progress_.Fail("no GIF header");
        return false;
    }
    header_ = {};
    header_.version.assign(reinterpret_cast<const char*>(bytes), 6);
    header_.screenWidth = LittleEndian16(bytes + 6);
    header_.screenHeight = LittleEndian16(bytes + 8);
    header_.ratio = bytes[12];
    header_.backgroundIndex = bytes[11];
    // Table bits are the low three bits plus one; with the table flag clear there is nothing to
    // read and the result counts as whole.
    const bool tableWhole = !(bytes[10] & 0x80) || ReadColorTable(*stream_, (bytes[10] & 7) + 1, header_.globalTable);
    header_.firstBlock = stream_->Position();
    // Taken before the failure checks, so the record holds what was read even when the table is
    // cut.
    TakeHeaderFields();
    if (!tableWhole) {
        progress_.Fail("the data end within the colour table");
        return false;
    }
    // Not a single block follows the header.
    if (header_.firstBlock >= stream_->Size()) {
        progress_.Fail("the data end after the header");
        return false;
    }
    return true;
}

void TGIFReader::TakeHeaderFields() {
    params_.GifVersion = header_.version;
    params_.GifWinWidth = header_.screenWidth;
    params_.GifWinHeight = header_.screenHeight;
    params_.GifRatio = header_.ratio;
    // The file carries no resolution, so the defaults are set.
    params_.SetDpiX(DefaultDpiX);
    params_.SetDpiY(DefaultDpiY);
    params_.SamplesPerPixel = 1;
    params_.GifComments.Clear();
    // Without a global table GifBackground keeps its earlier value.
    if (!header_.globalTable.empty())
        params_.GifBackground = GIFTableEntry(header_.globalTable, header_.backgroundIndex);
}

bool TGIFReader::NextImage(TGIFImage& image) {
    // The stream still stands at the previous image's LZW data when its pixels were not read.
    if (pixelsPending_ && !SkipPixels()) return false;
    // Reset so one image's graphic control does not carry over to the next.
    image = {};
    while (!progress_.Aborted()) {
        const int introducer = ReadByte(*stream_);
        // The trailer: false with cutShort_ clear.
        if (introducer == ';') break;
        cutShort_ = true;  // until the block is read whole
        if (introducer < 0) break;
        if (introducer == '!') {
            const int label = ReadByte(*stream_);
            bool ok;
            // Labels 0xF9 and 0xFE are read; any other extension is skipped, and a label of -1
            // means the data ended.
            if (label == 0xF9) ok = ReadGraphicControl(*stream_, image);
            else if (label == 0xFE) ok = ReadComments(*stream_, takeComments_ ? &params_.GifComments : nullptr);
            else ok = label >= 0 && SkipSubBlocks(*stream_);
            if (!ok) break;
        } else if (introducer == ',') {
            if (!ReadDescriptor(*stream_, header_.globalTable, image)) break;
            // Counted from 0, so Count becomes the number of descriptors met.
            image.index = count_++;
            pixelsPending_ = true;
            cutShort_ = false;
            return true;
        }
        // The block was read whole.
        cutShort_ = false;
    }
    return false;
}

bool TGIFReader::SkipPixels() {
    pixelsPending_ = false;
    // The LZW minimum code size byte, then the data sub-blocks.
    cutShort_ = ReadByte(*stream_) < 0 || !SkipSubBlocks(*stream_);
    return !cutShort_;
}

bool TGIFReader::ReadPixels(TGIFImage& image) {
    pixelsPending_ = false;
    try {
        // A throw from the size check or from allocating the indexes becomes a failure with its
        // message.
        CheckPictureSize(image.width, image.height, 8, stream_->Size());
        image.indexes.assign(size_t(image.width) * size_t(image.height), 0);
    } catch (const std::exception& e) {
        progress_.Fail(e.what());
        return false;
    }
    // The record's hook comes first, then the library-wide one.
    const TKVGIFLZWDecompressor decode = params_.GifLZWDecompressor ? params_.GifLZWDecompressor : DefGIFLZWDecompressor;
    const int64_t before = stream_->Position();
    if (decode) decode(*stream_, image.height, image.width, image.indexes.data(), image.interlaced);
    // The decoder returns nothing, so failure is judged only by the stream not having moved; a
    // decoder that consumed any bytes counts as success.
    if (!decode || stream_->Position() == before) {
        progress_.Fail("the compressed data of " + GIFImageName(image.index) + " are damaged or end before its last row");
        return false;
    }
    return true;
}

void TGIFReader::Rewind() {
    stream_->SetPosition(header_.firstBlock);
    count_ = 0;
    // takeComments_ stays clear afterwards so a second pass does not add the same comments again.
    cutShort_ = pixelsPending_ = takeComments_ = false;
}

// The buffered bytes go along so a reader resuming here need not read them again.
TGIFPlace TGIFReader::Place() const { return {stream_->Position(), count_, stream_->Ahead()}; }

void TGIFReader::Resume(const TGIFHeader& header, TGIFPlace place) {
    header_ = header;
    TakeHeaderFields();
    stream_->GoOn(place.position, std::move(place.ahead));
    count_ = place.count;
    cutShort_ = pixelsPending_ = takeComments_ = false;
}

void TakeGIFImageFields(const TGIFImage& image, TIOParamsVals& params) {
    const std::vector<TKVRGB>& map = image.colorMap;
    // An index past the map gives black.
    params.GifTranspColor = GIFTableEntry(map, image.transparentIndex);
    params.GifXPos = image.left, params.GifYPos = image.top;
    params.Width = image.width, params.Height = image.height;
    params.GifDelayTime = image.delay;
    params.GifTransparent = image.transparent;
    params.GifInterlaced = image.interlaced;
    params.GifAction = image.disposal;
    // An image without any colour table gets black entries, never undefined ones.
    params.ColorMap = map.empty() ? std::vector<TKVRGB>(size_t(1) << image.tableBits) : map;
    int bits = 0;
    while ((size_t(1) << bits) < params.ColorMap.size()) ++bits;
    params.BitsPerSample = std::max(bits, 1);
}

void ReadGIFStream(TStream& stream, TKVBitmap& bitmap, int& imageCount, bool noMask, std::unique_ptr<TKVMask>& mask,
                   bool paramsOnly, TKVProgressRec& progress, TIOParamsVals& params) {
    // Every image is walked, even after the wanted one, so the count covers the whole file.
    imageCount = 0;
    ReportPercent(progress, 0);
    TGIFReader reader(stream, progress, params);
    if (!reader.ReadHeader()) return;
    const int wanted = params.GifImageIndex;
    bool found = false;
    TGIFImage image;
    while (reader.NextImage(image)) {
        // Unwanted images are passed over; the next NextImage skips their pixels.
        if (image.index != wanted) continue;
        found = true;
        TakeGIFImageFields(image, params);
        if (paramsOnly) continue;
        ReportPercent(progress, 30);
        // Breaking stops the walk, so imageCount then counts only the images met so far.
        if (progress.Aborted() || !reader.ReadPixels(image)) break;
        ReportPercent(progress, 70);
        if (progress.Aborted()) break;
        try {
            // params.ColorMap is the padded map from TakeGIFImageFields, never an empty one.
            FillBitmap(bitmap, image.indexes, image.width, image.height, params.ColorMap, params.IsNativePixelFormat);
            if (!noMask) MakeMask(mask, image);
        } catch (const std::exception& e) {
            progress.Fail(e.what());
            break;
        }
    }
    imageCount = reader.Count();
    params.SetImageCount(imageCount);
    // Asking for an image the file does not hold is a failure, not an empty success.
    if (!paramsOnly && !found)
        progress.Fail(GIFMissingImageReason(wanted, imageCount, reader.CutShort()));
    if (!progress.Aborted()) ReportPercent(progress, 100);
}

// --- Writing

namespace {

// Writes through to another stream; a short write sets the abort flag.
class TCheckedWriteStream : public TStream {
public:
    // The record is held by reference and must outlive this stream.
    TCheckedWriteStream(TStream& target, const TKVProgressRec& progress) : target_(target), progress_(progress) {}
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        const int64_t written = target_.Write(buffer, count);
        if (written != count) SetAbort(progress_);
        return written;
    }
    // Seek and SetSize pass straight through; only writes are checked.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return target_.Seek(offset, origin); }
    void SetSize(int64_t size) override { target_.SetSize(size); }

private:
    TStream& target_;
    const TKVProgressRec& progress_;
};

// The picture as indexes into a palette of at most 2^bits colours.
struct TIndexedPicture {
    std::vector<TKVRGB> palette;  // 2^bits entries, unused ones black
    std::vector<uint8_t> indexes;
    // Set only when colours were quantized; IndexOf then asks it instead of searching the palette.
    std::unique_ptr<TKVQuantizer> quantizer;
};

TIndexedPicture IndexOneBit(TKVBitmap& bitmap) {
    TIndexedPicture picture;
    // Colours as 0xRRGGBB, handed to KVConvertTo1BitIfTwoColors; when it returns null they are set
    // back to black and white and the bitmap is converted to 1 bit.
    uint32_t dark = 0, light = 0xFFFFFF;
    std::unique_ptr<TKVBitmap> converted;
    TKVBitmap* bits = &bitmap;
    if (bitmap.GetPixelFormat() != kv1Bit) {
        converted = KVConvertTo1BitIfTwoColors(bitmap, dark, light);
        if (!converted) {
            dark = 0, light = 0xFFFFFF;
            converted = std::make_unique<TKVBitmap>();
            converted->Assign(&bitmap);
            converted->ConvertPixelFormat(kv1Bit);
        }
        bits = converted.get();
    }
    // The picture's own two colours, black and white for a picture of more.
    picture.palette = {KVCreateRGB(uint8_t(dark >> 16), uint8_t(dark >> 8), uint8_t(dark)),
                       KVCreateRGB(uint8_t(light >> 16), uint8_t(light >> 8), uint8_t(light))};
    const int width = bits->GetWidth(), height = bits->GetHeight();
    picture.indexes.resize(size_t(width) * height);
    TKVAccessScope reading(*bits, kvaRead);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = bits->GetScanline(y);
        // Leftmost pixel in the high bit: x = 9 reads bit 6 of byte 1.
        for (int x = 0; x < width; ++x) picture.indexes[size_t(y) * width + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    return picture;
}

// With an alpha channel, every pixel not wholly opaque gets the index after the colours.
TIndexedPicture IndexColours(TKVBitmap& bitmap, TKVBitmap* alpha, int bits, int colours) {
    TIndexedPicture picture;
    const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
    picture.indexes.resize(size_t(width) * height);
    picture.palette.assign(size_t(1) << bits, TKVRGB{});
    TKVAccessScope reading(bitmap, kvaRead);
    // An 8-bit paletted picture written at 8 bits without alpha keeps its own palette and indexes
    // untouched.
    if (bitmap.GetPixelFormat() == kv8Paletted && bits == 8 && !alpha) {
        std::copy(bitmap.Palette(), bitmap.Palette() + 256, picture.palette.begin());
        for (int y = 0; y < height; ++y) std::memcpy(&picture.indexes[size_t(y) * width], bitmap.GetScanline(y), size_t(width));
        return picture;
    }
    // The quantizer gets the palette's storage and the number of colours, and its RGBToIndex gives
    // each pixel's index.
    picture.quantizer = std::make_unique<TKVQuantizer>(bitmap, picture.palette.data(), colours);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.indexes[size_t(y) * width + x] = uint8_t(picture.quantizer->RGBToIndex(bitmap.GetPixelRGB(x, y)));
    if (alpha) {
        TKVBitmap& channel = *alpha;
        TKVAccessScope readingAlpha(channel, kvaRead);
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = channel.GetScanline(y);
            for (int x = 0; x < width; ++x)
                if (row[x] != 255) picture.indexes[size_t(y) * width + x] = uint8_t(colours);
        }
    }
    return picture;
}

// The palette entry nearest to a colour among the first count.
int NearestEntry(const std::vector<TKVRGB>& palette, int count, const TKVRGB& c) {
    // Squared RGB distance; ties keep the earlier entry. For red 250 against entries 0 and 255,
    // entry 1 wins at 25.
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < std::min(count, int(palette.size())); ++i) {
        const long dr = palette[size_t(i)].r - c.r, dg = palette[size_t(i)].g - c.g, db = palette[size_t(i)].b - c.b;
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) best = i, bestDistance = distance;
    }
    return best;
}

int IndexOf(const TIndexedPicture& picture, int count, const TKVRGB& colour) {
    // Both search only the first count entries, so the transparent slot is never chosen.
    return picture.quantizer ? picture.quantizer->RGBToIndex(colour) : NearestEntry(picture.palette, count, colour);
}

// One comment extension per text, so each comes back as itself; a text longer than a sub-block
// goes on in further sub-blocks.
void AppendComments(std::vector<uint8_t>& out, const TStringList& comments) {
    for (int i = 0; i < comments.Count(); ++i) {
        out.insert(out.end(), {0x21, 0xFE});
        const std::string& text = comments.Strings(i);
        // A 300-byte text goes as 255 then 45; an empty text is just introducer, label and
        // terminator.
        for (size_t at = 0; at < text.size(); at += 255) {
            const size_t length = std::min<size_t>(255, text.size() - at);
            out.push_back(uint8_t(length));
            out.insert(out.end(), text.begin() + int64_t(at), text.begin() + int64_t(at + length));
        }
        out.push_back(0);
    }
}

}  // namespace

void WriteGIFStream(TStream& stream, TKVBitmap& bitmap, TIOParamsVals& params, TKVProgressRec& progress) {
    ReportPercent(progress, 0);
    if (progress.Aborted()) return;
    // The file keeps each side in 16 bits; a larger picture would come out cut.
    if (bitmap.GetWidth() > 0xFFFF || bitmap.GetHeight() > 0xFFFF) return SetAbort(progress);
    // Out-of-range bits are clamped rather than refused.
    const int bits = std::clamp(params.BitsPerSample, 1, 8);
    // At 1 bit there is no spare entry to give up for transparency, so alpha is ignored.
    const bool alpha = bitmap.GetHasAlphaChannel() && bits > 1;
    // 4 bits with alpha give 15 colours, index 15 marking transparency.
    const int colours = (1 << bits) - (alpha ? 1 : 0);
    if (alpha) params.GifTransparent = true;
    std::unique_ptr<TKVBitmap> rgb;
    TKVBitmap* source = &bitmap;
    // Other formats become 24-bit RGB before quantizing; the 1-bit path takes the original bitmap.
    if (bits > 1 && bitmap.GetPixelFormat() != kv24RGB && bitmap.GetPixelFormat() != kv8Paletted) {
        rgb = std::make_unique<TKVBitmap>();
        rgb->Assign(&bitmap);
        rgb->ConvertPixelFormat(kv24RGB);
        source = rgb.get();
    }
    const TIndexedPicture picture =
        bits == 1 ? IndexOneBit(bitmap) : IndexColours(*source, alpha ? bitmap.GetAlphaChannel() : nullptr, bits, colours);
    ReportPercent(progress, 30);
    if (progress.Aborted()) return;

    const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
    std::vector<uint8_t> head;
    // The first six characters of the record's version, else GIF89a.
    const std::string version = params.GifVersion.size() >= 6 ? params.GifVersion.substr(0, 6) : "GIF89a";
    head.insert(head.end(), version.begin(), version.end());
    PutU16LE(head, width), PutU16LE(head, height);
    // Global table flag, colour resolution and table size, each bits - 1: 8 bits give 0xF7.
    head.push_back(uint8_t(0x80 + (bits - 1) * 16 + (bits - 1)));
    // Background index, then aspect 0.
    head.push_back(uint8_t(IndexOf(picture, colours, params.GifBackground)));
    head.push_back(0);
    // Exactly 2^bits entries, as the size field declares.
    for (size_t i = 0; i < (size_t(1) << bits); ++i) {
        const TKVRGB c = i < picture.palette.size() ? picture.palette[i] : TKVRGB{};
        head.insert(head.end(), {c.r, c.g, c.b});
    }
    const int transparentIndex = alpha ? colours : IndexOf(picture, colours, params.GifTranspColor);
    // Graphic control of size 4; 0x08 sets disposal 2, bit 0 transparency.
    head.insert(head.end(), {0x21, 0xF9, 0x04, uint8_t((params.GifTransparent ? 1 : 0) + 0x08)});
    PutU16LE(head, params.GifDelayTime);
    // The transparent index, the block terminator, then ',' opening the image descriptor.
    head.insert(head.end(), {uint8_t(transparentIndex), 0x00, 0x2C});
    PutU16LE(head, params.GifXPos), PutU16LE(head, params.GifYPos), PutU16LE(head, width), PutU16LE(head, height);
    // No local table; only the interlace bit.
    head.push_back(params.GifInterlaced ? 0x40 : 0);

    TCheckedWriteStream out(stream, progress);
    // A short write shows as the abort flag, checked below.
    out.Write(head.data(), int64_t(head.size()));
    ReportPercent(progress, 70);
    if (progress.Aborted()) return;
    TKVGIFLZWCompressor encode = params.GifLZWCompressor ? params.GifLZWCompressor : DefGIFLZWCompressor;
    // Without a compressor the header is already out, but the abort flag keeps WriteGIFFile from
    // committing.
    if (!encode) return SetAbort(progress);
    encode(out, height, width, bits, picture.indexes.data(), params.GifInterlaced);
    std::vector<uint8_t> tail;
    AppendComments(tail, params.GifComments);
    // The trailer.
    tail.push_back(';');
    out.Write(tail.data(), int64_t(tail.size()));
    if (!progress.Aborted()) ReportPercent(progress, 100);
}

void WriteGIFFile(const std::string& fileName, TKVBitmap& bitmap, TIOParamsVals& params, TKVProgressRec& progress) {
    TAtomicFile file(fileName);
    WriteGIFStream(file.Stream(), bitmap, params, progress);
    // An aborted write leaves the existing file as it was.
    if (!progress.Aborted()) file.Commit();
}

// --- Removing an image

namespace {

// Copies sub-blocks up to the terminator; false when the data end first (what there is is copied).
bool CopySubBlocks(const std::vector<uint8_t>& in, size_t& at, std::vector<uint8_t>* out) {
    while (at < in.size()) {
        const size_t length = in[at];
        // A length running past the data is clamped to its end.
        const size_t end = std::min(in.size(), at + 1 + length);
        if (out) out->insert(out->end(), in.begin() + int64_t(at), in.begin() + int64_t(end));
        at = end;
        if (length == 0) return true;
    }
    return false;
}

}  // namespace

int DeleteGIFImage(const std::string& fileName, int imageIndex, bool save) {
    TMemoryStream file;
    file.LoadFromFile(fileName);
    const std::vector<uint8_t>& in = file.Bytes();
    // Too short or no signature: 0, and nothing is saved.
    if (in.size() < 13 || std::memcmp(in.data(), "GIF", 3) != 0) return 0;
    std::vector<uint8_t> out(in.begin(), in.begin() + 13);
    // The version becomes 89a, since extensions may be copied.
    std::memcpy(out.data() + 3, "89a", 3);
    size_t at = 13;
    if (in[10] & 0x80) {
        // Global table of 3 * 2^(bits) bytes, copied as far as the data reach.
        const size_t table = size_t(3) << ((in[10] & 7) + 1);
        const size_t end = std::min(in.size(), at + table);
        out.insert(out.end(), in.begin() + int64_t(at), in.begin() + int64_t(end));
        at = end;
    }
    int images = 0, kept = 0;
    bool ended = false;
    while (at < in.size() && !ended) {
        const uint8_t introducer = in[at];
        if (introducer == ';') {
            out.push_back(';');
            break;
        }
        if (introducer == '!' && at + 1 < in.size()) {
            // The graphic control extension belongs to the image that follows it.
            const bool dropped = in[at + 1] == 0xF9 && images == imageIndex;
            std::vector<uint8_t>* target = dropped ? nullptr : &out;
            if (target) target->insert(target->end(), in.begin() + int64_t(at), in.begin() + int64_t(at + 2));
            at += 2;
            CopySubBlocks(in, at, target);
        } else if (introducer == ',' && at + 10 <= in.size()) {
            const bool dropped = images == imageIndex;
            size_t end = at + 10;
            if (in[at + 9] & 0x80) end += size_t(3) << ((in[at + 9] & 7) + 1);
            end = std::min(in.size(), end + 1);  // and the code-size byte
            std::vector<uint8_t>* target = dropped ? nullptr : &out;
            if (target) target->insert(target->end(), in.begin() + int64_t(at), in.begin() + int64_t(end));
            at = end;
            // Data ending inside the sub-blocks end the walk.
            ended = !CopySubBlocks(in, at, target);
            if (!dropped) ++kept;
            ++images;
        } else {
            // A byte that opens no known block is stepped over and not copied.
            ++at;
        }
    }
    if (save) {
        // Written even when no image was dropped.
        TAtomicFile target(fileName);
        target.Stream().WriteBuffer(out.data(), int64_t(out.size()));
        target.Commit();
    }
    // Index -1 never matches, so kept then equals the number of images.
    return kept;
}
