#include "imaging/io/KVGifAnimation.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "imaging/core/KVBitmap.h"
#include "imaging/core/KVBits.h"
#include "imaging/core/KVMask.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/KVFormatDriver.h"
#include "imaging/io/KVDriverSupport.h"
#include "imaging/io/KVGifFilter.h"
#include "imaging/core/KVProgress.h"
#include "platform/PictureLimits.h"

namespace {

// A pixel as the class library's colour value (0x00BBGGRR), which fills take.
double ColorValue(const TKVRGB& c) { return double(c.r | c.g << 8 | c.b << 16); }

// While frames are drawn, the canvas with its alpha and one frame's indexes are held at once; the
// frame's share is counted in whole bits a canvas pixel, rounded up.
int HeldBitsPerCanvasPixel(int64_t canvasPixels, int64_t framePixels) {
    return 32 + int((framePixels * 8 + canvasPixels - 1) / canvasPixels);
}

struct TFrameRect {
    int left = 0, top = 0, width = 0, height = 0;
};

TFrameRect RectOf(const TGIFImage& frame) { return {frame.left, frame.top, frame.width, frame.height}; }

// The canvas that composing up to a frame takes: the screen and every frame up to it taken in.
struct TCanvasSize {
    int width = 0, height = 0;
    int64_t largestFrame = 0;  // in pixels; its indexes are held beside the canvas while it is drawn
};

}  // namespace

// What a walk over every block of the file learns before any pixel is read.
struct TGIFFileMap {
    TGIFHeader header;
    TStringList comments;
    int count = 0;  // images in the file
    bool cutShort = false;
    // The canvas up to each frame, while one within the picture limits can take the frames in.
    std::vector<TCanvasSize> canvases;
    std::string refusal;  // why no canvas can take in frame canvases.size()
};

namespace {

// Reads every descriptor of the file: the canvas takes in the screen and every frame up to the
// wanted one, wherever they lie (one frame may widen it and another heighten it). Those places
// come from the file, so the whole canvas must be one the file's bytes can account for.
std::unique_ptr<TGIFFileMap> MapFile(TGIFReader& reader, int64_t inputBytes, const TIOParamsVals& params) {
    auto map = std::make_unique<TGIFFileMap>();
    map->header = reader.Header();
    TCanvasSize canvas;
    TGIFImage image;
    while (reader.NextImage(image)) {
        if (!map->refusal.empty()) continue;
        canvas.width = std::max({canvas.width, map->header.screenWidth, image.left + image.width});
        canvas.height = std::max({canvas.height, map->header.screenHeight, image.top + image.height});
        canvas.largestFrame = std::max(canvas.largestFrame, int64_t(image.width) * image.height);
        const int64_t pixels = int64_t(canvas.width) * canvas.height;
        const int bits = pixels > 0 ? HeldBitsPerCanvasPixel(pixels, canvas.largestFrame) : 32;
        const std::string problem = PictureSizeProblem(canvas.width, canvas.height, bits, inputBytes);
        if (problem.empty()) map->canvases.push_back(canvas);
        else map->refusal = "the canvas of " + GIFImageName(image.index) + ": " + problem;
    }
    map->count = reader.Count();
    map->cutShort = reader.CutShort();
    map->comments = params.GifComments;
    return map;
}

// What composing up to the wanted frame takes.
struct TCanvasPlan {
    int count = 0;  // images in the file
    int last = -1;  // the last frame to draw: before the refused one, if one is
    TCanvasSize canvas;
    std::string refusal;  // why the canvas cannot take in a frame
};

TCanvasPlan PlanCanvas(const TGIFFileMap& map, int wanted) {
    TCanvasPlan plan;
    plan.count = map.count;
    plan.last = wanted < 0 ? map.count - 1 : std::min(wanted, map.count - 1);
    // One image is given as it is decoded, on no canvas.
    if (map.count < 2) return plan;
    if (plan.last >= int(map.canvases.size())) {
        plan.refusal = map.refusal;
        plan.last = int(map.canvases.size()) - 1;
    }
    if (plan.last >= 0) plan.canvas = map.canvases[size_t(plan.last)];
    return plan;
}

// The picture a viewer shows: each frame drawn over the ones before, as their disposal leaves them.
class TGIFCanvas {
public:
    TGIFCanvas(TKVBitmap& bitmap, const TKVRGB& background) : bitmap_(bitmap), background_(background) {}

    // Everything in the background colour, transparent.
    void Allocate(int width, int height) {
        bitmap_.AllocateUnfilled(width, height, kv24RGB);
        bitmap_.FillRect(0, 0, width - 1, height - 1, ColorValue(background_));
        bitmap_.GetAlphaChannel()->FillRect(0, 0, width - 1, height - 1, 0);
    }

    bool Holds(const TGIFImage& frame) {
        return frame.left + frame.width <= bitmap_.GetWidth() && frame.top + frame.height <= bitmap_.GetHeight();
    }

    // The frame's opaque pixels over the canvas, once the frame before is disposed of.
    void Draw(const TGIFImage& frame) {
        TKVBitmap& alpha = *bitmap_.GetAlphaChannel();
        if (previousDisposal_ == 2) {
            const int x2 = previous_.left + previous_.width - 1, y2 = previous_.top + previous_.height - 1;
            bitmap_.FillRect(previous_.left, previous_.top, x2, y2, ColorValue(background_));
            alpha.FillRect(previous_.left, previous_.top, x2, y2, 0);
        }
        for (int y = 0; y < frame.height; ++y) {
            auto* row = reinterpret_cast<TKVRGB*>(bitmap_.GetScanline(frame.top + y)) + frame.left;
            uint8_t* opacity = alpha.GetScanline(frame.top + y) + frame.left;
            const uint8_t* indexes = &frame.indexes[size_t(y) * frame.width];
            for (int x = 0; x < frame.width; ++x) {
                if (frame.transparent && indexes[x] == frame.transparentIndex) continue;
                row[x] = GIFTableEntry(frame.colorMap, indexes[x]);
                opacity[x] = 255;
            }
        }
        alpha.SetFull(false);
        previous_ = RectOf(frame);
        previousDisposal_ = frame.disposal;
    }

private:
    TKVBitmap& bitmap_;
    TKVRGB background_;
    TFrameRect previous_;
    int previousDisposal_ = 0;
};

void CopyMaskToAlpha(const TKVMask& mask, TKVBitmap& frame) {
    TKVBitmap& alpha = *frame.GetAlphaChannel();
    for (int y = 0; y < std::min(mask.Height(), alpha.GetHeight()); ++y)
        std::memcpy(alpha.GetScanline(y), mask.GetScanline(y), size_t(std::min(mask.Width(), alpha.GetWidth())));
    alpha.SetFull(false);
}

bool IsBlackOrWhite(const TKVRGB& c) { return c == TKVRGB{0, 0, 0} || c == TKVRGB{255, 255, 255}; }

// Whether every pixel the canvas shows is black or white; a transparent one shows none.
bool ShowsOnlyBlackAndWhite(TKVBitmap& canvas) {
    TKVBitmap& alpha = *canvas.GetAlphaChannel();
    for (int y = 0; y < canvas.GetHeight(); ++y) {
        const auto* row = reinterpret_cast<const TKVRGB*>(canvas.GetScanline(y));
        const uint8_t* opacity = alpha.GetScanline(y);
        for (int x = 0; x < canvas.GetWidth(); ++x)
            if (opacity[x] != 0 && !IsBlackOrWhite(row[x])) return false;
    }
    return true;
}

// The canvas in one bit a pixel, pixel for pixel (a threshold at the picture's mean would turn a
// canvas of black alone white); a transparent pixel is white, as a page shows it. The alpha stays.
void ToBlackAndWhite(TKVBitmap& canvas) {
    TKVBitmap bits;
    bits.Allocate(canvas.GetWidth(), canvas.GetHeight(), kv1Bit);
    TKVBitmap& alpha = *canvas.GetAlphaChannel();
    for (int y = 0; y < canvas.GetHeight(); ++y) {
        const auto* row = reinterpret_cast<const TKVRGB*>(canvas.GetScanline(y));
        const uint8_t* opacity = alpha.GetScanline(y);
        uint8_t* out = bits.GetScanline(y);
        for (int x = 0; x < canvas.GetWidth(); ++x)
            if (opacity[x] == 0 || row[x].g == 255) KVSetBit(out, x, true);
    }
    canvas.AssignImage(bits);
}

// Whether a palette holds every colour of the canvas, those under transparent pixels too: the
// frames' tables together may hold more.
bool FitsPalette(TKVBitmap& canvas) {
    std::unordered_set<uint32_t> colours;
    for (int y = 0; y < canvas.GetHeight(); ++y) {
        const auto* row = reinterpret_cast<const TKVRGB*>(canvas.GetScanline(y));
        for (int x = 0; x < canvas.GetWidth(); ++x) {
            colours.insert(uint32_t(row[x].r | row[x].g << 8 | row[x].b << 16));
            if (colours.size() > 256) return false;
        }
    }
    return true;
}

// The composed picture in the pixel format the frame alone is read in, where that format holds
// what the canvas shows; else in the canvas's own colours, which one bit a pixel over colours of
// earlier frames, or one palette over the colours of several tables, would otherwise lose.
void GiveInFrameFormat(TKVBitmap& canvas, const std::vector<TKVRGB>& map, bool native) {
    if (map.size() == 2 && map[0] == TKVRGB{0, 0, 0} && map[1] == TKVRGB{255, 255, 255}) {
        if (ShowsOnlyBlackAndWhite(canvas)) ToBlackAndWhite(canvas);
    } else if (native && FitsPalette(canvas)) {
        canvas.ConvertPixelFormat(kv8Paletted);
    }
}

// The reader goes on at a place between images of the mapped file, the record as a walk there
// leaves it.
void ResumeMapped(TGIFReader& reader, const TGIFFileMap& map, TGIFPlace place, TIOParamsVals& params) {
    reader.Resume(map.header, std::move(place));
    params.GifComments = map.comments;
}

// The header and the places of the frames, walked now unless an earlier walk mapped the file (the
// reader then stands after the header as if it had read it); false, with the reason, when no
// frame can be given.
bool PlanFrames(TGIFReader& reader, std::unique_ptr<TGIFFileMap>& map, int wanted, int64_t inputBytes,
                TIOParamsVals& params, TKVProgressRec& progress, TCanvasPlan& plan) {
    if (map) {
        ResumeMapped(reader, *map, {map->header.firstBlock, 0, {}}, params);
    } else {
        if (!reader.ReadHeader()) return false;
        map = MapFile(reader, inputBytes, params);
    }
    plan = PlanCanvas(*map, wanted);
    params.SetImageCount(plan.count);
    if (plan.last < 0 && plan.refusal.empty()) {
        progress.Fail(GIFMissingImageReason(std::max(wanted, 0), map->count, map->cutShort));
    }
    return !progress.Aborted();
}

// The pixels of every frame from where the reader stands up to the last one, each drawn when
// there is a canvas; each one's fields go into the record before afterFrame is told.
void ReadFramesUpTo(TGIFReader& reader, int last, int count, TGIFCanvas* canvas, TIOParamsVals& params,
                    TKVProgressRec& progress, const std::function<void()>& afterFrame = {}) {
    progress.PercentFactor = 100.0 / count;
    TGIFImage frame;
    int read = reader.Count() - 1;
    while (read < last && !progress.Aborted() && reader.NextImage(frame) && reader.ReadPixels(frame)) {
        if (canvas && !canvas->Holds(frame)) {
            progress.Fail(GIFImageName(frame.index) + " lies outside the canvas: the file changed while it was read");
            return;
        }
        if (canvas) canvas->Draw(frame);
        TakeGIFImageFields(frame, params);
        progress.Report(frame.index);
        if (afterFrame) afterFrame();
        read = frame.index;
    }
    // A file that changed while it was read.
    if (!progress.Aborted() && read < last) progress.Fail("the data end before " + GIFImageName(read + 1));
}

// A file of one image: the image as decoded, its transparency as alpha.
void ReadOnlyFrame(TStream& stream, int64_t start, TKVBitmap& bitmap, TIOParamsVals& params, TKVProgressRec& progress) {
    std::unique_ptr<TKVMask> mask;
    int count = 0;
    stream.SetPosition(start);
    params.SetImageIndex(0);
    ReadGIFStream(stream, bitmap, count, false, mask, false, progress, params);
    if (!progress.Aborted() && mask) CopyMaskToAlpha(*mask, bitmap);
}

// A canvas kept for a later frame is held beside the picture given, a second canvas with its alpha.
bool FitsKeptBesidePicture(const TCanvasSize& canvas, int64_t inputBytes) {
    const int bits = HeldBitsPerCanvasPixel(int64_t(canvas.width) * canvas.height, canvas.largestFrame) + 32;
    return PictureSizeProblem(canvas.width, canvas.height, bits, inputBytes).empty();
}

}  // namespace

// The canvas of the frame composed last, kept for a later frame to go on from.
struct TGIFKeptCanvas {
    explicit TGIFKeptCanvas(const TKVRGB& background) : painter(canvas, background) {}
    TKVBitmap canvas;
    TGIFCanvas painter;  // with what the frame drawn last leaves to dispose of
    int frame = -1;
    TGIFPlace next;  // where the blocks after that frame start
};

namespace {

// Draws up to the planned frame on the kept canvas, going on from the frame it shows when that
// lies before and the canvas has the planned size, else anew from the first frame (growing the
// canvas in place would hold it twice beside the picture); bitmap gets a copy. Nothing is kept
// after a failure.
void ComposeOnKeptCanvas(TGIFReader& reader, const TGIFFileMap& map, const TCanvasPlan& plan,
                         std::unique_ptr<TGIFKeptCanvas>& kept, TKVBitmap& bitmap, TIOParamsVals& params,
                         TKVProgressRec& progress) {
    const TCanvasSize& size = plan.canvas;
    if (kept && kept->frame < plan.last && kept->canvas.GetWidth() == size.width &&
        kept->canvas.GetHeight() == size.height) {
        ResumeMapped(reader, map, std::move(kept->next), params);
    } else {
        kept.reset();
        kept = std::make_unique<TGIFKeptCanvas>(params.GifBackground);
        kept->painter.Allocate(size.width, size.height);
        reader.Rewind();
    }
    ReadFramesUpTo(reader, plan.last, plan.count, &kept->painter, params, progress);
    if (progress.Aborted()) {
        kept.reset();
        return;
    }
    kept->frame = plan.last;
    kept->next = reader.Place();
    bitmap.Assign(&kept->canvas);
}

// ComposeGIFFrame, with the map of an earlier call and, given kept, on a canvas kept for a later
// call when the picture limits allow it.
int ComposeFrame(TStream& stream, TKVBitmap& bitmap, TIOParamsVals& params, TKVProgressRec& progress,
                 std::unique_ptr<TGIFFileMap>& map, std::unique_ptr<TGIFKeptCanvas>* kept) {
    bitmap.RemoveAlphaChannel();
    const int64_t start = stream.Position();
    const int64_t inputBytes = stream.Size() - start;
    const int wanted = params.GifImageIndex;
    TGIFReader reader(stream, progress, params);
    TCanvasPlan plan;
    if (PlanFrames(reader, map, wanted, inputBytes, params, progress, plan)) {
        if (!plan.refusal.empty()) {
            progress.Fail(plan.refusal);
        } else if (plan.count == 1) {
            ReadOnlyFrame(stream, start, bitmap, params, progress);
        } else {
            if (kept && FitsKeptBesidePicture(plan.canvas, inputBytes)) {
                ComposeOnKeptCanvas(reader, *map, plan, *kept, bitmap, params, progress);
            } else {
                if (kept) kept->reset();
                TGIFCanvas canvas(bitmap, params.GifBackground);
                canvas.Allocate(plan.canvas.width, plan.canvas.height);
                reader.Rewind();
                ReadFramesUpTo(reader, plan.last, plan.count, &canvas, params, progress);
            }
            if (!progress.Aborted()) GiveInFrameFormat(bitmap, params.ColorMap, params.IsNativePixelFormat);
        }
        // The size read is that of the picture given, not of the frame's own patch: a page made
        // from it must hold the whole canvas.
        if (!progress.Aborted()) params.Width = bitmap.GetWidth(), params.Height = bitmap.GetHeight();
    }
    params.SetImageIndex(wanted);
    return plan.count;
}

}  // namespace

int ComposeGIFFrame(TStream& stream, TKVBitmap& bitmap, TIOParamsVals& params, TKVProgressRec& progress) {
    std::unique_ptr<TGIFFileMap> map;
    return ComposeFrame(stream, bitmap, params, progress, map, nullptr);
}

TGIFFrameComposer::TGIFFrameComposer() = default;
TGIFFrameComposer::~TGIFFrameComposer() = default;
TGIFFrameComposer::TGIFFrameComposer(TGIFFrameComposer&&) noexcept = default;
TGIFFrameComposer& TGIFFrameComposer::operator=(TGIFFrameComposer&&) noexcept = default;

int TGIFFrameComposer::Compose(TStream& stream, TKVBitmap& bitmap, TIOParamsVals& params, TKVProgressRec& progress) {
    return ComposeFrame(stream, bitmap, params, progress, map_, &kept_);
}

void TGIFFrameComposer::DropCanvas() { kept_.reset(); }

int CheckGIFFrame(TStream& stream, TIOParamsVals& params, TKVProgressRec& progress) {
    const int wanted = params.GifImageIndex;
    TGIFReader reader(stream, progress, params);
    std::unique_ptr<TGIFFileMap> map;
    TCanvasPlan plan;
    if (PlanFrames(reader, map, wanted, stream.Size() - stream.Position(), params, progress, plan)) {
        if (!plan.refusal.empty()) {
            progress.Fail(plan.refusal);
        } else {
            reader.Rewind();
            ReadFramesUpTo(reader, plan.last, plan.count, nullptr, params, progress);
            if (plan.count > 1) params.Width = plan.canvas.width, params.Height = plan.canvas.height;
        }
    }
    params.SetImageIndex(wanted);
    return plan.count;
}

int ComposeGIFFrames(TStream& stream, TIOParamsVals& params, TKVProgressRec& progress,
                     const std::function<void(TKVBitmap& picture)>& onFrame) {
    const int64_t start = stream.Position();
    TGIFReader reader(stream, progress, params);
    std::unique_ptr<TGIFFileMap> map;
    TCanvasPlan plan;
    TKVBitmap picture;
    if (!PlanFrames(reader, map, -1, stream.Size() - start, params, progress, plan)) return plan.count;
    if (plan.count == 1) {
        ReadOnlyFrame(stream, start, picture, params, progress);
        if (!progress.Aborted()) onFrame(picture);
    } else if (plan.last >= 0) {
        TGIFCanvas canvas(picture, params.GifBackground);
        canvas.Allocate(plan.canvas.width, plan.canvas.height);
        reader.Rewind();
        ReadFramesUpTo(reader, plan.last, plan.count, &canvas, params, progress, [&] { onFrame(picture); });
    }
    if (!plan.refusal.empty()) progress.Fail(plan.refusal);
    return plan.count;
}

namespace {

// The header of the frame the record asks for; returns the number of frames.
int ReadGifHeader(TStream& stream, TIOParamsVals& params, TKVProgressRec& progress) {
    TKVBitmap unused;
    std::unique_ptr<TKVMask> mask;
    int count = 0;
    ReadGIFStream(stream, unused, count, true, mask, true, progress, params);
    return count;
}

bool IsGif(TStream& stream) {
    const TKVStreamPrefix p(stream);
    return p.size > 13 && p.Starts("GIF");
}

// An animated picture is composed up to the frame the record asks for.
void ReadGif(TStream& stream, TKVBitmap& bitmap, TIOParamsVals& params, TKVProgressRec& progress) {
    ComposeGIFFrame(stream, bitmap, params, progress);
}

}  // namespace

int GetGIFStreamFrameCount(TStream& stream) {
    const int64_t start = stream.Position();
    TIOParamsVals params(nullptr);
    std::atomic<bool> aborted{false};
    TKVProgressRec progress;
    progress.AbortFlag = &aborted;
    const int count = ReadGifHeader(stream, params, progress);
    stream.SetPosition(start);
    return count;
}

const TKVFormatDriver KVGifDriver{.FileType = kvftGIF,
                                  .IsFormat = IsGif,
                                  .ReadHeader = [](TStream& stream, TIOParamsVals& params,
                                                   TKVProgressRec& progress) { ReadGifHeader(stream, params, progress); },
                                  .Read = ReadGif,
                                  .Write = WriteGIFStream,
                                  .PageCount = GetGIFStreamFrameCount};
