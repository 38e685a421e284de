#pragma once
// Drawing straight onto a view, outside its own painting: a picture of the client area that starts
// as what the view shows. The view's next paint puts it on the screen, and the paint after that
// shows the view's own content again, as drawing on a window lasts until the window repaints.
#include <QImage>
#include <functional>

#include "platform/Graphics.h"

class TKVViewCanvas {
public:
    // shown composes what the view shows now, at the client area's size; it is asked for only when
    // nothing drawn at that size waits for the next paint.
    TCanvas& Canvas(QSize size, const std::function<QImage()>& shown);
    // Once: what the next paint shows in place of the view's own content; null when nothing waits.
    QImage TakeDrawn();

private:
    TBitmap bitmap_;
    bool waiting_ = false;
};
