#include "imaging/io/KVGifAnimation.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "imaging/core/KVBitmap.h"
#include "imaging/core/KVMask.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/KVFormatDriver.h"
#include "imaging/io/KVDriverSupport.h"
#include "imaging/io/KVGifFilter.h"
#include "imaging/core/KVProgress.h"
#include "platform/PictureLimits.h"

namespace {

std::string ImageName(int index) { return "image " + std::to_string(index + 1); }

// A pixel as the class library's colour value (0x00BBGGRR), which fills take.
double ColorValue(const TKVRGB& c) { return double(c.r | c.g << 8 | c.b << 16); }

// An index past the table reads as black.
TKVRGB Entry(const std::vector<TKVRGB>& table, int index) {
    return size_t(index) < table.size() ? table[size_t(index)] : TKVRGB{};
}

// While frames are drawn, the canvas with its alpha and one frame's indexes are held at once; the
// frame's share is counted in whole bits a canvas pixel, rounded up.
int HeldBitsPerCanvasPixel(int64_t canvasPixels, int64_t framePixels) {
    return 32 + int((framePixels * 8 + canvasPixels - 1) / canvasPixels);
}

struct TFrameRect {
    int left = 0, top = 0, width = 0, height = 0;
};

TFrameRect RectOf(const TGIFImage& frame) { return {frame.left, frame.top, frame.width, frame.height}; }

// What the places of the frames up to the wanted one ask for, read before any pixel.
struct TCanvasPlan {
    int count = 0;        // images in the file
    int last = -1;        // the last frame to draw: before the refused one, if one is
    int width = 0, height = 0;
    std::string refusal;  // why the canvas cannot take in a frame
};

// Reads every descriptor of the file: the canvas takes in the screen and every frame up to the
// wanted one, wherever they lie (one frame may widen it and another heighten it). Those places
// come from the file, so the whole canvas must be one the file's bytes can account for.
TCanvasPlan PlanCanvas(TGIFReader& reader, int wanted, int64_t inputBytes, const TIOParamsVals& params) {
    TCanvasPlan plan;
    std::vector<TFrameRect> frames;
    TGIFImage image;
    while (reader.NextImage(image))
        if (wanted < 0 || image.index <= wanted) frames.push_back(RectOf(image));
    plan.count = reader.Count();
    plan.last = int(frames.size()) - 1;
    if (plan.count < 2) return plan;
    int64_t largestFrame = 0;
    int width = 0, height = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const TFrameRect& frame = frames[i];
        width = std::max({width, params.GifWinWidth, frame.left + frame.width});
        height = std::max({height, params.GifWinHeight, frame.top + frame.height});
        largestFrame = std::max(largestFrame, int64_t(frame.width) * frame.height);
        const int bits = width > 0 && height > 0 ? HeldBitsPerCanvasPixel(int64_t(width) * height, largestFrame) : 32;
        const std::string problem = PictureSizeProblem(width, height, bits, inputBytes);
        if (!problem.empty()) {
            plan.refusal = "the canvas of " + ImageName(int(i)) + ": " + problem;
            plan.last = int(i) - 1;
            return plan;
        }
        plan.width = width, plan.height = height;
    }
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
                row[x] = Entry(frame.colorMap, indexes[x]);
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

// The pixel format the frame alone is read in: the composed picture is given in it too.
TKVPixelFormat FrameFormat(const std::vector<TKVRGB>& map, bool native) {
    if (map.size() == 2 && map[0] == TKVRGB{0, 0, 0} && map[1] == TKVRGB{255, 255, 255}) return kv1Bit;
    return native ? kv8Paletted : kv24RGB;
}

// The header and the places of the frames; false, with the reason, when no frame can be given.
bool PlanFrames(TGIFReader& reader, int wanted, int64_t inputBytes, TIOParamsVals& params, TKVProgressRec& progress,
                TCanvasPlan& plan) {
    if (!reader.ReadHeader()) return false;
    plan = PlanCanvas(reader, wanted, inputBytes, params);
    params.SetImageCount(plan.count);
    if (plan.last < 0 && plan.refusal.empty()) {
        const int first = std::max(wanted, 0);
        progress.Fail(reader.CutShort() ? "the data end before " + ImageName(first)
                                        : "there is no " + ImageName(first) + ": the file holds 0");
    }
    return !progress.Aborted();
}

// The pixels of every frame up to the planned last one, each drawn when there is a canvas; each
// one's fields go into the record before afterFrame is told.
void ReadPlannedFrames(TGIFReader& reader, const TCanvasPlan& plan, TGIFCanvas* canvas, TIOParamsVals& params,
                       TKVProgressRec& progress, const std::function<void()>& afterFrame = {}) {
    reader.Rewind();
    progress.PercentFactor = 100.0 / plan.count;
    TGIFImage frame;
    int read = -1;
    while (read < plan.last && !progress.Aborted() && reader.NextImage(frame) && reader.ReadPixels(frame)) {
        if (canvas) canvas->Draw(frame);
        TakeGIFImageFields(frame, params);
        progress.Report(frame.index);
        if (afterFrame) afterFrame();
        read = frame.index;
    }
    // A file changed between the passes.
    if (!progress.Aborted() && read < plan.last) progress.Fail("the data end before " + ImageName(read + 1));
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

}  // namespace

int ComposeGIFFrame(TStream& stream, TKVBitmap& bitmap, TIOParamsVals& params, TKVProgressRec& progress) {
    bitmap.RemoveAlphaChannel();
    const int64_t start = stream.Position();
    const int wanted = params.GifImageIndex;
    TGIFReader reader(stream, progress, params);
    TCanvasPlan plan;
    if (PlanFrames(reader, wanted, stream.Size() - start, params, progress, plan)) {
        if (!plan.refusal.empty()) {
            progress.Fail(plan.refusal);
        } else if (plan.count == 1) {
            ReadOnlyFrame(stream, start, bitmap, params, progress);
        } else {
            TGIFCanvas canvas(bitmap, params.GifBackground);
            canvas.Allocate(plan.width, plan.height);
            ReadPlannedFrames(reader, plan, &canvas, params, progress);
            const TKVPixelFormat format = FrameFormat(params.ColorMap, params.IsNativePixelFormat);
            if (!progress.Aborted() && bitmap.GetPixelFormat() != format) bitmap.ConvertPixelFormat(format);
        }
        // The size read is that of the picture given, not of the frame's own patch: a page made
        // from it must hold the whole canvas.
        if (!progress.Aborted()) params.Width = bitmap.GetWidth(), params.Height = bitmap.GetHeight();
    }
    params.SetImageIndex(wanted);
    return plan.count;
}

int CheckGIFFrame(TStream& stream, TIOParamsVals& params, TKVProgressRec& progress) {
    const int wanted = params.GifImageIndex;
    TGIFReader reader(stream, progress, params);
    TCanvasPlan plan;
    if (PlanFrames(reader, wanted, stream.Size() - stream.Position(), params, progress, plan)) {
        if (!plan.refusal.empty()) {
            progress.Fail(plan.refusal);
        } else {
            ReadPlannedFrames(reader, plan, nullptr, params, progress);
            if (plan.count > 1) params.Width = plan.width, params.Height = plan.height;
        }
    }
    params.SetImageIndex(wanted);
    return plan.count;
}

int ComposeGIFFrames(TStream& stream, TIOParamsVals& params, TKVProgressRec& progress,
                     const std::function<void(TKVBitmap& picture)>& onFrame) {
    const int64_t start = stream.Position();
    TGIFReader reader(stream, progress, params);
    TCanvasPlan plan;
    TKVBitmap picture;
    if (!PlanFrames(reader, -1, stream.Size() - start, params, progress, plan)) return plan.count;
    if (plan.count == 1) {
        ReadOnlyFrame(stream, start, picture, params, progress);
        if (!progress.Aborted()) onFrame(picture);
    } else if (plan.last >= 0) {
        TGIFCanvas canvas(picture, params.GifBackground);
        canvas.Allocate(plan.width, plan.height);
        ReadPlannedFrames(reader, plan, &canvas, params, progress, [&] { onFrame(picture); });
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
