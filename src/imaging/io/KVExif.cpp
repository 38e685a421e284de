/*
 * Moves EXIF fields between a parameter record and a TIFF structure through the TIFF driver's
 * reader and writer; the structure is either inside an "Exif" block or at a stream position.
 * Loading reads the bytes twice: first the fields only, into a scratch record that KVCopyEXIF
 * copies into the caller's, then one page as the thumbnail. Each read has its own abort flag, so a
 * failure only leaves data unset.
 */
#include "imaging/io/KVExif.h"

#include <atomic>

#include "imaging/core/KVBitmap.h"
#include "imaging/core/KVOrientation.h"
#include "imaging/core/KVStreams.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/KVDriverSupport.h"
#include "imaging/core/KVProgress.h"
#include "imaging/io/KVTiff.h"
#include "platform/ByteReader.h"
#include "platform/Classes.h"
#include "platform/ExifOrientation.h"

namespace {

// A TIFF read whose failures only leave fields or the thumbnail unset.
bool ReadQuietly(TKVBitmap* bitmap, TStream& stream, bool thumbnail, bool paramsOnly, TIOParamsVals& params) {
    // The reader reports failure through this local flag, so nothing reaches the caller's progress
    // record.
    std::atomic<bool> failed{false};
    TKVProgressRec progress;
    progress.AbortFlag = &failed;
    int pages = 0;
    ReadTIFFStream(bitmap, stream, pages, thumbnail, true, true, paramsOnly, progress, &params);
    return !failed.load();
}

TKVBitmap& EmptyThumbnail(TIOParamsVals& params) {
    if (!params.ExifThumbnail) params.ExifThumbnail = std::make_unique<TKVBitmap>();
    params.ExifThumbnail->FreeImage();
    return *params.ExifThumbnail;
}

}  // namespace

std::vector<uint8_t> KVSaveEXIFToBuffer(TIOParamsVals& params) {
    TMemoryStream structure;
    std::atomic<bool> failed{false};
    TKVProgressRec progress;
    progress.AbortFlag = &failed;
    WriteTIFFStream(structure, false, nullptr, progress, params);
    // Six bytes, "Exif" and two zeros, come before the TIFF structure; the loaders skip them.
    std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
    block.reserve(block.size() + structure.Bytes().size());
    block.insert(block.end(), structure.Bytes().begin(), structure.Bytes().end());
    return block;
}

bool KVLoadEXIFFromBuffer(const uint8_t* data, int64_t length, int orientation, TIOParamsVals& params) {
    if (length < 0 || !IsExifBlock({data, size_t(length)})) return false;
    // The TIFF structure starts after the six-byte prefix, so its offsets count from there.
    TKVMemStream stream(data + 6, length - 6);
    TIOParamsVals found(params.Owner());
    TKVBitmap& thumbnail = EmptyThumbnail(params);
    ReadQuietly(nullptr, stream, false, true, found);
    KVCopyEXIF(found, params);
    params.SetOrientation(orientation);
    params.ExifHasData = true;
    // The thumbnail is read as image index 1 of the structure, after rewinding the stream for this
    // second pass.
    found.TiffImageIndex = 1;
    stream.SetPosition(0);
    // A thumbnail that fails to read is emptied rather than kept half-filled.
    if (ReadQuietly(&thumbnail, stream, true, false, found)) KVApplyOrientation(thumbnail, params.ExifOrientation);
    else thumbnail.FreeImage();
    return true;
}

bool KVLoadEXIFFromStream(TStream& stream, TIOParamsVals& params) {
    const int64_t start = stream.Position();
    TIOParamsVals found(params.Owner());
    TKVBitmap& thumbnail = EmptyThumbnail(params);
    ReadQuietly(nullptr, stream, false, true, found);
    KVCopyEXIF(found, params);
    params.ExifHasData = true;
    bool read = false;
    // The thumbnail is tried as page 0, then as page 1. A read that succeeds but yields an empty
    // picture counts as a miss.
    for (int page = 0; page < 2 && !read; ++page) {
        stream.SetPosition(start);
        found.TiffImageIndex = page;
        read = ReadQuietly(&thumbnail, stream, true, false, found) && !thumbnail.IsEmpty();
    }
    if (!read) thumbnail.FreeImage();
    stream.SetPosition(start);
    return true;
}

int64_t KVSearchTIFFHeader(TStream& stream) {
    const int64_t start = stream.Position();
    const int64_t size = stream.Size();
    const std::vector<uint8_t> bytes = ReadStreamRest(stream, 131072);
    stream.SetPosition(start);
    const TByteReader r(bytes.data(), int64_t(bytes.size()));
    // Each offset with eight bytes left is tried as two order bytes, a two-byte magic and a
    // four-byte first directory offset. A match at offset 10 of the bytes read returns 10, counted
    // from the start position.
    for (int64_t i = 0; i + 8 <= r.Size(); ++i) {
        const uint16_t order = r.U16LEAt(i);
        if (order != 0x4949 && order != 0x4D4D) continue;
        const bool little = order == 0x4949;
        const uint16_t magic = little ? r.U16LEAt(i + 2) : r.U16BEAt(i + 2);
        const uint32_t first = little ? r.U32LEAt(i + 4) : r.U32BEAt(i + 4);
        // A first directory offset beyond the whole stream rejects the candidate.
        if (int64_t(first) >= size) continue;
        if (magic == 42 || magic == 0x4F52 || magic == 0x5352) return i;
    }
    return -1;
}

void KVCopyEXIF(const TIOParamsVals& source, TIOParamsVals& target) {
    // The slice assignment below overwrites ExifHasData too, so the target's value is saved and
    // then restored.
    const bool hasData = target.ExifHasData;
    static_cast<TKVExifFields&>(target) = static_cast<const TKVExifFields&>(source);
    target.ExifHasData = hasData;
    // The TIFF reader keeps tag 270 with the TIFF fields.
    target.ExifImageDescription = source.TiffImageDescription;
    // Orientation and resolution go through the record's setters rather than only the slice copy.
    target.SetOrientation(source.ExifOrientation);
    target.SetDpiXFloat(source.ExifXResolution);
    target.SetDpiYFloat(source.ExifYResolution);
    target.ExifMakerNote.Assign(source.ExifMakerNote);
}
