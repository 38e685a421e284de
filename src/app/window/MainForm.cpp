/*
 * The main window that lists source pictures, previews the selected one, holds the PDF options of
 * both modes and starts the conversion. It owns a TConverter that receives the window itself as
 * its host, so the engine reports back through BeginProgress, SetProgress, ProcessMessages, ViewIO
 * and EndProgress while its run stays on the window's thread. Controls are found again by the
 * object names given when they are built, so those names must match the lookups in ConnectOptions,
 * RefreshOptions and EnableControls. A conversion disables the controls, and that disabled state
 * is what Converting reports. While it runs, the Close button and closeEvent only ask for an
 * abort. Settings are loaded and the temporary folder created in the constructor, and ShutDown
 * saves and removes them once.
 */
#include "app/window/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>

#include "app/engine/AppFolders.h"
#include "app/engine/CommandLine.h"
#include "app/engine/Converter.h"
#include "app/engine/ConverterPic.h"
#include "app/engine/ConverterSettings.h"
#include "app/engine/MessageCatalogue.h"
#include "app/dialogs/DialogHelpers.h"
#include "app/dialogs/DlgAbout.h"
#include "app/dialogs/DlgMultiFrame.h"
#include "app/dialogs/DlgPasswords.h"
#include "app/dialogs/DlgPrefs.h"
#include "app/window/BackgroundScan.h"
#include "app/window/ElidedLabel.h"
#include "imaging/view/KVOpenSaveDlg.h"
#include "imaging/view/KestovaView.h"
#include "platform/Prompter.h"
#include "tzlib/Errors.h"
#include "tzlib/SystemHelpers.h"
#include "tzlib/TextFormats.h"

namespace {

// Creates a control with any constructor arguments first and the parent last, so the parent owns
// it. The object name set here is the one findChild looks it up by later.
template <class TControl, class... TArgs>
TControl* Make(QWidget* parent, const char* name, TArgs&&... args) {
    auto* control = new TControl(std::forward<TArgs>(args)..., parent);
    control->setObjectName(name);
    return control;
}

// An empty object name keeps static labels out of the findChild lookups.
QLabel* Label(QWidget* parent, const char* text) { return Make<QLabel>(parent, "", text); }

// Layouts of the window, spaced as it was drawn at 96 dpi.
template <class TLayout>
TLayout* NewLayout(QWidget* parent, int margin) {
    auto* layout = new TLayout(parent);
    // Adding a scalar to an empty QMargins gives the same scaled margin on all four sides.
    layout->setContentsMargins(QMargins() + ScaleToScreenDpi(margin));
    layout->setSpacing(ScaleToScreenDpi(4));
    return layout;
}

}  // namespace

TMainForm::TMainForm(const TCommandLine& command, QWidget* parent) : QWidget(parent) {
    setObjectName("MainForm");
    setWindowTitle(QApplication::applicationDisplayName());
    // The window keeps the size of its content: it offers no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Set before anything that may raise, so error texts come from the message catalogue.
    ErrorTextCallback = GetCatalogueText;
    auto* layout = NewLayout<QGridLayout>(this, 8);
    layout->setSpacing(ScaleToScreenDpi(8));
    layout->addWidget(BuildSourcePanel(), 0, 0);
    layout->addWidget(BuildViewerPanel(), 0, 1);
    layout->addWidget(BuildOptions(), 1, 0);
    layout->addWidget(BuildModeOptions(), 1, 1);
    layout->addLayout(BuildButtons(), 2, 0, 1, 2);
    layout->setRowStretch(0, 1);
    // The two columns share extra width in the ratio 330 to 339, about half each.
    layout->setColumnStretch(0, 330);
    layout->setColumnStretch(1, 339);
    FitToContents(this, QSize(693, 551));
    openDialog_ = std::make_unique<TOpenKestovaDialog>();
    openDialog_->Title = "Select one or several pic files";
    openDialog_->MsgLanguage = msEnglish;
    openDialog_->FilterIndex = 2;
    // Multiple selection lets one pass of the dialog add several pictures.
    openDialog_->Options = openDialog_->Options.With(ofAllowMultiSelect);
    // The converter is created after every control exists because its host calls reach view_, the
    // list and the progress bar.
    converter_ = std::make_unique<TConverter>(*this);
    LoadSettings(*converter_);
    CreateTempFolder();
    // This must follow the Build methods, since it finds each control by its name.
    ConnectOptions();
    // The engine asks through this how many frames of a multi-frame picture to take and at what
    // step. The dialog's fields are read back whichever way it was closed.
    AskFrames = [this](TConverterPic& pic, int& count, int& step) {
        TDlgMultiFrameForm dialog(this);
        dialog.Pic = {pic.FileName, pic.FrameCount, pic.FrameStep};
        dialog.exec();
        count = dialog.ExtractCount;
        step = dialog.ExtractStep;
    };
    ReadCommandLine(command);
    // Selects the last picture added from the command line. With an empty list this is row -1, so
    // nothing is selected.
    SelectAndRefresh(lbSource_->count() - 1);
    UpdatePicCount();
    EnableControls(true);
}

// ShutDown may already have run from closeEvent; its flag keeps the second call from doing
// anything.
TMainForm::~TMainForm() {
    // A page still being read goes before the preview it would be shown in.
    scan_.reset();
    ShutDown();
    // The engine's pictures go before the view whose input/output object they may hold.
    converter_.reset();
}

void TMainForm::ReadCommandLine(const TCommandLine& command) {
    // True only when the command line carried a mode. Without one, the command line's pictures are
    // not added.
    startedWithArguments_ = command.mode.has_value();
    if (!command.mode) return;
    converter_->Mode = *command.mode == TCommandMode::Book ? cmBook : cmSingle;
    // A picture that cannot be added is shown in a box and left out; the others are listed.
    for (const TCommandSource& source : command.sources) Guarded([&] { AddPicture(source.fileName, source.frameIndex); });
}

void TMainForm::ShutDown() {
    // Both closeEvent and the destructor call this, and the flag makes the saving and the folder
    // deletion happen once.
    if (shutDown_) return;
    shutDown_ = true;
    // Settings that cannot be written must not keep the program from closing.
    Guarded([this] { SaveSettings(*converter_); });
    view_->Clear();
    DeleteTempFolder();
}

// Buttons are appended to the toolbar's layout in call order, so the order of the calls below is
// their order on screen. The icon number is cast to a QStyle::StandardPixmap.
QToolButton* TMainForm::AddToolButton(const char* name, const char* hint, int icon) {
    auto* button = Make<QToolButton>(tbSource_, name);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)));
    tbSource_->layout()->addWidget(button);
    return button;
}

QWidget* TMainForm::BuildSourcePanel() {
    auto* container = Make<QWidget>(this, "pnSourceContainer");
    tbSource_ = Make<QWidget>(container, "tbSource");
    auto* tools = NewLayout<QHBoxLayout>(tbSource_, 0);
    tools->setSpacing(ScaleToScreenDpi(2));
    // Each click handler runs inside Guarded, so an exception it raises is handled there and does
    // not propagate into Qt's signal dispatch.
    const auto connectClick = [this](QToolButton* button, void (TMainForm::*handler)()) {
        connect(button, &QToolButton::clicked, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    connectClick(AddToolButton("btSourceAddFile", "Add one or several files to source pics", QStyle::SP_FileIcon),
                 &TMainForm::btSourceAddFileClick);
    connectClick(AddToolButton("btSourceAddDir", "Add a directory to source pics", QStyle::SP_DirIcon),
                 &TMainForm::btSourceAddDirClick);
    connectClick(AddToolButton("btSourceScan", "Connect to scanner and acquire a pic", QStyle::SP_DriveCDIcon),
                 &TMainForm::btSourceScanClick);
    connectClick(AddToolButton("btSourceMoveFirst", "Move first", QStyle::SP_MediaSkipBackward),
                 &TMainForm::btSourceMoveFirstClick);
    connectClick(AddToolButton("btSourceMoveUp", "Move up", QStyle::SP_ArrowUp), &TMainForm::btSourceMoveUpClick);
    connectClick(AddToolButton("btSourceMoveDown", "Move down", QStyle::SP_ArrowDown),
                 &TMainForm::btSourceMoveDownClick);
    connectClick(AddToolButton("btSourceMoveLast", "Move last", QStyle::SP_MediaSkipForward),
                 &TMainForm::btSourceMoveLastClick);
    QToolButton* sort = AddToolButton("btSourceSort", "Sort pics", QStyle::SP_FileDialogListView);
    auto* popSort = new QMenu(sort);
    popSort->setObjectName("popSort");
    // Each entry gives a menu item's object name, caption, sort key and direction: three keys,
    // each ascending and descending.
    const struct {
        const char *name, *caption;
        TSortKey key;
        bool descending;
    } orders[] = {
        {"popSortAsc_FileName", "Sort by ascending file names", TSortKey::FileName, false},
        {"popSortAsc_FileDate", "Sort by ascending file dates", TSortKey::FileDate, false},
        {"popSortAsc_FileSize", "Sort by ascending file sizes", TSortKey::FileSize, false},
        {"popSortDesc_FileName", "Sort by descending file names", TSortKey::FileName, true},
        {"popSortDesc_FileDate", "Sort by descending file dates", TSortKey::FileDate, true},
        {"popSortDesc_FileSize", "Sort by descending file sizes", TSortKey::FileSize, true},
    };
    for (const auto& order : orders) {
        QAction* item = popSort->addAction(order.caption);
        item->setObjectName(order.name);
        // The entry is captured by value, so each action keeps its own key and direction after the
        // loop ends.
        connect(item, &QAction::triggered, this,
                [this, order] { Guarded([this, order] { SortPics(order.key, order.descending); }); });
    }
    sort->setMenu(popSort);
    // Clicking the sort button opens the menu at once; the button has no action of its own.
    sort->setPopupMode(QToolButton::InstantPopup);
    connectClick(AddToolButton("btSourceRemovePic", "Remove pic", QStyle::SP_DialogDiscardButton),
                 &TMainForm::btSourceRemovePicClick);
    connectClick(AddToolButton("btSourceRemoveAll", "Clear list", QStyle::SP_TrashIcon),
                 &TMainForm::btSourceRemoveAllClick);
    tools->addStretch();

    lbSource_ = Make<QListWidget>(container, "lbSource");
    lbSource_->setSelectionMode(QAbstractItemView::SingleSelection);
    // This fires on every change of current row, including the change to -1 that RunConversion
    // makes.
    connect(lbSource_, &QListWidget::currentRowChanged, this, [this] { Guarded([this] { ShowPicInfo(true, true); }); });
    // Files dropped from the file manager, and the Insert and Delete keys.
    lbSource_->viewport()->setAcceptDrops(true);
    // Drag-and-drop events arrive at the viewport and key presses at the list itself, so both
    // carry the window's filter.
    lbSource_->viewport()->installEventFilter(this);
    lbSource_->installEventFilter(this);
    // The hint over the empty list fills it, its text centred.
    pnSourceLabel_ = Make<QLabel>(lbSource_, "pnSourceLabel", "Place source pics here");
    pnSourceLabel_->setAlignment(Qt::AlignCenter);
    // Clicks and drops pass through the hint to the list below it.
    pnSourceLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A layout inside the list stretches the hint over the whole list, with a two-pixel margin.
    auto* over = NewLayout<QVBoxLayout>(lbSource_, 2);
    over->addWidget(pnSourceLabel_);
    laSourceCount_ = Make<QLabel>(container, "laSourceCount");
    auto* layout = NewLayout<QVBoxLayout>(container, 0);
    layout->addWidget(tbSource_);
    layout->addWidget(lbSource_, 1);
    layout->addWidget(laSourceCount_);
    return container;
}

QWidget* TMainForm::BuildViewerPanel() {
    auto* container = Make<QWidget>(this, "pnViewerContainer");
    pnViewer_ = Make<QWidget>(container, "pnViewer");
    KeepRoomWhenHidden(pnViewer_);
    NewLayout<QVBoxLayout>(container, 0)->addWidget(pnViewer_);
    view_ = new TKestovaView(pnViewer_);
    view_->setObjectName("View");
    view_->setMinimumHeight(ScaleToScreenDpi(230));
    view_->SetAutoShrink(true);
    view_->SetAutoStretch(true);
    auto* info = new QGridLayout;
    info->setSpacing(0);
    info->setHorizontalSpacing(ScaleToScreenDpi(4));
    // What a picture brings never changes the window's size.
    info->addWidget(laSourceFileName_ = Make<TElidedLabel>(pnViewer_, "laSourceFileName"), 0, 0, 1, 2);
    // The name spans the row: its length must not push the columns below apart.
    laSourceFileName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Second row: file size and date. Third row: colours and dimensions.
    info->addWidget(laSourceFileSize_ = Make<TElidedLabel>(pnViewer_, "laSourceFileSize"), 1, 0);
    info->addWidget(laSourceFileDate_ = Make<TElidedLabel>(pnViewer_, "laSourceFileDate"), 1, 1);
    info->addWidget(laSourcePicColors_ = Make<TElidedLabel>(pnViewer_, "laSourcePicColors"), 2, 0);
    info->addWidget(laSourcePicDim_ = Make<TElidedLabel>(pnViewer_, "laSourcePicDim"), 2, 1);

    pnViewerFrame_ = Make<QWidget>(pnViewer_, "pnViewerFrame");
    KeepRoomWhenHidden(pnViewerFrame_);
    auto* frameLine = NewLayout<QHBoxLayout>(pnViewerFrame_, 0);
    frameLine->addWidget(Label(pnViewerFrame_, "Frame:"));
    auto* frame = Make<QLineEdit>(pnViewerFrame_, "eSourceFrame");
    frameLine->addWidget(frame);
    frameLine->addWidget(Label(pnViewerFrame_, "/"));
    auto* count = Make<QLineEdit>(pnViewerFrame_, "eSourceFileFrameCount");
    count->setReadOnly(true);
    frameLine->addWidget(count);
    for (QLineEdit* edit : {frame, count}) edit->setFixedWidth(ScaleToScreenDpi(50));
    auto* bar = Make<QScrollBar>(pnViewerFrame_, "sbSourceFrame", Qt::Horizontal);
    frameLine->addWidget(bar, 1);
    // The scroll bar counts frames from 0 and the edit from 1, so position 0 shows "1". Setting
    // the text emits textChanged, so moving the bar also runs FrameTyped.
    connect(bar, &QScrollBar::valueChanged, this, [frame](int position) { frame->setText(QString::number(position + 1)); });
    connect(frame, &QLineEdit::textChanged, this, [this] { Guarded([this] { FrameTyped(); }); });
    // Hidden at start; the frame line does not show until something shows it again.
    pnViewerFrame_->hide();

    auto* layout = NewLayout<QVBoxLayout>(pnViewer_, 8);
    layout->addWidget(view_, 1);
    layout->addLayout(info);
    layout->addWidget(pnViewerFrame_);
    return container;
}

QWidget* TMainForm::BuildOptions() {
    gbPdfOptions_ = Make<QGroupBox>(this, "gbPdfOptions", "PDF output options");
    auto* layout = NewLayout<QGridLayout>(gbPdfOptions_, 8);
    // The two mode buttons share a parent, so Qt makes them mutually exclusive.
    layout->addWidget(Make<QRadioButton>(gbPdfOptions_, "rbModeSingle", "Make an individual PDF file for each source pic"),
                      0, 0, 1, 2);
    layout->addWidget(Make<QRadioButton>(gbPdfOptions_, "rbModeBook", "Make one PDF book containing all source pics"), 1,
                      0, 1, 2);
    layout->setRowMinimumHeight(2, ScaleToScreenDpi(4));
    layout->addWidget(Make<QCheckBox>(gbPdfOptions_, "chEncryptOutput", "Encrypt generated PDF files"), 3, 0);
    auto* passwords = Make<QPushButton>(gbPdfOptions_, "btPasswords", "Passwords...");
    // Off until RefreshOptions finds an owner password.
    passwords->setEnabled(false);
    layout->addWidget(passwords, 3, 1);
    layout->addWidget(Make<QCheckBox>(gbPdfOptions_, "chDeleteSourcePics", "Delete source pics after conversion"), 4, 0,
                      1, 2);
    layout->setRowStretch(5, 1);
    layout->setColumnStretch(0, 1);
    return gbPdfOptions_;
}

QWidget* TMainForm::BuildModeOptions() {
    // One page per mode. RefreshOptions chooses the page, and addWidget gives the stack ownership
    // of the parentless group boxes.
    nbModeOptions_ = Make<QStackedWidget>(this, "nbModeOptions");
    gbSingleOptions_ = new QGroupBox("Single-mode options");
    gbSingleOptions_->setObjectName("gbSingleOptions");
    nbModeOptions_->addWidget(gbSingleOptions_);
    auto* single = NewLayout<QGridLayout>(gbSingleOptions_, 8);
    auto* explanation = Label(gbSingleOptions_, "Generated PDF documents will be sized according to this pic resolution:");
    explanation->setWordWrap(true);
    single->addWidget(explanation, 0, 0, 1, 4);
    single->addWidget(Label(gbSingleOptions_, "Pic resolution"), 1, 0);
    auto* resolution = Make<QComboBox>(gbSingleOptions_, "cbSinglePicRes");
    // When the converter's resolution is not in this list, RefreshOptions falls back to the first
    // item.
    resolution->addItems({"72", "96", "120", "150", "200", "300", "600", "1200"});
    single->addWidget(resolution, 1, 1);
    single->addWidget(Label(gbSingleOptions_, "dpi"), 1, 2);
    single->setRowMinimumHeight(2, ScaleToScreenDpi(4));
    single->addWidget(Make<QCheckBox>(gbSingleOptions_, "chOverwriteExisting", "Overwrite existing PDF files, if any"), 3,
                      0, 1, 4);
    single->setRowStretch(4, 1);
    single->setColumnStretch(3, 1);

    gbBookOptions_ = new QGroupBox("Book-mode options");
    gbBookOptions_->setObjectName("gbBookOptions");
    nbModeOptions_->addWidget(gbBookOptions_);
    auto* book = NewLayout<QGridLayout>(gbBookOptions_, 8);
    book->addWidget(Label(gbBookOptions_, "Pics per page:"), 0, 0, 1, 2);
    auto* counts = new QHBoxLayout;
    for (const char* count : {"1", "2", "4", "6", "8", "12", "24"}) {
        // The names are built from the counts, for example "rbBookPicsPerPage6". ConnectOptions
        // repeats this list, and RefreshOptions builds the same name from PicsPerPage.
        const std::string name = std::string("rbBookPicsPerPage") + count;
        counts->addWidget(Make<QRadioButton>(gbBookOptions_, name.c_str(), count));
    }
    counts->addStretch();
    book->addLayout(counts, 1, 0, 1, 2);
    book->setRowMinimumHeight(2, ScaleToScreenDpi(4));
    book->addWidget(Label(gbBookOptions_, "Title:"), 3, 0);
    book->addWidget(Make<QLineEdit>(gbBookOptions_, "eBookTitle"), 3, 1);
    book->addWidget(Label(gbBookOptions_, "Subject:"), 4, 0);
    book->addWidget(Make<QLineEdit>(gbBookOptions_, "eBookSubject"), 4, 1);
    book->setRowStretch(5, 1);
    return nbModeOptions_;
}

QLayout* TMainForm::BuildButtons() {
    auto* about = Make<QPushButton>(this, "btAbout", "&About Mordale...");
    auto* prefs = Make<QPushButton>(this, "btPrefs", "&Preferences...");
    btMakePdf_ = Make<QPushButton>(this, "btMakePdf");
    btMakePdf_->setDefault(true);
    // Wide enough for each of its texts, so that switching modes moves nothing.
    btMakePdf_->setMinimumWidth(btMakePdf_->fontMetrics().horizontalAdvance("Make PDF book") +
                                btMakePdf_->sizeHint().width());
    btClose_ = Make<QPushButton>(this, "btClose", "&Close");
    connect(btClose_, &QPushButton::clicked, this, [this] {
        // During a conversion the button reads "Abort". It then only raises the flag and hides the
        // progress; RunConversion finishes the run and restores the window.
        if (!Converting()) {
            close();
            return;
        }
        abortRequested_ = true;
        EndProgress();
    });
    pnProgress_ = Make<QWidget>(this, "pnProgress");
    // Hidden until BeginProgress shows it.
    KeepRoomWhenHidden(pnProgress_);
    auto* progress = NewLayout<QHBoxLayout>(pnProgress_, 0);
    progress->addWidget(Label(pnProgress_, "Generating PDF..."));
    pbProgress_ = Make<QProgressBar>(pnProgress_, "pbProgress");
    pbProgress_->setTextVisible(false);
    progress->addWidget(pbProgress_, 1);
    pnProgress_->hide();
    auto* layout = new QHBoxLayout;
    layout->setSpacing(ScaleToScreenDpi(6));
    layout->addWidget(about);
    layout->addWidget(prefs);
    layout->addWidget(pnProgress_, 1);
    layout->addWidget(btMakePdf_);
    layout->addWidget(btClose_);
    return layout;
}

void TMainForm::ConnectOptions() {
    const auto radio = [this](const char* name) { return findChild<QRadioButton*>(name); };
    const auto check = [this](const char* name) { return findChild<QCheckBox*>(name); };
    const auto showAfterChange = [this] {
        ShowPicInfo(false, false);
        RefreshOptions();
    };
    // clicked is emitted only on user action, not on the setChecked calls in RefreshOptions, so
    // refreshing never writes back into the converter.
    connect(radio("rbModeSingle"), &QRadioButton::clicked, this, [this, showAfterChange] {
        converter_->Mode = cmSingle;
        showAfterChange();
    });
    connect(radio("rbModeBook"), &QRadioButton::clicked, this, [this, showAfterChange] {
        converter_->Mode = cmBook;
        showAfterChange();
    });
    // activated fires only when the user picks an item, not on RefreshOptions' setCurrentIndex.
    // The text "300", for example, becomes 300.
    connect(findChild<QComboBox*>("cbSinglePicRes"), &QComboBox::activated, this, [this, showAfterChange] {
        converter_->SetPicResolution(findChild<QComboBox*>("cbSinglePicRes")->currentText().toInt());
        showAfterChange();
    });
    connect(check("chOverwriteExisting"), &QCheckBox::clicked, this, [this](bool on) { converter_->Overwrite = on; });
    connect(check("chDeleteSourcePics"), &QCheckBox::clicked, this, [this](bool on) { converter_->DeleteSources = on; });
    // Whatever the dialog's answer, the box then shows whether an owner password exists.
    const auto editPasswords = [this] {
        TDlgPasswordsForm dialog(converter_->OwnerPassword, converter_->UserPassword, this);
        dialog.exec();
        RefreshOptions();
    };
    // Unchecking clears both passwords. Checking opens the dialog, and because RefreshOptions sets
    // the box from OwnerPassword, the box unchecks itself again if no owner password was set.
    connect(check("chEncryptOutput"), &QCheckBox::clicked, this, [this, editPasswords](bool on) {
        if (!on) converter_->UserPassword.clear(), converter_->OwnerPassword.clear();
        if (on) editPasswords(); else RefreshOptions();
    });
    connect(findChild<QPushButton*>("btPasswords"), &QPushButton::clicked, this, editPasswords);
    connect(findChild<QPushButton*>("btAbout"), &QPushButton::clicked, this, [this] { TDlgAboutForm(this).exec(); });
    connect(findChild<QPushButton*>("btPrefs"), &QPushButton::clicked, this,
            [this] { TDlgPrefsForm(*converter_, this).exec(); });
    // count points to a string literal, which outlives the lambda. std::stoi("12") gives 12.
    for (const char* count : {"1", "2", "4", "6", "8", "12", "24"}) {
        const std::string name = std::string("rbBookPicsPerPage") + count;
        connect(radio(name.c_str()), &QRadioButton::clicked, this,
                [this, count] { converter_->PicsPerPage = static_cast<uint8_t>(std::stoi(count)); });
    }
    // textEdited, unlike textChanged, is not emitted by RefreshOptions' setText, so the title is
    // taken only from typing.
    connect(findChild<QLineEdit*>("eBookTitle"), &QLineEdit::textEdited, this,
            [this](const QString& text) { converter_->Title = text.toStdString(); });
    connect(findChild<QLineEdit*>("eBookSubject"), &QLineEdit::textEdited, this,
            [this](const QString& text) { converter_->Subject = text.toStdString(); });
    // Not wrapped in Guarded: RunConversion catches and shows the engine's exceptions itself, then
    // restores the controls.
    connect(btMakePdf_, &QPushButton::clicked, this, [this] { btMakePdfClick(); });
}

// Writes the converter's current values into the controls. Mode chooses which page's controls are
// set.
void TMainForm::RefreshOptions() {
    TConverter& c = *converter_;
    const bool book = c.Mode == cmBook;
    const QSignalBlocker quietSingle(findChild<QRadioButton*>("rbModeSingle"));
    findChild<QRadioButton*>(book ? "rbModeBook" : "rbModeSingle")->setChecked(true);
    nbModeOptions_->setCurrentWidget(book ? gbBookOptions_ : gbSingleOptions_);
    if (book) {
        auto* perPage = findChild<QRadioButton*>(("rbBookPicsPerPage" + std::to_string(c.PicsPerPage)).c_str());
        (perPage ? perPage : findChild<QRadioButton*>("rbBookPicsPerPage1"))->setChecked(true);
        for (const auto& [name, text] : {std::pair{"eBookTitle", &c.Title}, std::pair{"eBookSubject", &c.Subject}})
            findChild<QLineEdit*>(name)->setText(QString::fromStdString(*text));
        btMakePdf_->setText("Make PDF book");
    } else {
        auto* resolution = findChild<QComboBox*>("cbSinglePicRes");
        const int index = resolution->findText(QString::number(c.PicResolution));
        resolution->setCurrentIndex(index < 0 ? 0 : index);
        findChild<QCheckBox*>("chOverwriteExisting")->setChecked(c.Overwrite);
        // A single listed picture gives "Convert Pic"; none or several give "Convert Pics".
        btMakePdf_->setText(lbSource_->count() == 1 ? "Convert Pic" : "Convert Pics");
    }
    // Both follow the owner password only: a user password alone leaves the box unchecked and the
    // button off.
    findChild<QCheckBox*>("chEncryptOutput")->setChecked(!c.OwnerPassword.empty());
    findChild<QWidget*>("btPasswords")->setEnabled(!c.OwnerPassword.empty());
    findChild<QCheckBox*>("chDeleteSourcePics")->setChecked(c.DeleteSources);
    UpdatePicCount();
}

void TMainForm::EnableControls(bool enabled) {
    const int selected = lbSource_->currentRow(), count = lbSource_->count();
    const auto enable = [this](const char* name, bool on) { findChild<QWidget*>(name)->setEnabled(on); };
    for (const char* name : {"btSourceAddFile", "btSourceAddDir", "btSourceScan", "lbSource", "btAbout", "btPrefs"})
        enable(name, enabled);
    // With 3 pictures and row 2 selected, the two upward moves are enabled and the two downward
    // ones are off, since 2 equals count minus 1.
    enable("btSourceMoveUp", enabled && selected > 0);
    enable("btSourceMoveFirst", enabled && selected > 0);
    enable("btSourceMoveDown", enabled && selected >= 0 && selected < count - 1);
    enable("btSourceMoveLast", enabled && selected >= 0 && selected < count - 1);
    for (const char* name : {"btSourceSort", "btSourceRemoveAll", "btMakePdf"}) enable(name, enabled && count > 0);
    enable("btSourceRemovePic", enabled && selected >= 0);
    pnViewer_->setVisible(enabled && selected >= 0);
    // A group keeps its children's own states (the password button follows its check box). The
    // options of both modes are off, so that no input changes what the run or the scan uses.
    gbPdfOptions_->setEnabled(enabled);
    nbModeOptions_->setEnabled(enabled);
    // A conversion removes the selection, so that the button stays usable to abort it; a scan
    // has its own Cancel.
    enable("btClose", enabled || (selected < 0 && count > 0 && !scanning_));
}

void TMainForm::UpdatePicCount() {
    const int count = lbSource_->count();
    laSourceCount_->setText(count > 0 ? QString::number(count) + " pics selected" : "No pic selected");
    pnSourceLabel_->setVisible(count == 0);
    // Lets the count and hint repaint at once, even while a long run of additions continues.
    QApplication::processEvents();
}

// The list is disabled only by EnableControls(false). That also happens during a scan, so
// closeEvent checks scanning_ before this.
bool TMainForm::Converting() const { return !lbSource_->isEnabled(); }

void TMainForm::btMakePdfClick() {
    RunConversion([this] { converter_->MakePdf(); });
}

void TMainForm::RunConversion(const std::function<void()>& makePdf) {
    // The row is remembered, and RemoveDeletedPictures maps it to the row to select again after
    // deleted sources leave the list.
    const int selected = lbSource_->currentRow();
    lbSource_->setCurrentRow(-1);
    EnableControls(false);
    try {
        // A failure is shown in a box, and the restoring steps below still run.
        makePdf();
    } catch (const std::exception& error) {
        ShowExceptionBox(error);
    }
    EndProgress();
    lbSource_->setCurrentRow(RemoveDeletedPictures(selected));
    EnableControls(true);
    // Set by closeEvent during the run. The repeated close then skips the quit question, because
    // closeAfterRun_ is checked there.
    if (closeAfterRun_) close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The close is refused first and accepted only at the end, once nothing is running and the
    // person agreed.
    event->ignore();
    // The page being read is stopped; the close is asked again once the scan has ended.
    if (scanning_) {
        closeAfterScan_ = true;
        scan_->Cancel();
        return;
    }
    // The engine's run is still on the stack: it is told to stop, and the window goes when it has.
    if (Converting()) {
        abortRequested_ = true;
        closeAfterRun_ = true;
        EndProgress();
        return;
    }
    // The question is asked only when pictures are listed, no PDF has been made yet, and the close
    // was not asked for during a run.
    if (lbSource_->count() > 0 && converter_->GeneratedPdfs.Count() == 0 && !closeAfterRun_ &&
        !AskYesNo(0, "Quit with no PDF output?"))
        return;
    ShutDown();
    event->accept();
}

void TMainForm::BeginProgress(int maximum) {
    // Called by the engine as its host at the start of a run. Clearing the flag keeps an earlier
    // abort from stopping the new run.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    pbProgress_->setRange(0, maximum);
    pbProgress_->setValue(0);
    pnProgress_->show();
    btClose_->setText("Abort");
    abortRequested_ = false;
}

void TMainForm::SetProgress(int position) { pbProgress_->setValue(position); }
void TMainForm::ProcessMessages() { QApplication::processEvents(); }
TKestovaIO* TMainForm::ViewIO() { return view_->GetIO(); }

void TMainForm::EndProgress() {
    // The early return keeps the override cursor balanced: the Close button and RunConversion may
    // both call this, but only the first call restores the cursor that BeginProgress set once.
    if (pnProgress_->isHidden()) return;
    QApplication::restoreOverrideCursor();
    pnProgress_->hide();
    btClose_->setText("Close");
    QApplication::processEvents();
}
