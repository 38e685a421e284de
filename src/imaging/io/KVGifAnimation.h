#pragma once
// The picture a viewer shows at one frame of an animated GIF: frames 0 up to the wanted one drawn
// in turn on a canvas of the logical screen, each frame's disposal applied before the next.
#include <functional>
#include <memory>

struct TKVFormatDriver;
class TStream;
class TKVBitmap;
class TIOParamsVals;
struct TKVProgressRec;

// Composes the frame params.GifImageIndex (every frame for -1) from the stream's position into
// bitmap, and returns the number of frames in the file. A file of one frame gives that frame as
// decoded; a composed picture is in the pixel format the wanted frame alone is read in where that
// holds what the canvas shows, else in the canvas's own colours, with its alpha either way. The
// record's image index is the wanted one again afterwards, and its width and height are the
// bitmap's. Two passes at most: the places of all frames, then the pixels up to the wanted one,
// drawn on the one canvas that bitmap becomes. A canvas beyond the picture limits for the stream's
// size is refused before any pixel is read; a damaged frame stops the drawing. Each failure sets
// the abort flag with its reason.
int ComposeGIFFrame(TStream& stream, TKVBitmap& bitmap, TIOParamsVals& params, TKVProgressRec& progress);

struct TGIFFileMap;
struct TGIFKeptCanvas;

// Composes frames of one file call after call, each as ComposeGIFFrame does, from a stream over
// the same bytes at the same position every time. What the first call's walk over the file
// learned is kept for the later ones, which read pixels only. So is the canvas of the frame
// composed last, while the picture limits allow it beside the picture given for the stream's
// size: a later frame of the same canvas size is then drawn on from there, so composing every
// frame in turn reads the pixels once; any other is drawn anew from the first frame.
class TGIFFrameComposer {
public:
    TGIFFrameComposer();
    ~TGIFFrameComposer();
    TGIFFrameComposer(TGIFFrameComposer&&) noexcept;
    TGIFFrameComposer& operator=(TGIFFrameComposer&&) noexcept;

    int Compose(TStream& stream, TKVBitmap& bitmap, TIOParamsVals& params, TKVProgressRec& progress);
    // Frees the kept canvas; what the walk learned stays.
    void DropCanvas();

private:
    std::unique_ptr<TGIFFileMap> map_;
    std::unique_ptr<TGIFKeptCanvas> kept_;
};

// Every frame composed in turn in one walk, each handed to onFrame as the picture a viewer shows
// then (a file's only frame as decoded), with its own fields in the record; returns the number of
// frames. A damaged frame, or one that a canvas within the picture limits cannot take in, sets
// the abort flag with its reason once the frames before it were handed over.
int ComposeGIFFrames(TStream& stream, TIOParamsVals& params, TKVProgressRec& progress,
                     const std::function<void(TKVBitmap& picture)>& onFrame);

// Everything ComposeGIFFrame checks and gives in the record (the frame count, the composed size
// as Width and Height, the frame's own fields, the reason of a refusal), without drawing: each
// frame's pixels up to the wanted one are decoded and dropped, so no canvas is held.
int CheckGIFFrame(TStream& stream, TIOParamsVals& params, TKVProgressRec& progress);

// The registry's record of the format.
extern const TKVFormatDriver KVGifDriver;
// Frames counted from the stream's position, which is kept; 0 when it holds no GIF.
int GetGIFStreamFrameCount(TStream& stream);
