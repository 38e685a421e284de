#pragma once
// The GIF driver: reads one image of a GIF file with its transparency mask (8 bits, 0 where
// transparent), counts the images, writes a single-image GIF and removes an image from a
// file. The LZW coding goes through the record's hooks, else the library-wide ones.
// The extended library's TGIFGraphic reads these files too; this driver stays apart because it fills the
// image library's bitmap and parameter record and stops by the abort flag instead of raising.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/KVPixelTypes.h"

class TStream;
class TReadAheadStream;
class TKVBitmap;
class TKVMask;
class TIOParamsVals;
struct TKVProgressRec;

// One image of a GIF file as the reader meets it.
struct TGIFImage {
    int index = 0;  // counted from 0
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int tableBits = 1;
    std::vector<TKVRGB> colorMap;  // its own table, else the file's
    // From the graphic control extension before it.
    bool transparent = false;
    uint8_t transparentIndex = 0, disposal = 0;
    uint16_t delay = 0;
    std::vector<uint8_t> indexes;  // width x height from the top, once its pixels are read
};

// A GIF's header as read, with the file's own colour table.
struct TGIFHeader {
    std::string version;
    int screenWidth = 0, screenHeight = 0, ratio = 0;
    std::vector<TKVRGB> globalTable;
    uint8_t backgroundIndex = 0;
    int64_t firstBlock = 0;  // where the blocks after the header start
};

// Where a reading stands between two images.
struct TGIFPlace {
    int64_t position = 0;
    int count = 0;  // images met before it
    std::vector<uint8_t> ahead;  // the stream's bytes from there on that the reading holds already
};

// Reads a GIF's blocks in order in one pass from the stream's position: the header, then image
// after image, the pixels of an image only when asked for. Failures set the abort flag with
// their reason.
class TGIFReader {
public:
    TGIFReader(TStream& stream, TKVProgressRec& progress, TIOParamsVals& params);
    // Leaves the stream where the reading ended.
    ~TGIFReader();
    // The header and the file's colour table into the record.
    bool ReadHeader();
    // The next image's place, colours and graphic control; false at the trailer or where the
    // data end. Every comment passed on the way joins the record's.
    bool NextImage(TGIFImage& image);
    // The pixels of the image NextImage gave last.
    bool ReadPixels(TGIFImage& image);
    // Back to the first image for another pass; the comments are not taken twice.
    void Rewind();
    // What ReadHeader read, and where the reading stands: between two images, another reader of
    // the same stream goes on from there by Resume.
    const TGIFHeader& Header() const { return header_; }
    TGIFPlace Place() const;
    // Goes on from a place an earlier reader of the same stream reached between images, as if
    // this reader had read the header and walked there; comments met from there on are not taken.
    void Resume(const TGIFHeader& header, TGIFPlace place);
    // The images met so far, one cut short after its descriptor included.
    int Count() const { return count_; }
    // The blocks ended without the trailer.
    bool CutShort() const { return cutShort_; }

private:
    bool SkipPixels();
    // The header's fields into the record, comments emptied.
    void TakeHeaderFields();

    // The stream read ahead in large pieces: a walk over many small blocks would otherwise cost
    // a read of the file for each byte.
    std::unique_ptr<TReadAheadStream> stream_;
    TKVProgressRec& progress_;
    TIOParamsVals& params_;
    TGIFHeader header_;
    int count_ = 0;
    bool cutShort_ = false, pixelsPending_ = false, takeComments_ = true;
};

// "image N", counted from 1, as the reasons name an image.
std::string GIFImageName(int index);
// Why the image of index, which the file does not hold, cannot be read: its blocks ended before
// it, or it holds count images.
std::string GIFMissingImageReason(int index, int count, bool cutShort);
// The colour of a table's index; one past the table reads as black.
TKVRGB GIFTableEntry(const std::vector<TKVRGB>& table, int index);

// The image's fields into the record: its place, size, graphic control and colours.
void TakeGIFImageFields(const TGIFImage& image, TIOParamsVals& params);

// Reads the image params.GifImageIndex; failures set the abort flag. imageCount receives the
// number of images in the file. Without noMask a mask is made and kept only when the image has
// transparent pixels; otherwise mask is reset.
void ReadGIFStream(TStream& stream, TKVBitmap& bitmap, int& imageCount, bool noMask, std::unique_ptr<TKVMask>& mask,
                   bool paramsOnly, TKVProgressRec& progress, TIOParamsVals& params);
// Writes the bitmap as a one-image GIF at params.BitsPerSample bits; an alpha channel becomes the
// transparent index, each comment its own extension. A side above 65,535 pixels sets the abort
// flag and writes nothing.
void WriteGIFStream(TStream& stream, TKVBitmap& bitmap, TIOParamsVals& params, TKVProgressRec& progress);
// Replaces the file only once the whole picture is written.
void WriteGIFFile(const std::string& fileName, TKVBitmap& bitmap, TIOParamsVals& params, TKVProgressRec& progress);
// The file without image imageIndex and the graphic control extension before it; written back
// when save is set. Returns the number of images kept (all of them for index -1: the count).
int DeleteGIFImage(const std::string& fileName, int imageIndex, bool save);
