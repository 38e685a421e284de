// Pictures as image XObjects: encodings, reuse, placement, JPEG pass-through, checked with poppler.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "PdfTestSupport.h"
#include "pdf/PdfEncoding.h"
#include "pdf/PdfKalmora.h"
#include "pdf/PictureFile.h"

namespace {

// Each case pairs raw bytes with their Ascii85 text, always ending in "~>": a full group of four
// zero bytes becomes the single "z", while the three zero bytes of a short tail become four "!"
// characters instead, since the shorthand covers only whole groups.
TEST(PdfAscii85, EncodesGroupsZerosAndTails) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "~>"},
        {std::string(5, '\0'), "z!!~>"},
        {"\xFF\xFF\xFF", "s8W*~>"},
        {"\xFF\xFF\xFF\xFF", "s8W-!~>"},
        {"Man ", "9jqo^~>"},
        {"Man is", "9jqo^Bla~>"},
        {std::string(3, '\0'), "!!!!~>"},
    };
    for (const auto& [bytes, text] : cases) {
        std::string out;
        // The whole-buffer encoder appends to `out`, so a fresh string per case keeps earlier text
        // out of the comparison.
        Ascii85Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
        EXPECT_EQ(out, text);
        // Fed in pieces of every size, the writer gives the same text.
        for (size_t piece = 1; piece <= 5; ++piece) {
            // `pieces` gathers whatever text the writer hands to its callback; `block` is the
            // 8-character text block the writer is built on.
            std::string pieces, block(8, '\0');
            TAscii85Writer writer(block, [&](char* text, size_t size) { pieces.append(text, size); });
            // The last piece is cut to the bytes that remain, so for example five bytes in pieces
            // of 3 are written as 3 then 2.
            for (size_t at = 0; at < bytes.size(); at += piece)
                writer.Write(reinterpret_cast<const uint8_t*>(bytes.data()) + at, std::min(piece, bytes.size() - at));
            // Finish flushes the tail group and the "~>" end, so the comparison below only holds
            // after it.
            writer.Finish();
            EXPECT_EQ(pieces, text) << piece;
            // TextSize counts every character the writer produced, end marker included, e.g. 7 for
            // "s8W-!~>".
            EXPECT_EQ(writer.TextSize(), int64_t(text.size()));
        }
    }
}

// 100003 leaves a tail of three bytes (100003 mod 4 = 3), so the long run also ends in a partial
// group.
TEST(PdfAscii85, TheWriterAgreesWithTheWholeEncodingOnLongData) {
    // Long enough for the wide path of the writer, with zero groups, all-ones groups and the
    // values at the powers of 85.
    std::vector<uint8_t> data(100003);
    uint32_t seed = 12345;
    // A fixed linear congruential generator keeps the data the same on every run; each byte takes
    // the top eight bits of the new state.
    for (uint8_t& byte : data) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    // Offsets 1000 and 2000 are multiples of four, so these 100 bytes are 25 whole zero groups and
    // then 25 whole all-ones groups.
    std::fill(data.begin() + 1000, data.begin() + 1100, 0);
    std::fill(data.begin() + 2000, data.begin() + 2100, 0xFF);
    // 4000 is also a multiple of four, so each value below fills exactly one group, written
    // big-endian as four bytes.
    size_t at = 4000;
    // The values sit on either side of each power of 85 (85, 7225, 614125, 52200625), where
    // another digit of the group's text changes.
    for (const uint32_t value : {1u, 84u, 85u, 7224u, 7225u, 614124u, 614125u, 52200624u, 52200625u, 0xFFFFFFFFu})
        for (int k = 3; k >= 0; --k) data[at++] = static_cast<uint8_t>(value >> (8 * k));
    std::string whole;
    Ascii85Encode(data.data(), data.size(), whole);
    // Piece sizes run from single bytes up to the whole buffer at once, with 7 and 33 crossing
    // group boundaries at every offset.
    for (const size_t piece : {1, 7, 33, 4096, 100003}) {
        // A 65536-character block for the writer on this long data.
        std::string pieces, block(1 << 16, '\0');
        TAscii85Writer writer(block, [&](char* text, size_t size) { pieces.append(text, size); });
        for (size_t from = 0; from < data.size(); from += piece)
            writer.Write(data.data() + from, std::min(piece, data.size() - from));
        writer.Finish();
        // EXPECT_TRUE on the comparison avoids printing two strings of about 125000 characters
        // when they differ.
        EXPECT_TRUE(pieces == whole) << piece;
    }
}

// A document in points whose page is one point larger than the picture, so that the picture
// fills the page from its second row at 72 dpi.
class PdfImages : public ::testing::Test {
protected:
    // Each call starts a new document on the same path, so tests that loop over modes overwrite
    // the previous file; page sizes are in points because of the unit set next.
    void Begin(TPdfCompressMode mode, int width = 400, int height = 400) {
        pdf.SetFileName(Path());
        pdf.SetLengthUnit(luPoint);
        pdf.SetPageWidth(width);
        pdf.SetPageHeight(height);
        pdf.SetImageCompressMode(mode);
        pdf.BeginDoc();
    }
    // The structural check with qpdf runs on every document before its bytes are returned.
    std::string End() {
        pdf.EndDoc();
        EXPECT_TRUE(QpdfChecks(Path()));
        return ReadFile(Path());
    }
    std::string Path() const { return scratch.Path("images.pdf"); }
    // One line per image of `pdfimages -list`, without the header.
    std::vector<std::string> ImageList() {
        std::vector<std::string> lines;
        std::istringstream output(RunTool("pdfimages -list " + Quoted(Path())).output);
        std::string line;
        for (int n = 0; std::getline(output, line); ++n)
            if (n >= 2) lines.push_back(line);
        return lines;
    }
    // The given columns of an image list line: page, type, width, height, color, comp, bpc, enc.
    static std::string Columns(const std::string& line) {
        // The image number, type and comp columns are read only to be skipped.
        std::istringstream words(line);
        std::string page, num, type, width, height, color, comp, bpc, enc;
        words >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc;
        // For example "1 40x30 rgb 8 image": page, size, colour space, bits per component and
        // encoding.
        return page + " " + width + "x" + height + " " + color + " " + bpc + " " + enc;
    }
    std::string MakeJpeg(const std::string& name, const std::string& convertArguments) {
        // The picture is made with ImageMagick's convert, whose arguments come before the output
        // path.
        const std::string path = scratch.Path(name);
        const TCommandResult made = RunTool("convert " + convertArguments + " " + Quoted(path));
        EXPECT_EQ(made.status, 0) << made.output;
        return path;
    }
    TScratchFolder scratch;
    TPdfKalmora pdf;
};

// One RGB pixel of three 0xFF bytes gives the 6-character Ascii85 stream checked below, with no
// compression filter besides Ascii85.
TEST_F(PdfImages, OneWhitePixelUncompressed) {
    Begin(cpNone);
    TBitmap white;
    white.SetSize(1, 1);
    white.SetPixel(0, 0, clWhite);
    pdf.Canvas().StretchDraw(Rect(0, 0, 10, 10), &white);
    const std::string file = End();
    EXPECT_TRUE(Contains(file, "/Type/XObject\n/Subtype/Image\n/Width 1\n/Height 1\n/ColorSpace/DeviceRGB\n"
                               "/BitsPerComponent 8\n/Length 6\n/Filter[/ASCII85Decode\n]\n>>\nstream\ns8W*~>\nendstream\n"));
    // The first image is registered in the page resources as Im0.
    EXPECT_TRUE(Contains(file, "/XObject <<\n/Im0 "));
}

// Both modes are lossless, so the rendered page must match the bitmap pixel for pixel.
TEST_F(PdfImages, EachCompressionShowsInPdfimagesAndFlateRendersExactly) {
    const TBitmap picture = GradientBitmap(40, 30);
    for (const TPdfCompressMode mode : {cpNone, cpZlib}) {
        Begin(mode, 41, 31);
        // Smart stretching is turned off so the picture fills the 41 x 31 box as given rather than
        // keeping its own aspect.
        pdf.SetSmartStretchDraw(false);
        pdf.Canvas().StretchDraw(Rect(0, 0, 41, 31), &picture);
        const std::string file = End();
        // Under zlib, FlateDecode follows ASCII85Decode in the filter array; without compression
        // it is absent.
        EXPECT_EQ(Contains(file, "/Filter[/ASCII85Decode\n/FlateDecode\n]"), mode == cpZlib);
        ASSERT_EQ(ImageList().size(), 1u);
        EXPECT_EQ(Columns(ImageList()[0]), "1 40x30 rgb 8 image");
        const TRgbImage render = RenderPage(Path());
        ASSERT_EQ(render.width, 41);
        int differences = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const uint8_t* bgr = picture.ScanLine(y) + 3 * x;
                // The picture starts on the render's second row, hence y + 1; the bitmap's scan
                // lines are in BGR order, so its bytes 2, 1, 0 are compared with the render's R,
                // G, B.
                const uint8_t* rgb = render.At(x, y + 1);
                differences += rgb[0] != bgr[2] || rgb[1] != bgr[1] || rgb[2] != bgr[0];
            }
        EXPECT_EQ(differences, 0) << "mode " << mode;
    }
}

TEST_F(PdfImages, JpegEncodedPagesStayCloseToTheSource) {
    Begin(cpJpeg, 65, 49);
    pdf.SetSmartStretchDraw(false);
    const TBitmap picture = GradientBitmap(64, 48);
    pdf.Canvas().StretchDraw(Rect(0, 0, 65, 49), &picture);
    const std::string file = End();
    EXPECT_TRUE(Contains(file, "/Filter[/ASCII85Decode\n/DCTDecode\n]"));
    EXPECT_EQ(Columns(ImageList().at(0)), "1 64x48 rgb 8 jpeg");
    const TRgbImage render = RenderPage(Path());
    ASSERT_EQ(render.width, 65);
    double squares = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) {
                // Render channel c (R, G, B) is matched with bitmap byte 2 − c of the pixel in its
                // BGR scan line.
                const double d = double(render.At(x, y + 1)[c]) - picture.ScanLine(y)[3 * x + 2 - c];
                squares += d * d;
            }
    // Peak signal-to-noise ratio over the 64 × 48 × 3 samples; above 30 dB counts as close.
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / (64 * 48 * 3)));
    EXPECT_GT(psnr, 30);
}

TEST_F(PdfImages, OneBitPicturesStayOneBitOnlyUnderZlib) {
    // White dots on black, once with the usual colour table and once with an inverted one.
    TBitmap bilevel;
    bilevel.SetPixelFormat(TPixelFormat::pf1bit);
    bilevel.SetSize(10, 3);
    TBitmap inverted;
    inverted.SetPixelFormat(TPixelFormat::pf1bit);
    // Index 0 is white and index 1 black here, so the same colours are stored as the opposite
    // bits.
    inverted.SetPalette({{255, 255, 255, 0}, {0, 0, 0, 0}});
    inverted.SetSize(10, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) {
            const TColor color = y == 1 && x % 2 == 0 ? clWhite : clBlack;
            bilevel.SetPixel(x, y, color);
            inverted.SetPixel(x, y, color);
        }
    // Only zlib keeps 1-bit gray data; without compression or under JPEG the picture is stored as
    // 8-bit RGB.
    for (const TPdfCompressMode mode : {cpZlib, cpNone, cpJpeg}) {
        Begin(mode, 21, 4);
        pdf.SetSmartStretchDraw(false);
        // The boxes overlap at x = 10, and the second picture covers x = 10 to 20, so the even-x
        // pattern of white dots continues across both.
        pdf.Canvas().StretchDraw(Rect(0, 0, 11, 4), &bilevel);
        pdf.Canvas().StretchDraw(Rect(10, 0, 21, 4), &inverted);
        End();
        const auto list = ImageList();
        ASSERT_EQ(list.size(), 2u);
        for (const std::string& line : list)
            EXPECT_EQ(Columns(line), mode == cpZlib ? "1 10x3 gray 1 image"
                                     : mode == cpNone ? "1 10x3 rgb 8 image"
                                                      : "1 10x3 rgb 8 jpeg");
        if (mode == cpZlib) {
            const TRgbImage render = RenderPage(Path());
            ASSERT_EQ(render.width, 21);
            // Render row 2 shows the pictures' row 1 (white at even x), and render row 1 their
            // all-black row 0; equal results show that the inverted palette was honoured.
            for (int x = 0; x < 20; ++x) {
                EXPECT_EQ(render.At(x, 2)[0], x % 2 == 0 ? 255 : 0) << x;
                EXPECT_EQ(render.At(x, 1)[0], 0) << x;
            }
        }
    }
}

TEST_F(PdfImages, PalettePicturesKeepTheirColoursUnderZlib) {
    TBitmap paletted;
    paletted.SetPixelFormat(TPixelFormat::pf8bit);
    paletted.SetPalette({{10, 20, 30, 0}, {200, 100, 50, 0}});
    paletted.SetSize(2, 1);
    // Pixel 0 is left unset and is expected to show palette entry 0, (10, 20, 30).
    paletted.SetPixel(1, 0, RGB(200, 100, 50));
    Begin(cpZlib, 3, 2);
    pdf.SetSmartStretchDraw(false);
    pdf.Canvas().StretchDraw(Rect(0, 0, 3, 2), &paletted);
    End();
    // The paletted picture is listed as 8-bit RGB, not as an indexed image.
    EXPECT_EQ(Columns(ImageList().at(0)), "1 2x1 rgb 8 image");
    const TRgbImage render = RenderPage(Path());
    ASSERT_EQ(render.width, 3);
    // Six values: the R, G, B of both pixels of the render's second row.
    EXPECT_EQ(std::vector<int>(render.At(0, 1), render.At(0, 1) + 6), (std::vector<int>{10, 20, 30, 200, 100, 50}));
}

TEST_F(PdfImages, TheSamePictureIsStoredOnceUnlessEveryDrawingIsNew) {
    const TBitmap picture = GradientBitmap(8, 8);
    // The copy is a separate bitmap with the same content, drawn on the second page.
    TBitmap copy = picture;
    std::string file;
    for (const TPdfCompressMode mode : {cpZlib, cpJpeg}) {
        Begin(mode);
        for (int page = 0; page < 3; ++page) {
            if (page) pdf.NewPage();
            pdf.Canvas().StretchDraw(Rect(0, 0, 100, 100), page == 1 ? &copy : &picture);
        }
        file = End();
        // Drawing the picture, its copy and the picture again stores a single image, used three
        // times by Do.
        EXPECT_EQ(CountOf(file, "/Subtype/Image"), 1u) << mode;
        EXPECT_EQ(CountOf(file, "/Im0 Do"), 3u) << mode;
        // pdfimages lists every use of an image, so the one stored image gives three lines.
        EXPECT_EQ(ImageList().size(), 3u) << mode;  // one image drawn on three pages
    }

    Begin(cpZlib);
    // With AlwaysNewImage set, each drawing stores its own image even for an identical picture, so
    // the second one is Im1; the flag is reset before the document ends.
    pdf.Canvas().AlwaysNewImage = true;
    pdf.Canvas().StretchDraw(Rect(0, 0, 100, 100), &picture);
    pdf.Canvas().StretchDraw(Rect(0, 0, 100, 100), &picture);
    pdf.Canvas().AlwaysNewImage = false;
    file = End();
    EXPECT_EQ(CountOf(file, "/Subtype/Image"), 2u);
    EXPECT_TRUE(Contains(file, "/Im1 Do"));
}

TEST_F(PdfImages, OneBitPicturesThatDifferInTheirLastPixelAreTwoImages) {
    TBitmap first;
    first.SetPixelFormat(TPixelFormat::pf1bit);
    first.SetSize(10, 2);
    TBitmap second = first;
    // The bitmaps differ only in the last pixel of the last row, so any comparison of their data
    // must reach its final bit for two images to be stored.
    second.SetPixel(9, 1, clWhite);
    for (const TPdfCompressMode mode : {cpZlib, cpJpeg}) {
        Begin(mode);
        pdf.Canvas().StretchDraw(Rect(0, 0, 100, 100), &first);
        pdf.Canvas().StretchDraw(Rect(0, 0, 100, 100), &second);
        EXPECT_EQ(CountOf(End(), "/Subtype/Image"), 2u) << mode;
    }
}

TEST_F(PdfImages, InvertedBoxesAreNormalisedAndBoxesTooSmallPlaceNothing) {
    const TBitmap wide = GradientBitmap(400, 200);
    struct {
        TRect rect;
        const char* line;  // empty: nothing placed
    } const cases[] = {
        {Rect(1000, 1000, 0, 0), "999 0 0 499 0 250 cm"},
        {Rect(0, 1000, 1000, 0), "999 0 0 499 0 250 cm"},
        {Rect(10, 10, 11, 500), ""},
        {Rect(0, 0, 1000, 1), ""},
    };
    for (const auto& c : cases) {
        Begin(cpZlib, 1000, 1000);
        pdf.Canvas().StretchDraw(c.rect, &wide);
        const std::string file = End();
        if (*c.line)
            EXPECT_TRUE(Contains(file, std::string("\nq\n") + c.line + "\n/Im0 Do\nQ\n")) << c.line;
        else
            EXPECT_FALSE(Contains(file, " Do\n")) << c.rect.Left << " " << c.rect.Right;
    }
}

TEST_F(PdfImages, PlacementKeepsTheAspectRatioWithinTheBox) {
    const TBitmap wide = GradientBitmap(400, 200), tall = GradientBitmap(200, 400);
    struct {
        const TBitmap* picture;
        int horz, vert;
        TRect rect;
        bool smart;
        const char* line;
    } const cases[] = {
        {&wide, 2, 2, Rect(0, 0, 1000, 1000), true, "999 0 0 499 0 250 cm"},
        {&wide, 2, 0, Rect(0, 0, 1000, 1000), true, "999 0 0 499 0 500 cm"},
        {&wide, 2, 1, Rect(0, 0, 1000, 1000), true, "999 0 0 499 0 0 cm"},
        {&tall, 2, 2, Rect(0, 0, 1000, 1000), true, "499 0 0 999 250 0 cm"},
        {&tall, 1, 2, Rect(0, 0, 1000, 1000), true, "499 0 0 999 500 0 cm"},
        {&tall, 0, 2, Rect(0, 0, 1000, 1000), true, "499 0 0 999 0 0 cm"},
        {&wide, 2, 2, Rect(0, 0, 1000, 1000), false, "999 0 0 999 0 0 cm"},
        // An empty box takes the picture's screen size: 400 x 200 pixels at 96 dpi are 300 x 150 points.
        {&wide, 2, 2, Rect(10, 20, 10, 20), true, "299 0 0 149 10 830 cm"},
    };
    for (const auto& c : cases) {
        Begin(cpZlib, 1000, 1000);
        pdf.SetSmartStretchDraw(c.smart);
        pdf.Canvas().ImageHorzAlign = c.horz;
        pdf.Canvas().ImageVertAlign = c.vert;
        pdf.Canvas().StretchDraw(c.rect, c.picture);
        EXPECT_TRUE(Contains(End(), std::string("\nq\n") + c.line + "\n/Im0 Do\nQ\n")) << c.line;
    }
}

// A photo whose EXIF block says it is shown turned is placed turned, by the matrix alone when its
// data pass through, and fitted to its box by its turned shape.
TEST_F(PdfImages, TurnedJpegFilesArePlacedAsTheirOrientationSays) {
    const std::string source = MakeJpeg("turned.jpg", "-size 400x200 gradient:red-blue");
    const struct {
        int orientation;
        TRect rect;
        const char* line;
    } cases[] = {
        {1, Rect(0, 0, 1000, 1000), "999 0 0 499 0 250 cm"},
        {2, Rect(0, 0, 1000, 1000), "-999 0 0 499 999 250 cm"},
        {3, Rect(0, 0, 1000, 1000), "-999 0 0 -499 999 749 cm"},
        {4, Rect(0, 0, 1000, 1000), "999 0 0 -499 0 749 cm"},
        {5, Rect(0, 0, 1000, 1000), "0 -999 -499 0 749 999 cm"},
        {6, Rect(0, 0, 1000, 1000), "0 -999 499 0 250 999 cm"},
        {7, Rect(0, 0, 1000, 1000), "0 999 499 0 250 0 cm"},
        {8, Rect(0, 0, 1000, 1000), "0 999 -499 0 749 0 cm"},
        // An empty box takes the turned picture's screen size: 200 x 400 pixels are 150 x 300 points.
        {6, Rect(10, 20, 10, 20), "0 -299 149 0 10 979 cm"},
    };
    for (const auto& c : cases) {
        // exiftool rewrites the file in place, and -n sets the orientation as a number.
        ASSERT_EQ(RunTool("exiftool -q -overwrite_original -n -Orientation=" + std::to_string(c.orientation) + " " +
                          Quoted(source)).status, 0);
        const TJpegFile file = ReadJpegFile(source);
        // In both modes the same matrix is expected, and the listed data stay 400 x 200, so the
        // turning lives in the matrix even when the data are re-encoded.
        for (const TPdfCompressMode mode : {cpJpeg, cpZlib}) {
            Begin(mode, 1000, 1000);
            pdf.Canvas().StretchDrawJpeg(c.rect, file);
            EXPECT_TRUE(Contains(End(), std::string("\nq\n") + c.line + "\n/Im0 Do\nQ\n"))
                << c.line << ", mode " << mode;
            EXPECT_EQ(Columns(ImageList().at(0)), mode == cpJpeg ? "1 400x200 rgb 8 jpeg" : "1 400x200 rgb 8 image");
        }
    }
}

TEST_F(PdfImages, JpegFilesPassThroughUnchangedWithTheirColourSpace) {
    struct {
        const char* name;
        const char* arguments;
        const char* columns;
    } const cases[] = {
        {"rgb.jpg", "-size 24x16 gradient:red-blue -quality 80", "1 24x16 rgb 8 jpeg"},
        {"gray.jpg", "-size 20x10 gradient:white-black -colorspace Gray", "1 20x10 gray 8 jpeg"},
        {"cmyk.jpg", "-size 12x12 xc:red -colorspace CMYK", "1 12x12 cmyk 8 jpeg"},
    };
    for (const auto& c : cases) {
        // The same scratch PDF and "extracted" prefix are reused for each case, each run
        // overwriting the last.
        const std::string source = MakeJpeg(c.name, c.arguments);
        Begin(cpJpeg, 100, 100);
        pdf.Canvas().StretchDrawFile(Rect(0, 0, 100, 100), source);
        End();
        ASSERT_EQ(ImageList().size(), 1u) << c.name;
        EXPECT_EQ(Columns(ImageList()[0]), c.columns);
        const std::string extracted = scratch.Path("extracted");
        // With -j pdfimages writes JPEG images as they are stored, so a byte-for-byte match with
        // the source shows pass-through.
        RunTool("pdfimages -j " + Quoted(Path()) + " " + Quoted(extracted));
        EXPECT_EQ(ReadFile(extracted + "-000.jpg"), ReadFile(source)) << c.name;
    }
    // The inverted Adobe CMYK data render as the red they hold.
    const TRgbImage render = RenderPage(Path());
    ASSERT_EQ(render.width, 100);
    const uint8_t* centre = render.At(50, 50);
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[1], 60);
    EXPECT_LT(centre[2], 60);
}

TEST_F(PdfImages, CmykJpegWithoutAnAdobeMarkerIsNotInverted) {
    std::string jpeg = ReadFile(MakeJpeg("adobe.jpg", "-size 12x12 xc:red -colorspace CMYK"));
    // Cut the Adobe segment (APP14) out of the file.
    const size_t adobe = jpeg.find("\xFF\xEE");
    ASSERT_NE(adobe, std::string::npos);
    ASSERT_EQ(jpeg.substr(adobe + 4, 5), "Adobe");
    const size_t length = size_t(uint8_t(jpeg[adobe + 2])) << 8 | uint8_t(jpeg[adobe + 3]);
    jpeg.erase(adobe, length + 2);
    const std::string plain = scratch.Path("plain-cmyk.jpg");
    WriteFile(plain, jpeg);
    Begin(cpJpeg, 100, 100);
    pdf.Canvas().StretchDrawFile(Rect(0, 0, 100, 100), plain);
    const std::string file = End();
    EXPECT_EQ(Columns(ImageList().at(0)), "1 12x12 cmyk 8 jpeg");
    EXPECT_TRUE(Contains(file, "/ColorSpace/DeviceCMYK\n"));
    // Without the Adobe segment no Decode array is written to invert the CMYK values.
    EXPECT_FALSE(Contains(file, "/Decode"));
}

TEST_F(PdfImages, JpegFilesWithBytesAfterTheirEndPassThrough) {
    const std::string source = MakeJpeg("trailer.jpg", "-size 24x16 gradient:red-blue");
    // 100000 bytes of 'x' follow the end of the JPEG image.
    std::string bytes = ReadFile(source) + std::string(100000, 'x');
    WriteFile(source, bytes);
    Begin(cpJpeg, 100, 100);
    pdf.Canvas().StretchDrawFile(Rect(0, 0, 100, 100), source);
    End();
    EXPECT_EQ(Columns(ImageList().at(0)), "1 24x16 rgb 8 jpeg");
}

TEST_F(PdfImages, AFileRewrittenBetweenDrawingsIsStoredAgain) {
    for (const TPdfCompressMode mode : {cpJpeg, cpZlib}) {
        // Each mode starts from an 8 x 8 blue file at the same path.
        const std::string source = MakeJpeg("changing.jpg", "-size 8x8 xc:blue");
        Begin(mode, 100, 100);
        pdf.Canvas().StretchDrawFile(Rect(0, 0, 100, 100), source);
        pdf.NewPage();
        pdf.Canvas().StretchDrawFile(Rect(0, 0, 100, 100), source);
        // Rewriting the file at the same path with a 16 x 8 picture makes the third drawing a new
        // image, so the three drawings store two images.
        MakeJpeg("changing.jpg", "-size 16x8 xc:red");
        pdf.NewPage();
        pdf.Canvas().StretchDrawFile(Rect(0, 0, 100, 100), source);
        const std::string file = End();
        EXPECT_EQ(CountOf(file, "/Subtype/Image"), 2u) << mode;
        const auto list = ImageList();
        ASSERT_EQ(list.size(), 3u) << mode;
        // The second and third list lines belong to pages 2 and 3, the latter showing the new
        // size.
        EXPECT_TRUE(Contains(Columns(list[1]), "2 8x8 ")) << list[1];
        EXPECT_TRUE(Contains(Columns(list[2]), "3 16x8 ")) << list[2];
    }
}

TEST_F(PdfImages, LargeJpegFilesStreamThroughEncryptionUnchanged) {
    // Noise compresses badly, so the file spans several reading chunks.
    const std::string source = MakeJpeg("noise.jpg", "-size 700x500 xc: +noise Random -quality 95");
    ASSERT_GT(ReadFile(source).size(), 600000u);
    // Passwords are set before the document begins; End is not used since its check would run
    // without the password.
    pdf.SetOwnerPassword("owner");
    // The JPEG must exceed 600000 bytes, so the later byte-for-byte extraction with the user
    // password shows a large file decrypted back intact.
    pdf.SetUserPassword("user", true, false, false, false);
    Begin(cpJpeg, 100, 100);
    pdf.Canvas().StretchDrawFile(Rect(0, 0, 100, 100), source);
    pdf.EndDoc();
    EXPECT_TRUE(QpdfChecks(Path(), "user"));
    const std::string extracted = scratch.Path("extracted");
    RunTool("pdfimages -j -upw user " + Quoted(Path()) + " " + Quoted(extracted));
    EXPECT_TRUE(ReadFile(extracted + "-000.jpg") == ReadFile(source));
}

TEST_F(PdfImages, AFileChangedOrRemovedBeforeItsPageEndsStaysAsItWasDrawn) {
    const struct {
        const char* change;
        std::function<void(const std::string&)> apply;
    } cases[] = {
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }},
        {"rewritten", [this](const std::string&) { MakeJpeg("moving.jpg", "-size 30x8 xc:red"); }},
        {"emptied", [](const std::string& path) { WriteFile(path, ""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        const std::string source = MakeJpeg("moving.jpg", "-size 8x8 xc:blue");
        const std::string drawn = ReadFile(source);
        Begin(cpJpeg, 100, 100);
        pdf.Canvas().StretchDrawFile(Rect(0, 0, 100, 100), source);
        // The file is changed after its drawing but while its page is still open; the new page and
        // text then end that page.
        c.apply(source);
        pdf.NewPage();
        pdf.Canvas().TextOut(10, 10, "next");
        End();
        ASSERT_EQ(ImageList().size(), 1u);
        EXPECT_EQ(Columns(ImageList()[0]), "1 8x8 rgb 8 jpeg");
        const std::string extracted = scratch.Path("extracted");
        RunTool("pdfimages -j " + Quoted(Path()) + " " + Quoted(extracted));
        // The single stored image is still the file's bytes as they were when drawn.
        EXPECT_TRUE(ReadFile(extracted + "-000.jpg") == drawn);
    }
}

TEST_F(PdfImages, JpegFilesAreReencodedUnderZlibAndDrawnOnce) {
    const std::string source = MakeJpeg("photo.jpg", "-size 24x16 gradient:red-blue");
    Begin(cpZlib, 100, 100);
    pdf.Canvas().StretchDrawFile(Rect(0, 0, 100, 100), source);
    pdf.Canvas().StretchDrawFile(Rect(0, 0, 50, 50), source);
    const std::string file = End();
    // The JPEG is decoded and stored as a Flate image once, and both drawings use Im0.
    EXPECT_EQ(ImageList().size(), 2u);
    EXPECT_EQ(Columns(ImageList()[0]), "1 24x16 rgb 8 image");
    EXPECT_EQ(CountOf(file, "/Subtype/Image"), 1u);
    EXPECT_EQ(CountOf(file, "/Im0 Do"), 2u);
}

TEST_F(PdfImages, BmpFilesAreReadByContent) {
    const std::string bmp = scratch.Path("picture.dat");
    // The "bmp:" prefix makes convert write BMP into a file whose name gives no type.
    ASSERT_EQ(RunTool("convert -size 6x4 xc:lime " + Quoted("bmp:" + bmp)).status, 0);
    Begin(cpZlib, 7, 5);
    pdf.SetSmartStretchDraw(false);
    pdf.Canvas().StretchDrawFile(Rect(0, 0, 7, 5), bmp);
    End();
    EXPECT_EQ(Columns(ImageList().at(0)), "1 6x4 rgb 8 image");
    const TRgbImage render = RenderPage(Path());
    ASSERT_EQ(render.width, 7);
    // Lime is pure green, (0, 255, 0).
    EXPECT_EQ(std::vector<int>(render.At(2, 2), render.At(2, 2) + 3), (std::vector<int>{0, 255, 0}));
}

TEST_F(PdfImages, BadPictureFilesAbandonTheDocumentWithAClearError) {
    const std::string text = scratch.Path("notes.txt");
    WriteFile(text, "not a picture");
    const std::string truncated = scratch.Path("cut.jpg");
    const std::string whole = ReadFile(MakeJpeg("whole.jpg", "-size 8x8 xc:blue"));
    WriteFile(truncated, whole.substr(0, 10));
    const std::string cutInScan = scratch.Path("cut-in-scan.jpg");
    const std::string photo = ReadFile(MakeJpeg("photo.jpg", "-size 64x64 gradient:red-blue"));
    WriteFile(cutInScan, photo.substr(0, photo.size() - 40));
    const std::string fakeJpeg = scratch.Path("fake.jpg");
    WriteFile(fakeJpeg, "\xFF\xD8\xFF garbage that is no JPEG");
    const std::string badBmp = scratch.Path("bad.bmp");
    // "BM" starts a header too short to hold a picture.
    WriteFile(badBmp, "BM\x10\0\0\0\0\0\0\0\xFF\xFF\0\0");
    const std::string unsupported = "Image format or compression scheme not supported";
    // A JPEG passed through says what is wrong with it.
    const struct {
        std::string file;
        TPdfCompressMode mode;
        std::string message;
    } cases[] = {
        {text, cpJpeg, unsupported},
        {truncated, cpJpeg, "Damaged JPEG data: truncated before its scan"},
        {truncated, cpZlib, unsupported},
        {cutInScan, cpJpeg, "Damaged JPEG data: truncated, no end of image after the scan"},
        {fakeJpeg, cpJpeg, "Damaged JPEG data: truncated before its scan"},
        {badBmp, cpNone, unsupported},
    };
    for (const auto& c : cases) {
        Begin(c.mode);
        // Each message names the file after a colon; after the error the document is no longer
        // printing.
        EXPECT_EQ(MessageOf([&] { pdf.Canvas().StretchDrawFile(Rect(0, 0, 10, 10), c.file); }), c.message + ": " + c.file);
        EXPECT_FALSE(pdf.Printing());
    }
    Begin(cpJpeg);
    const std::string missing = scratch.Path("missing.jpg");
    EXPECT_EQ(MessageOf([&] { pdf.Canvas().StretchDrawFile(Rect(0, 0, 10, 10), missing); }),
              "File not found: " + missing);
    Begin(cpJpeg);
    EXPECT_EQ(MessageOf([&] { pdf.Canvas().StretchDraw(Rect(0, 0, 10, 10), nullptr); }), "Invalid method call");
    // After the abandoned documents, the last file listed in the scratch folder is not the PDF.
    EXPECT_FALSE(Contains(scratch.Files().back(), "images.pdf"));
}

TEST_F(PdfImages, APictureNoJpegQualityCanStoreRaisesCantStoreImage) {
    TBitmap tooWide;
    tooWide.SetSize(70000, 1);  // beyond the JPEG format's largest dimension
    Begin(cpJpeg);
    // The failure surfaces as this message, and the document is abandoned as with other bad
    // pictures.
    EXPECT_EQ(MessageOf([&] { pdf.Canvas().StretchDraw(Rect(0, 0, 10, 10), &tooWide); }), "Can't store image");
    EXPECT_FALSE(pdf.Printing());
}

}  // namespace
