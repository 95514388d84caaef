/*
 * Finds the dialog that is a control's top-level window and ends it with a non-zero result, but
 * only while that dialog is visible and modal; a null control or dialog at any step returns early.
 */
#include "controls/baModalResult.h"

#include <QDialog>

QDialog* ParentDialog(const QWidget* AControl)
{
    return AControl ? qobject_cast<QDialog*>(AControl->window()) : nullptr;
}

bool IsRunningModally(const QDialog* ADialog)
{
    return ADialog && ADialog->isVisible() && ADialog->isModal();
}

bool SetParentModalResult(QWidget* AControl, int AModalResult)
{
    if (AModalResult == 0)
        return false;
    QDialog* dialog = ParentDialog(AControl);
    if (!IsRunningModally(dialog))
        return false;
    dialog->done(AModalResult);
    return true;
}
