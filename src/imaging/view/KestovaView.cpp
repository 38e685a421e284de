/*
 * Shows one bitmap, zoomed and scrolled over a background, as a Qt scroll area whose scroll bars
 * are kept in step with a viewport model (zoom, origin, sizes). Setters change state and call
 * Update, which refits, sets the bars, recomputes the viewport, marks the back buffer dirty and
 * queues a repaint; paintEvent then draws Shown(), or the last transition frame while the paint
 * lock is held. The updateLock_ counter makes Update return early until the last ReleaseUpdate,
 * and the constructor holds it during setup. Capture notifications and PostImageChange can come
 * from other threads and reach the view through queued invocations, so their work runs on the
 * view's thread. Two static initializers install the capture factory and the previews dialog when
 * the program loads.
 */
#include "imaging/view/KestovaView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/core/KVBitmap.h"
#include "imaging/core/KVBlend.h"
#include "imaging/io/KVVideoAndScanner.h"
#include "imaging/io/KestovaIO.h"
#include "imaging/proc/KestovaProc.h"
#include "imaging/view/KVIOPreviews.h"
#include "imaging/view/KVTransitionEffects.h"
#include "imaging/view/KVWindowHelpers.h"
#include "imaging/view/KVViewCursors.h"
#include "platform/qt/QtBitmap.h"

namespace {

// A component's capture reaches the view the component belongs to without the caller's help.
const bool captureFactoryInstalled = [] {
    // Every capture made for a TKestovaView is connected to that view before it is returned; a
    // capture made for any other kind of view comes back unconnected.
    SetCaptureFactory([](TKVView* view) {
        auto capture = std::make_shared<TKVCapture>();
        if (auto* kestova = dynamic_cast<TKestovaView*>(view)) kestova->ConnectCapture(*capture);
        return capture;
    });
    return true;
}();

// The input/output component's parameters preview is a window, so the view library shows it.
const bool previewsDialogInstalled = [] {
    SetPreviewsDialog(ShowIOPreviews);
    return true;
}();

}  // namespace

// The transition engine's way to the view: its frames are painted in place of the picture.
class TKestovaView::TransitionHost : public TKVTransitionHost {
public:
    // The view owns this host, and the host holds a reference back to the view, so the host never
    // outlives it.
    explicit TransitionHost(TKestovaView& view) : view_(view) {}
    int ViewWidth() const override { return view_.ViewWidth(); }
    int ViewHeight() const override { return view_.ViewHeight(); }
    TColor Background() const override { return view_.Background(); }
    void ShowTransitionFrame(const TBitmap& frame) override {
        // repaint paints at once instead of queueing, so each frame is on screen before the call
        // returns. paintEvent draws transitionFrame_ only while the paint lock is held.
        view_.transitionFrame_ = ToQImage(frame);
        view_.viewport()->repaint();
    }
    void LockPaint() override { view_.LockPaint(); }
    void UnlockPaintNoUpdate() override { view_.UnlockPaintNoUpdate(); }
    void Update() override { view_.Update(); }

private:
    TKestovaView& view_;
};

// transitionHost_ is declared before transition_, so the host already exists when the engine is
// given a reference to it.
TKestovaView::TKestovaView(QWidget* parent)
    : QAbstractScrollArea(parent),
      own_(std::make_unique<TKVBitmap>()),
      transitionHost_(std::make_unique<TransitionHost>(*this)),
      transition_(std::make_unique<TKVTransitionEffects>(*transitionHost_)) {
    // While this count is above zero, any Update reached from the calls below returns early,
    // before selection and layers exist. ReleaseUpdate at the end brings it back to zero and runs
    // the one real Update.
    ++updateLock_;
    bitmap_ = own_.get();
    // The view starts with an empty 0 x 0, 24-bit image.
    bitmap_->Allocate(0, 0, kv24RGB);
    SetDPI(DefaultDpiX, DefaultDpiY);
    KVSetViewFrame(*this, BorderStyle(), Ctl3D());
    setFocusPolicy(Qt::StrongFocus);
    // The back buffer covers every pixel, so Qt need not clear the viewport first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        QScrollBar* bar = o == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
        // settingBars_ keeps the view's own setValue calls from coming back here as origin
        // changes.
        connect(bar, &QScrollBar::valueChanged, this, [this, o](int value) { ScrollBarMoved(o, value); });
    }
    // Both bars start hidden. UpdateScrollBars shows a bar only when the scroll style allows it
    // and the image overflows in that direction.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resize(105, 105);
    InitSelectionAndLayers();
    ReleaseUpdate();
}

// The processing component leaves the view before the image goes; the base tells the others.
TKestovaView::~TKestovaView() {
    // Its worker would otherwise post to a freed view.
    if (TKVCapture* capture = TKVCapture::FromHandle(capture_)) capture->Disconnect();
    // Background loads write into this view's image and post to it.
    if (io_) io_->WaitThreads(true);
    proc_.reset();
}

// With LegacyBitmap off, this returns nullptr even though an image exists.
TBitmap* TKestovaView::GetTBitmap() { return legacyBitmap_ ? bitmap_->GetTBitmap() : nullptr; }

TKVBitmap* TKestovaView::GetAlphaChannel() { return bitmap_->GetAlphaChannel(); }

bool TKestovaView::HasAlphaChannel() { return bitmap_->GetHasAlphaChannel(); }

void TKestovaView::SetLegacyBitmap(bool on) {
    if (on == legacyBitmap_) return;
    // The storage is switched before the flag is set, so if SetLocation raises, legacyBitmap_
    // still describes the real storage.
    bitmap_->SetLocation(on ? kvTBitmap : kvFile);
    legacyBitmap_ = on;
    CallChangeHandlers();
    Update();
}

// Attaching an outside bitmap frees the view's own image at once. Passing nullptr makes a fresh
// empty own image, and only the outside case ends with an Update.
void TKestovaView::AttachBitmap(TKVBitmap* bitmap) {
    if (bitmap) {
        own_.reset();
        bitmap_ = bitmap;
    } else {
        own_ = std::make_unique<TKVBitmap>();
        bitmap_ = own_.get();
    }
    // The attached components take the new bitmap through their handlers, the view's own again
    // too, since the caller's may go.
    CallChangeHandlers();
    if (bitmap) Update();
}

void TKestovaView::Assign(TObject* source) {
    if (!source) {
        Clear();
        return;
    }
    if (auto* view = dynamic_cast<TKestovaView*>(source)) {
        // Assigning a view to itself changes nothing and fires no events.
        if (view == this) return;
        bitmap_->Assign(view->GetKVBitmap());
        // This goes through the base setter, not this class's SetBackground, which would also
        // Update and fire DoImageChange before the picture is final.
        TKVView::SetBackground(view->Background());
        background_.color = view->Background();
        SetDPI(view->ResolutionX(), view->ResolutionY());
    } else if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        bitmap_->CopyFromTBitmap(*bitmap);
        // A source in any other pixel format, for example an 8-bit one, ends up as 24-bit RGB.
        if (bitmap_->GetPixelFormat() != kv1Bit && bitmap_->GetPixelFormat() != kv24RGB)
            bitmap_->ConvertPixelFormat(kv24RGB);
    } else {
        // Unknown source types return before Update and DoImageChange, so the view is left exactly
        // as it was.
        return;
    }
    Update();
    DoImageChange();
}

void TKestovaView::Clear() {
    bitmap_->Fill(ColorToRGB(Background()));
    // Passing false drops any alpha channel without blending it into the freshly filled pixels.
    ImageChange(false);
    Update();
}

void TKestovaView::Blank() {
    transition_->Stop();
    bitmap_->Allocate(1, 1, kv24RGB);
    Clear();
}

// Both sides must be under 2, so 0 x 0 and 1 x 1 count as blank, while 1 x 100 does not.
bool TKestovaView::IsBlank() { return bitmap_->GetWidth() < 2 && bitmap_->GetHeight() < 2; }

void TKestovaView::ImageChange(bool blendAlpha) {
    // Only a 24-bit image with alpha is blended. Every other image just loses its alpha channel
    // below. Each channel of each pixel is mixed with the matching channel of the background
    // colour, weighted by that pixel's alpha byte.
    if (blendAlpha && bitmap_->GetPixelFormat() == kv24RGB && bitmap_->GetHasAlphaChannel()) {
        const TColor bg = ColorToRGB(Background());
        const int r = GetRValue(bg), g = GetGValue(bg), b = GetBValue(bg);
        TKVBitmap& alpha = *bitmap_->GetAlphaChannel();
        for (int y = 0; y < bitmap_->GetHeight(); ++y) {
            // The file location keeps one row in memory at a time: copy the alpha row first.
            const std::vector<uint8_t> a(alpha.GetScanline(y), alpha.GetScanline(y) + bitmap_->GetWidth());
            // A 24-bit row is read as an array of TKVRGB, one entry per pixel.
            auto* row = reinterpret_cast<TKVRGB*>(bitmap_->GetScanline(y));
            for (int x = 0; x < bitmap_->GetWidth(); ++x) {
                row[x].b = KVBlendOpacity(row[x].b, b, a[x]);
                row[x].g = KVBlendOpacity(row[x].g, g, a[x]);
                row[x].r = KVBlendOpacity(row[x].r, r, a[x]);
            }
        }
    }
    bitmap_->RemoveAlphaChannel();
    // Only the back buffer is marked stale here; callers follow with Update to get a repaint.
    dirty_ = true;
}

void TKestovaView::DoImageChange() {
    if (OnImageChange) OnImageChange();
}

void TKestovaView::PostImageChange(int dpiX, int dpiY) {
    // The lambda runs later on the view's thread, and Qt drops it if the view is destroyed first.
    // The resolution is applied before Update, so the refit sees it.
    QMetaObject::invokeMethod(this, [this, dpiX, dpiY] {
        SetDPI(dpiX, dpiY);
        Update();
        DoImageChange();
    }, Qt::QueuedConnection);
}

void TKestovaView::TakeFocusBack() { KVGiveFocusTo(this); }

void TKestovaView::SetBackground(TColor color) {
    TKVView::SetBackground(color);
    background_.color = color;
    Update();
    DoImageChange();
}

TKestovaProc* TKestovaView::GetProc() {
    if (!proc_) {
        // Made on first request. It takes the progress handler as it is at that moment;
        // SetOnProgress keeps it current afterwards.
        proc_ = std::make_unique<TKestovaProc>();
        proc_->SetAttachedKestova(this);
        proc_->OnProgress = onProgress_;
    }
    return proc_.get();
}

TKestovaIO* TKestovaView::GetIO() {
    if (!io_) {
        io_ = std::make_unique<TKestovaIO>();
        io_->SetAttachedKestova(this);
        io_->OnProgress = onProgress_;
    }
    return io_.get();
}

void TKestovaView::SetOnProgress(TKVProgressEvent event) {
    onProgress_ = std::move(event);
    // Components that do not exist yet take onProgress_ when GetIO or GetProc creates them.
    if (io_) io_->OnProgress = onProgress_;
    if (proc_) proc_->OnProgress = onProgress_;
}

void TKestovaView::ConnectCapture(TKVCapture& capture) {
    // The handle is kept so the destructor can disconnect the capture.
    capture_ = capture.Handle();
    // The notifier may be called on the capture's own thread, so it only queues CaptureMessage
    // onto the view's thread.
    capture.SetNotify([this](TKVCaptureMessage message, TKVCaptureHandle handle) {
        QMetaObject::invokeMethod(this, [this, message, handle] { CaptureMessage(message, handle); },
                                  Qt::QueuedConnection);
    });
}

void TKestovaView::CaptureMessage(TKVCaptureMessage message, TKVCaptureHandle handle) {
    // The handle is looked up again on delivery, because the capture can be destroyed or
    // disconnected between the post and this call.
    TKVCapture* capture = TKVCapture::FromHandle(handle);
    if (!capture || !capture->IsConnected()) return;
    if (message == kvcmGraphEvent) {
        if (OnDShowEvent) OnDShowEvent();
        return;
    }
    // When no sample can be copied, the image, the events and the screen all stay unchanged.
    if (!capture->GetSample(*bitmap_)) return;
    ImageChange(false);
    Update();
    if (OnDShowNewFrame) OnDShowNewFrame();
}

// From the frame and the bars in place rather than the viewport, which a hidden widget lays out
// only when it is shown.
int TKestovaView::ViewWidth() const {
    // The bars count only when their policy is AlwaysOn, the state UpdateScrollBars leaves them
    // in. For example, a 400-pixel-wide contents rectangle with a 17-pixel bar hint gives 383. The
    // result never goes below 0.
    const bool bar = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
    return std::max(contentsRect().width() - (bar ? verticalScrollBar()->sizeHint().width() : 0), 0);
}
int TKestovaView::ViewHeight() const {
    const bool bar = horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
    return std::max(contentsRect().height() - (bar ? horizontalScrollBar()->sizeHint().height() : 0), 0);
}

void TKestovaView::ReleaseUpdate() {
    // Only the release that brings the count to zero runs Update. After two HoldUpdate calls, the
    // first release only goes from 2 to 1, and the second runs Update; releases at zero are
    // ignored.
    if (updateLock_ > 0 && --updateLock_ == 0) Update();
}

void TKestovaView::SetZoom(double zoom) {
    if (zoom <= 0 || zoom == port_.zoom) return;
    LoadDelays();
    port_.ApplyZoom(zoom);
    Update();
    // The argument 1 tells OnViewChange that the zoom changed.
    NotifyViewChange(1);
}

void TKestovaView::SetOrigin(int x, int y) {
    // The first test skips the work for an unchanged request. The second test catches a request
    // that clamps back onto the current origin: with a maximum of 300 and an origin of 300, a
    // request for 350 becomes 300 and does nothing.
    if (x == port_.x.origin && y == port_.y.origin) return;
    int maxX, maxY;
    port_.GetMaxOrigin(maxX, maxY);
    x = std::clamp(x, 0, maxX);
    y = std::clamp(y, 0, maxY);
    if (x == port_.x.origin && y == port_.y.origin) return;
    LoadDelays();
    port_.x.origin = x;
    port_.y.origin = y;
    // Only the origin moves, so the view repaints without a full Update. The bars' ranges stay
    // valid, and ShowOriginOnBars then just moves their thumbs.
    port_.Recompute();
    dirty_ = true;
    viewport()->update();
    NotifyViewChange(0);
    ShowOriginOnBars();
}

void TKestovaView::FitMargins(int& mx, int& my) const {
    // Cropped styles fit with their own edge or shadow width; every other style uses the widget
    // frame's width.
    if (background_.style == kvbsCropped) {
        mx = my = KVEdgeWidth;
    } else if (background_.style == kvbsCropShadow) {
        mx = my = KVShadowWidth;
    } else {
        mx = my = frameWidth();
    }
}

double TKestovaView::GetFitZoom() const {
    int mx, my;
    FitMargins(mx, my);
    return port_.GetFitZoom(mx, my);
}

void TKestovaView::FitToClient() {
    if (bitmap_->GetWidth() <= 0 || bitmap_->GetHeight() <= 0) return;
    // The bars are switched off first, so ViewWidth and ViewHeight report the whole contents area
    // that GetFitZoom fits into.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetZoom(GetFitZoom());
}

void TKestovaView::ZoomAround(int x, int y, double zoom, bool centred) {
    // The bitmap point under (x, y) is read before the zoom changes. The new origin is then chosen
    // to bring that same point back under (x, y), or to centre it.
    const int bx = ClientToBitmapX(x), by = ClientToBitmapY(y);
    SetZoom(zoom);
    int ox, oy;
    port_.OriginForZoomAround(bx, by, x, y, centred, ox, oy);
    SetOrigin(ox, oy);
}

TCanvas* TKestovaView::GetCanvas() {
    // A later paintEvent prefers what this canvas has drawn, taken through TakeDrawn, over
    // Shown().
    TCanvas& canvas = canvas_.Canvas(viewport()->size(), [this] { return Shown(); });
    viewport()->update();
    return &canvas;
}

void TKestovaView::FrameChanged() {
    KVSetViewFrame(*this, BorderStyle(), Ctl3D());
    Update();
}

void TKestovaView::SetCenter(bool center) {
    if (port_.center == center) return;
    port_.center = center;
    Update();
}
void TKestovaView::SetAutoFit(bool on) {
    autoFit_ = on;
    Update();
}
void TKestovaView::SetAutoStretch(bool on) {
    autoStretch_ = on;
    Update();
}
void TKestovaView::SetAutoShrink(bool on) {
    autoShrink_ = on;
    Update();
}
void TKestovaView::SetBackgroundStyle(TKVBackgroundStyle style) {
    background_.style = style;
    Update();
}
void TKestovaView::SetGradientEndColor(TColor color) {
    background_.gradientEnd = color;
    Update();
}
void TKestovaView::SetZoomFilter(TResampleFilter filter) {
    if (filter == zoomFilter_) return;
    zoomFilter_ = filter;
    Update();
}
void TKestovaView::SetWallPaper(const QImage& wallPaper) {
    background_.wallPaper = wallPaper;
    Update();
}
void TKestovaView::SetWallPaperStyle(TKVWallPaperStyle style) {
    if (style == background_.wallPaperStyle) return;
    background_.wallPaperStyle = style;
    Update();
}
void TKestovaView::SetDrawVersion(bool on) {
    drawVersion_ = on;
    Update();
}

namespace {
// Used both by KestovaVersion and by the line PaintVersion draws.
constexpr const char* KestovaVersionNumber = "1.0.0";
constexpr const char* KestovaReleaseDate = "12/10/2026";
}  // namespace

std::string TKestovaView::KestovaVersion() { return KestovaVersionNumber; }

void TKestovaView::SetScrollBars(TScrollStyle style) {
    scrollBars_ = style;
    Update();
}

void TKestovaView::SetFlatScrollBars(bool on) {
    if (on == flatScrollBars_) return;
    flatScrollBars_ = on;
    Update();
}

void TKestovaView::AutomaticFit() {
    // Returns when no automatic mode is on or the bitmap has no size. AutoFit turns on both
    // stretching and shrinking.
    if (!(autoFit_ || autoStretch_ || autoShrink_) || port_.x.bitmapSize <= 0 || port_.y.bitmapSize <= 0) return;
    int mx, my;
    FitMargins(mx, my);
    int availMx = mx, availMy = my;
    if (background_.style != kvbsCropped && background_.style != kvbsCropShadow) {
        // For other styles, the margin is half the space the frame and any bar take. For example,
        // a width of 420 with a ViewWidth of 400 gives 10 on each side, so the fit aims at 380
        // pixels.
        availMx = (width() - ViewWidth()) / 2;
        availMy = (height() - ViewHeight()) / 2;
    }
    // The zoom is written straight into the viewport rather than through SetZoom, which would call
    // Update again and reload the delays.
    port_.zoom = port_.AutoFitZoom(ViewWidth() - 2 * availMx, ViewHeight() - 2 * availMy, autoStretch_ || autoFit_,
                                   autoShrink_ || autoFit_, mx, my);
    NotifyViewChange(1);
    // A fitted picture does not move under the user: nothing waits for it to rest.
    zoomFilterDelay_ = selectionDelay_ = 0;
    UpdateSelectionTimer();
}

void TKestovaView::Update() {
    // inUpdate_ makes resizeEvent ignore the viewport resizes that this method's own bar policy
    // changes cause.
    if (updateLock_ > 0) return;
    inUpdate_ = true;
    UpdateLayerBitmaps();
    port_.x.outerSize = width();
    port_.y.outerSize = height();
    port_.x.clientSize = ViewWidth();
    port_.y.clientSize = ViewHeight();
    AutomaticFit();
    FollowBitmapSize();
    // The client size is read before UpdateScrollBars, because showing or hiding a bar changes
    // what ViewWidth and ViewHeight return.
    const QSize before(ViewWidth(), ViewHeight());
    UpdateScrollBars();
    if (QSize(ViewWidth(), ViewHeight()) != before) {
        // A bar came or went: fit again into the client area it left.
        port_.x.clientSize = ViewWidth();
        port_.y.clientSize = ViewHeight();
        AutomaticFit();
        UpdateScrollBars();
    }
    port_.Recompute();
    dirty_ = true;
    viewport()->update();
    inUpdate_ = false;
}

void TKestovaView::UpdateScrollBars() {
    port_.ComputeZoomedSize();
    // Clamping may move the origin after a zoom change, and that is reported as an origin change.
    if (port_.ClampOrigin()) NotifyViewChange(0);
    int maxX, maxY;
    port_.GetMaxOrigin(maxX, maxY);
    settingBars_ = true;
    const auto setBar = [&](QScrollBar* bar, bool allowed, int client, int max, int origin, bool horizontal) {
        // A bar shows only when its style allows it and the image overflows by at least one pixel.
        // Changing the policy changes the client size, which Update checks for afterwards.
        const bool shown = allowed && max >= 1;
        const auto policy = shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        horizontal ? setHorizontalScrollBarPolicy(policy) : setVerticalScrollBarPolicy(policy);
        if (!shown) return;
        // The bar works in units scaled by KVScrollScale. Origin and page size are divided by the
        // scale here, and ScrollBarMoved and ShowOriginOnBars use the same scale.
        const double scale = KVScrollScale(client, max);
        const int page = static_cast<int>(client / scale);
        bar->setRange(0, 65535 - page + 1);
        bar->setPageStep(page);
        bar->setValue(static_cast<int>(origin / scale));
    };
    setBar(horizontalScrollBar(), scrollBars_ == ssHorizontal || scrollBars_ == ssBoth, ViewWidth(), maxX,
           port_.x.origin, true);
    setBar(verticalScrollBar(), scrollBars_ == ssVertical || scrollBars_ == ssBoth, ViewHeight(), maxY,
           port_.y.origin, false);
    horizontalScrollBar()->setTracking(HorzScrollBar.Tracking);
    verticalScrollBar()->setTracking(VertScrollBar.Tracking);
    // The line step never drops below 1, even when scaling rounds it to 0.
    horizontalScrollBar()->setSingleStep(std::max(
        1, int(KVScrollLineStep(port_.Factor(), HorzScrollBar.LineStep) / KVScrollScale(ViewWidth(), maxX))));
    verticalScrollBar()->setSingleStep(std::max(
        1, int(KVScrollLineStep(port_.Factor(), VertScrollBar.LineStep) / KVScrollScale(ViewHeight(), maxY))));
    settingBars_ = false;
}

void TKestovaView::ShowOriginOnBars() {
    int maxX, maxY;
    port_.GetMaxOrigin(maxX, maxY);
    settingBars_ = true;
    // A bar is moved only on an axis that can scroll, with settingBars_ set so its valueChanged is
    // ignored.
    if (maxX > 0) horizontalScrollBar()->setValue(int(port_.x.origin / KVScrollScale(ViewWidth(), maxX)));
    if (maxY > 0) verticalScrollBar()->setValue(int(port_.y.origin / KVScrollScale(ViewHeight(), maxY)));
    settingBars_ = false;
}

void TKestovaView::ScrollBarMoved(Qt::Orientation orientation, int value) {
    if (settingBars_) return;
    int maxX, maxY;
    port_.GetMaxOrigin(maxX, maxY);
    if (orientation == Qt::Horizontal)
        SetOriginX(static_cast<int>(value * KVScrollScale(ViewWidth(), maxX)));
    else
        SetOriginY(static_cast<int>(value * KVScrollScale(ViewHeight(), maxY)));
}

void TKestovaView::NotifyViewChange(int change) {
    if (OnViewChange) OnViewChange(change);
}

QImage TKestovaView::Shown() {
    // The back buffer is re-rendered when it is dirty or the viewport size has changed, and it is
    // reallocated only on a size change.
    if (dirty_ || backBuffer_.size() != viewport()->size()) {
        if (backBuffer_.size() != viewport()->size()) backBuffer_ = QImage(viewport()->size(), QImage::Format_RGB32);
        PaintToBackBuffer(backBuffer_);
        dirty_ = false;
    }
    const bool border = selection_.Visible || drag_.rubberBand;
    // With nothing to draw on top, the back buffer itself is shown.
    if (!border && !OnDrawCanvas && !drawVersion_) return backBuffer_;
    // The overlays are drawn on a copy. A QImage copy detaches when painted, so the back buffer
    // stays free of them and an animated border needs no re-render.
    QImage shown = backBuffer_;
    if (OnDrawCanvas) {
        QPainter canvas(&shown);
        OnDrawCanvas(canvas, shown.rect());
    }
    if (border) DrawSelectionBorder(shown);
    if (drawVersion_) {
        QPainter painter(&shown);
        PaintVersion(painter);
    }
    return shown;
}

void TKestovaView::PaintVersion(QPainter& painter) {
    const QString line = QStringLiteral("Kestova Version %1 - %2").arg(KestovaVersionNumber, KestovaReleaseDate);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    painter.setFont(font);
    QRect box = painter.fontMetrics().boundingRect(line);
    // The text box sits in the viewport's bottom-right corner, as black text on a white fill.
    box.moveBottomRight(viewport()->rect().bottomRight());
    painter.fillRect(box, Qt::white);
    painter.setPen(Qt::black);
    painter.drawText(box, Qt::AlignRight | Qt::AlignBottom, line);
}

void TKestovaView::paintEvent(QPaintEvent*) {
    if (viewport()->width() <= 0 || viewport()->height() <= 0) return;
    // A failing repaint must never take the program down.
    try {
        // While a transition holds the paint lock, only its last frame is drawn, and OnPaint is
        // not called.
        if (PaintLocked()) {
            QPainter(viewport()).drawImage(0, 0, transitionFrame_);
            return;
        }
        const QImage drawn = canvas_.TakeDrawn();
        // What the canvas drew since the last paint wins over the view's own picture.
        QPainter(viewport()).drawImage(0, 0, drawn.isNull() ? Shown() : drawn);
        if (OnPaint) OnPaint();
    } catch (const std::exception&) {
    }
}

void TKestovaView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Resizes that Update itself causes are ignored here.
    if (inUpdate_) return;
    // The frames were made for the old size.
    transition_->Stop();
    Update();
}

void TKestovaView::wheelEvent(QWheelEvent* event) {
    const TKVMouseWheelParams& params = MouseWheelParams;
    const int delta = event->angleDelta().y();
    // The wheel is ignored when its action is none, under AutoFit (which would undo a zoom at the
    // next Update), and when there is no vertical delta.
    if (params.Action == kvwaNone || autoFit_ || delta == 0) return;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (params.Action == kvwaZoom) {
        double zoom = KVWheelZoom(port_.zoom, delta, params);
        const double old = port_.zoom;
        // The handlers take the zoom by reference and can change the value that is applied.
        if (zoom > old && OnZoomIn) OnZoomIn(zoom);
        if (zoom < old && OnZoomOut) OnZoomOut(zoom);
        if (params.ZoomAtCursor)
            ZoomAround(int(event->position().x()), int(event->position().y()), zoom, false);
        else
            SetZoom(zoom);
        return;
    }
    int maxX, maxY;
    port_.GetMaxOrigin(maxX, maxY);
    // Ctrl scrolls sideways, and so does a plain wheel when the image overflows only horizontally:
    // a maximum of 200 by 0 scrolls along x.
    const bool horizontal = ctrl || (maxX > 0 && maxY == 0);
    const int step = KVWheelScroll(port_.Factor(), horizontal ? ViewWidth() : ViewHeight(), delta, params);
    if (horizontal)
        SetOriginX(port_.x.origin + step);
    else
        SetOriginY(port_.y.origin + step);
}

// Keys are offered to OnSpecialKey before anything else sees them, Tab's move of the focus too.
bool TKestovaView::event(QEvent* event) {
    // This runs before the base event handling, which is where Tab would move the focus. A handled
    // key is accepted and never reaches keyPressEvent.
    if (event->type() == QEvent::KeyPress && OnSpecialKey) {
        bool handled = false;
        OnSpecialKey(static_cast<QKeyEvent*>(event)->key(), handled);
        if (handled) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TKestovaView::enterEvent(QEnterEvent* event) {
    QAbstractScrollArea::enterEvent(event);
    if (OnMouseEnter) OnMouseEnter();
}

void TKestovaView::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    if (OnMouseLeave) OnMouseLeave();
}

void TKestovaView::keyPressEvent(QKeyEvent* event) {
    if (OnKeyDown) OnKeyDown(event->key(), event->modifiers());
    // With multiple selections allowed, pressing Shift shows the add-mode version of the base
    // cursor.
    if (event->key() == Qt::Key_Shift && MultipleSelections) ShowCursor(KVAddModeCursor(cursor_));
    // The navigation keys belong to the view; what they do comes with its mouse and key handling.
    switch (event->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_End:
        case Qt::Key_Home:
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        // These keys are accepted and the base handler is skipped, so they neither scroll the bars
        // nor propagate to the parent. OnKeyDown has already seen them.
        case Qt::Key_Down: event->accept(); return;
        default:
            // OnKeyPress is called only for keys that type text.
            if (OnKeyPress && !event->text().isEmpty()) OnKeyPress(event->text());
            QAbstractScrollArea::keyPressEvent(event);
    }
}

void TKestovaView::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeated releases do not fire OnKeyUp. The base cursor comes back once Shift is
    // released or no longer held.
    if (OnKeyUp && !event->isAutoRepeat()) OnKeyUp(event->key(), event->modifiers());
    // Releasing Shift itself still reports it held.
    if (event->key() == Qt::Key_Shift || !(event->modifiers() & Qt::ShiftModifier)) ShowCursor(cursor_);
    QAbstractScrollArea::keyReleaseEvent(event);
}
