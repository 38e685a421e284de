// Photos whose file says they are shown turned, as every portrait photo of a phone does: the built
// program, run from the command line, must show them as ImageMagick's -auto-orient does, in
// documents of their own and in a book, with a JPEG's bytes placed unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace {

// Quarters of four colours, on 8 by 8 blocks of the JPEG: each of the eight orientations shows
// them in another arrangement.
constexpr const char* Quarters = "-size 128x96 xc:red -fill lime -draw 'rectangle 64,0 127,47' "
                                 "-fill blue -draw 'rectangle 0,48 63,95' -fill yellow -draw 'rectangle 64,48 127,95'";

// The pixels of the picture itself on a rendered page: the quarters' colours are saturated, the
// page's white and the captions' black are not.
struct TBox {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

TBox PictureBox(const TRgbImage& page) {
    TBox box{page.width, page.height, -1, -1};
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const uint8_t* p = page.At(x, y);
            if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) < 128) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
        }
    return box;
}

// Compares the picture in the box with the reference on a grid of points at the same places of
// both, each away from the quarters' edges; the failures name the points.
::testing::AssertionResult ShowsAsReference(const TRgbImage& page, const TBox& box, const TRgbImage& reference) {
    constexpr int Grid = 8, Tolerance = 40;
    if (box.Width() <= Grid || box.Height() <= Grid) return ::testing::AssertionFailure() << "no picture on the page";
    if (reference.width < Grid || reference.height < Grid) return ::testing::AssertionFailure() << "no reference";
    for (int gy = 0; gy < Grid; ++gy)
        for (int gx = 0; gx < Grid; ++gx) {
            const double fx = (gx + 0.5) / Grid, fy = (gy + 0.5) / Grid;
            const uint8_t* shown = page.At(box.left + int(fx * box.Width()), box.top + int(fy * box.Height()));
            const uint8_t* expected = reference.At(int(fx * reference.width), int(fy * reference.height));
            for (int channel = 0; channel < 3; ++channel)
                if (std::abs(shown[channel] - expected[channel]) > Tolerance)
                    return ::testing::AssertionFailure()
                           << "at " << fx << "," << fy << " of the picture: channel " << channel << " is "
                           << int(shown[channel]) << ", ImageMagick shows " << int(expected[channel]);
        }
    return ::testing::AssertionSuccess();
}

// Runs of the built program on pictures in a scratch folder, and what its documents show.
class ProgramRunTest : public ::testing::Test {
protected:
    ProgramRunTest() {
        // A book on A4 in portrait, one picture a page, as by default.
        std::filesystem::create_directories(scratch_.Path("config/Brelvant"));
        WriteFile(scratch_.Path("config/Brelvant/mordale.conf"), "[Software\\Brelvant\\mordale]\nPaperSizeName=A4\n");
    }

    static std::string Arguments(const std::vector<std::string>& pictures) {
        std::string arguments;
        for (const std::string& picture : pictures) arguments += " " + Quoted(picture);
        return arguments;
    }

    // Runs in the scratch folder without a display; a question reads an empty line.
    TCommandResult Run(const std::string& arguments) {
        const std::string program = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=" +
                                    Quoted(scratch_.Path("home")) + " XDG_CONFIG_HOME=" + Quoted(scratch_.Path("config")) +
                                    " " + Quoted(MORDALE_EXECUTABLE) + " " + arguments;
        return RunTool("cd " + Quoted(scratch_.Folder()) + " && printf '\\n' | timeout 120 " + program + " 2>&1");
    }

    TRgbImage Rendered(const std::string& pdf, int page, int dpi) {
        const std::string path = scratch_.Path("rendered");
        const std::string pages = " -f " + std::to_string(page) + " -l " + std::to_string(page);
        const std::string options = "-r " + std::to_string(dpi) + pages + " -singlefile ";
        EXPECT_EQ(RunTool("pdftoppm " + options + Quoted(pdf) + " " + Quoted(path)).status, 0);
        return ReadPpm(path + ".ppm");
    }

    // The images of the document as they are stored, one file each, in the order of the pages.
    std::vector<std::string> StoredImages(const std::string& pdf) {
        const std::string prefix = scratch_.Path("stored");
        for (const std::string& name : scratch_.Files())
            if (name.starts_with("stored-")) std::filesystem::remove(scratch_.Path(name));
        EXPECT_EQ(RunTool("pdfimages -j " + Quoted(pdf) + " " + Quoted(prefix)).status, 0);
        std::vector<std::string> images;
        for (const std::string& name : scratch_.Files())
            if (name.starts_with("stored-")) images.push_back(scratch_.Path(name));
        return images;
    }

    TScratchFolder scratch_;
};

class OrientationTest : public ProgramRunTest {
protected:
    void SetUp() override {
        ASSERT_EQ(RunTool("convert " + std::string(Quarters) + " " + Quoted(scratch_.Path("quarters.png"))).status, 0);
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const std::string n = std::to_string(orientation);
            // The JPEG's orientation in its EXIF block, the TIFF's in the tag of its page.
            const std::string jpeg = scratch_.Path("photo" + n + ".jpg"), tiff = scratch_.Path("scan" + n + ".tif");
            const std::string quarters = Quoted(scratch_.Path("quarters.png"));
            ASSERT_EQ(RunTool("convert " + quarters + " -quality 95 " + Quoted(jpeg)).status, 0);
            ASSERT_EQ(RunTool("exiftool -q -overwrite_original -n -Orientation=" + n + " " + Quoted(jpeg)).status, 0);
            ASSERT_EQ(RunTool("convert " + quarters + " -type TrueColor " + Quoted(tiff)).status, 0);
            ASSERT_EQ(RunTool("tiffset -s 274 " + n + " -type TrueColor " + Quoted(tiff)).status, 0);
            for (const std::string& picture : {jpeg, tiff}) {
                ASSERT_EQ(RunTool("exiftool -s3 -n -Orientation " + Quoted(picture)).output, n + "\n") << picture;
                pictures_.push_back(picture);
            }
        }
    }

    // The picture as ImageMagick shows it, turned as its file says.
    TRgbImage Upright(const std::string& picture) {
        const std::string path = scratch_.Path("upright.ppm");
        EXPECT_EQ(RunTool("convert " + Quoted(picture) + " -auto-orient -depth 8 " + Quoted(path)).status, 0);
        return ReadPpm(path);
    }

    std::vector<std::string> pictures_;  // of orientation 1 to 8, a JPEG and a TIFF each
};

// A document of its own takes the picture's shown size, at 96 dpi, for its page.
TEST_F(OrientationTest, EachPictureStandsOnAPageOfItsShownSize) {
    const TCommandResult run = Run("/S" + Arguments(pictures_));
    ASSERT_EQ(run.status, 0) << run.output;
    for (const std::string& picture : pictures_) {
        SCOPED_TRACE(picture);
        const std::string pdf = std::filesystem::path(picture).replace_extension(".pdf");
        ASSERT_TRUE(QpdfChecks(pdf));
        const TRgbImage upright = Upright(picture);
        const TRgbImage page = Rendered(pdf, 1, 96);
        // The page's size in points rounds up to one pixel more.
        EXPECT_NEAR(page.width, upright.width, 1);
        EXPECT_NEAR(page.height, upright.height, 1);
        EXPECT_TRUE(ShowsAsReference(page, {0, 0, page.width - 1, page.height - 1}, upright));
        // A JPEG is placed turned, never decoded and encoded again.
        if (picture.ends_with(".jpg")) {
            const std::vector<std::string> stored = StoredImages(pdf);
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(ReadFile(stored[0]), ReadFile(picture));
        }
    }
}

// In a book each picture, turned, fills its cell as far as its shape lets it, centred.
TEST_F(OrientationTest, EachPictureStandsInItsBookCell) {
    const TCommandResult run = Run("/B" + Arguments(pictures_));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string book = scratch_.Path("Book1.pdf");
    ASSERT_TRUE(QpdfChecks(book));
    const std::vector<std::string> stored = StoredImages(book);
    ASSERT_EQ(stored.size(), pictures_.size());
    for (size_t i = 0; i < pictures_.size(); ++i) {
        const std::string& picture = pictures_[i];
        SCOPED_TRACE(picture);
        const TRgbImage upright = Upright(picture);
        const TRgbImage page = Rendered(book, int(i) + 1, 48);
        const TBox box = PictureBox(page);
        // One picture a page: it spans the width between the 1 cm margins, its height following
        // (the cell is taller than the turned picture needs).
        const double margin = 48 / 2.54;
        EXPECT_NEAR(box.Width(), page.width - 2 * margin, 3);
        EXPECT_NEAR(double(box.Height()) / box.Width(), double(upright.height) / upright.width, 0.03);
        EXPECT_NEAR(box.left, margin, 2);
        EXPECT_TRUE(ShowsAsReference(page, box, upright));
        if (picture.ends_with(".jpg")) {
            EXPECT_EQ(ReadFile(stored[i]), ReadFile(picture));
        }
    }
}

// Photos whose EXIF blocks are damaged, as a fuzzer found them, stand on their page as exiftool
// reads their orientation: an entry whose values lie outside the block says nothing (as stored),
// a wrong number after the byte order and a damaged entry beside the orientation hide nothing.
class DamagedExifTest : public ProgramRunTest {
protected:
    void SetUp() override {
        for (const auto& [saved, turn] : DamagedExifPhotos()) {
            const std::string path = scratch_.Path(std::filesystem::path(saved).filename());
            std::filesystem::copy_file(saved, path);
            ASSERT_EQ(ExiftoolsTurn(path), turn) << path;
            photos_.push_back(path);
        }
    }

    std::vector<std::string> photos_;
};

TEST_F(DamagedExifTest, EachPhotoStandsOnItsPageAsExiftoolReadsIt) {
    const TCommandResult run = Run("/S" + Arguments(photos_));
    ASSERT_EQ(run.status, 0) << run.output;
    for (const std::string& photo : photos_) {
        SCOPED_TRACE(photo);
        const std::string pdf = std::filesystem::path(photo).replace_extension(".pdf");
        ASSERT_TRUE(QpdfChecks(pdf));
        const TRgbImage upright = TurnedAsExiftoolReadsIt(photo);
        // 16 by 8 pixels at 96 dpi, rendered ten times as large.
        const TRgbImage page = Rendered(pdf, 1, 960);
        EXPECT_NEAR(page.width, upright.width * 10, 2);
        EXPECT_NEAR(page.height, upright.height * 10, 2);
        EXPECT_TRUE(ShowsAsReference(page, {0, 0, page.width - 1, page.height - 1}, upright));
    }
}

TEST_F(DamagedExifTest, EachPhotoStandsInItsBookCellAsExiftoolReadsIt) {
    const TCommandResult run = Run("/B" + Arguments(photos_));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string book = scratch_.Path("Book1.pdf");
    ASSERT_TRUE(QpdfChecks(book));
    for (size_t i = 0; i < photos_.size(); ++i) {
        SCOPED_TRACE(photos_[i]);
        const TRgbImage upright = TurnedAsExiftoolReadsIt(photos_[i]);
        const TRgbImage page = Rendered(book, int(i) + 1, 48);
        const TBox box = PictureBox(page);
        EXPECT_NEAR(double(box.Height()) / box.Width(), double(upright.height) / upright.width, 0.1);
        EXPECT_TRUE(ShowsAsReference(page, box, upright));
    }
}

}  // namespace
