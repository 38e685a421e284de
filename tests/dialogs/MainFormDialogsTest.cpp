/*
 * Drives the main form's buttons and encryption check box and answers each modal dialog through a
 * one-shot timer queued before the triggering call, either ClickAndAnswer or a local helper around
 * AddPicture. After each dialog closes, the test checks what reached the converter, the source
 * list or the form's controls. A second group builds the dialogs on their own and checks that each
 * window's size is its 96-dpi size scaled to the screen, or taller where its layout needs more
 * height at the scaled width.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>

#include "MainFormDialogs.h"
#include "app/engine/Converter.h"
#include "app/dialogs/DlgAbout.h"
#include "app/dialogs/DlgMultiFrame.h"
#include "app/dialogs/DlgPasswords.h"
#include "app/dialogs/DlgPrefs.h"
#include "tzlib/SystemHelpers.h"
#include "tzlib/qt/SpinEdit.h"

namespace {

TEST_F(TMainFormDialogs, AboutAndPreferencesOpenFromTheirButtons) {
    form.show();
    // ClickAndAnswer returns true only if the active modal widget was a dialog of the requested
    // type when the queued timer fired.
    EXPECT_TRUE(ClickAndAnswer<TDlgAboutForm>(Button("btAbout"), [](TDlgAboutForm& d) { d.btClose->click(); }));
    EXPECT_TRUE(ClickAndAnswer<TDlgPrefsForm>(Button("btPrefs"), [](TDlgPrefsForm& d) {
        d.rbBookLandscape->click();
        d.tClose->click();
    }));
    // The landscape choice made in the preferences dialog is read back from the converter once the
    // dialog has closed.
    EXPECT_EQ(form.Converter().Orientation, boLandscape);
}

TEST_F(TMainFormDialogs, TheEncryptionBoxMirrorsTheOwnerPasswordAfterTheDialog) {
    form.show();
    auto* encrypt = form.findChild<QCheckBox*>("chEncryptOutput");
    // Ticked, then cancelled: no password, so no tick.
    EXPECT_TRUE(ClickAndAnswer<TDlgPasswordsForm>(encrypt, [](TDlgPasswordsForm& d) { d.btCancel->click(); }));
    EXPECT_FALSE(encrypt->isChecked());
    // Ticked, OK with an empty password: still none.
    EXPECT_TRUE(ClickAndAnswer<TDlgPasswordsForm>(encrypt, [](TDlgPasswordsForm& d) { d.btOk->click(); }));
    EXPECT_FALSE(encrypt->isChecked());
    // With the same owner password typed in both fields, the converter then holds it as both owner
    // and user password.
    EXPECT_TRUE(ClickAndAnswer<TDlgPasswordsForm>(encrypt, [](TDlgPasswordsForm& d) {
        d.eOwnerPassword->setText("secret");
        d.eOwnerPassword1->setText("secret");
        d.btOk->click();
    }));
    EXPECT_TRUE(encrypt->isChecked());
    EXPECT_EQ(form.Converter().OwnerPassword, "secret");
    EXPECT_EQ(form.Converter().UserPassword, "secret");
    auto* passwords = Button("btPasswords");
    EXPECT_TRUE(passwords->isEnabled());
    // Clearing the owner password through the passwords button unticks the encryption box and
    // disables the button again.
    EXPECT_TRUE(ClickAndAnswer<TDlgPasswordsForm>(passwords, [](TDlgPasswordsForm& d) {
        d.eOwnerPassword->clear();
        d.eOwnerPassword1->clear();
        d.btOk->click();
    }));
    EXPECT_FALSE(encrypt->isChecked());
    EXPECT_FALSE(passwords->isEnabled());
}

TEST_F(TMainFormDialogs, AddingASevenFrameGifAsksWhichFrames) {
    const std::string gif = environment.Home().Path("seven.gif");
    // Needs the external convert tool to build seven solid 8x6 frames in distinct colours as one
    // GIF in the private home.
    ASSERT_EQ(RunTool("convert -size 8x6 xc:red xc:green xc:blue xc:white xc:black xc:yellow xc:cyan " + Quoted(gif)).status, 0);
    int shown = 0;
    const auto addAnswering = [&](const std::function<void(TDlgMultiFrameForm&)>& answer) {
        // The timer is queued before AddPicture, so it can fire while the multi-frame dialog runs
        // its modal loop; if no such dialog is up, the callback does nothing and shown stays
        // unchanged.
        QTimer::singleShot(0, &form, [&] {
            if (auto* dialog = dynamic_cast<TDlgMultiFrameForm*>(QApplication::activeModalWidget())) {
                ++shown;
                EXPECT_EQ(dialog->laFrameCount->text(), "7 frames.");
                answer(*dialog);
            }
        });
        form.AddPicture(gif, -1);
    };
    addAnswering([](TDlgMultiFrameForm& d) { d.btOk->click(); });  // the first frame only
    EXPECT_EQ(form.SourceList()->count(), 1);
    addAnswering([](TDlgMultiFrameForm& d) {
        d.rbExtractFrequency->click();
        d.eFrequency->SetValue(3);
        d.btOk->click();
    });
    EXPECT_EQ(form.SourceList()->count(), 1 + 3);  // frames 1, 4 and 7
    addAnswering([](TDlgMultiFrameForm& d) {
        d.rbExtractNone->click();
        // Choosing no frames and closing the window adds no picture, so the count stays at the 4
        // from the earlier calls.
        d.close();
    });
    EXPECT_EQ(form.SourceList()->count(), 4);
    // Three calls, three dialogs: every AddPicture of the seven-frame file asked which frames to
    // take.
    EXPECT_EQ(shown, 3);
}

}  // namespace

namespace {

TEST(TAppDialogs, FormSizesAreGivenAt96DpiAndScaledToTheScreen) {
    // The dialogs are built outside any fixture, so the application object has to exist first.
    EnsureDialogApplication();
    std::string owner, user;
    TDlgAboutForm about;
    TDlgMultiFrameForm multiFrame;
    TDlgPasswordsForm passwords(owner, user);
    const std::pair<QWidget*, QSize> cases[] = {
        {&about, {503, 344}}, {&multiFrame, {371, 235}}, {&passwords, {454, 312}}};
    // Higher only where the content needs it at that width (the passwords' notes).
    for (const auto& [form, at96] : cases) {
        const int width = ScaleToScreenDpi(at96.width());
        // Expected height is the larger of the scaled 96-dpi height and the layout's height for
        // the scaled width; for example, if the scaled height were 312 and the layout needed 340,
        // then 340 is expected.
        const int height = std::max(ScaleToScreenDpi(at96.height()), form->layout()->totalHeightForWidth(width));
        EXPECT_EQ(form->size(), QSize(width, height)) << form->metaObject()->className();
    }
    // For the about box the layout needs no extra height, so its height is exactly the scaled 344.
    EXPECT_EQ(about.height(), ScaleToScreenDpi(344));
}

}  // namespace
