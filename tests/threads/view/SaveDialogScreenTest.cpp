// The book's save dialog on the screen; Qt reads the files it lists on a thread of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <string>

#include "LayoutCheck.h"
#include "QtTestApplication.h"
#include "TestSupport.h"
#include "platform/qt/QtPrompter.h"

namespace {

class SaveDialogScreenTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureTestApplication<QApplication>(); }

    // Runs the prompter's save dialog on the scratch folder; once it shows, the look at it.
    void RunSaveDialog(const std::function<void(QFileDialog&)>& look) {
        QTimer::singleShot(0, [&look] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            look(*dialog);
            if (dialog->isVisible()) dialog->reject();
        });
        TQtPrompter().SaveDialog("PDF book file name", scratch.Path("Book1.pdf"), "PDF files|*.pdf");
    }

    TScratchFolder scratch;
};

}  // namespace

// A name longer than the screen is wide asks the dialog to grow past it: the dialog, its frame
// included, stays on the 1,280 x 1,024 pixels of the tests' screen at every scale.
TEST_F(SaveDialogScreenTest, LaysOutTheFrameWithinTheScreen) {
    WriteFile(scratch.Path(std::string(240, 'x') + ".pdf"), "%PDF-1.3\n");
    RunSaveDialog([](QFileDialog& dialog) {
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
TEST_F(SaveDialogScreenTest, LaysOutColumnsThatFitAtTheDialogsOwnWidth) {
    WriteFile(scratch.Path("a.pdf"), "%PDF-1.3\n");
    RunSaveDialog([](QFileDialog& dialog) {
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
