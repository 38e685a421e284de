// Text box layout: line breaks, alignment, page breaks under a style, and where poppler finds the text.
#include <gtest/gtest.h>

#include <regex>

#include "PdfTestSupport.h"
#include "pdf/PdfKalmora.h"
#include "pdf/PdfLineBreak.h"
#include "pdf/PdfStyle.h"

namespace {

// One word as pdftotext -bbox reports it: its text, then its bounding box in points.
struct TWordBox {
    std::string word;
    double xMin, yMin, xMax, yMax;  // points from the top left corner
};

// Runs pdftotext with output to standard output ("-") and collects every word element in document
// order. The word text is taken as written in the output, so entities are not decoded.
std::vector<TWordBox> WordBoxes(const std::string& pdfPath) {
    const std::string html = RunTool("pdftotext -bbox " + Quoted(pdfPath) + " -").output;
    // Capture groups 1 to 4 are the coordinates and group 5 is the text, which is why the braced
    // initialiser below lists group 5 first.
    static const std::regex word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    std::vector<TWordBox> boxes;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
        boxes.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return boxes;
}

// Every character one unit wide, the Hebrew letters of code page 1255 (0xE0..0xFA) right to left.
TEST(PdfLineBreak, LinesEndAtBreaksSeparatorsOrTheWidth) {
    // Every byte is 10 pixels wide, and the plain metrics divide a pixel sum by 10, so each
    // character counts as one unit of width.
    const std::vector<int> widths(256, 10);
    TRtlTable hebrew{};
    for (int c = 0xE0; c <= 0xFA; ++c) hebrew[size_t(c)] = true;
    const TLineMetrics plain{widths, [](int64_t pixels, size_t) { return int(pixels / 10); }};
    // Same widths and width function as plain, but with the Hebrew table, so direction changes and
    // separators beside Hebrew letters can be tested.
    const TLineMetrics rtl{widths, plain.width, &hebrew};
    // Adds one unit between neighbouring characters, so a run of n characters counts 2n-1: "abcd"
    // is 4+3=7 and fits width 7, while "abcde" is 9 and does not.
    const TLineMetrics spaced{widths, [](int64_t pixels, size_t length) { return int(pixels / 10 + length - 1); }};
    // Each case holds its metrics by reference; the three metrics objects above outlive the array.
    // consumed is how many bytes of text the returned lines account for, line breaks included.
    struct {
        const char* name;
        std::string text;
        int width;
        size_t maxLines;
        const TLineMetrics& metrics;
        std::vector<std::string> lines;
        size_t consumed;
    } const cases[] = {
        {"fits", "short", 10, 9, plain, {"short"}, 5},
        {"after the blank", "one two three", 8, 9, plain, {"one two ", "three"}, 13},
        {"after other separators", "a-b/c:d;e", 4, 9, plain, {"a-b/", "c:d;", "e"}, 9},
        {"a long word is cut", "abcdefghij", 4, 9, plain, {"abcd", "efgh", "ij"}, 10},
        {"no break at the first character", "-abcdef", 4, 9, plain, {"-abc", "def"}, 7},
        {"line breaks are dropped", "a\r\nb\nc\rd", 10, 9, plain, {"a", "b", "c", "d"}, 8},
        {"an empty line", "a\n\nb", 10, 9, plain, {"a", "", "b"}, 4},
        {"the line count limits", "one two three four", 4, 2, plain, {"one ", "two "}, 8},
        {"narrower than a character", "abc", 0, 9, plain, {"a", "b", "c"}, 3},
        {"spacing counts", "abcdef", 7, 9, spaced, {"abcd", "ef"}, 6},
        {"a separator between Latin letters is no break", "ab cd\xE0\xE1", 5, 9, rtl, {"ab cd", "\xE0\xE1"}, 7},
        {"a separator beside a Hebrew letter breaks", "\xE0\xE1 \xE2\xE3\xE4", 4, 9, rtl, {"\xE0\xE1 ", "\xE2\xE3\xE4"}, 6},
        {"a direction change breaks", "abc\xE0\xE1\xE2", 5, 9, rtl, {"abc", "\xE0\xE1\xE2"}, 6},
    };
    // Besides lines and consumed, starts must hold one offset per line and the first line must
    // start at byte 0. For example, "line breaks are dropped" consumes all 8 bytes, because \r\n
    // counts as a single break. "the line count limits" stops at 8, the length of "one two ".
    for (const auto& c : cases) {
        const TBrokenLines broken = BreakLines(c.text, c.width, c.maxLines, c.metrics);
        EXPECT_EQ(broken.lines, c.lines) << c.name;
        EXPECT_EQ(broken.consumed, c.consumed) << c.name;
        ASSERT_EQ(broken.starts.size(), broken.lines.size()) << c.name;
        EXPECT_EQ(broken.starts[0], 0u) << c.name;
    }
}

// Each test starts a document on box.pdf in its own scratch folder. TearDown calls Abort whether
// or not the test already ended the document through End.
class PdfTextBox : public ::testing::Test {
protected:
    void SetUp() override {
        pdf.SetFileName(Path());
        pdf.BeginDoc();
    }
    void TearDown() override { pdf.Abort(); }
    // Finishes the document, has qpdf check the file, and returns the raw bytes so that Shown can
    // scan the page content.
    std::string End() {
        pdf.EndDoc();
        EXPECT_TRUE(QpdfChecks(Path()));
        return ReadFile(Path());
    }
    // The strings shown by the page content, in order.
    static std::vector<std::string> Shown(const std::string& file) {
        std::vector<std::string> shown;
        // Matches a literal string operand followed by Tj on its own line. Backslash escapes, \)
        // among them, are allowed inside the string. The captured text keeps its escapes as
        // written.
        static const std::regex show(R"(\n\(((?:[^\\)]|\\.)*)\) Tj\n)");
        for (auto it = std::sregex_iterator(file.begin(), file.end(), show); it != std::sregex_iterator(); ++it)
            shown.push_back((*it)[1]);
        return shown;
    }
    std::string Path() const { return scratch.Path("box.pdf"); }
    TPdfCanvas& Canvas() { return pdf.Canvas(); }
    TScratchFolder scratch;
    TPdfKalmora pdf;
    // 72 points per inch over 254 tenths of a millimetre per inch converts the canvas's
    // tenth-millimetre coordinates into poppler's points.
    static constexpr double PointsPerTenth = 72.0 / 254;
};

// TextBox takes left, top, right and bottom in tenths, then a horizontal and a vertical alignment
// code, then the text, and returns how many characters it could not place. In these calls 0 puts
// the line at the left or top, 1 at the right or bottom and 2 in the centre. Every call here
// expects 0 back.
TEST_F(PdfTextBox, ACaptionIsCentredInItsBox) {
    // Poppler measures a word from its own idea of the font's ascent, so heights are compared
    // with a line placed at the top of the same box.
    EXPECT_EQ(Canvas().TextBox(600, 100, 1100, 300, 0, 0, "Top"), 0);
    EXPECT_EQ(Canvas().TextBox(0, 100, 500, 300, 2, 2, "Caption"), 0);
    EXPECT_EQ(Canvas().TextBox(1200, 100, 1700, 300, 0, 1, "Bottom"), 0);
    EXPECT_EQ(Canvas().TextBox(1000, 1000, 1500, 1010, 1, 2, "Right"), 0);
    End();
    const auto boxes = WordBoxes(Path());
    ASSERT_EQ(boxes.size(), 4u);
    // Differences from the "Top" word, placed at the same box top of 100, cancel out poppler's
    // ascent offset.
    const double top = boxes[0].yMin;
    // Centred between 0 and 500; its line of 39 tenths centred between 100 and 300 starts at 180.
    EXPECT_NEAR((boxes[1].xMin + boxes[1].xMax) / 2, 250 * PointsPerTenth, 0.5);
    EXPECT_NEAR(boxes[1].yMin - top, 80 * PointsPerTenth, 0.01);
    // Bottom alignment in the box from 100 to 300: 300 minus one line of 39 gives 261, which is
    // 161 below the top line.
    EXPECT_NEAR(boxes[2].yMin - top, 161 * PointsPerTenth, 0.01);
    // A box lower than its line starts the line at its top; right alignment ends it at the right edge.
    EXPECT_NEAR(boxes[3].xMax, 1500 * PointsPerTenth, 0.5);
    // The box from 1000 to 1010 is lower than a line of 39, so the line starts at 1000, which is
    // 900 below the top line at 100.
    EXPECT_NEAR(boxes[3].yMin - top, 900 * PointsPerTenth, 0.01);
}

TEST_F(PdfTextBox, LineBreaksSplitWithoutTheBreakCharacters) {
    // A bottom of 0 does not stop any of the four lines from being shown.
    Canvas().TextBox(0, 100, 2000, 0, 0, 0, "one\r\ntwo\nthree\rfour");
    EXPECT_EQ(Shown(End()), (std::vector<std::string>{"one", "two", "three", "four"}));
}

TEST_F(PdfTextBox, LongTextBreaksAfterSeparatorsAndCutsLongWords) {
    struct {
        std::string text, widest;
    } const cases[] = {
        {"alpha beta gamma-delta epsilon/zeta eta", "alpha beta "},
        {"Supercalifragilisticexpialidocious", "Supercal"},
    };
    for (const auto& c : cases) {
        // The first case's End finished the document, so the second case opens a new one before it
        // measures and draws.
        if (!pdf.Printing()) pdf.BeginDoc();
        // The width is exactly that of the expected first line, so that line must fill the box.
        const int width = Canvas().TextWidth(c.widest);
        Canvas().TextBox(0, 100, width, 0, 0, 0, c.text);
        const bool words = c.text.find(' ') != std::string::npos;
        const auto shown = Shown(End());
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(shown[0], c.widest);
        std::string joined;
        for (size_t i = 0; i < shown.size(); ++i) {
            joined += shown[i];
            // A document is opened only to measure each line with TextWidth, and it is aborted
            // again at the end of each pass.
            pdf.BeginDoc();
            EXPECT_LE(Canvas().TextWidth(shown[i]), width) << shown[i];
            if (i + 1 < shown.size()) {
                // The current line plus the first character of the next line, used for the case
                // without separators.
                const std::string longer = shown[i] + shown[i + 1][0];
                // Each line ends where the next character would not fit, or at a separator.
                if (words) {
                    EXPECT_NE(std::string(" -/").find(shown[i].back()), std::string::npos) << shown[i];
                } else {
                    EXPECT_GT(Canvas().TextWidth(longer), width) << longer;
                }
            }
            pdf.Abort();
        }
        // Joining the lines must give back the text, so no character is lost or repeated at a
        // break, and separators stay at the end of the line before.
        EXPECT_EQ(joined, c.text);
    }
}

TEST_F(PdfTextBox, ABoxKeepsTheLinesThatFitAndCountsTheRest) {
    const std::string text = "one two three four five six";
    // The box is just wide enough for "one two ", so each line holds at most two words.
    const int width = Canvas().TextWidth("one two ");
    // Lower than a line: still one line.
    const int left = Canvas().TextBox(0, 100, width, 110, 0, 0, text);
    EXPECT_EQ(left, int(text.size() - std::string("one two ").size()));
    // Room for two lines of 39 tenths.
    EXPECT_EQ(Canvas().TextBox(0, 200, width, 290, 0, 0, text), int(text.size() - std::string("one two three ").size()));
    // Empty text leaves nothing over and shows no string, which is why the expected list below has
    // only three entries.
    EXPECT_EQ(Canvas().TextBox(0, 400, width, 500, 0, 0, ""), 0);
    EXPECT_EQ(Shown(End()), (std::vector<std::string>{"one two ", "one two ", "three "}));
}

TEST_F(PdfTextBox, ZeroTopContinuesBelowThePreviousBox) {
    Canvas().TextBox(0, 100, 2000, 0, 0, 0, "first");
    Canvas().TextBox(0, 0, 2000, 0, 0, 0, "second");
    End();
    const auto boxes = WordBoxes(Path());
    ASSERT_EQ(boxes.size(), 2u);
    // A box with a top of 0 is placed one line height (39 tenths) below the line of the box before
    // it.
    EXPECT_NEAR(boxes[1].yMin - boxes[0].yMin, 39 * PointsPerTenth, 0.01);
}

TEST_F(PdfTextBox, ABoxNarrowerThanACharacterStillAdvances) {
    // Width 1 is narrower than any character, yet every character still gets a line of its own, so
    // nothing is left over.
    EXPECT_EQ(Canvas().TextBox(0, 100, 1, 0, 0, 0, "abc"), 0);
    TPdfStyle& style = Canvas().AddStyle("body");
    style.Params().SetText("TopMargin=100\n");
    Canvas().SetCurrentStyle("body");
    // With a style set, a box with a top of 0 and the same narrow width still places all three
    // characters.
    EXPECT_EQ(Canvas().TextBox(0, 0, 1, 0, 0, 0, "xyz"), 0);
    EXPECT_EQ(Shown(End()), (std::vector<std::string>{"a", "b", "c", "x", "y", "z"}));
}

TEST_F(PdfTextBox, AStyledBoxBreaksPagesAtItsMargins) {
    TPdfStyle& style = Canvas().AddStyle("body");
    style.Params().SetText("TopMargin=200\nBottomMargin=300\nLeftMargin=100\nFontName=Liberation Serif\n");
    Canvas().SetCurrentStyle("body");
    std::string text;
    // 200 lines of two words each, so poppler should find 400 words spread over several pages.
    for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + "\n";
    int pages = 0;
    // Counts the page breaks that the box makes. pdfinfo reports one page more, because the first
    // page was begun without this event.
    pdf.OnNewPage = [&](TObject*) { ++pages; };
    EXPECT_EQ(Canvas().TextBox(100, 200, 1800, 0, 0, 0, text), 0);
    const std::string file = End();
    EXPECT_GE(pages, 3);
    EXPECT_TRUE(Contains(RunTool("pdfinfo " + Quoted(Path())).output, "Pages:           " + std::to_string(pages + 1)));
    const auto boxes = WordBoxes(Path());
    ASSERT_EQ(boxes.size(), 400u);
    double lowest = 0;
    for (const auto& box : boxes) {
        lowest = std::max(lowest, box.yMax);
        // No word starts above the 200-tenth top margin, with half a point allowed for poppler's
        // ascent.
        EXPECT_GE(box.yMin, 200 * PointsPerTenth - 0.5) << box.word;
    }
    // The lowest word ends above 2970 less the 300-tenth bottom margin.
    EXPECT_LE(lowest, (2970 - 300) * PointsPerTenth);
}

TEST_F(PdfTextBox, AnAbortFromTheNewPageEventEndsTheStyledBox) {
    TPdfStyle& style = Canvas().AddStyle("body");
    style.Params().SetText("TopMargin=100\nBottomMargin=2500\n");
    Canvas().SetCurrentStyle("body");
    int messageRuns = 0;
    pdf.ProcessMessages = [&] { ++messageRuns; };
    // Aborting from inside the event makes the box stop at the first page break.
    pdf.OnNewPage = [&](TObject*) { pdf.Abort(); };
    std::string text;
    for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + "\n";
    // Lines 0 to 11 fit above the bottom margin; the rest are not written.
    EXPECT_EQ(Canvas().TextBox(0, 0, 2000, 0, 0, 0, text), int(text.size() - text.find("line 12")));
    EXPECT_FALSE(pdf.Printing());
    EXPECT_EQ(messageRuns, 0);  // the abort came before the page's messages
    // Once the document is aborted, drawing and NewPage have no effect, and no file is left in the
    // scratch folder.
    Canvas().TextOut(0, 0, "ignored");
    pdf.NewPage();
    EXPECT_EQ(scratch.Files(), std::vector<std::string>{});
    // The handler is cleared first, or the NewPage below would abort the new document too.
    pdf.OnNewPage = nullptr;
    pdf.BeginDoc();
    pdf.NewPage();
    EXPECT_EQ(messageRuns, 2);  // once per page
}

TEST_F(PdfTextBox, APendingDestinationMarksTheFirstLine) {
    // A pending destination name is taken by the next text that is drawn.
    Canvas().DestinationName = "caption1";
    Canvas().TextBox(300, 400, 2000, 0, 0, 0, "Marked\nnot marked");
    // The box consumes the name and attaches it only to its first line, so exactly one "caption"
    // destination exists.
    EXPECT_TRUE(Canvas().DestinationName.empty());
    End();
    const std::string dests = RunTool("pdfinfo -dests " + Quoted(Path())).output;
    EXPECT_TRUE(Contains(dests, "\"caption1\"")) << dests;
    EXPECT_EQ(CountOf(dests, "\"caption"), 1u);
}

TEST_F(PdfTextBox, RightToLeftLinesEndAtTheRightEdge) {
    Canvas().GetFont().Name = "Liberation Sans";
    Canvas().GetFont().Charset = HEBREW_CHARSET;
    // Hebrew charset with horizontal code 1: the line must end at the box's right edge at 1000,
    // within one point.
    Canvas().TextBox(0, 100, 1000, 0, 1, 0, "שלום עולם");
    End();
    const auto boxes = WordBoxes(Path());
    ASSERT_FALSE(boxes.empty());
    double right = 0;
    for (const auto& box : boxes) right = std::max(right, box.xMax);
    EXPECT_NEAR(right, 1000 * PointsPerTenth, 1);
}

}  // namespace
