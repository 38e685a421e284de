/*
 * Tests the Qt drawing engine behind TCanvas through TBitmap on every pixel format, covering
 * lines, rectangles, fills, text, pen modes, a palette, and drawing one bitmap onto another. The
 * fixture creates Qt's application object and installs the Qt canvas before a test asks a bitmap
 * for its canvas. Where a format may change a colour as it stores it, the expected colours go
 * through Stored. The last test clears the canvas factory and expects the canvas request to be
 * refused.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "QtTestApplication.h"
#include "platform/Canvas.h"
#include "platform/Exception.h"
#include "platform/qt/QtCanvas.h"

namespace {

// Each test gets the same setup, so every bitmap below has a drawing engine except in the test
// that removes it.
class QtCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Text needs Qt's application object.
        EnsureTestApplication<QGuiApplication>();
        InstallQtCanvas();
    }
};

// The seven formats every drawing test repeats over, from one bit to thirty-two.
const TPixelFormat AllFormats[] = {TPixelFormat::pf1bit,  TPixelFormat::pf4bit,  TPixelFormat::pf8bit, TPixelFormat::pf15bit,
                                   TPixelFormat::pf16bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit};

// The colour as a bitmap of that format stores it.
TColor Stored(TPixelFormat format, TColor color) {
    // A 1×1 probe of the format is written and read back, so expectations compare against what the
    // format keeps rather than the exact colour asked for.
    TBitmap probe;
    probe.SetPixelFormat(format);
    probe.SetSize(1, 1);
    probe.SetPixel(0, 0, color);
    return probe.Pixel(0, 0);
}

// Every test picture starts fully white, so any pixel left untouched can be checked against white.
TBitmap WhiteBitmap(TPixelFormat format, int width, int height) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, height);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush.Color = clWhite;
    canvas.FillRect(Rect(0, 0, width, height));
    return bitmap;
}

}  // namespace

TEST_F(QtCanvasTest, DrawsLinesRectanglesAndFillsOnEveryPixelFormat) {
    for (TPixelFormat format : AllFormats) {
        SCOPED_TRACE(BitsPerPixel(format));
        TBitmap bitmap = WhiteBitmap(format, 20, 12);
        TCanvas& canvas = bitmap.Canvas();
        canvas.Pen.Color = clBlack;
        canvas.MoveTo(2, 2);
        canvas.LineTo(10, 2);
        canvas.MoveTo(15, 10);
        canvas.LineTo(15, 3);  // drawn upwards: the end point is still the one left out
        EXPECT_EQ(canvas.PenPos(), (TPoint{15, 3}));
        canvas.Brush.Color = clRed;
        canvas.Rectangle(3, 5, 8, 9);
        canvas.Brush.Color = clBlue;
        canvas.FillRect(Rect(12, 6, 14, 8));

        const TColor white = Stored(format, clWhite), black = Stored(format, clBlack);
        // The line from (2,2) to (10,2) covers x 2 through 9. Its end point x = 10 stays white.
        for (int x = 2; x < 10; ++x) EXPECT_EQ(bitmap.Pixel(x, 2), black) << x;
        EXPECT_EQ(bitmap.Pixel(10, 2), white);
        for (int y = 4; y <= 10; ++y) EXPECT_EQ(bitmap.Pixel(15, y), black) << y;
        EXPECT_EQ(bitmap.Pixel(15, 3), white);
        // Rectangle(3,5,8,9) outlines with the pen from (3,5) to (7,8) and fills the inside with
        // the brush. Its right and bottom edges are left out, so (8,5) and (3,9) stay white.
        for (TPoint corner : {TPoint{3, 5}, TPoint{7, 5}, TPoint{3, 8}, TPoint{7, 8}})
            EXPECT_EQ(bitmap.Pixel(corner.X, corner.Y), black) << corner.X << "," << corner.Y;
        EXPECT_EQ(bitmap.Pixel(5, 7), Stored(format, clRed));
        EXPECT_EQ(bitmap.Pixel(8, 5), white);
        EXPECT_EQ(bitmap.Pixel(3, 9), white);
        // FillRect(12,6,14,8) covers x 12–13 and y 6–7 with the brush and draws no outline.
        EXPECT_EQ(bitmap.Pixel(12, 6), Stored(format, clBlue));
        EXPECT_EQ(bitmap.Pixel(13, 7), Stored(format, clBlue));
        EXPECT_EQ(bitmap.Pixel(14, 6), white);
        EXPECT_EQ(bitmap.Pixel(12, 8), white);

        // x = 20 is one past the right edge of the 20-pixel-wide bitmap.
        canvas.SetPixels(0, 11, clBlack);
        canvas.SetPixels(20, 0, clBlack);  // outside: nothing happens
        EXPECT_EQ(canvas.Pixels(0, 11), black);
        // A read outside the bitmap gives clNone rather than a colour.
        EXPECT_EQ(canvas.Pixels(-1, 0), clNone);
    }
}

TEST_F(QtCanvasTest, WritesTextInsideItsCellOnEveryPixelFormat) {
    for (TPixelFormat format : AllFormats) {
        SCOPED_TRACE(BitsPerPixel(format));
        TBitmap bitmap = WhiteBitmap(format, 80, 50);
        TCanvas& canvas = bitmap.Canvas();
        canvas.Font.Name = "Arial";
        canvas.Font.Size = 12;
        canvas.Font.Color = clBlack;
        canvas.Brush.Color = clYellow;
        // The width and height of "Hx" give the text cell. The asserts check that a real font was
        // found and that two rows of text fit in 50 pixels, which the second TextOut needs.
        const int width = canvas.TextWidth("Hx"), height = canvas.TextHeight("Hx");
        ASSERT_GT(width, 5);
        ASSERT_GT(height, 10);
        ASSERT_LT(3 + 2 * height, 50);
        EXPECT_GT(canvas.TextWidth("HxHx"), width);
        canvas.TextOut(4, 3, "Hx");
        // TextOut leaves the pen at the right end of the text, on the row it started from.
        EXPECT_EQ(canvas.PenPos(), (TPoint{4 + width, 3}));

        int dark = 0;
        const TColor white = Stored(format, clWhite);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 80; ++x) {
                // Every pixel outside the cell must stay white. Inside it, black pixels are
                // counted, and the rest shows the yellow brush.
                const bool inCell = x >= 4 && x < 4 + width && y >= 3 && y < 3 + height;
                if (!inCell) {
                    EXPECT_EQ(bitmap.Pixel(x, y), white) << x << "," << y;
                } else if (bitmap.Pixel(x, y) == Stored(format, clBlack)) {
                    ++dark;
                }
            }
        EXPECT_GT(dark, 10);
        // "Hx" reaches below neither the baseline nor the cell's last column: background there.
        EXPECT_EQ(bitmap.Pixel(4 + width - 1, 3 + height - 1), Stored(format, clYellow));

        // With a clear brush, the second line's background is not painted. The bottom-left pixel
        // of its cell, below the baseline of "x", therefore stays white instead of yellow.
        canvas.Brush.Style = TBrushStyle::bsClear;
        canvas.TextOut(4, 3 + height, "x");
        EXPECT_EQ(bitmap.Pixel(4, 3 + 2 * height - 1), white);
    }
}

TEST_F(QtCanvasTest, PalettedBitmapKeepsItsPaletteAndUntouchedIndexes) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    bitmap.SetSize(6, 4);
    std::vector<TPaletteEntry> palette(256);  // black everywhere but 1 (white) and 2 (red)
    palette[1] = {255, 255, 255, 0};
    palette[2] = {255, 0, 0, 0};
    bitmap.SetPalette(palette);
    // ScanLine gives raw indexes. Index 7 is as black as index 0, so a rewrite of untouched pixels
    // to a different index would show here.
    bitmap.ScanLine(3)[5] = 7;  // black through another index than 0

    TCanvas& canvas = bitmap.Canvas();
    // With no exact entry in the palette, drawing maps this colour to index 2. Row 0 should then
    // hold 2 from x 0 to 5.
    canvas.Pen.Color = RGB(200, 30, 40);  // not in the palette: nearest is red
    canvas.MoveTo(0, 0);
    canvas.LineTo(6, 0);
    canvas.Brush.Color = clWhite;
    canvas.FillRect(Rect(0, 1, 6, 2));

    // Drawing leaves the palette as it was set, and pixels that were not drawn keep their index, 7
    // at (5,3) and 0 at (4,3).
    EXPECT_EQ(bitmap.Palette(), palette);
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(bitmap.ScanLine(0)[x], 2) << x;
        EXPECT_EQ(bitmap.ScanLine(1)[x], 1) << x;
    }
    EXPECT_EQ(bitmap.ScanLine(3)[5], 7);
    EXPECT_EQ(bitmap.ScanLine(3)[4], 0);
}

TEST_F(QtCanvasTest, PenModesCombineWithThePixels) {
    struct Case {
        TPenMode mode;
        TColor pen, under, expected;
    };
    // Each channel is combined with the pen. Xor of white over red (255,0,0) gives (0,255,255),
    // aqua. Not gives 255−10, 255−20, 255−30. Mask ANDs red with yellow to red, and Merge ORs red
    // with blue to fuchsia.
    const Case cases[] = {
        {TPenMode::pmCopy, clRed, clWhite, clRed},
        {TPenMode::pmXor, clWhite, clRed, clAqua},
        {TPenMode::pmNot, clRed, RGB(10, 20, 30), RGB(245, 235, 225)},
        {TPenMode::pmNop, clRed, clWhite, clWhite},
        {TPenMode::pmMask, clRed, clYellow, clRed},
        {TPenMode::pmMerge, clRed, clBlue, clFuchsia},
        {TPenMode::pmBlack, clWhite, clWhite, clBlack},
    };
    // Only 24- and 32-bit bitmaps are checked, and results are compared directly with the expected
    // colours, without Stored.
    for (TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        for (const Case& c : cases) {
            TBitmap bitmap;
            bitmap.SetPixelFormat(format);
            bitmap.SetSize(4, 1);
            for (int x = 0; x < 4; ++x) bitmap.SetPixel(x, 0, c.under);
            TCanvas& canvas = bitmap.Canvas();
            canvas.Pen.Color = c.pen;
            canvas.Pen.Mode = c.mode;
            canvas.MoveTo(0, 0);
            canvas.LineTo(4, 0);
            EXPECT_EQ(bitmap.Pixel(1, 0), c.expected) << int(c.mode) << " on " << BitsPerPixel(format) << " bits";
        }
    }
}

TEST_F(QtCanvasTest, DrawsAndStretchesBitmaps) {
    TBitmap source;
    source.SetPixelFormat(TPixelFormat::pf8bit);
    source.SetSize(2, 2);
    source.SetPixel(0, 0, clRed);
    source.SetPixel(1, 0, clLime);
    source.SetPixel(0, 1, clBlue);
    source.SetPixel(1, 1, clBlack);

    TBitmap bitmap = WhiteBitmap(TPixelFormat::pf24bit, 16, 16);
    // Draw copies the 2×2 source unscaled at (1,1): red at (1,1), black at (2,2), white beyond at
    // (3,3).
    bitmap.Canvas().Draw(1, 1, source);
    // An 8×8 target turns each source pixel into a 4×4 block, for example red over x 4–7 and y
    // 6–9. x 12 and y 14 lie outside the target.
    bitmap.Canvas().StretchDraw(Rect(4, 6, 12, 14), source);

    EXPECT_EQ(bitmap.Pixel(1, 1), clRed);
    EXPECT_EQ(bitmap.Pixel(2, 2), clBlack);
    EXPECT_EQ(bitmap.Pixel(3, 3), clWhite);
    const struct {
        int x, y;
        TColor color;
    } stretched[] = {{4, 6, clRed}, {7, 9, clRed}, {8, 6, clLime}, {11, 9, clLime},
                     {4, 10, clBlue}, {7, 13, clBlue}, {8, 10, clBlack}, {11, 13, clBlack},
                     {12, 13, clWhite}, {11, 14, clWhite}, {3, 6, clWhite}};
    for (const auto& p : stretched) EXPECT_EQ(bitmap.Pixel(p.x, p.y), p.color) << p.x << "," << p.y;

    // A bitmap drawn onto itself is read before it is changed.
    bitmap.Canvas().Draw(1, 0, bitmap);
    // Drawing at (1,0) moves the picture right by one and up by one, so (2,1) shows the old (1,1),
    // which is red.
    EXPECT_EQ(bitmap.Pixel(2, 1), clRed);
}

TEST_F(QtCanvasTest, ACopiedBitmapDrawsOnItsOwnCanvas) {
    TBitmap original = WhiteBitmap(TPixelFormat::pf24bit, 4, 4);
    TCanvas& canvas = original.Canvas();
    canvas.Pen.Color = clRed;

    // The copy gets its own canvas with default settings, so the red pen set on the original's
    // canvas does not carry over.
    TBitmap copy(original);
    EXPECT_NE(&copy.Canvas(), &canvas);
    EXPECT_EQ(copy.Canvas().Pen.Color, clBlack);  // a canvas of its own, fresh
    copy.Canvas().SetPixels(0, 0, clBlue);
    EXPECT_EQ(copy.Pixel(0, 0), clBlue);
    EXPECT_EQ(original.Pixel(0, 0), clWhite);

    TBitmap assigned;
    TCanvas& assignedCanvas = assigned.Canvas();
    // After assignment, a reference taken to the old canvas still draws on the assigned pixels.
    assigned = original;  // keeps its canvas, which draws on the assigned pixels
    EXPECT_EQ(&assigned.Canvas(), &assignedCanvas);
    assigned.Canvas().SetPixels(1, 1, clBlue);
    EXPECT_EQ(assigned.Pixel(1, 1), clBlue);
    EXPECT_EQ(original.Pixel(1, 1), clWhite);

    // The original's canvas is still in use after the copy and the assignment. One LineTo on it
    // raises OnChange exactly once.
    int changes = 0;
    original.OnChange = [&](TObject*) { ++changes; };
    canvas.MoveTo(0, 3);
    canvas.LineTo(4, 3);
    EXPECT_EQ(original.Pixel(3, 3), clRed);
    EXPECT_EQ(changes, 1);
}

TEST_F(QtCanvasTest, BitmapWithoutDrawingEngineRefusesItsCanvas) {
    // Clearing the factory undoes InstallQtCanvas from SetUp. The refusal's message must name that
    // call.
    SetCanvasFactory(nullptr);
    TBitmap bitmap;
    try {
        bitmap.Canvas();
        FAIL() << "no exception";
    } catch (const EInvalidOperation& e) {
        EXPECT_NE(std::string(e.what()).find("InstallQtCanvas"), std::string::npos) << e.what();
    }
}
