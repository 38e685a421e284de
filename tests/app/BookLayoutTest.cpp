/*
 * Checks the page layout that TConverter works out when BeginBook starts a book. It covers the
 * grid of columns and rows chosen from pictures per page and orientation, the cell sizes, the gaps
 * of one twentieth of a cell, and the cell rectangles read back with GetCellRect. It also covers
 * the refusals when captions or margins leave the pictures no room. Each test sets converter
 * fields and calls Layout, which starts a book into layout.pdf in a scratch folder and abandons it
 * at once, then reads the computed fields. Lengths are tenths of a millimetre, so A4 is 2100 by
 * 2970.
 */
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/engine/Converter.h"
#include "app/engine/ConverterHost.h"
#include "pdf/PdfKalmora.h"
#include "platform/Graphics.h"

namespace {

// Members are built in declaration order: environment and scratch folder first, then the headless
// host, then the converter that is given the host. The host must stay declared before the
// converter.
class BookLayoutTest : public testing::Test {
protected:
    // Every book a test begins goes to the same layout.pdf; the custom paper test later finishes
    // it and reads it back with pdfinfo.
    BookLayoutTest() { converter.Pdf().SetFileName(folder.Path("layout.pdf")); }
    // Lays the book out and abandons the document it opened.
    void Layout() {
        // BeginBook computes the grid, cell and caption fields the tests read, or throws when the
        // layout is refused; the Abort after it drops the opened document, so no book is finished.
        converter.BeginBook();
        converter.Pdf().Abort();
    }

    TPrivateEnvironment environment;
    TScratchFolder folder;
    THeadlessHost host;
    TConverter converter{host};
};

TEST_F(BookLayoutTest, TheWorkedExampleOfFourPerPageOnA4) {
    converter.PaperSizeName = "A4";
    converter.PicsPerPage = 4;
    Layout();
    // The numbers fit margins of 100 on every side: A4 leaves 1900 by 2770 inside, and two columns
    // by two rows give cells of 950 by 1385.
    EXPECT_EQ(converter.Columns, 2);
    EXPECT_EQ(converter.Rows, 2);
    EXPECT_EQ(converter.CellWidth, 950);
    EXPECT_EQ(converter.CellHeight, 1385);
    EXPECT_EQ(converter.HorzGap, 48);  // 47.5 rounds to even
    // 1385 / 20 = 69.25, which rounds to 69.
    EXPECT_EQ(converter.VertGap, 69);
    // The rectangle is the cell inset by its gap on each side: left 100 + 48 = 148, top 100 + 69 =
    // 169, right 148 + 950 - 2 * 48 = 1002, bottom 169 + 1385 - 2 * 69 = 1416.
    EXPECT_EQ(converter.GetCellRect(0), Rect(148, 169, 1002, 1416));
    // The fourth cell is one cell width and one cell height further on: 148 + 950 = 1098 and 169 +
    // 1385 = 1554. Its right edge plus the gap, 1952 + 48 = 2000, meets the right margin.
    EXPECT_EQ(converter.GetCellRect(3), Rect(1098, 1554, 1952, 2801));
    // Caption heights are worked out during layout even though no font was set here; with the
    // default fonts the name and date captions come out equally high.
    EXPECT_GT(converter.NameCaptionHeight, 0);
    EXPECT_EQ(converter.NameCaptionHeight, converter.DateCaptionHeight);
}

// A caption font the settings accept may still be too large for a cell: the book is refused
// before a page is drawn, rather than its pictures placed outside their cells.
TEST_F(BookLayoutTest, CaptionsMustLeaveThePictureRoomInItsCell) {
    converter.PaperSizeName = "A4";
    // Each case gives one font size for both captions, a grid, where names and dates go, and
    // whether the book must be refused.
    const struct {
        int points, perPage;
        TCaptionPos names, dates;
        bool refused;
    } cases[] = {
        {72, 24, cpUnder, cpHidden, true},  {72, 1, cpUnder, cpHidden, false}, {72, 24, cpHidden, cpHidden, false},
        {36, 24, cpUnder, cpHidden, false}, {36, 24, cpUnder, cpAbove, true},
    };
    // 72-point names fit one cell a page but not one of 24; 36-point names fit 24 a page, yet
    // names under plus dates above do not; hidden captions never refuse.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.points) + " points, " + std::to_string(c.perPage) + " per page");
        // Both fonts get the size, so a shown date caption takes as much height as a name caption.
        converter.PicNamesFont.Size = converter.PicDatesFont.Size = c.points;
        converter.PicsPerPage = static_cast<uint8_t>(c.perPage);
        converter.PicNamesPos = c.names;
        converter.PicDatesPos = c.dates;
        // A returning Layout gives "(no exception)", so one comparison covers both refused and
        // accepted cases.
        const std::string message = MessageOf([&] { Layout(); });
        EXPECT_EQ(message.starts_with("The captions leave no room for the pictures"), c.refused) << message;
        // The writer is aborted after every case, thrown or not, so the next BeginBook finds no
        // open document.
        converter.Pdf().Abort();
    }
}

// Captions as high as the picture's part of the cell leave it no room; one unit less leaves one.
TEST_F(BookLayoutTest, CaptionsMayTakeAllOfTheCellButItsLastUnit) {
    converter.PaperSizeName = "A4";
    converter.PicsPerPage = 1;  // no gaps: the cell is the page inside the margins
    Layout();
    // With one cell per page there is no gap, so the cell height is 2970 less both margins and can
    // be set exactly against the caption height.
    const int captions = converter.NameCaptionHeight;
    ASSERT_GT(captions, 0);
    // The top margin is chosen so the cell is exactly as high as the captions: 2970 - bottom -
    // captions leaves the picture nothing.
    converter.TopMargin = 2970 - converter.BottomMargin - captions;
    EXPECT_TRUE(MessageOf([&] { Layout(); }).starts_with("The captions leave no room for the pictures")) << captions;
    converter.Pdf().Abort();
    // One unit less of margin gives a cell of captions + 1, which is accepted.
    --converter.TopMargin;
    EXPECT_EQ(MessageOf([&] { Layout(); }), "(no exception)");
    EXPECT_EQ(converter.CellHeight, captions + 1);
}

// Margins the page holds may still leave the cells of a grid no height or no width: the book is
// refused for its margins, captions or none, on both sides of each bound.
TEST_F(BookLayoutTest, MarginsThatLeaveTheCellsNoRoomAreNamed) {
    converter.PaperSizeName = "A4";
    converter.PicsPerPage = 24;  // 4 columns of 6 rows
    const struct {
        int left, right, top, bottom;
        TCaptionPos names;
        std::string says;
    } cases[] = {
        {100, 100, 1500, 1469, cpHidden, "The margins leave no room for the pictures: at 24 pics a page, cells are 42.7 mm wide and 0.0 mm high."},
        {100, 100, 1500, 1469, cpUnder, "The margins leave no room for the pictures"},
        {100, 100, 1500, 1467, cpHidden, "The margins leave no room for the pictures"},  // 3 / 6 rounds to 0
        {100, 100, 1500, 1466, cpHidden, "(no exception)"},                              // 4 / 6 rounds to 1
        {1000, 1098, 100, 100, cpHidden, "The margins leave no room for the pictures: at 24 pics a page, cells are 0.0 mm wide"},
        {1000, 1097, 100, 100, cpHidden, "(no exception)"},
    };
    // Heights: 2970 - 1500 - 1469 = 1 unit over 6 rows rounds to 0; 3 / 6 = 0.5 rounds to even, 0;
    // 4 / 6 gives 1. Widths: 2100 - 1000 - 1098 = 2 over 4 columns is 0.5, giving 0; 3 / 4 gives
    // 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " " + std::to_string(c.right) + " " + std::to_string(c.top) + " " +
                     std::to_string(c.bottom));
        // The first message gives the picture's width without its gaps: 1900 / 4 = 475, less two
        // gaps of 24 (475 / 20 = 23.75) leaves 427, shown as 42.7 mm.
        converter.LeftMargin = c.left;
        converter.RightMargin = c.right;
        converter.TopMargin = c.top;
        converter.BottomMargin = c.bottom;
        // With names shown under the pictures, a cell of no height is still refused for its
        // margins rather than its captions.
        converter.PicNamesPos = c.names;
        const std::string message = MessageOf([&] { Layout(); });
        // Only the start of the message is compared, so a case may give the whole text or just its
        // prefix.
        EXPECT_TRUE(message.starts_with(c.says)) << message;
        converter.Pdf().Abort();
    }
}

// One expected grid: pictures per page and orientation give the columns and rows.
struct TGridCase {
    int perPage;
    TBookOrientation orientation;
    int columns, rows;
};

TEST_F(BookLayoutTest, EveryGridInBothOrientationsTilesThePageInsideTheMargins) {
    // Landscape swaps the portrait grid's columns and rows; one picture a page is 1 by 1 either
    // way.
    const TGridCase cases[] = {
        {1, boPortrait, 1, 1},  {1, boLandscape, 1, 1},  {2, boPortrait, 1, 2},  {2, boLandscape, 2, 1},
        {4, boPortrait, 2, 2},  {4, boLandscape, 2, 2},  {6, boPortrait, 2, 3},  {6, boLandscape, 3, 2},
        {8, boPortrait, 2, 4},  {8, boLandscape, 4, 2},  {12, boPortrait, 3, 4}, {12, boLandscape, 4, 3},
        {24, boPortrait, 4, 6}, {24, boLandscape, 6, 4},
    };
    converter.PaperSizeName = "A4";
    // Every side gets a different margin, so a left taken for a right, or a top for a bottom,
    // would move the cells.
    converter.LeftMargin = 150;
    converter.RightMargin = 50;
    converter.TopMargin = 200;
    converter.BottomMargin = 100;
    for (const TGridCase& test : cases) {
        SCOPED_TRACE(std::to_string(test.perPage) + (test.orientation == boPortrait ? " portrait" : " landscape"));
        converter.PicsPerPage = static_cast<uint8_t>(test.perPage);
        converter.Orientation = test.orientation;
        Layout();
        // A4 in tenths; landscape turns the page, swapping the sides.
        const int pageWidth = test.orientation == boPortrait ? 2100 : 2970;
        const int pageHeight = test.orientation == boPortrait ? 2970 : 2100;
        ASSERT_EQ(converter.Columns, test.columns);
        ASSERT_EQ(converter.Rows, test.rows);
        // A single column or row has no gap; otherwise the gap is the cell size over 20, rounded
        // to nearest with halves to even.
        EXPECT_EQ(converter.HorzGap, test.columns == 1 ? 0 : static_cast<int>(std::nearbyint(converter.CellWidth / 20.0)));
        EXPECT_EQ(converter.VertGap, test.rows == 1 ? 0 : static_cast<int>(std::nearbyint(converter.CellHeight / 20.0)));
        // Row by row from the top left; the last cell ends at the margins within rounding.
        const TRect first = converter.GetCellRect(0);
        EXPECT_EQ(first.Left, 150 + converter.HorzGap);
        EXPECT_EQ(first.Top, 200 + converter.VertGap);
        if (test.columns > 1) {
            EXPECT_EQ(converter.GetCellRect(1).Top, first.Top);
        }
        const TRect last = converter.GetCellRect(test.perPage - 1);
        // The tolerance allows up to one unit per column, and per row below, between the last cell
        // plus its gap and the margin.
        EXPECT_NEAR(last.Right + converter.HorzGap, pageWidth - 50, test.columns);
        EXPECT_NEAR(last.Bottom + converter.VertGap, pageHeight - 100, test.rows);
        // Every cell of the grid has the same size as the first.
        EXPECT_EQ(last.Width(), first.Width());
        EXPECT_EQ(last.Height(), first.Height());
    }
}

TEST_F(BookLayoutTest, BadPicturesPerPageIsAnInternalError) {
    // 3 matches none of the grids the table above lists, so BeginBook throws its internal error
    // and leaves no document being printed.
    converter.PicsPerPage = 3;
    EXPECT_TRUE(MessageOf([&] { converter.BeginBook(); }).starts_with("Internal error : TConverter.CellRect"));
    EXPECT_FALSE(converter.Pdf().Printing());
}

TEST_F(BookLayoutTest, MarginsAreCheckedAgainstTheBooksOwnPaperAndOrientation) {
    // The writer's page is still the size of an earlier small Single document.
    converter.Pdf().SetPageWidth(300);
    // With both sides at 300, a check made against the writer's page would refuse most of the
    // cases below, which fit A4.
    converter.Pdf().SetPageHeight(300);
    converter.PaperSizeName = "A4";
    EXPECT_EQ(MessageOf([&] { converter.CheckBookMargins(); }), "(no exception)");

    struct TMarginCase {
        TBookOrientation orientation;
        int left, right, top, bottom;
        bool valid;
    };
    // Margins must leave at least one unit: in portrait 1000 + 1099 = 2099 of 2100 passes and 2100
    // fails, and 1500 + 1469 = 2969 of 2970 passes. In landscape left and right share 2970, and
    // top and bottom share 2100.
    const TMarginCase cases[] = {
        {boPortrait, 1000, 1099, 100, 100, true},   {boPortrait, 1000, 1100, 100, 100, false},
        {boPortrait, 100, 100, 1500, 1469, true},   {boPortrait, 100, 100, 1500, 1470, false},
        {boLandscape, 1500, 1469, 100, 100, true},  {boLandscape, 100, 100, 1000, 1100, false},
    };
    for (const TMarginCase& test : cases) {
        converter.Orientation = test.orientation;
        converter.LeftMargin = test.left;
        converter.RightMargin = test.right;
        converter.TopMargin = test.top;
        converter.BottomMargin = test.bottom;
        EXPECT_EQ(MessageOf([&] { converter.CheckBookMargins(); }),
                  test.valid ? "(no exception)" : "Invalid book margins")
            << test.left << " " << test.right << " " << test.top << " " << test.bottom;
    }
}

// The page of a book on a custom paper, as poppler reads it back; the sides are given upright and
// turned by the orientation, and must lie within 3 to 14,400 points.
TEST_F(BookLayoutTest, ACustomPaperIsTheBooksPageWithinThePageLimits) {
    // Custom sides in tenths of a millimetre, and the page size pdfinfo must report, in points.
    struct TPaperCase {
        int width, height;
        TBookOrientation orientation;
        double pointsWide, pointsHigh;  // 72 points to 254 tenths of a millimetre
    } cases[] = {
        {1000, 2540, boPortrait, 283.46, 720},
        {1000, 2540, boLandscape, 720, 283.46},
        {MaxPaperSide, MaxPaperSide, boPortrait, 14400, 14400},
        {500, MinPaperSide, boPortrait, 141.73, 3.12},
    };
    converter.PaperSizeName = CustomPaperName;
    // Margins of one unit on every side, so even the smallest page keeps some room inside.
    converter.LeftMargin = converter.RightMargin = converter.TopMargin = converter.BottomMargin = 1;
    // No caption fits a page 1.1 mm high beside its picture.
    converter.PicNamesPos = cpHidden;
    // 1000 tenths = 100 mm = 283.46 points and 2540 tenths = 10 inches = 720 points; landscape
    // swaps the two.
    for (const TPaperCase& test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + " x " + std::to_string(test.height));
        converter.CustomPaperWidth = test.width;
        converter.CustomPaperHeight = test.height;
        converter.Orientation = test.orientation;
        // EndDoc finishes the book, so pdfinfo reads a complete file.
        converter.BeginBook();
        converter.Pdf().EndDoc();
        const std::string info = RunTool("pdfinfo " + Quoted(folder.Path("layout.pdf"))).output;
        double wide = 0, high = 0;
        const size_t at = info.find("Page size:");
        ASSERT_NE(at, std::string::npos) << info;
        // pdfinfo prints "Page size: W x H pts"; sscanf reads the two numbers after the label.
        ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &wide, &high), 2) << info;
        EXPECT_NEAR(wide, test.pointsWide, 0.5);
        EXPECT_NEAR(high, test.pointsHigh, 0.5);
    }
    // One unit outside either bound is refused when the book begins, and no document is left open.
    for (const auto& [width, height] : {std::pair{MinPaperSide - 1, 2000}, std::pair{2000, MaxPaperSide + 1}}) {
        converter.CustomPaperWidth = width;
        converter.CustomPaperHeight = height;
        EXPECT_NE(MessageOf([&] { converter.BeginBook(); }), "(no exception)") << width << " x " << height;
        EXPECT_FALSE(converter.Pdf().Printing());
    }
}

TEST_F(BookLayoutTest, LengthsForDisplay) {
    // Metric shows centimetres, so 254 tenths are 2.54; otherwise inches, with 254 tenths to the
    // inch.
    converter.Metric = true;
    EXPECT_DOUBLE_EQ(converter.TenthsToDisplay(254), 2.54);
    EXPECT_EQ(converter.DisplayToTenths(2.545), 254);  // 254.5 rounds to even
    EXPECT_EQ(converter.GetLengthFormat(), "0.0");
    EXPECT_DOUBLE_EQ(converter.InchesToDisplay(1), 2.54);
    converter.Metric = false;
    EXPECT_DOUBLE_EQ(converter.TenthsToDisplay(254), 1);
    EXPECT_EQ(converter.DisplayToTenths(1), 254);
    EXPECT_EQ(converter.GetLengthFormat(), "0.00");
    EXPECT_DOUBLE_EQ(converter.InchesToDisplay(1), 1);
}

}  // namespace
