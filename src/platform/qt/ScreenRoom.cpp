#include "platform/qt/ScreenRoom.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {

// The frame the platform tells; before a window manager has put one around the window, the frame
// one usually draws: a title bar and a border. The rounding of the window's edges, each up to a
// pixel further out, is taken on every side.
QMargins FrameOf(const QWidget& window) {
    QMargins frame;
    if (const QWindow* handle = window.windowHandle(); handle && !handle->frameMargins().isNull()) {
        frame = handle->frameMargins();
    } else {
        const int border = window.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window);
        frame = {border, window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window) + border, border,
                 border};
    }
    const int rounding = RoundingPixel(window);
    return frame + QMargins(rounding, rounding, rounding, rounding);
}

}  // namespace

int RoundingPixel(const QWidget& widget) {
    const qreal ratio = widget.devicePixelRatioF();
    return ratio == std::floor(ratio) ? 0 : 1;
}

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
    // Placed with the frame it was sized for, so that a frame a window manager puts around it later
    // stays on the screen too.
    const QRect frame = window.geometry().marginsAdded(FrameOf(window));
    const auto shift = [](int low, int high, int areaLow, int areaHigh) {
        if (high > areaHigh) return std::max(areaHigh - high, areaLow - low);
        return std::max(areaLow - low, 0);
    };
    window.move(window.pos() + QPoint(shift(frame.left(), frame.right(), area.left(), area.right()),
                                      shift(frame.top(), frame.bottom(), area.top(), area.bottom())));
}
