/*
 * Exercises the format-parameters dialog TfIOPreviews against a 24 x 16 work bitmap held by a
 * TKestovaIO, both directly and through the component's DoPreviews entry point. The fixture paints
 * a gradient and sets JPEG as the file type before each test. Tests then pick pages with
 * SelectPages and change controls through Choose so the form's activated handlers run. They call
 * Preview to compress into memory and read the picture back, and inspect Result, CompressedSize,
 * the window title and the parameter record. Values reach io.Params() only through Apply, OK or
 * the component's dialog flow. Tests driven through DoPreviews check the shown form from a
 * zero-delay timer set in OnIOPreview and close it themselves.
 */
#include "imaging/view/KVIOPreviews.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/KVFormatDrivers.h"
#include "imaging/io/KestovaIO.h"
#include "imaging/view/KestovaView.h"

namespace {

// Pixels as the test reads them, apart from the bitmap's own accessors: 1-bit rows hold white as
// bit 1, most significant bit first; 24-bit rows blue, green, red.
TKVRGB PixelOf(TKVBitmap& bitmap, int x, int y) {
    // GetScanline(y) gives the bytes of row y; x then indexes within that row according to the
    // pixel format.
    const uint8_t* row = bitmap.GetScanline(y);
    if (bitmap.GetPixelFormat() == kv1Bit) {
        // For example, x = 10 reads byte 1 and shifts it right by 7 - 2 = 5, so bit 5 decides the
        // pixel; a set bit becomes 255 in all three channels and a clear bit becomes 0.
        const uint8_t level = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        return {level, level, level};
    }
    // Every format other than 1-bit is read as three bytes per pixel, so x = 2 reads bytes 6, 7
    // and 8 of the row.
    return {row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
}

// Six bands of four columns, left to right: red, green, blue, yellow, black and white.
const TKVRGB Bands[6] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}, {0, 0, 0}, {255, 255, 255}};

// Replaces whatever the bitmap held with a fresh 24 x 16, 24-bit picture. Every test expects those
// sizes back from the result, so the constants here and the 24 and 16 in the checks must change
// together.
void Paint(TKVBitmap& picture, const std::function<TKVRGB(int x, int y)>& colour) {
    picture.Allocate(24, 16, kv24RGB);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            const TKVRGB c = colour(x, y);
            uint8_t* p = picture.GetScanline(y) + x * 3;
            // Writes in the same blue, green, red byte order that PixelOf reads, so a colour
            // painted here reads back unchanged from a lossless round trip.
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
}

// Members are built in declaration order, so the application object exists before the component io
// and is destroyed after it.
struct TIOPreviews : ::testing::Test {
    TIOPreviews() {
        // Every test starts from the gradient and JPEG; tests that need another picture or type
        // overwrite them before building their form. The gradient channels stay in byte range: x *
        // 10 reaches 230, y * 15 reaches 225, and 200 - x * 5 falls to 85.
        Paint(io.WorkBitmap(), GradientAt);
        io.Params().FileType = kvftJPEG;
    }
    // 384 colours, each once.
    static TKVRGB GradientAt(int x, int y) { return {uint8_t(x * 10), uint8_t(y * 15), uint8_t(200 - x * 5)}; }
    TDialogApplication application;
    TKestovaIO io;

    // The page's combo boxes, in the page's order.
    static QList<QComboBox*> Combos(TfIOPreviews& form) {
        // Searches only the current page, so callers must select the page first; the list comes in
        // the order findChildren yields.
        return form.PageControl1->currentWidget()->findChildren<QComboBox*>();
    }
    static void Choose(QComboBox* box, int index) {
        // setCurrentIndex alone does not emit activated, which Qt sends only for user picks; the
        // signal is emitted by hand so the form reacts as it would to a user's choice.
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
};

TEST_F(TIOPreviews, EveryPageRoundTripsThePictureThroughMemory) {
    TfIOPreviews form(io.Params(), io.WorkBitmap());
    // ppAll asks for every page; eight tabs come back in the order of the captions and types
    // below.
    ASSERT_TRUE(form.SelectPages(ppAll));
    ASSERT_EQ(form.PageControl1->count(), 8);
    form.show();
    const char* const captions[] = {"JPEG", "TIFF", "GIF", "BMP", "PCX", "PNG", "TGA", "JPEG2000"};
    const int types[] = {kvftJPEG, kvftTIFF, kvftGIF, kvftBMP, kvftPCX, kvftPNG, kvftTGA, kvftJ2K};
    for (int i = 0; i < 8; ++i) {
        form.PageControl1->setCurrentIndex(i);
        EXPECT_EQ(form.PageControl1->tabText(i).toStdString(), captions[i]);
        EXPECT_EQ(form.ActiveFileType(), types[i]);
        // Compresses the work bitmap into memory with the page's settings and reads it back into
        // the result view.
        form.Preview();
        // A format whose driver is not registered yet says so instead of showing a result.
        const TKVFormatDriver* driver = FindFormatDriver(types[i]);
        // JPEG is always expected to preview; any other type skips the result checks when its
        // driver is absent or lacks a reader or writer.
        if (types[i] != kvftJPEG && (!driver || !driver->Write || !driver->Read)) {
            EXPECT_EQ(form.windowTitle(), "Result can not be shown but parameters may be entered") << captions[i];
            continue;
        }
        EXPECT_GT(form.CompressedSize(), 0) << captions[i];
        TKVBitmap* back = form.Result()->GetKVBitmap();
        EXPECT_EQ(back->GetWidth(), 24) << captions[i];
        EXPECT_EQ(back->GetHeight(), 16) << captions[i];
        EXPECT_EQ(form.windowTitle(), "Parameters Preview") << captions[i];
    }
    SaveScreenshot(form, "IOPreviewsDialog");

    form.PageControl1->setCurrentIndex(0);
    form.Preview();
    // The first TKestovaView found is taken as the source view; zooming it to 400 percent must
    // carry over to the result view.
    auto* source = form.findChildren<TKestovaView*>().first();
    source->SetZoom(400);
    EXPECT_EQ(form.Result()->Zoom(), 400);
}

TEST_F(TIOPreviews, OnlyTheAskedPagesAndNothingForATypeWithoutOne) {
    TfIOPreviews form(io.Params(), io.WorkBitmap());
    // ppFileType adds the page of the current type, JPEG, and ppPNG adds PNG, giving two tabs, and
    // the JPEG page comes up active.
    EXPECT_TRUE(form.SelectPages(uint16_t(ppFileType) | ppPNG));
    EXPECT_EQ(form.PageControl1->count(), 2);
    EXPECT_EQ(form.ActiveFileType(), kvftJPEG);
    // kvftPXM has no page, so asking only for the current type's page yields none and SelectPages
    // fails; DoPreviews reports the same failure.
    io.Params().FileType = kvftPXM;
    EXPECT_FALSE(form.SelectPages(ppFileType));
    EXPECT_FALSE(io.DoPreviews(ppFileType));
}

TEST_F(TIOPreviews, LockedPreviewFollowsTheQualityAndLettersCountAsFifty) {
    TfIOPreviews form(io.Params(), io.WorkBitmap());
    // With the preview locked, each edit of the quality refreshes CompressedSize without pressing
    // Preview, and the Preview button stays disabled.
    form.InitialLockPreview = true;
    form.SelectPages(ppJPEG);
    form.show();
    EXPECT_FALSE(form.btPreview->isEnabled());
    // The JPEG page holds one line edit for the quality and a slider that mirrors it.
    auto* quality = form.PageControl1->currentWidget()->findChild<QLineEdit*>();
    auto* bar = form.PageControl1->currentWidget()->findChild<QSlider*>();
    quality->selectAll();
    QTest::keyClicks(quality, "100");
    // Captured after typing 100, the highest quality; quality 5 must then compress to fewer bytes.
    const int64_t best = form.CompressedSize();
    EXPECT_EQ(bar->value(), 100);
    quality->selectAll();
    QTest::keyClicks(quality, "5");
    EXPECT_LT(form.CompressedSize(), best);
    quality->selectAll();
    // Text that does not parse as a number sets the slider to 50.
    QTest::keyClicks(quality, "ab");
    EXPECT_EQ(bar->value(), 50);
    EXPECT_TRUE(form.btApply->isEnabled());
    // An edit enables Apply but leaves the parameter record untouched until OK or Apply.
    EXPECT_EQ(io.Params().JpegQuality, 80);  // nothing written before OK or Apply
}

TEST_F(TIOPreviews, ApplyWritesAndCancelKeepsWhatWasApplied) {
    TfIOPreviews form(io.Params(), io.WorkBitmap());
    // SetApplyVisible shows the Apply button, which the component's defaults leave hidden.
    form.SetApplyVisible(true);
    form.SelectPages(ppAll);
    form.show();
    form.PageControl1->setCurrentIndex(5);  // PNG
    // Combo 2 of the PNG page is its compression list; entry 9 is written as PngCompression 9.
    Choose(Combos(form)[2], 9);  // compression "Max"
    form.btApply->click();
    // Apply writes the page's values together with the page's file type, then disables itself
    // until the next change.
    EXPECT_FALSE(form.btApply->isEnabled());
    EXPECT_EQ(io.Params().PngCompression, 9);
    EXPECT_EQ(io.Params().FileType, kvftPNG);
    // Going back to entry 0 and cancelling leaves the applied 9: Cancel neither writes the new
    // choice nor undoes the earlier Apply.
    Choose(Combos(form)[2], 0);
    form.btCancel->click();
    EXPECT_EQ(io.Params().PngCompression, 9);
}

TEST_F(TIOPreviews, TiffCompressionListFollowsTheLzwEncoder) {
    // Without an LZW compressor in the record, the compression list has seven entries, and entry
    // 5, JPEG, is stored as code 7 on OK, so entry indexes and stored codes differ.
    io.Params().TiffLZWCompressor = nullptr;
    TfIOPreviews form(io.Params(), io.WorkBitmap());
    form.SelectPages(ppTIFF);
    form.show();
    QComboBox* compression = Combos(form)[0];
    ASSERT_EQ(compression->count(), 7);
    EXPECT_EQ(compression->itemText(5), "JPEG");
    Choose(compression, 5);
    form.btOk->click();
    EXPECT_EQ(io.Params().TiffCompression, 7);
    EXPECT_EQ(io.Params().FileType, kvftTIFF);
}

TEST_F(TIOPreviews, ColourPanelsPickFromTheResultPalette) {
    TfIOPreviews form(io.Params(), io.WorkBitmap());
    form.SelectPages(ppGIF);
    form.show();
    int offered = 0;
    // Replaces the colour chooser with a callback that records how many palette entries are
    // offered and picks the first, packing palette[2] into the low byte, palette[1] into the
    // middle byte and palette[0] into the high byte.
    form.ChoosePaletteColour = [&](const uint8_t* palette, int count, int& colour) {
        offered = count;
        colour = palette[2] | palette[1] << 8 | palette[0] << 16;  // the first entry
        return true;
    };
    auto buttons = form.PageControl1->currentWidget()->findChildren<QPushButton*>();
    // The GIF page has two colour buttons; the first sets the transparent colour.
    ASSERT_EQ(buttons.size(), 2);
    buttons[0]->click();  // the transparent colour
    EXPECT_EQ(offered, 256);
    form.btOk->click();
    // The colour stored on OK must equal the first entry of the palette that the preview read
    // back.
    const TKVRGB first = form.Result()->GetIO()->Params().ColorMap.at(0);
    EXPECT_EQ(io.Params().GifTranspColor, first);
}

TEST_F(TIOPreviews, SimplifiedPagesKeepOnlyTheMainChoice) {
    TfIOPreviews form(io.Params(), io.WorkBitmap());
    form.SetSimplified(true);
    form.SelectPages(ppAll);
    form.show();
    // Visible combo boxes per page: JPEG none, TIFF compression and colours, GIF colours, BMP and
    // PCX both of theirs, PNG and TGA colours, JPEG 2000 none.
    const int visibleCombos[] = {0, 2, 1, 2, 2, 1, 1, 0};
    // Simplified pages hide every combo box but those listed above; isVisibleTo counts a box only
    // when nothing between it and the form is hidden.
    for (int i = 0; i < 8; ++i) {
        form.PageControl1->setCurrentIndex(i);
        int visible = 0;
        for (QComboBox* box : Combos(form)) visible += box->isVisibleTo(&form);
        EXPECT_EQ(visible, visibleCombos[i]) << form.PageControl1->tabText(i).toStdString();
    }
    // 1.2708333333333333 times 96 dpi is about 122, the simplified page height that the dpi test
    // expects at 96; at 144 dpi it gives about 183, matching that test too. int truncates the
    // product.
    EXPECT_EQ(form.PageControl1->height(), int(form.logicalDpiY() * 1.2708333333333333));
}

}  // namespace

namespace {

TEST_F(TIOPreviews, TheSimplifiedTiffPageOffersFourColourCounts) {
    // Starting from TIFF makes the TIFF page the active one when all pages are built.
    io.Params().FileType = kvftTIFF;
    TfIOPreviews form(io.Params(), io.WorkBitmap());
    form.SetSimplified(true);
    ASSERT_TRUE(form.SelectPages(ppAll));
    form.show();
    ASSERT_EQ(form.ActiveFileType(), kvftTIFF);
    QComboBox* colours = nullptr;
    for (QComboBox* box : Combos(form))
        if (box->isVisibleTo(&form)) colours = box;  // the last visible one, after compression
    ASSERT_NE(colours, nullptr);
    QStringList items;
    for (int i = 0; i < colours->count(); ++i) items << colours->itemText(i);
    // Four colour counts, the last being 24-bit colour.
    EXPECT_EQ(items, QStringList({"2", "16", "256", "16777216"}));
    struct Case {
        int index, bits, samples;
    };
    // Entry 3 gives 8 bits with 3 samples, entry 2 gives 8 bits with 1 sample, and entry 0 gives 1
    // bit with 1 sample; entry 1 is not checked.
    for (const Case& c : {Case{3, 8, 3}, Case{2, 8, 1}, Case{0, 1, 1}}) {
        Choose(colours, c.index);
        // Apply is called directly so that each choice is written and checked before the next one.
        form.Apply();
        EXPECT_EQ(io.Params().BitsPerSample, c.bits) << c.index;
        EXPECT_EQ(io.Params().SamplesPerPixel, c.samples) << c.index;
    }
}

TEST_F(TIOPreviews, TheProgressBarFollowsTheWritingAndTheReadingBack) {
    TfIOPreviews form(io.Params(), io.WorkBitmap());
    ASSERT_TRUE(form.SelectPages(ppAll));
    // JPEG writes over the first half and reads back over the second; BMP writes over the whole
    // bar, so a reading back must not pull it down again.
    for (const int fileType : {kvftJPEG, kvftBMP}) {
        // Sets each page in turn until the active type matches, after which the remaining
        // iterations change nothing; this relies on each type having one page.
        for (int i = 0; i < form.PageControl1->count(); ++i)
            if (form.ActiveFileType() != fileType) form.PageControl1->setCurrentIndex(i);
        ASSERT_EQ(form.ActiveFileType(), fileType);
        std::vector<int> values;
        // Records every value the bar reports during the preview. The receiver is the form so that
        // disconnect(&form) below can drop the connection.
        QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, &form,
                         [&](int value) { values.push_back(value); });
        form.Preview();
        SCOPED_TRACE(fileType);
        // Values must never go down; for BMP, the reading back after a full bar must not lower it.
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.back(), 100);
        const auto within = [&](int low, int high) {
            return std::any_of(values.begin(), values.end(), [&](int v) { return v > low && v < high; });
        };
        // Some value strictly between 0 and 50 and some strictly between 50 and 100 must appear,
        // so both halves of the bar move.
        EXPECT_TRUE(within(0, 50));
        EXPECT_TRUE(within(50, 100));
        // Drops the lambda, which holds a reference to this round's vector, before that vector
        // leaves scope; reset then returns the bar to no progress for the next type.
        form.ProgressBar1->disconnect(&form);
        form.ProgressBar1->reset();
    }
}

}  // namespace

namespace {

TEST_F(TIOPreviews, TheResultShowsTheColoursChosenForFormatsThatAreNotReadBack) {
    enum TPicture { Gradient, SixBands, DarkAndLight, MidGray, MidGrayOrdered, BlackAndWhite };
    struct Case {
        const char* what;
        int fileType;
        std::vector<std::pair<int, int>> choices;  // (combo box of the page, entry)
        TPicture picture;
        TKVPixelFormat format;
        // A paletteSize of 0 means the result must carry no palette, and pixels are then not
        // checked against one.
        size_t paletteSize;
        // Each pixel's expected colour; without it, only the palette bounds the colours.
        std::function<TKVRGB(int x, int y)> expected;
        int64_t compressedSize = -1;  // -1: only more than nothing
    };
    // same expects each result pixel to equal the work bitmap's pixel, that is, a lossless round
    // trip.
    const auto same = [this](int x, int y) { return PixelOf(io.WorkBitmap(), x, y); };
    const auto gray = [](int level) { return TKVRGB{uint8_t(level), uint8_t(level), uint8_t(level)}; };
    // Columns 0 to 11 are black and columns 12 to 23 are white.
    const auto leftBlack = [gray](int x, int) { return gray(x < 12 ? 0 : 255); };
    // Gray by the library's weights, red 21, green 71, blue 8 percent, of each band.
    const int bandGrays[6] = {53, 181, 20, 234, 0, 255};
    // Choices are (combo index, entry) pairs applied in order; entries index each page's combo box
    // and are not stored codes.
    const Case cases[] = {
        {"GIF black and white by threshold", kvftGIF, {{0, 0}}, DarkAndLight, kv1Bit, 2, leftBlack},
        {"GIF 16 colours of many", kvftGIF, {{0, 3}}, Gradient, kv24RGB, 16, nullptr},
        {"GIF 256 colours of a 1-bit picture", kvftGIF, {{0, 7}}, BlackAndWhite, kv1Bit, 2, leftBlack},
        {"threshold at the mean of a flat gray", kvftGIF, {{0, 0}}, MidGray, kv1Bit, 2,
         [gray](int, int) { return gray(255); }},
        {"ordered dither of a flat gray", kvftPNG, {{0, 0}}, MidGrayOrdered, kv1Bit, 2, nullptr},
        // 54 bytes of headers, 256 palette entries of 4 bytes, rows of 24 bytes.
        {"BMP 256 colours of six", kvftBMP, {{0, 0}, {1, 2}}, SixBands, kv24RGB, 256, same, 54 + 1024 + 24 * 16},
        // Rows of 72 bytes.
        {"BMP 16M", kvftBMP, {{0, 0}, {1, 3}}, Gradient, kv24RGB, 0, same, 54 + 72 * 16},
        {"PCX 16 colours of six", kvftPCX, {{1, 1}}, SixBands, kv24RGB, 16, same},
        {"PNG 16M", kvftPNG, {{0, 2}}, Gradient, kv24RGB, 0, same},
        {"TGA 256 colours of many", kvftTGA, {{0, 1}}, Gradient, kv24RGB, 256, nullptr},
        {"TIFF 256 grays", kvftTIFF, {{2, 2}, {1, 1}}, SixBands, kv24RGB, 0,
         [&](int x, int) { return gray(bandGrays[x / 4]); }},
        {"TIFF palette of 256", kvftTIFF, {{2, 2}, {1, 3}}, Gradient, kv24RGB, 256, nullptr},
    };
    // Each case repaints the shared work bitmap and builds a new form whose only page is the
    // case's file type.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TKVBitmap& picture = io.WorkBitmap();
        // The tests use dither mode 0 for the ordered case and 1 for all others; the bitmap
        // carries the mode into the conversion.
        picture.SetDitherMode(c.picture == MidGrayOrdered ? 0 : 1);
        if (c.picture == Gradient) Paint(picture, GradientAt);
        if (c.picture == SixBands) Paint(picture, [](int x, int) { return Bands[x / 4]; });
        if (c.picture == DarkAndLight || c.picture == BlackAndWhite)
            Paint(picture, [](int x, int) { return x < 12 ? TKVRGB{90, 20, 10} : TKVRGB{150, 230, 240}; });
        // The two-colour picture is converted to 1-bit before previewing, so GIF at 256 colours
        // meets a source that is already 1-bit and stays 1-bit with two entries.
        if (c.picture == BlackAndWhite) picture.ConvertPixelFormat(kv1Bit);
        if (c.picture == MidGray || c.picture == MidGrayOrdered) Paint(picture, [&](int, int) { return gray(128); });
        io.Params().FileType = c.fileType;

        TfIOPreviews form(io.Params(), picture);
        // ppFileType gives the one page of the type set just above.
        ASSERT_TRUE(form.SelectPages(ppFileType));
        form.show();
        for (auto [combo, entry] : c.choices) Choose(Combos(form)[combo], entry);
        form.Preview();

        EXPECT_EQ(form.windowTitle(), "Parameters Preview");
        if (c.compressedSize >= 0) {
            // The BMP cases give exact sizes: 54 + 1024 + 24 x 16 = 1462 bytes for 256 colours,
            // whose 24-byte rows need no padding, and 54 + 72 x 16 = 1206 bytes for 24-bit.
            EXPECT_EQ(form.CompressedSize(), c.compressedSize);
        } else {
            EXPECT_GT(form.CompressedSize(), 0);
        }
        TKVBitmap& result = *form.Result()->GetKVBitmap();
        ASSERT_EQ(result.GetWidth(), 24);
        ASSERT_EQ(result.GetHeight(), 16);
        EXPECT_EQ(result.GetPixelFormat(), c.format);
        // The palette is the one held by the result's own IO object, not the dialog's parameter
        // record.
        const std::vector<TKVRGB>& palette = form.Result()->GetIO()->Params().ColorMap;
        EXPECT_EQ(palette.size(), c.paletteSize);
        int white = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                const TKVRGB pixel = PixelOf(result, x, y);
                // Counts white pixels for the ordered-dither check below.
                white += pixel == gray(255);
                if (c.expected) {
                    // ASSERT ends this case at the first wrong pixel instead of reporting all 384.
                    ASSERT_EQ(pixel, c.expected(x, y)) << x << "," << y;
                }
                if (!palette.empty()) {
                    ASSERT_NE(std::find(palette.begin(), palette.end(), pixel), palette.end()) << x << "," << y;
                }
            }
        // An ordered dither of the middle gray whitens half of each 8 x 8 cell.
        if (c.picture == MidGrayOrdered) {
            // Of the 384 pixels, 192 must be white.
            EXPECT_EQ(white, 24 * 16 / 2);
        }
        // A picture of fewer colours than asked keeps its own, in the order they first appear.
        if (c.picture == SixBands && c.paletteSize > 0) {
            // The first six entries of the 16- or 256-entry palette must equal the band colours in
            // band order.
            EXPECT_TRUE(std::equal(std::begin(Bands), std::end(Bands), palette.begin()));
        }
    }
}

// The dialog is drawn for 96 dpi and grows with the dpi of the screen. The screen has the dpi
// QT_FONT_DPI gives, 96 without it; the tests run at 96 and again at 144 dpi.
TEST_F(TIOPreviews, ItsSizesFollowTheDpiOfTheScreen) {
    struct Case {
        int dpi;
        QSize form, view, panel;
        int thumb, simplifiedPages, simplifiedHeight;
    };
    const Case cases[] = {{96, {527, 425}, {191, 135}, {40, 20}, 10, 122, 360},
                          // Halves round to even: 790.5, 637.5, 286.5 and 202.5.
                          {144, {790, 638}, {286, 202}, {60, 30}, 15, 183, 540}};
    // When QT_FONT_DPI is absent, 96 is used; any dpi missing from the table fails the next
    // assertion.
    const int dpi = qEnvironmentVariableIsSet("QT_FONT_DPI") ? qEnvironmentVariableIntValue("QT_FONT_DPI") : 96;
    const Case* c = std::find_if(std::begin(cases), std::end(cases), [dpi](const Case& c) { return c.dpi == dpi; });
    ASSERT_NE(c, std::end(cases)) << dpi;
    // Both the full and the simplified form are checked; only the height differs between them.
    for (const bool simplified : {false, true}) {
        TfIOPreviews form(io.Params(), io.WorkBitmap());
        form.SetSimplified(simplified);
        ASSERT_TRUE(form.SelectPages(ppAll));
        form.show();
        // Guards that the form really sees the dpi the table row was chosen for.
        ASSERT_EQ(form.logicalDpiY(), dpi);
        EXPECT_EQ(form.size(), QSize(c->form.width(), simplified ? c->simplifiedHeight : c->form.height()));
        if (simplified) {
            EXPECT_EQ(form.PageControl1->height(), c->simplifiedPages);
        } else {
            SaveScreenshot(form, "IOPreviewsDialog" + std::to_string(dpi) + "dpi");
        }
        // The cast of findChildren would take any scroll area for a view.
        int views = 0;
        for (QWidget* child : form.findChildren<QWidget*>())
            if (auto* view = dynamic_cast<TKestovaView*>(child)) {
                EXPECT_EQ(view->size(), c->view);
                ++views;
            }
        EXPECT_EQ(views, 2);
        // Page 2 is GIF; its two colour buttons scale with the dpi, 40 x 20 at 96 becoming 60 x 30
        // at 144.
        const auto panels = form.PageControl1->widget(2)->findChildren<QPushButton*>();  // GIF
        ASSERT_EQ(panels.size(), 2);
        for (QPushButton* panel : panels) EXPECT_EQ(panel->size(), c->panel);
        const auto* bar = form.PageControl1->widget(0)->findChild<QSlider*>();  // JPEG quality
        // PM_SliderLength, asked with the slider as widget, gives the thumb length its style
        // applies: 10 at 96 dpi and 15 at 144.
        EXPECT_EQ(bar->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, bar), c->thumb);
    }
}

}  // namespace

namespace {

// What the component asked for is what its dialog shows: options, pages, captions, font and the
// way black and white is made, with the component's defaults and with every setting changed.
TEST_F(TIOPreviews, TheComponentsSettingsReachItsDialog) {
    // Seen holds what the deferred check observed; -1 marks counts that the check never reached.
    struct Seen {
        TObject* sender = nullptr;
        bool locked = false, applyVisible = false, italic = false;
        QString family, cancel;
        int jpegCombos = -1, white = -1;
    };
    struct Case {
        const char* what;
        bool changed;
        bool locked, applyVisible, italic;
        const char* family;
        TMsgLanguage language;
        int jpegCombos;  // DCT method and photometric: only in the full pages
        int white;       // of 24 x 16 middle-gray pixels made black and white
    };
    const Case cases[] = {
        {"defaults", false, false, false, false, "MS Sans Serif", msEnglish, 0, 24 * 16},
        {"changed", true, true, true, true, "Liberation Serif", msGerman, 2, 24 * 16 / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TKestovaIO component;
        // A flat middle gray, so the black-and-white count tells a threshold (all 384 white) from
        // an ordered dither (192 white).
        Paint(component.WorkBitmap(), [](int, int) { return TKVRGB{128, 128, 128}; });
        component.Params().FileType = kvftGIF;
        // English is set explicitly in the default case so that the Cancel caption compares with
        // the English message text.
        component.MsgLanguage = msEnglish;
        if (c.changed) {
            component.PreviewsParams = ioppDefaultLockPreview | ioppApplyButton;
            component.SimplifiedParamsDialogs = false;
            component.MsgLanguage = msGerman;
            TFont font;
            font.Name = c.family;
            font.Style = fsItalic;
            component.SetPreviewFont(font);
            component.SetDitherMode(0);
        }
        Seen seen;
        // The handler receives the component as sender and the built form. Its checks are queued
        // on the form with a zero-delay timer, so they run from the event loop after the handler
        // returns, and they are dropped if the form is destroyed first.
        component.OnIOPreview = [&](TObject* sender, TfIOPreviews& form) {
            seen.sender = sender;
            QTimer::singleShot(0, &form, [&] {
                seen.locked = form.chkLockPreview->isChecked();
                seen.applyVisible = form.btApply->isVisible();
                seen.family = form.font().family();
                seen.italic = form.font().italic();
                seen.cancel = form.btCancel->text();
                SaveScreenshot(form, std::string("IOPreviewsOfTheComponent-") + c.what);
                form.PageControl1->setCurrentIndex(0);
                seen.jpegCombos = 0;
                for (QComboBox* box : Combos(form)) seen.jpegCombos += box->isVisibleTo(&form);
                form.PageControl1->setCurrentIndex(2);
                EXPECT_EQ(form.ActiveFileType(), kvftGIF);
                // Entry 0 of the GIF colour combo is black and white.
                Choose(Combos(form)[0], 0);  // B/W
                form.Preview();
                seen.white = 0;
                TKVBitmap& result = *form.Result()->GetKVBitmap();
                for (int y = 0; y < result.GetHeight(); ++y)
                    for (int x = 0; x < result.GetWidth(); ++x) seen.white += PixelOf(result, x, y).r == 255;
                // Rejecting closes the dialog, so DoPreviews returns false below.
                form.reject();
            });
        };
        EXPECT_FALSE(component.DoPreviews(ppAll));
        EXPECT_EQ(seen.sender, &component);
        EXPECT_EQ(seen.locked, c.locked);
        EXPECT_EQ(seen.applyVisible, c.applyVisible);
        EXPECT_EQ(seen.family.toStdString(), c.family);
        EXPECT_EQ(seen.italic, c.italic);
        // The Cancel caption must come from the library's message text in the chosen language.
        EXPECT_EQ(seen.cancel.toStdString(), KVGetMessageText(4, c.language));
        EXPECT_EQ(seen.jpegCombos, c.jpegCombos);
        EXPECT_EQ(seen.white, c.white);
    }
}

// The TIFF positions show in the component's unit, the selectable units with a choice of the
// other; the record keeps whole inches.
TEST_F(TIOPreviews, PositionsShowInTheComponentsMeasureUnit) {
    struct Case {
        TKVDialogsMeasureUnit unit;
        bool simplified;
        bool metric, choice;
        const char* caption;
        double shown;    // 2 inches
        double entered;  // in the unit shown
        int kept;        // inches
    };
    // Entering 10 cm keeps 4 inches, since 10 / 2.54 is about 3.94 and the record holds whole
    // inches; 7 inches stays 7.
    const Case cases[] = {
        {kvduInches, false, false, false, "Horiz. Position (inch)", 2, 7, 7},
        {kvduCm, false, true, false, "Horiz. Position (cm)", 5.08, 10, 4},
        {kvduSelectableDefInches, false, false, true, "Horiz. Position (inch)", 2, 7, 7},
        {kvduSelectableDefCm, false, true, true, "Horiz. Position (cm)", 5.08, 10, 4},
        {kvduSelectableDefCm, true, true, false, "Horiz. Position (cm)", 5.08, 10, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.unit) + (c.simplified ? " simplified" : ""));
        TKestovaIO component;
        Paint(component.WorkBitmap(), GradientAt);
        component.Params().FileType = kvftTIFF;
        // 2 inches shows as 2 x 2.54 = 5.08 in centimetres.
        component.Params().TiffXPos = 2;
        component.SimplifiedParamsDialogs = c.simplified;
        component.DialogsMeasureUnit = c.unit;
        bool seen = false;
        component.OnIOPreview = [&](TObject*, TfIOPreviews& form) {
            QTimer::singleShot(0, &form, [&] {
                seen = true;
                QWidget* page = form.PageControl1->currentWidget();
                const auto positions = page->findChildren<QDoubleSpinBox*>();
                ASSERT_EQ(positions.size(), 2);
                auto* rows = page->findChild<QFormLayout*>();
                const auto caption = [&] { return static_cast<QLabel*>(rows->labelForField(positions[0]))->text(); };
                // The unit choice is found by its object name.
                auto* units = form.findChild<QComboBox*>("units");
                EXPECT_EQ(form.Metric(), c.metric);
                EXPECT_EQ(units->isVisibleTo(&form), c.choice);
                EXPECT_EQ(caption().toStdString(), c.caption);
                EXPECT_DOUBLE_EQ(positions[0]->value(), c.shown);
                if (c.unit == kvduSelectableDefCm && !c.simplified) SaveScreenshot(form, "IOPreviewsTiffPositionsInCm");
                positions[0]->setValue(c.entered);
                // Switching from centimetres shows 4, the whole inches the 10 cm became; switching
                // from inches shows 7 as 17.78 cm.
                if (c.choice) {
                    // The other unit shows the same length.
                    Choose(units, c.metric ? 0 : 1);
                    EXPECT_EQ(form.Metric(), !c.metric);
                    EXPECT_DOUBLE_EQ(positions[0]->value(), c.metric ? 4 : 7 * 2.54);
                    EXPECT_EQ(caption().toStdString(), c.metric ? "Horiz. Position (inch)" : "Horiz. Position (cm)");
                }
                // OK writes the position back, so DoPreviews returns true.
                form.btOk->click();
            });
        };
        EXPECT_TRUE(component.DoPreviews(ppTIFF));
        EXPECT_TRUE(seen);
        EXPECT_EQ(component.Params().TiffXPos, c.kept);
    }
}

// A handler that takes over leaves the dialog unshown; a type without a page shows nothing either.
TEST_F(TIOPreviews, NothingShowsWhenAHandlerTakesOverOrNoPageFits) {
    int shown = 0;
    io.OnIOPreview = [&](TObject*, TfIOPreviews& form) {
        ++shown;
        QTimer::singleShot(0, &form, [&form] { form.accept(); });
    };
    // A handler that sets handled makes DoPreviews return true without building the dialog, so
    // OnIOPreview never runs.
    io.OnDoPreviews = [](TObject*, bool& handled) { handled = true; };
    EXPECT_TRUE(io.DoPreviews(ppAll));
    EXPECT_EQ(shown, 0);
    io.OnDoPreviews = nullptr;
    // Without that handler, the dialog is built, OnIOPreview runs once, and the queued accept
    // closes it with a true result.
    EXPECT_TRUE(io.DoPreviews(ppAll));
    EXPECT_EQ(shown, 1);
    io.Params().FileType = kvftPXM;
    // PXM has no page, so DoPreviews fails before any form reaches OnIOPreview.
    EXPECT_FALSE(io.DoPreviews(ppFileType));
    EXPECT_EQ(shown, 1);
}

}  // namespace
