/*
 * Keeps the two delete hooks the card calls and puts the card's own procedures into the hooks of
 * the libraries below it. Each hook lives in a function-local static, so it is built on first use
 * whatever order static objects are made in. A setter swaps a new procedure in and hands back the
 * old one, and a caller answers False while its hook is empty. InstallCardHooks fills every hook
 * in one pass, the JPEG turning procedure of the file store among them.
 */
#include "card/unCardHooks.h"

#include "card/base/unFiles.h"
#include "controls/umUniversalImage.h"

#include "card/unEditForm.h"
#include "card/unFilesSubForm.h"
#include "card/unFillByValueForm.h"
#include "card/unHistorySubForm.h"
#include "card/unRefFieldControls.h"
#include "card/unRefsSubForm.h"
#include "card/unUniForm.h"
#include "card/unUserDataFieldsSubForm.h"
#include "engine/unQelTable.h"
#include "lists/unDeleteRecordForm.h"
#include "lists/unGridCommands.h"
#include "shell/base/unMainFormServices.h"

#include <QBuffer>
#include <QPointer>
#include <QTransform>
#include <utility>

namespace {

TConfirmDeleteRecordsProc& ConfirmDeleteRecordsHook()
{
    static TConfirmDeleteRecordsProc hook;
    return hook;
}

TDeleteRecordFormExecuteProc& DeleteRecordFormExecuteHook()
{
    static TDeleteRecordFormExecuteProc hook;
    return hook;
}

// Turns a JPEG photo for the attached-file store.
QByteArray TurnJpeg(const QByteArray& AJpeg, int ADegrees)
{
    // QBuffer needs a byte array it may point at, and AJpeg is const, so the buffer reads a local
    // copy.
    QByteArray source = AJpeg;
    QBuffer input(&source);
    input.open(QIODevice::ReadOnly);
    TUniversalImage image;
    image.LoadFromStream(input);
    // Bytes the image class cannot read leave it empty; the raised EReadError is the procedure
    // failing, so the store keeps the file untouched.
    if (image.IsEmpty())
        throw EReadError(QStringLiteral("Stream read error"));
    *image.Image() = image.Image()->transformed(QTransform().rotate(ADegrees));
    // QTransform::rotate with a positive angle turns clockwise on screen, so 90 makes a 640x480
    // picture 480x640; the result is saved as JPEG again.
    QByteArray result;
    QBuffer output(&result);
    output.open(QIODevice::WriteOnly);
    image.SaveAsJpeg(output);
    return result;
}

} // namespace

TConfirmDeleteRecordsProc SetConfirmDeleteRecordsHook(TConfirmDeleteRecordsProc AProc)
{
    // std::exchange stores AProc and returns the previous procedure, so a caller such as a test
    // can put the old one back afterwards.
    return std::exchange(ConfirmDeleteRecordsHook(), std::move(AProc));
}

TDeleteRecordFormExecuteProc SetDeleteRecordFormExecuteHook(TDeleteRecordFormExecuteProc AProc)
{
    return std::exchange(DeleteRecordFormExecuteHook(), std::move(AProc));
}

bool CardConfirmDeleteRecords(TQelTable* ATable, const TIDs& AIDs)
{
    const TConfirmDeleteRecordsProc& hook = ConfirmDeleteRecordsHook();
    // An empty hook answers "not confirmed", so the card deletes nothing.
    return hook ? hook(ATable, AIDs) : false;
}

bool CardDeleteRecordFormExecute(TQelTable* ATable, const TIDs& AIDs, bool& ADelete, TDateTime& AActualTo)
{
    const TDeleteRecordFormExecuteProc& hook = DeleteRecordFormExecuteHook();
    return hook ? hook(ATable, AIDs, ADelete, AActualTo) : false;
}

void InstallCardHooks()
{
    SetEditFormExecuteOrActivateHook(CardEditFormExecuteOrActivate);
    SetConfirmDeleteRecordsHook(ConfirmDeleteRecords);
    SetDeleteRecordFormExecuteHook(DeleteRecordFormExecute);
    // The uniform-card hooks are plain variables assigned directly, so nothing previous is
    // returned for them.
    UniFormExecuteAddHook = UniFormExecuteAdd;
    UniFormExecuteEditHook = UniFormExecuteEdit;
    InstallRefsSubForm();
    InstallRefFieldControls();
    SetTurnJpegHook(TurnJpeg);
    SetHistorySubFormFactory([](QWidget* AParent, const THistorySubFormParams& AParams) -> THistorySubForm* {
        return new TCardHistorySubForm(AParent, AParams);
    });
    SetFilesSubFormFactory([](QWidget* AParent, const TFilesSubFormParams& AParams) -> TFilesSubForm* {
        auto* panel = new TCardFilesSubForm(AParent, AParams);
        // the card's read-only state, asked whenever the actions are updated
        QPointer<QWidget> parent(AParent);
        panel->SetReadOnlyProc([parent] {
            // Walks up from the panel's parent to the first TEditForm; a panel outside any card is
            // never read only.
            for (QWidget* widget = parent; widget; widget = widget->parentWidget())
                if (auto* card = dynamic_cast<TEditForm*>(widget))
                    return card->ReadOnly();
            return false;
        });
        return panel;
    });
    SetUserDataFieldsSubFormFactory(
        [](QWidget* AParent) -> TUserDataFieldsSubForm* { return new TCardUserDataFieldsSubForm(AParent); });
    // A copy of the current grid hooks with only FillByValue changed, so commands installed by
    // other parts stay.
    TGridCommandHooks commands = GridCommandHooks();
    commands.FillByValue = FillByValueFormExecute;
    SetGridCommandHooks(std::move(commands));
}
