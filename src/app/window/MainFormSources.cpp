// The main window's source list: adding pictures by files, folders, drops and scans, editing and
// sorting the list, and the preview of the selected picture with its information.
#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "app/engine/AppFolders.h"
#include "app/engine/Converter.h"
#include "app/engine/ConverterPic.h"
#include "app/window/ElidedLabel.h"
#include "app/window/MainForm.h"
#include "app/engine/MessageCatalogue.h"
#include "app/engine/ReadablePicture.h"
#include "app/window/BackgroundScan.h"
#include "imaging/acquire/KVTWain.h"
#include "imaging/acquire/KVTWainParams.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/io/KestovaIO.h"
#include "imaging/view/KVOpenSaveDlg.h"
#include "imaging/view/KestovaView.h"
#include "platform/Classes.h"
#include "tzlib/DateTime.h"
#include "tzlib/Errors.h"
#include "tzlib/FileHelpers.h"
#include "tzlib/TextFormats.h"
#include "tzlib/qt/FolderDialog.h"

namespace {

// Accepts a file by its name alone, through FindPicKind; the kind it finds is dropped, and whether
// the file exists is not checked here.
bool IsSourceFile(const std::string& fileName) {
    TPicKind kind;
    return FindPicKind(fileName, kind);
}

// An empty reason leaves the message as it is; otherwise the reason follows on its own line.
std::string WithReason(const std::string& message, const std::string& reason) {
    return reason.empty() ? message : message + "\n" + reason;
}

// A cancel in the scanner's dialogs is no failure: nothing is said.
void ReportAcquireFailure(TKestovaIO& io) {
    // Without scanner parameters, the cancel check is skipped and the failure is always shown.
    const TKVTWainParams* scanner = io.GetTWainParams();
    if (scanner && scanner->LastError == TWRC_CANCEL) return;
    std::string reason = io.AcquireErrorText();
    // Only the no-data-source condition gets the extra hint; every other reason is shown as the
    // scanner component words it.
    if (reason == KVTW_ConditionText(TWCC_NODS))
        reason += "\nNo scanner was found: is one connected, and is its SANE backend configured?";
    ShowErrorCode(0, WithReason("Image acquisition failed", reason));
}

}  // namespace

// Only appends, from the list's row count up to the engine's count, so the existing rows must
// already mirror the first pictures. When both counts are equal it returns before scrolling.
// Signals are blocked, so the rows raise no selection handling.
void TMainForm::AddNewRows() {
    const QSignalBlocker quiet(lbSource_);
    const TStringList& pics = converter_->Pics;
    if (lbSource_->count() == pics.Count()) return;
    for (int i = lbSource_->count(); i < pics.Count(); ++i) lbSource_->addItem(QString::fromStdString(pics.Strings(i)));
    // The new rows are shown as they come. Scrolling to them also lays them out now: a list left
    // to lay out its rows later paints none while pictures are being added.
    lbSource_->scrollToBottom();
}

// takeItem detaches the row and delete frees it; the caller removes the matching picture from the
// engine, or rows and pictures drift apart.
void TMainForm::RemoveRow(int index) {
    const QSignalBlocker quiet(lbSource_);
    delete lbSource_->takeItem(index);
}

// For changes that reorder or empty the engine's list (sorting, remove all), which AddNewRows
// cannot follow, since it only appends.
void TMainForm::RebuildList() {
    const QSignalBlocker quiet(lbSource_);
    lbSource_->clear();
    AddNewRows();
}

// An index past the end clears the selection: with 3 rows, 3 becomes -1. A negative index already
// means no selection.
void TMainForm::SelectRow(int selected) {
    const QSignalBlocker quiet(lbSource_);
    lbSource_->setCurrentRow(selected < lbSource_->count() ? selected : -1);
}

// Reloads both the file and the frame for the new row, then the options, which may depend on the
// selection.
void TMainForm::SelectAndRefresh(int index) {
    SelectRow(index);
    ShowPicInfo(true, true);
    RefreshOptions();
}

// Null when no row is current, or when the current row has no picture in the engine.
TConverterPic* TMainForm::GetSelectedPic() const {
    const int selected = lbSource_->currentRow();
    return selected >= 0 && selected < converter_->Pics.Count() ? converter_->GetPic(selected) : nullptr;
}

// AddReadablePicture puts the picture at the end of the engine's list, which is what removeLast
// relies on. The frame question is asked only for a multi-frame file opened without a chosen frame
// (frameIndex 0 or -1), without program arguments, and only when a handler is set.
void TMainForm::AddPicture(const std::string& fileName, int frameIndex) {
    TConverter& c = *converter_;
    TConverterPic* pic = AddReadablePicture(c, fileName, frameIndex);
    const auto removeLast = [&c] { c.DeletePic(c.Pics.Count() - 1); };
    if (pic->FrameCount > 1 && frameIndex <= 0 && !startedWithArguments_ && AskFrames) {
        // These values go to FramesToAdd unchanged if the handler leaves them alone.
        int count = 0, step = 1;
        AskFrames(*pic, count, step);
        const std::vector<int> frames = FramesToAdd(count, step, pic->FrameCount);
        // Taking no frames undoes the add: the picture just added is deleted again.
        if (frames.empty()) {
            removeLast();
        } else {
            // The controls go off for the loop, and the catch turns them back on before
            // rethrowing, so a failing frame does not leave the window disabled.
            EnableControls(false);
            try {
                // frames[0] is not added again; each further entry becomes a picture of its own
                // through AddFrame. Rows and the count are updated each round, so the list grows
                // as the frames are read.
                for (size_t i = 1; i < frames.size(); ++i) {
                    TConverterPic::AddFrame(*pic, frames[i]);
                    AddNewRows();
                    SelectRow(-1);
                    UpdatePicCount();
                }
            } catch (...) {
                EnableControls(true);
                throw;
            }
            EnableControls(true);
        }
    }
    AddNewRows();
    UpdatePicCount();
    // Pages saved in the temporary folder do not move PicDirectory, the folder the open and folder
    // dialogs start in.
    if (!IsInTempFolder(fileName)) PicDirectory = ParentFolder(fileName);
}

void TMainForm::AddDroppedFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        if (IsSourceFile(path) && FileExists(path)) Guarded([&] { AddPicture(path, -1); });
    // Selects the last row, which is the last picture added when any was; on an empty list this is
    // -1, and nothing is selected.
    SelectAndRefresh(lbSource_->count() - 1);
}

// Selection and preview are left to the caller.
void TMainForm::AddFolder(const std::string& folder) {
    TStringList files;
    ListFilesByMask(folder, "*.*", "", false, files);
    for (int i = 0; i < files.Count(); ++i)
        if (IsSourceFile(files.Strings(i))) Guarded([&] { AddPicture(files.Strings(i), -1); });
}

void TMainForm::btSourceAddFileClick() {
    // Cleared so that the dialog opens without a preselected name.
    openDialog_->FileName.clear();
    openDialog_->SetInitialDir(PicDirectory);
    if (!openDialog_->Execute(this)) return;
    std::vector<std::string> files = openDialog_->Files;
    // Several files are added in CompareUpperTexts order, not in the order the dialog returns
    // them.
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return CompareUpperTexts(a, b, 1) < 0;
    });
    std::erase_if(files, [](const std::string& file) { return !IsSourceFile(file); });
    // A single file keeps the frame picked in the dialog. With several files, each gets -1, so
    // each multi-frame file among them goes through the frame question.
    if (files.size() == 1)
        Guarded([&] { AddPicture(files.front(), openDialog_->SelectedFrame); });
    else
        for (const std::string& file : files) Guarded([&] { AddPicture(file, -1); });
    SelectAndRefresh(lbSource_->count() - 1);
}

void TMainForm::btSourceAddDirClick() {
    // The row after the current one, or 0 when nothing is selected. For example, with row 1 of 3
    // selected this is 2, and row 2 is selected afterwards; if that row does not exist, nothing is
    // selected.
    const int remembered = lbSource_->currentRow() + 1;
    TTzFolderDialog dialog;
    dialog.Title = "Select a folder";
    dialog.Directory = PicDirectory;
    if (!dialog.Execute(this)) return;
    AddFolder(dialog.Directory);
    SelectAndRefresh(remembered < lbSource_->count() ? remembered : -1);
}

void TMainForm::btSourceScanClick() {
    TKestovaIO& io = *view_->GetIO();
    const TKVTWainParams* scanner = io.GetTWainParams();
    // The source is chosen once; after a successful choice, later scans go straight to the scan.
    if (!scannerSelected_) {
        scannerSelected_ = io.SelectAcquireSource(0);
        // No choice made says nothing; no scanner to choose from, or a choice that failed, says why.
        if (!scannerSelected_ && scanner && scanner->LastError != 0) ReportAcquireFailure(io);
        if (!scannerSelected_) return;
    }
    // Made once and reused. Its callback brings each scan's end to ScanEnded.
    if (!scan_) scan_ = std::make_unique<TBackgroundScan>(io, this, [this](bool arrived, bool cancelled) {
        ScanEnded(arrived, cancelled);
    });
    // The page is read in the background: the list, the commands and the settings stay off
    // meanwhile, since both the preview and a second scan would need the scanner's component.
    scanning_ = true;
    EnableControls(false);
    scan_->Start(0);
}

void TMainForm::ScanEnded(bool arrived, bool cancelled) {
    // The controls come back before a waiting close is carried out, so the close finds the window
    // as it would have without the scan.
    scanning_ = false;
    EnableControls(true);
    // Closing during the scan stopped it; the close goes on as it would have without the scan.
    if (std::exchange(closeAfterScan_, false)) {
        close();
        return;
    }
    TKestovaIO& io = *view_->GetIO();
    if (!arrived) {
        // A cancel says nothing; any other missing page is reported.
        if (!cancelled) ReportAcquireFailure(io);
        return;
    }
    Guarded([&] { AddScannedPage(io); });
}

void TMainForm::AddScannedPage(TKestovaIO& io) {
    // The page is first written to a new file, because pictures are added from files; being in the
    // temporary folder, it leaves PicDirectory as it was.
    const std::string name = NewScannedPageName();
    io.SaveToFile(name);
    AddPicture(name, -1);
    SelectAndRefresh(lbSource_->count() - 1);
}

// Needs a current row. The picture is taken out of the engine's list and put back at to, and the
// row is moved the same way, so both stay in step. For example, moving 3 to 0 shifts the old rows
// 0 to 2 down to 1 to 3. The preview is redrawn without reloading the file or the frame.
void TMainForm::MoveSelected(int to) {
    TStringList& pics = converter_->Pics;
    const int from = lbSource_->currentRow();
    const std::string text = pics.Strings(from);
    TObject* pic = pics.Objects(from);
    pics.Delete(from);
    pics.InsertObject(to, text, pic);
    {
        const QSignalBlocker quiet(lbSource_);
        lbSource_->insertItem(to, lbSource_->takeItem(from));
    }
    SelectRow(to);
    ShowPicInfo(false, false);
}

void TMainForm::btSourceMoveFirstClick() {
    // The check on > 0 also rules out -1, meaning no selection.
    if (lbSource_->currentRow() > 0) MoveSelected(0);
}
void TMainForm::btSourceMoveUpClick() {
    if (lbSource_->currentRow() > 0) MoveSelected(lbSource_->currentRow() - 1);
}
// Without a selection there is nothing to move.
void TMainForm::btSourceMoveDownClick() {
    const int selected = lbSource_->currentRow();
    if (selected >= 0 && selected < lbSource_->count() - 1) MoveSelected(selected + 1);
}
void TMainForm::btSourceMoveLastClick() {
    const int selected = lbSource_->currentRow();
    // After the removal the list is one shorter, so inserting at the old count - 1 puts the row at
    // the end.
    if (selected >= 0 && selected < lbSource_->count() - 1) MoveSelected(lbSource_->count() - 1);
}

void TMainForm::btSourceRemovePicClick() {
    const int selected = lbSource_->currentRow();
    if (selected < 0) return;
    converter_->DeletePic(selected);
    RemoveRow(selected);
    // The same index now holds the next picture; when the last one was removed, the new last is
    // selected, and an empty list gives -1.
    SelectAndRefresh(std::min(selected, converter_->Pics.Count() - 1));
}

int TMainForm::RemoveDeletedPictures(int selected) {
    const std::set<std::string>& deleted = converter_->DeletedSources;
    if (deleted.empty()) return selected;
    // Goes backwards, so deleting entry i leaves the indices still to visit valid. Each deletion
    // before the selection moves it up by one, so it follows its picture; when the selected
    // picture goes, the index lands on the one that takes its place. For example, with rows 0 to
    // 5, row 4 selected, and rows 4 and 1 deleted, selected becomes 3, which is the old row 5.
    for (int i = converter_->Pics.Count() - 1; i >= 0; --i) {
        if (!deleted.contains(converter_->GetPic(i)->FileName)) continue;
        converter_->DeletePic(i);
        RemoveRow(i);
        if (i < selected) --selected;
    }
    UpdatePicCount();
    // Clamped, so a deleted last row moves the selection to the new last one, or to -1 on an empty
    // list.
    return std::min(selected, lbSource_->count() - 1);
}

void TMainForm::btSourceRemoveAllClick() {
    converter_->ClearPics();
    RebuildList();
    SelectAndRefresh(-1);
}

void TMainForm::SortPics(TSortKey key, bool descending) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor restores the cursor on every way out, exceptions included.
    struct TRestore {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    TStringList& pics = converter_->Pics;
    std::vector<TSortEntry> entries;
    std::vector<std::pair<std::string, TObject*>> items;
    for (int i = 0; i < pics.Count(); ++i) {
        const TConverterPic& pic = *converter_->GetPic(i);
        std::error_code error;
        // When file_size fails, both age and size go in as 0. position keeps the entry's old
        // index.
        const auto age = std::filesystem::last_write_time(pic.FileName, error).time_since_epoch().count();
        const auto size = std::filesystem::file_size(pic.FileName, error);
        entries.push_back({pic.FileName, pic.FrameIndex, error ? 0 : int64_t(age), error ? 0 : int64_t(size), i});
    }
    SortSources(entries, key, descending);
    // The text and object of each entry are collected in sorted order before the list is emptied,
    // because the list is rewritten in place.
    for (const TSortEntry& entry : entries) items.emplace_back(pics.Strings(entry.position), pics.Objects(entry.position));
    while (pics.Count() > 0) pics.Delete(pics.Count() - 1);
    for (const auto& [text, pic] : items) pics.AddObject(text, pic);
    RebuildList();
    // A sort always selects the first picture and reloads it.
    SelectRow(pics.Count() > 0 ? 0 : -1);
    ShowPicInfo(true, true);
}

std::string TMainForm::LengthText(int pixels) const {
    const TConverter& c = *converter_;
    // Pixels over the picture resolution give inches before InchesToDisplay: for example, 300
    // pixels at 150 give 2 inches.
    const double length = c.InchesToDisplay(double(pixels) / c.PicResolution);
    return FormatFloat(c.GetLengthFormat(), length) + (c.Metric ? " cm" : " \"");
}

void TMainForm::ShowFileInfo(TConverterPic& pic) {
    // Cleared before the picture is opened, so a failing open leaves no older image in the view.
    view_->Clear();
    pic.Open();
    laSourceFileName_->SetFullText(QString::fromStdString("File name: " + std::filesystem::path(pic.FileName).filename().string()));
    findChild<QLineEdit*>("eSourceFileFrameCount")->setText(QString::number(pic.FrameCount));
    laSourceFileSize_->SetFullText(QString::fromStdString("File size: " + FileSizeText(pic.FileName)));
    laSourceFileDate_->SetFullText(QString::fromStdString("File date: " + DateTimeToStr(GetFileDate(pic.FileName))));
    // The bar runs over frame indices 0 to FrameCount - 1, and its maximum never goes below 0.
    findChild<QScrollBar*>("sbSourceFrame")->setMaximum(std::max(pic.FrameCount - 1, 0));
    pnViewerFrame_->setVisible(pic.FrameCount > 1);
}

void TMainForm::ShowFrameInfo(TConverterPic& pic) {
    pic.LoadFrame();
    if (pic.Kind == pkJpeg) {
        // The engine only measures a JPEG; the preview decodes it at the view's size.
        TKestovaIO& io = *view_->GetIO();
        io.Params().JpegScale = 0;
        io.Params().Width = view_->ViewWidth();
        io.Params().Height = view_->ViewHeight();
        io.LoadFromFile(pic.FileName);
        // Set back to 1 once this preview load is done.
        io.Params().JpegScale = 1;
    }
    // The preview shows what the document will: a picture with alpha composed over white.
    FlattenOverBackground(*view_->GetKVBitmap(), clWhite);
    view_->Update();
    laSourcePicColors_->SetFullText(QString::fromStdString(pic.GetColorModeText()));
    findChild<QLineEdit*>("eSourceFrame")->setText(QString::number(pic.FrameIndex + 1));
    findChild<QScrollBar*>("sbSourceFrame")->setValue(pic.FrameIndex);
}

void TMainForm::ShowPicInfo(bool fileChanged, bool frameChanged) {
    TConverterPic* pic = GetSelectedPic();
    // With nothing selected, the viewer is hidden, but the commands are still set for the list as
    // it is.
    if (!pic) {
        pnViewer_->hide();
        EnableControls(true);
        return;
    }
    pnViewer_->show();
    try {
        // Blocked so that filling the frame field and bar does not run their change handling,
        // which would call back into this method.
        const QSignalBlocker quietFrame(findChild<QLineEdit*>("eSourceFrame"));
        const QSignalBlocker quietBar(findChild<QScrollBar*>("sbSourceFrame"));
        if (fileChanged) ShowFileInfo(*pic);
        if (frameChanged) ShowFrameInfo(*pic);
        // Dimensions are shown only in single mode; in the other mode the label is emptied.
        laSourcePicDim_->SetFullText(
            converter_->Mode == cmSingle
                ? QString::fromStdString("Dimensions: " + LengthText(pic->Width) + " x " + LengthText(pic->Height))
                : QString());
    } catch (...) {
        // A picture that cannot be shown leaves the list.
        const int index = lbSource_->currentRow();
        // The failing picture is removed from engine and list, the same index (clamped) is
        // selected, and the error is passed on to the caller to be shown.
        converter_->DeletePic(index);
        RemoveRow(index);
        SelectRow(std::min(index, converter_->Pics.Count() - 1));
        pnViewer_->setVisible(GetSelectedPic() != nullptr);
        EnableControls(true);
        UpdatePicCount();
        throw;
    }
    EnableControls(true);
}

void TMainForm::FrameTyped() {
    TConverterPic* pic = GetSelectedPic();
    if (!pic) return;
    // The typed text is turned into a frame index by FrameIndexFromText, given FrameCount. The
    // row's text is then reread from the engine's list, since setting the frame index may change
    // it.
    pic->SetFrameIndex(FrameIndexFromText(findChild<QLineEdit*>("eSourceFrame")->text().toStdString(), pic->FrameCount));
    const int row = lbSource_->currentRow();
    lbSource_->item(row)->setText(QString::fromStdString(converter_->Pics.Strings(row)));
    // Only the frame is reloaded; the file information stays.
    ShowPicInfo(false, true);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lbSource_->viewport() && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
        auto* drag = static_cast<QDropEvent*>(event);
        // Returning false leaves drags without URLs, and drags during a conversion, to the usual
        // handling, so they are not taken.
        if (!drag->mimeData()->hasUrls() || Converting()) return false;
        drag->acceptProposedAction();
        return true;
    }
    if (watched == lbSource_->viewport() && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        std::vector<std::string> paths;
        for (const QUrl& url : drop->mimeData()->urls())
            if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
        drop->acceptProposedAction();
        AddDroppedFiles(paths);
        return true;
    }
    if (watched == lbSource_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The comma operator returns true after the command, so the list does not also handle the
        // key.
        if (key == Qt::Key_Insert) return Guarded([this] { btSourceAddFileClick(); }), true;
        if (key == Qt::Key_Delete) return Guarded([this] { btSourceRemovePicClick(); }), true;
    }
    return QWidget::eventFilter(watched, event);
}
