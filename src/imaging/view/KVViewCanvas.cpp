#include "imaging/view/KVViewCanvas.h"

#include "platform/qt/QtBitmap.h"

TCanvas& TKVViewCanvas::Canvas(const QImage& shown) {
    if (!waiting_ || QSize(bitmap_.Width(), bitmap_.Height()) != shown.size()) FromQImage(shown, bitmap_);
    waiting_ = true;
    return bitmap_.Canvas();
}

QImage TKVViewCanvas::TakeDrawn() {
    if (!waiting_) return {};
    waiting_ = false;
    return ToQImage(bitmap_);
}
