/*
 * Turns drawing calls (text, lines, pictures, links, bookmarks, named destinations and styles)
 * into PDF content-stream lines and objects, written through output_ and encrypted with the
 * owner's security. BeginDocument writes the header and info dictionary. StartPage and EndPage
 * bracket each page: lines gather in contentLines_ until EndPage writes them as one stream, then
 * the images still pending, then the page dictionary. EndDocument closes the last page, warns
 * about link targets never defined and hands fonts, images, outlines, names and fields to
 * TPdfClosingObjects. The drawing and marking methods run inside owner_.Guarded and call
 * CheckDocument first, and take coordinates in the owner's units, measured down from the page top.
 */
#include "PdfCanvas.h"

#include <sys/stat.h>
#include <unistd.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "PdfClosingObjects.h"
#include "PdfErrors.h"
#include "PdfField.h"
#include "PdfFont.h"
#include "PdfImage.h"
#include "PdfLinks.h"
#include "PdfSecurity.h"
#include "PdfStyle.h"
#include "platform/FontService.h"
#include "platform/Jpeg.h"
#include "platform/Paths.h"
#include "platform/Prompter.h"

namespace {

// Used only to convert the font angle between degrees and the radians kept in fontAngle_.
constexpr double Pi = 3.14159265358979323846;

// nearbyint follows the current rounding mode; in the default mode halves go to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
int Rounded(double value) { return static_cast<int>(std::nearbyint(value)); }

// True only for an existing regular file; a directory or a failing stat gives false, which sends
// the name to the picture reader.
bool IsFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}


// Everything before the last slash, so "a/b/c.pdf" gives "a/b"; a name without a slash, or one
// whose only slash is the first character, gives an empty folder.
std::string FolderOf(const std::string& fileName) {
    const size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash);
}

}  // namespace

TPdfCanvas::TPdfCanvas(TPdfDocumentState& owner) : owner_(owner) { ResetTextState(); }

// Downloaded pictures live until the canvas dies; unlink errors are ignored.
TPdfCanvas::~TPdfCanvas() {
    for (const std::string& file : downloadedFiles_) ::unlink(file.c_str());
}

// Only the stored values change: no Tc is written here, so a caller that needs the content stream
// to follow must emit the spacing itself first, as SetCurrentStyle does.
void TPdfCanvas::ResetTextState() {
    font_ = TFont();
    font_.Name = "Arial";
    font_.Size = 10;
    font_.Color = clBlack;
    font_.Charset = DEFAULT_CHARSET;
    font_.Style = 0;
    characterSpacing_ = 0;
    fontAngle_ = 0;
    lineSpacing_ = 0;
    currentStyle_ = nullptr;
}

// Clears all per-document collections and drawing state. Both image alignments return to 2, which
// the align step in PlaceImage treats as centring. The width cache, the downloaded files and the
// page count are left as they are.
void TPdfCanvas::Reset() {
    fonts_.clear();
    styles_.clear();
    images_.clear();
    pendingImages_.clear();
    names_.clear();
    linkTargets_.clear();
    outlineRoot_ = TBookmark();
    fields_.clear();
    output_.Reset();
    pageObjects_.clear();
    contentLines_.clear();
    annotations_.clear();
    ResetTextState();
    brush_ = TBrush();
    pen_ = TPen();
    ImageHorzAlign = ImageVertAlign = 2;
    currentX_ = currentY_ = 0;
    DestinationName.clear();
}

// The abort test comes first, so an aborted job makes callers skip silently and never reports
// SNotOpened.
bool TPdfCanvas::CheckDocument() const {
    if (owner_.Aborted()) return false;
    if (!owner_.Printing()) throw EPdfError(SNotOpened);
    return true;
}

// A single slot: a second SaveState overwrites the first. Spacing, angle and style are not saved.
void TPdfCanvas::SaveState() {
    savedFont_ = font_;
    savedBrush_ = brush_;
    savedPen_ = pen_;
}

void TPdfCanvas::RestoreState() {
    font_ = savedFont_;
    brush_ = savedBrush_;
    pen_ = savedPen_;
}

// An equal value writes nothing. While no document is printing, only the value is stored, and
// StartPage emits it when the next page begins.
void TPdfCanvas::SetCharacterSpacing(int spacing) {
    if (spacing == characterSpacing_) return;
    characterSpacing_ = spacing;
    if (owner_.Printing() && !owner_.Aborted()) AddLine(FormatNumber(X(spacing)) + " Tc");
}

// fontAngle_ is held in radians; DrawLine and DrawRule take its sine and cosine directly.
double TPdfCanvas::FontAngle() const { return fontAngle_ * 180 / Pi; }

void TPdfCanvas::SetFontAngle(double degrees) { fontAngle_ = degrees * Pi / 180; }

// The output switch can only change while no document is printing.
void TPdfCanvas::SetEnableOutput(bool enabled) {
    owner_.Guarded([&] {
        if (owner_.Printing()) throw EPdfError(SCantModifyWhenOpened, "EnableOutput");
        output_.SetEnabled(enabled);
    });
}

// A pure scale with no offset, so it also serves for widths, sizes and line thickness.
double TPdfCanvas::X(double x) const { return x * owner_.UnitToPoints(); }

// Flips the axis, since PDF y grows upward: with a page height of 297, y = 10 and 2.835 points per
// unit, the result is 287 × 2.835.
double TPdfCanvas::Y(double y) const { return (owner_.PageHeight() - y) * owner_.UnitToPoints(); }

// Each channel is scaled to 0..1, so 255 becomes 1 and 0 becomes 0; op is "rg" for the fill colour
// or "RG" for the stroke colour.
std::string TPdfCanvas::Color(TColor color, const char* op) const {
    const TColor rgb = ColorToRGB(color);
    return FormatNumber(GetRValue(rgb) / 255.0) + " " + FormatNumber(GetGValue(rgb) / 255.0) + " " +
           FormatNumber(GetBValue(rgb) / 255.0) + " " + op;
}

// Passes the document security so strings belonging to an object can be encrypted with its number;
// content-stream text passes 0.
std::string TPdfCanvas::EncodeText(const std::string& bytes, const TRtlTable* table, int objectNumber) const {
    return ::EncodeText(bytes, table, objectNumber, &owner_.Security());
}

// For strings shown with a font: UTF-8 is first narrowed to the document's ANSI code page.
std::string TPdfCanvas::Encode(const std::string& utf8, int objectNumber) const {
    return EncodeText(ToCodePage(utf8, owner_.AnsiCodePage()), nullptr, objectNumber);
}

// For metadata and other text strings, which use TextStringBytes instead of a code page.
std::string TPdfCanvas::EncodeTextString(const std::string& utf8, int objectNumber) const {
    return EncodeText(TextStringBytes(utf8), nullptr, objectNumber);
}

// --- Fonts and measuring

int TPdfCanvas::FontCodePage(const TFont& font) const {
    // The charset is resolved against the ANSI code page and the face name before being mapped to
    // a code page.
    return CodePageOfCharset(ResolveCharset(font.Charset, owner_.AnsiCodePage(), font.Name));
}

// Any non-zero table index marks a right-to-left charset.
bool TPdfCanvas::IsRightToLeft(const TFont& font) const {
    return RtlIndexOfCharset(ResolveCharset(font.Charset, owner_.AnsiCodePage(), font.Name)) != 0;
}

const TRtlTable& TPdfCanvas::RtlOf(const TFont& font) const {
    return RtlTable(RtlIndexOfCharset(ResolveCharset(font.Charset, owner_.AnsiCodePage(), font.Name)));
}

std::string TPdfCanvas::FontBytes(const std::string& utf8) const { return ToCodePage(utf8, FontCodePage(font_)); }

// Cached by face, bold and italic bits, code page and pixels per em; underline and strikeout do
// not change widths and stay out of the key. The table is indexed by byte value, so BytesWidth
// expects an entry for each of the 256 bytes. A PDF error passes through unchanged; any other
// library exception becomes SInternalError.
const std::vector<int>& TPdfCanvas::Widths(const TFont& font, int pixelsPerEm) {
    const int codePage = FontCodePage(font);
    const std::string key = font.Name + "|" + std::to_string(font.Style & (fsBold | fsItalic)) + "|" +
                            std::to_string(codePage) + "|" + std::to_string(pixelsPerEm);
    auto found = widthCache_.find(key);
    if (found != widthCache_.end()) return found->second;
    std::vector<int> widths;
    try {
        widths = TFontFace::Find(font.Name, font.Style & fsBold, font.Style & fsItalic)->CharWidths(codePage, pixelsPerEm);
    } catch (const EPdfError&) {
        throw;
    } catch (const Exception&) {
        throw EPdfError(SInternalError, "GetCharABCWidths");
    }
    return widthCache_.emplace(key, std::move(widths)).first->second;
}

// Widths are taken at ten times the point size and the sum is divided by 10 after unit conversion,
// which keeps fractional widths. Character spacing is added once per gap between bytes: three
// bytes with spacing 2 add 4.
int TPdfCanvas::BytesWidth(const std::string& bytes) {
    const std::vector<int>& widths = Widths(font_, PixelsPerEm(std::abs(font_.Size) * 10));
    int64_t pixels = 0;
    for (const char c : bytes) pixels += widths[static_cast<unsigned char>(c)];
    return Rounded(pixels * owner_.PixelsToUnit() / 10 + (double(bytes.size()) - 1) * characterSpacing_);
}

int TPdfCanvas::TextWidth(const std::string& text) {
    // Returns 1 when the job was aborted, so layout code never divides by zero.
    return owner_.Guarded([&] { return CheckDocument() ? BytesWidth(FontBytes(text)) : 1; });
}

// The text is not looked at: the height comes from the face metrics at 100 times the size, divided
// back by 100.
int TPdfCanvas::TextHeight(const std::string&) {
    return owner_.Guarded([&] {
        if (!CheckDocument()) return 1;
        TTextMetrics metrics;
        try {
            metrics = TFontFace::Find(font_.Name, font_.Style & fsBold, font_.Style & fsItalic)
                          ->TextMetrics(PixelsPerEm(std::abs(font_.Size) * 100));
        } catch (const Exception&) {
            throw EPdfError(SInternalError, "GetTextMetrics");
        }
        return Rounded(metrics.Height * owner_.PixelsToUnit() / 100);
    });
}

// Fonts are found by a linear search on FontKey. A new font takes the current count as its index
// and a snapshot of the owner's embedding settings at that moment.
TPdfFont& TPdfCanvas::FontFor(const TFont& font) {
    const std::string key = FontKey(font);
    for (const auto& existing : fonts_)
        if (existing->Key() == key) return *existing;
    const TPdfFontSettings settings{owner_.EmbedFonts(), &owner_.NonEmbeddedFonts(), &owner_.SymbolFaces(),
                                    owner_.AnsiCodePage(), ScreenDpi()};
    fonts_.push_back(std::make_unique<TPdfFont>(font, int(fonts_.size()), settings, output_, owner_.Security()));
    return *fonts_.back();
}

// --- Text

void TPdfCanvas::TextOut(int x, int y, const std::string& text) {
    owner_.Guarded([&] {
        if (CheckDocument()) DrawLine(x, y, FontBytes(text));
    });
}

// Each call is a self-contained BT/ET block carrying its own font, size and colour, so no text
// state leaks between calls apart from Tc.
void TPdfCanvas::DrawLine(int x, int y, const std::string& bytes) {
    TPdfFont& font = FontFor(font_);
    const int size = std::abs(font_.Size);
    // For right-to-left text x names the right end, so the start moves left by the measured width.
    if (font.IsRightToLeft()) x -= BytesWidth(bytes);
    const double px = X(x);
    // y names the top of the text: the baseline lies size × ascent points below it.
    const double py = Y(y) - size * font.AscentPerPoint();
    AddLine("BT");
    AddLine(font.ResourceName() + " " + std::to_string(size) + " Tf");
    AddLine(Color(font_.Color, "rg"));
    const double c = std::cos(fontAngle_), s = std::sin(fontAngle_);
    // A rotated line sets the whole text matrix with cos, sin, -sin, cos; an unrotated one only
    // moves with Td.
    if (fontAngle_ != 0)
        AddLine(FormatNumber(c) + " " + FormatNumber(s) + " " + FormatNumber(-s) + " " + FormatNumber(c) + " " +
                FormatNumber(px) + " " + FormatNumber(py) + " Tm");
    else
        AddLine(FormatNumber(px) + " " + FormatNumber(py) + " Td");
    AddLine(EncodeText(bytes, font.IsRightToLeft() ? &font.Rtl() : nullptr, 0) + " Tj");
    AddLine("ET");
    if (!(font_.Style & (fsUnderline | fsStrikeOut))) return;
    // The rule length is in points, rounded to a whole point.
    const double width = Rounded(X(BytesWidth(bytes)));
    if (font_.Style & fsUnderline)
        DrawRule(font_.Color, px, py, size * font.UnderlinePosition(), size * font.UnderlineThickness(), width);
    if (font_.Style & fsStrikeOut)
        DrawRule(font_.Color, px, py, size * font.StrikeoutPosition(), size * font.StrikeoutThickness(), width);
}

// The rule starts offset points across the writing direction and runs width points along it. At
// angle 0 it goes from (x, y + offset) to (x + width, y + offset). The stroke colour, solid dash
// and width set here stay in force for later strokes.
void TPdfCanvas::DrawRule(TColor color, double x, double y, double offset, double thickness, double width) {
    const double c = std::cos(fontAngle_), s = std::sin(fontAngle_);
    const double x0 = x - s * offset, y0 = y + c * offset;
    const double x1 = x0 + c * width, y1 = y0 + s * width;
    AddLine(Color(color, "RG"));
    AddLine("[]0 d");
    AddLine(FormatNumber(thickness) + " w");
    AddLine(FormatNumber(x0) + " " + FormatNumber(y0) + " m " + FormatNumber(x1) + " " + FormatNumber(y1) + " l S");
}

// --- Lines

void TPdfCanvas::MoveTo(int x, int y) {
    // Nothing is drawn; only the start of the next LineTo is recorded.
    owner_.Guarded([&] {
        if (!CheckDocument()) return;
        currentX_ = x;
        currentY_ = y;
    });
}

// Every non-solid pen style is drawn with the same 3-on, 3-off dash.
void TPdfCanvas::PenLines() {
    AddLine(Color(pen_.Color, "RG"));
    AddLine(pen_.Style == TPenStyle::psSolid ? "[]0 d" : "[3 3]0 d");
    AddLine(FormatNumber(X(pen_.Width)) + " w");
}

// With a clear or zero-width pen nothing is drawn, but the current point still moves to the end.
void TPdfCanvas::LineTo(int x, int y) {
    owner_.Guarded([&] {
        if (!CheckDocument()) return;
        if (pen_.Style != TPenStyle::psClear && pen_.Width > 0) {
            PenLines();
            AddLine(FormatNumber(X(currentX_)) + " " + FormatNumber(Y(currentY_)) + " m");
            AddLine(FormatNumber(X(x)) + " " + FormatNumber(Y(y)) + " l S");
        }
        currentX_ = x;
        currentY_ = y;
    });
}

// --- Pictures

TPdfImage* TPdfCanvas::FindImage(uint64_t handle, const std::string& fileName) const {
    // The file identity is computed once, so a file replaced at the same path no longer matches
    // and becomes a new image.
    const TFileIdentity identity = fileName.empty() ? TFileIdentity() : FileIdentityOf(fileName);
    for (const auto& image : images_)
        if ((handle != 0 && image->Handle() == handle) ||
            (!fileName.empty() && image->FileName() == fileName && image->FileIdentity() == identity))
            return image.get();
    return nullptr;
}

// images_ owns each image; pendingImages_ holds raw pointers, which stay valid because the objects
// themselves never move. Pending images are written after the content of the current page in
// EndPage.
TPdfImage& TPdfCanvas::AddImage(std::unique_ptr<TPdfImage> image) {
    images_.push_back(std::move(image));
    TPdfImage& added = *images_.back();
    // A file passed through goes out as it is now: a later change to the file cannot fail the page.
    if (added.PassesThrough()) added.Write(output_, owner_.Security());
    else pendingImages_.push_back(&added);
    return added;
}

void TPdfCanvas::StretchDraw(const TRect& rect, const TGraphic* graphic) {
    owner_.Guarded([&] {
        if (!CheckDocument()) return;
        // A null graphic is a usage error, while an empty one is skipped by DrawGraphic.
        if (!graphic) throw EPdfError(SInvalidMethodCall);
        DrawGraphic(rect, *graphic, 1);
    });
}

void TPdfCanvas::DrawGraphic(const TRect& rect, const TGraphic& graphic, int orientation) {
    if (graphic.Empty()) return;
    // JPEG compression dwarfs a look at the compressed data, and a book rarely draws a
    // bitmap twice: such bitmaps are compared by what they compress to, not hashed first.
    const bool keyedByData = owner_.ImageCompressMode() == cpJpeg && dynamic_cast<const TBitmap*>(&graphic);
    // A handle of 0 means no lookup: the graphic is always compressed, or keyed later by its
    // compressed data.
    const uint64_t handle = AlwaysNewImage || keyedByData ? 0 : GraphicHandle(graphic);
    TPdfImage* image = handle ? FindImage(handle, {}) : nullptr;
    if (!image) {
        auto created = std::make_unique<TPdfImage>(int(images_.size()));
        created->FromGraphic(graphic, owner_.ImageCompressMode(), owner_.JpegQuality(), handle);
        // KeyByData gives the new image a handle drawn from its data; when an equal image exists
        // the new one is dropped and its unused index never reaches images_.
        if (keyedByData && !AlwaysNewImage) {
            created->KeyByData();
            image = FindImage(created->Handle(), {});
        }
        if (!image) image = &AddImage(std::move(created));
    }
    PlaceImage(rect, *image, orientation);
}

void TPdfCanvas::StretchDrawFile(const TRect& rect, const std::string& fileName) {
    owner_.Guarded([&] {
        if (!CheckDocument()) return;
        std::string name = fileName;
        // A name that is not a local file goes to the picture reader, which downloads it into the
        // owner's temp folder or the system one; the copy is deleted in the destructor.
        if (!IsFile(name)) {
            TPictureFileReader* reader = PictureFileReader();
            if (!reader) throw EPdfError(SFileNotFound, fileName);
            name = reader->Download(fileName, owner_.TempFolder().empty() ? TempDirectory() : owner_.TempFolder());
            downloadedFiles_.push_back(name);
        }
        // Lookup uses the downloaded name, so the same remote picture drawn twice is only shared
        // if the reader returns the same path.
        TPdfImage* image = AlwaysNewImage ? nullptr : FindImage(0, name);
        if (!image) {
            auto created = std::make_unique<TPdfImage>(int(images_.size()));
            created->FromFile(name, owner_.ImageCompressMode(), owner_.JpegQuality());
            image = &AddImage(std::move(created));
        }
        PlaceImage(rect, *image, 1);
    });
}

void TPdfCanvas::StretchDrawJpeg(const TRect& rect, const TJpegFile& file) {
    owner_.Guarded([&] {
        if (!CheckDocument()) return;
        // Outside JPEG mode the file is decoded and recompressed through DrawGraphic, keeping its
        // EXIF orientation; in JPEG mode the file's data is embedded by FromJpegFile.
        if (owner_.ImageCompressMode() != cpJpeg) {
            TJPEGImage jpeg;
            try {
                jpeg.LoadFromFile(file.FileName);
            } catch (const EInvalidGraphic&) {
                throw EPdfError(SImageNotSupported, file.FileName);
            }
            DrawGraphic(rect, jpeg, file.Layout.Orientation);
            return;
        }
        TPdfImage* image = AlwaysNewImage ? nullptr : FindImage(0, file.FileName);
        if (!image) {
            auto created = std::make_unique<TPdfImage>(int(images_.size()));
            created->FromJpegFile(file);
            image = &AddImage(std::move(created));
        }
        PlaceImage(rect, *image, file.Layout.Orientation);
    });
}

// Fits the image into r in units: a zero-width or zero-height box takes the image's natural size.
// With smart stretching the aspect ratio is kept. Otherwise the image fills the box.
void TPdfCanvas::PlaceImage(TRect r, const TPdfImage& image, int orientation) {
    // How the unit square of the image maps onto its box, for each EXIF orientation: the
    // multiples of the box's width and height in the matrix, and the corner it starts from.
    struct TTurn {
        int a, b, c, d;  // a and c multiply the width, b and d the height
        int right, top;  // the origin lies at the box's right side, at its top
    };
    static constexpr TTurn Turns[] = {
        {1, 0, 0, 1, 0, 0},   {-1, 0, 0, 1, 1, 0},  {-1, 0, 0, -1, 1, 1}, {1, 0, 0, -1, 0, 1},
        {0, -1, -1, 0, 1, 1}, {0, -1, 1, 0, 0, 1},  {0, 1, 1, 0, 0, 0},   {0, 1, -1, 0, 1, 0},
    };
    // Any orientation outside 1..8 is drawn upright.
    if (orientation < 1 || orientation > 8) orientation = 1;
    const TTurn& turn = Turns[orientation - 1];
    // Turned by a quarter, the picture shows its height across.
    const bool sidesExchanged = turn.a == 0;
    const int width = sidesExchanged ? image.Height() : image.Width();
    const int height = sidesExchanged ? image.Width() : image.Height();
    if (width <= 0 || height <= 0) return;
    if (r.Right < r.Left) std::swap(r.Left, r.Right);
    if (r.Bottom < r.Top) std::swap(r.Top, r.Bottom);
    if (r.Right == r.Left || r.Bottom == r.Top) {
        r.Right = r.Left + Rounded(width * owner_.PixelsToUnit());
        r.Bottom = r.Top + Rounded(height * owner_.PixelsToUnit());
    } else if (owner_.SmartStretchDraw()) {
        // Example: a 200×100 box and a 400×100 image give fx = 0.5 and fy = 1; since fx ≤ fy the
        // width stays 200 and the height becomes 50. Centred vertically, Top moves down by 25.
        const double fx = double(r.Right - r.Left) / width, fy = double(r.Bottom - r.Top) / height;
        const int drawnWidth = fx <= fy ? r.Right - r.Left : Rounded(width * fy);
        const int drawnHeight = fx <= fy ? Rounded(height * fx) : r.Bottom - r.Top;
        // Alignment 0 keeps the low edge, 1 keeps the high edge, and any other value centres the
        // drawn size in the box.
        auto align = [](int& low, int& high, int drawn, int alignment) {
            if (alignment == 0) {
                high = low + drawn;
            } else if (alignment == 1) {
                low = high - drawn;
            } else {
                low += Rounded((high - low - drawn) / 2.0);
                high = low + drawn;
            }
        };
        align(r.Left, r.Right, drawnWidth, ImageHorzAlign);
        align(r.Top, r.Bottom, drawnHeight, ImageVertAlign);
    }
    // The picture is scaled to one unit less than the box: a box of one unit or less would give
    // a singular or mirrored matrix.
    if (r.Right - r.Left <= 1 || r.Bottom - r.Top <= 1) return;
    // Both are lengths, so they use X alone, without Y's flip.
    const double w = X(r.Right - r.Left - 1), h = X(r.Bottom - r.Top - 1);
    // q and Q confine the cm matrix to this image.
    AddLine("q");
    // The origin is at the box's bottom, the lowest point in PDF space. Orientation 6, for
    // instance, gives the matrix 0, -h, w, 0, X(Left), Y(Bottom) + h.
    AddLine(FormatNumber(turn.a * w) + " " + FormatNumber(turn.b * h) + " " + FormatNumber(turn.c * w) + " " +
            FormatNumber(turn.d * h) + " " + FormatNumber(X(r.Left) + turn.right * w) + " " +
            FormatNumber(Y(r.Bottom) + turn.top * h) + " cm");
    AddLine("/" + image.Name() + " Do");
    AddLine("Q");
}

// --- Outlines, destinations, links and styles

void TPdfCanvas::AddBookmark(int x, int y, const std::string& title, int level, bool open) {
    // Levels start at 1. The parent is the last bookmark at level - 1, the root being level 0, so
    // a level can be at most one deeper than the previous entry. The target is the current page at
    // (x, y) with zoom 0.
    owner_.Guarded([&] {
        if (!CheckDocument()) return;
        if (level <= 0) throw EPdfError(SBadBookmarkLevel, std::to_string(level));
        TBookmark* parent = outlineRoot_.LastAtLevel(level - 1);
        if (!parent) throw EPdfError(SBadBookmarkLevel);
        parent->AddChild(title, "/XYZ " + FormatNumber(X(x)) + " " + FormatNumber(Y(y)) + " 0", pageCount_, open);
    });
}

// Names are matched without regard to letter case, by a linear search.
const TName* TPdfCanvas::DefinedName(const std::string& name) const {
    for (const TName& entry : names_)
        if (::strcasecmp(entry.Name.c_str(), name.c_str()) == 0) return &entry;
    return nullptr;
}

void TPdfCanvas::AddNamedDestination(int x, int y, const std::string& name) {
    owner_.Guarded([&] {
        if (!CheckDocument()) return;
        // A name differing only in letter case counts as a duplicate.
        if (DefinedName(name)) throw EPdfError(SDuplicateName, name);
        // Readers search the names tree in byte order.
        const auto place = std::lower_bound(names_.begin(), names_.end(), name,
                                            [](const TName& entry, const std::string& n) { return entry.Name < n; });
        // Inserting at lower_bound keeps names_ sorted by plain byte comparison, which lower_bound
        // itself requires. A null zoom leaves the reader's zoom as it is.
        names_.insert(place, TName{name, pageCount_, "/XYZ " + FormatNumber(X(x)) + " " + FormatNumber(Y(y)) + " null", 0});
    });
}

std::vector<std::string> TPdfCanvas::LinkAction(const std::string& target, int objectNumber) {
    std::string goTo;
    // A destination defined in another letter case is linked as it is spelled, since readers
    // match names exactly.
    const auto spelling = [this](const std::string& name) {
        const TName* defined = DefinedName(name);
        return defined ? defined->Name : name;
    };
    // Relative file targets are resolved against the folder of the output file; an internal
    // destination name comes back in goTo and is checked in EndDocument.
    auto action = LinkActionLines(target, FolderOf(owner_.FileName()), objectNumber,
                                  [this](const std::string& text, int object) { return Encode(text, object); },
                                  spelling, goTo);
    if (!goTo.empty()) linkTargets_.insert(goTo);
    return action;
}

void TPdfCanvas::AddLink(const TRect& rect, const std::string& target) {
    owner_.Guarded([&] {
        if (!CheckDocument()) return;
        // The number is taken before the action is built, so its strings can be encrypted with the
        // object they belong to.
        const int n = output_.NewObjectNumber();
        const auto action = LinkAction(target, n);
        output_.BeginReservedObject(n);
        output_.WriteLine("/Type/Annot");
        output_.WriteLine("/Subtype/Link");
        output_.WriteLine("/Rect[" + FormatNumber(X(rect.Left)) + " " + FormatNumber(Y(rect.Top)) + " " +
                          FormatNumber(X(rect.Right)) + " " + FormatNumber(Y(rect.Bottom)) + "]");
        output_.WriteLine("/Border [0 0 0]");
        output_.WriteLine("/H/I");
        output_.WriteLine("/A <<");
        for (const std::string& line : action) output_.WriteLine(line);
        output_.WriteLine(">>");
        output_.EndDictObject();
        // Collected for the /Annots array of the page that EndPage writes next.
        annotations_.push_back(n);
    });
}

TPdfStyle& TPdfCanvas::AddStyle(const std::string& name) {
    // No document check: styles can be defined before printing starts. Names are unique without
    // regard to letter case, and styles_ keeps ownership of the returned style.
    return owner_.Guarded([&]() -> TPdfStyle& {
        for (const auto& style : styles_)
            if (::strcasecmp(style->Name().c_str(), name.c_str()) == 0) throw EPdfError(SDuplicateName, name);
        styles_.push_back(std::make_unique<TPdfStyle>(name));
        return *styles_.back();
    });
}

void TPdfCanvas::SetCurrentStyle(const std::string& name) {
    owner_.Guarded([&] {
        // An empty name drops the style. Setting the spacing to 0 first writes a Tc when it was
        // non-zero, before ResetTextState clears the stored value without writing anything.
        if (name.empty()) {
            SetCharacterSpacing(0);
            ResetTextState();
            return;
        }
        TPdfStyle* found = nullptr;
        for (const auto& style : styles_)
            if (::strcasecmp(style->Name().c_str(), name.c_str()) == 0) found = style.get();
        if (!found) throw EPdfError(SInvalidStyleName, name);
        currentStyle_ = found;
        ApplyStyle();
    });
}

// Needs currentStyle_ to be set. The spacing may write a Tc at once, while the angle, given in
// degrees, and the line spacing only change stored state.
void TPdfCanvas::ApplyStyle() {
    currentStyle_->ApplyFont(font_, nullptr);
    SetCharacterSpacing(currentStyle_->NumParam("CharacterSpacing", 0));
    SetFontAngle(currentStyle_->NumParam("FontDegreeAngle", 0));
    SetLineSpacing(currentStyle_->NumParam("LineSpacing", 0));
}

// --- Document structure

void TPdfCanvas::BeginDocument(TStream* stream) {
    output_.Open(stream);
    contentLines_.clear();
    // Pages are counted from zero again, so bookmarks and names point at page numbers within this
    // document.
    pageCount_ = 0;
    WriteInfo();
}

void TPdfCanvas::WriteInfo() {
    output_.WriteLine("%PDF-1.3");
    const int info = output_.BeginDictObject();
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // The PDF date form D:YYYYMMDDHHMMSS in local time, without a time-zone suffix.
    std::strftime(stamp, sizeof stamp, "D:%Y%m%d%H%M%S", &local);
    const TPdfInformation information = owner_.Information();
    output_.WriteLine("/CreationDate" + EncodeTextString(stamp, info));
    output_.WriteLine("/Title" + EncodeTextString(information.Title, info));
    if (!information.Author.empty()) output_.WriteLine("/Author" + EncodeTextString(information.Author, info));
    if (!information.Subject.empty()) output_.WriteLine("/Subject" + EncodeTextString(information.Subject, info));
    if (!information.Keywords.empty()) output_.WriteLine("/Keywords" + EncodeTextString(information.Keywords, info));
    output_.WriteLine("/Producer" + EncodeTextString(information.Producer, info));
    output_.EndDictObject();
    // These numbers are reserved before any page exists, because each page dictionary written by
    // EndPage already refers to object 2 as its parent.
    for (int reserved = 0; reserved < 3; ++reserved) output_.NewObjectNumber();  // pages, resources, form
}

void TPdfCanvas::StartPage() {
    annotations_.clear();
    ++pageCount_;
    // Each page's content stream starts with a fresh text state, so a non-zero spacing must be
    // written again.
    if (characterSpacing_ != 0) AddLine(FormatNumber(X(characterSpacing_)) + " Tc");
    {
        // The page event may draw; the text state of the style and a pending name survive it.
        TPdfStyle* style = currentStyle_;
        const std::string name = DestinationName;
        DestinationName.clear();
        // DestinationName is hidden while the page event runs, so drawing done by the event cannot
        // use it. It is restored afterwards, and when the event handled the page the earlier style
        // and its font come back.
        const bool handled = owner_.NotifyNewPage(this);
        // On abort the text position is left unset.
        if (owner_.Aborted()) return;
        DestinationName = name;
        if (handled) {
            currentStyle_ = style;
            if (style) style->ApplyFont(font_, nullptr);
        }
    }
    textX_ = currentStyle_ ? currentStyle_->LeftPosition() : 0;
    textY_ = currentStyle_ ? currentStyle_->TopMargin() : 0;
    owner_.LetMessagesRun();
}

void TPdfCanvas::EndPage() {
    std::string content;
    // Every line ends with a newline, and /Length is the size of this joined text before Encrypt
    // runs.
    for (const std::string& line : contentLines_) (content += line) += '\n';
    const int contents = output_.BeginDictObject();
    output_.WriteLine("/Length " + std::to_string(content.size()));
    output_.WriteLine(">>");
    owner_.Security().Encrypt(content, contents);
    output_.WriteStreamAndEnd(content);

    // Images become objects only after the page's content, which already names them.
    for (TPdfImage* image : pendingImages_) image->Write(output_, owner_.Security());
    pendingImages_.clear();
    // A radio group whose buttons are on this page but which was not put itself.
    for (const auto& field : fields_)
        if (field->ObjectNumber() != 0 && !field->IsPut()) field->PutOnForm(0, 0, 0, 0);

    const int page = output_.BeginDictObject();
    pageObjects_.push_back(page);
    output_.WriteLine("/Type/Page");
    output_.WriteLine("/Parent " + ObjectRef(2));
    // The MediaBox takes page width and height through X, since both are lengths.
    output_.WriteLine("/MediaBox[ 0 0 " + FormatNumber(X(owner_.PageWidth())) + " " +
                      FormatNumber(X(owner_.PageHeight())) + " ]");
    output_.WriteLine("/Contents " + ObjectRef(contents));
    if (!annotations_.empty()) {
        output_.WriteLine("/Annots [");
        for (const int annotation : annotations_) output_.WriteLine(ObjectRef(annotation));
        output_.WriteLine("]");
    }
    output_.EndDictObject();
    contentLines_.clear();
    // A new page starts with the current point at the origin.
    currentX_ = currentY_ = 0;
}

void TPdfCanvas::EndDocument() {
    // Closes the last page here, so callers end a document without ending its last page
    // themselves.
    EndPage();
    for (const std::string& target : linkTargets_) {
        // A link made before its destination keeps its own spelling, which must then match exactly.
        const bool defined =
            std::any_of(names_.begin(), names_.end(), [&](const TName& name) { return name.Name == target; });
        if (!defined)
            Prompter().MessageBox("PDF Kalmora", PdfMessage(SUndefinedDestination, target), TMsgIcon::Warning,
                                  TMsgButtons::Ok);
    }
    std::vector<TPdfResource> fonts, images;
    for (const auto& font : fonts_) fonts.push_back({font->ResourceName(), font->ObjectNumber()});
    for (const auto& image : images_) images.push_back({"/" + image->Name(), image->ObjectNumber()});
    std::vector<int> formFields;
    for (const auto& field : fields_)
        if (field->IsPut() && field->IsTopLevel()) formFields.push_back(field->ObjectNumber());
    TPdfDocumentParts parts{pageObjects_, fonts, images, outlineRoot_, names_, formFields, owner_.FileIdentifier()};
    TPdfClosingObjects closing(output_, owner_.Security(),
                               [this](const std::string& text, int object) { return Encode(text, object); },
                               [this](const std::string& text, int object) { return EncodeTextString(text, object); });
    closing.Write(parts);
}
