// The thumbnail view's drawing: the back buffer, and each cell with its picture, captions,
// bevels, borders and selection frame.
#include <QFontMetrics>
#include <QPainter>
#include <mutex>

#include "imaging/core/KVBitmap.h"
#include "imaging/core/KVCoreUtils.h"
#include "imaging/core/KVLibraryState.h"
#include "imaging/core/KVResample.h"
#include "imaging/core/KVVirtualImageList.h"
#include "imaging/proc/KVBlur.h"
#include "imaging/view/KVThumbLoader.h"
#include "imaging/view/KVThumbPixels.h"
#include "imaging/view/KestovaMView.h"

namespace {

// Bevel colours: grey over white gives the picture a sunken edge, and white over black gives the
// cell a raised one.
constexpr TColor Grey = 0x808080, White = 0xFFFFFF, Black = 0x000000;

// A rectangle of the drawing API, right and bottom excluded, outlined with the current pen.
void Outline(QPainter& painter, int left, int top, int right, int bottom, int rounding) {
    // With a one-pixel pen, Qt outlines one pixel more than the given width, so a width of right -
    // left - 1 keeps the outline on columns left to right - 1. For example, left 10 and right 20
    // give width 9, outlined on columns 10 to 19.
    const QRect rect(left, top, right - left - 1, bottom - top - 1);
    // The rounding value is a diameter, so each corner radius is half of it: rounding 9 gives
    // radius 4.5.
    if (rounding > 0)
        painter.drawRoundedRect(rect, rounding / 2.0, rounding / 2.0);
    else
        painter.drawRect(rect);
}

// Top and left edges in the first colour, bottom and right in the second; corners inclusive.
void Bevel(QPainter& painter, int left, int top, int right, int bottom, TColor first, TColor second) {
    painter.setPen(KVToQColor(first));
    painter.drawLine(left, top, right, top);
    painter.drawLine(left, top, left, bottom);
    painter.setPen(KVToQColor(second));
    painter.drawLine(left, bottom, right, bottom);
    painter.drawLine(right, top, right, bottom);
}

// Empty or inverted bands are skipped, so callers can pass a zero-width gap, such as a picture
// touching the cell edge, and nothing is drawn.
void FillBand(QPainter& painter, int left, int top, int right, int bottom, TColor color) {
    if (right > left && bottom > top) painter.fillRect(left, top, right - left, bottom - top, KVToQColor(color));
}

}  // namespace

// An entry counts as selected when it is the current selection or, with multi-select, in the
// selection list; it is shown as selected only in grid mode with a visible selection.
bool TKestovaMView::EntrySelected(int index) const {
    const bool listed = index == selected_ || (enableMultiSelect_ && IsSelected(index));
    return listed && visibleSelection_ && displayMode_ == mdGrid;
}

// Only a std::exception is caught below. A locked paint and an image handed over by canvas_ both
// skip the normal pass.
void TKestovaMView::paintEvent(QPaintEvent*) {
    if (viewport()->width() <= 0 || viewport()->height() <= 0) return;
    if (PaintLocked()) {
        // A running transition holds the lock and shows its frames instead.
        if (!transitionFrame_.isNull()) QPainter(viewport()).drawImage(0, 0, transitionFrame_);
        return;
    }
    // A failing repaint must never take the program down.
    try {
        if (const QImage drawn = canvas_.TakeDrawn(); !drawn.isNull()) {
            QPainter(viewport()).drawImage(0, 0, drawn);
            return;
        }
        // The back buffer is recreated only when the viewport size changes; each pass repaints it
        // whole.
        if (backBuffer_.size() != viewport()->size()) backBuffer_ = QImage(viewport()->size(), QImage::Format_RGB32);
        PaintToBackBuffer(backBuffer_);
        QPainter(viewport()).drawImage(0, 0, backBuffer_);
    } catch (const std::exception&) {
    }
}

// Runs the same pass as a paint and returns the buffer to the caller. With a zero-sized viewport
// the buffer is null and is returned unpainted.
QImage TKestovaMView::Render() {
    if (backBuffer_.size() != viewport()->size()) backBuffer_ = QImage(viewport()->size(), QImage::Format_RGB32);
    if (!backBuffer_.isNull()) PaintToBackBuffer(backBuffer_);
    return backBuffer_;
}

// The host's events run outside the library's lock, so that they may stop the loads or clear the
// list; a pass whose list an event changed starts again.
void TKestovaMView::PaintToBackBuffer(QImage& buffer) {
    // The whole buffer is cleared to the background first, so cells that are no longer visible
    // leave nothing behind.
    KVDrawBackground(buffer, background_, buffer.rect());
    // The flag is cleared in the same step that reads it, so arrivals flagged after this point are
    // applied by the next pass.
    if (arrived_.exchange(false)) ApplyArrivals();
    // A pass that starts again tells what the last whole pass found.
    const bool before = allDisplayed_;
    for (bool again = true; again;) {
        again = false;
        const uint64_t listState = listChanges_;
        // The lambda also sets again, so every break taken through it restarts the pass with the
        // new list.
        const auto changed = [&] { return again = listChanges_ != listState; };
        const int count = GetImageCount();
        // Single mode draws one entry; an empty list gives n = 0, so the loop never runs and the
        // modulo below never divides by zero.
        const int n = displayMode_ == mdSingle && count > 0 ? 1 : count;
        int first = 0;
        if (playing_ || displayMode_ == mdSingle) {
            // Clamped into 0 to count - 1: frameIndex_ 7 with count 5 becomes 4, and count 0 gives
            // 0.
            frameIndex_ = std::max(std::min(frameIndex_, count - 1), 0);
            first = frameIndex_;
        }
        bool prior = before;
        allDisplayed_ = true;
        int firstVisible = -1, lastVisible = count - 1;
        for (int k = 0; k < n; ++k) {
            // Drawing starts at first and wraps around: first 3 with count 5 visits 3, 4, 0, 1, 2.
            const int index = (first + k) % count;
            if (OnDrawProgress && n > 1) {
                // Progress is a whole percentage; k 3 of n 8 reports 37.
                OnDrawProgress(k * 100 / n, index);
                if (changed()) break;
            }
            if (!IsEntryVisible(index)) {
                // lastVisible becomes the entry before the first hidden one after the visible run.
                // Visible 4 to 9 with 10 hidden gives 4 and 9; with no hidden entry after the run,
                // it stays count - 1.
                if (firstVisible >= 0 && lastVisible == count - 1) lastVisible = index - 1;
                continue;
            }
            if (firstVisible < 0) firstVisible = index;
            TKVMEntry& entry = *entries_[size_t(index)];
            if (!HasPicture(index) && !HasCachedDrawing(index)) {
                // An entry that needs loading marks this pass as one that brought new pictures, so
                // OnAllDisplayed can fire once they all show.
                prior = false;
                // The selected entry, a view without a thread pool, and an entry the queue refuses
                // are all loaded at once, on this thread.
                if (index == selected_ || threadPoolSize_ == 0 || !QueueLoad(index)) {
                    const bool loaded = LoadImageNow(index);
                    if (changed()) break;
                    if (!loaded && RemoveCorrupted) {
                        // Deleting shifts every later index, so the pass starts again instead of
                        // going on.
                        DeleteImage(index);
                        again = true;
                        break;
                    }
                }
            }
            // An entry still waiting in the queue makes the pass incomplete, though its cell is
            // drawn.
            if (!HasPicture(index) && !HasCachedDrawing(index)) allDisplayed_ = false;
            DrawEntry(buffer, entry, index, EntrySelected(index));
            if (changed()) break;
        }
        // A restarted pass skips the look-ahead and the events, which describe only a whole pass.
        if (again) continue;
        {
            std::lock_guard lock(KVGlobalLock);
            LookAheadAndRelease(firstVisible, lastVisible);
        }
        if (OnDrawProgress && n > 1) {
            OnDrawProgress(100, 0);
            if (changed()) continue;
        }
        // OnAllDisplayed fires only when this pass showed every visible picture and either the
        // last whole pass did not, or this pass had to load some.
        if (allDisplayed_ && !prior && OnAllDisplayed) OnAllDisplayed();
    }
}

void TKestovaMView::LookAheadAndRelease(int firstVisible, int lastVisible) {
    const int count = GetImageCount();
    if (LookAhead > 0 && threadPoolSize_ > 0 && lastVisible + 1 < count) {
        std::vector<int> wanted;
        std::vector<uint64_t> serials;
        // Looks ahead past the last visible entry: lastVisible 19, LookAhead 5 and count 22 check
        // entries 20 and 21.
        for (int i = lastVisible + 1; i <= std::min(lastVisible + LookAhead, count - 1); ++i) {
            const TKVMEntry& entry = *entries_[size_t(i)];
            if (entry.Image || entry.Cached) continue;
            wanted.push_back(i);
            serials.push_back(entry.Serial);
        }
        // The loader is given the serials of the wanted entries before they are queued. The list
        // can be empty when every entry ahead already has a picture.
        loader_->SetLookAhead(std::move(serials));
        for (int i : wanted) QueueLoad(i);
    }
    // A negative ReleaseDistance turns releasing off.
    if (ReleaseDistance < 0) return;
    // The distance is at least LookAhead, so look-ahead pictures are not dropped. LookAhead 5,
    // ReleaseDistance 2, firstVisible 10 and lastVisible 19 drop entries below 5 and above 24.
    const int distance = std::max(LookAhead, ReleaseDistance);
    for (int i = 0; i < count; ++i) {
        TKVMEntry& entry = *entries_[size_t(i)];
        // The selected picture is held while selected.
        if ((i < firstVisible - distance || i > lastVisible + distance) && i != selected_ && IsReloadable(entry))
            DropPicture(entry);
    }
}

// The library's lock is held only while the picture is taken from the stores; a host's event that
// changed the list ends the drawing, since the entry may be gone.
void TKestovaMView::DrawEntry(QImage& buffer, TKVMEntry& entry, int index, bool selected) {
    // Each host event below is followed by a check against this snapshot; the entry must not be
    // touched after the list has changed.
    const uint64_t listState = listChanges_;
    const int upper = upperGap_, bottom = bottomGap_;
    const TKVCellPlace cell = CellOf(index);
    // Cell positions are in view coordinates, so the scroll offset turns them into buffer
    // coordinates.
    int x0 = cell.x - viewX_, y0 = cell.y - viewY_, cw = thumbWidth_, ch = thumbHeight_;
    if (OnBeforeImageDraw) {
        QPainter canvas(&buffer);
        OnBeforeImageDraw(index, x0, y0, canvas);
        if (listChanges_ != listState) return;
    }
    // The overlay is stretched over the whole cell, then the picture area shrinks to overlayArea_,
    // taken relative to the cell. A cell at 100,50 with area 8,8,80,60 puts the picture at 108,58,
    // size 80x60.
    const bool overlays = !overlaySelected_.isNull() && !overlayOther_.isNull();
    if (overlays) {
        QPainter(&buffer).drawImage(QRect(x0, y0, cw, ch), index == selected_ ? overlaySelected_ : overlayOther_);
        x0 += overlayArea_.left();
        y0 += overlayArea_.top();
        cw = overlayArea_.width();
        ch = overlayArea_.height();
    }
    if (OnBeforeImageDrawEx) {
        // The host gets the area relative to its own corner and may move or shrink it; the result
        // is applied with the same offsetting as the overlay.
        QRect thumbRect(0, 0, cw, ch);
        OnBeforeImageDrawEx(index, x0, y0, buffer, thumbRect);
        if (listChanges_ != listState) return;
        x0 += thumbRect.left();
        y0 += thumbRect.top();
        cw = thumbRect.width();
        ch = thumbRect.height();
    }
    QPainter painter(&buffer);
    // The picture's corners and the cell border's are of one radius.
    const int rounding = RoundCorners > 0 ? std::min(cw, ch) / RoundCorners : 0;
    const TKVMText& info = entry.Captions[2];
    const int infoH = ShowCaptions && !info.Caption.empty() ? QFontMetrics(info.Font).height() : 0;
    // The picture's height excludes both gaps and the info caption: ch 100, upper 4, bottom 18 and
    // info 14 leave 64.
    const int ah = ch - bottom - upper - infoH;
    const bool filled = selected && selectionStyle_ == kvssFilled;
    TColor entryBackground;
    {
        std::lock_guard lock(KVGlobalLock);
        entryBackground = entry.Background;
    }
    const TColor cellColor = filled ? clHighlight : drawImageBackground_ ? entryBackground : thumbsBackground_;
    // The cell background uses the view's background settings with the thumbnail style and colour
    // and no wallpaper. It is drawn into its own cw x ch image and placed at the cell's corner.
    if (fillThumbnail_ && cw > 0 && ch > 0) {
        TKVBackground cellBackground = background_;
        cellBackground.style = thumbsBackgroundStyle_;
        cellBackground.color = cellColor;
        cellBackground.wallPaper = QImage();
        QImage cellImage(cw, ch, QImage::Format_RGB32);
        KVDrawBackground(cellImage, cellBackground, cellImage.rect());
        painter.drawImage(x0, y0, cellImage);
    }
    QRect placed;
    {
        // A cached drawing, when present, is used instead of the stored picture.
        std::lock_guard lock(KVGlobalLock);
        if (entry.Image && !entry.Cached)
            DrawStoredPicture(painter, entry, cw, ah, x0, y0, upper, rounding, placed);
        else if (entry.Cached)
            DrawCachedPicture(painter, entry, cw, ah, x0, y0, upper, placed);
    }
    if (!placed.isNull()) {
        const int x = placed.left(), y = placed.top(), w = placed.width(), h = placed.height();
        if (internalBorder_) {
            painter.setPen(QPen(KVToQColor(internalBorderColor_), 1));
            painter.setBrush(Qt::NoBrush);
            const TRect& r = entry.DrawnRect;
            // DrawnRect is relative to the placed picture; with a soft shadow it covers the
            // picture without its shadow.
            Outline(painter, x + r.Left, y + r.Top, x + r.Right, y + r.Bottom, 0);
        }
        if (fillThumbnail_) {
            // Four bands fill the cell around the picture: full-height strips left and right, then
            // above and below within the picture's columns. A 120-wide cell with the picture at
            // offset 10, width 100, gets strips 0 to 10 and 110 to 120.
            FillBand(painter, x0, y0, x, y0 + ch, cellColor);
            FillBand(painter, x + w, y0, x0 + cw, y0 + ch, cellColor);
            FillBand(painter, x, y0, x + w, y, cellColor);
            FillBand(painter, x, y + h, x + w, y0 + ch, cellColor);
        }
    }
    int bh = 0;
    if (ShowCaptions) {
        // The order is top, info, then bottom caption. Only the bottom caption sets bh, which the
        // bevels below use.
        for (const int position : {0, 2, 1}) {
            const TKVMText& caption = entry.Captions[position];
            if (caption.Caption.empty()) continue;
            painter.setFont(caption.Font);
            const QFontMetrics metrics(caption.Font);
            const TColor back = filled ? clHighlight : caption.Background;
            painter.setPen(KVToQColor(filled ? clHighlightText : caption.Color));
            painter.setBackgroundMode(Qt::OpaqueMode);
            painter.setBackground(KVToQColor(back));
            const std::u16string fitted = KVFitCaption(caption.Caption, cw, caption.Truncate, [&](const std::u16string& s) {
                return metrics.horizontalAdvance(QString::fromStdU16String(s));
            });
            const QString text = QString::fromStdU16String(fitted);
            const int tw = metrics.horizontalAdvance(text), th = metrics.height();
            int tx, ty;
            if (position == 0) {
                if (style_ == kvmsFlat) FillBand(painter, x0, y0, x0 + cw, y0 + th, back);
                // Captions are centred: cw 120 with tw 80 gives an offset of 20.
                tx = x0 + (cw - tw) / 2;
                ty = y0;
            } else if (position == 2) {
                // The info caption sits just above the bottom gap, in the rows kept out of ah.
                if (style_ == kvmsFlat) FillBand(painter, x0, y0 + ch - bottom - infoH, x0 + cw, y0 + ch - bottom, back);
                tx = x0 + (cw - tw) / 2;
                ty = y0 + ch - bottom - infoH;
            } else {
                // The bottom caption's band is filled in every style. bh reserves it from the cell
                // bevel: th 14 gives bh 17, so the cell bevel ends 18 rows above the cell bottom,
                // and the caption bevel spans the last 15 rows.
                FillBand(painter, x0, y0 + ch - th - 1, x0 + cw, y0 + ch, back);
                tx = x0 + (cw - (tw + 2)) / 2 + 1;
                ty = y0 + ch - th - 1;
                bh = th + 3;
            }
            // drawText takes the baseline, so the top edge is moved down by the ascent.
            painter.drawText(tx, ty + metrics.ascent(), text);
            // Opaque mode applies only to the caption text; the outlines drawn later need
            // transparent mode.
            painter.setBackgroundMode(Qt::TransparentMode);
        }
    }
    if (style_ == kvmsBevel) {
        if (!placed.isNull())
            Bevel(painter, placed.left(), placed.top(), placed.left() + placed.width() - 1,
                  placed.top() + placed.height() - 1, Grey, White);
        // The raised cell bevel is drawn only when there is space outside the picture, that is, a
        // gap or an info caption.
        if (upper + bottom > 0 || (ShowCaptions && !info.Caption.empty()))
            Bevel(painter, x0, y0, x0 + cw - 1, y0 + ch - bh - 1, White, Black);
        if (ShowCaptions && !entry.Captions[1].Caption.empty())
            Bevel(painter, x0, y0 + ch - bh + 2, x0 + cw - 1, y0 + ch - 1, Grey, White);
    }
    if (OnImageDraw) {
        OnImageDraw(index, x0, y0, painter);
        if (listChanges_ != listState) return;
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(KVToQColor(thumbsBorderColor_), 1));
    // Borders lie outside the cell, one ring per pixel of width: width 2 draws rings 1 and 2
    // pixels out.
    for (int i = 1; i <= thumbsBorderWidth_; ++i) Outline(painter, x0 - i, y0 - i, x0 + cw + i, y0 + ch + i, rounding);
    // No frame is drawn for the filled style, or when the host or the overlays have reshaped the
    // area.
    if (selected && selectionStyle_ != kvssFilled && !OnBeforeImageDrawEx && !overlays) {
        painter.setPen(QPen(KVToQColor(selectionColor_), 1));
        // An unfocused view draws a one-pixel frame, which is why the focus events repaint.
        const int frames = hasFocus() ? selectionWidth_ : 1;
        for (int i = 1; i <= frames; ++i) Outline(painter, x0 - i, y0 - i, x0 + cw + i, y0 + ch + i, rounding);
    }
}

void TKestovaMView::DrawStoredPicture(QPainter& painter, TKVMEntry& entry, int cw, int ah, int x0, int y0, int upper,
                                      int rounding, QRect& placed) {
    TKVBitmap source;
    store_->LoadEntryToBitmap(entry.Image, source);
    const int w0 = source.GetWidth(), h0 = source.GetHeight();
    // With an empty picture or no room, nothing is placed, and the caller draws no inner border or
    // bands.
    if (w0 < 1 || h0 < 1 || cw < 1 || ah < 1) return;
    int w = w0, h = h0;
    // Smaller pictures keep their own size unless EnlargeSmallImages is on; larger ones are always
    // fitted into cw x ah.
    if (EnlargeSmallImages || cw < w0 || ah < h0) KVFitSize(w0, h0, cw, ah, w, h);
    auto drawn = std::make_unique<TKVBitmap>();
    if (w == w0 && h == h0) {
        drawn->Assign(&source);
    } else {
        // A 1-bit picture being shrunk is resampled into 24-bit with the fast linear filter, not
        // DrawFilter; enlarging keeps its format.
        const bool reducing1Bit = source.GetPixelFormat() == kv1Bit && (w < w0 || h < h0);
        drawn->Allocate(w, h, reducing1Bit ? kv24RGB : source.GetPixelFormat());
        KVResampleBitmap(source, *drawn, reducing1Bit ? rfFastLinear : DrawFilter);
    }
    if (rounding > 0) KVRoundCorners(*drawn, rounding, rounding);
    entry.DrawnRect = TRect{0, 0, w, h};
    if (SoftShadow.Enabled) {
        drawn->ConvertPixelFormat(kv24RGB);
        // The shadow can change the bitmap's size to sw x sh. The result is then resampled back to
        // w x h, so placing and caching use the fitted size.
        KVSoftShadow(*drawn, SoftShadow.OffsetX, SoftShadow.OffsetY, nullptr, {}, 0x000000, true, SoftShadow.Radius);
        const int sw = drawn->GetWidth(), sh = drawn->GetHeight();
        auto back = std::make_unique<TKVBitmap>();
        back->Allocate(w, h, kv24RGB);
        KVResampleBitmap(*drawn, *back, rfNone);
        drawn = std::move(back);
        const double sx = double(w) / sw, sy = double(h) / sh;
        const int dx = (sw - w) / 2, dy = (sh - h) / 2;
        // DrawnRect maps the picture's part of the shadowed bitmap back into w x h. With w 100, h
        // 80 and a 120x100 result: dx 10 gives left 8, right int(110*100/120)+1 = 92, top 8,
        // bottom 73.
        entry.DrawnRect = TRect{int(dx * sx), int(dy * sy), int((w + dx) * sx) + 1, int((h + dy) * sy) + 1};
    }
    // Centred in cw x ah and moved down by the upper gap: cw 120 with w 100 gives x0 + 10.
    const int x = x0 + std::abs(cw - w) / 2, y = y0 + std::abs(ah - h) / 2 + upper;
    painter.drawImage(x, y, KVBitmapToImage(*drawn, enableAlpha_));
    placed = QRect(x, y, w, h);
    if (!CacheDrawnThumbnails) return;
    // The cache keeps the finished bitmap, so later passes take DrawCachedPicture and skip the
    // resampling. The source size is copied so that the cached entry still reports the picture's
    // own dimensions.
    entry.Cached = cache_->AddBitmap(*drawn);
    if (entry.Cached) {
        entry.Cached->SourceWidth = entry.Image->SourceWidth;
        entry.Cached->SourceHeight = entry.Image->SourceHeight;
    }
}

void TKestovaMView::DrawCachedPicture(QPainter& painter, TKVMEntry& entry, int cw, int ah, int x0, int y0, int upper,
                                      QRect& placed) {
    TKVBitmap drawn;
    // The cached drawing is drawn at its stored size with alpha, without resampling. DrawnRect
    // keeps the value from when it was cached.
    cache_->LoadEntryToBitmap(entry.Cached, drawn);
    const int w = drawn.GetWidth(), h = drawn.GetHeight();
    if (w < 1 || h < 1) return;
    const int x = x0 + std::abs(cw - w) / 2, y = y0 + std::abs(ah - h) / 2 + upper;
    painter.drawImage(x, y, KVBitmapToImage(drawn, true));
    placed = QRect(x, y, w, h);
}
