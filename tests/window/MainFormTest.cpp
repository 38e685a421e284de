/*
 * Tests the main window against its engine and against external tools. It covers the names and
 * captions of the controls, which of them are enabled, and how the picture list follows every
 * change to the converter's Pics. It also covers pictures arriving by command line, folder, drop,
 * multi-frame file and video. Other tests compare the preview with what ImageMagick, exiftool or
 * pdftoppm make of the same files, check the layout at the screen's scale, and follow a conversion
 * run through abort, failure, result boxes and closing. Pictures pic0.bmp to pic3.bmp are made
 * once for the suite, each test gets a new settings folder, and tests that answer boxes swap in a
 * scripted prompter with SetPrompter and later swap the previous one back.
 */
#include "QtTestApplication.h"
#include "app/window/MainForm.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QScrollBar>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

#include "LayoutCheck.h"
#include "TestSupport.h"
#include "app/engine/AppFolders.h"
#include "app/engine/CommandLine.h"
#include "app/engine/Converter.h"
#include "app/engine/ConverterPic.h"
#include "imaging/acquire/MediaProvider.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/io/KestovaIO.h"
#include "imaging/view/KestovaView.h"
#include "platform/Exception.h"
#include "platform/Prompter.h"
#include "tzlib/qt/TzLibWindows.h"

namespace {

// Pictures pic0.bmp to pic3.bmp, and a settings folder of the tests' own.
class MainFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureTestApplication<QApplication>();
        // The window scales its layout to the screen as in the program.
        InstallTzLibWindows();
        // Allocated once and kept in a static, so the folder and its pictures last across all
        // tests of the suite; it is deleted after the last one.
        scratch_ = new TScratchFolder;
        for (int i = 0; i < 4; ++i) {
            TKestovaIO writer;
            writer.WorkBitmap().Allocate(8 + i, 6, kv24RGB);
            writer.SaveToFile(Pic(i));
        }
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    // Every test starts from the default settings.
    void SetUp() override {
        // The counter gives config1, config2 and so on, each a folder no earlier test wrote into.
        // Settings saved when one test's window closes therefore never reach the next test.
        static int run = 0;
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(scratch_->Path("config" + std::to_string(++run))));
    }
    static std::string Pic(int i) { return scratch_->Path("pic" + std::to_string(i) + ".bmp"); }
    static inline TScratchFolder* scratch_ = nullptr;

    // Pictures a.bmp and b.bmp of the folder listed, the second selected.
    static void ListTwoPictures(TMainForm& form, const TScratchFolder& folder) {
        for (const char* name : {"a.bmp", "b.bmp"}) {
            // The BMP3: prefix makes convert write that bitmap variant whatever the extension
            // says.
            ASSERT_EQ(RunTool("convert -size 8x6 xc:olive " + Quoted("BMP3:" + folder.Path(name))).status, 0);
            form.AddPicture(folder.Path(name), -1);
        }
        // Row 1 is b.bmp, so the second picture becomes the current one.
        form.SourceList()->setCurrentRow(1);
    }

    void FillList(TMainForm& form, int count, int selected) {
        for (int i = 0; i < count; ++i) form.AddPicture(Pic(i), -1);
        form.SourceList()->setCurrentRow(selected);
        // Enabled last, so the states checked afterwards start from a window ready for the user.
        form.EnableControls(true);
    }
};

// File names only, since each row holds the full path. A frame suffix such as #3 is part of the
// name and stays.
std::vector<std::string> ListTexts(TMainForm& form) {
    std::vector<std::string> texts;
    for (int i = 0; i < form.SourceList()->count(); ++i)
        texts.push_back(QFileInfo(form.SourceList()->item(i)->text()).fileName().toStdString());
    return texts;
}

}  // namespace

TEST_F(MainFormTest, ControlsCarryTheirNamesAndCaptions) {
    TMainForm form;
    struct Case {
        const char* name;
        const char* text;  // the caption, or the hint of a tool button
    } cases[] = {
        {"btSourceAddFile", "Add one or several files to source pics"},
        {"btSourceAddDir", "Add a directory to source pics"},
        {"btSourceScan", "Connect to scanner and acquire a pic"},
        {"btSourceMoveFirst", "Move first"},
        {"btSourceMoveUp", "Move up"},
        {"btSourceMoveDown", "Move down"},
        {"btSourceMoveLast", "Move last"},
        {"btSourceSort", "Sort pics"},
        {"btSourceRemovePic", "Remove pic"},
        {"btSourceRemoveAll", "Clear list"},
        {"pnSourceLabel", "Place source pics here"},
        {"laSourceCount", "No pic selected"},
        {"gbPdfOptions", "PDF output options"},
        {"rbModeSingle", "Make an individual PDF file for each source pic"},
        {"rbModeBook", "Make one PDF book containing all source pics"},
        {"chEncryptOutput", "Encrypt generated PDF files"},
        {"btPasswords", "Passwords..."},
        {"chDeleteSourcePics", "Delete source pics after conversion"},
        {"gbSingleOptions", "Single-mode options"},
        {"chOverwriteExisting", "Overwrite existing PDF files, if any"},
        {"gbBookOptions", "Book-mode options"},
        {"rbBookPicsPerPage12", "12"},
        {"btAbout", "&About Mordale..."},
        {"btPrefs", "&Preferences..."},
        {"btMakePdf", "Convert Pics"},
        {"btClose", "&Close"},
    };
    for (const Case& c : cases) {
        QWidget* control = form.findChild<QWidget*>(c.name);
        ASSERT_NE(control, nullptr) << c.name;
        QString text;
        // The tool button is tried before the general button because it is one too. In the other
        // order its text would be read instead of its hint. Any other kind of widget leaves the
        // text empty, which fails the check.
        if (auto* tool = qobject_cast<QToolButton*>(control))
            text = tool->toolTip();
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            text = button->text();
        else if (auto* label = qobject_cast<QLabel*>(control))
            text = label->text();
        else if (auto* group = qobject_cast<QGroupBox*>(control))
            text = group->title();
        EXPECT_EQ(text.toStdString(), c.text) << c.name;
    }
    // With the default settings encryption is off, and the passwords button is off with it.
    EXPECT_FALSE(form.findChild<QWidget*>("btPasswords")->isEnabled());
    for (const char* name : {"lbSource", "cbSinglePicRes", "eBookTitle", "eBookSubject", "eSourceFrame",
                             "eSourceFileFrameCount", "sbSourceFrame", "pbProgress", "nbModeOptions", "View"})
        EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;
    // The size is checked to the pixel, so any change to the layout or its scaling shows here.
    EXPECT_EQ(form.size(), QSize(693, 551));
    // It cannot be resized, so it offers no maximise button; minimising and closing stay.
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(MainFormTest, EnableControlsFollowsTheSelectionAndTheCount) {
    // Columns: up/first, down/last, sort/clear/make, remove, viewer, close.
    struct Case {
        bool enabled;
        int count, selected;
        bool up, down, any, remove, viewer, close;
    } cases[] = {
        {true, 0, -1, false, false, false, false, false, true},
        {true, 3, -1, false, false, true, false, false, true},  // nothing selected: nothing to move
        {true, 3, 0, false, true, true, true, true, true},
        {true, 3, 1, true, true, true, true, true, true},
        {true, 3, 2, true, false, true, true, true, true},
        {false, 3, -1, false, false, false, false, false, true},  // converting: close aborts
        {false, 0, -1, false, false, false, false, false, false},
        {false, 3, 1, false, false, false, false, false, false},
    };
    // The three disabled cases differ only in Close. It stays on only when there are items and no
    // selection, which is how RunConversion leaves the list during a run.
    for (const Case& c : cases) {
        TMainForm form;
        // FillList enables the controls first; the case's own state is then applied on top.
        FillList(form, c.count, c.selected);
        form.EnableControls(c.enabled);
        const std::string where = std::to_string(c.count) + " items, selected " + std::to_string(c.selected) +
                                  (c.enabled ? "" : ", disabled");
        const auto on = [&](const char* name) { return form.findChild<QWidget*>(name)->isEnabled(); };
        for (const char* name : {"btSourceAddFile", "btSourceAddDir", "btSourceScan", "lbSource", "btAbout", "btPrefs"})
            EXPECT_EQ(on(name), c.enabled) << name << " " << where;
        EXPECT_EQ(on("btSourceMoveUp"), c.up) << where;
        EXPECT_EQ(on("btSourceMoveFirst"), c.up) << where;
        EXPECT_EQ(on("btSourceMoveDown"), c.down) << where;
        EXPECT_EQ(on("btSourceMoveLast"), c.down) << where;
        for (const char* name : {"btSourceSort", "btSourceRemoveAll", "btMakePdf"}) EXPECT_EQ(on(name), c.any) << name << " " << where;
        EXPECT_EQ(on("btSourceRemovePic"), c.remove) << where;
        // isVisibleTo asks about visibility relative to the form, so it gives an answer while the
        // form itself is never shown.
        EXPECT_EQ(form.findChild<QWidget*>("pnViewer")->isVisibleTo(&form), c.viewer) << where;
        for (const char* name : {"gbPdfOptions", "gbSingleOptions", "gbBookOptions"})
            EXPECT_EQ(on(name), c.enabled) << name << " " << where;
        EXPECT_EQ(on("btClose"), c.close) << where;
    }
}

TEST_F(MainFormTest, MovingKeepsTheItemSelected) {
    using Move = void (TMainForm::*)();
    // Each move handler is called directly through a pointer to member, on the four suite pictures
    // in their order.
    struct Case {
        Move move;
        int selected;
        std::vector<std::string> after;
        int selectedAfter;
    } cases[] = {
        {&TMainForm::btSourceMoveFirstClick, 2, {"pic2.bmp", "pic0.bmp", "pic1.bmp", "pic3.bmp"}, 0},
        {&TMainForm::btSourceMoveFirstClick, 0, {"pic0.bmp", "pic1.bmp", "pic2.bmp", "pic3.bmp"}, 0},
        {&TMainForm::btSourceMoveUpClick, 2, {"pic0.bmp", "pic2.bmp", "pic1.bmp", "pic3.bmp"}, 1},
        {&TMainForm::btSourceMoveDownClick, 1, {"pic0.bmp", "pic2.bmp", "pic1.bmp", "pic3.bmp"}, 2},
        {&TMainForm::btSourceMoveDownClick, 3, {"pic0.bmp", "pic1.bmp", "pic2.bmp", "pic3.bmp"}, 3},
        {&TMainForm::btSourceMoveLastClick, 1, {"pic0.bmp", "pic2.bmp", "pic3.bmp", "pic1.bmp"}, 3},
        {&TMainForm::btSourceMoveLastClick, -1, {"pic0.bmp", "pic1.bmp", "pic2.bmp", "pic3.bmp"}, -1},
        {&TMainForm::btSourceMoveDownClick, -1, {"pic0.bmp", "pic1.bmp", "pic2.bmp", "pic3.bmp"}, -1},
    };
    for (const Case& c : cases) {
        TMainForm form;
        // Moving the first item to the front or the last one down changes nothing. With no row
        // selected nothing moves and nothing becomes selected.
        FillList(form, 4, c.selected);
        (form.*c.move)();
        EXPECT_EQ(ListTexts(form), c.after) << "selected " << c.selected;
        EXPECT_EQ(form.SourceList()->currentRow(), c.selectedAfter) << "selected " << c.selected;
    }
}

// Each change of the pictures changes only its rows; after any of them the list must still show
// the engine's pictures row for row, with the selection where the change leaves it.
TEST_F(MainFormTest, TheListFollowsThePicturesThroughEveryChange) {
    // A .bmp file that holds no bitmap. Adding it throws, and the step checks that the list is
    // unchanged afterwards.
    const std::string broken = scratch_->Path("broken.bmp");
    WriteFile(broken, "BM not a bitmap");
    struct Step {
        const char* what;
        std::function<void(TMainForm&)> change;
        std::vector<std::string> after;
        int selectedAfter;
    } steps[] = {
        {"adding four", [](TMainForm& f) { for (int i = 0; i < 4; ++i) f.AddPicture(Pic(i), -1); },
         {"pic0.bmp", "pic1.bmp", "pic2.bmp", "pic3.bmp"}, -1},
        {"a picture that cannot be read", [&](TMainForm& f) { EXPECT_ANY_THROW(f.AddPicture(broken, -1)); },
         {"pic0.bmp", "pic1.bmp", "pic2.bmp", "pic3.bmp"}, -1},
        {"the second to the end", [](TMainForm& f) { f.SourceList()->setCurrentRow(1); f.btSourceMoveLastClick(); },
         {"pic0.bmp", "pic2.bmp", "pic3.bmp", "pic1.bmp"}, 3},
        {"the last to the front", [](TMainForm& f) { f.btSourceMoveFirstClick(); },
         {"pic1.bmp", "pic0.bmp", "pic2.bmp", "pic3.bmp"}, 0},
        {"down one", [](TMainForm& f) { f.btSourceMoveDownClick(); },
         {"pic0.bmp", "pic1.bmp", "pic2.bmp", "pic3.bmp"}, 1},
        {"removing the first", [](TMainForm& f) { f.SourceList()->setCurrentRow(0); f.btSourceRemovePicClick(); },
         {"pic1.bmp", "pic2.bmp", "pic3.bmp"}, 0},
        {"removing the last", [](TMainForm& f) { f.SourceList()->setCurrentRow(2); f.btSourceRemovePicClick(); },
         {"pic1.bmp", "pic2.bmp"}, 1},
        {"a drop", [](TMainForm& f) { f.AddDroppedFiles({Pic(0)}); }, {"pic1.bmp", "pic2.bmp", "pic0.bmp"}, 2},
        {"sorting by name", [](TMainForm& f) { f.SortPics(TSortKey::FileName, false); },
         {"pic0.bmp", "pic1.bmp", "pic2.bmp"}, 0},
        {"sorting by name, descending", [](TMainForm& f) { f.SortPics(TSortKey::FileName, true); },
         {"pic2.bmp", "pic1.bmp", "pic0.bmp"}, 0},
        {"removing all", [](TMainForm& f) { f.btSourceRemoveAllClick(); }, {}, -1},
        {"adding after that", [](TMainForm& f) { f.AddDroppedFiles({Pic(3), Pic(2)}); }, {"pic3.bmp", "pic2.bmp"}, 1},
    };
    // One window goes through all the steps, so each starts from the list the previous one left. A
    // moved picture stays selected, and removing the last row selects the new last one. A drop
    // selects the last picture added, and after either sort the first row is selected.
    TMainForm form;
    for (const Step& step : steps) {
        step.change(form);
        EXPECT_EQ(ListTexts(form), step.after) << step.what;
        EXPECT_EQ(form.SourceList()->currentRow(), step.selectedAfter) << step.what;
        // Besides the names, every row must hold exactly the string the converter keeps for that
        // picture, so the list and Pics cannot drift apart.
        const TStringList& pics = form.Converter().Pics;
        ASSERT_EQ(form.SourceList()->count(), pics.Count()) << step.what;
        for (int i = 0; i < pics.Count(); ++i)
            EXPECT_EQ(form.SourceList()->item(i)->text().toStdString(), pics.Strings(i)) << step.what << ", row " << i;
    }
}

TEST_F(MainFormTest, CountTextAndModePages) {
    TMainForm form;
    auto* count = form.findChild<QLabel*>("laSourceCount");
    auto* make = form.findChild<QPushButton*>("btMakePdf");
    // Before any picture is added the hint panel shows. It hides once the list holds an item.
    EXPECT_TRUE(form.findChild<QWidget*>("pnSourceLabel")->isVisibleTo(&form));
    FillList(form, 1, 0);
    form.RefreshOptions();
    // The count text keeps the plural form even for one picture.
    EXPECT_EQ(count->text(), "1 pics selected");
    EXPECT_FALSE(form.findChild<QWidget*>("pnSourceLabel")->isVisibleTo(&form));
    // In single mode the button is named for one picture when there is only one. Book mode renames
    // it whatever the count.
    EXPECT_EQ(make->text(), "Convert Pic");
    form.Converter().Mode = cmBook;
    form.RefreshOptions();
    EXPECT_EQ(make->text(), "Make PDF book");
    EXPECT_TRUE(form.findChild<QWidget*>("gbBookOptions")->isVisibleTo(&form));
}

TEST_F(MainFormTest, TheCloseButtonAbortsARun) {
    TMainForm form;
    FillList(form, 2, -1);
    form.EnableControls(false);
    // BeginProgress turns Close into Abort; no run is actually started here.
    form.BeginProgress(1);
    auto* close = form.findChild<QPushButton*>("btClose");
    EXPECT_EQ(close->text(), "Abort");
    EXPECT_TRUE(close->isEnabled());
    EXPECT_FALSE(form.AbortRequested());
    close->click();
    // The click only records the request and turns the caption back to Close. Ending the run is
    // left to EndProgress.
    EXPECT_TRUE(form.AbortRequested());
    EXPECT_EQ(close->text(), "Close");
    form.EndProgress();  // the engine ends its run as well
    // No override cursor may be left once progress has ended.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainFormTest, ClosingDuringARunAbortsItAndClosesAfterwards) {
    TMainForm form;
    FillList(form, 3, 1);
    form.show();
    bool seenDisabled = false, stillOpen = false;
    // The callback stands for the conversion. It runs while the window is in its run state, which
    // it records first.
    form.RunConversion([&] {
        seenDisabled = !form.SourceList()->isEnabled() && form.SourceList()->currentRow() == -1 &&
                       form.findChild<QWidget*>("btClose")->isEnabled();
        form.BeginProgress(2);
        // Closing during the run keeps the window open and only asks for an abort. The window
        // closes once the callback has returned.
        form.close();  // the window's close button in the middle of the run
        stillOpen = form.isVisible();
        EXPECT_TRUE(form.AbortRequested());
    });
    EXPECT_TRUE(seenDisabled);
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainFormTest, AFailedRunIsShownAndTheWindowComesBack) {
    auto scripted = std::make_unique<TScriptedPrompter>();
    TScriptedPrompter* prompter = scripted.get();
    // The scripted prompter records each box instead of showing it. SetPrompter returns the
    // prompter it replaces, kept here to restore later.
    std::unique_ptr<TPrompter> saved = SetPrompter(std::move(scripted));
    TMainForm form;
    FillList(form, 3, 2);
    // An Exception escaping the run is caught by RunConversion and shown as one box with its
    // message.
    form.RunConversion([&] {
        form.BeginProgress(2);
        throw Exception("Invalid book margins");
    });
    // Taking the scripted prompter back into a local keeps it alive for the checks below that read
    // its boxes.
    const std::unique_ptr<TPrompter> used = SetPrompter(std::move(saved));
    ASSERT_EQ(prompter->boxes.size(), 1u);
    EXPECT_EQ(prompter->boxes[0].text, "Invalid book margins");
    // After the run, the selection it cleared comes back to row 2 and the list is usable again.
    EXPECT_EQ(form.SourceList()->currentRow(), 2);
    EXPECT_TRUE(form.SourceList()->isEnabled());
    EXPECT_EQ(form.findChild<QPushButton*>("btClose")->text(), "Close");
}

TEST_F(MainFormTest, CommandLineOpensTheWindowWithItsPictures) {
    {
        // Starting with an option makes the command line be read. The pictures are added, and
        // neither /x nor notes.txt ends up in the list. The #1 frame suffix does not show in the
        // row of this single-frame picture.
        TMainForm form(ParseCommandLine({"/W", Pic(0), Pic(1) + "#1", "/x", scratch_->Path("notes.txt")}));
        EXPECT_EQ(ListTexts(form), (std::vector<std::string>{"pic0.bmp", "pic1.bmp"}));
        EXPECT_EQ(form.Converter().Mode, cmSingle);
        EXPECT_EQ(form.SourceList()->currentRow(), 1);  // the last one, previewed
    }
    {
        TMainForm form(ParseCommandLine({Pic(0), "/B"}));  // a picture first: the command line is not read
        EXPECT_EQ(form.SourceList()->count(), 0);
    }
    // /B chooses book mode, and the picture after it is still added.
    TMainForm form(ParseCommandLine({"/B", Pic(2)}));
    EXPECT_EQ(form.Converter().Mode, cmBook);
    EXPECT_EQ(ListTexts(form), std::vector<std::string>{"pic2.bmp"});
}

TEST_F(MainFormTest, FoldersAndDropsAddOnlyAcceptedFiles) {
    TScratchFolder folder;
    // Written in reverse name order, so the result below shows that AddFolder sorts by name.
    for (const char* name : {"b.bmp", "a.bmp"}) {
        TKestovaIO writer;
        writer.WorkBitmap().Allocate(4, 4, kv24RGB);
        writer.SaveToFile(folder.Path(name));
    }
    WriteFile(folder.Path("notes.txt"), "x");
    // A folder with a picture extension, to show that folders are not taken as pictures.
    std::filesystem::create_directory(folder.Path("sub.bmp"));
    TMainForm form;
    // Only readable pictures are added: the text file and the sub.bmp folder are left out.
    form.AddFolder(folder.Folder());
    EXPECT_EQ(ListTexts(form), (std::vector<std::string>{"a.bmp", "b.bmp"}));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Pic(3))), QUrl::fromLocalFile(QString::fromStdString(folder.Path("notes.txt"))),
                  QUrl::fromLocalFile(QString::fromStdString(folder.Path("sub.bmp"))), QUrl("http://example.com/x.jpg")});
    form.show();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.SourceList()->viewport(), &enter);
    // The drag is accepted even though only one of its four URLs ends up as a picture.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.SourceList()->viewport(), &drop);
    // Of the four URLs only the local picture is added, after the two already there.
    EXPECT_EQ(ListTexts(form), (std::vector<std::string>{"a.bmp", "b.bmp", "pic3.bmp"}));
    EXPECT_EQ(form.SourceList()->currentRow(), 2);  // the last one, previewed
    EXPECT_EQ(form.findChild<QLabel*>("laSourceCount")->text(), "3 pics selected");
}

TEST_F(MainFormTest, MultiFrameAnswersAndTheFrameSelector) {
    const std::string gif = scratch_->Path("ten.gif");
    // Ten frames alternating two colours, enough for a step to skip frames.
    ASSERT_EQ(RunTool("convert -size 6x4 xc:red xc:blue xc:red xc:blue xc:red xc:blue xc:red xc:blue xc:red xc:blue " +
                      Quoted(gif)).status, 0);
    struct Case {
        int count, step;
        std::vector<std::string> items;
    } cases[] = {
        {-1, 3, {"ten.gif#1", "ten.gif#4", "ten.gif#7", "ten.gif#10"}},
        {4, 0, {"ten.gif#1", "ten.gif#2", "ten.gif#3", "ten.gif#4"}},
        {0, 0, {}},
        {-1, 0, {"ten.gif#1", "ten.gif#2", "ten.gif#3", "ten.gif#4", "ten.gif#5", "ten.gif#6", "ten.gif#7", "ten.gif#8",
                 "ten.gif#9", "ten.gif#10"}},
    };
    for (const Case& c : cases) {
        TMainForm form;
        // AskFrames answers for the window's question about a file of several frames. count is how
        // many frames to add, with -1 meaning all, and step is the distance between them. With
        // step 3 from frame 1 that gives frames 1, 4, 7 and 10; a step of 0 adds consecutive
        // frames, and a count of 0 adds none.
        form.AskFrames = [&](TConverterPic&, int& count, int& step) { count = c.count, step = c.step; };
        form.AddPicture(gif, -1);
        EXPECT_EQ(ListTexts(form), c.items) << c.count << " step " << c.step;
    }

    TMainForm form;
    // Only one frame is added, so the frame selector can move that single row.
    form.AskFrames = [](TConverterPic&, int& count, int&) { count = 1; };
    form.AddPicture(gif, -1);
    form.SourceList()->setCurrentRow(0);
    EXPECT_TRUE(form.findChild<QWidget*>("pnViewerFrame")->isVisibleTo(&form));
    // The frame count shows the frames of the file, not the one row added.
    EXPECT_EQ(form.findChild<QLineEdit*>("eSourceFileFrameCount")->text(), "10");
    auto* frame = form.findChild<QLineEdit*>("eSourceFrame");
    // Typing a frame number changes the row to that frame. The scroll bar counts from 0, so frame
    // 3 is value 2.
    frame->setText("3");
    EXPECT_EQ(ListTexts(form), std::vector<std::string>{"ten.gif#3"});
    EXPECT_EQ(form.findChild<QScrollBar*>("sbSourceFrame")->value(), 2);
    frame->setText("99");  // beyond the file: its last frame
    EXPECT_EQ(ListTexts(form), std::vector<std::string>{"ten.gif#10"});
    // The scroll bar works the other way as well: value 4 shows frame 5 in the edit and in the
    // row.
    form.findChild<QScrollBar*>("sbSourceFrame")->setValue(4);
    EXPECT_EQ(frame->text(), "5");
    EXPECT_EQ(ListTexts(form), std::vector<std::string>{"ten.gif#5"});
}

TEST_F(MainFormTest, PreviewInformationAndOptionsOfBothModes) {
    TMainForm form;
    FillList(form, 2, 0);
    const auto text = [&](const char* name) { return form.findChild<QLabel*>(name)->text().toStdString(); };
    EXPECT_EQ(text("laSourceFileName"), "File name: pic0.bmp");
    EXPECT_TRUE(text("laSourceFileSize").starts_with("File size: ")) << text("laSourceFileSize");
    EXPECT_TRUE(text("laSourceFileDate").starts_with("File date: ")) << text("laSourceFileDate");
    EXPECT_EQ(text("laSourcePicColors"), "True color (24 bits)");
    // 8 x 6 pixels at 96 dpi.
    EXPECT_EQ(text("laSourcePicDim"), "Dimensions: 0.2 cm x 0.2 cm");
    EXPECT_FALSE(form.findChild<QWidget*>("pnViewerFrame")->isVisibleTo(&form));

    TConverter& c = form.Converter();
    c.PicResolution = 300;
    c.Overwrite = true;
    c.OwnerPassword = "secret";
    // RefreshOptions copies the converter's settings into the controls. A resolution of 300
    // selects that entry, and an owner password ticks encryption and enables the passwords button.
    form.RefreshOptions();
    EXPECT_EQ(form.findChild<QComboBox*>("cbSinglePicRes")->currentText(), "300");
    EXPECT_TRUE(form.findChild<QCheckBox*>("chOverwriteExisting")->isChecked());
    EXPECT_TRUE(form.findChild<QCheckBox*>("chEncryptOutput")->isChecked());
    EXPECT_TRUE(form.findChild<QWidget*>("btPasswords")->isEnabled());
    EXPECT_EQ(form.findChild<QPushButton*>("btMakePdf")->text(), "Convert Pics");
    form.show();
    QApplication::processEvents();
    // Screenshots go to a screenshots folder under the working directory.
    QDir().mkpath("screenshots");
    form.grab().save("screenshots/main-window-single.png");

    form.findChild<QRadioButton*>("rbModeBook")->click();  // the user's choice goes into the engine
    EXPECT_EQ(c.Mode, cmBook);
    // Book mode shows no dimensions.
    EXPECT_EQ(text("laSourcePicDim"), "");
    // A value with a radio button of its own checks that button. 5, which has none, checks the
    // one-per-page button.
    for (const auto& [perPage, checked] : {std::pair{6, "rbBookPicsPerPage6"}, std::pair{5, "rbBookPicsPerPage1"}}) {
        c.PicsPerPage = static_cast<uint8_t>(perPage);
        c.Title = "Holidays";
        form.RefreshOptions();
        EXPECT_TRUE(form.findChild<QRadioButton*>(checked)->isChecked()) << perPage;
    }
    EXPECT_EQ(form.findChild<QLineEdit*>("eBookTitle")->text(), "Holidays");
    EXPECT_EQ(form.findChild<QPushButton*>("btMakePdf")->text(), "Make PDF book");
    // Clicks go the other way, from the control into the converter.
    form.findChild<QRadioButton*>("rbBookPicsPerPage12")->click();
    EXPECT_EQ(c.PicsPerPage, 12);
    form.findChild<QCheckBox*>("chEncryptOutput")->click();  // unticked: the passwords go
    EXPECT_TRUE(c.OwnerPassword.empty());
    QApplication::processEvents();
    form.grab().save("screenshots/main-window-book.png");
}

// Pictures in a folder and with a date that do not change between runs, so that the screenshots do
// not either: a picture of 601 x 451 pixels (21.2 cm x 15.9 cm at 72 dpi) and a GIF of 3 frames.
struct TLayoutPictures {
    // The folder sits under /tmp rather than in a scratch folder and is named by the dpi, so it
    // and its pictures survive between runs. A picture is made only when it is absent.
    explicit TLayoutPictures(int dpi) : folder("/tmp/mordale-layout-" + std::to_string(dpi) + "dpi") {
        std::filesystem::create_directories(folder);
        Make(still, [](const std::string& path) {
            TKestovaIO writer;
            writer.WorkBitmap().Allocate(601, 451, kv24RGB);
            writer.SaveToFile(path);
        });
        Make(frames, [](const std::string& path) {
            ASSERT_EQ(RunTool("convert -size 64x48 xc:red xc:lime xc:blue " + Quoted(path)).status, 0);
        });
        Make(longName, [](const std::string& path) {
            ASSERT_EQ(RunTool("convert -size 80x60 xc:teal " + Quoted("BMP3:" + path)).status, 0);
        });
    }
    // Runs at other scales may make the same picture at the same time.
    void Make(const std::string& name, const std::function<void(const std::string&)>& write) const {
        // Each picture is written under a name holding the process id and then renamed into place,
        // so a run at another scale never reads a half-written file. If another run put the file
        // there first, the rename replaces it with the same picture.
        const std::string path = folder + "/" + name;
        if (!std::filesystem::exists(path)) {
            const std::string writing = folder + "/writing" + std::to_string(getpid()) + "-" + name;
            write(writing);
            std::filesystem::rename(writing, path);
        }
        using namespace std::chrono;
        // The date is set on every run, whoever made the file, so the date label in the
        // screenshots stays the same.
        std::filesystem::last_write_time(
            path, file_clock::from_sys(sys_seconds(sys_days(year(2026) / 12 / 11) + hours(10) + minutes(22))));
    }
    std::string Path(const std::string& name) const { return folder + "/" + name; }

    // folder is declared first, so it is set before the constructor body builds paths from it.
    const std::string folder, still = "holiday.bmp", frames = "frames.gif";
    // 190 characters, as a person names a picture after all that is in it.
    const std::string longName =
        "The whole family on the beach at sunset on the last evening of the summer holiday, with the dog, "
        "the neighbours, two sandcastles, the old lighthouse and the boat that took us out to sea!.bmp";
};

TEST_F(MainFormTest, LaysOutEmptyAndBothModesWithAPictureSelected) {
    TMainForm form;
    form.show();
    // The empty window is checked first, before any picture changes what it shows.
    EXPECT_TRUE(ShowsFully(form, "MainFormEmpty"));
    // The pictures are made for the dpi the window lays out at, each scale in its own folder.
    const TLayoutPictures pictures(form.logicalDpiY());
    form.AskFrames = [](TConverterPic&, int& count, int&) { count = 1; };  // the first frame only
    form.AddPicture(pictures.Path(pictures.frames), -1);
    form.AddPicture(pictures.Path(pictures.still), -1);
    form.SourceList()->setCurrentRow(1);
    // Sets the resolution the dimension label is computed with, so the still picture measures at
    // 72 dpi.
    form.Converter().SetPicResolution(72);
    form.findChild<QRadioButton*>("rbModeSingle")->click();
    EXPECT_TRUE(ShowsFully(form, "MainFormSingle"));
    // The layout is also checked while the progress is shown, between the two modes.
    form.BeginProgress(3);
    EXPECT_TRUE(LaysOutFully(form));
    form.EndProgress();
    form.findChild<QRadioButton*>("rbModeBook")->click();
    EXPECT_TRUE(ShowsFully(form, "MainFormBook"));
    // Row 0 is the GIF, whose frame panel must be visible for the next check.
    form.SourceList()->setCurrentRow(0);
    ASSERT_TRUE(form.findChild<QWidget*>("pnViewerFrame")->isVisible());
    EXPECT_TRUE(ShowsFully(form, "MainFormFrames"));

    // A picture with a long name changes nothing of the window's size: the name is shortened
    // with an ellipsis and shown whole as the tooltip.
    const QSize size = form.size();
    // The length is checked so the name is sure to be too long for the label.
    ASSERT_EQ(pictures.longName.size(), 190u);
    form.AddPicture(pictures.Path(pictures.longName), -1);
    form.findChild<QRadioButton*>("rbModeSingle")->click();
    form.SourceList()->setCurrentRow(2);
    EXPECT_TRUE(ShowsFully(form, "MainFormLongName"));
    EXPECT_EQ(form.size(), size);
    const auto* name = form.findChild<QLabel*>("laSourceFileName");
    EXPECT_TRUE(name->text().startsWith("File name: The whole")) << name->text().toStdString();
    EXPECT_TRUE(name->text().endsWith("to sea!.bmp")) << name->text().toStdString();
    // U+2026 is the ellipsis. Since both the start and the end of the name are kept, the cut falls
    // in its middle.
    EXPECT_TRUE(name->text().contains(QChar(0x2026))) << name->text().toStdString();
    EXPECT_EQ(name->toolTip().toStdString(), "File name: " + pictures.longName);
    // A short name afterwards is shown whole, without a tooltip.
    form.SourceList()->setCurrentRow(1);
    // Selecting a short name clears the tooltip the long one set.
    EXPECT_EQ(name->text(), "File name: holiday.bmp");
    EXPECT_EQ(name->toolTip(), "");
    EXPECT_EQ(form.size(), size);
}

// The colour label says what the picture holds, as ImageMagick reads it: the colours of its
// samples, without their alpha.
TEST_F(MainFormTest, TheColourLabelTellsWhatImageMagickReadsInTheFile) {
    struct Case {
        const char* file;
        const char* make;        // ImageMagick's options and picture
        const char* identified;  // depth and channels as identify finds them
        const char* label;
    } cases[] = {
        {"t72.tif", "xc:red -depth 8 -units PixelsPerInch -density 72", "8 srgb", "True color (24 bits)"},
        {"gray8.png", "gradient: -depth 8", "8 gray", "256 colors (8 bits)"},
        {"gray16.png", "gradient:", "16 gray", "65536 colors (16 bits)"},
        {"graya8.png", "gradient: -alpha set -channel A -evaluate set 50% +channel -depth 8", "8 graya",
         "256 colors (8 bits)"},
        {"rgba16.png", "gradient:red-blue -alpha set -channel A -evaluate set 50% +channel -depth 16", "16 srgba",
         "True color (48 bits)"},
        {"rgb16.ppm", "gradient:red-blue -depth 16", "16 srgb", "True color (48 bits)"},
        {"gray16.pgm", "gradient: -depth 16", "16 gray", "65536 colors (16 bits)"},
    };
    TMainForm form;
    // One window takes every file in turn. Each file is added, selected as the last row, and its
    // information shown again.
    for (const Case& c : cases) {
        const std::string path = scratch_->Path(c.file);
        ASSERT_EQ(RunTool("convert -size 30x20 " + std::string(c.make) + " " + Quoted(path)).status, 0) << c.file;
        // identify confirms that the file holds the intended depth and channels, so a wrong label
        // can only come from the window.
        EXPECT_EQ(RunTool("identify -format '%z %[channels]' " + Quoted(path)).output, c.identified) << c.file;
        form.AddPicture(path, -1);
        form.SourceList()->setCurrentRow(form.SourceList()->count() - 1);
        form.ShowPicInfo(true, true);
        // The label counts the colour samples and leaves out alpha. Gray with alpha at 8 bits is
        // 256 colours of 8 bits; RGB with alpha at 16 bits is 3 x 16 = 48 bits; 16-bit gray is
        // 2^16 = 65536 colours.
        EXPECT_EQ(form.findChild<QLabel*>("laSourcePicColors")->text().toStdString(), c.label) << c.file;
    }
}

TEST_F(MainFormTest, ClosingAsksWithoutOutputSavesTheSettingsAndRemovesTheTemporaryFolder) {
    auto scripted = std::make_unique<TScriptedPrompter>();
    TScriptedPrompter* prompter = scripted.get();
    std::unique_ptr<TPrompter> saved = SetPrompter(std::move(scripted));
    {
        TMainForm form;
        form.show();
        form.close();  // an empty list closes at once
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(prompter->boxes.empty());
    }
    std::string temporary;
    {
        TMainForm form;
        // TempFolder names the window's temporary folder. It exists while the window does and must
        // be gone once the window is destroyed.
        temporary = TempFolder;
        EXPECT_TRUE(std::filesystem::is_directory(temporary));
        form.show();
        FillList(form, 1, 0);
        // No keeps the window open and Yes closes it. The question is asked only because the list
        // now holds a picture.
        prompter->answers = {idNo};
        form.close();
        EXPECT_TRUE(form.isVisible());
        ASSERT_EQ(prompter->boxes.size(), 1u);
        EXPECT_EQ(prompter->boxes[0].text, "Quit with no PDF output?");
        prompter->answers = {idYes};
        // Changed just before the close that succeeds, so the next window can only see 300 if
        // closing saved the settings.
        form.Converter().PicResolution = 300;
        form.close();
        EXPECT_FALSE(form.isVisible());
    }
    const std::unique_ptr<TPrompter> used = SetPrompter(std::move(saved));
    EXPECT_FALSE(std::filesystem::exists(temporary));
    // This test's settings folder is still in use here, so the new window reads what the closed
    // one saved.
    TMainForm next;
    EXPECT_EQ(next.Converter().PicResolution, 300);
}

// A picture with transparent parts is previewed as its document shows it, composed over white,
// whatever form its transparency takes in the file.
TEST_F(MainFormTest, APictureWithAlphaIsPreviewedAsItsDocumentShowsIt) {
    TScratchFolder folder;
    // Half of it half-covered, a corner opaque, the rest transparent.
    const std::string drawn = "-size 60x40 xc:none -fill 'rgba(255,0,0,0.5)' -draw 'rectangle 0,0 29,39' "
                              "-fill 'rgba(0,0,255,1)' -draw 'rectangle 30,0 44,19' ";
    const std::string gray = "-size 60x40 xc:none -fill 'graya(20%,0.5)' -draw 'rectangle 0,0 29,39' "
                             "-fill 'graya(0%,1)' -draw 'rectangle 30,0 44,19' ";
    struct Case {
        const char* file;
        std::string make, format;  // ImageMagick's options and its output format
    } cases[] = {
        {"rgba.png", drawn + "-define png:color-type=6", ""},
        {"palette.png", drawn, "PNG8:"},  // transparent or opaque palette entries
        {"graya.png", gray + "-define png:color-type=4", ""},
        // ImageMagick stores its rows top first unless told the origin.
        {"targa.tga", drawn + "-flip -define tga:image-origin=BottomLeft", ""},
        // Read by the extended library.
        {"silicon.sgi", drawn, ""},
        {"layers.psd", drawn + "-depth 8", ""},
    };
    // Points of the drawing: 12,20 lies in the half-covered left half and 37,8 in the opaque
    // rectangle from 30,0 to 44,19. Both 54,34 and 38,34 lie outside every rectangle, the latter
    // just below the opaque one.
    const struct {
        int x, y;
        const char* part;
    } points[] = {{12, 20, "half-covered"}, {37, 8, "opaque"}, {54, 34, "transparent"}, {38, 34, "transparent"}};
    auto scripted = std::make_unique<TScriptedPrompter>();
    TScriptedPrompter* prompter = scripted.get();
    std::unique_ptr<TPrompter> saved = SetPrompter(std::move(scripted));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder.Path(c.file);
        // The format prefix, when given, chooses ImageMagick's writer ahead of the file's
        // extension.
        ASSERT_EQ(RunTool("convert " + c.make + " " + Quoted(c.format + path)).status, 0);
        TMainForm form;
        form.show();
        form.AddPicture(path, -1);
        form.SourceList()->setCurrentRow(0);
        QApplication::processEvents();
        // The preview is grabbed before the run, as the window draws it.
        const QImage preview = form.View()->viewport()->grab().toImage();

        // The document at 96 dpi, one pixel of the rendering for one of the picture.
        form.Converter().PicResolution = 96;
        // No answers the box offering to open the result.
        prompter->answers = {idNo};
        form.btMakePdfClick();
        const std::string pdf = folder.Path(std::filesystem::path(c.file).stem().string() + ".pdf");
        ASSERT_TRUE(QpdfChecks(pdf));
        // At 96 dpi pdftoppm renders one page pixel per picture pixel, so the same coordinates
        // serve page and picture. -singlefile writes page.png without a page number.
        ASSERT_EQ(RunTool("pdftoppm -r 96 -singlefile -png " + Quoted(pdf) + " " + Quoted(folder.Path("page"))).status, 0);
        const TRgbImage page = ReadWithImageMagick(folder.Path("page.png"));
        ASSERT_GE(page.width, 60);
        for (const auto& point : points) {
            const uint8_t* expected = page.At(point.x, point.y);
            // The picture point is mapped through the view's bitmap-to-client conversion and moved
            // two pixels in. Each channel may then differ from the page by up to 8.
            const QColor shown = preview.pixelColor(form.View()->BitmapToClientX(point.x) + 2,
                                                    form.View()->BitmapToClientY(point.y) + 2);
            const int found[] = {shown.red(), shown.green(), shown.blue()};
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(found[i], expected[i], 8) << point.part << " at " << point.x << "," << point.y;
        }
        // The document composes the transparency over white.
        EXPECT_EQ((std::vector<int>(page.At(54, 34), page.At(54, 34) + 3)), (std::vector<int>{255, 255, 255}));
    }
    SetPrompter(std::move(saved));
}

// Photos whose file says they are shown turned are previewed upright, as ImageMagick's -auto-orient
// shows them and as their documents hold them, and measured so.
TEST_F(MainFormTest, TurnedPhotosArePreviewedUpright) {
    TScratchFolder folder;
    // Four quarters of 64 x 48: red top left, lime top right, blue bottom left and yellow bottom
    // right.
    const std::string quarters = "-size 128x96 xc:red -fill lime -draw 'rectangle 64,0 127,47' -fill blue "
                                 "-draw 'rectangle 0,48 63,95' -fill yellow -draw 'rectangle 64,48 127,95'";
    const struct {
        const char* file;
        const char* turn;  // the tool that writes the orientation
    } cases[] = {
        {"photo.jpg", "exiftool -q -overwrite_original -n -Orientation=6"},
        {"mirrored.jpg", "exiftool -q -overwrite_original -n -Orientation=5"},
        {"scan.tif", "tiffset -s 274 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder.Path(c.file), upright = folder.Path("upright.ppm");
        ASSERT_EQ(RunTool("convert " + quarters + " -type TrueColor " + Quoted(path)).status, 0);
        // EXIF orientations 6 and 5 and TIFF tag 274 set to 8 each turn the picture a quarter, so
        // upright it is 96 wide.
        ASSERT_EQ(RunTool(std::string(c.turn) + " " + Quoted(path)).status, 0);
        // The reference is what ImageMagick's -auto-orient makes of the same file.
        ASSERT_EQ(RunTool("convert " + Quoted(path) + " -auto-orient -depth 8 " + Quoted(upright)).status, 0);
        const TRgbImage expected = ReadPpm(upright);
        ASSERT_EQ(expected.width, 96);
        TMainForm form;
        form.show();
        form.AddPicture(path, -1);
        form.SourceList()->setCurrentRow(0);
        QApplication::processEvents();
        // Upright the photo is 96 x 128 pixels, which at 96 dpi is 2.54 cm by 3.39 cm, shown as
        // 2.5 and 3.4.
        EXPECT_EQ(form.findChild<QLabel*>("laSourcePicDim")->text().toStdString(), "Dimensions: 2.5 cm x 3.4 cm");
        TKVBitmap& shown = *form.View()->GetKVBitmap();
        // Compared by cross products, so the preview may be scaled but not stretched.
        ASSERT_EQ(shown.GetWidth() * expected.height, shown.GetHeight() * expected.width);
        // The middle of each quarter.
        for (const double fy : {0.25, 0.75})
            for (const double fx : {0.25, 0.75}) {
                const TKVRGB pixel = shown.GetPixelRGB(int(fx * shown.GetWidth()), int(fy * shown.GetHeight()));
                const uint8_t* reference = expected.At(int(fx * expected.width), int(fy * expected.height));
                // The wide margin allows for JPEG loss. The samples lie at the middle of each
                // quarter, away from the colour edges.
                EXPECT_NEAR(pixel.r, reference[0], 40) << fx << "," << fy;
                EXPECT_NEAR(pixel.g, reference[1], 40) << fx << "," << fy;
                EXPECT_NEAR(pixel.b, reference[2], 40) << fx << "," << fy;
            }
    }
}

// Photos whose EXIF blocks are damaged, as a fuzzer found them, are previewed as exiftool reads
// their orientation, which their pages follow too.
TEST_F(MainFormTest, DamagedExifIsPreviewedAsExiftoolReadsIt) {
    // Each damaged photo comes with the turn exiftool is expected to read. The first check
    // confirms that exiftool agrees before the preview is compared with its result.
    for (const auto& [path, turn] : DamagedExifPhotos()) {
        SCOPED_TRACE(path);
        ASSERT_EQ(ExiftoolsTurn(path), turn);
        const TRgbImage expected = TurnedAsExiftoolReadsIt(path);
        TMainForm form;
        form.show();
        form.AddPicture(path, -1);
        form.SourceList()->setCurrentRow(0);
        QApplication::processEvents();
        TKVBitmap& shown = *form.View()->GetKVBitmap();
        // The preview must be exactly the size of the turned reference, and red and blue must
        // match within 8 at every pixel.
        ASSERT_EQ(shown.GetWidth(), expected.width);
        ASSERT_EQ(shown.GetHeight(), expected.height);
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x) {
                const TKVRGB pixel = shown.GetPixelRGB(x, y);
                const uint8_t* reference = expected.At(x, y);
                ASSERT_NEAR(pixel.r, reference[0], 8) << x << "," << y;
                ASSERT_NEAR(pixel.b, reference[2], 8) << x << "," << y;
            }
    }
}

// The run deletes its sources: their pictures leave the list before anything shows them, and no
// box speaks of a file the program itself deleted. A skipped picture keeps its file and its row,
// and the selection goes to the picture in the place of the deleted one.
TEST_F(MainFormTest, DeletedSourcesLeaveTheListWithoutAMessage) {
    auto scripted = std::make_unique<TScriptedPrompter>();
    TScriptedPrompter* prompter = scripted.get();
    std::unique_ptr<TPrompter> saved = SetPrompter(std::move(scripted));
    struct Case {
        TConvertMode mode;
        std::vector<std::string> boxes, kept;
        int selected;
    } cases[] = {
        // a.pdf exists and is kept: a.bmp is skipped.
        {cmSingle, {"File exists: ", "2 pics converted.\r\nWant to see them?"}, {"a.bmp"}, 0},
        {cmBook, {"PDF book successfully generated!\r\nWant to see it?"}, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        TScratchFolder folder;
        TMainForm form;
        form.show();
        // del2.png is the picture selected for the run; both modes delete it and c.bmp.
        for (const char* name : {"a.bmp", "del2.png", "c.bmp"}) {
            ASSERT_EQ(RunTool("convert -size 8x6 xc:olive " + Quoted(folder.Path(name))).status, 0);
            form.AddPicture(folder.Path(name), -1);
        }
        WriteFile(folder.Path("a.pdf"), "an older document");
        form.SourceList()->setCurrentRow(1);
        form.Converter().Mode = c.mode;
        form.Converter().DeleteSources = true;
        form.RefreshOptions();
        prompter->boxes.clear();
        // Two No answers: in single mode one goes to the exists box and one to the result box;
        // book mode uses only the first.
        prompter->answers = {idNo, idNo};
        form.btMakePdfClick();
        ASSERT_EQ(prompter->boxes.size(), c.boxes.size());
        for (size_t i = 0; i < c.boxes.size(); ++i)
            EXPECT_TRUE(prompter->boxes[i].text.starts_with(c.boxes[i])) << prompter->boxes[i].text;
        EXPECT_EQ(ListTexts(form), c.kept);
        EXPECT_EQ(form.SourceList()->currentRow(), c.selected);
        for (const char* name : {"del2.png", "c.bmp"}) EXPECT_FALSE(std::filesystem::exists(folder.Path(name))) << name;
        if (c.selected >= 0) {
            EXPECT_EQ(form.findChild<QLabel*>("laSourceFileName")->text(), "File name: a.bmp");
        }
        EXPECT_EQ(form.findChild<QLabel*>("laSourceCount")->text().toStdString(),
                  c.kept.empty() ? "No pic selected" : "1 pics selected");
    }
    SetPrompter(std::move(saved));
}

// Records the state of the window each time a box is shown.
class TWatchingPrompter : public TScriptedPrompter {
public:
    // Called before the box is recorded and answered, so the hook sees the window as it stands
    // while the box would be on screen.
    std::function<void()> onBox;
    TMsgAnswer MessageBox(const std::string& caption, const std::string& text, TMsgIcon icon,
                          TMsgButtons buttons) override {
        if (onBox) onBox();
        return TScriptedPrompter::MessageBox(caption, text, icon, buttons);
    }
};

// The result is told once the run is over: its progress is gone and the button closes again.
TEST_F(MainFormTest, TheResultIsToldOnceTheProgressIsGone) {
    auto scripted = std::make_unique<TWatchingPrompter>();
    TWatchingPrompter* prompter = scripted.get();
    std::unique_ptr<TPrompter> saved = SetPrompter(std::move(scripted));
    for (const TConvertMode mode : {cmSingle, cmBook}) {
        TScratchFolder folder;
        TMainForm form;
        form.show();
        ListTwoPictures(form, folder);
        form.Converter().Mode = mode;
        form.RefreshOptions();
        std::vector<std::string> seen;
        // Records, at each box, whether the progress panel is visible and what the close button
        // says.
        prompter->onBox = [&] {
            seen.push_back(std::string(form.findChild<QWidget*>("pnProgress")->isVisible() ? "progress" : "no progress") +
                           ", " + form.findChild<QPushButton*>("btClose")->text().toStdString());
        };
        prompter->boxes.clear();
        prompter->answers = {idNo};
        // A mouse click goes through the button's clicked signal, as the user's would.
        QTest::mouseClick(form.findChild<QPushButton*>("btMakePdf"), Qt::LeftButton);
        ASSERT_EQ(prompter->boxes.size(), 1u) << int(mode);
        EXPECT_EQ(prompter->boxes[0].text,
                  mode == cmSingle ? "2 pics converted.\r\nWant to see them?" : "PDF book successfully generated!\r\nWant to see it?");
        EXPECT_EQ(seen, std::vector<std::string>{"no progress, Close"}) << int(mode);
    }
    SetPrompter(std::move(saved));
}

// "Yes" where the desktop has no program for PDF documents: one message at once, naming them,
// and nothing started.
TEST_F(MainFormTest, WithoutAViewerForPdfYesSaysSoOnceNamingTheDocuments) {
    TScratchFolder desktop, folder;
    // A MIME database that knows PDF documents, and no program of the desktop for them.
    std::filesystem::create_directories(desktop.Path("share/mime"));
    // The globs2 file maps *.pdf to application/pdf, so the type is known, while no desktop entry
    // in these folders claims it.
    WriteFile(desktop.Path("share/mime/globs2"), "50:application/pdf:*.pdf\n");
    // A display is named, every XDG folder points into the scratch desktop, and
    // XDG_CURRENT_DESKTOP is removed.
    const TEnvironmentGuard display("DISPLAY", ":92"), dataDirs("XDG_DATA_DIRS", desktop.Path("share")),
        dataHome("XDG_DATA_HOME", desktop.Path("data")), configDirs("XDG_CONFIG_DIRS", desktop.Path("etc")),
        current("XDG_CURRENT_DESKTOP", std::nullopt);
    auto scripted = std::make_unique<TScriptedPrompter>();
    TScriptedPrompter* prompter = scripted.get();
    std::unique_ptr<TPrompter> saved = SetPrompter(std::move(scripted));
    {
        TMainForm form;
        form.show();
        ListTwoPictures(form, folder);
        // Yes to the offer to see the documents, which leads to the warning.
        prompter->answers = {idYes};
        QTest::mouseClick(form.findChild<QPushButton*>("btMakePdf"), Qt::LeftButton);
        // Told before the click is over, not when an opener gives up.
        ASSERT_EQ(prompter->boxes.size(), 2u);
        EXPECT_EQ(prompter->boxes[1].text, "No program is set to open these files (application/pdf):\n" +
                                               folder.Path("a.pdf") + "\n" + folder.Path("b.pdf"));
        EXPECT_EQ(prompter->boxes[1].icon, TMsgIcon::Warning);
        EXPECT_TRUE(prompter->opened.empty());
        prompter->answers = {idYes};
    }
    SetPrompter(std::move(saved));
}

// A clip of 4 seconds at 25 frames a second, every frame added: the rows come while they are
// added, and the clip is opened once for all of them.
TEST_F(MainFormTest, AllFramesOfAVideoComeIntoTheListAsTheyAreAdded) {
    InstallMediaProvider();
    TScratchFolder folder;
    const std::string clip = folder.Path("clip.avi");
    // testsrc at 25 frames a second for 4 seconds gives the 100 frames expected below.
    ASSERT_EQ(RunTool("ffmpeg -v error -f lavfi -i testsrc=size=32x24:rate=25 -t 4 -c:v mpeg4 " + Quoted(clip)).status, 0);
    TMainForm form;
    form.show();
    form.AskFrames = [](TConverterPic& pic, int& count, int& step) {
        EXPECT_EQ(pic.FrameCount, 100);
        // A count of -1 with step 1 asks for every frame.
        count = -1, step = 1;
    };
    // What the list shows each time the window handles its events: how many rows it has, and
    // whether any of them is drawn.
    std::vector<int> rowsSeen;
    int blankShown = 0;
    QTimer watch;
    // A timer of interval 0 fires each time the event loop runs, so it records anything only if
    // AddPicture lets events through while it adds frames. A pixel counts as ink when its gray is
    // below 200, and a view with none counts as blank.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        rowsSeen.push_back(form.SourceList()->count());
        const QImage shown = form.SourceList()->viewport()->grab().toImage();
        int inked = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) inked += qGray(shown.pixel(x, y)) < 200;
        blankShown += inked == 0;
    });
    watch.start(0);
    form.AddPicture(clip, 0);
    watch.stop();
    ASSERT_EQ(form.SourceList()->count(), 100);
    // Frames are numbered from 1, so the last row ends in #100.
    EXPECT_EQ(form.SourceList()->item(99)->text().toStdString(), clip + "#100");
    // The list grew row by row while the frames were added.
    std::erase_if(rowsSeen, [](int rows) { return rows <= 1 || rows >= 100; });
    EXPECT_GT(rowsSeen.size(), 50u);
    EXPECT_TRUE(std::is_sorted(rowsSeen.begin(), rowsSeen.end()));
    EXPECT_EQ(blankShown, 0);
    EXPECT_TRUE(form.SourceList()->isEnabled());

    // The same in a program of its own, its system calls traced; also for an MPEG stream without
    // a container, whose frames are counted one by one.
    const std::string stream = folder.Path("stream.mpg");
    ASSERT_EQ(RunTool("ffmpeg -v error -f lavfi -i testsrc=size=32x24:rate=25 -t 4 -c:v mpeg1video -f mpeg1video " +
                      Quoted(stream)).status, 0);
    for (const std::string& video : {clip, stream}) {
        SCOPED_TRACE(video);
        const std::string trace = folder.Path("trace");
        // The separate program runs under strace logging only the open calls, with leak detection
        // off. It prints how many frames it found, and OpensOf counts how often the video itself
        // was opened.
        const TCommandResult run = RunTool("strace -f -qq -e trace=open,openat,openat2 -o " + Quoted(trace) +
                                               " env ASAN_OPTIONS=detect_leaks=0 " + Quoted(MORDALE_ADD_VIDEO_FRAMES) +
                                               " " + Quoted(video),
                                           false);
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "100\n");
        EXPECT_EQ(OpensOf(ReadFile(trace), video), 1u);
    }
}
