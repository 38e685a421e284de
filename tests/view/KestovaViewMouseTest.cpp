// The view driven by mouse and keyboard events on the offscreen platform: zoom by clicks, drag
// scrolling, the selection shapes, grips, moves, the animated border and the selection's stream.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "QtTestApplication.h"
#include "ViewTestSupport.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/proc/KestovaProc.h"
#include "imaging/view/KVViewCursors.h"
#include "imaging/view/KestovaView.h"

namespace {

class ViewMouse : public ::testing::Test {
protected:
    // Every test starts by making sure the test application exists, because no view can be created
    // or shown without one.
    void SetUp() override { EnsureTestApplication<QApplication>(); }
};

// Red rises to the right, green downwards.
std::unique_ptr<TKestovaView> ShowView(int bitmapWidth, int bitmapHeight, int width = 204, int height = 164) {
    // Builds a view with the given client size and fills a 24-bit picture whose pixels follow
    // their coordinates. It then refreshes and shows the view, and processes pending events so
    // that the viewport, image start and scroll bars are settled before a test measures anything.
    auto view = std::make_unique<TKestovaView>();
    view->resize(width, height);
    TKVBitmap& bitmap = *view->GetKVBitmap();
    bitmap.Allocate(bitmapWidth, bitmapHeight, kv24RGB);
    // The uint8_t casts wrap. For wide or tall pictures the ramps repeat: x = 300 stores 44, and
    // any y of 128 or more stores (2y) mod 256. The fill only makes the picture non-uniform; its
    // values are never read back.
    for (int y = 0; y < bitmapHeight; ++y)
        for (int x = 0; x < bitmapWidth; ++x)
            reinterpret_cast<TKVRGB*>(bitmap.GetScanline(y))[x] = {90, uint8_t(y * 2), uint8_t(x)};
    // Update makes the view compose from the freshly written pixels; without it the view would
    // still show the just-allocated picture.
    view->Update();
    view->show();
    QApplication::processEvents();
    return view;
}

// Sends a move event straight to the viewport. Qt::NoButton is the changed button because a move
// changes none, and `buttons` gives the buttons held. The global position is mapped from the
// viewport so the local and global points describe the same place.
void Move(TKestovaView& view, QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {}) {
    QMouseEvent event(QEvent::MouseMove, QPointF(p), view.viewport()->mapToGlobal(QPointF(p)), Qt::NoButton, buttons,
                      modifiers);
    QApplication::sendEvent(view.viewport(), &event);
}

void Drag(TKestovaView& view, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {},
          Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(view.viewport(), button, modifiers, from);
    // Four intermediate moves at quarter steps. The offset is multiplied before it is divided, so
    // i = 4 lands exactly on `to`, and the release is sent at the same point the last move
    // reached.
    for (int i = 1; i <= 4; ++i) Move(view, from + (to - from) * i / 4, button, modifiers);
    QTest::mouseRelease(view.viewport(), button, modifiers, to);
}

// Press, release, double click and release, as the window system delivers a double click.
void DoubleClick(TKestovaView& view, QPoint p, Qt::KeyboardModifiers modifiers = {}) {
    // A plain click comes first because the double-click event is delivered after an earlier press
    // and release.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, p);
    const QPointF global = view.viewport()->mapToGlobal(QPointF(p));
    // The double-click event carries the left button both as the changed button and as held. The
    // release that follows carries no held buttons, as after a real second click.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(p), global, Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(view.viewport(), &dbl);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), global, Qt::LeftButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(view.viewport(), &release);
}

// Converts through the view's own mapping, so tests can name picture pixels whatever the zoom,
// origin or image start.
QPoint Client(const TKestovaView& view, int bx, int by) { return {view.BitmapToClientX(bx), view.BitmapToClientY(by)}; }

TRect MaskBox(const TKestovaView& view) {
    const TKVMask& mask = view.Selection().Mask;
    return {mask.X1, mask.Y1, mask.X2, mask.Y2};
}

// Comparing rectangles as text makes a failure print all four sides at once.
std::string Text(const TRect& r) {
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

// A view of a 160 x 120 picture with the bitmap rectangle (40, 20)-(80, 60) selected.
std::unique_ptr<TKestovaView> ViewWithRectangle(TKVMouseInteract modes) {
    auto view = ShowView(160, 120);
    view->SetMouseInteract(modes);
    // With a bitmap base, the corners given to AddSelectionRect are picture pixels. The events
    // tests, which leave the base alone, pass client coordinates instead.
    view->SelectionBase = kvsbBitmap;
    view->AddSelectionRect(40, 20, 80, 60, false);
    return view;
}

QImage Grab(TKestovaView& view) {
    // repaint() paints synchronously before the grab, so selection, option and timer changes made
    // just before are in the image. The conversion to RGB32 lets pixel() be compared with qRgb
    // values, which carry full alpha.
    view.viewport()->repaint();
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST_F(ViewMouse, ClicksZoomInStepsKeepingThePointUnderThePointer) {
    struct Case {
        double zoom;
        Qt::MouseButton button;
        double expected;
    } cases[] = {
        {33, Qt::LeftButton, 50}, {150, Qt::RightButton, 100}, {2, Qt::RightButton, 2}, {100, Qt::LeftButton, 200},
        {250, Qt::RightButton, 150},
    };
    for (const Case& c : cases) {
        auto view = ShowView(600, 450);
        view->SetMouseInteract({miZoom});
        view->SetZoom(c.zoom);
        int maxX, maxY;
        view->GetMaxOrigin(maxX, maxY);
        // Half the maximum origin leaves room to scroll both ways, so keeping the clicked point in
        // place is never stopped by an edge.
        view->SetOrigin(maxX / 2, maxY / 2);
        const TKVViewport& port = view->Viewport();
        // Three quarters into the visible image is off centre, so the clicked point can only stay
        // under the pointer if the origin changes along with the zoom.
        const QPoint click(port.x.imageStart + port.x.visible * 3 / 4, port.y.imageStart + port.y.visible * 3 / 4);
        const int bx = view->ClientToBitmapX(click.x()), by = view->ClientToBitmapY(click.y());
        QTest::mouseClick(view->viewport(), c.button, {}, click);
        EXPECT_EQ(view->Zoom(), c.expected) << c.zoom;
        // The tolerance of one pixel allows for the new origin being rounded to whole client
        // pixels.
        EXPECT_NEAR(view->ClientToBitmapX(click.x()), bx, 1) << c.zoom;
        EXPECT_NEAR(view->ClientToBitmapY(click.y()), by, 1) << c.zoom;
    }
}

TEST_F(ViewMouse, MouseZoomStaysWithinTheViewsLimits) {
    auto view = ShowView(600, 450);
    view->SetMouseInteract({miZoom});
    // The handlers ask for zooms far outside any sensible range. The view must clamp them to
    // KVMaxMouseZoom on a left click and KVMinMouseZoom on a right click.
    view->OnZoomIn = [](double& zoom) { zoom = 1e9; };
    view->OnZoomOut = [](double& zoom) { zoom = -5; };
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(view->Zoom(), KVMaxMouseZoom);
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(view->Zoom(), KVMinMouseZoom);
    // Without the zoom mode a click changes nothing, nor does a drag with it.
    view->SetMouseInteract({});
    // With no mouse modes set, a left click that would otherwise zoom in must leave the zoom at
    // the clamped minimum.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(view->Zoom(), KVMinMouseZoom);
}

TEST_F(ViewMouse, DraggingScrollsThePicture) {
    auto view = ShowView(600, 450);
    view->SetMouseInteract({miScroll, miZoom});
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(100, 80));
    // The closed hand shows while the button is held in scroll mode; the open hand returns after
    // the release.
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::ClosedHandCursor);
    Move(*view, QPoint(80, 70), Qt::LeftButton);
    Move(*view, QPoint(60, 50), Qt::LeftButton);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(60, 50));
    // The pointer moved from (100, 80) to (60, 50), that is 40 left and 30 up. At 100 % the
    // picture follows it, so the origin rises to (40, 30).
    EXPECT_EQ(view->OriginX(), 40);
    EXPECT_EQ(view->OriginY(), 30);
    // miZoom is set here too, yet a press and release with moves in between must not count as a
    // zoom click.
    EXPECT_EQ(view->Zoom(), 100);  // a drag is no click
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::OpenHandCursor);
}

TEST_F(ViewMouse, ADragSelectsTheRectangleUnderItAtAnyZoomAndScroll) {
    struct Case {
        double zoom;
        int originX, originY;
    } cases[] = {{100, 0, 0}, {250, 37, 21}, {50, 0, 0}, {175, 60, 40}, {100, 10, 5}};
    for (const Case& c : cases) {
        // The larger 300 x 200 picture serves only the 100 % case with a nonzero origin. In the
        // 204 x 164 view a 160 x 120 picture at 100 % cannot scroll, so origin (10, 5) would be
        // clamped to zero.
        auto view = ShowView(c.zoom == 100 && c.originX ? 300 : 160, c.zoom == 100 && c.originX ? 200 : 120);
        view->SetMouseInteract({miSelect});
        view->SetZoom(c.zoom);
        view->SetOrigin(c.originX, c.originY);
        // The expected box below is computed from the requested origin, so the test stops if the
        // view clamped it to another value.
        ASSERT_EQ(view->OriginX(), c.originX);
        ASSERT_EQ(view->OriginY(), c.originY);
        const TKVViewport& port = view->Viewport();
        const QPoint from(port.x.imageStart + 10, port.y.imageStart + 8);
        // The end point is kept on the last visible client pixel, so the drag never leaves the
        // picture and cannot start the scrolling that runs past an edge.
        const QPoint to(std::min(from.x() + 70, port.x.imageStart + port.x.visible - 1),
                        std::min(from.y() + 55, port.y.imageStart + port.y.visible - 1));
        Drag(*view, from, to);
        // A client pixel shows bitmap pixel floor((client - image start + origin) x 100 / zoom).
        const auto bitmapX = [&](int cx) { return int((cx - port.x.imageStart + c.originX) * 100 / c.zoom); };
        const auto bitmapY = [&](int cy) { return int((cy - port.y.imageStart + c.originY) * 100 / c.zoom); };
        const TRect expected{bitmapX(from.x()), bitmapY(from.y()), bitmapX(to.x()), bitmapY(to.y())};
        EXPECT_EQ(Text(view->Selection().Box()), Text(expected)) << "zoom " << c.zoom;
        EXPECT_EQ(Text(view->Selection().Box()),
                  Text({view->ClientToBitmapX(from.x()), view->ClientToBitmapY(from.y()), view->ClientToBitmapX(to.x()),
                        view->ClientToBitmapY(to.y())}));
        EXPECT_TRUE(view->Selection().IsRectangle());
        // The rectangle's right and bottom are exclusive in Box(), so the mask ends one pixel
        // earlier on each axis.
        EXPECT_EQ(Text(MaskBox(*view)), Text({expected.Left, expected.Top, expected.Right - 1, expected.Bottom - 1}));
        EXPECT_TRUE(view->HasSelection());
    }
}

TEST_F(ViewMouse, AClickWithoutMovementDeselects) {
    auto view = ShowView(160, 120);
    view->SetMouseInteract({miSelect});
    view->SelectionBase = kvsbBitmap;
    view->AddSelectionRect(10, 10, 60, 50, false);
    ASSERT_TRUE(view->HasSelection());
    int changes = 0;
    view->OnSelectionChange = [&] { ++changes; };
    // Bitmap (100, 100) lies outside the selected rectangle (10, 10)-(60, 50), so the press grabs
    // no grip and starts no move.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Client(*view, 100, 100));
    EXPECT_FALSE(view->HasSelection());
    EXPECT_EQ(view->Selection().Count(), 0);
    // Clearing the selection by a click raises exactly one change event, and the border
    // animation's timer stops with it.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(view->SelectionTimerActive());
}

TEST_F(ViewMouse, ShiftAddsAFurtherRectangle) {
    auto view = ShowView(160, 120);
    view->SetMouseInteract({miSelect});
    Drag(*view, Client(*view, 10, 10), Client(*view, 40, 30));
    Drag(*view, Client(*view, 80, 60), Client(*view, 120, 100), Qt::ShiftModifier);
    const TKVMask& mask = view->Selection().Mask;
    EXPECT_TRUE(mask.IsPointIn(20, 20));
    EXPECT_TRUE(mask.IsPointIn(100, 80));
    // (60, 45) lies between the first rectangle (10..40, 10..30) and the second (80..120,
    // 60..100), so it must stay unselected.
    EXPECT_FALSE(mask.IsPointIn(60, 45));
    EXPECT_EQ(view->Selection().Count(), 9);  // two rectangles and the break between them
    // Without Shift the next rectangle replaces both.
    Drag(*view, Client(*view, 50, 50), Client(*view, 70, 70));
    // The mask reference bound before the third drag is read again here. It must now show that the
    // first rectangle is gone.
    EXPECT_FALSE(mask.IsPointIn(20, 20));
    EXPECT_TRUE(mask.IsPointIn(60, 60));
    EXPECT_EQ(view->Selection().Count(), 4);
}

TEST_F(ViewMouse, ADoubleClickEndsThePolygon) {
    auto view = ShowView(160, 120);
    view->SetMouseInteract({miSelectPolygon});
    int changes = 0;
    view->OnSelectionChange = [&] { ++changes; };
    for (QPoint p : {Client(*view, 10, 10), Client(*view, 100, 10), Client(*view, 100, 90)})
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, p);
    // A move with no button held only follows the pointer. The point count stays at the three
    // clicked corners, and nothing is selected until the polygon is closed.
    Move(*view, Client(*view, 30, 80), Qt::NoButton);
    EXPECT_FALSE(view->HasSelection());
    EXPECT_EQ(view->Selection().Count(), 3);
    KeepScreenshot(Grab(*view), "view_polygon_in_progress");
    // The double click adds its point as the fourth corner and closes the polygon (10, 10), (100,
    // 10), (100, 90), (10, 90).
    DoubleClick(*view, Client(*view, 10, 90));
    EXPECT_TRUE(view->HasSelection());
    EXPECT_EQ(view->Selection().Count(), 4);
    EXPECT_TRUE(view->Selection().Mask.IsPointIn(50, 50));
    // x = 120 lies right of the closed polygon's right edge at x = 100.
    EXPECT_FALSE(view->Selection().Mask.IsPointIn(120, 50));
    EXPECT_GE(changes, 1);
    // The next click starts a new polygon.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Client(*view, 130, 100));
    // After a closed polygon, the next click starts a new polygon with one point instead of adding
    // to the finished one.
    EXPECT_EQ(view->Selection().Count(), 1);
    // Leaving the polygon mode closes a polygon that is being drawn.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Client(*view, 150, 100));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Client(*view, 150, 115));
    view->SetMouseInteract({miSelect});
    EXPECT_TRUE(view->HasSelection());
    // The open triangle (130, 100), (150, 100), (150, 115) is closed by the mode change. At x =
    // 145 its long edge runs at y = 100 + 15 x 0.75 = 111.25, so (145, 105) lies inside.
    EXPECT_TRUE(view->Selection().Mask.IsPointIn(145, 105));
}

TEST_F(ViewMouse, LassoAndCircle) {
    auto view = ShowView(160, 120);
    view->SetMouseInteract({miSelectLasso});
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, Client(*view, 20, 20));
    // The moves trace three sides of the square from (20, 20) to (80, 70). The release at the last
    // corner closes the lasso back to the press point.
    for (QPoint p : {Client(*view, 80, 20), Client(*view, 80, 70), Client(*view, 20, 70)}) Move(*view, p, Qt::LeftButton);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, Client(*view, 20, 70));
    EXPECT_TRUE(view->Selection().Mask.IsPointIn(50, 45));
    EXPECT_FALSE(view->Selection().Mask.IsPointIn(90, 45));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Client(*view, 120, 100));
    EXPECT_FALSE(view->HasSelection());

    view->SetMouseInteract({miSelectCircle});
    // The press is the centre and the drag gives the radii: 30 across (from 80 to 110) and 20 down
    // (from 60 to 80). That makes the box 50..110 by 40..80.
    Drag(*view, Client(*view, 80, 60), Client(*view, 110, 80));
    const TRect box = view->Selection().Box();
    EXPECT_NEAR(box.Left, 50, 1);
    EXPECT_NEAR(box.Right, 110, 1);
    EXPECT_NEAR(box.Top, 40, 1);
    EXPECT_NEAR(box.Bottom, 80, 1);
    EXPECT_TRUE(view->Selection().Mask.IsPointIn(80, 60));
    // ((53 - 80) / 30)^2 + ((43 - 60) / 20)^2 = 0.81 + 0.7225 = 1.53. Since that exceeds 1, the
    // point lies outside the ellipse.
    EXPECT_FALSE(view->Selection().Mask.IsPointIn(53, 43));  // outside the ellipse, inside its box
    EXPECT_EQ(view->Selection().Count(), 125);  // trunc(2 pi 20), of the smaller radius
    // With Alt a circle of the larger radius, 30: trunc(2 pi 30) points.
    view->ClearSelection();  // a press inside the selection would move it
    Drag(*view, Client(*view, 80, 60), Client(*view, 110, 80), Qt::AltModifier);
    EXPECT_EQ(view->Selection().Count(), 188);
}

TEST_F(ViewMouse, GripsResizeAndCrossOver) {
    auto view = ViewWithRectangle({miSelect});
    // The right edge's grip dragged past the left edge becomes the left edge.
    Move(*view, Client(*view, 80, 40), Qt::NoButton);
    // Bitmap (80, 40) is the middle of the rectangle's right edge. A horizontal resize cursor
    // there shows that the grip is found under the pointer before any press.
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::SizeHorCursor);
    Drag(*view, Client(*view, 80, 40), Client(*view, 20, 40));
    // Dragging the right edge to x = 20 crosses the left edge at 40. The sides swap, and the old
    // left edge becomes the new right one.
    EXPECT_EQ(Text(view->Selection().Box()), Text({20, 20, 40, 60}));
    EXPECT_EQ(Text(MaskBox(*view)), Text({20, 20, 39, 59}));
    // A corner moves two sides.
    Drag(*view, Client(*view, 40, 60), Client(*view, 50, 70));
    EXPECT_EQ(Text(view->Selection().Box()), Text({20, 20, 50, 70}));
}

TEST_F(ViewMouse, DraggingInsideMovesTheSelectionWithinThePicture) {
    auto view = ViewWithRectangle({miSelect});
    Move(*view, Client(*view, 60, 40), Qt::NoButton);
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::SizeAllCursor);
    Drag(*view, Client(*view, 60, 40), Client(*view, 75, 50));
    // The drag moves the selection by (15, 10): (40, 20)-(80, 60) becomes (55, 30)-(95, 70), and
    // the 40 x 40 size is kept.
    EXPECT_EQ(Text(view->Selection().Box()), Text({55, 30, 95, 70}));
    EXPECT_EQ(Text(MaskBox(*view)), Text({55, 30, 94, 69}));
    Drag(*view, Client(*view, 60, 40), Client(*view, 0, 0));
    // The move asks for (-60, -40), which would give (-5, -10)-(35, 30). The selection stops at
    // the picture's top-left corner and keeps its size, ending at (0, 0)-(40, 40).
    EXPECT_EQ(Text(view->Selection().Box()), Text({0, 0, 40, 40}));
}

TEST_F(ViewMouse, TheMagicWandSelectsTheFlatRegionImageMagickDrew) {
    TScratchFolder folder;
    const std::string path = folder.Path("regions.ppm");
    // ImageMagick draws a blue picture with a red ellipse centred at (22, 20) and a green
    // rectangle. Antialiasing is off so every region has a single flat colour, and the result is
    // written as a PPM.
    const TCommandResult drawn = RunTool(
        "convert -size 64x48 -depth 8 xc:'rgb(0,0,255)' +antialias -stroke none -fill 'rgb(255,0,0)' -draw 'ellipse 22,20 15,12 "
        "0,360' -fill 'rgb(0,255,0)' -draw 'rectangle 42,5 55,30' " + Quoted(path));
    // The tool's output is printed if it fails, because the test needs the drawn regions to exist.
    ASSERT_EQ(drawn.status, 0) << drawn.output;
    const TRgbImage regions = ReadPpm(path);
    ASSERT_EQ(regions.width, 64);
    struct Case {
        int mode;
        bool exact;
    } cases[] = {{1, true}, {2, true}, {0, false}};
    for (const Case& c : cases) {
        auto view = ShowView(64, 48);
        TKVBitmap& bitmap = *view->GetKVBitmap();
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint8_t* p = regions.At(x, y);
                // The PPM stores bytes as red, green, blue. They are reversed here because
                // TKVRGB's third member is the red one, as ShowView's red ramp in the third member
                // shows.
                reinterpret_cast<TKVRGB*>(bitmap.GetScanline(y))[x] = {p[2], p[1], p[0]};
            }
        view->SetMouseInteract({miSelectMagicWand});
        view->WandMode = c.mode;
        // The click lands on the ellipse's centre, so the wand should select the red region.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Client(*view, 22, 20));
        const TKVMask& mask = view->Selection().Mask;
        int differing = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                // A pixel counts as red when its red byte is 255 and its blue byte is 0, which
                // singles out the ellipse from the blue background and the green rectangle.
                const bool red = regions.At(x, y)[0] == 255 && regions.At(x, y)[2] == 0;
                if (mask.IsPointIn(x, y) == red) continue;
                ++differing;
                // The contour may differ from the region only along its edge.
                bool edge = false;
                // Scans the pixel's 3 x 3 neighbourhood, clipped to the 64 x 48 picture. The pixel
                // is an edge pixel if any neighbour differs from it in redness.
                for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, 47); ++ny)
                    for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, 63); ++nx)
                        edge |= (regions.At(nx, ny)[0] == 255 && regions.At(nx, ny)[2] == 0) != red;
                // A mismatch passes only in mode 0, which is not required to be exact, and only on
                // an edge pixel. Modes 1 and 2 must match the region pixel for pixel.
                EXPECT_TRUE(edge && !c.exact) << "mode " << c.mode << " at " << x << "," << y;
            }
        EXPECT_TRUE(view->HasSelection()) << c.mode;
        if (c.exact) {
            EXPECT_EQ(differing, 0) << c.mode;
        }
    }
}

TEST_F(ViewMouse, ShiftShowsTheAddingCursor) {
    auto view = ShowView(160, 120);
    view->SetMouseInteract({miSelect});
    // With miSelect and no key held, the resting cursor is the open hand.
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::OpenHandCursor);
    QTest::keyPress(view.get(), Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_NE(view->viewport()->cursor().shape(), Qt::OpenHandCursor);
    QTest::keyRelease(view.get(), Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::OpenHandCursor);
}

// The base cursor set shows at once, and what the mouse and keys show for a while returns to it.
TEST_F(ViewMouse, TheBaseCursorShowsAndIsReturnedTo) {
    auto view = ShowView(400, 300);
    view->SetMouseInteract({miScroll});
    view->SetCursor(kvcrCross);
    EXPECT_EQ(view->Cursor(), kvcrCross);
    // kvcrCross is a custom cursor rather than a Qt shape, so the test compares the cursor's
    // pixmaps instead of shape values.
    const QImage cross = KVViewCursor(kvcrCross).pixmap().toImage();
    const auto shown = [&] { return view->viewport()->cursor().pixmap().toImage(); };
    EXPECT_EQ(shown(), cross);
    QTest::keyPress(view.get(), Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(shown(), KVViewCursor(kvcrCrossAdd).pixmap().toImage());
    QTest::keyRelease(view.get(), Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(shown(), cross);
    // Drag scrolling shows hand cursors while it runs. Afterwards the cursor must be the base
    // cross again, not the open hand.
    Drag(*view, QPoint(100, 80), QPoint(60, 50));
    EXPECT_GT(view->OriginX(), 0);
    EXPECT_EQ(shown(), cross);
    view->SetCursor(kvcrMove);
    // kvcrMove maps to Qt's own size-all shape, so this check uses shape().
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::SizeAllCursor);
}

TEST_F(ViewMouse, TheBorderMovesOnlyWhileASelectionShows) {
    auto view = ShowView(160, 120);
    view->SetMouseInteract({miSelect});
    EXPECT_FALSE(view->SelectionTimerActive());
    Drag(*view, Client(*view, 20, 15), Client(*view, 110, 90));
    ASSERT_TRUE(view->SelectionTimerActive());
    // The timer interval must be at least 210 milliseconds.
    EXPECT_GE(view->SelectionTimerInterval(), 210);
    const int phase = view->Selection().Phase;
    const QImage first = Grab(*view);
    view->SelectionTimerTick();
    // A tick advances the border's phase by one, wrapping at 10.
    EXPECT_EQ(view->Selection().Phase, (phase + 1) % 10);
    const QImage second = Grab(*view);
    KeepScreenshot(first, "view_selection_phase_a");
    KeepScreenshot(second, "view_selection_phase_b");
    // Only border pixels change from one phase to the next, and some do.
    int changed = 0;
    // The outermost selected pixels, 20..109 and 15..89.
    const QRect border(Client(*view, 20, 15), Client(*view, 110, 90) - QPoint(1, 1));
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            if (first.pixel(x, y) == second.pixel(x, y)) continue;
            ++changed;
            // A changed pixel must lie on the rectangle's one-pixel ring: inside the border
            // rectangle but outside the same rectangle shrunk by one on every side.
            EXPECT_TRUE(border.contains(x, y) && !border.adjusted(1, 1, -1, -1).contains(x, y))
                << x << "," << y << " outside the border " << border.left() << "," << border.top() << ","
                << border.right() << "," << border.bottom();
        }
    EXPECT_GT(changed, 20);
    // Ten ticks run a full cycle, so the phase comes back to where the first tick left it.
    for (int i = 0; i < 10; ++i) view->SelectionTimerTick();
    EXPECT_EQ(view->Selection().Phase, (phase + 1) % 10);

    view->SetSelectionOptions({kvsoSizeable, kvsoMoveable});
    // Options without kvsoAnimated stop the timer even though a selection still shows. Adding
    // kvsoAnimated back restarts it.
    EXPECT_FALSE(view->SelectionTimerActive());
    view->SetSelectionOptions({kvsoAnimated, kvsoSizeable, kvsoMoveable});
    EXPECT_TRUE(view->SelectionTimerActive());
    view->ClearSelection();
    EXPECT_FALSE(view->SelectionTimerActive());
}

TEST_F(ViewMouse, FilledAndOuterMarkingDrawIntoTheBackBuffer) {
    auto view = ViewWithRectangle({});
    const QImage plain = Grab(*view);
    view->SetSelectionOptions({kvsoFilled, kvsoMarkOuter});
    const QImage marked = Grab(*view);
    const QPoint inside = Client(*view, 60, 40), outside = Client(*view, 100, 100);
    // Filled marking inverts the colour channels inside the selection, which XOR with 0x00FFFFFF
    // reproduces.
    EXPECT_EQ(marked.pixel(inside), plain.pixel(inside) ^ 0x00FFFFFF);
    // The outer marking colours only pixels whose x and y have the same parity. The check moves
    // one pixel right when the parities differ, then expects the mark colour there and an unmarked
    // neighbour beside it.
    const QPoint dot = (outside.x() & 1) == (outside.y() & 1) ? outside : outside + QPoint(1, 0);
    EXPECT_EQ(marked.pixel(dot), qRgb(97, 97, 97));
    EXPECT_EQ(marked.pixel(dot + QPoint(1, 0)), plain.pixel(dot + QPoint(1, 0)));
}

TEST_F(ViewMouse, TheProcessingUndoRestoresTheSelection) {
    auto view = ShowView(160, 120);
    view->SelectionBase = kvsbBitmap;
    view->AddSelectionRect(30, 20, 90, 70, false);
    // The undo point records the selection (30, 20)-(90, 60); the small rectangle added after it
    // must be undone back to that.
    view->GetProc()->SaveUndoCaptioned("selection", kvUndoSelection);
    view->AddSelectionRect(5, 5, 10, 10, false);
    view->GetProc()->Undo();
    EXPECT_TRUE(view->HasSelection());
    EXPECT_EQ(Text(MaskBox(*view)), Text({30, 20, 89, 69}));
    // Restoring the selection through undo also restarts the border's timer.
    EXPECT_TRUE(view->SelectionTimerActive());
}

TEST_F(ViewMouse, ASelectionReloadedOnANarrowerPictureEndsOnItsLastColumn) {
    auto view = ShowView(100, 60);
    view->SelectionBase = kvsbBitmap;
    view->AddSelectionRect(50, 10, 90, 40, false);
    TMemoryStream stream;
    view->SaveSelectionToStream(stream);
    view->GetKVBitmap()->Allocate(60, 50, kv24RGB);
    view->Update();
    // Allocating a picture of another size and updating drops the current selection.
    EXPECT_FALSE(view->HasSelection());  // a new picture size ends the selection
    stream.SetPosition(0);
    ASSERT_TRUE(view->LoadSelectionFromStream(stream));
    EXPECT_TRUE(view->HasSelection());
    // Lower than the stored mask too: the bottom goes onto the last row.
    EXPECT_EQ(Text(MaskBox(*view)), Text({20, 20, 59, 49}));
    EXPECT_EQ(view->Selection().Mask.Width(), 60);
    // The reloaded mask takes the new picture's size, not the stored one's.
    EXPECT_EQ(view->Selection().Mask.Height(), 50);
    EXPECT_EQ(Text(view->Selection().Box()), Text({20, 20, 60, 50}));

    // A truncated stream leaves the selection as it is.
    TMemoryStream cut;
    // All but the last byte are copied, so the load runs out of data partway through.
    cut.WriteBuffer(stream.Memory(), stream.Size() - 1);
    cut.SetPosition(0);
    // A failed load returns false and must leave the previously loaded selection untouched.
    EXPECT_FALSE(view->LoadSelectionFromStream(cut));
    EXPECT_EQ(Text(MaskBox(*view)), Text({20, 20, 59, 49}));
}

TEST_F(ViewMouse, ASelectionReloadedOnASmallerPictureMovesItsFarEdgeThereEvenWhenItFits) {
    auto view = ShowView(100, 60);
    view->SelectionBase = kvsbBitmap;
    view->AddSelectionRect(10, 10, 40, 40, false);
    TMemoryStream stream;
    view->SaveSelectionToStream(stream);
    // Narrower and lower than the stored mask: the box (10, 10)-(39, 39) fits, and moves all the same.
    view->GetKVBitmap()->Allocate(60, 50, kv24RGB);
    view->Update();
    stream.SetPosition(0);
    ASSERT_TRUE(view->LoadSelectionFromStream(stream));
    // The stored box 10..39 by 10..39 is 30 x 30. On the 60 x 50 picture it is shifted to 30..59
    // by 20..49, although the original position would have fitted.
    EXPECT_EQ(Text(MaskBox(*view)), Text({30, 20, 59, 49}));
    EXPECT_EQ(Text(view->Selection().Box()), Text({30, 20, 60, 50}));
    // As wide as the stored mask and lower only: the rows move, the columns stay.
    view->GetKVBitmap()->Allocate(100, 50, kv24RGB);
    view->Update();
    stream.SetPosition(0);
    ASSERT_TRUE(view->LoadSelectionFromStream(stream));
    // With the picture as wide as the stored 100 columns, only the height shrank. The columns stay
    // at 10..39 while the rows go onto 20..49.
    EXPECT_EQ(Text(MaskBox(*view)), Text({10, 20, 39, 49}));
}

TEST_F(ViewMouse, SavedSelectionsStack) {
    auto view = ShowView(160, 120);
    view->SelectionBase = kvsbBitmap;
    // Popping from an empty stack fails and reports false.
    EXPECT_FALSE(view->PopSelection());
    view->AddSelectionRect(30, 20, 90, 70, false);
    view->PushSelection();
    view->ClearSelection();
    EXPECT_TRUE(view->PopSelection());
    EXPECT_EQ(Text(MaskBox(*view)), Text({30, 20, 89, 69}));
    // A single push allows a single pop; the second pop finds the stack empty again.
    EXPECT_FALSE(view->PopSelection());
}

TEST_F(ViewMouse, SelectionZoomShowsTheDraggedBoxAndKeepsTheSelection) {
    auto view = ShowView(400, 300);
    view->SetMouseInteract({miSelectZoom});
    view->SelectionBase = kvsbBitmap;
    view->AddSelectionRect(5, 5, 15, 15, false);
    // The dragged box is 50 pixels wide (100..150) and 40 high (100..140).
    Drag(*view, Client(*view, 100, 100), Client(*view, 150, 140));
    // The zoom is chosen so the box fills the narrower fit. For a view width of 200 and a height
    // of 160, that is min(160 / 0.4, 200 / 0.5) = 400 %, at which 40 rows span the full 160
    // pixels.
    const double expected = std::min(view->ViewHeight() / 0.4, view->ViewWidth() / 0.5);
    EXPECT_DOUBLE_EQ(view->Zoom(), expected);
    // The zoom drag does not replace the existing selection.
    EXPECT_EQ(Text(MaskBox(*view)), Text({5, 5, 14, 14}));
    // The box's centre is in the middle of the client area.
    EXPECT_NEAR(view->ClientToBitmapX(view->ViewWidth() / 2), 125, 1);
    EXPECT_NEAR(view->ClientToBitmapY(view->ViewHeight() / 2), 120, 1);
}

TEST_F(ViewMouse, TheSingleLayerIsPinnedSoOnlyItsEventsOccur) {
    auto view = ShowView(160, 120);
    view->SetMouseInteract({miMoveLayers});
    std::vector<std::pair<int, int>> events;
    view->OnLayerNotify = [&](int layer, int event) { events.emplace_back(layer, event); };
    Drag(*view, Client(*view, 50, 50), Client(*view, 70, 60));
    // With a single layer, a move drag gives only a move-ended event for layer 0, and the layer's
    // left stays at 0.
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{0, kvleMoveEnded}}));
    EXPECT_EQ(view->GetLayer(0).LayerLeft, 0);
    EXPECT_EQ(view->LayersCount(), 1);
}

TEST_F(ViewMouse, AFurtherLayerMovesAndResizesWithTheMouse) {
    auto view = ShowView(160, 120);
    // AddLayer takes ownership of the new layer and returns a reference to it, which the test
    // keeps using.
    TKVLayer& layer = view->AddLayer(std::make_unique<TKVLayer>(view.get(), false, view->GetKVBitmap()));
    layer.Bitmap->Allocate(40, 30, kv24RGB);
    layer.Bitmap->Fill(RGB(250, 250, 0));
    layer.LayerLeft = 30;
    layer.LayerTop = 30;
    view->Update();
    std::vector<std::pair<int, int>> events;
    view->OnLayerNotify = [&](int index, int event) { events.emplace_back(index, event); };
    view->SetMouseInteract({miMoveLayers, miResizeLayers});
    Grab(*view);
    // The press at bitmap (50, 45) lies inside the layer, which covers 30..70 by 30..60. The drag
    // by (10, 5) moves the layer's corner to (40, 35).
    Drag(*view, Client(*view, 50, 45), Client(*view, 60, 50));
    EXPECT_EQ(view->CurrentLayer(), 1);
    EXPECT_EQ(layer.LayerLeft, 40);
    EXPECT_EQ(layer.LayerTop, 35);
    // Picking the layer first makes it current. The current-changed event comes before the
    // move-ended event.
    EXPECT_EQ(events.front(), std::make_pair(1, int(kvleCurrentChanged)));
    EXPECT_EQ(events.back(), std::make_pair(1, int(kvleMoveEnded)));
    KeepScreenshot(Grab(*view), "view_framed_layer_with_grips");
    // The bottom-right grip takes the layer's corner from (80, 65) along.
    Drag(*view, QPoint(layer.ClientRect.Right, layer.ClientRect.Bottom), Client(*view, 110, 95));
    EXPECT_EQ(layer.LayerWidth, 70);
    EXPECT_EQ(layer.LayerHeight, 60);
    EXPECT_EQ(events.back(), std::make_pair(1, int(kvleResizeEnded)));
}

namespace {

// Black and white columns: unfiltered the image shows two colours, filtered it blends them.
std::unique_ptr<TKestovaView> ViewOfColumns(TResampleFilter filter, bool delayed) {
    auto view = std::make_unique<TKestovaView>();
    view->resize(124, 84);
    TKVBitmap& bitmap = *view->GetKVBitmap();
    bitmap.Allocate(32, 8, kv24RGB);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            // Columns alternate between 0 and 255. Unfiltered, every shown pixel is black or
            // white; any grey means the filter blended neighbouring columns.
            const uint8_t v = x % 2 ? 255 : 0;
            reinterpret_cast<TKVRGB*>(bitmap.GetScanline(y))[x] = {v, v, v};
        }
    view->SetZoomFilter(filter);
    // DelayZoomFilter is set before Update, so the first composition already uses the chosen
    // setting.
    view->DelayZoomFilter = delayed;
    view->Update();
    view->show();
    QApplication::processEvents();
    return view;
}

bool ShowsBlends(TKestovaView& view) {
    const QImage shot = Grab(view);
    const TKVViewport& port = view.Viewport();
    // The scan uses the middle row of the visible image, away from the background around the
    // picture.
    const int y = port.y.imageStart + port.y.visible / 2;
    for (int x = port.x.imageStart; x < port.x.imageStart + port.x.visible; ++x)
        if (qGray(shot.pixel(x, y)) > 20 && qGray(shot.pixel(x, y)) < 235) return true;
    return false;
}

}  // namespace

TEST_F(ViewMouse, ADelayedFilterFollowsFourTicksAfterTheViewRests) {
    struct Case {
        const char* name;
        TResampleFilter filter;
        bool delayed;
        int delay;  // ticks before the filtered picture
    } cases[] = {
        {"delayed", rfBilinear, true, 4},
        {"not delayed", rfBilinear, false, 0},
        {"no filter", rfNone, true, 0},
    };
    for (const Case& c : cases) {
        auto view = ViewOfColumns(c.filter, c.delayed);
        const auto expectWaiting = [&](int ticks, const char* step) {
            EXPECT_EQ(view->ZoomFilterDelay(), ticks) << c.name << " " << step;
            // The filter delay runs on the same timer as the border, so the timer is active
            // exactly while ticks remain.
            EXPECT_EQ(view->SelectionTimerActive(), ticks > 0) << c.name << " " << step;
            // A blend may show only after the wait is over, and only when a filter is set.
            EXPECT_EQ(ShowsBlends(*view), ticks == 0 && c.filter != rfNone) << c.name << " " << step;
        };
        // Zooming waits only when the picture it leaves was filtered, which at 100 % it is not.
        view->SetZoom(800);
        expectWaiting(0, "zoomed from 100 %");
        view->SetZoom(600);
        // Zooming from 800 % to 600 % leaves a filtered picture, so a delayed filter waits the
        // full four ticks. The other two cases show at once.
        expectWaiting(c.delay, "zoomed");
        for (int tick = c.delay - 1; tick >= 0; --tick) {
            view->SelectionTimerTick();
            expectWaiting(tick, "tick");
        }
        view->SetOriginX(30);
        // Scrolling starts the full wait again.
        expectWaiting(c.delay, "scrolled");
        while (view->ZoomFilterDelay() > 0) view->SelectionTimerTick();
        expectWaiting(0, "rested");
    }
    // At 100 % nothing is filtered, so nothing waits.
    auto view = ViewOfColumns(rfBilinear, true);
    view->resize(24, 24);
    QApplication::processEvents();
    // The 24 x 24 view makes the 32-pixel-wide picture scroll at 100 %, so the scroll really
    // happens here without any wait.
    view->SetOrigin(5, 0);
    EXPECT_EQ(view->OriginX(), 5);
    EXPECT_EQ(view->ZoomFilterDelay(), 0);
    EXPECT_FALSE(view->SelectionTimerActive());
}

TEST_F(ViewMouse, AfterTheViewMovedTheBorderWaitsTwoTicks) {
    auto view = ShowView(600, 450);
    view->SetMouseInteract({miSelect});
    // Without kvsoAnimated, the timer runs only to count the border's delay.
    view->SetSelectionOptions({kvsoSizeable, kvsoMoveable});  // not animated: the timer only counts
    view->SelectionBase = kvsbBitmap;
    view->AddSelectionRect(40, 30, 120, 90, false);
    EXPECT_FALSE(view->SelectionTimerActive());
    view->SetOrigin(20, 10);
    // Moving the view hides the border for two ticks and starts the timer to count them.
    EXPECT_EQ(view->SelectionDelay(), 2);
    EXPECT_TRUE(view->SelectionTimerActive());
    const QImage hidden = Grab(*view);
    view->SelectionTimerTick();
    // After one tick the border is still hidden, so the image is unchanged.
    EXPECT_EQ(Grab(*view), hidden);
    view->SelectionTimerTick();
    EXPECT_EQ(view->SelectionDelay(), 0);
    EXPECT_FALSE(view->SelectionTimerActive());
    const QImage shown = Grab(*view);
    EXPECT_NE(shown, hidden);
    view->ClearSelection();
    // Clearing the selection gives back the hidden image, which shows that the two-tick wait hid
    // the border alone.
    EXPECT_EQ(Grab(*view), hidden);  // what was hidden was the border alone
    // Without a selection a move holds nothing back, and the timer stays off.
    view->SetOrigin(30, 20);
    EXPECT_EQ(view->SelectionDelay(), 0);
    EXPECT_FALSE(view->SelectionTimerActive());
}

TEST_F(ViewMouse, DragsWithoutDragScrollingSwitchADelayedFilterOff) {
    struct Case {
        TKVMouseInteract modes;
        bool delayed;
        TResampleFilter during;
    } cases[] = {
        {{miSelect}, true, rfNone},
        {{miSelect}, false, rfBilinear},
        {{miScroll, miZoom}, true, rfBilinear},
    };
    for (const Case& c : cases) {
        auto view = ViewOfColumns(rfBilinear, c.delayed);
        view->SetZoom(300);
        view->SetMouseInteract(c.modes);
        // The press alone is enough to switch the filter for the rest of the drag.
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
        EXPECT_EQ(view->ZoomFilter(), c.during);
        Move(*view, QPoint(40, 40), Qt::LeftButton);
        // A second button joins and leaves; the first release still restores the filter.
        QTest::mousePress(view->viewport(), Qt::RightButton, {}, QPoint(40, 40));
        QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, QPoint(40, 40));
        EXPECT_EQ(view->ZoomFilter(), c.during);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
        // Releasing the button that started the drag always brings the bilinear filter back.
        EXPECT_EQ(view->ZoomFilter(), rfBilinear);
    }
}

TEST_F(ViewMouse, ADragRestingBeyondTheEdgeGoesOnScrolling) {
    auto view = ShowView(600, 450);
    view->SetMouseInteract({miSelect});
    // `right` is the first client column past the visible image.
    const int right = view->Viewport().x.imageStart + view->Viewport().x.visible;
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(50, 40));
    // Moving 15 pixels past the edge scrolls by 15 at once and starts the repeating scroll.
    Move(*view, QPoint(right + 15, 60), Qt::LeftButton);
    EXPECT_EQ(view->OriginX(), 15);
    ASSERT_TRUE(view->AutoScrollActive());
    // The pointer rests: each step scrolls on and the rectangle grows with the view.
    for (int step = 2; step <= 4; ++step) {
        view->AutoScrollTick();
        // Each tick adds the same 15 pixels: 30, 45 and 60 after the second, third and fourth
        // steps.
        EXPECT_EQ(view->OriginX(), 15 * step);
        // The rectangle's right side follows the bitmap column under the image's edge, while its
        // left stays at the press point, bitmap 50.
        EXPECT_EQ(view->Selection().Box().Right, view->ClientToBitmapX(right)) << step;
        EXPECT_EQ(view->Selection().Box().Left, 50) << step;
    }
    // Back inside it stops; out again it starts, and at the picture's end it stops by itself.
    Move(*view, QPoint(right - 5, 60), Qt::LeftButton);
    EXPECT_FALSE(view->AutoScrollActive());
    Move(*view, QPoint(right + 200, 60), Qt::LeftButton);
    EXPECT_TRUE(view->AutoScrollActive());
    int maxX, maxY;
    view->GetMaxOrigin(maxX, maxY);
    // The loop is capped at ten ticks so a scroll that never stops fails the test instead of
    // hanging it.
    for (int i = 0; i < 10 && view->AutoScrollActive(); ++i) view->AutoScrollTick();
    EXPECT_FALSE(view->AutoScrollActive());
    EXPECT_EQ(view->OriginX(), maxX);
    // At the maximum origin the rectangle reaches the 600-pixel picture's right end.
    EXPECT_EQ(view->Selection().Box().Right, 600);
    // Releasing, or leaving the mode, stops it too.
    Move(*view, QPoint(right + 20, 60), Qt::LeftButton);
    // The first move starts at the end of the picture. Returning to origin 0 gives the second move
    // room to scroll, so scrolling is active when the release comes.
    view->SetOrigin(0, 0);
    Move(*view, QPoint(right + 20, 60), Qt::LeftButton);
    EXPECT_TRUE(view->AutoScrollActive());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(right + 20, 60));
    EXPECT_FALSE(view->AutoScrollActive());
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(50, 40));
    Move(*view, QPoint(50, -30), Qt::LeftButton);
    // Above the top with origin y 0 there is nothing to scroll. Origin y 100 gives the second move
    // room to scroll upwards, so the mode change has a running scroll to stop.
    view->SetOrigin(0, 100);
    Move(*view, QPoint(50, -30), Qt::LeftButton);
    EXPECT_TRUE(view->AutoScrollActive());
    // Switching to scroll mode ends the running scroll even while the button is still held.
    view->SetMouseInteract({miScroll});
    EXPECT_FALSE(view->AutoScrollActive());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(50, -30));
}
