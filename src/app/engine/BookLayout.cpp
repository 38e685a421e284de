// The layout of the pages: the book's grid of cells with their captions and outline entries, and
// the picture placed in its cell or on its page, from its picture source or the decoded bitmap.
#include <cmath>
#include <string>

#include "app/engine/Converter.h"
#include "app/engine/ConverterPic.h"
#include "imaging/io/KestovaIO.h"
#include "pdf/PdfKalmora.h"
#include "tzlib/Errors.h"

namespace {

// nearbyint rounds in the current rounding mode, which by default is to nearest with halves to
// even: 47.5 gives 48, 46.5 gives 46.
int Round(double x) { return static_cast<int>(std::nearbyint(x)); }

// Tenths of a millimetre as text: 125 gives "12.5 mm".
std::string Millimetres(int tenths) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " mm";
}

}  // namespace

// The number of pictures a page becomes short side by long side, and portrait runs the long side
// down the page. Six in portrait give 2 columns and 3 rows; in landscape they give 3 columns and 2
// rows. Counts outside the table raise an error.
void TConverter::SetGrid() {
    int shortSide, longSide;
    switch (PicsPerPage) {
        case 1: shortSide = 1, longSide = 1; break;
        case 2: shortSide = 1, longSide = 2; break;
        case 4: shortSide = 2, longSide = 2; break;
        case 6: shortSide = 2, longSide = 3; break;
        case 8: shortSide = 2, longSide = 4; break;
        case 12: shortSide = 3, longSide = 4; break;
        case 24: shortSide = 4, longSide = 6; break;
        default: RaiseBrelvantError(2, "TConverter.CellRect");
    }
    const bool portrait = Orientation == boPortrait;
    Columns = portrait ? shortSide : longSide;
    Rows = static_cast<uint8_t>(portrait ? longSide : shortSide);
}

void TConverter::BeginBook() {
    SetGrid();
    ApplyBookPaper();
    // The paper must be set first, since cell sizes divide what the margins leave of the page. A
    // width of 2100 with margins of 100 and 2 columns gives (2100 - 200) / 2 = 950, and a gap of
    // 48 on each side.
    CellWidth = Round(double(pdf_->PageWidth() - LeftMargin - RightMargin) / Columns);
    CellHeight = Round(double(pdf_->PageHeight() - TopMargin - BottomMargin) / Rows);
    HorzGap = Columns == 1 ? 0 : Round(CellWidth / 20.0);
    VertGap = Rows == 1 ? 0 : Round(CellHeight / 20.0);
    pdf_->BeginDoc();
    TPdfCanvas& canvas = pdf_->Canvas();
    canvas.GetFont().Assign(PicNamesFont);
    // Caption heights, twice a capital's height in each font, are measured on the canvas BeginDoc
    // has opened; CheckPictureRoom needs them, so it comes last.
    NameCaptionHeight = 2 * canvas.TextHeight("A");
    canvas.GetFont().Assign(PicDatesFont);
    DateCaptionHeight = 2 * canvas.TextHeight("A");
    CheckPictureRoom();
}

void TConverter::CheckPictureRoom() const {
    // Room is what a cell keeps inside its gaps on both sides. Captions that are shown must leave
    // some of that height, and an exact fill counts as none.
    const int cellWidth = CellWidth - 2 * HorzGap, cell = CellHeight - 2 * VertGap;
    if (cellWidth <= 0 || cell <= 0)
        throw Exception("The margins leave no room for the pictures: at " + std::to_string(PicsPerPage) +
                        " pics a page, cells are " + Millimetres(cellWidth) + " wide and " + Millimetres(cell) +
                        " high. Choose smaller margins or fewer pics per page.");
    const int captions = (PicNamesPos == cpHidden ? 0 : NameCaptionHeight) + (PicDatesPos == cpHidden ? 0 : DateCaptionHeight);
    if (captions < cell) return;
    throw Exception("The captions leave no room for the pictures: they take " + Millimetres(captions) + " of cells " +
                    Millimetres(cell) + " high. Choose smaller caption fonts or fewer pics per page.");
}

TRect TConverter::GetCellRect(int slot) const {
    // Slots fill row by row from the top left: slot 3 of a 2-column grid is column 1, row 1. Each
    // cell is inset by its gaps, so neighbouring pictures sit two gaps apart.
    const int c = slot % Columns, r = slot / Columns;
    return Rect(c * CellWidth + LeftMargin + HorzGap, r * CellHeight + TopMargin + VertGap,
                (c + 1) * CellWidth + LeftMargin - HorzGap, (r + 1) * CellHeight + TopMargin - VertGap);
}

void TConverter::DrawCaption(const TRect& box, const std::string& text, const TFont& font) {
    TPdfCanvas& canvas = pdf_->Canvas();
    canvas.GetFont().Assign(font);
    canvas.TextBox(box.Left, box.Top, box.Right, box.Bottom, 2, 2, text);
}

void TConverter::PlacePicture(const TConverterPic& pic, const TRect& rect) {
    TRect picture = rect;
    if (Mode == cmBook) {
        const std::string name = pic.GetCaptionName();
        int y = rect.Top;
        // Captions above stack down from the cell top, names first; captions below stack up from
        // the bottom, dates lowest. What is left between them holds the picture, and its top left
        // anchors the outline entry.
        if (PicNamesPos == cpAbove) {
            DrawCaption(Rect(rect.Left, y, rect.Right, y + NameCaptionHeight), name, PicNamesFont);
            y += NameCaptionHeight;
        }
        if (PicDatesPos == cpAbove) {
            DrawCaption(Rect(rect.Left, y, rect.Right, y + DateCaptionHeight), pic.GetDateText(), PicDatesFont);
            y += DateCaptionHeight;
        }
        picture.Top = y;
        y = rect.Bottom;
        if (PicDatesPos == cpUnder) {
            DrawCaption(Rect(rect.Left, y - DateCaptionHeight, rect.Right, y), pic.GetDateText(), PicDatesFont);
            y -= DateCaptionHeight;
        }
        if (PicNamesPos == cpUnder) {
            DrawCaption(Rect(rect.Left, y - NameCaptionHeight, rect.Right, y), name, PicNamesFont);
            y -= NameCaptionHeight;
        }
        picture.Bottom = y;
        pdf_->Canvas().AddBookmark(picture.Left, picture.Top, name, 1, true);
    }
    // A JPEG picture goes in from its own source's data; any other kind comes from the bitmap the
    // input/output object decoded.
    if (pic.Kind == pkJpeg)
        pdf_->Canvas().StretchDrawJpeg(picture, pic.Source().Jpeg());
    else
        pdf_->Canvas().StretchDraw(picture, IO().GetTBitmap());
}
