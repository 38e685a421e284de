// The main window while a page is read from SANE's virtual scanner: no click, wheel turn, key or
// drop reaches a setting, the controls show that they are off and come back however the scan
// ends, a close stops the scan and then asks what a close asks without one, and the progress
// window shows only for a page that takes its time.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "DialogAnswers.h"
#include "ScanWindowSupport.h"
#include "app/engine/Converter.h"
#include "app/engine/ConverterSettings.h"
#include "imaging/core/KVBitmap.h"
#include "platform/Settings.h"
#include "platform/qt/ScannerDialogs.h"
#include "tzlib/FileHelpers.h"

namespace fs = std::filesystem;

namespace {

bool IsInputControl(QWidget* widget) {
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractItemView*>(widget) ||
           qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QAbstractSpinBox*>(widget);
}

// The named controls of the window a person can click, turn or type into, as shown now.
std::vector<QWidget*> InputControls(TMainForm& form) {
    std::vector<QWidget*> controls;
    for (QWidget* widget : form.findChildren<QWidget*>())
        if (widget->window() == &form && !widget->objectName().isEmpty() && widget->isVisible() && IsInputControl(widget))
            controls.push_back(widget);
    return controls;
}

std::string NameOf(const QWidget* widget) { return widget->objectName().toStdString(); }

// Which controls are on; without the list's commands, which follow its rows and selection, on request.
std::string EnabledOf(TMainForm& form, bool withListCommands = true) {
    static const std::set<std::string> listCommands = {
        "btSourceMoveFirst", "btSourceMoveUp", "btSourceMoveDown",  "btSourceMoveLast", "btSourceSort",
        "btSourceRemovePic", "btSourceRemoveAll", "btMakePdf"};
    std::string enabled;
    for (QWidget* control : InputControls(form))
        if (withListCommands || !listCommands.contains(NameOf(control)))
            enabled += NameOf(control) + (control->isEnabled() ? " on\n" : " off\n");
    return enabled;
}

// What an input could change: the settings the program keeps, those of the session, the list,
// and what each named control shows.
std::string StateOf(TMainForm& form) {
    TConverter& converter = form.Converter();
    SaveSettings(converter);
    std::string state = ReadFile(AppSettingsFileName()) + "title " + converter.Title + ", subject " + converter.Subject +
                        ", passwords " + converter.OwnerPassword + "/" + converter.UserPassword + ", " +
                        std::to_string(converter.GeneratedPdfs.Count()) + " documents\n";
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        if (widget->window() != &form || widget->objectName().isEmpty()) continue;
        const std::string name = NameOf(widget) + " ";
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable())
            state += name + (button->isChecked() ? "checked\n" : "unchecked\n");
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            state += name + combo->currentText().toStdString() + "\n";
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            state += name + edit->text().toStdString() + "\n";
        else if (auto* slider = qobject_cast<QAbstractSlider*>(widget))
            state += name + std::to_string(slider->value()) + "\n";
        else if (auto* list = qobject_cast<QListWidget*>(widget)) {
            state += name + "row " + std::to_string(list->currentRow()) + " of";
            for (int i = 0; i < list->count(); ++i) state += " " + list->item(i)->text().toStdString();
            state += "\n";
        }
    }
    return state;
}

// Closes every dialog or pop-up menu that shows and names it: an input that opened one reached a
// command that should have been off. A dialog shown modally would otherwise hold the test.
class TOpenedWindows {
public:
    TOpenedWindows() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { CloseShown(); });
        timer_.start(20);
    }
    void CloseShown() {
        for (QWidget* shown : {QApplication::activePopupWidget(), QApplication::activeModalWidget()}) {
            if (!shown) continue;
            names.push_back(shown->metaObject()->className() + (" " + NameOf(shown)));
            shown->close();
        }
    }
    std::vector<std::string> names;

private:
    QTimer timer_;
};

// Inputs as the window system brings them: at the control's place in its window, which hands
// them to the control under the pointer or with the focus.
QPoint CentreInWindow(QWidget& control) { return control.mapTo(control.window(), control.rect().center()); }

void ClickOn(QWidget& control) {
    QTest::mouseClick(control.window()->windowHandle(), Qt::LeftButton, {}, CentreInWindow(control));
}

void TurnWheelOver(QWidget& control, int notches) {
    const QPoint at = CentreInWindow(control);
    QWheelEvent wheel(at, control.window()->mapToGlobal(at), {}, {0, 120 * notches}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(control.window()->windowHandle(), &wheel);
}

// Whether the list would take files dragged over it.
bool TakesDraggedFiles(TMainForm& form, const std::string& file) {
    QWidget* viewport = form.SourceList()->viewport();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    QDragEnterEvent enter(viewport->rect().center(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    return enter.isAccepted();
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

// Counts the showings of the scan's progress window.
class TProgressShowings : public QObject {
public:
    TProgressShowings() { QApplication::instance()->installEventFilter(this); }
    ~TProgressShowings() override { QApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->objectName() == "ScanProgress") ++count;
        return false;
    }
};

class ScanWindowDuringScan : public ScanWindow {
protected:
    // Two pictures listed, the row selected, in the mode.
    void ListTwoPictures(TMainForm& form, const char* mode, int selected = 0) {
        for (const char* name : {"a.bmp", "b.bmp"}) {
            ASSERT_EQ(RunTool("convert -size 8x6 xc:olive " + Quoted("BMP3:" + scratch_.Path(name))).status, 0);
            form.AddPicture(scratch_.Path(name), -1);
        }
        form.SourceList()->setCurrentRow(selected);
        Click(form, mode);
    }
    // The scan command on a page that takes minutes, once the page has begun to come.
    static void StartLongScan(TMainForm& form) {
        Click(form, "btSourceScan");
        ASSERT_TRUE(WaitUntil([&] { return ProgressOf(form)->isVisible() && ProgressOf(form)->value() > 0; }));
    }
    // The progress window's Cancel, and the scan's end.
    static void CancelScan(TMainForm& form) {
        ProgressOf(form)->findChild<QPushButton*>()->click();
        ASSERT_TRUE(WaitUntil([&] { return form.findChild<QWidget*>("btSourceScan")->isEnabled(); }));
    }
};

// Each mode's options show; with no row selected, the close button is no abort button either.
TEST_F(ScanWindowDuringScan, NoClickWheelOrDropReachesAControl) {
    TSaneTestDevice device(LongPage);
    const struct {
        const char* mode;
        int selected;
    } cases[] = {{"rbModeSingle", 0}, {"rbModeBook", -1}};
    for (const auto& [mode, selected] : cases) {
        TScriptedPrompterGuard prompter;
        TMainForm form;
        form.show();
        Scanner(form).VisibleDialog = false;
        ListTwoPictures(form, mode, selected);
        const std::string enabledBefore = EnabledOf(form), before = StateOf(form);
        EXPECT_TRUE(TakesDraggedFiles(form, scratch_.Path("a.bmp"))) << mode;
        TOpenedWindows opened;
        StartLongScan(form);

        const std::vector<QWidget*> controls = InputControls(form);
        std::vector<std::string> names;
        for (QWidget* control : controls) names.push_back(NameOf(control));
        // The mode's own options are among them.
        for (const char* name : {"cbSinglePicRes", "chOverwriteExisting", "rbBookPicsPerPage4", "eBookTitle"})
            EXPECT_EQ(std::ranges::count(names, name), form.findChild<QWidget*>(name)->isVisible() ? 1 : 0) << name;
        for (QWidget* control : controls) {
            // A control that takes no input looks so.
            EXPECT_FALSE(control->isEnabled()) << NameOf(control) << ", " << mode;
            ClickOn(*control);
            TurnWheelOver(*control, 1);
            TurnWheelOver(*control, -2);
            opened.CloseShown();
            EXPECT_EQ(StateOf(form), before) << NameOf(control) << ", " << mode;
        }
        EXPECT_FALSE(TakesDraggedFiles(form, scratch_.Path("a.bmp"))) << mode;
        EXPECT_TRUE(opened.names.empty()) << opened.names.front() << ", " << mode;
        EXPECT_TRUE(prompter->boxes.empty()) << prompter->boxes.front().text;

        // Cancel stays the scan's own, and everything comes back as it was.
        CancelScan(form);
        EXPECT_EQ(EnabledOf(form), enabledBefore) << mode;
        EXPECT_EQ(StateOf(form), before) << mode;
        prompter->answers = {idYes};
    }
}

// The focus may rest on any control when the scan begins; the keys a person then presses, in the
// window brought to the front again, reach no setting and open nothing.
TEST_F(ScanWindowDuringScan, NoKeyReachesAControl) {
    TSaneTestDevice device(LongPage);
    const struct {
        const char *mode, *focus;
    } cases[] = {
        {"rbModeSingle", "cbSinglePicRes"},  {"rbModeSingle", "chOverwriteExisting"}, {"rbModeSingle", "rbModeSingle"},
        {"rbModeSingle", "chDeleteSourcePics"}, {"rbModeSingle", "lbSource"},      {"rbModeSingle", "btMakePdf"},
        {"rbModeSingle", "btSourceScan"},     {"rbModeBook", "eBookTitle"},          {"rbModeBook", "rbBookPicsPerPage4"},
        {"rbModeBook", "chEncryptOutput"},
    };
    const std::vector<QKeyCombination> keys = {
        Qt::Key_Down,  Qt::Key_Up,     Qt::Key_Right,  Qt::Key_End,   Qt::Key_Space,   Qt::Key_X,
        Qt::Key_Delete, Qt::Key_Insert, Qt::Key_Return, Qt::ALT | Qt::Key_P, Qt::ALT | Qt::Key_A, Qt::ALT | Qt::Key_C,
        Qt::Key_Tab,   Qt::Key_Space,  Qt::Key_Down,
    };
    for (const auto& c : cases) {
        TScriptedPrompterGuard prompter;
        TMainForm form;
        form.show();
        Scanner(form).VisibleDialog = false;
        ListTwoPictures(form, c.mode);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        auto* focus = form.findChild<QWidget*>(c.focus);
        focus->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), focus) << c.focus;
        const std::string enabledBefore = EnabledOf(form), before = StateOf(form);
        TOpenedWindows opened;
        StartLongScan(form);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        for (const QKeyCombination key : keys) {
            QTest::keyClick(form.windowHandle(), key.key(), key.keyboardModifiers());
            opened.CloseShown();
        }
        EXPECT_EQ(StateOf(form), before) << c.focus;
        EXPECT_TRUE(opened.names.empty()) << opened.names.front() << ", " << c.focus;
        EXPECT_TRUE(prompter->boxes.empty()) << prompter->boxes.front().text;
        CancelScan(form);
        EXPECT_EQ(EnabledOf(form), enabledBefore) << c.focus;
        prompter->answers = {idYes};
    }
}

// With a scanned page listed and no document made, a close asks whether to quit; a close during
// the next scan stops that scan and then asks the same, and the answer holds.
TEST_F(ScanWindowDuringScan, ACloseStopsTheScanThenAsksAsWithoutOne) {
    for (const TMsgAnswer answer : {idNo, idYes}) {
        TScriptedPrompterGuard prompter;
        TMainForm form;
        form.show();
        Scanner(form).VisibleDialog = false;
        {
            TSaneTestDevice quick;
            Scan(form);
        }
        ASSERT_EQ(form.SourceList()->count(), 1);
        const std::string enabledBefore = EnabledOf(form), temp = RemoveBackslash(TempFolder);
        TSaneTestDevice device(LongPage);
        StartLongScan(form);
        prompter->answers = {answer};
        EXPECT_FALSE(form.close());
        ASSERT_TRUE(WaitUntil([&] { return !prompter->boxes.empty(); })) << "no question";
        ASSERT_EQ(prompter->boxes.size(), 1u);
        EXPECT_EQ(prompter->boxes[0].text, "Quit with no PDF output?");
        // The stopped scan left nothing of its page.
        for (const std::string& name : device.TempFiles()) EXPECT_FALSE(name.starts_with("mordale-scan.")) << name;
        if (answer == idNo) {
            EXPECT_TRUE(form.isVisible());
            ASSERT_EQ(form.SourceList()->count(), 1);
            EXPECT_EQ(form.SourceList()->item(0)->text(), "Scanner:Pic1.bmp");
            EXPECT_EQ(FilesIn(temp), std::vector<std::string>{"Pic1.bmp"});
            EXPECT_EQ(EnabledOf(form), enabledBefore);
            prompter->answers = {idYes};
            EXPECT_TRUE(form.close());
        } else {
            EXPECT_FALSE(form.isVisible());
        }
        EXPECT_FALSE(fs::exists(temp)) << "answer " << answer;
    }
}

// The cancel comes after the device sent the page's last line and before the window took the
// page: the scan was cancelled, so nothing is listed, kept or shown.
TEST_F(ScanWindowDuringScan, ACancelAsThePageArrivesAddsNothing) {
    TScriptedPrompterGuard prompter;
    TSaneTestDevice device(SlowPage);
    TMainForm form;
    form.show();
    Scanner(form).VisibleDialog = false;
    TKestovaIO& io = *form.View()->GetIO();
    const int widthBefore = io.WorkBitmap().GetWidth();
    Click(form, "btSourceScan");
    // The window's thread waits for the page without taking what the component's thread sends it.
    io.WaitThreads(false);
    CancelScan(form);
    EXPECT_EQ(form.SourceList()->count(), 0);
    EXPECT_TRUE(fs::is_empty(RemoveBackslash(TempFolder)));
    EXPECT_EQ(io.WorkBitmap().GetWidth(), widthBefore);
    EXPECT_TRUE(prompter->boxes.empty()) << prompter->boxes.front().text;
    EXPECT_FALSE(ProgressOf(form)->isVisible());
    prompter->answers = {idYes};
}

// A scan over before half a second shows no progress window, however it ended; the settings and
// commands are back as they were.
TEST_F(ScanWindowDuringScan, AScanOverAtOnceShowsNoProgress) {
    // The person's answer to the scanner's choice; none when the scanner is taken unasked.
    const std::function<void(QDialog&)> cancelChoice = [](QDialog& select) { select.reject(); };
    const std::function<void(QDialog&)> cancelOptions = [](QDialog& select) {
        WhenShown([](QDialog& options) { options.reject(); });
        select.accept();
    };
    const struct {
        const char* what;
        TSaneSettings device;
        std::function<void(QDialog&)> choose;
        int listed;
        size_t boxes;
    } cases[] = {
        {"a page at once", {}, nullptr, 1, 0},
        {"the scanner's choice cancelled", {}, cancelChoice, 0, 0},
        {"the scanner's options cancelled", {}, cancelOptions, 0, 0},
        {"a page refused at once", {{"read-status-code", "\"SANE_STATUS_IO_ERROR\""}}, nullptr, 0, 1},
    };
    // Under the thread checker, the first page of a process costs a few hundred milliseconds of
    // reading the program's debugging information, which belong to no scan: that page comes first.
    {
        TScriptedPrompterGuard prompter;
        TSaneTestDevice device;
        TMainForm form;
        form.show();
        Scanner(form).VisibleDialog = false;
        Scan(form);
        prompter->answers = {idYes};
    }
    for (const auto& c : cases) {
        TScriptedPrompterGuard prompter;
        TSaneTestDevice device(c.device);
        TMainForm form;
        form.show();
        Scanner(form).VisibleDialog = c.choose != nullptr;
        const std::string enabledBefore = EnabledOf(form, false);
        TProgressShowings showings;
        SetTwainDialogs(nullptr, nullptr);
        if (c.choose) {
            InstallScannerDialogs();
            WhenShown(c.choose);
        }
        Scan(form);
        EXPECT_EQ(form.SourceList()->count(), c.listed) << c.what;
        EXPECT_EQ(prompter->boxes.size(), c.boxes) << c.what;
        // A progress window still due would show within its half second.
        QTest::qWait(700);
        EXPECT_EQ(showings.count, 0) << c.what;
        EXPECT_EQ(EnabledOf(form, false), enabledBefore) << c.what;
        prompter->answers = {idYes};
    }
}

}  // namespace
