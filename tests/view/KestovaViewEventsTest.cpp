// The image view's mouse, key and drawing events, raised by input as a person gives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "PointerEnterLeave.h"
#include "QtTestApplication.h"
#include "imaging/core/KVBitmap.h"
#include "platform/Canvas.h"
#include "platform/qt/QtCanvas.h"
#include "imaging/view/KestovaView.h"

namespace {

class KestovaViewEventsTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureTestApplication<QApplication>(); }
};

std::string KeyName(int key) { return QKeySequence(key).toString().toStdString(); }

// A dialog holding a view with a picture larger than itself, and an edit box to take the focus.
struct TKeyFixture {
    TKeyFixture() : view(new TKestovaView(&dialog)), edit(new QLineEdit(&dialog)) {
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(view);
        layout->addWidget(edit);
        view->setFixedSize(120, 100);
        view->GetKVBitmap()->Allocate(400, 400, kv24RGB);
        view->Update();
        view->OnKeyDown = [this](int key, Qt::KeyboardModifiers) { log.push_back("down " + KeyName(key)); };
        view->OnKeyUp = [this](int key, Qt::KeyboardModifiers) { log.push_back("up " + KeyName(key)); };
        view->OnKeyPress = [this](const QString& text) { log.push_back("press " + text.toStdString()); };
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        view->setFocus();
        QApplication::processEvents();
    }
    QDialog dialog;
    TKestovaView* view;
    QLineEdit* edit;
    std::vector<std::string> log;
};

}  // namespace

TEST_F(KestovaViewEventsTest, MouseEnterAndLeaveFollowThePointer) {
    EXPECT_EQ(PointerEnterLeaveEvents<TKestovaView>(), (std::vector<std::string>{"enter", "leave", "enter"}));
}

TEST_F(KestovaViewEventsTest, KeysReachTheirEventsAndNavigationKeysStayWithTheView) {
    TKeyFixture f;
    QTest::keyClick(f.view, Qt::Key_A);
    QTest::keyClick(f.view, Qt::Key_Right);
    QTest::keyClick(f.view, Qt::Key_PageDown);
    EXPECT_EQ(f.log, (std::vector<std::string>{"down A", "press a", "up A", "down Right", "up Right", "down PgDown",
                                               "up PgDown"}));
    // They neither scroll nor move the focus: what they do is the handlers' choice.
    EXPECT_EQ(f.view->OriginX(), 0);
    EXPECT_EQ(f.view->OriginY(), 0);
    EXPECT_TRUE(f.view->hasFocus());

    // A held key repeats its press, not its release.
    f.log.clear();
    for (bool repeat : {false, true, true}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b", repeat);
        QApplication::sendEvent(f.view, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, "b", repeat);
        if (repeat) QApplication::sendEvent(f.view, &release);
    }
    QTest::keyRelease(f.view, Qt::Key_B);
    EXPECT_EQ(f.log, (std::vector<std::string>{"down B", "press b", "down B", "press b", "down B", "press b", "up B"}));

    // Tab leaves the view, and Escape closes the dialog around it.
    f.log.clear();
    QTest::keyClick(f.view, Qt::Key_Tab);
    EXPECT_TRUE(f.edit->hasFocus());
    f.view->setFocus();
    QTest::keyClick(f.view, Qt::Key_Escape);
    EXPECT_FALSE(f.dialog.isVisible());
}

// A handled key goes nowhere else: no other event of the view, no focus move, no closed dialog;
// its release still comes to the view, which keeps the focus.
TEST_F(KestovaViewEventsTest, AHandledSpecialKeyGoesNoFurther) {
    const struct {
        Qt::Key key;
        std::vector<std::string> log;
    } cases[] = {
        {Qt::Key_Tab, {"special Tab", "up Tab"}},
        {Qt::Key_Escape, {"special Esc", "up Esc"}},
        {Qt::Key_C, {"special C", "up C"}},
        {Qt::Key_Left, {"special Left", "up Left"}},
    };
    for (const auto& c : cases) {
        TKeyFixture f;
        f.view->OnSpecialKey = [&](int key, bool& handled) {
            f.log.push_back("special " + KeyName(key));
            handled = true;
        };
        QTest::keyClick(f.view, c.key);
        EXPECT_EQ(f.log, c.log) << KeyName(c.key);
        EXPECT_TRUE(f.view->hasFocus()) << KeyName(c.key);
        EXPECT_TRUE(f.dialog.isVisible()) << KeyName(c.key);
    }
    // Unhandled, the key goes on as usual.
    TKeyFixture f;
    f.view->OnSpecialKey = [&](int key, bool&) { f.log.push_back("special " + KeyName(key)); };
    QTest::keyClick(f.view, Qt::Key_D);
    EXPECT_EQ(f.log, (std::vector<std::string>{"special D", "down D", "press d", "up D"}));
}

// The canvas event draws over the picture and under the selection's border, on the client area;
// a transition's frames go without it.
TEST_F(KestovaViewEventsTest, DrawCanvasPaintsOverThePictureUnderTheSelection) {
    TKestovaView view;
    view.resize(100, 80);
    view.SetBackground(clWhite);
    view.GetKVBitmap()->Allocate(40, 40, kv24RGB);
    view.GetKVBitmap()->Fill(clWhite);
    view.Update();
    std::vector<QRect> rects;
    view.OnDrawCanvas = [&](QPainter& canvas, const QRect& rect) {
        rects.push_back(rect);
        canvas.fillRect(rect, Qt::blue);
    };
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QImage shown = view.viewport()->grab().toImage();
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects.back(), view.viewport()->rect());
    EXPECT_EQ(shown.pixelColor(50, 40), QColor(Qt::blue));

    view.AddSelectionRect(view.BitmapToClientX(10), view.BitmapToClientY(10), view.BitmapToClientX(30),
                          view.BitmapToClientY(30), false);
    shown = view.viewport()->grab().toImage();
    const int left = view.BitmapToClientX(10), middle = view.BitmapToClientY(20);
    EXPECT_NE(shown.pixelColor(left, middle), QColor(Qt::blue));  // the border
    EXPECT_EQ(shown.pixelColor(left + 5, middle), QColor(Qt::blue));

    rects.clear();
    view.LockPaint();
    view.viewport()->grab();
    view.UnlockPaintNoUpdate();
    EXPECT_TRUE(rects.empty());
}

// The background event comes first and may replace the built-in background, over the whole back
// buffer; it is not asked when the picture covers the view. The back buffer's event follows each
// composition and the paint event each paint; a locked view paints nothing, and the last unlock
// shows the view again.
TEST_F(KestovaViewEventsTest, BackgroundBackBufferAndPaintEventsInTurn) {
    TKestovaView view;
    view.resize(100, 80);
    view.SetBackground(clRed);
    view.GetKVBitmap()->Allocate(10, 10, kv24RGB);
    view.GetKVBitmap()->Fill(clWhite);
    view.Update();
    std::vector<std::string> log;
    std::vector<QRect> rects;
    bool handled = false;
    view.OnDrawBackground = [&](QImage& target, const QRect& rect, bool& handledHere) {
        log.push_back("background");
        rects.push_back(rect);
        target.fill(Qt::blue);
        handledHere = handled;
    };
    view.DoubleBuffer = false;  // a setting only: the back buffer is always there
    view.OnDrawBackBuffer = [&] { log.push_back("back buffer"); };
    view.OnPaint = [&] { log.push_back("paint"); };
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto paint = [&] {
        log.clear();
        return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QPoint middle = view.viewport()->rect().center();
    for (const bool handles : {false, true}) {
        handled = handles;
        view.Update();
        const QImage shown = paint();
        EXPECT_EQ(log, (std::vector<std::string>{"background", "back buffer", "paint"})) << handles;
        EXPECT_EQ(rects.back(), view.viewport()->rect());
        EXPECT_EQ(shown.pixel(2, 2), handles ? qRgb(0, 0, 255) : qRgb(255, 0, 0)) << handles;
        EXPECT_EQ(shown.pixel(middle), qRgb(255, 255, 255)) << handles;
    }
    paint();  // nothing changed: shown again as composed
    EXPECT_EQ(log, std::vector<std::string>{"paint"});
    view.SetZoom(2000);
    paint();
    EXPECT_EQ(log, (std::vector<std::string>{"back buffer", "paint"}));

    view.SetZoom(100);
    handled = false;
    TKVView& base = view;
    base.LockPaint();
    base.LockPaint();
    view.SetBackground(clLime);
    paint();
    base.UnlockPaint();
    paint();
    EXPECT_TRUE(log.empty());
    base.UnlockPaint();
    EXPECT_EQ(paint().pixel(2, 2), qRgb(0, 255, 0));
    base.UnlockPaint();  // one too many changes nothing
    base.LockPaint();
    paint();
    EXPECT_TRUE(log.empty());
}

// The last unlock refreshes the view from its image; unlocking without update leaves that to the
// next Update. An unlock without update too many holds nothing later either.
TEST_F(KestovaViewEventsTest, UnlockingWithoutUpdateLeavesTheViewAsItWas) {
    for (const bool update : {true, false}) {
        TKestovaView view;
        view.GetKVBitmap()->Allocate(10, 10, kv24RGB);
        view.Update();
        view.LockPaint();
        view.GetKVBitmap()->Allocate(30, 20, kv24RGB);
        update ? view.UnlockPaint() : view.UnlockPaintNoUpdate();
        EXPECT_EQ(view.Viewport().x.bitmapSize, update ? 30 : 10) << update;
        view.UnlockPaintNoUpdate();
        view.LockPaint();
        EXPECT_TRUE(view.PaintLocked()) << update;
    }
}

namespace {

// A view on red with the canvas installed, to draw rectangles on and look at what it paints.
struct TCanvasView {
    TCanvasView() {
        InstallQtCanvas();
        view.resize(100, 80);
        view.SetBackground(clRed);
        view.show();
    }
    void Fill(TRect rect, TColor color) {
        TCanvas* canvas = view.GetCanvas();
        ASSERT_NE(canvas, nullptr);
        canvas->Brush.Color = color;
        canvas->Brush.Style = TBrushStyle::bsSolid;
        canvas->FillRect(rect);
    }
    QImage Painted() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    TKestovaView view;
};

}  // namespace

// What is drawn on the view's canvas shows at its next paint over what it showed, with what was
// drawn before that paint, which the view composes once; the paint after shows the view's own
// content again.
TEST_F(KestovaViewEventsTest, TheCanvasShowsUntilTheViewPaintsAgain) {
    TCanvasView canvas;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas.view));
    int compositions = 0;
    canvas.view.OnDrawCanvas = [&](QPainter&, const QRect&) { ++compositions; };
    canvas.Fill(Rect(10, 10, 30, 30), clBlue);
    canvas.Fill(Rect(40, 10, 60, 30), clLime);
    EXPECT_EQ(compositions, 1);
    QImage shown = canvas.Painted();
    EXPECT_EQ(shown.pixel(20, 20), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(50, 20), qRgb(0, 255, 0));
    EXPECT_EQ(shown.pixel(80, 50), qRgb(255, 0, 0));
    shown = canvas.Painted();
    EXPECT_EQ(shown.pixel(20, 20), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(50, 20), qRgb(255, 0, 0));
}

// Drawing after a paint starts from what the view itself shows: what was drawn before that paint
// is gone with it, and only the new drawing shows over the view's content.
TEST_F(KestovaViewEventsTest, TheCanvasAfterAPaintStartsFromTheViewsOwnContent) {
    TCanvasView canvas;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas.view));
    canvas.Fill(Rect(10, 10, 30, 30), clBlue);
    EXPECT_EQ(canvas.Painted().pixel(20, 20), qRgb(0, 0, 255));
    canvas.Fill(Rect(40, 10, 60, 30), clLime);
    const QImage second = canvas.Painted();
    EXPECT_EQ(second.pixel(20, 20), qRgb(255, 0, 0));
    EXPECT_EQ(second.pixel(50, 20), qRgb(0, 255, 0));
}

// The kind of scroll bar changes nothing that the user sees here: the bars still scroll.
TEST_F(KestovaViewEventsTest, FlatScrollBarsAreKeptAsASetting) {
    TKestovaView view;
    view.resize(100, 80);
    view.GetKVBitmap()->Allocate(400, 300, kv24RGB);
    view.Update();
    EXPECT_FALSE(view.FlatScrollBars());
    view.SetFlatScrollBars(true);
    EXPECT_TRUE(view.FlatScrollBars());
    view.show();
    QApplication::processEvents();
    ASSERT_TRUE(view.horizontalScrollBar()->isVisible());
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    int maxX, maxY;
    view.GetMaxOrigin(maxX, maxY);
    EXPECT_EQ(view.OriginX(), maxX);
    view.SetFlatScrollBars(false);
    EXPECT_FALSE(view.FlatScrollBars());
    EXPECT_TRUE(view.verticalScrollBar()->isVisible());
}

// A wheel zoom is offered to OnZoomIn or OnZoomOut, which may change it.
TEST_F(KestovaViewEventsTest, WheelZoomGoesThroughTheZoomEvents) {
    TKestovaView view;
    view.resize(200, 150);
    view.GetKVBitmap()->Allocate(20, 20, kv24RGB);
    view.SetZoom(1000);
    std::vector<std::string> log;
    view.OnZoomIn = [&](double& zoom) { log.push_back("in " + std::to_string(int(zoom))); };
    view.OnZoomOut = [&](double& zoom) {
        log.push_back("out " + std::to_string(int(zoom)));
        zoom = 500;
    };
    const auto turn = [&](int delta) {
        QWheelEvent event(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    };
    turn(120);
    EXPECT_DOUBLE_EQ(view.Zoom(), 500);
    turn(-120);
    EXPECT_DOUBLE_EQ(view.Zoom(), 540);
    EXPECT_EQ(log, (std::vector<std::string>{"out 920", "in 540"}));
}
