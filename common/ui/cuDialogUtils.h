// Small services of the program's dialogs: the question asked when an
// editor with unsaved changes closes, and buttons that open a web page.
//
// PromptSaveOnExit is a hook: the shell installs its own form at start-up;
// the default asks through the message-box service (which, without an
// installed user interface, answers its default and logs the text).
//
// User interface thread only.
#pragma once

#include <QString>
#include <functional>

class QAbstractButton;
class QBoxLayout;
class QPushButton;
class QWidget;

// Save (6), do not save (7) or cancel and stay (2).
using TPromptSaveOnExitProc = std::function<int(const QString& AMessage)>;
// Installs the prompt (empty: the default) and returns the one before.
TPromptSaveOnExitProc SetPromptSaveOnExitHook(TPromptSaveOnExitProc AProc);
// Asks whether to save the changes: 6 save, 7 do not save, 2 cancel. The
// default shows a message box with the message, the caption "Warning",
// yes, no and cancel and a warning icon: yes gives 6, no 7, else 2.
int PromptSaveOnExit(const QString& AMessage);

// Caption := ACaption, or the address when empty; hint := the address,
// shown; a click opens the address through the shell.
void SetupLinkButton(QAbstractButton* AButton, const QString& AURL, const QString& ACaption = QString());
// SetupLinkButton with the help site's address of the page. The button is
// hidden when that gives no http or https address (no help host set).
void SetupHelpButton(QAbstractButton* AButton, const QString& APage, const QString& ACaption = QString());

// The dialog's OK (its default button) and Cancel buttons, named "btOK"
// and "btCancel", added at the end of ARow.
void AddOKCancelButtons(QWidget* ADialog, QBoxLayout* ARow, QPushButton*& AOK, QPushButton*& ACancel);
