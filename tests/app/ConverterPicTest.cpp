/*
 * Checks TConverterPic, the entry of one picture or frame in a converter's list. The tests cover
 * its kind from the file extension, its colour mode labels, the list text and caption it gives,
 * how frames of one file share their reading, and what happens when a file cannot be opened.
 * Pictures are added with TConverterPic::Add and a frame number, which puts them in
 * converter.Pics; the tests then read the list strings and the picture's own texts.
 */
#include "app/engine/ConverterPic.h"

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/engine/AppFolders.h"
#include "app/engine/Converter.h"
#include "app/engine/ConverterHost.h"
#include "tzlib/DateTime.h"
#include "tzlib/Errors.h"
#include "tzlib/FileHelpers.h"

namespace {

TEST(ConverterPicTest, KindsFollowTheExtensionInAnyCase) {
    const std::pair<std::string, TPicKind> cases[] = {
        {"a.jpg", pkJpeg},   {"A.JPG", pkJpeg},     {"a.Jpeg", pkJpeg},  {"a.tif", pkTiff},     {"a.TIFF", pkTiff},
        {"a.gif", pkGif},    {"a.avi", pkVideo},    {"a.mpeg", pkVideo}, {"a.mpg", pkVideo},    {"a.WMV", pkVideo},
        {"a.bmp", pkImage},  {"a.png", pkImage},    {"a.ico", pkImage},  {"a.cur", pkImage},    {"a.pxm", pkImage},
        {"a.j2k", pkImage},  {"a.tga", pkImage},    {"a.ppm", pkExtended}, {"a.dib", pkExtended},
        {"a.rgba", pkExtended}, {"a.psd", pkExtended},
    };
    // The extension alone decides, in any letter case; the folder in the path plays no part.
    for (const auto& [name, kind] : cases) {
        TPicKind found;
        EXPECT_TRUE(FindPicKind("/pics/" + name, found)) << name;
        EXPECT_EQ(found, kind) << name;
    }
    // Outside the table: read as extended, but not accepted as a source.
    for (const std::string name : {"/pics/a", "/pics/a.pdf", "/pics/a.jpg.txt", "/pics/.jpg"}) {
        // It starts as pkJpeg so the test shows FindPicKind sets pkExtended even when it returns
        // false; ".jpg" alone counts as a name with no extension.
        TPicKind found = pkJpeg;
        EXPECT_FALSE(FindPicKind(name, found)) << name;
        EXPECT_EQ(found, pkExtended) << name;
    }
}

TEST(ConverterPicTest, ColourModeLabels) {
    const std::pair<int, std::string> cases[] = {
        {0, "Black-and-white"},     {1, "4 colors (2 bits)"},      {2, "8 colors (3 bits)"},
        {3, "16 colors (4 bits)"},  {4, "32 colors (5 bits)"},     {5, "64 colors (6 bits)"},
        {6, "128 colors (7 bits)"}, {7, "256 colors (8 bits)"},    {8, "65536 colors (16 bits)"},
        {9, "True color (24 bits)"}, {10, "True color (48 bits)"}, {11, "2 colors (1 bit)"},
        {12, ""}, {-1, ""},
    };
    // Codes 0 to 11 have labels, 11 being the one-bit mode; anything outside gives an empty
    // string.
    for (const auto& [code, label] : cases) EXPECT_EQ(ColorModeText(code), label) << code;
}

class ConverterPicTextTest : public testing::Test {
protected:
    // One test creates the temporary folder; deleting it here leaves none behind for later tests.
    ~ConverterPicTextTest() override { DeleteTempFolder(); }
    TPrivateEnvironment environment;
    THeadlessHost host;
    TConverter converter{host};
};

TEST_F(ConverterPicTextTest, ListTextsAndCaptionsShowFramesOfMultiFrameFilesOnly) {
    // A negative frame number gives frame 0. The caption drops the name from its first dot, so
    // holiday.2024.jpg becomes holiday. The list shows no frame mark here.
    TConverterPic& single = *TConverterPic::Add(converter, "/pics/holiday.2024.jpg", -3);
    EXPECT_EQ(single.FrameIndex, 0);
    EXPECT_EQ(converter.Pics.Strings(0), "/pics/holiday.2024.jpg");
    EXPECT_EQ(single.GetCaptionName(), "holiday");
    EXPECT_EQ(single.GetIndex(), 0);

    TConverterPic& frame = *TConverterPic::Add(converter, "/pics/anim.jpg", 4);
    // FrameCount is set by hand because /pics/anim.jpg does not exist. Once it is above one, the
    // list text, display text and caption show the frame counted from one: index 4 shows #5.
    frame.FrameCount = 25;
    frame.SetFrameIndex(4);
    EXPECT_EQ(converter.Pics.Strings(1), "/pics/anim.jpg#5");
    EXPECT_EQ(frame.GetDisplayText(), "/pics/anim.jpg#5");
    EXPECT_EQ(frame.GetCaptionName(), "anim #5");
    // Changing the frame rewrites the picture's list entry in place.
    frame.SetFrameIndex(9);
    EXPECT_EQ(converter.Pics.Strings(1), "/pics/anim.jpg#10");

    const std::string longName = "/pics/" + std::string(300, 'x') + ".jpg";
    TConverterPic::Add(converter, longName, 0);
    // List entries are cut to their first 255 characters.
    EXPECT_EQ(converter.Pics.Strings(2), longName.substr(0, 255));

    // Removing the first entry moves the rest up, and each picture's index follows its new place.
    converter.DeletePic(0);
    EXPECT_EQ(frame.GetIndex(), 0);
}

TEST_F(ConverterPicTextTest, FramesOfAGifShareItsReadingOnlyWhileTheFileIsUnchanged) {
    const std::string gif = environment.Home().Path("anim.gif");
    // Three frames of 8 by 6; the second Add finds the reading of the same unchanged file and
    // shares it.
    ASSERT_EQ(RunTool("convert -size 8x6 xc:red xc:lime xc:blue " + Quoted(gif)).status, 0);
    const TConverterPic& first = *TConverterPic::Add(converter, gif, 0);
    const TConverterPic& third = *TConverterPic::Add(converter, gif, 2);
    EXPECT_EQ(&third.Source(), &first.Source());
    EXPECT_EQ(third.FrameCount, 3);
    // Rewritten with five frames: the next picture of it reads it again.
    ASSERT_EQ(RunTool("convert -size 8x6 xc:red xc:lime xc:blue xc:white xc:black " + Quoted(gif)).status, 0);
    // The file changed on disk, so this Add reads it anew and sees five frames.
    const TConverterPic& fifth = *TConverterPic::Add(converter, gif, 4);
    EXPECT_NE(&fifth.Source(), &first.Source());
    EXPECT_EQ(fifth.FrameCount, 5);
}

TEST_F(ConverterPicTextTest, AScannedPageInTheTemporaryFolderIsListedAsScanner) {
    CreateTempFolder();
    // A page in the temporary folder is listed as "Scanner:" followed by its file name, without
    // the folder.
    const std::string scan = TempFolder + "Pic1.jpg";
    WriteFile(scan, "");
    TConverterPic::Add(converter, scan, 0);
    EXPECT_EQ(converter.Pics.Strings(0), "Scanner:Pic1.jpg");
}

TEST_F(ConverterPicTextTest, DateTextIsTheFilesLastWriteDate) {
    TScratchFolder folder;
    const std::string path = folder.Path("dated.jpg");
    WriteFile(path, "");
    // touch -m sets only the modification time; the date text keeps the day, formatted by
    // DateToStr like any date.
    ASSERT_EQ(RunTool("touch -m -d '2021-03-04 05:06:07' " + Quoted(path)).status, 0);
    TConverterPic& pic = *TConverterPic::Add(converter, path, 0);
    EXPECT_EQ(pic.GetDateText(), DateToStr(EncodeDate(2021, 3, 4)));
}

TEST_F(ConverterPicTextTest, AFileThatCannotBeOpenedIsNotListed) {
    const TErrorTextFunc previous = ErrorTextCallback;
    // Only message 1027 gets a text; the thrown message joins it with the path and the system's
    // reason.
    ErrorTextCallback = [](uint16_t id) { return std::string(id == 1027 ? "Can't load image" : ""); };
    // Multi-frame kinds are opened at once; there is nothing to open here.
    EXPECT_EQ(MessageOf([&] { TConverterPic::Add(converter, "/no/such/film.avi", 0); }),
              "Can't load image : /no/such/film.avi (No such file or directory)");
    // The failed Add leaves the list empty.
    EXPECT_EQ(converter.Pics.Count(), 0);
    // Restores the previous callback so later tests see their own texts.
    ErrorTextCallback = previous;
}

}  // namespace
