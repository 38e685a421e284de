// The picture dialogs driven as a person drives them: their notifications, their options and what
// the open dialog shows of a folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LayoutCheck.h"
#include "QtTestApplication.h"
#include "TestSupport.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/view/KVOpenSaveDlg.h"
#include "imaging/view/KestovaMView.h"
#include "imaging/view/KestovaView.h"

namespace fs = std::filesystem;

namespace {

class KVOpenSaveDlgEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApplication<QApplication>();
        ASSERT_EQ(RunTool("convert -size 16x8 xc:blue " + Quoted(scratch.Path("a.png"))).status, 0);
        ASSERT_EQ(RunTool("convert -size 4x4 xc:red " + Quoted(scratch.Path("b.bmp"))).status, 0);
        fs::create_directory(scratch.Path("sub"));
        ASSERT_EQ(RunTool("convert -size 6x6 xc:lime " + Quoted(scratch.Path("sub/c.png"))).status, 0);
    }
    TScratchFolder scratch;
};

// Runs the dialog and, once it is shown and active (keys reach it only then), the drive with
// Qt's dialog.
bool RunDriven(TOpenKestovaDialog& dialog, const std::function<void(QFileDialog&)>& drive) {
    const std::function<void()> shown = dialog.OnShow;
    dialog.OnShow = [&] {
        if (shown) shown();
        QTimer::singleShot(0, [&] {
            auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(files, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return files->isActiveWindow(); }, 10000));
            drive(*files);
            // A drive that failed half way leaves the dialog to close.
            if (files->isVisible()) files->reject();
        });
    };
    const bool confirmed = dialog.Execute();
    dialog.OnShow = shown;
    return confirmed;
}

QAbstractItemView* FileView(QFileDialog& files) {
    auto* tree = files.findChild<QTreeView*>("treeView");
    if (tree && tree->isVisible()) return tree;
    return files.findChild<QListView*>("listView");
}

// A click on the file's row, once the folder is listed, and Enter to open a folder.
void ClickFile(QFileDialog& files, const std::string& path, bool open = false) {
    auto* model = files.findChild<QFileSystemModel*>();
    QAbstractItemView* view = FileView(files);
    const QString name = QString::fromStdString(path);
    const auto listed = [&] { return model->index(name).isValid() && !view->visualRect(model->index(name)).isEmpty(); };
    ASSERT_TRUE(QTest::qWaitFor(listed, 10000)) << path;
    const QPoint point = view->visualRect(model->index(name)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
    QApplication::processEvents();
    if (open) QTest::keyClick(view, Qt::Key_Return);
    QApplication::processEvents();
}

void ClickAccept(QFileDialog& files) {
    auto* buttons = files.findChild<QDialogButtonBox*>("buttonBox");
    QPushButton* accept = buttons->button(QDialogButtonBox::Open) ? buttons->button(QDialogButtonBox::Open)
                                                                  : buttons->button(QDialogButtonBox::Save);
    QTest::mouseClick(accept, Qt::LeftButton);
    QApplication::processEvents();
}

void TypeName(QFileDialog& files, const std::string& name) {
    auto* edit = files.findChild<QLineEdit*>("fileNameEdit");
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, QString::fromStdString(name));
    QApplication::processEvents();
}

// The text of the message box the action opens, answered with the button; empty when none opens.
QString AnswerBox(const std::function<void()>& action, QMessageBox::StandardButton answer) {
    QString text;
    QTimer watch;  // gone with the action: it never meets a later window
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        watch.stop();
        text = box->text();
        box->button(answer) ? box->button(answer)->click() : box->reject();
    });
    watch.start();
    action();
    return text;
}

std::string Name(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

// Showing, choosing a type, files and a folder, a confirmation first refused and then granted,
// and closing each raise their notification, with FileName, FilterIndex and Files as the dialog
// has them at that moment: in another folder, the name left in the edit box names a file there.
TEST_F(KVOpenSaveDlgEventsTest, NotificationsFollowTheUser) {
    const auto Name = [&](const std::string& path) { return fs::relative(path, scratch.Folder()).string(); };
    TOpenKestovaDialog dialog;
    dialog.MsgLanguage = msEnglish;
    dialog.SetInitialDir(scratch.Folder());
    std::vector<std::string> log;
    dialog.OnShow = [&] { log.push_back("show"); };
    dialog.OnTypeChange = [&] { log.push_back("type " + std::to_string(dialog.FilterIndex)); };
    dialog.OnSelectionChange = [&] { log.push_back("selection " + Name(dialog.FileName)); };
    dialog.OnFolderChange = [&] { log.push_back("folder"); };
    int asked = 0;
    dialog.OnCanClose = [&](bool& canClose) {
        std::string files;
        for (const std::string& file : dialog.Files) files += " " + Name(file);
        log.push_back("can close" + files);
        canClose = ++asked > 1;
    };
    dialog.OnClose = [&] { log.push_back("close"); };
    bool stayedOpen = false;
    const bool confirmed = RunDriven(dialog, [&](QFileDialog& files) {
        QTest::keyClick(files.findChild<QComboBox*>("fileTypeCombo"), Qt::Key_Down);  // to "All Files"
        ClickFile(files, scratch.Path("a.png"));
        ClickFile(files, scratch.Path("b.bmp"));
        ClickFile(files, scratch.Path("sub"), true);
        ClickFile(files, scratch.Path("sub/c.png"));
        ClickAccept(files);
        stayedOpen = files.isVisible();
        ClickAccept(files);
    });
    ASSERT_TRUE(confirmed);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(log, (std::vector<std::string>{"show", "type 2", "selection a.png", "selection b.bmp", "selection sub",
                                             "folder", "selection sub/b.bmp", "selection sub/c.png",
                                             "can close sub/c.png", "can close sub/c.png", "close"}));
    EXPECT_EQ(dialog.Files, std::vector<std::string>{scratch.Path("sub/c.png")});
    EXPECT_EQ(dialog.FilterIndex, 2);
}

// A typed folder is entered as a clicked one is; a name typed there selects its file, and the
// preview shows it; a cancelled run keeps the last result.
TEST_F(KVOpenSaveDlgEventsTest, ATypedNameSelectsAndPreviewsItsFile) {
    ASSERT_EQ(RunTool("convert -size 4x4 xc:red " + Quoted(scratch.Path("sub/d.bmp"))).status, 0);
    TOpenKestovaDialog dialog;
    dialog.MsgLanguage = msEnglish;
    dialog.FilterIndex = 2;
    dialog.FileName = "/earlier/choice.png";
    dialog.SetInitialDir(scratch.Folder());
    std::vector<std::string> selections;
    dialog.OnSelectionChange = [&] { selections.push_back(Name(dialog.FileName)); };
    int folderChanges = 0;
    dialog.OnFolderChange = [&] { ++folderChanges; };
    std::string folder, lastSelection;
    std::string preview, selected;
    const bool confirmed = RunDriven(dialog, [&](QFileDialog& files) {
        TypeName(files, "sub");
        QTest::keyClick(files.findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
        folder = files.directory().absolutePath().toStdString();
        ClickFile(files, scratch.Path("sub/c.png"));
        auto* label = files.findChild<QLabel*>("PicLabel1");
        ASSERT_TRUE(QTest::qWaitFor([&] { return label->text() == "6 x 6 pixel"; }, 10000));
        // Qt selects the folder's own row, in its parent, while the name box is empty; the file
        // left selected stands in the same row of the folder.
        auto* model = files.findChild<QFileSystemModel*>();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return model->index(QString::fromStdString(scratch.Path("sub/c.png"))).row() ==
                   model->index(QString::fromStdString(scratch.Path("sub"))).row();
        }, 10000));
        TypeName(files, "d.bmp");
        (void)QTest::qWaitFor([&] { return label->text() == "4 x 4 pixel"; }, 10000);
        preview = label->text().toStdString();
        for (const QModelIndex& row : FileView(files)->selectionModel()->selectedRows())
            selected += row.data().toString().toStdString();
        lastSelection = selections.empty() ? "" : selections.back();
        files.reject();
    });
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(folder, scratch.Path("sub"));
    EXPECT_EQ(preview, "4 x 4 pixel");
    EXPECT_EQ(selected, "d.bmp");
    EXPECT_EQ(lastSelection, "d.bmp");
    EXPECT_EQ(folderChanges, 1);
    EXPECT_EQ(dialog.FileName, "/earlier/choice.png");
    EXPECT_EQ(dialog.FilterIndex, 2);
}

// The remembered name is offered as it was: in its folder when that exists, else whole, in the
// initial folder; accepting it returns it unchanged.
TEST_F(KVOpenSaveDlgEventsTest, TheRememberedNameIsOfferedAsItWas) {
    const struct {
        std::string remembered, folder, shown;
    } cases[] = {
        {scratch.Path("sub/c.png"), scratch.Path("sub"), "c.png"},
        {"/earlier/choice.png", scratch.Folder(), "/earlier/choice.png"},
    };
    for (const auto& c : cases) {
        TOpenKestovaDialog dialog;
        dialog.FilterIndex = 2;
        dialog.FileName = c.remembered;
        dialog.SetInitialDir(scratch.Folder());
        std::string folder, shown;
        EXPECT_TRUE(RunDriven(dialog, [&](QFileDialog& files) {
            folder = files.directory().absolutePath().toStdString();
            shown = files.findChild<QLineEdit*>("fileNameEdit")->text().toStdString();
            ClickAccept(files);
        })) << c.remembered;
        EXPECT_EQ(folder, c.folder) << c.remembered;
        EXPECT_EQ(shown, c.shown) << c.remembered;
        EXPECT_EQ(dialog.FileName, c.remembered);
    }
}

// Each option the dialog can honour, as the user meets it.
TEST_F(KVOpenSaveDlgEventsTest, OptionsAreHonoured) {
    fs::create_directory(scratch.Path("locked"));
    WriteFile(scratch.Path("fixed.png"), ReadFile(scratch.Path("a.png")));
    fs::permissions(scratch.Path("fixed.png"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const struct {
        const char* what;
        bool save;
        TOpenOptions options;
        std::string typed;
        const char* message;  // the start of the box's text after the path; null: none
        QMessageBox::StandardButton answer;
        bool confirmed;
    } cases[] = {
        {"a missing folder", true, {ofPathMustExist}, "nowhere/new.png", "Folder not found", QMessageBox::Ok, false},
        {"a missing folder allowed", true, {}, "nowhere/new.png", nullptr, QMessageBox::Ok, true},
        {"a file to create, declined", false, {ofCreatePrompt}, "new.png", "This file does not exist",
         QMessageBox::No, false},
        {"a file to create, accepted", false, {ofCreatePrompt}, "new.png", "This file does not exist",
         QMessageBox::Yes, true},
        {"a missing file", false, {ofFileMustExist}, "new.png", nullptr, QMessageBox::Ok, false},  // Open stays disabled
        {"a missing file allowed", false, {}, "new.png", nullptr, QMessageBox::Ok, true},
        {"a read-only file", false, {ofNoReadOnlyReturn}, "fixed.png", "This file is read-only", QMessageBox::Ok,
         false},
        {"a file to replace", true, {ofOverwritePrompt}, "a.png", "a.png already exists", QMessageBox::No, false},
        {"a file replaced without asking", true, {}, "a.png", nullptr, QMessageBox::Ok, true},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TOpenKestovaDialog> dialog =
            c.save ? std::make_unique<TSaveKestovaDialog>() : std::make_unique<TOpenKestovaDialog>();
        dialog->MsgLanguage = msEnglish;
        dialog->Options = c.options;
        dialog->FilterIndex = c.save ? 1 : 2;
        dialog->SetInitialDir(scratch.Folder());
        if (auto* save = dynamic_cast<TSaveKestovaDialog*>(dialog.get())) save->ShowPreview = false;
        QString message;
        bool stayedOpen = false;
        const bool confirmed = RunDriven(*dialog, [&](QFileDialog& files) {
            TypeName(files, c.typed);
            message = AnswerBox([&] { ClickAccept(files); }, c.answer);
            stayedOpen = files.isVisible();
            if (stayedOpen) files.reject();
        });
        EXPECT_EQ(confirmed, c.confirmed) << c.what;
        EXPECT_EQ(stayedOpen, !c.confirmed) << c.what;
        if (c.message)
            EXPECT_TRUE(message.contains(c.message)) << c.what << ": " << message.toStdString();
        else
            EXPECT_TRUE(message.isEmpty()) << c.what << ": " << message.toStdString();
        if (confirmed) {
            EXPECT_EQ(dialog->FileName, fs::absolute(scratch.Path(c.typed)).string()) << c.what;
        }
    }
}

// The read-only check box shows only when asked for, and its state is the answer; the extension
// differs from the default one, which a name typed without extension gets.
TEST_F(KVOpenSaveDlgEventsTest, ReadOnlyBoxAndDefaultExtensionAnswer) {
    const struct {
        TOpenOptions options;
        bool tick;
        std::string defaultExt, typed, chosen;
        bool readOnly, box, extensionDifferent;
    } cases[] = {
        {{ofHideReadOnly, ofReadOnly}, false, "", "a.png", "a.png", true, false, false},
        {{ofReadOnly}, false, "", "a.png", "a.png", true, true, false},
        {{ofReadOnly}, true, "", "a.png", "a.png", false, true, false},
        {{}, true, "png", "a.png", "a.png", true, true, false},
        {{ofHideReadOnly}, false, "png", "b.bmp", "b.bmp", false, false, true},
        {{ofHideReadOnly}, false, ".bmp", "b", "b.bmp", false, false, false},
    };
    for (const auto& c : cases) {
        TOpenKestovaDialog dialog;
        dialog.Options = c.options;
        dialog.DefaultExt = c.defaultExt;
        dialog.FilterIndex = 2;
        dialog.SetInitialDir(scratch.Folder());
        bool box = false;
        ASSERT_TRUE(RunDriven(dialog, [&](QFileDialog& files) {
            auto* check = files.findChild<QCheckBox*>("ReadOnlyCheck");
            box = check && check->isVisible();
            if (box && c.tick) QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
            TypeName(files, c.typed);
            ClickAccept(files);
        })) << c.typed;
        EXPECT_EQ(dialog.FileName, scratch.Path(c.chosen)) << c.typed;
        EXPECT_EQ(box, c.box) << c.typed;
        EXPECT_EQ(dialog.Options.Has(ofReadOnly), c.readOnly) << c.typed;
        EXPECT_EQ(dialog.Options.Has(ofExtensionDifferent), c.extensionDifferent) << c.typed;
    }
}

// The places bar and the extended information go when asked; the help context and the 3-D look,
// which Qt's dialog does not have, are kept.
TEST_F(KVOpenSaveDlgEventsTest, PlacesBarAndExtendedInformation) {
    for (const bool on : {true, false}) {
        TOpenKestovaDialog dialog;
        dialog.ShowPlacesBar = on;
        dialog.ExtendedDialog = on;
        dialog.HelpContext = 42;
        dialog.Ctl3D = on;
        dialog.SetInitialDir(scratch.Folder());
        bool places = !on, labels = !on, zoom = !on;
        RunDriven(dialog, [&](QFileDialog& files) {
            places = files.findChild<QWidget*>("sidebar")->isVisible();
            labels = files.findChild<QLabel*>("PicLabel1")->isVisible() && files.findChild<QLabel*>("InfoLabel2")->isVisible();
            zoom = files.findChild<QComboBox*>("ZoomCombo")->isVisible();
            files.reject();
        });
        EXPECT_EQ(places, on);
        EXPECT_EQ(labels, on);
        EXPECT_EQ(zoom, on);
        EXPECT_EQ(dialog.HelpContext, 42);
        EXPECT_EQ(dialog.Ctl3D, on);
    }
}

// When asked, the preview's picture is resampled so that its two resolutions agree.
TEST_F(KVOpenSaveDlgEventsTest, AdjustedResolutionReachesThePreview) {
    ASSERT_EQ(RunTool("convert -size 48x24 xc:blue -units PixelsPerInch -density 48x96 " +
                      Quoted(scratch.Path("coarse.png"))).status, 0);
    for (const bool adjust : {false, true}) {
        TOpenKestovaDialog dialog;
        dialog.AutoAdjustDPI = adjust;
        dialog.FilteredAdjustDPI = adjust;
        dialog.FilterIndex = 2;
        dialog.SetInitialDir(scratch.Folder());
        int height = 0;
        RunDriven(dialog, [&](QFileDialog& files) {
            ClickFile(files, scratch.Path("coarse.png"));
            auto* view = files.findChild<TKestovaView*>("KestovaView");
            (void)QTest::qWaitFor([&] { return view->GetKVBitmap()->GetWidth() > 1; }, 10000);
            height = view->GetKVBitmap()->GetHeight();
            files.reject();
        });
        EXPECT_EQ(height, adjust ? 12 : 24);
    }
}

// The size, type and date of every file are written out whole, not cut with an ellipsis, and no
// column runs past the view; the dialog keeps within its screen.
TEST_F(KVOpenSaveDlgEventsTest, LaysOutTheFileColumnsWhole) {
    ASSERT_EQ(RunTool("convert -size 300x300 plasma:fractal -quality 100 " + Quoted(scratch.Path("photo.jpg"))).status,
              0);
    WriteFile(scratch.Path("large.bin"), std::string(206 * 1024, 'x'));
    // Wider than what Qt's dialog makes room for at first: "999.45 MiB" and a long type name.
    WriteFile(scratch.Path("film.bin"), "");
    fs::resize_file(scratch.Path("film.bin"), 1048000000);
    WriteFile(scratch.Path("slides.pptx"), "PK");
    TOpenKestovaDialog dialog;
    dialog.FilterIndex = 2;
    dialog.SetInitialDir(scratch.Folder());
    RunDriven(dialog, [&](QFileDialog& files) {
        auto* tree = files.findChild<QTreeView*>("treeView");
        auto* model = files.findChild<QFileSystemModel*>();
        ASSERT_TRUE(tree->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(tree->rootIndex()) == 7; }, 10000));
        QApplication::processEvents();
        EXPECT_TRUE(ShowsColumnsWhole(*tree));
        EXPECT_TRUE(FitsTheScreen(files));
        files.reject();
    });
}

// The dialog asks for more than the screen holds: room for its preview pane at a high resolution,
// and then room for a name longer than the screen is wide. It stays within the screen's available
// area, its frame on the screen's pixels too.
TEST_F(KVOpenSaveDlgEventsTest, LaysOutWithinTheScreenWhenAskedToGrowPastIt) {
    WriteFile(scratch.Path(std::string(240, 'x') + ".png"), "");
    TOpenKestovaDialog dialog;
    dialog.SetInitialDir(scratch.Folder());
    RunDriven(dialog, [&](QFileDialog& files) {
        auto* tree = files.findChild<QTreeView*>("treeView");
        auto* model = files.findChild<QFileSystemModel*>();
        ASSERT_TRUE(tree && model);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(tree->rootIndex()) == 4; }, 10000));
        QApplication::processEvents();
        EXPECT_TRUE(FitsTheTestScreen(files));
        files.reject();
    });
}

// Choosing another format in the save dialog raises the type notification once the typed name's
// extension follows it; the new format's extension is then the default one.
TEST_F(KVOpenSaveDlgEventsTest, SaveDialogTypeChange) {
    TSaveKestovaDialog dialog;
    dialog.AutoSetFilter = false;
    dialog.Filter = "JPEG Bitmap (JPG)|*.jpg|Windows Bitmap (BMP)|*.bmp";
    dialog.ShowPreview = false;
    dialog.SetInitialDir(scratch.Folder());
    std::vector<std::string> log;
    dialog.OnTypeChange = [&] { log.push_back(std::to_string(dialog.FilterIndex) + " " + Name(dialog.FileName)); };
    ASSERT_TRUE(RunDriven(dialog, [&](QFileDialog& files) {
        TypeName(files, "holiday.jpg");
        QTest::keyClick(files.findChild<QComboBox*>("fileTypeCombo"), Qt::Key_Down);
        TypeName(files, "holiday");
        ClickAccept(files);
    }));
    EXPECT_EQ(log, std::vector<std::string>{"2 holiday.bmp"});
    EXPECT_EQ(dialog.FileName, scratch.Path("holiday.bmp"));
    EXPECT_EQ(dialog.FilterIndex, 2);
    EXPECT_FALSE(dialog.Options.Has(ofExtensionDifferent));
}

// The entry FilterIndex names is chosen when the dialog opens, the last one too; an index outside
// the entries leaves the first. Choosing the entry already chosen changes no type.
TEST_F(KVOpenSaveDlgEventsTest, TheFilterIndexIsPreselectedAndOnlyAnotherEntryChangesTheType) {
    const struct {
        int index, shown;
    } cases[] = {{3, 3}, {4, 1}, {2, 2}, {1, 1}, {0, 1}};
    for (const auto& c : cases) {
        TOpenKestovaDialog dialog;
        dialog.AutoSetFilter = false;
        dialog.Filter = "Alpha|*.png|Beta|*.bmp|Gamma|*.gif";
        dialog.FilterIndex = c.index;
        dialog.SetInitialDir(scratch.Folder());
        std::vector<int> changes;
        dialog.OnTypeChange = [&] { changes.push_back(dialog.FilterIndex); };
        int shown = 0;
        RunDriven(dialog, [&](QFileDialog& files) {
            auto* combo = files.findChild<QComboBox*>("fileTypeCombo");
            shown = combo->currentIndex() + 1;
            // The list opened and the chosen entry taken again.
            combo->showPopup();
            QTest::keyClick(combo->view(), Qt::Key_Return);
            QTest::keyClick(combo, c.shown == 3 ? Qt::Key_Up : Qt::Key_Down);
            files.reject();
        });
        EXPECT_EQ(shown, c.shown) << c.index;
        EXPECT_EQ(changes, std::vector<int>{c.shown == 3 ? 2 : c.shown + 1}) << c.index;
    }
}

// A chosen symbolic link is returned as the file it leads to, through a chain of links too, unless
// the options ask for the link itself; a link that leads nowhere is returned as it is. OnCanClose
// is asked about what is returned.
TEST_F(KVOpenSaveDlgEventsTest, ChosenLinksAreFollowedUnlessTheLinkIsAskedFor) {
    fs::create_symlink(scratch.Path("sub/c.png"), scratch.Path("link.png"));
    fs::create_symlink(scratch.Path("link.png"), scratch.Path("chain.png"));
    fs::create_symlink(scratch.Path("sub/gone.png"), scratch.Path("broken.png"));
    const std::string target = fs::canonical(scratch.Path("sub/c.png")).string();
    const struct {
        std::string chosen;
        bool keepLinks;
        std::string returned;
    } cases[] = {
        {"link.png", false, target},
        {"link.png", true, scratch.Path("link.png")},
        {"chain.png", false, target},
        {"broken.png", false, scratch.Path("broken.png")},
        {"a.png", false, scratch.Path("a.png")},
    };
    for (const auto& c : cases) {
        TOpenKestovaDialog dialog;
        dialog.FilterIndex = 2;
        if (c.keepLinks) dialog.Options = dialog.Options.With(ofNoDereferenceLinks);
        dialog.SetInitialDir(scratch.Folder());
        std::vector<std::string> proposed;
        dialog.OnCanClose = [&](bool&) { proposed = dialog.Files; };
        ASSERT_TRUE(RunDriven(dialog, [&](QFileDialog& files) {
            TypeName(files, c.chosen);
            ClickAccept(files);
        })) << c.chosen;
        EXPECT_EQ(dialog.FileName, c.returned) << c.chosen << " " << c.keepLinks;
        EXPECT_EQ(dialog.Files, std::vector<std::string>{c.returned}) << c.chosen << " " << c.keepLinks;
        EXPECT_EQ(proposed, dialog.Files) << c.chosen << " " << c.keepLinks;
    }
}

// What the dialog hands its pane: a multi-frame file as thumbnails of its frames, or as one picture
// without ShowAllFrames, played at once with AlwaysAnimate whatever ShowAllFrames says; the preview
// view's zoom filter.
TEST_F(KVOpenSaveDlgEventsTest, TheDialogsSettingsReachItsPreview) {
    ASSERT_EQ(RunTool("convert -size 8x8 xc:red xc:lime xc:blue " + Quoted(scratch.Path("anim.gif"))).status, 0);
    const struct {
        bool allFrames, animate;
        bool thumbnails, playing;
    } cases[] = {{true, false, true, false}, {false, false, false, false}, {false, true, true, true}};
    for (const auto& c : cases) {
        TOpenKestovaDialog dialog;
        dialog.FilterIndex = 2;
        dialog.ShowAllFrames = c.allFrames;
        dialog.AlwaysAnimate = c.animate;
        dialog.ZoomFilter = rfBilinear;
        dialog.SetInitialDir(scratch.Folder());
        bool thumbnails = !c.thumbnails, single = c.thumbnails, playing = !c.playing;
        TResampleFilter filter = rfNone;
        RunDriven(dialog, [&](QFileDialog& files) {
            auto* view = files.findChild<TKestovaView*>("KestovaView");
            auto* frames = files.findChild<TKestovaMView*>("KestovaMView");
            ClickFile(files, scratch.Path("anim.gif"));
            (void)QTest::qWaitFor(
                [&] { return c.thumbnails ? frames->GetImageCount() == 3 : view->GetKVBitmap()->GetWidth() == 8; }, 10000);
            thumbnails = frames->isVisible();
            single = view->isVisible();
            playing = frames->Playing();
            filter = view->ZoomFilter();
            files.reject();
        });
        EXPECT_EQ(thumbnails, c.thumbnails) << c.allFrames << c.animate;
        EXPECT_EQ(single, !c.thumbnails) << c.allFrames << c.animate;
        EXPECT_EQ(playing, c.playing) << c.allFrames << c.animate;
        EXPECT_EQ(filter, rfBilinear);
    }
}

// The save dialog's Advanced button shows only when asked for; neither dialog moves the working
// folder, whether ofNoChangeDir asks for that or not.
TEST_F(KVOpenSaveDlgEventsTest, AdvancedButtonWhenAskedAndTheWorkingFolderStays) {
    const std::string working = fs::current_path().string();
    for (const bool on : {true, false}) {
        TSaveKestovaDialog dialog;
        dialog.ShowAdvanced = on;
        dialog.ShowPreview = false;
        if (on) dialog.Options = dialog.Options.With(ofNoChangeDir);
        dialog.SetInitialDir(scratch.Folder());
        bool button = !on;
        ASSERT_TRUE(RunDriven(dialog, [&](QFileDialog& files) {
            auto* advanced = files.findChild<QPushButton*>("AdvancedButton");
            button = advanced && advanced->isVisible();
            TypeName(files, "sub/new.png");
            ClickAccept(files);
        }));
        EXPECT_EQ(button, on);
        EXPECT_EQ(dialog.FileName, scratch.Path("sub/new.png"));
        EXPECT_EQ(fs::current_path().string(), working);
    }
}
