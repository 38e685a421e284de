/*
 * Turns the open options into Qt file dialog settings and checks the files the dialog is about to
 * return. KVApplyOpenOptions runs before the dialog is shown and may return a read-only check box.
 * KVChosenFiles and KVFilesAcceptable run on the files the user confirms. KVAnsweredOptions then
 * reads the check box and the chosen name back into the options. Only the first refusal found for
 * a file is shown to the user.
 */
#include "imaging/view/KVOpenSaveDlgOptions.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>

namespace {

// Read-only as the permissions say it: nobody may write.
bool IsReadOnly(const QFileInfo& info) {
    // One permission bit for owner, group or others is enough to count the file as writable.
    return !(info.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

// Why the file may not be returned; empty when it may.
QString Refusal(const QFileInfo& file, TOpenOptions options) {
    const QFileInfo folder(file.absolutePath());
    // ofCreatePrompt implies the folder must exist, so that there is somewhere to create the file.
    const bool pathMustExist = options.Has(ofPathMustExist) || options.Has(ofCreatePrompt);
    // The checks run in order: missing folder, read-only file, then write-protected folder; only
    // the first that applies is reported.
    if (pathMustExist && !folder.isDir())
        return folder.filePath() + "\nFolder not found.\nPlease verify the correct folder name was given.";
    if (options.Has(ofNoReadOnlyReturn) && file.exists() && IsReadOnly(file))
        return file.filePath() + "\nThis file is read-only.\nPlease choose another file.";
    if (options.Has(ofNoReadOnlyReturn) && folder.isDir() && IsReadOnly(folder))
        return folder.filePath() + "\nThis folder is write-protected.\nPlease choose another folder.";
    return {};
}

}  // namespace

QCheckBox* KVApplyOpenOptions(QFileDialog& dialog, TOpenOptions options, bool save) {
    // The save dialog honours only the overwrite prompt and never gets the read-only check box.
    if (save) {
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.Has(ofOverwritePrompt));
        return nullptr;
    }
    // Qt chooses several files only among existing ones.
    if (options.Has(ofAllowMultiSelect))
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else
        dialog.setFileMode(options.Has(ofFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (options.Has(ofHideReadOnly)) return nullptr;
    auto* readOnly = new QCheckBox(QFileDialog::tr("Open as &read-only"), &dialog);
    readOnly->setObjectName("ReadOnlyCheck");
    readOnly->setChecked(options.Has(ofReadOnly));
    // The box goes on a new row spanning two columns only when the dialog's layout is a grid;
    // otherwise it is created but not placed.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) grid->addWidget(readOnly, grid->rowCount(), 0, 1, 2);
    return readOnly;
}

QStringList KVChosenFiles(const QStringList& files, TOpenOptions options) {
    if (options.Has(ofNoDereferenceLinks)) return files;
    QStringList chosen;
    for (const QString& name : files) {
        const QFileInfo file(name);
        // canonicalFilePath is empty for a link whose target is missing, so such a link is
        // returned as it was chosen.
        const QString target = file.isSymLink() ? file.canonicalFilePath() : QString();
        chosen.append(target.isEmpty() ? name : target);
    }
    return chosen;
}

bool KVFilesAcceptable(QFileDialog& dialog, const QStringList& files, TOpenOptions options) {
    // Stops at the first file refused or declined, so later files are neither checked nor prompted
    // for.
    for (const QString& name : files) {
        const QFileInfo file(name);
        if (const QString refusal = Refusal(file, options); !refusal.isEmpty()) {
            QMessageBox::warning(&dialog, dialog.windowTitle(), refusal);
            return false;
        }
        if (options.Has(ofCreatePrompt) && !file.exists() &&
            QMessageBox::question(&dialog, dialog.windowTitle(),
                                  file.filePath() + "\nThis file does not exist.\nDo you want to create it?") !=
                QMessageBox::Yes)
            return false;
    }
    return true;
}

TOpenOptions KVAnsweredOptions(TOpenOptions options, const QCheckBox* readOnly, const QString& fileName,
                               const QString& defaultSuffix) {
    // Without a check box, ofReadOnly keeps whatever value the caller gave.
    if (readOnly) options = readOnly->isChecked() ? options.With(ofReadOnly) : options.Without(ofReadOnly);
    // The extension is compared without regard to case: "a.JPG" with default "jpg" is not
    // different. An empty default suffix never marks a name as different.
    const bool different =
        !defaultSuffix.isEmpty() && QFileInfo(fileName).suffix().compare(defaultSuffix, Qt::CaseInsensitive) != 0;
    return different ? options.With(ofExtensionDifferent) : options.Without(ofExtensionDifferent);
}
