/*
 * Exercises the folder tree and the folder selection dialog under a running QApplication. The tree
 * tests build real folders in a scratch folder. They check which node SetFolder picks, that the
 * tree follows folders appearing and being renamed on disk, and how volumes come from a mount
 * table that a subclass supplies. ParseMountTable is checked on its own as a text parser. The
 * dialog test drives the modal Execute loop from timers: one reads the dialog's controls and
 * accepts it, a later one rejects it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "QtTestApplication.h"
#include "TestSupport.h"
#include "tzlib/Errors.h"
#include "tzlib/qt/FolderDialog.h"
#include "tzlib/qt/FolderTree.h"

namespace {

class FolderDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Trees and dialogs are widgets, so an application object must exist before any test makes
        // one.
        EnsureTestApplication<QApplication>();
    }
};

// Gives the first-column texts of a node's direct children, in tree order. A node whose children
// have not been read yields an empty list.
QStringList ChildTexts(const QTreeWidgetItem* node) {
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i) texts << node->child(i)->text(0);
    return texts;
}

}  // namespace

TEST_F(FolderDialogTest, SetFolderSelectsTheDeepestExistingFolder) {
    TScratchFolder scratch;
    std::filesystem::create_directories(scratch.Path("a/b"));
    TFolderTree tree;
    // Neither missing nor deeper exists, so the call walks back to the deepest folder that does,
    // returns its node and selects it.
    QTreeWidgetItem* node = tree.SetFolder(scratch.Path("a/b/missing/deeper"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(TFolderTree::NodePath(node), scratch.Path("a/b"));
    EXPECT_EQ(tree.GetSelectedPath(), scratch.Path("a/b"));
    // A trailing slash names the same folder: the node returned is the one FindNodeForPath finds
    // for the path without it.
    EXPECT_EQ(tree.SetFolder(scratch.Path("a/") ), tree.FindNodeForPath(scratch.Path("a")));
    // An empty path picks no node and leaves nothing selected.
    EXPECT_EQ(tree.SetFolder(""), nullptr);
    EXPECT_EQ(tree.GetSelectedPath(), "");
}

TEST_F(FolderDialogTest, NewFoldersAppearWithoutUserActionButNewFilesChangeNothing) {
    TScratchFolder scratch;
    std::filesystem::create_directories(scratch.Path("watched/first"));
    TFolderTree tree;
    QTreeWidgetItem* watched = tree.SetFolder(scratch.Path("watched"));
    ASSERT_NE(watched, nullptr);
    // Expanding reads the children, so the list below is what was on disk at that moment.
    watched->setExpanded(true);
    ASSERT_EQ(ChildTexts(watched), QStringList{"first"});
    // Kept to prove the children are not read again: a reread would replace this item with a new
    // one.
    QTreeWidgetItem* first = watched->child(0);

    WriteFile(scratch.Path("watched/file.txt"), "x");
    // A fixed wait rather than qWaitFor, because the expected outcome is that nothing changes, so
    // there is no condition to wait for.
    QTest::qWait(300);  // time for a notification to arrive
    ASSERT_EQ(watched->childCount(), 1);
    EXPECT_EQ(watched->child(0), first);  // not read again

    std::filesystem::create_directory(scratch.Path("watched/second"));
    // qWaitFor keeps the event loop running until the watcher has added the node or its timeout
    // passes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched->childCount() == 2; }));
    EXPECT_EQ(ChildTexts(watched), (QStringList{"first", "second"}));
    // The reread keeps the node open, so the new folder shows without expanding again.
    EXPECT_TRUE(watched->isExpanded());
    std::filesystem::rename(scratch.Path("watched/first"), scratch.Path("watched/renamed"));
    // A rename is picked up as well, and the children stay in name order.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ChildTexts(watched) == QStringList{"renamed", "second"}; }));
}

TEST_F(FolderDialogTest, MountTableLinesAndTheirEscapes) {
    // Fields are split on blanks and octal escapes are undone: \040 becomes a space and \134 a
    // backslash. A line with too few fields is dropped. Only device, mount point and type are kept
    // of each line.
    const std::vector<TMountEntry> mounts = ParseMountTable(
        "/dev/sdb1 /media/me/My\\040Disk vfat rw 0 0\n"
        "server:/a\\134b /mnt/share nfs4 rw 0 0\n"
        "broken-line\n"
        "proc /proc proc rw 0 0\n");
    EXPECT_EQ(mounts, (std::vector<TMountEntry>{{"/dev/sdb1", "/media/me/My Disk", "vfat"},
                                                {"server:/a\\b", "/mnt/share", "nfs4"},
                                                {"proc", "/proc", "proc"}}));
}

namespace {

// A tree over a mount table of the test's making.
class TFakeMountsTree : public TFolderTree {
public:
    // Returned by ReadMounts on each RefreshVolumes, so a test edits it and refreshes to stand for
    // mounting, a medium change or removal.
    std::vector<TMountEntry> mounts;

protected:
    std::vector<TMountEntry> ReadMounts() const override { return mounts; }
};

QStringList TopLevelTexts(const QTreeWidget& tree) {
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) texts << tree.topLevelItem(i)->text(0);
    return texts;
}

}  // namespace

TEST_F(FolderDialogTest, VolumesComeGoAndAreReadAgainWhenTheirMediumChanges) {
    TScratchFolder scratch;
    std::filesystem::create_directories(scratch.Path("usb/photos"));
    std::filesystem::create_directories(scratch.Path("share/docs"));
    std::filesystem::create_directories(scratch.Path("data/Trash/files"));
    WriteFile(scratch.Path("hosts"), "x");
    // The trash folder is looked up under XDG_DATA_HOME, so that variable is pointed into the
    // scratch folder here and put back at the end.
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(scratch.Path("data")));
    TFakeMountsTree tree;
    // Of these only the root and the usb mount become top-level volumes next to home. /boot,
    // /proc, the mounted file and the network share do not. The share appears under Network only
    // once that option is set.
    tree.mounts = {{"/dev/sda1", "/", "ext4"},
                   {"/dev/sda2", "/boot", "ext4"},
                   {"proc", "/proc", "proc"},
                   {"/dev/sda1", scratch.Path("hosts"), "ext4"},  // a single file mounted: no volume
                   {"/dev/sdb1", scratch.Path("usb"), "vfat"},
                   {"server:/share", scratch.Path("share"), "nfs4"}};
    tree.RefreshVolumes();
    const QString home = QDir::homePath();
    // Home comes first and the root second; the other volume is labelled by the last part of its
    // mount point.
    EXPECT_EQ(TopLevelTexts(tree), (QStringList{home, "/", "usb"}));
    QTreeWidgetItem* usb = tree.topLevelItem(2);
    EXPECT_EQ(tree.FindNodeForPath(scratch.Path("usb/photos"))->parent(), usb);
    usb->setExpanded(true);
    EXPECT_EQ(ChildTexts(usb), QStringList{"photos"});

    // Another medium in the same drive: the node is closed and read again when opened.
    std::filesystem::remove(scratch.Path("usb/photos"));
    std::filesystem::create_directory(scratch.Path("usb/music"));
    // The same mount point with another device is taken as a new medium. The node itself is kept,
    // but it is closed and emptied so its folders are read afresh.
    tree.mounts[4].device = "/dev/sdc1";
    tree.RefreshVolumes();
    ASSERT_EQ(tree.topLevelItem(2), usb);
    EXPECT_FALSE(usb->isExpanded());
    EXPECT_EQ(usb->childCount(), 0);
    usb->setExpanded(true);
    EXPECT_EQ(ChildTexts(usb), QStringList{"music"});

    // The shares and the trash on request; a volume taken away leaves the tree.
    tree.SetFolderOptions(foNetworkNeighborhood | foRecycleBin);
    EXPECT_EQ(TopLevelTexts(tree), (QStringList{home, "/", "usb", "Network", "Trash"}));
    QTreeWidgetItem* network = tree.topLevelItem(3);
    EXPECT_EQ(ChildTexts(network), QStringList{"share"});
    // The Network node stands for no folder, so its path is empty.
    EXPECT_EQ(TFolderTree::NodePath(network), "");
    EXPECT_EQ(tree.FindNodeForPath(scratch.Path("share/docs"))->parent(), network->child(0));
    EXPECT_EQ(TFolderTree::NodePath(tree.topLevelItem(4)), scratch.Path("data/Trash/files"));
    // Keeping the first four entries drops the usb mount and the share. The usb volume leaves the
    // top level, while Network stays but loses its child.
    tree.mounts.resize(4);
    tree.RefreshVolumes();
    EXPECT_EQ(TopLevelTexts(tree), (QStringList{home, "/", "Network", "Trash"}));
    EXPECT_EQ(network->childCount(), 0);
    if (savedData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedData);
}

TEST_F(FolderDialogTest, DialogShowsItsOwnCaptionsFollowsTheTreeAndReturnsTheEditText) {
    TScratchFolder scratch;
    std::filesystem::create_directories(scratch.Path("pics/sub"));
    WriteFile(scratch.Path("pics/one.jpg"), "x");
    WriteFile(scratch.Path("pics/two.png"), "x");
    // Cleared for the run so that the captions checked below are the dialog's own. It is put back
    // as soon as Execute returns.
    const TErrorTextFunc saved = ErrorTextCallback;
    ErrorTextCallback = nullptr;
    TTzFolderDialog dialog;
    dialog.Directory = scratch.Path("pics");
    QStringList shownFiles;
    QString caption, label, okText, cancelText;
    // Execute runs a modal loop, so the checks have to run from a timer inside it. The delay gives
    // the dialog time to become the active modal widget.
    QTimer::singleShot(300, [&] {
        auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        caption = form->windowTitle();
        label = form->findChild<QLabel*>()->text();
        const auto buttons = form->findChildren<QPushButton*>();
        // The first push button found is taken as OK and the second as Cancel.
        okText = buttons.at(0)->text();
        cancelText = buttons.at(1)->text();
        auto* files = form->findChild<QListWidget*>("files");
        (void)QTest::qWaitFor([files] { return files->count() > 0; });  // the dialog goes to its folder after it is shown
        for (int i = 0; i < files->count(); ++i) shownFiles << files->item(i)->text();
        // The text put into the edit is what Execute hands back in Directory once OK is clicked.
        form->findChild<QLineEdit*>("edit")->setText(QString::fromStdString(scratch.Path("pics/sub")));
        buttons.at(0)->click();
    });
    EXPECT_TRUE(dialog.Execute());
    ErrorTextCallback = saved;
    EXPECT_EQ(caption, "Folder Selection");
    EXPECT_EQ(label, "Directory");
    EXPECT_EQ(okText, "&Ok");
    EXPECT_EQ(cancelText, "&Cancel");
    EXPECT_EQ(shownFiles, (QStringList{"one.jpg", "two.png"}));
    EXPECT_EQ(dialog.Directory, scratch.Path("pics/sub"));

    // A zero delay fires once the modal loop runs. Rejecting makes Execute return false and leaves
    // Directory as the first run set it.
    QTimer::singleShot(0, [] { qobject_cast<QDialog*>(QApplication::activeModalWidget())->reject(); });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.Directory, scratch.Path("pics/sub"));
}
