#include "platform/qt/ScreenRoom.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

// The frame the platform tells; before a window manager has put one around the window, the frame
// one usually draws: a title bar and a border.
QMargins FrameOf(const QWidget& window) {
    if (const QWindow* handle = window.windowHandle(); handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    const int border = window.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window);
    return {border, window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window) + border, border,
            border};
}

}  // namespace

QSize ScreenRoom(const QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    const QMargins frame = FrameOf(window);
    return screen->availableGeometry().size().shrunkBy(frame);
}

void ResizeWithinScreen(QWidget& window, QSize size) {
    window.resize(size.boundedTo(ScreenRoom(window)));
    const QScreen* screen = window.screen();
    if (!window.isVisible() || !screen) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    const auto shift = [](int low, int high, int areaLow, int areaHigh) {
        if (high > areaHigh) return std::max(areaHigh - high, areaLow - low);
        return std::max(areaLow - low, 0);
    };
    window.move(window.pos() + QPoint(shift(frame.left(), frame.right(), area.left(), area.right()),
                                      shift(frame.top(), frame.bottom(), area.top(), area.bottom())));
}
