#pragma once
// Drawing straight onto a view, outside its own painting: a picture of the client area that starts
// as what the view shows. The view's next paint puts it on the screen, and the paint after that
// shows the view's own content again, as drawing on a window lasts until the window repaints.
#include <QImage>

#include "platform/Graphics.h"

class TKVViewCanvas {
public:
    // shown: what the view shows now, taken unless something drawn waits for the next paint.
    TCanvas& Canvas(const QImage& shown);
    // Once: what the next paint shows in place of the view's own content; null when nothing waits.
    QImage TakeDrawn();

private:
    TBitmap bitmap_;
    bool waiting_ = false;
};
