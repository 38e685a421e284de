/*
 * Loads preview pictures on one worker thread. Each Load or Cancel bumps a generation counter
 * under the mutex and aborts the load in progress through running_. The thread takes only the
 * latest pending request and passes its result to done_ only if no newer generation has begun.
 * Callers must still compare generations when the result arrives, since a request can come in
 * after that check. Destruction stops the thread and waits for it.
 */
#include "imaging/view/KVPreviewLoader.h"

#include <algorithm>

#include "imaging/core/KVBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/KVFileFormats.h"
#include "imaging/io/KestovaIO.h"

bool LoadPreviewPicture(TKestovaIO& io, TKVBitmap& bitmap, const std::string& path, int width, int height) {
    // These parameters are set before loading because they steer how LoadFromFile decodes; bitmap
    // must be the one attached to io, since io loads into that one.
    io.Params().JpegEnableAdjustOrientation = io.Params().TiffEnableAdjustOrientation = true;
    io.Params().JpegScale = 0;
    io.Params().Width = width;
    io.Params().Height = height;
    io.LoadFromFile(path);
    if (io.AbortFlag || io.Params().FileType == kvftNone) return false;
    FlattenOverBackground(bitmap, clWhite);
    return true;
}

TKVPreviewLoader::TResult::TResult() = default;
TKVPreviewLoader::TResult::~TResult() = default;

TKVPreviewLoader::TKVPreviewLoader(TProgress progress, TDone done)
    : progress_(std::move(progress)), done_(std::move(done)), thread_([this] { Run(); }) {}

TKVPreviewLoader::~TKVPreviewLoader() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Bumping the generation also stops a read that is just finishing from being passed to
        // done_.
        ++generation_;
        if (running_) running_->AbortFlag = true;
    }
    wake_.notify_one();
    thread_.join();
}

uint64_t TKVPreviewLoader::Load(TRequest request) {
    uint64_t generation;
    {
        const std::lock_guard lock(mutex_);
        generation = ++generation_;
        pending_ = std::move(request);
        // Aborting the load in progress frees the thread quickly for the new request. That load's
        // result then carries an old generation and is dropped.
        if (running_) running_->AbortFlag = true;
    }
    wake_.notify_one();
    return generation;
}

// No wake-up is needed here because nothing is pending; the thread keeps waiting.
void TKVPreviewLoader::Cancel() {
    const std::lock_guard lock(mutex_);
    ++generation_;
    pending_.reset();
    if (running_) running_->AbortFlag = true;
}

uint64_t TKVPreviewLoader::Generation() const {
    const std::lock_guard lock(mutex_);
    return generation_;
}

bool TKVPreviewLoader::Cancelled(uint64_t generation) const { return Generation() != generation; }

void TKVPreviewLoader::Run() {
    for (;;) {
        TRequest request;
        uint64_t generation;
        {
            std::unique_lock lock(mutex_);
            // The generation is read under the same lock that takes the request, so the two always
            // belong together.
            wake_.wait(lock, [this] { return stopping_ || pending_; });
            if (stopping_) return;
            request = std::move(*pending_);
            pending_.reset();
            generation = generation_;
        }
        std::shared_ptr<TResult> result = Read(request, generation);
        // Only results of the current generation are passed on; an aborted or replaced load is
        // discarded here.
        if (!Cancelled(generation)) done_(std::move(result));
    }
}

// A failure of any kind leaves the result not loaded: the pane then shows nothing.
std::shared_ptr<TKVPreviewLoader::TResult> TKVPreviewLoader::Read(const TRequest& request, uint64_t generation) {
    auto result = std::make_shared<TResult>();
    result->generation = generation;
    TKestovaIO io;
    TKVBitmap bitmap;
    io.AttachBitmap(&bitmap);
    io.OnProgress = [&](TObject*, int percent) { progress_(generation, std::clamp(percent, 0, 100)); };
    {
        const std::lock_guard lock(mutex_);
        // A Load or Cancel that came after this request was taken makes the load pointless, so an
        // unloaded result is returned without reading.
        if (generation_ != generation) return result;
        // running_ points at a local object; it is only used under the mutex, and it is reset
        // before io goes out of scope.
        running_ = &io;
    }
    try {
        io.AutoAdjustDPI = request.autoAdjustDPI;
        io.FilteredAdjustDPI = request.filteredAdjustDPI;
        result->loaded = LoadPreviewPicture(io, bitmap, request.path, request.width, request.height);
        if (result->loaded) {
            result->params = std::make_unique<TIOParamsVals>(nullptr);
            result->params->Assign(io.Params());
            result->picture = std::make_unique<TKVBitmap>();
            bitmap.MoveStorageTo(*result->picture);
        }
    } catch (const std::exception&) {
        result->loaded = false;
    }
    // Clearing running_ under the lock keeps Load, Cancel or the destructor from setting AbortFlag
    // on an io that is about to be destroyed.
    const std::lock_guard lock(mutex_);
    running_ = nullptr;
    return result;
}
