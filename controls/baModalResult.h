// The modal-result rule of the kit's buttons: a button with a non-zero
// modal result ends the dialog it is on with that result (QDialog::done),
// but only while the dialog runs modally; on a dialog shown without
// modality, on a plain window, or with 0, nothing happens.
//
// User interface thread only.
#pragma once

class QDialog;
class QWidget;

// The dialog AControl is on (its top-level window), or nullptr.
QDialog* ParentDialog(const QWidget* AControl);
// Whether the dialog is shown and modal (exec(), open(), or a modal show).
bool IsRunningModally(const QDialog* ADialog);
// Applies the rule; True when a dialog was ended.
bool SetParentModalResult(QWidget* AControl, int AModalResult);
