/*
 * Gives each GIF name one composer, remade when its file changes; switching names drops the
 * previous composer's canvas.
 */
#include "app/engine/GifComposers.h"

TGIFFrameComposer& TGifComposers::For(const std::string& fileName) {
    const TFileIdentity identity = FileIdentityOf(fileName);
    TFile& file = files_[fileName];
    if (!(file.identity == identity)) file = {identity, TGIFFrameComposer()};
    if (last_ && last_ != &file.composer) last_->DropCanvas();
    last_ = &file.composer;
    return file.composer;
}
