/*
 * Tests for TKVPreviewPane, the pane that shows a chosen file as one picture in its TKestovaView
 * or as frames in its TKestovaMView thumbnail view, with size and colour labels and play and
 * preview-window buttons. The fixture makes sample files with ImageMagick and builds a shown pane.
 * Preview then hands a file to ShowFile and waits until the background load has finished. The
 * tests find the pane's widgets by object name and check what they show. Some tests also open the
 * modal preview window and inspect it from a timer, since the call that opens it does not return
 * until the window closes.
 */
#include "QtTestApplication.h"
#include "imaging/view/KVPreviewPane.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <set>

#include "LayoutCheck.h"
#include "TestSupport.h"
#include "imaging/acquire/MediaProvider.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/view/KestovaMView.h"
#include "imaging/view/KestovaView.h"

namespace {

class KVPreviewPaneTest : public ::testing::Test {
protected:
    // Each test starts with a shown pane and three scratch files: a three-frame 8x8 GIF of red,
    // lime and blue, a 30x20 blue PNG, and a GIF with only a header and no picture data.
    void SetUp() override {
        EnsureTestApplication<QApplication>();
        // A failed tool run stops SetUp, so no test runs without its sample files.
        ASSERT_EQ(RunTool("convert -size 8x8 xc:red xc:lime xc:blue " + Quoted(scratch.Path("anim.gif"))).status, 0);
        ASSERT_EQ(RunTool("convert -size 30x20 xc:'rgb(0,0,255)' " + Quoted(scratch.Path("one.png"))).status, 0);
        WriteFile(scratch.Path("broken.gif"), "GIF89a and nothing more");
        pane = std::make_unique<TKVPreviewPane>(msEnglish, rfFastLinear, true, nullptr);
        pane->show();
    }

    // Shows the file and waits until its pixels have been read in the background.
    void Preview(const std::string& file) {
        // An empty name becomes a null QString rather than an empty path under the scratch folder.
        pane->ShowFile(file.empty() ? QString() : QString::fromStdString(file));
        WaitForPreview();
    }
    // Lets Qt process events 10 ms at a time, so results from the background load can reach the
    // pane, for at most 30 seconds. The assertion fails the test if the pane is still loading when
    // that time runs out.
    void WaitForPreview() {
        QElapsedTimer timer;
        timer.start();
        while (pane->IsLoading() && timer.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_FALSE(pane->IsLoading());
    }

    // Finds a widget of the pane by object name. It yields nullptr when there is none, and the
    // callers below dereference the result without checking.
    template <typename T>
    T* Child(const char* name) {
        return pane->findChild<T*>(name);
    }
    // Text of the named label, as std::string so it compares directly with literals.
    std::string Label(const char* name) { return Child<QLabel>(name)->text().toStdString(); }
    // The colour at the centre of the bitmap the preview view shows.
    TKVRGB ShownColour() {
        // Integer halves pick the centre, so a 30x20 bitmap is sampled at pixel (15, 10).
        TKVBitmap& bitmap = *Child<TKestovaView>("KestovaView")->GetKVBitmap();
        return bitmap.GetPixelRGB(bitmap.GetWidth() / 2, bitmap.GetHeight() / 2);
    }
    // Runs the preview window, lets look at it while it shows, then closes it.
    void RunPreviewWindow(const std::function<void(QDialog& form)>& look) {
        // OpenPreviewWindow returns only when the dialog closes, so the check is queued first and
        // runs from the dialog's own event loop 50 ms later. Calling reject is what ends that loop
        // and lets the test go on.
        QTimer::singleShot(50, [&] {
            auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->objectName(), "PreviewForm");
            look(*form);
            form->reject();
        });
        pane->OpenPreviewWindow();
    }
    // Runs the preview window and reports its caption and the colour and width of its picture.
    void OpenPreviewWindow(QString& caption, TKVRGB& colour, int& width) {
        // Captures by reference, so the outputs are filled before RunPreviewWindow returns.
        RunPreviewWindow([&](QDialog& form) {
            caption = form.windowTitle();
            TKVBitmap& bitmap = *form.findChild<TKestovaView*>("KestovaView")->GetKVBitmap();
            colour = bitmap.GetPixelRGB(bitmap.GetWidth() / 2, bitmap.GetHeight() / 2);
            width = bitmap.GetWidth();
        });
    }

    // Holds the test files; every path in the tests is built from it.
    TScratchFolder scratch;
    // Declared after scratch, so it is destroyed first, because members are destroyed in reverse
    // order.
    std::unique_ptr<TKVPreviewPane> pane;
};

// The values follow TKVRGB's member order, which is why the 255 sits at opposite ends for Red and
// Blue.
const TKVRGB Red{0, 0, 255}, Lime{0, 255, 0}, Blue{255, 0, 0};

}  // namespace

TEST_F(KVPreviewPaneTest, MultiFrameFileShowsItsFramesToPick) {
    Preview(scratch.Path("anim.gif"));
    auto* thumbnails = Child<TKestovaMView>("KestovaMView");
    EXPECT_TRUE(thumbnails->isVisible());
    // A file with several frames shows the thumbnail view in place of the single view.
    EXPECT_FALSE(Child<TKestovaView>("KestovaView")->isVisible());
    ASSERT_EQ(thumbnails->GetImageCount(), 3);
    EXPECT_EQ(thumbnails->GetImageFileName(2), KVFrameName(scratch.Path("anim.gif"), 2));
    EXPECT_EQ(Label("PicLabel1"), "8 x 8 pixel , 3 frames");
    EXPECT_TRUE(Child<QToolButton>("PlayButton")->isEnabled());
    EXPECT_TRUE(Child<QToolButton>("PreviewButton")->isEnabled());
    EXPECT_EQ(pane->SelectedFrame(), 0);
    // CellOf gives the cell in content coordinates. Subtracting the scroll offsets turns it into
    // viewport coordinates, and the extra 5 pixels land the click inside the cell rather than on
    // its edge.
    const TKVCellPlace third = thumbnails->CellOf(2);
    QTest::mouseClick(thumbnails->viewport(), Qt::LeftButton, {},
                      QPoint(third.x - thumbnails->ViewX() + 5, third.y - thumbnails->ViewY() + 5));
    EXPECT_EQ(pane->SelectedFrame(), 2);

    // The preview window shows the picked frame at its own size.
    QString caption;
    TKVRGB colour{};
    int width = 0;
    // The third frame of anim.gif is blue, so the window showing the picked frame reads Blue at
    // its centre and 8 pixels wide.
    OpenPreviewWindow(caption, colour, width);
    EXPECT_EQ(caption.toStdString(), scratch.Path("anim.gif"));
    EXPECT_EQ(colour, Blue);
    EXPECT_EQ(width, 8);

    // Another file starts over; a single picture has nothing to play.
    Preview(scratch.Path("one.png"));
    // The thumbnail view object is reused across files, so the same pointer shows that it is
    // hidden again.
    EXPECT_FALSE(thumbnails->isVisible());
    EXPECT_TRUE(Child<TKestovaView>("KestovaView")->isVisible());
    EXPECT_FALSE(Child<QToolButton>("PlayButton")->isEnabled());
    EXPECT_TRUE(Child<QToolButton>("PreviewButton")->isEnabled());
    EXPECT_EQ(Label("PicLabel1"), "30 x 20 pixel");
    OpenPreviewWindow(caption, colour, width);
    EXPECT_EQ(colour, Blue);
    EXPECT_EQ(width, 30);
}

TEST_F(KVPreviewPaneTest, ThePreviewWindowZoomsWithTheMouseAndDragsThePicture) {
    Preview(scratch.Path("one.png"));
    // In the pane the mouse only scrolls; the zooming checked below happens in the preview window.
    EXPECT_EQ(Child<TKestovaView>("KestovaView")->MouseInteract(), TKVMouseInteract({miScroll}));
    double before = 0, afterClick = 0, afterRightClick = 0;
    QPoint dragged;
    // Runs inside the modal preview window, queued before the call at the end that opens it.
    QTimer::singleShot(50, [&] {
        auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        auto* view = form->findChild<TKestovaView*>("KestovaView");
        const QPoint middle = view->viewport()->rect().center();
        before = view->Zoom();
        // A left click zooms in and a right click zooms back out, so after one of each the zoom is
        // back where it started.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, middle);
        afterClick = view->Zoom();
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, middle);
        afterRightClick = view->Zoom();
        // Zooms in further, at most 20 more clicks, until the picture is larger than the window,
        // because only then does a drag move it.
        for (int i = 0; i < 20 && !view->CanScroll(); ++i) QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, middle);
        const QPoint origin(view->OriginX(), view->OriginY());
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, middle);
        // The pointer moves 10 left and 6 up. Only the horizontal shift of the origin is checked
        // afterwards.
        QTest::mouseMove(view->viewport(), middle - QPoint(10, 6));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, middle - QPoint(10, 6));
        dragged = QPoint(view->OriginX(), view->OriginY()) - origin;
        form->reject();
    });
    pane->OpenPreviewWindow();
    EXPECT_GT(afterClick, before);
    EXPECT_EQ(afterRightClick, before);
    EXPECT_EQ(dragged.x(), 10);  // the picture follows the pointer where it is wider than the window
}

TEST_F(KVPreviewPaneTest, PlayShowsTheFramesInTurnFillingTheThumbnailView) {
    Preview(scratch.Path("anim.gif"));
    auto* play = Child<QToolButton>("PlayButton");
    auto* thumbnails = Child<TKestovaMView>("KestovaMView");
    // Playing hides the single view and disables the preview window button until play is clicked
    // again.
    play->click();
    EXPECT_TRUE(play->isChecked());
    EXPECT_TRUE(thumbnails->Playing());
    EXPECT_FALSE(Child<TKestovaView>("KestovaView")->isVisible());
    EXPECT_FALSE(Child<QToolButton>("PreviewButton")->isEnabled());
    // While playing, one frame fills the viewport: its width is the view width less the frame
    // border on both sides, with no horizontal gap between cells.
    EXPECT_EQ(thumbnails->ThumbWidth(), thumbnails->width() - 2 * thumbnails->frameWidth());
    EXPECT_EQ(thumbnails->HorizBorder(), 0);
    std::set<uint32_t> seen;
    for (int step = 0; step < 3; ++step) {
        const QImage shown = thumbnails->Render();
        // QImage::pixel returns ARGB, so masking with 0xFFFFFF drops the alpha and leaves 0xFF0000
        // for red. Three PlayStep calls must show all three frames once each.
        seen.insert(shown.pixel(shown.width() / 2, shown.height() / 2) & 0xFFFFFF);
        thumbnails->PlayStep();
    }
    EXPECT_EQ(seen, (std::set<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF}));
    play->click();
    EXPECT_FALSE(thumbnails->Playing());
    // Stopping returns to the normal 100-pixel thumbnails.
    EXPECT_EQ(thumbnails->ThumbWidth(), 100);
    EXPECT_TRUE(thumbnails->isVisible());
    EXPECT_TRUE(Child<QToolButton>("PreviewButton")->isEnabled());
}

TEST_F(KVPreviewPaneTest, UnreadableFileEmptiesThePane) {
    // Loads a good multi-frame file first, so every case below must also clear what it left.
    Preview(scratch.Path("anim.gif"));
    for (const char* name : {"broken.gif", "missing.gif", ""}) {
        // Covers a file with a header but no picture, a name with no file, and an empty name,
        // which goes to ShowFile as a null string.
        Preview(name[0] ? scratch.Path(name) : "");
        EXPECT_EQ(Label("PicLabel1"), "") << name;
        EXPECT_EQ(Child<TKestovaMView>("KestovaMView")->GetImageCount(), 0) << name;
        EXPECT_FALSE(Child<QToolButton>("PlayButton")->isEnabled()) << name;
        EXPECT_FALSE(Child<QToolButton>("PreviewButton")->isEnabled()) << name;
        EXPECT_TRUE(Child<TKestovaView>("KestovaView")->IsBlank()) << name;
    }
}

TEST_F(KVPreviewPaneTest, AlwaysAnimatePlaysAtOnceAndTheBorderStyleRestylesTheView) {
    // With always-animate on, the play button is hidden. A multi-frame file then plays at once,
    // while a single picture leaves the button unchecked.
    pane->SetAlwaysAnimate(true);
    EXPECT_FALSE(Child<QToolButton>("PlayButton")->isVisible());
    Preview(scratch.Path("anim.gif"));
    EXPECT_TRUE(Child<QToolButton>("PlayButton")->isChecked());
    EXPECT_TRUE(Child<TKestovaMView>("KestovaMView")->Playing());
    Preview(scratch.Path("one.png"));
    EXPECT_FALSE(Child<QToolButton>("PlayButton")->isChecked());

    auto* view = Child<TKestovaView>("KestovaView");
    struct Case {
        TKVDBorderStyle style;
        TKVBackgroundStyle background;
        QFrame::Shape frame;
    } cases[] = {{kvpsCropped, kvbsCropped, QFrame::NoFrame},
                 {kvpsCropShadow, kvbsCropShadow, QFrame::NoFrame},
                 {kvpsDefault, kvbsSolid, QFrame::StyledPanel}};
    // The chessboard background holds until SetBorderStyle is first called; after that each border
    // style maps to one background and frame shape. For example, kvpsDefault gives a solid
    // background inside a styled panel.
    EXPECT_EQ(view->BackgroundStyle(), kvbsChessboard);  // until a style is set
    for (const Case& c : cases) {
        pane->SetBorderStyle(c.style);
        EXPECT_EQ(view->BackgroundStyle(), c.background) << c.style;
        EXPECT_EQ(view->frameShape(), c.frame) << c.style;
    }
}

TEST_F(KVPreviewPaneTest, ProgressBarRunsAcrossTheShownViewWhileAFileLoads) {
    // A single-frame BMP whose progress shows over the single view, against the GIF whose progress
    // shows over the thumbnails.
    ASSERT_EQ(RunTool("convert -size 30x40 xc:red " + Quoted(scratch.Path("one.bmp"))).status, 0);
    auto* bar = Child<QProgressBar>("ProgressBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isHidden());
    struct Step {
        int value;
        bool shown;
        QString on;
    };
    std::vector<Step> steps;
    // Records each value with whether the bar was shown and the name of the widget it sat on at
    // that moment.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        steps.push_back({value, !bar->isHidden(), bar->parentWidget()->objectName()});
    });
    struct Case {
        const char* file;
        const char* on;
    } cases[] = {{"one.bmp", "KestovaView"}, {"anim.gif", "KestovaMView"}};
    for (const Case& c : cases) {
        steps.clear();
        Preview(scratch.Path(c.file));
        // At least three values mean the bar reported progress between its start at 0 and its end
        // at 100, with values never going down and the bar visible on the view that shows the
        // file.
        ASSERT_GE(steps.size(), 3u) << c.file;
        EXPECT_EQ(steps.front().value, 0) << c.file;
        EXPECT_EQ(steps.back().value, 100) << c.file;
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_TRUE(steps[i].shown) << c.file << " step " << i;
            EXPECT_EQ(steps[i].on, c.on) << c.file << " step " << i;
            if (i > 0) {
                EXPECT_GE(steps[i].value, steps[i - 1].value) << c.file << " step " << i;
            }
        }
        // Every frame adds its share: no frame's own end reads as the whole file done.
        EXPECT_EQ(std::count_if(steps.begin(), steps.end() - 1, [](const Step& s) { return s.value == 100; }), 0)
            << c.file;
        // After the load the bar is hidden again.
        EXPECT_TRUE(bar->isHidden()) << c.file;
    }

    // Frames played after the load, and a file that fails, leave the bar hidden.
    Child<QToolButton>("PlayButton")->click();
    // Plays the GIF for about 300 ms while events run, so any progress that frame playback caused
    // would show up as a visible bar.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(bar->isHidden());
    Preview(scratch.Path("broken.gif"));
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(KVPreviewPaneTest, UntickingPreviewEmptiesThePaneUntilItIsTickedAgain) {
    // For each file, the preview tick box is cleared and then ticked again.
    auto* check = Child<QCheckBox>("PreviewCheck");
    auto* view = Child<TKestovaView>("KestovaView");
    auto* thumbnails = Child<TKestovaMView>("KestovaMView");
    auto* zoom = Child<QComboBox>("ZoomCombo");
    auto* play = Child<QToolButton>("PlayButton");
    for (const char* file : {"one.png", "anim.gif"}) {
        Preview(scratch.Path(file));
        // Only the multi-frame file shows thumbnails, so its playback is started here and
        // unticking must stop it as well.
        if (thumbnails->isVisible()) play->click();
        // Unticking blanks every label and the view, resets zoom to 100 without auto-fit, empties
        // the thumbnails and disables zoom and the preview window.
        check->click();
        for (const char* label : {"PicLabel1", "PicLabel2", "PicLabel3", "InfoLabel1", "InfoLabel2"})
            EXPECT_EQ(Label(label), "") << file << " " << label;
        EXPECT_TRUE(view->IsBlank()) << file;
        EXPECT_TRUE(view->isVisible()) << file;
        EXPECT_EQ(view->Zoom(), 100) << file;
        EXPECT_FALSE(view->AutoFit()) << file;
        EXPECT_EQ(thumbnails->GetImageCount(), 0) << file;
        EXPECT_FALSE(thumbnails->isVisible()) << file;
        EXPECT_FALSE(play->isChecked()) << file;
        EXPECT_FALSE(Child<QToolButton>("PreviewButton")->isEnabled()) << file;
        EXPECT_FALSE(zoom->isEnabled()) << file;

        // Without preview another selection shows only the file's information.
        Preview(scratch.Path("one.png"));
        EXPECT_EQ(Label("PicLabel1"), "30 x 20 pixel") << file;
        EXPECT_TRUE(view->IsBlank()) << file;
        EXPECT_FALSE(zoom->isEnabled()) << file;

        // Ticking again previews the selection at the chosen zoom.
        check->click();
        // Ticking starts a fresh background load, so the test waits for it before checking the
        // picture.
        WaitForPreview();
        EXPECT_FALSE(view->IsBlank()) << file;
        EXPECT_TRUE(zoom->isEnabled()) << file;
        EXPECT_TRUE(view->AutoFit()) << file;
        EXPECT_TRUE(Child<QToolButton>("PreviewButton")->isEnabled()) << file;
    }
}

// The size, colours and resolution shown are those the file holds, as ImageMagick reads them.
TEST_F(KVPreviewPaneTest, InformationTellsWhatImageMagickReadsInTheFile) {
    // Each case gives the file, the ImageMagick arguments that make it, what identify must report,
    // and the labels the pane must show. A null resolution means resolution is neither queried nor
    // checked.
    struct Case {
        const char* file;
        const char* make;  // ImageMagick's options and picture
        const char* identified;  // what identify finds: depth, channels, resolution
        const char* colours;
        const char* resolution;
    } cases[] = {
        {"t72.tif", "-size 30x20 xc:red -depth 8 -units PixelsPerInch -density 72x144", "8 srgb 72x144", "16777216 Colors (24 bit)",
         "72 x 144 dpi"},
        {"j72.jpg", "-size 30x20 xc:red -units PixelsPerInch -density 72x96", "8 srgb 72x96", "16777216 Colors (24 bit)",
         "72 x 96 dpi"},
        {"gray.png", "-size 30x20 gradient: -depth 8", "8 gray", "256 Colors (8 bit)", nullptr},
        {"rgba16.png", "-size 30x20 gradient:red-blue -alpha set -channel A -evaluate set 50% +channel -depth 16",
         "16 srgba", "2^64 Colors (64 bit)", nullptr},
    };
    for (const Case& c : cases) {
        const std::string path = scratch.Path(c.file);
        ASSERT_EQ(RunTool("convert " + std::string(c.make) + " " + Quoted(path)).status, 0) << c.file;
        // Asks identify for resolution only when the case expects one, so the identify check
        // confirms the file holds what the labels are compared with.
        const std::string format = c.resolution ? "%z %[channels] %xx%y" : "%z %[channels]";
        EXPECT_EQ(RunTool("identify -format '" + format + "' " + Quoted(path)).output, c.identified) << c.file;
        Preview(path);
        EXPECT_EQ(Label("PicLabel1"), "30 x 20 pixel") << c.file;
        EXPECT_EQ(Label("PicLabel2"), c.colours) << c.file;
        if (c.resolution) {
            EXPECT_EQ(Label("PicLabel3"), c.resolution) << c.file;
        }
    }
}

// The call comes back before the pixels are read, so the dialog goes on taking keys; a file
// chosen meanwhile replaces the one still being read, which then never shows.
TEST_F(KVPreviewPaneTest, PicturesLoadInTheBackgroundAndOnlyTheLatestShows) {
    // 3000x3000 pixels, so reading takes long enough for the load to still be running when the
    // next calls come.
    const std::string big = scratch.Path("big.bmp");
    ASSERT_EQ(RunTool("convert -size 3000x3000 xc:lime " + Quoted(big)).status, 0);
    auto* view = Child<TKestovaView>("KestovaView");
    // ShowFile returns at once, so just after it the pane is loading, the view is blank and no
    // size is shown yet.
    pane->ShowFile(QString::fromStdString(big));
    EXPECT_TRUE(pane->IsLoading());
    EXPECT_TRUE(view->IsBlank());
    EXPECT_EQ(Label("PicLabel1"), "");

    std::vector<std::string> shown;
    pane->ShowFile(QString::fromStdString(big));  // chosen again: the first request is dropped
    Preview(scratch.Path("one.png"));
    EXPECT_EQ(Label("PicLabel1"), "30 x 20 pixel");
    EXPECT_EQ(ShownColour(), Blue);
    // Whatever the dropped loads still deliver is not shown.
    QElapsedTimer timer;
    timer.start();
    // Samples the label on every event pass for 500 ms. Each sample must be the PNG's size, so no
    // late result from the dropped loads of big.bmp ever replaced it.
    while (timer.elapsed() < 500) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        shown.push_back(Label("PicLabel1"));
    }
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "30 x 20 pixel"), long(shown.size()));
    EXPECT_EQ(ShownColour(), Blue);

    // The same big file, asked for again and waited for, now shows its own size and lime colour.
    Preview(big);
    EXPECT_EQ(Label("PicLabel1"), "3000 x 3000 pixel");
    EXPECT_EQ(ShownColour(), Lime);
}

// A video, of a single frame too, tells its size and frame count as a multi-page file does, read
// through the video itself.
TEST_F(KVPreviewPaneTest, PagesAnimationsAndVideosShowTheirFramesInTheThumbnailView) {
    // A ten-page TIFF, an MJPEG AVI of ten frames, an MPEG-1 file of twelve frames and one of a
    // single frame, each made with known sizes.
    const std::string tiff = scratch.Path("pages.tif"), video = scratch.Path("clip.avi"), mpeg = scratch.Path("clip.mpg"),
                      still = scratch.Path("still.mpeg");
    ASSERT_EQ(RunTool("convert -size 40x30 xc:red xc:orange xc:yellow xc:lime xc:green xc:cyan xc:blue xc:navy "
                      "xc:purple xc:magenta " + Quoted(tiff)).status, 0);
    ASSERT_EQ(RunTool("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 10 -c:v mjpeg " +
                      Quoted(video)).status, 0);
    ASSERT_EQ(RunTool("ffmpeg -v error -f lavfi -i testsrc=size=80x64:rate=25 -frames:v 12 -c:v mpeg1video " +
                      Quoted(mpeg)).status, 0);
    ASSERT_EQ(RunTool("ffmpeg -v error -f lavfi -i testsrc=size=48x32:rate=25 -frames:v 1 -c:v mpeg1video " +
                      Quoted(still)).status, 0);
    struct Case {
        std::string file;
        int frames;
        const char* screenshot;
        // A null pic2, info1 or screenshot leaves that label or reference picture unchecked for
        // the case.
        const char *pic1, *pic2, *info1;
    } cases[] = {
        {tiff, 10, "OpenDialogFramesTiff", "40 x 30 pixel , 10 frames", "2^48 Colors (48 bit)",
         "TIFF Bitmap (TIF) Uncompressed"},
        {scratch.Path("anim.gif"), 3, "OpenDialogFramesGif", "8 x 8 pixel , 3 frames", nullptr, nullptr},
        {video, 10, "OpenDialogFramesVideo", "64 x 48 pixel , 10 frames", "16777216 Colors (24 bit)",
         "Video for Windows (AVI)"},
        {mpeg, 12, nullptr, "80 x 64 pixel , 12 frames", "16777216 Colors (24 bit)", "Mpeg (MPEG)"},
        {still, 1, nullptr, "48 x 32 pixel", "16777216 Colors (24 bit)", "Mpeg (MPEG)"},
    };
    // Installed before the loop, so the video files are read through the media provider.
    InstallMediaProvider();
    auto* thumbnails = Child<TKestovaMView>("KestovaMView");
    for (const Case& c : cases) {
        Preview(c.file);
        ASSERT_EQ(thumbnails->GetImageCount(), c.frames) << c.file;
        EXPECT_TRUE(thumbnails->isVisible());
        EXPECT_EQ(Label("PicLabel1"), c.pic1) << c.file;
        if (c.pic2) {
            EXPECT_EQ(Label("PicLabel2"), c.pic2) << c.file;
        }
        if (c.info1) {
            EXPECT_EQ(Label("InfoLabel1"), c.info1) << c.file;
        }
        if (c.screenshot) {
            EXPECT_TRUE(LooksLikeReference(*pane, c.screenshot));
        }
        // The first thumbnail must hold its picture.
        EXPECT_TRUE(thumbnails->HasPicture(0)) << c.file;  // read as it was drawn
    }
}

// A transparent background and a half transparent square: previewed over white, as the document
// shows them and as ImageMagick flattens them, in the pane and in the preview window.
TEST_F(KVPreviewPaneTest, APictureWithAlphaIsPreviewedAsItsDocumentShowsIt) {
    // The PNG has a fully transparent grey background and a half-transparent blue square at x
    // 20–39, y 10–29. flat.ppm is the same picture flattened over white, and it is the reference
    // for every sampled colour.
    const std::string path = scratch.Path("alpha.png"), flat = scratch.Path("flat.ppm");
    ASSERT_EQ(RunTool("convert -size 60x40 xc:'rgba(128,128,128,0)' -fill 'rgba(0,0,255,0.5)' -draw 'rectangle 20,10 39,29' "
                      "-define png:color-type=6 " + Quoted(path)).status, 0);
    ASSERT_EQ(RunTool("convert " + Quoted(path) + " -background white -flatten " + Quoted(flat)).status, 0);
    const TRgbImage expected = ReadPpm(flat);
    ASSERT_EQ(expected.width, 60);
    Preview(path);
    auto* view = Child<TKestovaView>("KestovaView");
    // Grabs what the viewport actually painted, so the check covers drawing over white and not
    // just the loaded bitmap.
    const QImage shown = view->viewport()->grab().toImage();
    TKVRGB windowColour{};
    QString caption;
    int width = 0;
    OpenPreviewWindow(caption, windowColour, width);
    // Two points on the transparent background and two inside the half-transparent square.
    const struct {
        int x, y;
        const char* part;
    } points[] = {{5, 5, "background"}, {55, 35, "background"}, {30, 20, "square"}, {22, 12, "square"}};
    for (const auto& point : points) {
        const uint8_t* colour = expected.At(point.x, point.y);
        // BitmapToClientX and BitmapToClientY map bitmap pixels into the viewport. The extra 2
        // moves the sample inside the shown pixel rather than onto its edge, and each channel may
        // differ by 2.
        const QColor pixel = shown.pixelColor(view->BitmapToClientX(point.x) + 2, view->BitmapToClientY(point.y) + 2);
        EXPECT_NEAR(pixel.red(), colour[0], 2) << point.part;
        EXPECT_NEAR(pixel.green(), colour[1], 2) << point.part;
        EXPECT_NEAR(pixel.blue(), colour[2], 2) << point.part;
    }
    // The middle of the picture, in the square.
    EXPECT_NEAR(windowColour.r, expected.At(30, 20)[0], 2);
    // The window's centre, (30, 20), lies in the square; only red and blue are compared.
    EXPECT_NEAR(windowColour.b, expected.At(30, 20)[2], 2);

    // A frame of a file of frames in the preview window: its transparent middle is white.
    const std::string frames = scratch.Path("frames.gif");
    // The first GIF frame is transparent except for a red band on rows 0–2, so its centre at (4,
    // 4) is transparent. That frame is the one selected when the file loads, and its centre must
    // show as white in the preview window.
    ASSERT_EQ(RunTool("convert -size 9x9 xc:none -fill red -draw 'rectangle 0,0 8,2' xc:blue " + Quoted(frames)).status, 0);
    Preview(frames);
    ASSERT_TRUE(Child<TKestovaMView>("KestovaMView")->isVisible());
    OpenPreviewWindow(caption, windowColour, width);
    EXPECT_EQ(windowColour, (TKVRGB{255, 255, 255}));
}

// A picture larger than the screen gets a preview window as large as the screen has room for.
TEST_F(KVPreviewPaneTest, LaysOutAPreviewWindowWithinTheScreen) {
    const std::string big = scratch.Path("wide.bmp");
    // 3000x2400 pixels, larger than a typical screen, so the window has to be limited to the room
    // the screen offers.
    ASSERT_EQ(RunTool("convert -size 3000x2400 xc:lime " + Quoted(big)).status, 0);
    Preview(big);
    RunPreviewWindow([](QDialog& form) { EXPECT_TRUE(FitsTheScreen(form)); });
}

// The information's longest texts have their room at every resolution.
TEST_F(KVPreviewPaneTest, LaysOutAPicturesInformationWhole) {
    // 6000x4000 pixels and 24 bits give the widest size and colour texts, which then must fit the
    // pane's layout.
    const std::string big = scratch.Path("big.jpg");
    ASSERT_EQ(RunTool("convert -size 6000x4000 xc:red " + Quoted(big)).status, 0);
    Preview(big);
    ASSERT_EQ(Label("PicLabel1"), "6000 x 4000 pixel");
    ASSERT_EQ(Label("PicLabel2"), "16777216 Colors (24 bit)");
    EXPECT_TRUE(LaysOutFully(*pane));
}

// The shape and the quarters of the picture are those ImageMagick's -auto-orient shows of the file;
// a thumbnail may be smaller.
::testing::AssertionResult ShowsUpright(TKVBitmap& shown, const std::string& file, const std::string& upright) {
    // Writes ImageMagick's upright version of the file at 8 bits per channel to upright, so it can
    // be read back as a PPM.
    if (RunTool("convert " + Quoted(file) + " -auto-orient -depth 8 " + Quoted(upright)).status != 0)
        return ::testing::AssertionFailure() << "ImageMagick cannot read " << file;
    const TRgbImage expected = ReadPpm(upright);
    // The shapes match when the cross products differ by no more than one row's worth, which lets
    // a scaled thumbnail be off by one pixel in width. For example, a 75x100 thumbnail against
    // 96x128 gives 75·128 − 100·96 = 0.
    if (std::abs(shown.GetWidth() * expected.height - shown.GetHeight() * expected.width) > expected.height)
        return ::testing::AssertionFailure() << "shown " << shown.GetWidth() << " x " << shown.GetHeight()
                                             << ", ImageMagick shows " << expected.width << " x " << expected.height;
    // Samples the centre of each quarter, at 25% and 75% of each axis, in both pictures. A channel
    // may differ by up to 40, which allows for JPEG and scaling.
    for (const double fy : {0.25, 0.75})
        for (const double fx : {0.25, 0.75}) {
            const TKVRGB pixel = shown.GetPixelRGB(int(fx * shown.GetWidth()), int(fy * shown.GetHeight()));
            const uint8_t* reference = expected.At(int(fx * expected.width), int(fy * expected.height));
            if (std::abs(pixel.r - reference[0]) > 40 || std::abs(pixel.g - reference[1]) > 40 ||
                std::abs(pixel.b - reference[2]) > 40)
                return ::testing::AssertionFailure() << "the quarter at " << fx << "," << fy << " differs";
        }
    return ::testing::AssertionSuccess();
}

// A photo, and pages of a scan, whose files say they are shown turned are previewed upright.
TEST_F(KVPreviewPaneTest, TurnedPhotosAndPagesArePreviewedUpright) {
    // A 128x96 picture with four coloured quarters, so any turn or flip moves a colour to a
    // different quarter.
    const std::string quarters = "-size 128x96 xc:red -fill lime -draw 'rectangle 64,0 127,47' -fill blue "
                                 "-draw 'rectangle 0,48 63,95' -fill yellow -draw 'rectangle 64,48 127,95' ";
    const std::string photo = scratch.Path("photo.jpg"), pages = scratch.Path("pages.tif");
    ASSERT_EQ(RunTool("convert " + quarters + Quoted(photo)).status, 0);
    // EXIF orientation 6 marks the photo as turned a quarter; the TIFF gets tag 274, the TIFF
    // orientation, set to 6 on page 0 and 3 on page 1.
    ASSERT_EQ(RunTool("exiftool -q -overwrite_original -n -Orientation=6 " + Quoted(photo)).status, 0);
    ASSERT_EQ(RunTool("convert " + quarters + "\\( +clone \\) -type TrueColor " + Quoted(pages)).status, 0);
    ASSERT_EQ(RunTool("tiffset -d 0 -s 274 6 " + Quoted(pages) + " && tiffset -d 1 -s 274 3 " + Quoted(pages)).status, 0);

    Preview(photo);
    const std::string upright = scratch.Path("upright.ppm");
    // Both the photo and the pages reuse one scratch PPM; ShowsUpright rewrites it on every call.
    EXPECT_TRUE(ShowsUpright(*Child<TKestovaView>("KestovaView")->GetKVBitmap(), photo, upright));

    Preview(pages);
    auto* thumbnails = Child<TKestovaMView>("KestovaMView");
    ASSERT_EQ(thumbnails->GetImageCount(), 2);
    for (int page = 0; page < 2; ++page) {
        // GetBitmap returns an owned copy of the thumbnail, which the unique_ptr releases.
        const std::unique_ptr<TKVBitmap> thumbnail = thumbnails->GetBitmap(page);
        ASSERT_NE(thumbnail, nullptr);
        // The [n] suffix makes ImageMagick read only that page of the TIFF.
        EXPECT_TRUE(ShowsUpright(*thumbnail, pages + "[" + std::to_string(page) + "]", upright)) << page;
    }
    // The preview window shows the first page upright at its own size.
    QString caption;
    TKVRGB colour{};
    int width = 0;
    OpenPreviewWindow(caption, colour, width);
    // The first page is turned a quarter, so the 128x96 picture shows 96 pixels wide.
    EXPECT_EQ(width, 96);
}
