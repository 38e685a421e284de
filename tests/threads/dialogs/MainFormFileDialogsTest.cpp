// The main window's dialogs that show Qt's file dialog, which reads the folder it lists on a
// thread of its own; the open dialog's preview loads pictures on another.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <string>

#include "LayoutCheck.h"
#include "MainFormDialogs.h"
#include "TestSupport.h"
#include "app/dialogs/CaptionFontDialog.h"
#include "app/dialogs/DlgAbout.h"
#include "app/dialogs/DlgMultiFrame.h"
#include "app/dialogs/DlgPasswords.h"
#include "app/dialogs/DlgPrefs.h"

// The window and every dialog it opens keep within the screen, at any resolution and scale.
TEST_F(TMainFormDialogs, LaysOutEveryDialogWithinTheScreen) {
    const auto fits = [](QDialog& dialog) {
        EXPECT_TRUE(FitsTheScreen(dialog)) << dialog.metaObject()->className();
        dialog.reject();
    };
    form.show();
    EXPECT_TRUE(FitsTheScreen(form));
    EXPECT_TRUE(ClickAndAnswer<TDlgAboutForm>(Button("btAbout"), fits));
    EXPECT_TRUE(ClickAndAnswer<TDlgPrefsForm>(Button("btPrefs"), [&](TDlgPrefsForm& prefs) {
        EXPECT_TRUE(ClickAndAnswer<TCaptionFontDialog>(prefs.btBookPicNamesFont, fits));
        fits(prefs);
    }));
    EXPECT_TRUE(ClickAndAnswer<TDlgPasswordsForm>(Button("chEncryptOutput"), fits));
    EXPECT_TRUE(ClickAndAnswer<QFileDialog>(Button("btSourceAddFile"), fits));
    EXPECT_TRUE(ClickAndAnswer<QDialog>(Button("btSourceAddDir"), fits));
    const std::string gif = environment.Home().Path("three.gif");
    ASSERT_EQ(RunTool("convert -size 8x6 xc:red xc:green xc:blue " + Quoted(gif)).status, 0);
    bool asked = false;
    QTimer::singleShot(0, &form, [&] {
        if (auto* dialog = dynamic_cast<TDlgMultiFrameForm*>(QApplication::activeModalWidget())) {
            asked = true;
            fits(*dialog);
        }
    });
    form.AddPicture(gif, -1);
    EXPECT_TRUE(asked);
}

TEST_F(TMainFormDialogs, TheSourceButtonsOpenTheFileAndFolderChoices) {
    const std::string folder = environment.Home().Path("pics");
    ASSERT_EQ(RunTool("mkdir " + Quoted(folder) + " && convert -size 8x6 xc:red " + Quoted(folder + "/a.png") +
                      " && convert -size 6x8 xc:blue " + Quoted(folder + "/b.bmp")).status, 0);
    form.show();
    EXPECT_TRUE(ClickAndAnswer<QFileDialog>(Button("btSourceAddFile"), [&](QFileDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Select one or several pic files");
        d.setDirectory(QString::fromStdString(folder));
        d.selectFile("a.png");
        static_cast<QDialog&>(d).accept();  // the file dialog's own, which takes the chosen file
    }));
    ASSERT_EQ(form.SourceList()->count(), 1);
    EXPECT_TRUE(ClickAndAnswer<QDialog>(Button("btSourceAddDir"), [&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Select a folder");
        d.findChild<QLineEdit*>("edit")->setText(QString::fromStdString(folder));
        d.accept();
    }));
    EXPECT_EQ(form.SourceList()->count(), 1 + 2);
}
