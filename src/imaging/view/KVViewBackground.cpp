/*
 * Paints an image view's background into a target image: the chosen style first, then the wall
 * paper over it when one is set. Colours go through KVToQColor, and the chessboard, the hatched
 * chessboard and the diagonals also use KVComplementColor of the background colour as a second
 * colour. Most styles only fill the whole target; the cropped and crop-shadow styles also frame or
 * shade the image rectangle they are given, and the solid chessboard writes its pixels directly.
 */
#include "imaging/view/KVViewBackground.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "imaging/view/KVViewport.h"
#include "platform/qt/QtCanvas.h"

QColor KVToQColor(TColor color) {
    // The red, green and blue are read from ColorToRGB's result, not from the TColor itself.
    const TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// The complement of the colour's red, green and blue: complementing the whole value would name a
// system colour by accident.
TColor KVComplementColor(TColor color) { return ColorToRGB(color) ^ 0x00FFFFFF; }

namespace {

// Styles without a hatch fall to the solid pattern.
Qt::BrushStyle HatchOf(TKVBackgroundStyle style) {
    switch (style) {
        case kvbsHorizontal: return Qt::HorPattern;
        case kvbsVertical: return Qt::VerPattern;
        case kvbsFDiagonal: return Qt::FDiagPattern;
        case kvbsBDiagonal: return Qt::BDiagPattern;
        case kvbsCross: return Qt::CrossPattern;
        case kvbsDiagCross: return Qt::DiagCrossPattern;
        default: return Qt::SolidPattern;
    }
}

// Square by square, the hatch lines over the white of an opaque device background.
void DrawHatchedChessboard(QImage& target, const TKVBackground& background) {
    QPainter painter(&target);
    painter.fillRect(target.rect(), Qt::white);
    // At least one pixel, so both loops always advance.
    const int size = std::max(background.chessboardSize, 1);
    const Qt::BrushStyle hatch = ToQBrushStyle(background.chessboardBrush);
    const QBrush first(KVToQColor(KVComplementColor(background.color)), hatch);
    const QBrush second(KVToQColor(background.color), hatch);
    for (int y = 0; y < target.height(); y += size)
        for (int x = 0; x < target.width(); x += size)
            painter.fillRect(QRect(x, y, size, size), KVChessboardIsBackground(x, y, size) ? first : second);
}

void DrawChessboard(QImage& target, const TKVBackground& background) {
    if (background.chessboardBrush != TBrushStyle::bsSolid) {
        DrawHatchedChessboard(target, background);
        return;
    }
    // Writing QRgb values into the scan lines needs a target with 32 bits per pixel.
    const QRgb first = KVToQColor(background.color).rgb();
    const QRgb second = KVToQColor(KVComplementColor(background.color)).rgb();
    for (int y = 0; y < target.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = 0; x < target.width(); ++x)
            row[x] = KVChessboardIsBackground(x, y, background.chessboardSize) != background.chessboardVariant
                         ? first
                         : second;
    }
}

// A strip that fades from the shadow colour at the image to the background outside.
void DrawShadow(QPainter& painter, const QRect& strip, bool vertical, const QColor& background) {
    for (int i = 0; i < KVShadowWidth; ++i) {
        // Weights 160, 130, 100, 70 and 40 over the five lines, so the line touching the image is
        // darkest: a channel of 200 becomes 200 * 95 / 255 = 74 there.
        const int weight = 160 - i * 30;
        const QColor shade(background.red() * (255 - weight) / 255, background.green() * (255 - weight) / 255,
                           background.blue() * (255 - weight) / 255);
        if (vertical)
            painter.fillRect(QRect(strip.left() + i, strip.top(), 1, strip.height()), shade);
        else
            painter.fillRect(QRect(strip.left(), strip.top() + i, strip.width(), 1), shade);
    }
}

void DrawStyle(QImage& target, const TKVBackground& background, const QRect& imageRect) {
    const QColor color = KVToQColor(background.color);
    // Handled before a painter is opened here, because the chessboard opens its own painter or
    // writes the pixels directly.
    if (background.style == kvbsChessboard) {
        DrawChessboard(target, background);
        return;
    }
    QPainter painter(&target);
    const QRect all = target.rect();
    switch (background.style) {
        case kvbsSolid: painter.fillRect(all, color); break;
        case kvbsHorizontal:
        case kvbsVertical:
        case kvbsFDiagonal:
        case kvbsBDiagonal:
        case kvbsCross:
        case kvbsDiagCross:
            // Hatch lines in the colour over the white of an opaque device background.
            painter.fillRect(all, Qt::white);
            painter.fillRect(all, QBrush(color, HatchOf(background.style)));
            break;
        case kvbsDiagonals:
            painter.fillRect(all, color);
            painter.setPen(KVToQColor(KVComplementColor(background.color)));
            painter.drawLine(all.topLeft(), all.bottomRight());
            painter.drawLine(all.bottomLeft(), all.topRight());
            break;
        case kvbsCropped: {
            // The cropped style ignores the chosen colour and fills with the button-face colour.
            painter.fillRect(all, KVToQColor(clBtnFace));
            if (imageRect.width() < 2 || imageRect.height() < 2) break;
            // The frame starts two pixels left of and above the image and ends one pixel past its
            // right and bottom edges: for an image at 10,10 of 100 by 50 it spans 8,8 to 110,60.
            const QRect edge = imageRect.adjusted(-KVEdgeWidth, -KVEdgeWidth, KVEdgeWidth - 1, KVEdgeWidth - 1);
            // Sunken: dark above and left, light below and right.
            for (int i = 0; i < KVEdgeWidth; ++i) {
                // Each pass draws the next ring inward, the outer ring in the lighter shadow and
                // highlight, the inner in the darker ones.
                const QRect r = edge.adjusted(i, i, -i, -i);
                painter.setPen(KVToQColor(i == 0 ? clBtnShadow : cl3DDkShadow));
                painter.drawLine(r.topLeft(), r.topRight());
                painter.drawLine(r.topLeft(), r.bottomLeft());
                painter.setPen(KVToQColor(i == 0 ? clBtnHighlight : cl3DLight));
                painter.drawLine(r.bottomLeft(), r.bottomRight());
                painter.drawLine(r.topRight(), r.bottomRight());
            }
            break;
        }
        case kvbsCropShadow:
            painter.fillRect(all, color);
            // An empty or one-pixel image gets no shadow.
            if (imageRect.width() * imageRect.height() <= 1) break;
            // The right strip starts 3 pixels below the image's top and runs 2 past its height,
            // the bottom strip starts 4 pixels in from the left: for an image at 10,10 of 100 by
            // 50 they cover x 110 to 114, y 13 to 64 and x 14 to 109, y 60 to 64.
            DrawShadow(painter, QRect(imageRect.right() + 1, imageRect.top() + 3, KVShadowWidth, imageRect.height() + 2),
                       true, color);
            DrawShadow(painter, QRect(imageRect.left() + 4, imageRect.bottom() + 1, imageRect.width() - 4, KVShadowWidth),
                       false, color);
            break;
        case kvbsGradient: {
            // Row by row, so that the first row is the colour and the last the end colour exactly.
            const QColor end = KVToQColor(background.gradientEnd);
            // At least 1, so a target one row tall still divides without a zero.
            const int last = std::max(all.height() - 1, 1);
            for (int y = 0; y < all.height(); ++y) {
                // Example: with 101 rows, row 50 mixes red 0 to 255 as 0 + 255 * 50 / 100 = 127.
                const auto mix = [&](int a, int b) { return a + (b - a) * y / last; };
                painter.fillRect(QRect(0, y, all.width(), 1),
                                 QColor(mix(color.red(), end.red()), mix(color.green(), end.green()),
                                        mix(color.blue(), end.blue())));
            }
            break;
        }
        // Never reached, as the chessboard returns above; listed so the switch names every style.
        case kvbsChessboard: break;
    }
}

void DrawWallPaper(QImage& target, const QImage& wallPaper, TKVWallPaperStyle style) {
    QPainter painter(&target);
    switch (style) {
        // Drawn once at full size from the top left; the style stays visible wherever the wall
        // paper does not reach.
        case kvwoNormal: painter.drawImage(0, 0, wallPaper); break;
        case kvwoStretch: painter.drawImage(target.rect(), wallPaper); break;
        case kvwoTile:
            // Tiling steps by the wall paper's size, so it needs a non-null image with a positive
            // size; KVDrawBackground only calls it then.
            for (int y = 0; y < target.height(); y += wallPaper.height())
                for (int x = 0; x < target.width(); x += wallPaper.width()) painter.drawImage(x, y, wallPaper);
            break;
    }
}

}  // namespace

void KVDrawBackground(QImage& target, const TKVBackground& background, const QRect& imageRect) {
    DrawStyle(target, background, imageRect);
    if (!background.wallPaper.isNull()) DrawWallPaper(target, background.wallPaper, background.wallPaperStyle);
}
