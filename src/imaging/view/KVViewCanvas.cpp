/*
 * Keeps one bitmap between Canvas and TakeDrawn: Canvas refills it from what the view shows unless
 * a same-sized drawing still waits, and TakeDrawn hands it over once.
 */
#include "imaging/view/KVViewCanvas.h"

#include "platform/qt/QtBitmap.h"

TCanvas& TKVViewCanvas::Canvas(QSize size, const std::function<QImage()>& shown) {
    if (!waiting_ || QSize(bitmap_.Width(), bitmap_.Height()) != size) FromQImage(shown(), bitmap_);
    waiting_ = true;
    return bitmap_.Canvas();
}

QImage TKVViewCanvas::TakeDrawn() {
    if (!waiting_) return {};
    waiting_ = false;
    return ToQImage(bitmap_);
}
