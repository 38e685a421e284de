#include "app/window/BackgroundScan.h"

#include <QProgressDialog>

#include "imaging/io/KestovaIO.h"

TBackgroundScan::TBackgroundScan(TKestovaIO& io, QWidget* window, TEnded ended)
    : io_(io), ended_(std::move(ended)), progress_(new QProgressDialog(window)) {
    progress_->setObjectName("ScanProgress");
    progress_->setWindowTitle(window->windowTitle());
    progress_->setLabelText("Reading the page from the scanner...");
    progress_->setWindowModality(Qt::NonModal);
    progress_->setAutoReset(false);
    // A page that comes at once, or a scan cancelled in the scanner's dialog, shows no progress.
    progress_->setMinimumDuration(500);
    progress_->reset();
    connect(progress_, &QProgressDialog::canceled, this, [this] { Cancel(); });
}

TBackgroundScan::~TBackgroundScan() {
    if (!running_) return;
    Cancel();
    Release();
}

void TBackgroundScan::Start(int api) {
    running_ = true;
    cancelled_ = false;
    // The component's events come on its thread: they keep what they bring and ask the window's
    // thread to act on it.
    io_.OnProgress = [this](TObject*, int percent) {
        QMetaObject::invokeMethod(this, [this, percent] { ShowProgress(percent); }, Qt::QueuedConnection);
    };
    io_.OnAcquireBitmap = [this](TObject*, TKVBitmap& page, bool& handled) {
        const std::lock_guard lock(pageLock_);
        page.MoveStorageTo(page_);
        handled = true;
    };
    io_.OnFinishWork = [this](TObject*) { QMetaObject::invokeMethod(this, [this] { End(); }, Qt::QueuedConnection); };
    io_.Asynchronous = true;
    io_.Acquire(api);
    io_.Asynchronous = false;
    progress_->setValue(0);
}

void TBackgroundScan::Cancel() {
    cancelled_ = true;
    io_.AbortFlag = true;
}

void TBackgroundScan::ShowProgress(int percent) {
    if (running_ && !progress_->wasCanceled()) progress_->setValue(percent);
}

void TBackgroundScan::End() {
    if (!running_) return;
    Release();
    TKVBitmap page;
    {
        const std::lock_guard lock(pageLock_);
        page_.MoveStorageTo(page);
    }
    const bool arrived = !cancelled_ && !page.IsEmpty();
    if (arrived) {
        TIOParamsVals* record = &io_.Params();
        io_.DoAcquireBitmap(page, record);
    }
    ended_(arrived, cancelled_);
}

// The component's thread may still be leaving once it told the end; the events go after it.
void TBackgroundScan::Release() {
    io_.WaitThreads(false);
    io_.OnProgress = nullptr;
    io_.OnAcquireBitmap = nullptr;
    io_.OnFinishWork = nullptr;
    progress_->reset();
    running_ = false;
}
