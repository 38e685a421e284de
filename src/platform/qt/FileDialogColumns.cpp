/*
 * Each time the dialog's own folder model finishes loading a folder, the columns after the name
 * are fitted to their contents and the name column stretches over what is left. If the widest name
 * and those columns together exceed the viewport, the dialog widens by the shortfall, bounded by
 * its screen.
 */
#include "platform/qt/FileDialogColumns.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>

#include "platform/qt/ScreenRoom.h"

namespace {

// Fits the size, type and date columns to what they show; returns their width together.
int FittedOtherColumns(QTreeView& tree) {
    int width = 0;
    for (int column = 1; column < tree.header()->count(); ++column) {
        if (tree.isColumnHidden(column)) continue;
        tree.resizeColumnToContents(column);
        width += tree.columnWidth(column);
    }
    return width;
}

}  // namespace

void FitFileColumns(QFileDialog& dialog) {
    auto* tree = dialog.findChild<QTreeView*>("treeView");
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!tree || !model) return;
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // The fitting runs even while the tree is hidden, so the columns are already right when it
    // appears; only a visible dialog is resized.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, tree, [&dialog, tree] {
        const int others = FittedOtherColumns(*tree);
        if (!tree->isVisible()) return;
        // The cast reaches QAbstractItemView's public declaration, since the tree view's override
        // is protected; the virtual call still lands on the tree view's version.
        const int names = static_cast<const QAbstractItemView*>(tree)->sizeHintForColumn(0);
        // With others 300, names 400 and a viewport 600 wide, missing is 100 and the dialog grows
        // by 100 pixels.
        const int missing = others + names - tree->viewport()->width();
        if (missing > 0) ResizeWithinScreen(dialog, {dialog.width() + missing, dialog.height()});
    });
}
