#pragma once
// The main window on a private home, with scripted boxes, whose commands open their dialogs; each
// test answers the dialog once it is up.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

#include "AppTestSupport.h"
#include "DialogTestSupport.h"
#include "app/window/MainForm.h"

struct TMainFormDialogs : ::testing::Test {
    TDialogApplication application;
    TPrivateEnvironment environment;
    TScriptedBoxes boxes;
    TMainForm form;

    // Runs answer on the modal dialog of type T once it is shown, then clicks the control.
    template <typename T>
    bool ClickAndAnswer(QAbstractButton* control, const std::function<void(T&)>& answer) {
        bool seen = false;
        QTimer::singleShot(0, &form, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()); auto* wanted = dynamic_cast<T*>(dialog)) {
                seen = true;
                answer(*wanted);
            } else if (dialog) {
                dialog->reject();
            }
        });
        control->click();
        return seen;
    }
    QAbstractButton* Button(const char* name) { return form.findChild<QAbstractButton*>(name); }
};
