/*
 * Plays a GIF animation in a widget. Decode composes each frame of the data into a QImage with its
 * delay, and a QTimer steps through the frames while paintEvent draws the current one. A new file
 * name, new data or a change of transparency each decode again, which stops the timer and restarts
 * at frame 0. OnLoop is reported when the last frame has been shown.
 */
#include "tzlib/qt/AniPict.h"

#include <QPainter>
#include <QTimer>

#include "imaging/core/KVBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/KVGifAnimation.h"
#include "imaging/core/KVProgress.h"
#include "platform/Classes.h"

namespace {

// A composed frame as a picture with alpha: BGR rows, alpha 0 where the GIF is transparent.
QImage ToImage(TKVBitmap& bitmap) {
    // Converting to 24-bit RGB lets each row be read as three bytes per pixel, blue first. The
    // alpha channel, when present, gives one byte per pixel.
    if (bitmap.GetPixelFormat() != kv24RGB) bitmap.ConvertPixelFormat(kv24RGB);
    TKVBitmap* alpha = bitmap.GetHasAlphaChannel() ? bitmap.GetAlphaChannel() : nullptr;
    QImage image(bitmap.GetWidth(), bitmap.GetHeight(), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* bgr = bitmap.GetScanline(y);
        const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Example: bytes 10, 20, 30 become red 30, green 20, blue 10. Without an alpha channel
        // every pixel is opaque.
        for (int x = 0; x < image.width(); ++x, bgr += 3) out[x] = qRgba(bgr[2], bgr[1], bgr[0], a ? a[x] : 255);
    }
    return image;
}

// Every pixel of the colour becomes transparent.
void ClearColour(QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) != 0 && (row[x] & RGB_MASK) == (colour & RGB_MASK)) row[x] = 0;
    }
}

}  // namespace

TTzAniPict::TTzAniPict(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    connect(timer_, &QTimer::timeout, this, &TTzAniPict::Tick);
}

void TTzAniPict::SetFileName(const std::string& fileName) {
    fileName_ = fileName;
    if (fileName.empty()) return;
    TMemoryStream file;
    file.LoadFromFile(fileName);
    SetPictureData(file.Bytes());
}

void TTzAniPict::SetPictureData(std::vector<uint8_t> data) {
    data_ = std::move(data);
    Decode();
}

void TTzAniPict::SetTransparent(bool transparent) {
    if (transparent == transparent_) return;
    transparent_ = transparent;
    if (!data_.empty()) Decode();
}

void TTzAniPict::Decode() {
    frames_.clear();
    // Clearing and stopping first means a refused file, which throws below, leaves no frames and a
    // stopped timer.
    timer_->stop();
    if (data_.size() < 3 || data_[0] != 'G' || data_[1] != 'I' || data_[2] != 'F')
        throw EPict(std::string("Not a ") + "GIF" + " file");
    TMemoryStream stream;
    stream.Write(data_.data(), static_cast<int64_t>(data_.size()));
    std::atomic<bool> aborted{false};
    TKVProgressRec progress;
    progress.AbortFlag = &aborted;
    TIOParamsVals params(nullptr);
    bool ownTransparency = false;
    stream.SetPosition(0);
    // A damaged frame ends the walk; the frames read before it stay playable.
    ComposeGIFFrames(stream, params, progress, [&](TKVBitmap& picture) {
        ownTransparency = ownTransparency || params.GifTransparent;
        frames_.push_back({ToImage(picture), static_cast<uint16_t>(params.GifDelayTime)});
    });
    // Only when asked for and when no frame carries its own transparency: the first frame's
    // bottom-left colour is taken as background and cleared in every frame.
    if (transparent_ && !ownTransparency && !frames_.empty()) {
        const QImage& first = frames_.front().image;
        const QRgb bottomLeft = first.pixel(0, first.height() - 1);
        for (TFrame& frame : frames_) ClearColour(frame.image, bottomLeft);
    }
    if (AutoSize && !frames_.empty()) resize(frames_.front().image.size());
    SetStep(0);
}

void TTzAniPict::SetStep(int n) {
    if (n < 0 || n >= static_cast<int>(frames_.size())) return;
    step_ = n;
    update();
    ScheduleNext();
}

void TTzAniPict::ScheduleNext() {
    if (frames_.size() == 1) {
        timer_->stop();
        return;
    }
    if (!play_) return;
    const int own = frames_[step_].delay;
    const bool last = step_ == static_cast<int>(frames_.size()) - 1;
    // Delays are hundredths of a second, so a delay of 5 gives a 50 ms interval. A frame with
    // delay 0 waits DefaultDelay, except a last frame while Loop is off, which keeps 0 and stops
    // here.
    const int delay = (own != 0 || (last && !Loop)) ? own : DefaultDelay;
    timer_->setInterval(delay * 10);
    if (delay != 0) {
        timer_->start();
        return;
    }
    // No timer will tick again: a last frame without a delay ends the animation here.
    timer_->stop();
    if (last && OnLoop) OnLoop();
}

void TTzAniPict::SetPlay(bool play) {
    play_ = play;
    if (play) SetStep(0); else timer_->stop();
}

void TTzAniPict::Tick() {
    if (step_ < static_cast<int>(frames_.size()) - 1) {
        SetStep(step_ + 1);
        return;
    }
    timer_->stop();
    if (OnLoop) OnLoop();
    // OnLoop runs before the restart and may change the animation; the restart happens only while
    // the stored interval is not 0.
    if (timer_->interval() != 0) SetStep(0);
}

int TTzAniPict::TimerInterval() const { return timer_->isActive() ? timer_->interval() : 0; }

void TTzAniPict::paintEvent(QPaintEvent*) {
    if (frames_.empty()) return;
    QPainter painter(this);
    // The frame is stretched over the widget's whole rectangle.
    painter.drawImage(rect(), frames_[step_].image);
}
