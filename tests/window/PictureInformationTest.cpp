#include "QtTestApplication.h"
#include "app/window/MainForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <string>

#include "TestSupport.h"
#include "tzlib/qt/TzLibWindows.h"

namespace {

class PictureInformationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureTestApplication<QApplication>();
        InstallTzLibWindows();
    }

    TScratchFolder scratch_;
    TEnvironmentGuard config_{"XDG_CONFIG_HOME", scratch_.Path("config")};
};

}  // namespace

// What the preview pane says of a picture: the colours it shows and its file's size. The pictures
// are made by ImageMagick and netpbm, and `file` says how each was stored.
TEST_F(PictureInformationTest, ThePaneTellsThePicturesColoursAndFileSize) {
    const std::string twoColours = "-size 64x64 xc:red xc:blue +append";
    const std::string checkers = "-size 64x64 pattern:checkerboard -monochrome";
    struct Case {
        std::string file;  // a format before a colon chooses how ImageMagick stores it
        std::string make;  // the command line, the file's name following it
        const char* stored;
        const char* colours;
        const char* size;
    } cases[] = {
        {"green.png", "convert -size 64x64 xc:#00ff00", "1-bit colormap", "2 colors (1 bit)", "File size: 1 KB"},
        {"PNG8:green8.png", "convert -size 64x64 xc:#00ff00", "8-bit colormap", "256 colors (8 bits)",
         "File size: 1 KB"},
        {"PNG24:green24.png", "convert -size 64x64 xc:#00ff00", "8-bit/color RGB", "True color (24 bits)",
         "File size: 1 KB"},
        {"PNG32:green32.png", "convert -size 64x64 xc:#00ff00", "8-bit/color RGBA", "True color (24 bits)",
         "File size: 1 KB"},
        {"bw.png", "convert " + checkers, "1-bit grayscale", "Black-and-white", "File size: 1 KB"},
        // Black and white in the palette's other order.
        {"PNG8:whiteblack.png", "convert -size 64x64 xc:white xc:black +append -define png:bit-depth=1 -type palette",
         "1-bit colormap", "Black-and-white", "File size: 1 KB"},
        {"grey.png", "convert -size 64x64 gradient: -depth 8", "8-bit grayscale", "256 colors (8 bits)",
         "File size: 1 KB"},
        {"green.gif", "convert -size 64x64 xc:#00ff00", "GIF", "2 colors (1 bit)", "File size: 1 KB"},
        {"bw.gif", "convert " + checkers, "GIF", "Black-and-white", "File size: 1 KB"},
        {"BMP3:redblue.bmp", "convert " + twoColours + " -type palette", "x 1,", "2 colors (1 bit)", "File size: 1 KB"},
        {"BMP3:greys.bmp", "convert -size 64x64 xc:gray20 xc:gray80 +append -type palette", "x 1,",
         "2 colors (1 bit)", "File size: 1 KB"},
        // Read by the extended library.
        {"BMP3:redblue.dib", "convert " + twoColours + " -type palette", "x 1,", "2 colors (1 bit)", "File size: 1 KB"},
        {"BMP3:bw.dib", "convert " + checkers, "x 1,", "Black-and-white", "File size: 1 KB"},
        {"green.tif", "convert -size 64x64 xc:#00ff00 -type palette", "bps=1", "2 colors (1 bit)", "File size: 1 KB"},
        // A 1-bit PCX is black and white whatever its header's palette holds, as ImageMagick reads it too.
        {"redblue.pcx", "convert " + twoColours + " ppm:- | ppmtopcx >", "1-bit colour", "Black-and-white",
         "File size: 1 KB"},
        {"BMP3:photo.bmp", "convert -size 100x100 gradient:red-blue", "x 24,", "True color (24 bits)",
         "File size: 29 KB"},
        {"large.png", "convert -size 1000x1000 plasma:fractal -depth 8 -define png:compression-level=0",
         "8-bit/color RGB", "True color (24 bits)", "File size: 2.9 MB"},
    };
    TMainForm form;
    const auto text = [&](const char* name) { return form.findChild<QLabel*>(name)->text().toStdString(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const size_t colon = c.file.find(':') + 1;
        const std::string path = scratch_.Path(c.file.substr(colon));
        ASSERT_EQ(RunTool(c.make + " " + Quoted(c.file.substr(0, colon) + path), false).status, 0);
        const std::string described = RunTool("file -b " + Quoted(path)).output;
        EXPECT_TRUE(Contains(described, c.stored)) << described;
        form.AddPicture(path, -1);
        form.SourceList()->setCurrentRow(form.SourceList()->count() - 1);
        EXPECT_EQ(text("laSourcePicColors"), c.colours);
        EXPECT_EQ(text("laSourceFileSize"), c.size);
    }
}
