/*
 * Small window services for the views: finding an object's owning widget, handing focus to a
 * widget, setting a view's frame, placing a dialog, and driving Qt scroll bars through calls keyed
 * by bar codes and field masks. Every scroll call finds its bar with ScrollBarOf and blocks the
 * bar's signals while changing it. Range and page changes all pass through SetRangeAndPage, which
 * stores the requested maximum and page as properties on the bar; later calls read them back, so a
 * field a call leaves out keeps its previous value.
 */
#include "imaging/view/KVWindowHelpers.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "platform/Graphics.h"

// Empty until set, so KVPlaceDialog places dialogs itself.
std::function<void(QWidget* window)> KVPlaceDialogHook;

QWidget* KVFindOwnerWindow(QObject* component) {
    // The search starts with the component itself, so a widget is its own owner window.
    for (QObject* object = component; object; object = object->parent())
        if (auto* widget = qobject_cast<QWidget*>(object)) return widget;
    return nullptr;
}

void KVGiveFocusTo(QWidget* widget) {
    // With the widget as context, a call queued from another thread is dropped if the widget is
    // deleted before it runs.
    QMetaObject::invokeMethod(
        widget,
        [widget] {
            widget->window()->activateWindow();
            widget->setFocus(Qt::OtherFocusReason);
        },
        Qt::AutoConnection);
}

void KVSetViewFrame(QFrame& frame, TBorderStyle style, bool ctl3D) {
    if (style == TBorderStyle::bsNone) {
        frame.setFrameStyle(QFrame::NoFrame);
    } else if (ctl3D) {
        frame.setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    } else {
        frame.setFrameStyle(QFrame::Box | QFrame::Plain);
        frame.setLineWidth(1);
    }
}

void KVPlaceDialog(QWidget* window) {
    // The hook gets every call, even one with a null window.
    if (KVPlaceDialogHook) {
        KVPlaceDialogHook(window);
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!window || !screen) return;
    const QRect area = screen->geometry();
    const QRect frame = window->frameGeometry();
    // Uses the frame geometry so the title bar counts: a 400 by 300 frame on a 1920 by 1080 screen
    // at 0,0 goes to 760, 260.
    window->move(area.left() + (area.width() - frame.width()) / 2, area.top() + (area.height() - frame.height()) / 3);
}

namespace {

QScrollBar* ScrollBarOf(QWidget* window, int bar) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(window)) {
        if (bar == SB_HORZ) return area->horizontalScrollBar();
        if (bar == SB_VERT) return area->verticalScrollBar();
    }
    // SB_CTL only matches a window that is itself a scroll bar; SB_BOTH matches nothing here,
    // which is why callers expand it with BarsOf.
    return bar == SB_CTL ? qobject_cast<QScrollBar*>(window) : nullptr;
}

std::vector<int> BarsOf(int bars) { return bars == SB_BOTH ? std::vector<int>{SB_HORZ, SB_VERT} : std::vector<int>{bars}; }

// Qt's maximum is the last position, Max - Page + 1, so the bar keeps Max and Page themselves.
constexpr char MaxProperty[] = "kvScrollMax";
constexpr char PageProperty[] = "kvScrollPage";

int RangeMax(const QScrollBar& bar) {
    const QVariant max = bar.property(MaxProperty);
    // A bar never set through these helpers has no stored maximum, so Qt's own maximum stands in.
    return max.isValid() ? max.toInt() : bar.maximum();
}

// Zero when no page has been stored.
int Page(const QScrollBar& bar) { return bar.property(PageProperty).toInt(); }

void SetRangeAndPage(QScrollBar& bar, int min, int max, int page) {
    bar.setProperty(MaxProperty, max);
    bar.setProperty(PageProperty, page);
    // Example: min 0, max 99 and page 10 give a Qt range of 0 to 90, so the last position shows 90
    // to 99; a page of 0 keeps the full range, and the outer max keeps the range from inverting
    // when max is below min.
    bar.setRange(min, std::max(min, max - std::max(page - 1, 0)));
    bar.setPageStep(page);
}

}  // namespace

bool KVSetScrollRange(QWidget* window, int bar, int min, int max, bool) {
    QScrollBar* scrollBar = ScrollBarOf(window, bar);
    if (!scrollBar) return false;
    // Blocking the signals keeps listeners from seeing a scroll when Qt moves the position to stay
    // within the new range.
    const QSignalBlocker quiet(scrollBar);
    // Only the range changes; the stored page is kept.
    SetRangeAndPage(*scrollBar, min, max, Page(*scrollBar));
    return true;
}

int KVSetScrollInfo(QWidget* window, int bar, const TScrollInfo& info, bool) {
    QScrollBar* scrollBar = ScrollBarOf(window, bar);
    if (!scrollBar) return 0;
    const QSignalBlocker quiet(scrollBar);
    const bool range = info.Mask & SIF_RANGE;
    SetRangeAndPage(*scrollBar, range ? info.Min : scrollBar->minimum(), range ? info.Max : RangeMax(*scrollBar),
                    info.Mask & SIF_PAGE ? info.Page : Page(*scrollBar));
    // Qt clamps the position into the range, so with the range above a Pos of 95 lands on 90, and
    // that clamped value is returned.
    if (info.Mask & SIF_POS) scrollBar->setValue(info.Pos);
    return scrollBar->value();
}

int KVSetScrollPage(QWidget* window, int bar, int page, bool flat) {
    TScrollInfo info;
    info.Mask = SIF_PAGE;
    info.Page = page;
    // Only the page changes; the range and position are kept, apart from Qt clamping the position
    // into the new range.
    return KVSetScrollInfo(window, bar, info, flat);
}

int KVSetScrollPos(QWidget* window, int bar, int pos, bool) {
    QScrollBar* scrollBar = ScrollBarOf(window, bar);
    if (!scrollBar) return 0;
    const QSignalBlocker quiet(scrollBar);
    const int previous = scrollBar->value();
    // The new position is clamped into the range by Qt; the position before is returned whatever
    // happens.
    scrollBar->setValue(pos);
    return previous;
}

bool KVEnableScrollBar(QWidget* window, int bars, unsigned arrows, bool) {
    bool found = false;
    for (int bar : BarsOf(bars))
        if (QScrollBar* scrollBar = ScrollBarOf(window, bar)) {
            // Only ESB_DISABLE_BOTH disables; every other value enables the bar.
            scrollBar->setEnabled(arrows != ESB_DISABLE_BOTH);
            found = true;
        }
    // True when at least one of the bars asked for exists.
    return found;
}

bool KVShowScrollBar(QWidget* window, int bars, bool show, bool) {
    bool found = false;
    for (int bar : BarsOf(bars)) {
        if (!ScrollBarOf(window, bar)) continue;
        found = true;
        // A scroll area shows its bars by policy; a lone bar is a widget like any other.
        const Qt::ScrollBarPolicy policy = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        auto* area = qobject_cast<QAbstractScrollArea*>(window);
        if (area && bar == SB_HORZ) area->setHorizontalScrollBarPolicy(policy);
        else if (area && bar == SB_VERT) area->setVerticalScrollBarPolicy(policy);
        else window->setVisible(show);
    }
    return found;
}
