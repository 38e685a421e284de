// The thumbnail view's selection and its mouse and key handling.
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <mutex>

#include "imaging/core/KVBitmap.h"
#include "imaging/core/KVLibraryState.h"
#include "imaging/core/KVVirtualImageList.h"
#include "imaging/view/KestovaMView.h"
#include "platform/FlagScope.h"

namespace {

// The selection events report what the user did: they fire only inside the input handlers.
class TUserInputScope {
public:
    // The counter nests, so a handler that calls another, as the double click calls the press,
    // stays counted. Every return path leaves through the destructor.
    explicit TUserInputScope(int& depth) : depth_(depth) { ++depth_; }
    ~TUserInputScope() { --depth_; }
    TUserInputScope(const TUserInputScope&) = delete;
    TUserInputScope& operator=(const TUserInputScope&) = delete;

private:
    int& depth_;
};

}  // namespace

void TKestovaMView::FireImageSelect(int index) {
    if (userInput_ > 0 && OnImageSelect) OnImageSelect(index);
}

void TKestovaMView::FireImageDeselect(int index) {
    // Deselect events are also held back while the view is being destroyed.
    if (userInput_ > 0 && !destroying_ && OnImageDeselect) OnImageDeselect(index);
}

void TKestovaMView::SetSelectedImage(int index) {
    // Choosing the current entry again does nothing unless adding, because adding it again would
    // toggle it.
    if (playing_ || (index == selected_ && !addToSelection_) || index < 0 || index >= GetImageCount()) return;
    DoSelectImage(index);
    UpdateLayout(false);
}

bool TKestovaMView::IsSelected(int index) const {
    return std::find(multiSelected_.begin(), multiSelected_.end(), index) != multiSelected_.end();
}

void TKestovaMView::Deselect() {
    DeselectNU();
    UpdateLayout(false);
}

// The same as Deselect but without UpdateLayout. With multi-select, each listed entry gets a
// deselect event; otherwise only selected_ does.
void TKestovaMView::DeselectNU() {
    ReleaseHeldSelection();
    if (enableMultiSelect_) {
        for (const int index : multiSelected_) FireImageDeselect(index);
        multiSelected_.clear();
    } else if (selected_ >= 0) {
        FireImageDeselect(selected_);
    }
    selected_ = -1;
}

void TKestovaMView::ReleaseHeldSelection() {
    std::lock_guard lock(KVGlobalLock);
    // A held picture goes back to the store under the lock before the selection changes.
    if (heldPicture_) store_->ReleaseBitmap(heldPicture_, true);
    heldPicture_ = nullptr;
    heldEntry_ = nullptr;
}

// The picture is held until the selection changes or is cleared; repeated calls return the same
// pointer.
TKVBitmap* TKestovaMView::GetKVBitmap() {
    if (heldPicture_) return heldPicture_;
    if (!HasPicture(selected_)) LoadImageNow(selected_);
    std::lock_guard lock(KVGlobalLock);
    // The held picture is checked again under the lock. Any selection out of range, including -1,
    // gives null.
    if (heldPicture_ || selected_ < 0 || selected_ >= GetImageCount()) return heldPicture_;
    TKVMEntry& entry = *entries_[size_t(selected_)];
    if (!entry.Image) return nullptr;
    heldPicture_ = store_->GetBitmap(entry.Image);
    heldEntry_ = heldPicture_ ? entry.Image : nullptr;
    return heldPicture_;
}

TBitmap* TKestovaMView::GetTBitmap() {
    TKVBitmap* picture = GetKVBitmap();
    return picture ? picture->GetTBitmap() : nullptr;
}

void TKestovaMView::DoSelectImage(int index) {
    // Cleared first, so that an ignored call reports no change to the mouse handlers.
    selectionChanged_ = false;
    if (playing_ || index < 0 || index >= GetImageCount()) return;
    ReleaseHeldSelection();
    if (enableMultiSelect_) {
        if (!addToSelection_) {
            for (const int listed : multiSelected_) FireImageDeselect(listed);
            multiSelected_.clear();
            selectionChanged_ = true;
        } else if (IsSelected(index)) {
            FireImageDeselect(index);
            std::erase(multiSelected_, index);
            selectionChanged_ = true;
            // A second Ctrl-click deselects.
            if (!rangeMode_) {
                selected_ = -1;
                return;
            }
        }
        multiSelected_.push_back(index);
    }
    selected_ = index;
    selectionChanged_ = true;
    // Change handlers run before the select event.
    CallChangeHandlers();
    FireImageSelect(index);
}

void TKestovaMView::SelectAtPos(int x, int y, Qt::KeyboardModifiers modifiers) {
    // Ctrl or Shift turns adding on for this call.
    TFlagScope adding(addToSelection_, addToSelection_ || (modifiers & (Qt::ControlModifier | Qt::ShiftModifier)));
    const int i = ImageAtPos(x, y);
    if (i < 0) return;
    const int c = selected_;
    // Entries between the current and the clicked one are added. Ones already selected are
    // skipped, since adding would toggle them off.
    if ((modifiers & Qt::ShiftModifier) && (i != c || (addToSelection_ && enableMultiSelect_))) {
        for (const int between : KVThumbRange(c, i, MultiSelectionOptions & kvmoRegion, layout_))
            if (!IsSelected(between)) DoSelectImage(between);
    }
    DoSelectImage(i);
    if (visibleSelection_) UpdateLayout(false);
    CallChangeHandlers();
}

void TKestovaMView::RangeFromAnchor(int anchor, int x, int y) {
    // The selection is rebuilt as the anchor alone, then extended to the point. Range mode keeps
    // re-chosen entries, and an anchor of -1 becomes 0.
    TFlagScope range(rangeMode_, true);
    {
        TFlagScope adding(addToSelection_, false);
        DeselectNU();
        DoSelectImage(std::max(anchor, 0));
    }
    SelectAtPos(x, y, Qt::ShiftModifier);
    // Tells the release handler that this press already made its selection.
    rangeDone_ = true;
}

void TKestovaMView::MoveSelection(TKVThumbMove move) {
    const int count = GetImageCount();
    if (count == 0) return;
    const int columns = Columns();
    const int target = KVThumbMoveTarget(move, selected_, count, columns, gridWidth_,
                                         KVThumbsPerPage(Metrics(), columns, clientHeight_));
    // A negative target means there is nowhere to move.
    if (target < 0) return;
    SetSelectedImage(target);
    // The selection can still be -1 when SetSelectedImage refused the target.
    if (selected_ < 0) return;
    const TKVCellPlace cell = CellOf(selected_);
    const int x = cell.x, y = cell.y;
    const auto visible = [this] { return GetImageVisibility(selected_) == 2; };
    // The scroll position that puts the cell's right edge plus border at the view's right: x 500,
    // thumb 120, border 10 and client 400 give 230.
    const int right = x + thumbWidth_ + horizBorder_ - clientWidth_;
    const int below = y + thumbHeight_ + vertBorder_ - clientHeight_;
    switch (move) {
        case kvmPrevious:
            if (!visible()) SetViewXY(x - horizBorder_, y - vertBorder_);
            break;
        case kvmNext:
            if (!visible()) SetViewXY(right, below);
            break;
        case kvmFirst:
            if (!visible()) SetViewXY(0, 0);
            break;
        case kvmRowUp:
        // Vertical scrolling is tried first; horizontal only when the cell is still not visible.
        case kvmPageUp:
            if (!visible()) SetViewY(y - vertBorder_);
            if (!visible()) SetViewX(x - horizBorder_);
            break;
        case kvmRowDown:
        case kvmLast:
        case kvmPageDown:
            if (!visible()) SetViewY(below);
            if (!visible()) SetViewX(right);
            break;
    }
}

bool TKestovaMView::KeyMove(int key) {
    switch (key) {
        case Qt::Key_PageUp: MoveSelection(kvmPageUp); return true;
        case Qt::Key_PageDown: MoveSelection(kvmPageDown); return true;
        case Qt::Key_End: MoveSelection(kvmLast); return true;
        case Qt::Key_Home: MoveSelection(kvmFirst); return true;
        case Qt::Key_Left: MoveSelection(kvmPrevious); return true;
        case Qt::Key_Up: MoveSelection(kvmRowUp); return true;
        case Qt::Key_Right: MoveSelection(kvmNext); return true;
        case Qt::Key_Down: MoveSelection(kvmRowDown); return true;
        default: return false;
    }
}

void TKestovaMView::keyPressEvent(QKeyEvent* event) {
    TUserInputScope input(userInput_);
    if (playing_ || !(KeyInteract & mkiMoveSelected)) return;
    // Shift or Ctrl with multi-select turns on both adding and range mode, so moving extends the
    // selection.
    const bool adding = enableMultiSelect_ && (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
    TFlagScope add(addToSelection_, addToSelection_ || adding);
    TFlagScope range(rangeMode_, rangeMode_ || adding);
    if (!KeyMove(event->key())) return QAbstractScrollArea::keyPressEvent(event);
    FireViewChange(0);
    UpdateLayout(false);
}

void TKestovaMView::mousePressEvent(QMouseEvent* event) {
    TUserInputScope input(userInput_);
    // The press that comes with a double click does nothing. buttonDown_ stays unset, so the
    // following move and release are ignored too.
    if (doubleClick_) {
        doubleClick_ = false;
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint p = event->position().toPoint();
    // The press point and scroll position are kept so dragging can scroll relative to them.
    pressPos_ = p;
    pressViewX_ = viewX_;
    pressViewY_ = viewY_;
    pressedEntry_ = lastDragged_ = ImageAtPos(p.x(), p.y());
    rangeDone_ = selectionChanged_ = false;
    buttonDown_ = true;
    // With select-on-mouse-up, a press only records state, and selection waits for the release.
    if (event->button() != Qt::LeftButton || !(MouseInteract & mmiSelect) ||
        (MultiSelectionOptions & kvmoSelectOnMouseUp))
        return;
    if (event->modifiers() & Qt::ShiftModifier) {
        // Shift-click selects from the last anchor; other clicks make the clicked entry the
        // anchor.
        RangeFromAnchor(rangeAnchor_, p.x(), p.y());
    } else if (IsSelected(pressedEntry_)) {
        // Kept as it is, so that the selection can be dragged.
        rangeAnchor_ = pressedEntry_;
    } else {
        rangeAnchor_ = pressedEntry_;
        SelectAtPos(p.x(), p.y(), event->modifiers());
    }
}

void TKestovaMView::DragSelect(int x, int y) {
    if ((MouseInteract & mmiSelect) && enableMultiSelect_) {
        const int i = ImageAtPos(x, y);
        // A drag reselects only when the pointer enters a new entry, always from the pressed
        // entry.
        if (i >= 0 && i != lastDragged_) {
            lastDragged_ = i;
            RangeFromAnchor(std::max(pressedEntry_, 0), x, y);
        }
    }
}

void TKestovaMView::mouseMoveEvent(QMouseEvent* event) {
    TUserInputScope input(userInput_);
    if (!buttonDown_) return;
    const QPoint p = event->position().toPoint();
    DragSelect(p.x(), p.y());
    if (MouseInteract & mmiScroll) {
        // The view moves against the pointer: with a press at x 100, view x 0 and the pointer now
        // at 60, the view goes to 40.
        SetViewXY(pressViewX_ + pressPos_.x() - p.x(), pressViewY_ + pressPos_.y() - p.y());
        FireViewChange(0);
    }
}

void TKestovaMView::mouseReleaseEvent(QMouseEvent* event) {
    TUserInputScope input(userInput_);
    if (!buttonDown_) return;
    buttonDown_ = false;
    if (playing_ || event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    const bool onRelease = MultiSelectionOptions & kvmoSelectOnMouseUp;
    if (MouseInteract & mmiSelect) {
        // A click inside a multiple selection reduces it to the clicked entry on release.
        if ((onRelease && !rangeDone_) || (!onRelease && !selectionChanged_))
            SelectAtPos(p.x(), p.y(), event->modifiers());
    }
    if (MouseInteract & mmiScroll) {
        SetViewXY(pressViewX_ + pressPos_.x() - p.x(), pressViewY_ + pressPos_.y() - p.y());
        FireViewChange(0);
    }
}

void TKestovaMView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click selects nothing.
    doubleClick_ = true;
    mousePressEvent(event);
    // The cell is repainted after a double click even though no selection changed.
    viewport()->update();
}

void TKestovaMView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The selection frame's width depends on focus, so gaining or losing focus repaints.
    viewport()->update();
}

void TKestovaMView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
