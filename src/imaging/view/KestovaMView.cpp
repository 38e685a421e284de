// The thumbnail view's entries, layout, scrolling and playback.
#include "imaging/view/KestovaMView.h"

#include <QScrollBar>
#include <QWheelEvent>
#include <QTimerEvent>
#include <charconv>
#include <mutex>

#include "imaging/core/KVBitmap.h"
#include "imaging/core/KVBasicHelpers.h"
#include "imaging/core/KVLibraryState.h"
#include "imaging/core/KVVirtualImageList.h"
#include "imaging/io/KVFileFormats.h"
#include "imaging/io/KestovaIO.h"
#include "imaging/proc/KestovaProc.h"
#include "imaging/view/KVThumbLoader.h"
#include "imaging/view/KVThumbStore.h"
#include "imaging/view/KVTransitionEffects.h"
#include "imaging/view/KVWindowHelpers.h"
#include "imaging/view/KestovaMIO.h"
#include "platform/qt/QtBitmap.h"

namespace {

// No file path holds a NUL byte.
constexpr char FrameSeparator = '\0';
constexpr int PlayTimerMinimum = 10;
constexpr int ArrivalPollInterval = 15;  // ms
constexpr int MaxLayoutPasses = 9;

std::unique_ptr<TKVVirtualImageList> NewStore(const char* name) {
    return std::make_unique<TKVVirtualImageList>(name);
}

}  // namespace

// The separator is appended as a char, so the result holds an embedded NUL and its size counts it.
// For example, path "a.gif" and frame 3 give "a.gif", NUL, "3".
std::string KVFrameName(const std::string& path, int frame) {
    return path + FrameSeparator + std::to_string(frame);
}

// Splits at the first NUL. For example, "a.gif", NUL, "12" gives "a.gif" and frame 12. With "x" or
// nothing after the NUL, the frame is 0. Trailing characters after the digits, as in "12x", also
// give 0, because end must reach the last character.
bool KVSplitFrameName(const std::string& name, std::string& path, int& frame) {
    const size_t at = name.find(FrameSeparator);
    if (at == std::string::npos) return false;
    path = name.substr(0, at);
    const char* first = name.data() + at + 1;
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, frame);
    if (error != std::errc() || end != last || first == last) frame = 0;
    return true;
}

// The transition engine's way to the view: its frames are painted in place of the cells.
class TKestovaMView::TransitionHost : public TKVTransitionHost {
public:
    // Forwards the engine's calls to the view. The host holds a reference, so it must not outlive
    // the view; the view owns it through transitionHost_.
    explicit TransitionHost(TKestovaMView& view) : view_(view) {}
    int ViewWidth() const override { return view_.clientWidth_; }
    int ViewHeight() const override { return view_.clientHeight_; }
    TColor Background() const override { return view_.Background(); }
    // repaint() paints synchronously, so each frame is on screen before the engine computes the
    // next one.
    void ShowTransitionFrame(const TBitmap& frame) override {
        view_.transitionFrame_ = ToQImage(frame);
        view_.viewport()->repaint();
    }
    void LockPaint() override { view_.LockPaint(); }
    // The frame is dropped only after the lock is released, so paints that follow draw the cells
    // again.
    void UnlockPaintNoUpdate() override {
        view_.UnlockPaintNoUpdate();
        view_.transitionFrame_ = QImage();
    }
    void Update() override { view_.Update(); }

private:
    TKestovaMView& view_;
};

// transitionHost_ is built before transition_, which takes it by reference. Both stores start
// empty under their own names.
TKestovaMView::TKestovaMView(QWidget* parent)
    : QAbstractScrollArea(parent), store_(NewStore("ILIST")), cache_(NewStore("ICACHE")),
      io_(std::make_shared<TKestovaIO>()), transitionHost_(std::make_unique<TransitionHost>(*this)),
      transition_(std::make_unique<TKVTransitionEffects>(*transitionHost_)),
      loader_(std::make_unique<TKVThumbLoader>(*this)) {
    resize(180, 90);
    KVSetViewFrame(*this, BorderStyle(), Ctl3D());
    setFocusPolicy(Qt::StrongFocus);
    // Both bars start hidden. ShowScrollBars turns each one on only when its content overflows the
    // client area.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // While running, the arrival timer polls every ArrivalPollInterval milliseconds for loads that
    // a background thread has flagged.
    arrivalTimer_.setInterval(ArrivalPollInterval);
    connect(&arrivalTimer_, &QTimer::timeout, this, [this] { LoadsArrived(); });
    background_.color = Background();
    // The bars' signals are routed through the view: value changes go to ScrollBarMoved, and arrow
    // or page clicks go to ScrollBarAction. Both convert between the bar's fixed range and pixels.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { ScrollBarMoved(Qt::Horizontal, value); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { ScrollBarMoved(Qt::Vertical, value); });
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { ScrollBarAction(Qt::Horizontal, action); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { ScrollBarAction(Qt::Vertical, action); });
    clientWidth_ = viewport()->width();
    clientHeight_ = viewport()->height();
}

TKestovaMView::~TKestovaMView() {
    // Setting this first makes UpdateLayout and PlayStep return at once during teardown, so
    // nothing re-lays out or restarts the timer while parts are being freed.
    destroying_ = true;
    DeselectNU();
    KillPlayTimer();
    // The loader is reset before the components and the entries go, so its threads end before
    // anything they use is freed. The entries are then cleared under KVGlobalLock, the lock that
    // guards entries_ elsewhere.
    loader_.reset();
    mio_.reset();
    proc_.reset();
    std::lock_guard lock(KVGlobalLock);
    frameIOs_.clear();
    entries_.clear();
    layout_.cells.clear();
}

// --- Entries

void TKestovaMView::SetChange(int kind, int index, int index2) {
    // The kinds set in this file are 1 insert, 2 delete, 3 move and 4 swap. index2 is used by move
    // and swap only.
    changeKind_ = kind;
    changeIndex_ = index;
    changeIndex2_ = index2;
}

void TKestovaMView::TakeFocusBack() { KVGiveFocusTo(this); }

void TKestovaMView::CallChangeHandlers() {
    // The kind is reset after the handlers run, so GetChangeKind is nonzero only while the
    // handlers for that change are running.
    TKVView::CallChangeHandlers(false);
    changeKind_ = 0;
}

// Linear search. It gives -1 once the entry with that serial has been deleted, which lets a late
// load tell that its entry is gone.
int TKestovaMView::IndexOfSerial(uint64_t serial) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i]->Serial == serial) return int(i);
    return -1;
}

void TKestovaMView::InsertImage(int index) {
    // Playback stops first, since PlayStep indexes entries by frame number.
    SetPlaying(false);
    auto entry = std::make_unique<TKVMEntry>();
    entry->Background = Background();
    // Each caption gets its slot number as its position: 0 top, 1 bottom, 2 info.
    for (int i = 0; i < 3; ++i) {
        entry->Captions[i].Font = font();
        entry->Captions[i].Background = Background();
        entry->Captions[i].Position = uint8_t(i);
    }
    // A negative index inserts at the front, never before the list.
    const int at = std::clamp(index, 0, GetImageCount());
    {
        // An empty cell is inserted alongside, keeping layout_.cells the same length as entries_
        // until UpdateLayout computes the real places. For example, index 5 with 3 entries appends
        // at 3; index -2 inserts at 0.
        std::lock_guard lock(KVGlobalLock);
        entry->Serial = nextSerial_++;
        entries_.insert(entries_.begin() + at, std::move(entry));
        ++listChanges_;
        layout_.cells.insert(layout_.cells.begin() + at, TKVCellPlace{});
    }
    SetChange(1, at);
    CallChangeHandlers();
    // false keeps the cached drawings, which are still valid at the same cell size.
    UpdateLayout(false);
}

void TKestovaMView::RemovePicture(TKVMEntry& entry) {
    // Both the stored picture and its drawn thumbnail are freed, leaving the entry without any
    // pixels.
    DropPicture(entry);
    ReleaseCachedDrawingOf(entry);
}

void TKestovaMView::DropPicture(TKVMEntry& entry) {
    if (!entry.Image) return;
    // The store frees a lent picture with its entry.
    if (heldEntry_ == entry.Image) {
        heldPicture_ = nullptr;
        heldEntry_ = nullptr;
    }
    // The held pointers are cleared before Delete, so GetKVBitmap never returns a picture whose
    // store entry is gone.
    store_->Delete(entry.Image);
    entry.Image = nullptr;
}

void TKestovaMView::ReleaseCachedDrawingOf(TKVMEntry& entry) {
    if (!entry.Cached) return;
    cache_->Delete(entry.Cached);
    entry.Cached = nullptr;
}

bool TKestovaMView::DeleteImage(int index) {
    SetPlaying(false);
    if (index < 0 || index >= GetImageCount()) return false;
    // The selection is cleared before the removal and rebuilt afterwards, so no held picture or
    // selection index refers to the erased entry.
    const int oldSelection = selected_;
    DeselectNU();
    {
        std::lock_guard lock(KVGlobalLock);
        RemovePicture(*entries_[size_t(index)]);
        entries_.erase(entries_.begin() + index);
        ++listChanges_;
        layout_.cells.erase(layout_.cells.begin() + index);
    }
    // Worked cases with 5 entries. Selected 4, delete 4: 4 equals the new count, so selection
    // becomes 3. Selected 2, delete 0: selection becomes 1. Selected 2, delete 2: selection stays
    // 2, the entry that followed. Selected -1 stays -1.
    int selection = oldSelection;
    if (oldSelection == index && index == GetImageCount())
        selection = GetImageCount() - 1;
    else if (index < oldSelection)
        --selection;
    DoSelectImage(selection);
    SetChange(2, index);
    CallChangeHandlers();
    return true;
}

void TKestovaMView::MoveImage(int from, int to) {
    const int count = GetImageCount();
    // A `to` past the end is allowed. After the erase the vector holds count - 1 entries, so
    // min(to, count - 1) appends. For example, with count 4, from 1 and to 9 inserts at 3, the
    // end.
    if (from < 0 || from >= count || to < 0 || from == to) return;
    SetPlaying(false);
    DeselectNU();
    {
        std::lock_guard lock(KVGlobalLock);
        auto entry = std::move(entries_[size_t(from)]);
        entries_.erase(entries_.begin() + from);
        // The cell vector is left alone because its length does not change; UpdateLayout below
        // recomputes the places.
        entries_.insert(entries_.begin() + std::min(to, count - 1), std::move(entry));
        ++listChanges_;
    }
    SetChange(3, from, to);
    CallChangeHandlers();
    UpdateLayout(false);
}

void TKestovaMView::SwapImages(int a, int b) {
    const int count = GetImageCount();
    if (a < 0 || b < 0 || a >= count || b >= count || a == b) return;
    SetPlaying(false);
    DeselectNU();
    {
        std::lock_guard lock(KVGlobalLock);
        std::swap(entries_[size_t(a)], entries_[size_t(b)]);
        ++listChanges_;
    }
    SetChange(4, a, b);
    CallChangeHandlers();
    UpdateLayout(false);
}

void TKestovaMView::Clear() {
    // Loads are stopped before deletion so no background load stores into an entry that is being
    // removed. Deleting from the end keeps each DeleteImage's selection fix to the simplest case.
    Deselect();
    StopLoading();
    while (GetImageCount() > 0) DeleteImage(GetImageCount() - 1);
    {
        std::lock_guard lock(KVGlobalLock);
        // Fresh stores replace the emptied ones. The cache size is applied again because the new
        // store starts without the setting. The per-file components also close here.
        store_ = NewStore("ILIST");
        store_->SetMaxMapped(imageCacheSize_);
        cache_ = NewStore("ICACHE");
        frameIOs_.clear();
    }
    Update();
}

void TKestovaMView::StorePicture(TKVMEntry& entry, TKVBitmap& bitmap) {
    RemovePicture(entry);
    // KVReducedForStore may return nothing. In that case a palette or other format is converted to
    // 24-bit RGB, while 1-bit and 24-bit RGB pictures are stored as given.
    std::unique_ptr<TKVBitmap> stored = KVReducedForStore(bitmap, StoreRule());
    // The store keeps rows without a palette.
    const TKVPixelFormat format = bitmap.GetPixelFormat();
    if (!stored && format != kv1Bit && format != kv24RGB) {
        stored = std::make_unique<TKVBitmap>();
        stored->Assign(&bitmap);
        stored->ConvertPixelFormat(kv24RGB);
    }
    // When AddBitmap fails, the entry is left with no picture and no source size.
    entry.Image = store_->AddBitmap(stored ? *stored : bitmap);
    if (!entry.Image) return;
    // The source size comes from the bitmap passed in, not the stored copy. A 4000×3000 picture
    // stored as a 100×75 thumbnail still reports 4000×3000.
    entry.Image->SourceWidth = bitmap.GetWidth();
    entry.Image->SourceHeight = bitmap.GetHeight();
}

TKVStoreRule TKestovaMView::StoreRule() const {
    // The store type, the thumbnail size and the two public fields are read here. The first three
    // are written under KVGlobalLock in their setters.
    return {storeType_ == kvtThumb, thumbWidth_, thumbHeight_, EnlargeSmallImages, ThumbnailFilter};
}

void TKestovaMView::SetImage(int index, TKVBitmap* bitmap) {
    if (!bitmap) return;
    if (index >= 0 && index < GetImageCount()) {
        std::lock_guard lock(KVGlobalLock);
        StorePicture(*entries_[size_t(index)], *bitmap);
    }
    // The held copy of the old selected picture is released, so the next GetKVBitmap hands out the
    // new one. An out-of-range index stores nothing but still repaints.
    if (index == selected_) {
        ReleaseHeldSelection();
        CallChangeHandlers();
    }
    viewport()->update();
}

void TKestovaMView::SetImageTBitmap(int index, TBitmap* bitmap) {
    if (!bitmap) return;
    TKVBitmap wrapped;
    // The wrapper lives only for this call. StorePicture copies its pixels into the store before
    // it goes.
    wrapped.EncapsulateTBitmap(bitmap, false);
    SetImage(index, &wrapped);
}

void TKestovaMView::SetImageFileName(int index, const std::string& name) {
    if (index < 0 || index >= GetImageCount()) return;
    std::lock_guard lock(KVGlobalLock);
    entries_[size_t(index)]->FileName = name;
    // A new name sets the ID back to -1.
    entries_[size_t(index)]->ID = -1;
}

std::string TKestovaMView::GetImageFileName(int index) const {
    if (index < 0 || index >= GetImageCount()) return {};
    return entries_[size_t(index)]->FileName;
}

void TKestovaMView::SetImageID(int index, int32_t id) {
    if (index < 0 || index >= GetImageCount()) return;
    std::lock_guard lock(KVGlobalLock);
    entries_[size_t(index)]->ID = id;
}

void TKestovaMView::SetImageDelayTime(int index, int milliseconds) {
    if (index >= 0 && index < GetImageCount()) entries_[size_t(index)]->Delay = milliseconds;
}

int TKestovaMView::GetImageDelayTime(int index) const {
    return index >= 0 && index < GetImageCount() ? entries_[size_t(index)]->Delay : 0;
}

// These write into the stored entry and do nothing while the entry has no picture; the getters
// then answer 0.
void TKestovaMView::SetImageOriginalWidth(int index, int value) {
    std::lock_guard lock(KVGlobalLock);
    if (index >= 0 && index < GetImageCount() && entries_[size_t(index)]->Image)
        entries_[size_t(index)]->Image->SourceWidth = value;
}

void TKestovaMView::SetImageOriginalHeight(int index, int value) {
    std::lock_guard lock(KVGlobalLock);
    if (index >= 0 && index < GetImageCount() && entries_[size_t(index)]->Image)
        entries_[size_t(index)]->Image->SourceHeight = value;
}

int TKestovaMView::GetImageOriginalWidth(int index) {
    std::lock_guard lock(KVGlobalLock);
    if (index < 0 || index >= GetImageCount() || !entries_[size_t(index)]->Image) return 0;
    return entries_[size_t(index)]->Image->SourceWidth;
}

int TKestovaMView::GetImageOriginalHeight(int index) {
    std::lock_guard lock(KVGlobalLock);
    if (index < 0 || index >= GetImageCount() || !entries_[size_t(index)]->Image) return 0;
    return entries_[size_t(index)]->Image->SourceHeight;
}

TKVMText* TKestovaMView::ImageCaption(int index, int position) {
    // Positions 0 to 2 are valid; anything else gives nullptr. The pointer stays valid only while
    // the entry exists.
    if (index < 0 || index >= GetImageCount() || position < 0 || position > 2) return nullptr;
    return &entries_[size_t(index)]->Captions[position];
}

int TKestovaMView::GetImageRow(int index) const { return CellOf(index).row; }
int TKestovaMView::GetImageCol(int index) const { return CellOf(index).col; }

TKVCellPlace TKestovaMView::CellOf(int index) const {
    if (index < 0 || size_t(index) >= layout_.cells.size()) return {};
    return layout_.cells[size_t(index)];
}

bool TKestovaMView::HasPicture(int index) {
    std::lock_guard lock(KVGlobalLock);
    return index >= 0 && index < GetImageCount() && entries_[size_t(index)]->Image;
}

bool TKestovaMView::HasCachedDrawing(int index) {
    std::lock_guard lock(KVGlobalLock);
    return index >= 0 && index < GetImageCount() && entries_[size_t(index)]->Cached;
}

std::unique_ptr<TKVBitmap> TKestovaMView::GetBitmap(int index) {
    // The load runs before this lock is taken. Range and picture are checked again under the lock
    // because the load may fail or the index may be out of range. The caller owns the copy.
    if (!HasPicture(index)) LoadImageNow(index);
    std::lock_guard lock(KVGlobalLock);
    if (index < 0 || index >= GetImageCount()) return nullptr;
    TKVVirtualEntry* image = entries_[size_t(index)]->Image;
    if (!image) return nullptr;
    auto copy = std::make_unique<TKVBitmap>();
    store_->LoadEntryToBitmap(image, *copy);
    return copy;
}

void TKestovaMView::FillFromFile(const std::string& fileName) {
    Clear();
    // The frame count is read after Clear. Each frame gets an entry named by KVFrameName; for
    // example, 3 frames give names ending in NUL 0, NUL 1 and NUL 2.
    const int count = GetFileFrameCount(fileName);
    // While paint is locked, each InsertImage's UpdateLayout returns early, so the layout is not
    // recomputed once per frame.
    LockPaint();
    for (int n = 0; n < count; ++n) {
        InsertImage(n);
        SetImageFileName(n, KVFrameName(fileName, n));
    }
    UnlockPaint();
}

TKestovaMIO* TKestovaMView::GetMIO() {
    // Created on first use. The current progress handler is copied in; SetOnProgress passes later
    // changes on.
    if (!mio_) {
        mio_ = std::make_unique<TKestovaMIO>();
        mio_->OnProgress = OnProgress;
        mio_->SetAttachedMView(this);
    }
    return mio_.get();
}

TKestovaProc* TKestovaMView::GetProc() {
    if (!proc_) {
        proc_ = std::make_unique<TKestovaProc>();
        proc_->OnProgress = OnProgress;
    }
    return proc_.get();
}

void TKestovaMView::SetOnProgress(TKVProgressEvent event) {
    OnProgress = std::move(event);
    if (mio_) mio_->OnProgress = OnProgress;
    if (proc_) proc_->OnProgress = OnProgress;
}

// --- Layout and position

int TKestovaMView::Columns() const { return KVThumbColumns(Metrics(), clientWidth_); }

TKVThumbMetrics TKestovaMView::Metrics() const {
    return {thumbWidth_, thumbHeight_, horizBorder_, vertBorder_, gridWidth_, displayMode_ == mdSingle};
}

void TKestovaMView::ComputeLayout() {
    // The layout is computed outside the lock and only the assignment is locked, which keeps the
    // lock short.
    TKVGridLayout layout = KVComputeThumbLayout(Metrics(), Columns(), GetImageCount());
    std::lock_guard lock(KVGlobalLock);
    layout_ = std::move(layout);
}

void TKestovaMView::Update() { UpdateLayout(true); }

void TKestovaMView::UpdateLayout(bool releaseCache) {
    // This returns early while paint is locked, while a layout is already running (ShowScrollBars
    // can lead back here through the bars), or while the view is being destroyed.
    if (PaintLocked() || updating_ || destroying_) return;
    updating_ = true;
    if (releaseCache) ReleaseAllCachedDrawings();
    ComputeLayout();
    // Showing or hiding a bar changes the client size, which may change the columns in turn.
    for (int pass = 0; pass < MaxLayoutPasses; ++pass) {
        const QSize before = viewport()->size();
        ShowScrollBars();
        clientWidth_ = viewport()->width();
        clientHeight_ = viewport()->height();
        if (viewport()->size() == before) break;
        ComputeLayout();
    }
    CallChangeHandlers();
    updating_ = false;
    viewport()->update();
}

void TKestovaMView::ShowScrollBars() {
    int maxX, maxY;
    GetMaxViewXY(maxX, maxY);
    // When the content has shrunk, the origin is pulled back within range first, so the bars below
    // never show a position past their end.
    if (viewX_ > maxX || viewY_ > maxY) {
        viewX_ = std::min<int>(viewX_, maxX);
        viewY_ = std::min<int>(viewY_, maxY);
        FireViewChange(0);
    }
    settingBars_ = true;
    // Sets up one bar if the style chooses it. Bars not chosen keep the hidden policy that
    // SetScrollBars gave them.
    const auto setBar = [this](QScrollBar* bar, bool chosen, int maximum, int client, int origin, bool tracking,
                               double& scale, Qt::Orientation orientation) {
        if (!chosen) return;
        const Qt::ScrollBarPolicy policy = maximum < 1 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn;
        if (maximum >= 1) {
            // The bar always spans 0 to 65535, and the scale maps pixels onto that range. For
            // example, client 400 and maximum 1600 give scale 1999/65536, page step 13113, and
            // origin 800 at value 26227.
            scale = (client + maximum - 1) / 65536.0;
            bar->setRange(0, 65535);
            bar->setPageStep(int(client / scale));
            bar->setValue(int(origin / scale));
            bar->setTracking(tracking);
        }
        if (orientation == Qt::Horizontal)
            setHorizontalScrollBarPolicy(policy);
        else
            setVerticalScrollBarPolicy(policy);
    };
    setBar(horizontalScrollBar(), scrollBars_ == ssHorizontal || scrollBars_ == ssBoth, maxX, clientWidth_, viewX_,
           HorzScrollBar.Tracking, scaleX_, Qt::Horizontal);
    setBar(verticalScrollBar(), scrollBars_ == ssVertical || scrollBars_ == ssBoth, maxY, clientHeight_, viewY_,
           VertScrollBar.Tracking, scaleY_, Qt::Vertical);
    settingBars_ = false;
}

void TKestovaMView::ScrollBarMoved(Qt::Orientation orientation, int value) {
    // Changes made by the view itself are ignored; only the user's drags reach the origin.
    if (settingBars_) return;
    // A bar that already stands for the origin leaves it, so that no rounding moves it.
    if (orientation == Qt::Horizontal) {
        if (value != int(viewX_ / scaleX_)) SetViewX(int(value * scaleX_));
    } else if (value != int(viewY_ / scaleY_)) {
        SetViewY(int(value * scaleY_));
    }
}

void TKestovaMView::ScrollBarAction(Qt::Orientation orientation, int action) {
    const bool horizontal = orientation == Qt::Horizontal;
    const TKVScrollBarParams& params = horizontal ? HorzScrollBar : VertScrollBar;
    // -1 means the default. A line is one cell with its border, for example 100 + 4 = 104 pixels,
    // and a page is the client extent.
    const int line = params.LineStep != -1 ? params.LineStep
                     : horizontal          ? thumbWidth_ + horizBorder_
                                           : thumbHeight_ + vertBorder_;
    const int page = params.PageStep != -1 ? params.PageStep : horizontal ? clientWidth_.load() : clientHeight_.load();
    int maxX, maxY;
    GetMaxViewXY(maxX, maxY);
    const int origin = horizontal ? viewX_.load() : viewY_.load();
    int target;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub: target = origin - line; break;
        case QAbstractSlider::SliderSingleStepAdd: target = origin + line; break;
        case QAbstractSlider::SliderPageStepSub: target = origin - page; break;
        case QAbstractSlider::SliderPageStepAdd: target = origin + page; break;
        case QAbstractSlider::SliderToMinimum: target = 0; break;
        case QAbstractSlider::SliderToMaximum: target = horizontal ? maxX : maxY; break;
        default: return;  // the thumb's moves arrive as values
    }
    // SetViewXY clamps the target, so a page past the end stops at the maximum.
    if (horizontal)
        SetViewX(target);
    else
        SetViewY(target);
    // The bar applies the position it stands at once this returns: the origin's, not its own step.
    QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
    bar->setSliderPosition(horizontal ? int(viewX_ / scaleX_) : int(viewY_ / scaleY_));
}

void TKestovaMView::SetViewXY(int x, int y) {
    int maxX, maxY;
    GetMaxViewXY(maxX, maxY);
    // For example, y = -50 becomes 0, and y = 900 with a maximum of 700 becomes 700.
    x = std::clamp(x, 0, maxX);
    y = std::clamp(y, 0, maxY);
    // When nothing changes there is neither a repaint nor a bar update.
    if (x == viewX_ && y == viewY_) return;
    viewX_ = x;
    viewY_ = y;
    viewport()->update();
    // The bars follow the origin, and this flag keeps their valueChanged signals from coming back
    // through ScrollBarMoved.
    settingBars_ = true;
    if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) horizontalScrollBar()->setValue(int(x / scaleX_));
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) verticalScrollBar()->setValue(int(y / scaleY_));
    settingBars_ = false;
}

void TKestovaMView::GetMaxViewXY(int& maxX, int& maxY) const {
    // The maximum is the content extent minus the client area, and 0 when the content fits. For
    // example, a layout 1000 high in a 300-high client gives 700.
    maxX = std::max(layout_.width - clientWidth_, 0);
    maxY = std::max(layout_.height - clientHeight_, 0);
}

int TKestovaMView::ImageAtPos(int x, int y) const {
    return KVThumbAtPos(Metrics(), layout_, Columns(), viewX_, viewY_, x, y);
}

int TKestovaMView::GetImageVisibility(int index) const {
    if (index < 0 || index >= GetImageCount()) return 0;
    const TKVCellPlace cell = CellOf(index);
    // The rectangle covers the thumbnail only, not its borders or the gaps around it.
    const TRect rect{cell.x - viewX_, cell.y - viewY_, cell.x - viewX_ + thumbWidth_, cell.y - viewY_ + thumbHeight_};
    return KVRectOverlapKind(rect, TRect{0, 0, clientWidth_, clientHeight_});
}

bool TKestovaMView::IsEntryVisible(int index) const {
    if (index < 0 || size_t(index) >= layout_.cells.size()) return false;
    const TKVCellPlace& cell = layout_.cells[size_t(index)];
    const int left = cell.x - viewX_, top = cell.y - viewY_;
    // The edges are inclusive pixels, so a single visible column counts. For example, left =
    // -thumbWidth + 1 is visible, while left = clientWidth is not.
    return left <= clientWidth_ - 1 && left + thumbWidth_ - 1 >= 0 && top <= clientHeight_ - 1 &&
           top + thumbHeight_ - 1 >= 0;
}

void TKestovaMView::SetScrollBars(TScrollStyle value) {
    scrollBars_ = value;
    // ShowScrollBars skips bars that are not chosen, so they are hidden here.
    if (value != ssHorizontal && value != ssBoth) setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (value != ssVertical && value != ssBoth) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    UpdateLayout(false);
}

void TKestovaMView::SetFlatScrollBars(bool value) {
    if (value == flatScrollBars_) return;
    flatScrollBars_ = value;
    if (!value) return;
    // setRange can move the value and emit valueChanged, and the flag keeps that from scrolling
    // the view.
    settingBars_ = true;
    horizontalScrollBar()->setRange(0, 65535);
    verticalScrollBar()->setRange(0, 65535);
    settingBars_ = false;
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void TKestovaMView::resizeEvent(QResizeEvent* event) {
    // The base runs first so the viewport has its new size before it is read.
    QAbstractScrollArea::resizeEvent(event);
    clientWidth_ = viewport()->width();
    clientHeight_ = viewport()->height();
    UpdateLayout(false);
}

void TKestovaMView::wheelEvent(QWheelEvent* event) {
    // The counter marks the scroll as user input, so FireViewChange reaches OnViewChange.
    ++userInput_;
    const int delta = event->angleDelta().y();
    // Each event scrolls one row of cells, whatever the size of the delta. Only the vertical wheel
    // is read.
    const int step = thumbHeight_ + vertBorder_;
    if (delta > 0) SetViewY(viewY_ - step);
    if (delta < 0) SetViewY(viewY_ + step);
    FireViewChange(0);
    --userInput_;
}

void TKestovaMView::enterEvent(QEnterEvent* event) {
    QAbstractScrollArea::enterEvent(event);
    if (OnMouseEnter) OnMouseEnter();
}

void TKestovaMView::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    if (OnMouseLeave) OnMouseLeave();
}

void TKestovaMView::FireViewChange(int change) {
    // Calls made by code rather than by user input do not fire the handler.
    if (userInput_ > 0 && OnViewChange) OnViewChange(change);
}

// --- Settings

namespace {

// Negative values become 0, and values above KVThumbSizeLimit become the limit.
int BoundedCellSize(int value) { return std::clamp(value, 0, KVThumbSizeLimit); }

}  // namespace

void TKestovaMView::SetThumbWidth(int value) {
    {
        std::lock_guard lock(KVGlobalLock);
        // Written under the lock because StoreRule reads it. Cached drawings are made at the old
        // size, so all of them are released.
        thumbWidth_ = BoundedCellSize(value);
    }
    ReleaseAllCachedDrawings();
    Update();
}

void TKestovaMView::SetThumbHeight(int value) {
    {
        std::lock_guard lock(KVGlobalLock);
        thumbHeight_ = BoundedCellSize(value);
    }
    ReleaseAllCachedDrawings();
    Update();
}

void TKestovaMView::SetHorizBorder(int value) {
    // Borders change only the positions of cells, so the cached drawings are kept.
    horizBorder_ = BoundedCellSize(value);
    UpdateLayout(false);
}

void TKestovaMView::SetVertBorder(int value) {
    vertBorder_ = BoundedCellSize(value);
    UpdateLayout(false);
}

void TKestovaMView::SetBottomGap(int value) {
    bottomGap_ = value;
    Update();
}

void TKestovaMView::SetUpperGap(int value) {
    upperGap_ = value;
    Update();
}

void TKestovaMView::SetGridWidth(int value) {
    gridWidth_ = value;
    Update();
}

void TKestovaMView::SetDisplayMode(TKVDisplayMode mode) {
    // During playback the mode is remembered in savedMode_ and applied when playback stops, since
    // playback forces single mode.
    if (playing_) {
        savedMode_ = mode;
        return;
    }
    displayMode_ = mode;
    Update();
}

void TKestovaMView::SetStoreType(TKVStoreType type) {
    {
        std::lock_guard lock(KVGlobalLock);
        storeType_ = type;
    }
    Update();
}

void TKestovaMView::SetStyle(TKVMViewStyle style) {
    if (style_ == style) return;
    style_ = style;
    Update();
}

void TKestovaMView::SetSelectionStyle(TKVSelectionStyle style) {
    if (selectionStyle_ == style) return;
    selectionStyle_ = style;
    Update();
}

void TKestovaMView::SetSelectionWidth(int value) {
    selectionWidth_ = value;
    Update();
}

void TKestovaMView::SetSelectionColor(TColor color) {
    selectionColor_ = color;
    Update();
}

void TKestovaMView::SetThumbnailsBackground(TColor color) {
    thumbsBackground_ = color;
    Update();
}

void TKestovaMView::SetThumbnailsBorderWidth(int value) {
    if (thumbsBorderWidth_ == value) return;
    thumbsBorderWidth_ = value;
    Update();
}

void TKestovaMView::SetThumbnailsBorderColor(TColor color) {
    if (thumbsBorderColor_ == color) return;
    thumbsBorderColor_ = color;
    Update();
}

void TKestovaMView::SetThumbnailsInternalBorder(bool on) {
    if (internalBorder_ == on) return;
    internalBorder_ = on;
    Update();
}

void TKestovaMView::SetThumbnailsInternalBorderColor(TColor color) {
    if (internalBorderColor_ == color) return;
    internalBorderColor_ = color;
    Update();
}

void TKestovaMView::SetBackground(TColor color) {
    TKVView::SetBackground(color);
    background_.color = color;
    Update();
}

void TKestovaMView::SetBackgroundStyle(TKVBackgroundStyle style) {
    background_.style = style;
    Update();
}

void TKestovaMView::SetThumbnailsBackgroundStyle(TKVBackgroundStyle style) {
    thumbsBackgroundStyle_ = style;
    Update();
}

void TKestovaMView::SetWallPaper(const QImage& picture) {
    background_.wallPaper = picture;
    Update();
}

void TKestovaMView::SetWallPaperStyle(TKVWallPaperStyle style) {
    if (background_.wallPaperStyle == style) return;
    background_.wallPaperStyle = style;
    Update();
}

void TKestovaMView::SetChessboardStyle(int size, bool variant) {
    background_.chessboardSize = size;
    background_.chessboardVariant = variant;
    Update();
}

void TKestovaMView::SetThumbnailOverlays(const QImage& selected, const QImage& other, const QRect& pictureArea) {
    overlaySelected_ = selected;
    overlayOther_ = other;
    overlayArea_ = pictureArea;
    Update();
}

void TKestovaMView::SetFillThumbnail(bool value) {
    fillThumbnail_ = value;
    Update();
}

void TKestovaMView::SetEnableMultiSelect(bool value) {
    if (enableMultiSelect_ == value) return;
    enableMultiSelect_ = value;
    Update();
}

void TKestovaMView::SetDrawImageBackground(bool value) {
    drawImageBackground_ = value;
    Update();
}

void TKestovaMView::SetVisibleSelection(bool value) {
    visibleSelection_ = value;
    Update();
}

void TKestovaMView::SetThreadPoolSize(int value) {
    threadPoolSize_ = value;
    Update();
}

void TKestovaMView::SetImageCacheSize(int value) {
    {
        // The size is also kept in imageCacheSize_ so that Clear can apply it to the new store.
        std::lock_guard lock(KVGlobalLock);
        imageCacheSize_ = value;
        store_->SetMaxMapped(value);
    }
    Update();
}

void TKestovaMView::SetEnableAlphaChannel(bool value) {
    enableAlpha_ = value;
    Update();
}

TCanvas* TKestovaMView::GetCanvas() {
    // The canvas is sized to the viewport. Render is passed along for the canvas to draw the
    // current view with.
    TCanvas& canvas = canvas_.Canvas(viewport()->size(), [this] { return Render(); });
    viewport()->update();
    return &canvas;
}

// A new frame resizes the client area, which lays the cells out again.
void TKestovaMView::FrameChanged() { KVSetViewFrame(*this, BorderStyle(), Ctl3D()); }

// --- Playback

void TKestovaMView::KillPlayTimer() {
    // A playTimer_ of 0 means no timer, and PlayInterval reports 0 in that case.
    if (playTimer_) killTimer(playTimer_);
    playTimer_ = 0;
}

void TKestovaMView::SetPlaying(bool value) {
    if (value == playing_) return;
    if (value) {
        // The mode and selection are saved so that stopping can restore them. The first PlayStep
        // paints frame frameIndex_ and starts the timer.
        savedMode_ = displayMode_;
        savedSelection_ = selected_;
        Deselect();
        playing_ = true;
        PlayStep();
        return;
    }
    playing_ = false;
    // With playing_ now false, PlayStep only kills the timer. The saved mode and selection then
    // come back.
    PlayStep();
    displayMode_ = savedMode_;
    Update();
    SetSelectedImage(savedSelection_);
}

void TKestovaMView::PlayStep() {
    // stepping_ blocks reentry from the Update and repaint calls inside this method.
    if (stepping_ || destroying_) return;
    stepping_ = true;
    KillPlayTimer();
    const int count = GetImageCount();
    if (playing_ && count > 0) {
        if (displayMode_ != mdSingle) {
            displayMode_ = mdSingle;
            Update();
        }
        // The clamp keeps the frame within range after entries have been deleted.
        frameIndex_ = std::clamp(frameIndex_, 0, count - 1);
        const int painted = frameIndex_;
        viewport()->repaint();
        bool ended = false;
        // With 3 frames, painting frame 2 wraps to 0 and runs the change handlers. Without
        // PlayLoop, playback ends there and no timer starts.
        if (painted == count - 1) {
            frameIndex_ = 0;
            CallChangeHandlers();
            if (!PlayLoop) {
                playing_ = false;
                ended = true;
            }
        } else {
            ++frameIndex_;
        }
        if (!ended) {
            // The wait comes from the frame just painted, and is at least PlayTimerMinimum. A
            // delay of 0 gives 10 ms; a delay of 100 gives 100 ms.
            playInterval_ = std::max(entries_[size_t(painted)]->Delay, PlayTimerMinimum);
            playTimer_ = startTimer(playInterval_);
        }
    }
    stepping_ = false;
}

void TKestovaMView::timerEvent(QTimerEvent* event) {
    // Timers other than the play timer are ignored.
    if (event->timerId() == playTimer_) PlayStep();
}
