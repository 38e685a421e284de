#include "imaging/view/KestovaView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "QtTestApplication.h"
#include "ViewTestSupport.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/io/KestovaIO.h"
#include "imaging/proc/KestovaProc.h"

namespace {

class KestovaViewTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureTestApplication<QApplication>(); }
};

// A 24-bit picture whose pixel (x, y) has red 10 x, green 10 y and blue 200.
void FillRamp(TKVBitmap& bitmap, int width, int height) {
    bitmap.Allocate(width, height, kv24RGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = reinterpret_cast<TKVRGB*>(bitmap.GetScanline(y)) + x;
            *p = TKVRGB{200, uint8_t(10 * y), uint8_t(10 * x)};
        }
}

QImage Grab(TKestovaView& view) {
    view.show();
    QApplication::processEvents();
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST_F(KestovaViewTest, AutomaticShrinkAndStretch) {
    struct Case {
        int bw, bh;
        bool stretch, shrink;
        bool fitted;  // false: 100 %
    } cases[] = {
        {50, 40, false, true, false}, {500, 40, false, true, true},  {50, 40, true, false, true},
        {500, 40, true, false, false}, {1, 1, true, true, false},
    };
    for (const Case& c : cases) {
        TKestovaView view;
        view.resize(210, 160);
        view.SetAutoStretch(c.stretch);
        view.SetAutoShrink(c.shrink);
        view.GetKVBitmap()->Allocate(c.bw, c.bh, kv24RGB);
        view.Update();
        const double fit = std::min((210.0 - 2 * view.frameWidth()) * 100 / c.bw, (160.0 - 2 * view.frameWidth()) * 100 / c.bh);
        EXPECT_DOUBLE_EQ(view.Zoom(), c.fitted ? fit : 100.0) << c.bw << "x" << c.bh;
        EXPECT_EQ(view.CanScroll(), !c.fitted && c.bw > 300);
        // Set by hand, the zoom lasts only until the fitting rule runs again.
        view.SetZoom(333);
        EXPECT_DOUBLE_EQ(view.Zoom(), c.fitted ? fit : 100.0);
    }
}

TEST_F(KestovaViewTest, PaintsTheVisibleBitmapPixelsOverTheBackground) {
    TKestovaView view;
    view.resize(124, 84);
    view.SetBackground(clRed);
    FillRamp(*view.GetKVBitmap(), 4, 2);
    view.SetZoom(1000);  // 40 x 20 zoomed, centred
    view.Update();
    const QImage shot = Grab(view);
    KeepScreenshot(shot, "view-zoom-1000");
    const TKVViewport& port = view.Viewport();
    ASSERT_GT(port.x.imageStart, 0);
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 4; ++bx) {
            const QRgb p = shot.pixel(view.BitmapToClientX(bx) + 5, view.BitmapToClientY(by) + 5);
            EXPECT_EQ(qRed(p), 10 * bx) << bx << "," << by;
            EXPECT_EQ(qGreen(p), 10 * by) << bx << "," << by;
            EXPECT_EQ(qBlue(p), 200);
        }
    EXPECT_EQ(shot.pixel(1, 1), qRgb(255, 0, 0));  // the background around the image

    view.Blank();
    EXPECT_TRUE(view.IsBlank());
    const QImage blank = Grab(view);
    EXPECT_EQ(blank.pixel(blank.width() / 2, blank.height() / 2), qRgb(255, 0, 0));
}

// A black and a white column: nearest neighbour keeps the hard edge, a filter blends across it.
TEST_F(KestovaViewTest, ZoomFilterResamplesTheVisibleWindow) {
    const auto distinctColours = [](const QImage& shot, const TKestovaView& view) {
        std::vector<QRgb> seen;
        const int y = view.Viewport().y.imageStart + view.Viewport().y.visible / 2;
        for (int x = view.Viewport().x.imageStart; x < view.Viewport().x.imageStart + view.Viewport().x.visible; ++x)
            if (std::find(seen.begin(), seen.end(), shot.pixel(x, y)) == seen.end()) seen.push_back(shot.pixel(x, y));
        return seen.size();
    };
    struct Case {
        double zoom;
        TResampleFilter filter;
        int originX;
        bool blended;
        TKVPixelFormat format = kv24RGB;
    } cases[] = {
        {800, rfNone, 0, false},      {800, rfBilinear, 0, true},    {800, rfFastLinear, 0, true},
        {100, rfBilinear, 0, false},  // at 100 % nothing is resampled
        {8000, rfBilinear, 70, true},  // scrolled into the middle of a zoomed pixel
        {800, rfBilinear, 0, true, kv8Gray}, {8000, rfBilinear, 70, true, kv8Gray},
    };
    for (const Case& c : cases) {
        TKestovaView view;
        view.resize(160, 60);
        view.SetBackground(clRed);
        TKVBitmap& bitmap = *view.GetKVBitmap();
        bitmap.Allocate(2, 2, c.format);
        for (int y = 0; y < 2; ++y) {
            if (c.format == kv8Gray) {
                bitmap.GetScanline(y)[0] = 0;
                bitmap.GetScanline(y)[1] = 255;
                continue;
            }
            auto* row = reinterpret_cast<TKVRGB*>(bitmap.GetScanline(y));
            row[0] = TKVRGB{0, 0, 0};
            row[1] = TKVRGB{255, 255, 255};
        }
        view.SetZoomFilter(c.filter);
        view.SetZoom(c.zoom);
        view.SetOriginX(c.originX);
        view.Update();
        const QImage shot = Grab(view);
        if (c.filter == rfBilinear && c.zoom == 800) KeepScreenshot(shot, "view-zoom-filter");
        const size_t colours = distinctColours(shot, view);
        EXPECT_EQ(colours > 2, c.blended) << c.zoom << " " << int(c.filter) << " " << int(c.format) << ": " << colours;
        EXPECT_GE(colours, 1u);
        // The image still begins dark and, unless scrolled, ends light.
        const TKVViewport& port = view.Viewport();
        const int y = port.y.imageStart + port.y.visible / 2;
        if (c.originX == 0) {
            EXPECT_LT(qGray(shot.pixel(port.x.imageStart, y)), 64);
            EXPECT_GT(qGray(shot.pixel(port.x.imageStart + port.x.visible - 1, y)), 192);
        }
    }
}

TEST_F(KestovaViewTest, DrawVersionWritesTheVersionLineBottomRight) {
    const std::string version = TKestovaView::KestovaVersion();
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
    TKestovaView view;
    view.resize(300, 100);
    view.SetBackground(clRed);
    const QImage plain = Grab(view);
    view.SetDrawVersion(true);
    const QImage marked = Grab(view);
    KeepScreenshot(marked, "view-draw-version");
    const int w = marked.width(), h = marked.height();
    EXPECT_EQ(plain.pixel(w - 1, h - 1), qRgb(255, 0, 0));
    EXPECT_EQ(marked.pixel(w - 1, h - 1), qRgb(255, 255, 255));  // the white box reaches the corner
    EXPECT_EQ(marked.pixel(1, 1), qRgb(255, 0, 0));              // and stays there
    int black = 0;
    for (int y = h - 13; y < h; ++y)
        for (int x = w / 2; x < w; ++x) black += qGray(marked.pixel(x, y)) < 64;
    EXPECT_GT(black, 20);  // the text
}

TEST_F(KestovaViewTest, ScrollingIsClampedAndReported) {
    TKestovaView view;
    view.resize(200, 150);
    FillRamp(*view.GetKVBitmap(), 20, 20);
    view.SetZoom(2000);
    std::vector<int> changes;
    view.OnViewChange = [&](int change) { changes.push_back(change); };
    ASSERT_TRUE(view.CanScroll());
    EXPECT_TRUE(view.horizontalScrollBar()->isVisible() || view.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn);
    int maxX, maxY;
    view.GetMaxOrigin(maxX, maxY);
    view.SetOrigin(1 << 20, -5);
    EXPECT_EQ(view.OriginX(), maxX);
    EXPECT_EQ(view.OriginY(), 0);
    EXPECT_EQ(changes, std::vector<int>{0});
    view.SetOrigin(maxX, 0);  // no move, no report
    view.SetZoom(2000);
    view.SetZoom(0);
    EXPECT_EQ(changes, std::vector<int>{0});
    // The scroll bar moves the origin in its own 0..65535 units.
    view.horizontalScrollBar()->setValue(0);
    EXPECT_EQ(view.OriginX(), 0);
    // A view at its left edge shows bitmap column 0 in its first client pixel.
    EXPECT_EQ(view.ClientToBitmapX(0), 0);
}

TEST_F(KestovaViewTest, ResolutionAndChangeHandlers) {
    std::vector<std::string> calls;
    {
        TKestovaView view;
        view.SetDPI(0, 200);
        EXPECT_EQ(view.ResolutionX(), DefaultDpiX);
        EXPECT_EQ(view.ResolutionY(), 200);
        TObject first, second;
        view.AddChangeHandler([&](TObject* c, TKVView*, bool d) { calls.push_back(std::string(c == &first ? "1" : "2") + (d ? "d" : "c")); },
                              &first);
        TKVChangeEntry* entry = view.AddChangeHandler(
            [&](TObject* c, TKVView*, bool d) { calls.push_back(std::string(c == &first ? "1" : "2") + (d ? "d" : "c")); },
            &second);
        TKVBitmap outside;
        view.AttachBitmap(&outside);  // the image object was replaced
        EXPECT_EQ(view.GetKVBitmap(), &outside);
        view.RemoveChangeHandler(entry);
        view.RemoveChangeHandler(entry);  // twice is harmless
        view.AddChangeHandler(
            [&](TObject* c, TKVView*, bool d) { calls.push_back(std::string(c == &first ? "1" : "2") + (d ? "d" : "c")); },
            &second);
        // Back to an own bitmap; the outside one stays the caller's, so nobody may keep it.
        view.AttachBitmap(nullptr);
        EXPECT_NE(view.GetKVBitmap(), &outside);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"1c", "2c", "1c", "2c", "1d", "2d"}));
}

// The view's input/output component stays with it when its image object is replaced: it takes
// the new bitmap and the view's resolution, and shows its loads in the view.
TEST_F(KestovaViewTest, ItsComponentFollowsAReplacedImage) {
    TKestovaView view;
    TKestovaIO& io = *view.GetIO();
    view.SetDPI(150, 120);
    TKVBitmap outside;
    outside.Allocate(5, 4, kv24RGB);
    view.AttachBitmap(&outside);
    EXPECT_EQ(io.AttachedKestova(), &view);
    EXPECT_EQ(&io.WorkBitmap(), &outside);
    EXPECT_EQ(io.Params().DpiX(), 150);
    EXPECT_EQ(io.Params().DpiY(), 120);

    int imageChanges = 0;
    view.OnImageChange = [&] { ++imageChanges; };
    const std::string ppm = std::string("P6\n2 1\n255\n") + std::string(6, '\x40');
    io.LoadFromBuffer(ppm.data(), int64_t(ppm.size()), 0);
    ASSERT_FALSE(io.AbortFlag);
    EXPECT_EQ(outside.GetWidth(), 2);
    EXPECT_EQ(imageChanges, 1);
    EXPECT_EQ(view.ResolutionX(), DefaultDpiX);  // a picture without one gets the default

    view.AttachBitmap(nullptr);
    EXPECT_EQ(io.AttachedKestova(), &view);
    EXPECT_EQ(&io.WorkBitmap(), view.GetKVBitmap());
    EXPECT_NE(&io.WorkBitmap(), &outside);
}

TEST_F(KestovaViewTest, AlphaBlendsOverTheBackground) {
    TKestovaView view;
    view.SetBackground(clBlack);
    TKVBitmap& bitmap = *view.GetKVBitmap();
    bitmap.Allocate(3, 1, kv24RGB);
    bitmap.Fill(ColorToRGB(clWhite));
    TKVBitmap& alpha = *bitmap.GetAlphaChannel();
    const uint8_t opacity[] = {255, 0, 128};
    for (int x = 0; x < 3; ++x) alpha.GetScanline(0)[x] = opacity[x];
    view.ImageChange(true);
    EXPECT_FALSE(bitmap.GetHasAlphaChannel());
    EXPECT_EQ(bitmap.GetPixelRGB(0, 0), (TKVRGB{255, 255, 255}));  // opaque white stays white
    EXPECT_EQ(bitmap.GetPixelRGB(1, 0), (TKVRGB{0, 0, 0}));
    EXPECT_EQ(bitmap.GetPixelRGB(2, 0), (TKVRGB{128, 128, 128}));
}

TEST_F(KestovaViewTest, BackgroundStyles) {
    struct Case {
        TKVBackgroundStyle style;
        QPoint at;
        QRgb expected;
    } cases[] = {
        {kvbsSolid, {30, 30}, qRgb(0, 128, 0)},
        {kvbsChessboard, {0, 0}, qRgb(0, 128, 0)},
        {kvbsChessboard, {16, 0}, qRgb(255, 127, 255)},  // the complement colour
        {kvbsChessboard, {16, 16}, qRgb(0, 128, 0)},
        {kvbsDiagonals, {20, 20}, qRgb(255, 127, 255)},
        {kvbsDiagonals, {20, 10}, qRgb(0, 128, 0)},
        {kvbsGradient, {5, 0}, qRgb(0, 128, 0)},
        {kvbsFDiagonal, {9, 1}, qRgb(0, 128, 0)},  // lines down to the right on white
        {kvbsFDiagonal, {6, 1}, qRgb(255, 255, 255)},
        {kvbsBDiagonal, {6, 1}, qRgb(0, 128, 0)},  // up to the right
        {kvbsBDiagonal, {9, 1}, qRgb(255, 255, 255)},
        {kvbsCropShadow, {61, 30}, qRgb(0, 128 * 95 / 255, 0)},  // the shadow's darkest line
    };
    for (const Case& c : cases) {
        QImage image(64, 64, QImage::Format_RGB32);
        TKVBackground background;
        background.style = c.style;
        background.color = clGreen;
        KVDrawBackground(image, background, QRect(10, 10, 51, 40));
        EXPECT_EQ(image.pixel(c.at), c.expected) << c.style << " at " << c.at.x() << "," << c.at.y();
    }
}

// The hatched styles as the view shows them: lines of the colour, eight pixels apart, over white.
// Each is told by where its lines lie: rows, columns or diagonals at an offset of the pattern.
TEST_F(KestovaViewTest, HatchedBackgroundStylesDrawTheirLines) {
    using TLines = bool (*)(int x, int y, int a, int b);
    struct Case {
        TKVBackgroundStyle style;
        TLines onLine;
    } cases[] = {
        {kvbsHorizontal, [](int, int y, int a, int) { return y % 8 == a; }},
        {kvbsVertical, [](int x, int, int a, int) { return x % 8 == a; }},
        {kvbsCross, [](int x, int y, int a, int b) { return y % 8 == a || x % 8 == b; }},
        {kvbsFDiagonal, [](int x, int y, int a, int) { return (x - y + 64) % 8 == a; }},
        {kvbsBDiagonal, [](int x, int y, int a, int) { return (x + y) % 8 == a; }},
        {kvbsDiagCross, [](int x, int y, int a, int b) { return (x - y + 64) % 8 == a || (x + y) % 8 == b; }},
    };
    for (const Case& c : cases) {
        TKestovaView view;
        view.resize(60, 50);
        view.SetBackground(clGreen);
        view.SetBackgroundStyle(c.style);
        view.Blank();
        const QImage shown = Grab(view);
        const QRect area(0, 0, 40, 40);
        ASSERT_TRUE(shown.rect().contains(area));
        bool matched = false;
        for (int a = 0; a < 8 && !matched; ++a)
            for (int b = 0; b < 8 && !matched; ++b) {
                matched = true;
                for (int y = area.top(); y <= area.bottom() && matched; ++y)
                    for (int x = area.left(); x <= area.right() && matched; ++x)
                        matched = shown.pixel(x, y) == (c.onLine(x, y, a, b) ? qRgb(0, 128, 0) : qRgb(255, 255, 255));
            }
        EXPECT_TRUE(matched) << "style " << c.style << " does not draw its lines";
    }
}

// The style chooses the bars a larger picture may scroll by; the bar left out leaves its room to
// the picture, and the one shown scrolls its way.
TEST_F(KestovaViewTest, ScrollBarsFollowTheirStyle) {
    struct Case {
        TScrollStyle style;
        bool horizontal, vertical;
    } cases[] = {
        {ssNone, false, false},
        {ssHorizontal, true, false},
        {ssVertical, false, true},
        {ssBoth, true, true},
    };
    for (const Case& c : cases) {
        TKestovaView view;
        view.resize(100, 80);
        view.SetScrollBars(c.style);
        FillRamp(*view.GetKVBitmap(), 400, 300);
        view.Update();
        view.show();
        QApplication::processEvents();
        EXPECT_EQ(view.horizontalScrollBar()->isVisible(), c.horizontal) << "style " << c.style;
        EXPECT_EQ(view.verticalScrollBar()->isVisible(), c.vertical) << "style " << c.style;
        EXPECT_EQ(view.viewport()->width(), view.contentsRect().width() - (c.vertical ? view.verticalScrollBar()->width() : 0))
            << "style " << c.style;
        int maxX, maxY;
        view.GetMaxOrigin(maxX, maxY);
        if (c.horizontal) {
            view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
            EXPECT_EQ(view.OriginX(), maxX) << "style " << c.style;
        }
        if (c.vertical) {
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
            EXPECT_EQ(view.OriginY(), maxY) << "style " << c.style;
        }
    }
}

TEST_F(KestovaViewTest, WallPaperStyles) {
    QImage paper(4, 4, QImage::Format_RGB32);
    paper.fill(qRgb(0, 0, 255));
    struct Case {
        TKVWallPaperStyle style;
        QPoint at;
        bool paper;
    } cases[] = {
        {kvwoNormal, {1, 1}, true},   {kvwoNormal, {6, 6}, false}, {kvwoStretch, {15, 15}, true},
        {kvwoTile, {6, 6}, true},     {kvwoTile, {15, 9}, true},
    };
    for (const Case& c : cases) {
        QImage image(16, 16, QImage::Format_RGB32);
        TKVBackground background;
        background.color = clGreen;
        background.wallPaper = paper;
        background.wallPaperStyle = c.style;
        KVDrawBackground(image, background, QRect());
        EXPECT_EQ(image.pixel(c.at), c.paper ? qRgb(0, 0, 255) : qRgb(0, 128, 0))
            << c.style << " at " << c.at.x() << "," << c.at.y();
    }
    // Through the view, the wall paper lies around the image.
    TKestovaView view;
    view.resize(100, 100);
    FillRamp(*view.GetKVBitmap(), 4, 4);
    view.SetWallPaperStyle(kvwoTile);
    view.SetWallPaper(paper);
    EXPECT_EQ(Grab(view).pixel(2, 2), qRgb(0, 0, 255));
    view.SetWallPaper(QImage());
    EXPECT_NE(Grab(view).pixel(2, 2), qRgb(0, 0, 255));
}

TEST_F(KestovaViewTest, PreviewLoadsThroughItsInputOutputAtTheViewsSize) {
    TScratchFolder scratch;
    const std::string path = scratch.Path("big.jpg");
    ASSERT_EQ(RunTool("convert -size 1600x1200 xc:'rgb(200,40,40)' -quality 95 " + Quoted(path)).status, 0);
    TKestovaView view;
    view.resize(210, 160);
    view.SetAutoShrink(true);
    view.SetAutoStretch(true);
    TKestovaIO& io = *view.GetIO();
    EXPECT_EQ(view.GetIO(), &io);  // one per view
    io.Params().JpegScale = 0;
    io.Params().Width = view.ViewWidth();
    io.Params().Height = view.ViewHeight();
    io.LoadFromFile(path);
    ASSERT_FALSE(io.AbortFlag);
    view.Update();
    EXPECT_EQ(view.GetKVBitmap()->GetWidth(), 400);  // a quarter: an eighth would not cover the view
    EXPECT_EQ(view.GetKVBitmap()->GetHeight(), 300);
    const QImage shot = Grab(view);
    const QRgb middle = shot.pixel(shot.width() / 2, shot.height() / 2);
    EXPECT_NEAR(qRed(middle), 200, 4);
    EXPECT_NEAR(qGreen(middle), 40, 4);
    // A bitmap attached later is where the next load goes.
    TKVBitmap outside;
    view.AttachBitmap(&outside);
    io.LoadFromFile(path);
    EXPECT_EQ(outside.GetWidth(), 400);
    view.AttachBitmap(nullptr);
}

TEST_F(KestovaViewTest, WheelZoomsAndScrollsAndTrackingWaitsForTheThumb) {
    TKestovaView view;
    view.resize(200, 150);
    FillRamp(*view.GetKVBitmap(), 20, 20);
    view.SetZoom(1000);
    const auto turn = [&](int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWheelEvent event(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    };
    turn(120);  // forward: 8 % out
    EXPECT_DOUBLE_EQ(view.Zoom(), 920);
    turn(-120);
    EXPECT_DOUBLE_EQ(view.Zoom(), 920 + 74);
    view.MouseWheelParams.Action = kvwaScroll;
    const int top = view.OriginY();
    turn(-120);  // backward scrolls down by 8 % of the client height
    EXPECT_EQ(view.OriginY() - top, static_cast<int>(std::nearbyint(view.ViewHeight() * 0.08)));
    turn(-120, Qt::ControlModifier);  // with Ctrl across
    EXPECT_GT(view.OriginX(), 0);
    view.SetAutoFit(true);
    const double fitted = view.Zoom();
    view.MouseWheelParams.Action = kvwaZoom;
    turn(120);  // a fitted view keeps its zoom
    EXPECT_DOUBLE_EQ(view.Zoom(), fitted);

    view.SetAutoFit(false);
    view.SetZoom(1000);
    view.VertScrollBar.Tracking = false;
    view.Update();
    QScrollBar* bar = view.verticalScrollBar();
    const int before = view.OriginY();
    bar->setSliderDown(true);
    bar->setSliderPosition(bar->maximum());  // dragging the thumb
    EXPECT_EQ(view.OriginY(), before);
    bar->setSliderDown(false);  // released
    EXPECT_GT(view.OriginY(), before);
}

// The fitting zoom keeps the frame, or the margin of a cropped or shadowed background, free on the
// deciding side, unrounded; FitToClient applies it and hides the scroll bars; a view without a
// picture keeps its zoom.
TEST_F(KestovaViewTest, FitZoomKeepsTheFrameOrTheBackgroundsMarginFree) {
    TKestovaView sunkenView;
    const int sunken = sunkenView.frameWidth();
    ASSERT_GE(sunken, 1);
    const struct {
        const char* what;
        TKVBackgroundStyle style;
        TBorderStyle border;
        bool ctl3D;
        int margin;
    } cases[] = {
        {"no frame", kvbsSolid, TBorderStyle::bsNone, true, 0},
        {"a plain line", kvbsSolid, TBorderStyle::bsSingle, false, 1},
        {"a sunken frame", kvbsSolid, TBorderStyle::bsSingle, true, sunken},
        {"cropped", kvbsCropped, TBorderStyle::bsNone, true, 2},
        {"shadowed", kvbsCropShadow, TBorderStyle::bsSingle, true, 5},
    };
    for (const auto& c : cases)
        for (const auto& [bw, bh] : {std::pair{300, 100}, std::pair{100, 300}}) {
            TKestovaView view;
            view.resize(211, 161);
            view.SetBorderStyle(c.border);
            view.SetCtl3D(c.ctl3D);
            view.SetBackgroundStyle(c.style);
            FillRamp(*view.GetKVBitmap(), bw, bh);
            view.SetZoom(400);
            ASSERT_TRUE(view.CanScroll());
            const double fit = std::min((211.0 - 2 * c.margin) * 100 / bw, (161.0 - 2 * c.margin) * 100 / bh);
            EXPECT_DOUBLE_EQ(view.GetFitZoom(), fit) << c.what << " " << bw;
            view.FitToClient();
            EXPECT_DOUBLE_EQ(view.Zoom(), fit) << c.what << " " << bw;
            EXPECT_FALSE(view.CanScroll()) << c.what << " " << bw;
            EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        }
    TKestovaView empty;
    empty.SetZoom(250);
    empty.FitToClient();
    EXPECT_DOUBLE_EQ(empty.Zoom(), 250);
}

// No frame, a sunken one for the 3-D look, else a plain dark line: the client area and the fitted
// zoom follow at once.
TEST_F(KestovaViewTest, TheFrameFollowsBorderStyleAndCtl3D) {
    TKestovaView view;
    view.resize(200, 150);
    view.GetKVBitmap()->Allocate(400, 300, kv24RGB);
    view.SetAutoFit(true);
    EXPECT_EQ(view.BorderStyle(), TBorderStyle::bsSingle);
    EXPECT_TRUE(view.Ctl3D());
    EXPECT_TRUE(view.ParentCtl3D);
    const int sunken = view.frameWidth();
    ASSERT_GE(sunken, 1);
    const struct {
        TBorderStyle style;
        bool ctl3D;
        int width;
    } cases[] = {{TBorderStyle::bsSingle, false, 1}, {TBorderStyle::bsNone, false, 0},
                 {TBorderStyle::bsNone, true, 0},     {TBorderStyle::bsSingle, true, sunken}};
    for (const auto& c : cases) {
        view.SetCtl3D(c.ctl3D);
        view.SetBorderStyle(c.style);
        EXPECT_EQ(view.frameWidth(), c.width) << c.width << c.ctl3D;
        EXPECT_EQ(view.ViewWidth(), 200 - 2 * c.width) << c.width << c.ctl3D;
        EXPECT_DOUBLE_EQ(view.Zoom(), std::min((200.0 - 2 * c.width) * 100 / 400, (150.0 - 2 * c.width) * 100 / 300))
            << c.width << c.ctl3D;
        if (c.width > 0) {
            // The plain line is black; the sunken frame's outer line is not.
            EXPECT_EQ(view.grab().toImage().pixel(0, 75) == qRgb(0, 0, 0), !c.ctl3D) << c.width << c.ctl3D;
        }
    }
}

// Held updates wait for the last release; a release too many holds nothing later.
TEST_F(KestovaViewTest, HeldUpdatesWaitForTheLastRelease) {
    TKestovaView view;
    view.resize(210, 160);
    view.GetKVBitmap()->Allocate(400, 300, kv24RGB);
    view.HoldUpdate();
    view.HoldUpdate();
    view.SetAutoFit(true);
    EXPECT_DOUBLE_EQ(view.Zoom(), 100);
    view.ReleaseUpdate();
    EXPECT_DOUBLE_EQ(view.Zoom(), 100);
    view.ReleaseUpdate();
    const double fitted = view.GetFitZoom();
    EXPECT_DOUBLE_EQ(view.Zoom(), fitted);
    view.ReleaseUpdate();
    view.HoldUpdate();
    view.GetKVBitmap()->Allocate(800, 300, kv24RGB);
    view.Update();
    EXPECT_DOUBLE_EQ(view.Zoom(), fitted);
    view.ReleaseUpdate();
    EXPECT_LT(view.Zoom(), fitted);
}

// Off, the image leaves the class-library bitmap for the library's own storage, keeping its pixels;
// on, it goes back. Each switch tells the attached components and refreshes the view; an image the
// class-library bitmap cannot hold stays where it is.
TEST_F(KestovaViewTest, LegacyBitmapMovesTheImageBetweenStorages) {
    TKestovaView view;
    view.SetAutoShrink(true);
    TKVBitmap& bitmap = *view.GetKVBitmap();
    FillRamp(bitmap, 4, 3);
    view.Update();
    EXPECT_TRUE(view.LegacyBitmap());
    ASSERT_NE(view.GetTBitmap(), nullptr);
    ASSERT_EQ(bitmap.Location(), kvTBitmap);
    int handlerCalls = 0, refreshes = 0;
    TObject component;
    view.AddChangeHandler([&](TObject*, TKVView*, bool) { ++handlerCalls; }, &component);
    view.OnViewChange = [&](int) { ++refreshes; };
    view.SetLegacyBitmap(false);
    EXPECT_FALSE(view.LegacyBitmap());
    EXPECT_EQ(view.GetTBitmap(), nullptr);
    EXPECT_NE(bitmap.Location(), kvTBitmap);
    EXPECT_EQ(view.GetKVBitmap(), &bitmap);
    EXPECT_EQ(bitmap.GetPixelRGB(3, 2), (TKVRGB{200, 20, 30}));
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(refreshes, 1);
    view.SetLegacyBitmap(false);  // no change
    EXPECT_EQ(handlerCalls, 1);
    view.SetLegacyBitmap(true);
    EXPECT_EQ(bitmap.Location(), kvTBitmap);
    ASSERT_NE(view.GetTBitmap(), nullptr);
    EXPECT_EQ(view.GetTBitmap()->Width(), 4);
    EXPECT_EQ(bitmap.GetPixelRGB(3, 2), (TKVRGB{200, 20, 30}));
    EXPECT_EQ(handlerCalls, 2);

    view.SetLegacyBitmap(false);
    bitmap.Allocate(2, 2, kvRGB48);
    EXPECT_THROW(view.SetLegacyBitmap(true), Exception);
    EXPECT_FALSE(view.LegacyBitmap());
    EXPECT_EQ(bitmap.GetPixelFormat(), kvRGB48);
    EXPECT_EQ(handlerCalls, 3);
}

// The image's alpha channel through the base view: none at first, then made fully opaque at the
// image's size on request, until the content change drops it.
TEST_F(KestovaViewTest, TheAlphaChannelIsTheImagesOwn) {
    TKestovaView view;
    FillRamp(*view.GetKVBitmap(), 3, 2);
    TKVView& base = view;
    EXPECT_FALSE(base.HasAlphaChannel());
    TKVBitmap* alpha = base.GetAlphaChannel();
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha, view.GetKVBitmap()->GetAlphaChannel());
    EXPECT_EQ(alpha->GetWidth(), 3);
    EXPECT_EQ(alpha->GetHeight(), 2);
    EXPECT_EQ(alpha->GetScanline(1)[2], 255);
    EXPECT_TRUE(base.HasAlphaChannel());
    base.ImageChange(false);
    EXPECT_FALSE(base.HasAlphaChannel());
}

// Solid squares of the size set start with the background colour; a hatched brush draws each
// square's lines on white, the first square's in the complement colour; the clear brush leaves
// the white.
TEST_F(KestovaViewTest, ChessboardPatternTakesSizeAndBrush) {
    const QRgb background = qRgb(0, 128, 0), complement = qRgb(255, 127, 255), white = qRgb(255, 255, 255);
    const struct {
        TBrushStyle brush;
        int size;
        // Whether the pixel (x, y) of the first square shows its colour (else white), for the hatch.
        bool (*lit)(int x, int y);
    } cases[] = {
        {TBrushStyle::bsSolid, 10, nullptr},
        {TBrushStyle::bsClear, 12, [](int, int) { return false; }},
        {TBrushStyle::bsHorizontal, 16, [](int, int y) { return y % 8 == 3; }},
        {TBrushStyle::bsVertical, 16, [](int x, int) { return x % 8 == 4; }},
        {TBrushStyle::bsFDiagonal, 16, [](int x, int y) { return (x + 16 - y) % 8 == 0; }},  // down to the right
        {TBrushStyle::bsBDiagonal, 16, [](int x, int y) { return (x + y) % 8 == 7; }},        // up to the right
        {TBrushStyle::bsCross, 16, [](int x, int y) { return x % 8 == 4 || y % 8 == 3; }},
    };
    for (const auto& c : cases) {
        TKestovaView view;
        view.resize(100, 80);
        view.SetBorderStyle(TBorderStyle::bsNone);
        view.SetBackground(clGreen);
        view.SetBackgroundStyle(kvbsChessboard);
        view.SetChessboardPattern(c.size, c.brush);
        view.Blank();
        const QImage shot = Grab(view);
        const int n = c.size;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const bool lit = !c.lit || c.lit(x, y);
                const QRgb first = c.lit ? complement : background, second = c.lit ? background : complement;
                ASSERT_EQ(shot.pixel(x, y), lit ? first : white) << int(c.brush) << " at " << x << "," << y;
                ASSERT_EQ(shot.pixel(n + x, y), lit ? second : white) << int(c.brush) << " at " << n + x << "," << y;
                ASSERT_EQ(shot.pixel(n + x, n + y), lit ? first : white) << int(c.brush) << " at " << n + x << "," << n + y;
            }
    }
}

// The gradient runs row by row from the background colour at the top to the end colour at the
// bottom, every row of one colour; a new end colour shows at once.
TEST_F(KestovaViewTest, GradientRunsToItsEndColour) {
    TKestovaView view;
    view.resize(60, 103);
    view.SetBorderStyle(TBorderStyle::bsNone);
    view.SetBackground(clRed);
    view.SetBackgroundStyle(kvbsGradient);
    view.Blank();
    view.SetGradientEndColor(clBlue);
    QImage shot = Grab(view);
    const int last = shot.height() - 1;
    ASSERT_EQ(last, 102);
    EXPECT_EQ(shot.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(59, last), qRgb(0, 0, 255));
    EXPECT_EQ(shot.pixel(30, last / 2), qRgb(128, 0, 127));
    for (int y = 0; y <= last; ++y) {
        for (int x = 1; x < shot.width(); ++x) ASSERT_EQ(shot.pixel(x, y), shot.pixel(0, y)) << x << "," << y;
        if (y > 0) {
            ASSERT_LE(qRed(shot.pixel(0, y)), qRed(shot.pixel(0, y - 1))) << y;
            ASSERT_GE(qBlue(shot.pixel(0, y)), qBlue(shot.pixel(0, y - 1))) << y;
        }
    }
    view.SetGradientEndColor(clLime);
    shot = Grab(view);
    EXPECT_EQ(shot.pixel(0, last), qRgb(0, 255, 0));
    EXPECT_EQ(shot.pixel(0, 0), qRgb(255, 0, 0));
}

// Another view gives a copy of its picture, background and resolution; a class-library bitmap is
// copied in, 24-bit unless it is 1-bit; nothing clears the view to its background; other sources
// change nothing. Each copy tells the host.
TEST_F(KestovaViewTest, AssignCopiesAViewOrAClassLibraryBitmap) {
    TKestovaView source;
    FillRamp(*source.GetKVBitmap(), 4, 3);
    source.SetBackground(clGreen);
    source.SetDPI(150, 75);
    TKestovaView view;
    int changes = 0;
    view.OnImageChange = [&] { ++changes; };
    view.Assign(&source);
    EXPECT_NE(view.GetKVBitmap(), source.GetKVBitmap());
    EXPECT_EQ(view.GetKVBitmap()->GetWidth(), 4);
    EXPECT_EQ(view.GetKVBitmap()->GetPixelRGB(3, 2), (TKVRGB{200, 20, 30}));
    EXPECT_EQ(view.Background(), clGreen);
    EXPECT_EQ(view.ResolutionX(), 150);
    EXPECT_EQ(view.ResolutionY(), 75);
    EXPECT_EQ(view.Viewport().x.bitmapSize, 4);
    EXPECT_EQ(changes, 1);

    const struct {
        TPixelFormat format;
        TKVPixelFormat expected;
    } bitmaps[] = {{TPixelFormat::pf1bit, kv1Bit}, {TPixelFormat::pf8bit, kv24RGB}, {TPixelFormat::pf24bit, kv24RGB},
                   {TPixelFormat::pf32bit, kv24RGB}};
    for (const auto& b : bitmaps) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(b.format);
        bitmap.SetSize(5, 2);
        view.Assign(&bitmap);
        EXPECT_EQ(view.GetKVBitmap()->GetPixelFormat(), b.expected) << int(b.format);
        EXPECT_EQ(view.GetKVBitmap()->GetWidth(), 5) << int(b.format);
    }
    EXPECT_EQ(changes, 5);

    TObject other;
    view.Assign(&other);
    EXPECT_EQ(view.GetKVBitmap()->GetWidth(), 5);
    EXPECT_EQ(changes, 5);
    view.Assign(nullptr);
    EXPECT_EQ(view.GetKVBitmap()->GetWidth(), 5);
    EXPECT_EQ(view.GetKVBitmap()->GetPixelRGB(4, 1), (TKVRGB{0, 128, 0}));
}

// The progress handler reaches the input/output component made before it was set and the
// processing component made after, and reports their work; set first, it reaches the input/output
// component made after it.
TEST_F(KestovaViewTest, ProgressReachesTheComponents) {
    TScratchFolder scratch;
    const std::string path = scratch.Path("p.png");
    ASSERT_EQ(RunTool("convert -size 64x64 xc:red " + Quoted(path)).status, 0);
    TKestovaView view;
    TKestovaIO& io = *view.GetIO();
    std::vector<int> seen;
    view.SetOnProgress([&](TObject*, int percent) { seen.push_back(percent); });
    ASSERT_TRUE(view.GetOnProgress());
    io.LoadFromFile(path);
    ASSERT_FALSE(io.AbortFlag);
    EXPECT_FALSE(seen.empty());
    seen.clear();
    view.GetProc()->ConvertToGray();
    EXPECT_FALSE(seen.empty());

    // Set before the input/output component is first asked for, it reaches the component too.
    TKestovaView fresh;
    std::vector<int> freshSeen;
    fresh.SetOnProgress([&](TObject*, int percent) { freshSeen.push_back(percent); });
    fresh.GetIO()->LoadFromFile(path);
    EXPECT_FALSE(freshSeen.empty());
}

// Off centre, the picture starts at the client area's top-left corner.
TEST_F(KestovaViewTest, CenterPlacesASmallPictureInTheMiddleOrTheCorner) {
    TKestovaView view;
    view.resize(120, 100);
    view.SetBackground(clRed);
    FillRamp(*view.GetKVBitmap(), 10, 10);
    view.Update();
    EXPECT_GT(view.Viewport().x.imageStart, 0);
    view.SetCenter(false);
    EXPECT_EQ(view.Viewport().x.imageStart, 0);
    EXPECT_EQ(view.Viewport().y.imageStart, 0);
    const QImage shot = Grab(view);
    EXPECT_EQ(shot.pixel(0, 0), qRgb(0, 0, 200));
    EXPECT_EQ(shot.pixel(15, 15), qRgb(255, 0, 0));
}
