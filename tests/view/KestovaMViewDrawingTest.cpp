// What the thumbnail view draws, against stored screenshots and a few exact pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <functional>

#include "LayoutCheck.h"
#include "QtTestApplication.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/view/KVViewBackground.h"
#include "imaging/view/KestovaMView.h"

namespace {

// A picture with four coloured quarters, so that fitting and centring show.
std::unique_ptr<TKVBitmap> Quarters(int width, int height) {
    // Four inclusive rectangles split the picture at width / 2 and height / 2. TColor keeps red in
    // its low byte, which is why 0x0000C0 reads back as qRgb(0xC0, 0, 0) in the overlay check.
    auto bitmap = std::make_unique<TKVBitmap>();
    bitmap->Allocate(width, height, kv24RGB);
    bitmap->FillRect(0, 0, width / 2 - 1, height / 2 - 1, 0x0000C0);
    bitmap->FillRect(width / 2, 0, width - 1, height / 2 - 1, 0x00C000);
    bitmap->FillRect(0, height / 2, width / 2 - 1, height - 1, 0xC00000);
    bitmap->FillRect(width / 2, height / 2, width - 1, height - 1, 0x00C0C0);
    return bitmap;
}

class KestovaMViewDrawingTest : public ::testing::Test {
protected:
    // Every check starts from the same 380 x 250 view holding six pictures of unlike shapes (wide,
    // tall, square, tiny) in cells of 80 x 80.
    void SetUp() override {
        EnsureTestApplication<QApplication>();
        view = std::make_unique<TKestovaMView>();
        view->setFixedSize(380, 250);
        // -1 lets the column count follow the client width.
        view->SetGridWidth(-1);
        view->SetThumbWidth(80);
        view->SetThumbHeight(80);
        view->SetBackground(0xE0E0E0);
        view->SetThumbnailsBackground(0xFFFFFF);
        const int sizes[][2] = {{120, 60}, {40, 90}, {64, 64}, {20, 10}, {90, 90}, {70, 30}};
        for (int i = 0; i < 6; ++i) {
            view->InsertImage(i);
            view->SetImage(i, Quarters(sizes[i][0], sizes[i][1]).get());
        }
        view->show();
    }

    QRgb PixelBeside(int index, int dx, int dy) {
        // Renders afresh on each call, so a check sees the view as the settings made just before
        // it left it.
        const QImage shown = view->Render();
        const TKVCellPlace cell = view->CellOf(index);
        // Cells are placed in content coordinates. Subtracting the scroll origin gives the
        // rendered image's coordinates, and a negative dx or dy looks just outside the cell.
        return shown.pixel(cell.x - view->ViewX() + dx, cell.y - view->ViewY() + dy);
    }

    std::unique_ptr<TKestovaMView> view;
};

TEST_F(KestovaMViewDrawingTest, PlainGridWithCaptions) {
    view->SetBottomGap(18);
    // Caption slot 1 of each entry gets "picture number 1" to "picture number 6"; u'1' + i picks
    // the digit.
    for (int i = 0; i < 6; ++i) view->ImageCaption(i, 1)->Caption = u"picture number " + std::u16string(1, u'1' + i);
    // Entry 2 alone gets Truncate 0, so the reference holds both truncation settings side by side.
    view->ImageCaption(2, 1)->Truncate = 0;
    view->SetSelectedImage(1);
    EXPECT_TRUE(LooksLikeReference(*view, "ThumbGridPlain"));
}

TEST_F(KestovaMViewDrawingTest, RoundedCornersWithSoftShadow) {
    view->RoundCorners = 5;
    view->SoftShadow.Enabled = true;
    view->SetStyle(kvmsFlat);
    view->SetThumbnailsBorderWidth(2);
    view->SetThumbnailsBorderColor(0x808080);
    EXPECT_TRUE(LooksLikeReference(*view, "ThumbGridRounded"));
}

TEST_F(KestovaMViewDrawingTest, APicturesCornersAreCutByTheCellsRadiusWhateverTheGapBelow) {
    // Cells of 80 x 80 with a gap of 40 below: a picture of 80 x 40 fills the rest exactly. Its
    // corners take the radius min(80, 80) div 4 = 20, which cuts the diagonal to about 0.28 x 20,
    // so (4, 4) shows the white cell; a radius of min(80, 40) div 4 = 10 would cut only to (2, 2).
    view->RoundCorners = 4;
    view->SetStyle(kvmsFlat);
    view->SetBottomGap(40);
    view->SetImage(0, Quarters(80, 40).get());
    EXPECT_EQ(PixelBeside(0, 4, 4), qRgb(255, 255, 255));
    // (8, 8) lies past the rounding, inside the picture's top-left quarter.
    EXPECT_EQ(PixelBeside(0, 8, 8), KVToQColor(0x0000C0).rgb());
}

TEST_F(KestovaMViewDrawingTest, FilledSelection) {
    view->SetEnableMultiSelect(true);
    view->SetSelectionStyle(kvssFilled);
    view->ImageCaption(5, 0)->Caption = u"top";
    view->SetSelectedImage(5);
    EXPECT_TRUE(LooksLikeReference(*view, "ThumbGridFilled"));
    // No frame: the pixel outside the cell keeps the view's background; below the picture the
    // cell is highlighted.
    EXPECT_EQ(PixelBeside(5, -1, 10), KVToQColor(0xE0E0E0).rgb());
    EXPECT_EQ(PixelBeside(5, 1, 70), KVToQColor(clHighlight).rgb());
}

TEST_F(KestovaMViewDrawingTest, SingleModeShowsTheFrameAlone) {
    view->SetDisplayMode(mdSingle);
    view->SetThumbWidth(360);
    view->SetThumbHeight(230);
    view->SetPlaying(true);
    view->PlayStep();
    view->PlayStep();  // frame 3 is next, and stays when playing stops
    view->SetPlaying(false);
    EXPECT_TRUE(LooksLikeReference(*view, "ThumbSingle"));
}

TEST_F(KestovaMViewDrawingTest, AnUnfocusedViewFramesTheSelectionOnce) {
    view->SetSelectionWidth(3);
    view->SetSelectionColor(0x0000FF);
    view->SetSelectedImage(0);
    ASSERT_FALSE(view->hasFocus());
    // The selection colour 0x0000FF is red in TColor's byte order. Of a frame three pixels wide,
    // only the pixel next to the cell shows while the view lacks focus; the next pixel out is the
    // view's background.
    EXPECT_EQ(PixelBeside(0, -1, 10), qRgb(255, 0, 0));
    EXPECT_EQ(PixelBeside(0, -2, 10), KVToQColor(0xE0E0E0).rgb());
}

TEST_F(KestovaMViewDrawingTest, OverlaysFrameTheCellsAndTakeThePictureIntoTheirArea) {
    QImage selected(80, 80, QImage::Format_RGB32), other(80, 80, QImage::Format_RGB32);
    selected.fill(QColor(255, 0, 255));
    other.fill(QColor(0, 0, 0));
    // The overlay images cover the whole 80 x 80 cell, and the rectangle at (10, 10), 60 x 60, is
    // where the picture goes inside it; the selected entry gets the first overlay and the others
    // get the second.
    view->SetThumbnailOverlays(selected, other, QRect(10, 10, 60, 60));
    view->SetSelectedImage(2);  // a square picture filling the whole area
    // (5, 5) lies outside the picture's area, so it shows the overlay: magenta on the selected
    // entry and black on entry 1.
    EXPECT_EQ(PixelBeside(2, 5, 5), qRgb(255, 0, 255));
    EXPECT_EQ(PixelBeside(1, 5, 5), qRgb(0, 0, 0));
    EXPECT_EQ(PixelBeside(2, -1, 10), KVToQColor(0xE0E0E0).rgb());  // no selection frame
    // Entry 2's picture is 64 x 64, fitted into the 60 x 60 area at (10, 10), so (12, 12) lands in
    // its top-left quarter.
    EXPECT_EQ(PixelBeside(2, 12, 12), qRgb(0xC0, 0, 0));  // the picture's first quarter
}

// One cell of 80 x 80 at (4, 4) holding a red picture of 40 x 20, which is enlarged to 80 x 40 at
// (4, 24): each drawing option shows at its pixel.
TEST(KestovaMViewDrawingOptions, EachOptionShowsWhereItShould) {
    EnsureTestApplication<QApplication>();
    // grey is the view's background as the loop below leaves it; yellow is the background the view
    // had when the entry was inserted.
    const QRgb red = qRgb(255, 0, 0), white = qRgb(255, 255, 255), grey = qRgb(0xE0, 0xE0, 0xE0),
               yellow = qRgb(255, 255, 0), blue = qRgb(0, 0, 255), green = qRgb(0, 128, 0), black = qRgb(0, 0, 0);
    using TPixelTest = std::function<bool(QRgb)>;
    // Wraps an exact colour match as a predicate, so exact cases and the gray-level range checks
    // share one field.
    const auto is = [](QRgb colour) { return TPixelTest([colour](QRgb p) { return p == colour; }); };
    // A gray level strictly between 40 and 215 means the two colours of the edge were blended.
    const TPixelTest between = [](QRgb p) { return qGray(p) > 40 && qGray(p) < 215; };
    const TPixelTest notBetween = [&](QRgb p) { return !between(p); };
    const auto nothing = [](TKestovaMView&, TKVBitmap&) {};
    // A picture of two pixels, the second white: a hard edge once enlarged.
    const auto edge = [](TKVBitmap& b) {
        b.Allocate(2, 1, kv24RGB);
        // Only the second pixel is set to white. With the 2 x 1 picture enlarged to 80 x 40 from x
        // = 4, x = 24 lies in the first pixel's half, 20 pixels from the edge at x = 44.
        reinterpret_cast<TKVRGB*>(b.GetScanline(0))[1] = TKVRGB{255, 255, 255};
    };
    const struct {
        const char* what;
        // set runs on a fresh view and picture before the picture is stored, so it can change
        // either one.
        std::function<void(TKestovaMView&, TKVBitmap&)> set;
        QPoint at;
        TPixelTest expected;
    } cases[] = {
        {"the cell's background", nothing, {40, 10}, is(white)},
        {"the picture", nothing, {40, 40}, is(red)},
        {"FillThumbnail off", [](TKestovaMView& v, TKVBitmap&) { v.SetFillThumbnail(false); }, {40, 10}, is(grey)},
        {"DrawImageBackground", [](TKestovaMView& v, TKVBitmap&) { v.SetDrawImageBackground(true); }, {40, 10},
         is(yellow)},
        {"UpperGap above the picture", [](TKestovaMView& v, TKVBitmap&) { v.SetUpperGap(10); }, {40, 27}, is(white)},
        {"UpperGap moves the picture down", [](TKestovaMView& v, TKVBitmap&) { v.SetUpperGap(10); }, {40, 66},
         is(red)},
        {"ThumbnailsInternalBorder",
         [](TKestovaMView& v, TKVBitmap&) {
             v.SetThumbnailsInternalBorder(true);
             v.SetThumbnailsInternalBorderColor(clBlue);
         },
         {40, 24}, is(blue)},
        {"a bottom caption", nothing, {10, 82}, is(green)},
        {"ShowCaptions off", [](TKestovaMView& v, TKVBitmap&) { v.ShowCaptions = false; }, {10, 82}, is(white)},
        {"the selection's frame", [](TKestovaMView& v, TKVBitmap&) { v.SetSelectedImage(0); }, {3, 40}, is(red)},
        {"VisibleSelection off",
         [](TKestovaMView& v, TKVBitmap&) {
             v.SetVisibleSelection(false);
             v.SetSelectedImage(0);
         },
         {3, 40}, is(grey)},
        {"OnBeforeImageDraw under the cell",
         [](TKestovaMView& v, TKVBitmap&) {
             v.SetFillThumbnail(false);
             v.OnBeforeImageDraw = [](int, int left, int top, QPainter& canvas) {
                 canvas.fillRect(left, top, 80, 80, Qt::blue);
             };
         },
         {40, 10}, is(blue)},
        {"OnBeforeImageDrawEx shrinks the cell",
         [](TKestovaMView& v, TKVBitmap&) {
             v.OnBeforeImageDrawEx = [](int, int, int, QImage&, QRect& thumb) { thumb = QRect(10, 10, 40, 40); };
         },
         {70, 40}, is(grey)},
        {"a transparent picture", [](TKestovaMView&, TKVBitmap& b) { b.GetAlphaChannel()->Fill(0); }, {40, 40},
         is(white)},
        {"EnableAlphaChannel off",
         [](TKestovaMView& v, TKVBitmap& b) {
             b.GetAlphaChannel()->Fill(0);
             v.SetEnableAlphaChannel(false);
         },
         {40, 40}, is(red)},
        {"ThumbnailsBackgroundStyle under a transparent picture",
         [](TKestovaMView& v, TKVBitmap& b) {
             b.GetAlphaChannel()->Fill(0);
             v.SetThumbnailsBackgroundStyle(kvbsChessboard);
         },
         {24, 44}, is(black)},
        {"DrawFilter none keeps the edge", [&](TKestovaMView&, TKVBitmap& b) { edge(b); }, {24, 40}, notBetween},
        {"DrawFilter blends across it",
         [&](TKestovaMView& v, TKVBitmap& b) {
             edge(b);
             v.DrawFilter = rfBilinear;
         },
         {24, 40}, between},
    };
    // Each case builds its own view, so no setting carries over. With the cell 80 x 80 at (4, 4),
    // the 40 x 20 picture fitted to 80 x 40 is centred at y = 24 to 63. With an UpperGap of 10 the
    // area shrinks to 70 high, from y = 14, and the picture sits at y = 29 to 68, hence white at
    // (40, 27) and red at (40, 66).
    for (const auto& c : cases) {
        TKestovaMView view;
        view.resize(200, 120);
        view.SetStyle(kvmsFlat);
        view.SetThumbWidth(80);
        view.SetThumbHeight(80);
        view.SetThumbnailsBackground(clWhite);
        // The view is yellow when the entry is inserted and grey afterwards. The
        // DrawImageBackground case reads yellow, so the entry keeps the background current at its
        // insertion.
        view.SetBackground(clYellow);
        view.InsertImage(0);
        view.SetBackground(0xE0E0E0);
        view.ImageCaption(0, 1)->Caption = u"x";
        // The green caption background is what (10, 82), near the cell's bottom edge, reads when
        // captions show.
        view.ImageCaption(0, 1)->Background = clGreen;
        TKVBitmap picture;
        picture.Allocate(40, 20, kv24RGB);
        picture.Fill(clRed);
        c.set(view, picture);
        // The picture is stored after set, so a case's change to it, such as an alpha of 0,
        // reaches what is stored.
        view.SetImage(0, &picture);
        view.show();
        const QImage shown = view.Render();
        // The failure message carries the pixel found, in hex.
        EXPECT_TRUE(c.expected(shown.pixel(c.at))) << c.what << ": " << std::hex << shown.pixel(c.at);
    }
}

}  // namespace
