/*
 * A preview pane for the file dialog. It has a zoom box, a preview-window button, a play button, a
 * preview check box, a single-picture view, a thumbnail view for multi-frame files, a progress bar
 * and five information labels. ShowFile is the entry point: it clears the pane, then shows header
 * information only, fills the thumbnails, or asks the background loader for the picture. Results
 * from the loader and from the thumbnail drawing arrive as queued calls on the GUI thread. Those
 * calls are dropped when a newer request (loader generation) or another file (path_) has taken
 * over. path_, frameCount_, fileFrames_ and selectedFrame_ tie the views, the labels and the
 * preview window together.
 */
#include "imaging/view/KVPreviewPane.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "imaging/core/KVBitmap.h"
#include "imaging/io/KVFileFormats.h"
#include "imaging/io/KestovaIO.h"
#include "imaging/view/KVPreviewInfo.h"
#include "imaging/view/KVPreviewLoader.h"
#include "imaging/view/KestovaMIO.h"
#include "imaging/view/KestovaMView.h"
#include "imaging/view/KestovaView.h"
#include "platform/qt/ScreenRoom.h"

namespace {

// The standard thumbnail cell; Play replaces it with one that fills the view and restores it when
// play stops.
constexpr int ThumbnailWidth = 100, ThumbnailHeight = 109, ThumbnailBorder = 4;
// The views' size at 96 dpi; the information below is as wide.
constexpr QSize ViewSize(220, 200);
constexpr int ProgressHeight = 19;

void SetupView(TKestovaView& view) {
    view.SetBackground(clWhite);
    view.SetBackgroundStyle(kvbsChessboard);
    view.SetChessboardPattern(12);
}

}  // namespace

TKVPreviewPane::TKVPreviewPane(TMsgLanguage language, TResampleFilter zoomFilter, bool showAllFrames,
                               QWidget* parent)
    : QWidget(parent),
      language_(language),
      showAllFrames_(showAllFrames),
      // The loader's reports come on its thread and are taken on this one, unless stale by then.
      loader_(
          [this](uint64_t generation, int percent) {
              QMetaObject::invokeMethod(this, [this, generation, percent] {
                  // A report from an older generation would move the bar of the current load, so
                  // it is ignored.
                  if (generation == loader_.Generation()) ReportProgress(percent);
              }, Qt::QueuedConnection);
          },
          [this](std::shared_ptr<TKVPreviewLoader::TResult> result) {
              QMetaObject::invokeMethod(this, [this, result] {
                  // The result is shared, so the queued call keeps the picture alive until it
                  // runs.
                  if (result->generation == loader_.Generation()) ShowLoaded(*result);
              }, Qt::QueuedConnection);
          }) {
    setObjectName("PicturePanel");
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    zoom_ = new QComboBox(this);
    zoom_->setObjectName("ZoomCombo");
    zoom_->setToolTip("Zoom");
    // Item data 0 means fit; any other item holds its zoom in percent, which ApplyPreviewZoom
    // reads.
    zoom_->addItem("Fit", 0);
    for (int percent : {25, 50, 75, 100, 125, 150, 175, 200, 300, 400})
        zoom_->addItem(QString::number(percent) + "%", percent);
    const QString previewWord = QString::fromStdString(KVGetMessageText(0, language));
    previewButton_ = new QToolButton(this);
    previewButton_->setObjectName("PreviewButton");
    previewButton_->setText(QStringLiteral("\u2922"));
    previewButton_->setToolTip(previewWord);
    previewButton_->setEnabled(false);
    playButton_ = new QToolButton(this);
    playButton_->setObjectName("PlayButton");
    playButton_->setText(QStringLiteral("\u25B6"));
    playButton_->setToolTip(QString::fromStdString(KVGetMessageText(87, language)));
    playButton_->setCheckable(true);
    playButton_->setEnabled(false);
    bar->addWidget(zoom_);
    bar->addWidget(previewButton_);
    bar->addWidget(playButton_);
    check_ = new QCheckBox(previewWord, this);
    check_->setObjectName("PreviewCheck");
    check_->setChecked(true);
    view_ = new TKestovaView(this);
    view_->setObjectName("KestovaView");
    // Room for the information's longest texts at the screen's resolution too.
    const QSize viewSize = ViewSize * (logicalDpiX() / 96.0);
    view_->setFixedSize(viewSize);
    SetupView(*view_);
    view_->SetAutoFit(true);
    view_->SetMouseInteract({miScroll});
    view_->SetZoomFilter(zoomFilter);
    // The filter turns a double-click on the picture into opening the preview window.
    view_->viewport()->installEventFilter(this);
    thumbnails_ = new TKestovaMView(this);
    thumbnails_->setObjectName("KestovaMView");
    thumbnails_->setFixedSize(viewSize);
    thumbnails_->MouseInteract = mmiScroll | mmiSelect;
    thumbnails_->SetScrollBars(ssHorizontal);
    thumbnails_->SetBackground(clWhite);
    thumbnails_->SetBackgroundStyle(kvbsChessboard);
    thumbnails_->SetChessboardStyle(12, false);
    thumbnails_->SetFillThumbnail(false);
    thumbnails_->SetStyle(kvmsFlat);
    // Pictures are previewed as their files say they are shown, as the loader shows them.
    thumbnails_->ApplyOrientation = true;
    SetFrameCellSize(ThumbnailWidth, ThumbnailHeight, ThumbnailBorder);
    thumbnails_->OnImageSelect = [this](int frame) {
        selectedFrame_ = frame;
        ShowFrameInfo(frame);
    };
    // The frames are read as they are drawn; the bar and the labels follow once the drawing is
    // done, since a progress bar repaints itself at once.
    thumbnails_->OnDrawProgress = [this](int percent, int) {
        // path_ is captured when the drawing reports, so a report that is still queued after
        // another file was chosen is ignored.
        QMetaObject::invokeMethod(this, [this, percent, shown = path_] {
            if (shown == path_) ReportProgress(percent);
        }, Qt::QueuedConnection);
    };
    thumbnails_->OnAllDisplayed = [this] {
        QMetaObject::invokeMethod(this, [this, shown = path_] {
            // No images means the pane was cleared in the meantime, so the bar and labels are left
            // alone.
            if (shown != path_ || thumbnails_->GetImageCount() == 0) return;
            loading_ = false;
            progress_->hide();
            if (thumbnails_->SelectedImage() >= 0) ShowFrameInfo(thumbnails_->SelectedImage());
        }, Qt::QueuedConnection);
    };
    thumbnails_->hide();
    progress_ = new QProgressBar(this);
    progress_->setObjectName("ProgressBar");
    progress_->setRange(0, 100);
    progress_->hide();
    layout->addLayout(bar);
    layout->addWidget(check_);
    layout->addWidget(view_);
    layout->addWidget(thumbnails_);
    for (const char* name : {"PicLabel1", "PicLabel2", "PicLabel3", "InfoLabel1", "InfoLabel2"}) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        label->setFixedWidth(viewSize.width());
        layout->addWidget(label);
        labels_.push_back(label);
    }
    layout->addStretch();
    connect(zoom_, &QComboBox::currentIndexChanged, this, [this] { ApplyPreviewZoom(); });
    connect(check_, &QCheckBox::toggled, this, [this](bool on) {
        // Turning the preview off keeps path_, so turning it back on shows the same file again.
        if (!on) return PreviewOff();
        // Unticking disabled the zoom and set 100%; the chosen zoom comes back with the preview.
        zoom_->setEnabled(true);
        ApplyPreviewZoom();
        ShowFile(path_);
    });
    connect(previewButton_, &QToolButton::clicked, this, [this] { OpenPreviewWindow(); });
    connect(playButton_, &QToolButton::toggled, this, [this](bool on) { Play(on); });
}

void TKVPreviewPane::SetFrameCellSize(int width, int height, int border) {
    thumbnails_->LockPaint();
    thumbnails_->SetThumbWidth(width);
    thumbnails_->SetThumbHeight(height);
    thumbnails_->SetHorizBorder(border);
    thumbnails_->SetVertBorder(border);
    thumbnails_->UnlockPaint();
}

void TKVPreviewPane::SetAlwaysAnimate(bool on) {
    alwaysAnimate_ = on;
    playButton_->setVisible(!on);
}

void TKVPreviewPane::SetBorderStyle(TKVDBorderStyle style) {
    // Indexed by the enum's value, so this array must follow TKVDBorderStyle's order.
    static constexpr TKVBackgroundStyle backgrounds[] = {kvbsSolid, kvbsCropped, kvbsCropShadow};
    // Only the default style keeps a border; the cropped styles draw their own frame.
    view_->SetBorderStyle(style == kvpsDefault ? TBorderStyle::bsSingle : TBorderStyle::bsNone);
    view_->SetBackgroundStyle(backgrounds[style]);
}

void TKVPreviewPane::SetExtended(bool on) {
    zoom_->setVisible(on);
    for (QLabel* label : labels_) label->setVisible(on);
}

void TKVPreviewPane::SetAdjustDPI(bool autoAdjust, bool filtered) {
    autoAdjustDPI_ = autoAdjust;
    filteredAdjustDPI_ = filtered;
    // The thumbnail view reads frames through its own MIO, so the setting goes there as well as
    // into the loader requests.
    thumbnails_->GetMIO()->AutoAdjustDPI = autoAdjust;
    thumbnails_->GetMIO()->FilteredAdjustDPI = filtered;
}

void TKVPreviewPane::Clear() {
    // Cancelling bumps the loader's generation, so a result still on its way is not shown over the
    // cleared pane.
    loader_.Cancel();
    loading_ = false;
    // Unchecking a checked play button emits toggled, and Play(false) restores the standard
    // thumbnail cells.
    playButton_->setChecked(false);
    playButton_->setEnabled(false);
    previewButton_->setEnabled(false);
    thumbnails_->Clear();
    thumbnails_->hide();
    view_->show();
    view_->Blank();
    frameCount_ = 0;
    progress_->hide();
    ShowInfo(nullptr);
}

void TKVPreviewPane::PreviewOff() {
    Clear();
    view_->SetAutoFit(false);
    view_->SetZoom(100);
    zoom_->setEnabled(false);
}

void TKVPreviewPane::StartProgress(QWidget* target) {
    progress_->setParent(target);
    // The bar is centred vertically: a 200-pixel-high target puts it at y = 90. max keeps y at 0
    // when the target is shorter than the bar.
    progress_->setGeometry(0, std::max(target->height() - ProgressHeight, 0) / 2, target->width(), ProgressHeight);
    progress_->show();
    progress_->raise();
    progress_->setValue(0);
}

// A frame may be read in several passes that each count from 0; the bar does not run back for them.
void TKVPreviewPane::ReportProgress(int percent) {
    // A hidden bar means loading is over or the pane was cleared, so late reports are ignored.
    if (progress_->isHidden()) return;
    progress_->setValue(std::max(percent, progress_->value()));
}

void TKVPreviewPane::ShowFile(const QString& path) {
    // Clearing first cancels any load of the previous file.
    Clear();
    path_ = path;
    const QFileInfo file(path);
    // path_ is kept even for a non-file, so a later toggle of the check box works on the same
    // name.
    if (path.isEmpty() || !file.isFile()) return;
    try {
        const std::string name = path.toStdString();
        if (!check_->isChecked()) {
            // With the preview off, only the header is read, for the labels; no pixels are loaded.
            TKestovaIO& io = *view_->GetIO();
            io.ParamsFromFile(name);
            if (io.AbortFlag || io.Params().FileType == kvftNone) return;
            frameCount_ = 1;
            const TKVPreviewInfo info = KVPreviewInfoTexts(io.Params(), file.size(), 1, language_);
            return ShowInfo(&info);
        }
        // The frames are counted here, from the headers alone; the pixels come from the loader.
        const int frames = GetFileFrameCount(name);
        // Kept so that ShowSinglePicture can report the file's frame count after the loader
        // returns.
        fileFrames_ = frames;
        // A video is shown as its frames whatever their number.
        if (showAllFrames_ && (frames > 1 || (frames == 1 && KVIsVideoFile(name)))) return ShowFrames(name);
        StartProgress(view_);
        loading_ = true;
        // The view's own size is asked for, so the picture is decoded no larger than it is shown.
        loader_.Load({name, view_->ViewWidth(), view_->ViewHeight(), autoAdjustDPI_, filteredAdjustDPI_});
    } catch (const std::exception&) {
        Clear();
    }
}

void TKVPreviewPane::ShowLoaded(TKVPreviewLoader::TResult& result) {
    loading_ = false;
    progress_->hide();
    // A failed load clears the pane, leaving the view blank and the labels empty.
    if (!result.loaded) return Clear();
    ShowSinglePicture(result);
}

void TKVPreviewPane::ShowSinglePicture(TKVPreviewLoader::TResult& result) {
    view_->GetIO()->Params().Assign(*result.params);
    view_->GetKVBitmap()->Assign(result.picture.get());
    view_->Update();
    // At least 1, because a header count of 0 still means one picture is shown.
    frameCount_ = std::max(fileFrames_, 1);
    const TKVPreviewInfo info = KVPreviewInfoTexts(*result.params, QFileInfo(path_).size(), frameCount_, language_);
    ShowInfo(&info);
    // Applied again after Update so that a chosen zoom holds for the new picture.
    ApplyPreviewZoom();
    previewButton_->setEnabled(true);
}

void TKVPreviewPane::ShowFrames(const std::string& path) {
    view_->hide();
    thumbnails_->show();
    loading_ = true;
    // Filling reads the headers; pixels come as the thumbnails are drawn, and OnAllDisplayed hides
    // the bar.
    thumbnails_->FillFromFile(path);
    StartProgress(thumbnails_);
    frameCount_ = thumbnails_->GetImageCount();
    if (frameCount_ < 1) return Clear();
    thumbnails_->MoveSelection(kvmFirst);
    selectedFrame_ = 0;
    ShowFrameInfo(0);
    playButton_->setEnabled(frameCount_ > 1);
    previewButton_->setEnabled(true);
    const QString suffix = QFileInfo(path_).suffix().toLower();
    // Autoplay applies only to GIF and AVI files, going by the lowercased extension, and only when
    // there are at least two frames.
    if (alwaysAnimate_ && frameCount_ > 1 && (suffix == "gif" || suffix == "avi")) playButton_->setChecked(true);
}

void TKVPreviewPane::ShowFrameInfo(int frame) {
    if (KVIsVideoFile(path_.toStdString())) return ShowVideoFrameInfo(frame);
    TKestovaIO& io = *view_->GetIO();
    // The image index of the view's io is changed here, and LoadFrame sets it again before it
    // loads.
    io.Params().SetImageIndex(frame);
    io.ParamsFromFile(path_.toStdString());
    if (io.AbortFlag) return ShowInfo(nullptr);
    const TKVPreviewInfo info = KVPreviewInfoTexts(io.Params(), QFileInfo(path_).size(), frameCount_, language_);
    ShowInfo(&info);
}

void TKVPreviewPane::ShowVideoFrameInfo(int frame) {
    const std::string path = path_.toStdString();
    TKestovaIO io;
    TKVBitmap bitmap;
    io.AttachBitmap(&bitmap);
    // The frame is read only when the file has more frames than its index; otherwise io's
    // AbortFlag decides what is shown.
    if (io.OpenMediaFile(path) > frame) io.LoadMediaFrame(frame);
    if (io.AbortFlag) return ShowInfo(nullptr);
    TKVPreviewInfo info = KVPreviewInfoTexts(io.Params(), QFileInfo(path_).size(), frameCount_, language_);
    // The video's filter description replaces the format description.
    info.info1 = KVVideoDescription(path, language_);
    ShowInfo(&info);
}

bool TKVPreviewPane::LoadFrame(TKestovaView& view, int frame, int width, int height) {
    TKestovaIO& io = *view.GetIO();
    io.Params().SetImageIndex(frame);
    // On failure the view is blanked, so an earlier picture is not shown under the new title.
    if (!LoadPreviewPicture(io, *view.GetKVBitmap(), path_.toStdString(), width, height)) {
        view.Blank();
        return false;
    }
    view.Update();
    return true;
}

void TKVPreviewPane::ShowInfo(const TKVPreviewInfo* info) {
    // The texts follow the labels' order PicLabel1-3, InfoLabel1-2; a null info empties all five.
    const std::string texts[] = {info ? info->pic1 : "", info ? info->pic2 : "", info ? info->pic3 : "",
                                 info ? info->info1 : "", info ? info->info2 : ""};
    for (size_t i = 0; i < labels_.size(); ++i) labels_[i]->setText(QString::fromStdString(texts[i]));
}

void TKVPreviewPane::ApplyPreviewZoom() {
    const int percent = zoom_->currentData().toInt();
    view_->SetAutoFit(percent == 0);
    if (percent > 0) view_->SetZoom(percent);
}

// Playing shows the frames one after another, each filling the thumbnail view.
void TKVPreviewPane::Play(bool on) {
    // The preview window is not offered while frames are playing.
    previewButton_->setEnabled(!on && frameCount_ > 0);
    if (on) {
        const int edge = thumbnails_->frameWidth();
        // Each cell fills the view minus its frame: a 220 x 200 view with a 1-pixel frame gets 218
        // x 198 cells with no border.
        SetFrameCellSize(thumbnails_->width() - 2 * edge, thumbnails_->height() - 2 * edge, 0);
    } else {
        SetFrameCellSize(ThumbnailWidth, ThumbnailHeight, ThumbnailBorder);
    }
    thumbnails_->SetPlaying(on);
}

void TKVPreviewPane::OpenPreviewWindow() {
    // There is nothing to show when no picture or frame has loaded.
    if (path_.isEmpty() || frameCount_ < 1) return;
    QDialog form(this, Qt::Tool);
    form.setObjectName("PreviewForm");
    form.setWindowTitle(path_);
    form.setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new TKestovaView(&form);
    view->setObjectName("KestovaView");
    SetupView(*view);
    // Where the picture is seen at its own size, the mouse zooms it and drags it.
    view->SetMouseInteract({miZoom, miScroll});
    layout->addWidget(view);
    try {
        if (thumbnails_->isVisible()) {
            // A thumbnail frame is read again from the file at its own size (0 x 0). The single
            // view's picture is copied as it is, at the size it was loaded.
            if (!LoadFrame(*view, selectedFrame_, 0, 0)) return;
        } else {
            view->GetKVBitmap()->AssignImage(*view_->GetKVBitmap());
            view->Update();
        }
    } catch (const std::exception&) {
        return;
    }
    const QSize screen = ScreenRoom(form);
    // Each side is at least 100 and at most the screen's room: an 80-pixel-wide picture gives 100,
    // and 3000 wide with 1900 of room gives 1900.
    const auto side = [](int picture, int available) {
        return picture <= 100 ? 100 : std::min(picture, available);
    };
    form.resize(side(view->GetKVBitmap()->GetWidth(), screen.width()),
                side(view->GetKVBitmap()->GetHeight(), screen.height()));
    form.exec();
}

bool TKVPreviewPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        OpenPreviewWindow();
        // The double-click is consumed, so the view does not also handle it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
