// The book's save dialog; Qt reads the files it lists on a thread of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "LayoutCheck.h"
#include "QtTestApplication.h"
#include "TestSupport.h"
#include "platform/qt/QtPrompter.h"

namespace {

class SaveDialogTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureTestApplication<QApplication>(); }

    // Runs the prompter's save dialog proposing a name in the scratch folder; once it shows, the
    // look at it, which may accept it. A dialog still open afterwards is cancelled.
    std::optional<std::string> RunSaveDialog(const std::string& proposed,
                                             const std::function<void(QFileDialog&)>& look) {
        QTimer::singleShot(0, [&look] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            look(*dialog);
            if (dialog->isVisible()) dialog->reject();
        });
        return TQtPrompter().SaveDialog("PDF book file name", scratch.Path(proposed), "PDF files|*.pdf");
    }

    TScratchFolder scratch;
};

}  // namespace

TEST_F(SaveDialogTest, ProposesThePathAndCanBeCancelled) {
    // The file dialog's accept is its own, which takes the proposed name.
    EXPECT_EQ(RunSaveDialog("Book1.pdf", [](QFileDialog& dialog) { static_cast<QDialog&>(dialog).accept(); }),
              scratch.Path("Book1.pdf"));
    EXPECT_EQ(RunSaveDialog("Book1.pdf", [](QFileDialog&) {}), std::nullopt);
}

// The book's name is chosen among the documents of the folder: their names, sizes, types and dates
// are shown whole, within the dialog and the dialog within the screen.
TEST_F(SaveDialogTest, LaysOutTheColumnsWhole) {
    WriteFile(scratch.Path("Book1.pdf"), "%PDF-1.3\n" + std::string(60 * 1024, ' '));
    WriteFile(scratch.Path("Holidays in the mountains above the lake.pdf"), "%PDF-1.3\n");
    std::filesystem::resize_file(scratch.Path("Holidays in the mountains above the lake.pdf"), 1048000000);
    std::filesystem::create_directory(scratch.Path("Scans"));
    RunSaveDialog("Book2.pdf", [](QFileDialog& dialog) {
        auto* tree = dialog.findChild<QTreeView*>("treeView");
        auto* model = dialog.findChild<QFileSystemModel*>();
        ASSERT_TRUE(tree && model);
        EXPECT_TRUE(tree->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(tree->rootIndex()) == 3; }, 10000));
        QApplication::processEvents();
        EXPECT_TRUE(ShowsColumnsWhole(*tree, 0));
        EXPECT_TRUE(FitsTheScreen(dialog));
    });
}

// A name longer than the screen is wide asks the dialog to grow past it: the dialog, its frame
// included, stays on the 1,280 x 1,024 pixels of the tests' screen at every scale.
TEST_F(SaveDialogTest, LaysOutTheFrameWithinTheScreen) {
    WriteFile(scratch.Path(std::string(240, 'x') + ".pdf"), "%PDF-1.3\n");
    RunSaveDialog("Book1.pdf", [](QFileDialog& dialog) {
        auto* tree = dialog.findChild<QTreeView*>("treeView");
        auto* model = dialog.findChild<QFileSystemModel*>();
        ASSERT_TRUE(tree && model);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(tree->rootIndex()) == 1; }, 10000));
        QApplication::processEvents();
        EXPECT_TRUE(FitsTheTestScreen(dialog));
    });
}

// A short name fits with room to spare in a dialog made wider than Qt opens it: once the folder is
// read, the dialog keeps its width.
TEST_F(SaveDialogTest, LaysOutColumnsThatFitAtTheDialogsOwnWidth) {
    WriteFile(scratch.Path("a.pdf"), "%PDF-1.3\n");
    RunSaveDialog("Book1.pdf", [](QFileDialog& dialog) {
        auto* model = dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        dialog.resize(dialog.width() + 200, dialog.height());
        const int opened = dialog.width();
        bool loaded = false;
        QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, [&loaded] { loaded = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));
        QApplication::processEvents();
        EXPECT_EQ(dialog.width(), opened);
    });
}
