#pragma once
// The GIF files a run composes frames of, each with its composer while the file is unchanged:
// the places of a file's frames are learned once in the run, and the canvas of the frame composed
// last is kept for the next frame of that file.
#include <map>
#include <string>

#include "imaging/io/KVGifAnimation.h"
#include "pdf/PictureFile.h"

class TGifComposers {
public:
    // The file's composer, made anew when the file changed since. Only the file asked for last
    // keeps a canvas, so that a run holds one at most.
    TGIFFrameComposer& For(const std::string& fileName);

private:
    struct TFile {
        TFileIdentity identity;
        TGIFFrameComposer composer;
    };
    std::map<std::string, TFile> files_;
    TGIFFrameComposer* last_ = nullptr;
};
