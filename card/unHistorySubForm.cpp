/*
 * Shows the change history of given records of one table. THistoryTable is a standalone table of
 * log rows holding the date and time, the action, the cancelled flag, the details and the
 * transaction, with captions and the action enumeration taken from the log table when there is
 * one. TCardHistorySubForm builds its grid the first time it is shown and defers a refill whenever
 * the log's version differs from the one last filled. Fill copies the matching log rows under
 * their own identifiers, so the grid's selection names log rows directly. Opening a row shows its
 * log entry, and Undo passes the selected identifiers to the log view and then to the caller's
 * handlers.
 */
#include "card/unHistorySubForm.h"

#include "card/unLogView.h"
#include "common/cuDeferCall.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuUtils.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "generated/cuIconNames.h"
#include "lists/unGridCommands.h"
#include "lists/unGridSubForm.h"
#include "model/unLog.h"
#include "shell/base/unMainFormServices.h"

#include <QVBoxLayout>

namespace {

inline constexpr TLocalizedText SHistoryDescription { u"Change history.", u"История изменений." };
inline constexpr TLocalizedText SHistoryUndo { u"Undo", u"&Отменить" };
inline constexpr TLocalizedText SHistoryUndoHint { u"Undo selected actions...",
    u"Отменить выделенные действия..." };
inline constexpr TLocalizedText SHistoryNoHandler {
    u"Close this window without changes. It is possible the showed data is not actual",
    u"Закройте это окно без изменений. Возможно, показанные данные устарели"
};
inline constexpr TLocalizedText SHistoryTransaction { u"Transaction", u"Транзакция" };
inline constexpr TLocalizedText SInformation { u"Information", u"Информация" };
inline constexpr TLocalizedText SHistoryLoading { u"Loading the journal...", u"Загрузка журнала..." };

constexpr int HistoryImageIndex = Icon16::Journal;
constexpr int HistoryRefillDelay = 55;

} // namespace

QString HistoryUndoNoHandlerMessage()
{
    return GetLocalizedString(SHistoryNoHandler);
}

void THistoryTable::CreateFields()
{
    FImageIndex = HistoryImageIndex;
    SetTableDescription(GetLocalizedString(SHistoryDescription));
    TLogTable* log = LogTable();
    auto caption = [](TQelField* AField) { return AField ? AField->Caption() : QString(); };
    // Without a log table every caption is left empty.
    const QString dateCaption
        = log && log->CreateDateTime() ? caption(log->CreateDateTime()->Date()) : QString();
    const QString timeCaption
        = log && log->CreateDateTime() ? caption(log->CreateDateTime()->Time()) : QString();
    DateTime = TQelDateTimeFields::CreateEx(
        this, QString(), dateCaption, timeCaption, {}, {}, { foTimeFieldUseSeconds });
    UserAction = AddEnumField(QStringLiteral("ActionCode"), log ? log->UserAction->Caption() : QString());
    if (log)
        UserAction->Enum()->Assign(*log->UserAction->Enum());
    Cancelled = AddBooleanField(QStringLiteral("Cancelled"), log ? log->Cancelled->Caption() : QString());
    Details = AddStringField(
        QStringLiteral("DeletedRecordDisplayName"), log ? log->Details->Caption() : QString());
    Transaction = AddStringField(QStringLiteral("Transaction"), GetLocalizedString(SHistoryTransaction));
    SetSortFieldsByDefault({ DateTime->Date(), DateTime->Time() });
}

int THistoryTable::CurrentImageIndex()
{
    // The same image per action code as the log table uses.
    return TLogTable::GetImageIndexEx(UserAction->Value());
}

TQelTableColoring THistoryTable::CurrentColoring(TQelField* AField)
{
    // Cancelled entries are drawn as deleted; any other row gets the table's usual colouring.
    if (Cancelled->Value())
        return tclDeleted;
    return TQelTable::CurrentColoring(AField);
}

TCardHistorySubForm::TCardHistorySubForm(QWidget* AParent, const THistorySubFormParams& AParams)
    : THistorySubForm(AParent)
    , FTable(AParams.Table)
    , FRecords(AParams.IDs)
    , FOnBeforeUndo(AParams.OnBeforeUndo)
    , FOnUndo(AParams.OnUndo)
{
    // The history table belongs to this form and is not bound to a database table.
    FHistory = TQelTable::CreateIndependent<THistoryTable>();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

TCardHistorySubForm::~TCardHistorySubForm()
{
    delete FGridSubForm; // before the table it lists
    FGridSubForm = nullptr;
}

void TCardHistorySubForm::SetFormShowing(bool AValue)
{
    FFormShowing = AValue;
    // Hiding only passes through; the grid and the data stay for the next show.
    if (!AValue) {
        if (FGridSubForm)
            FGridSubForm->SetFormShowing(false);
        return;
    }
    // The grid is created once, read-only, with the add, copy, delete and import buttons hidden.
    if (!FGridSubForm) {
        FGridSubForm = new TGridSubForm(this);
        layout()->addWidget(FGridSubForm);
        FGridSubForm->Initialize(FHistory.get(),
            { gfoHideAddButton, gfoHideAddCopyButton, gfoHideDeleteButton, gfoHideImportButton,
                gfoForceEditFormByDblClick });
        FGridSubForm->SetReadOnly(true);
        // Editing is taken over: the focused row, or else the last selected one, opens as its log
        // entry.
        FGridSubForm->OnEditing = [this](QWidget*, bool& AHandled) {
            AHandled = true;
            const TIDs ids = FGridSubForm->SelectedIDs();
            TGridNode* node = FGridSubForm->FocusedNode();
            const TID id = node ? FGridSubForm->NodeID(node) : (ids.isEmpty() ? TID() : ids.last());
            if (!id.isEmpty())
                OpenRow(id);
        };
        IQelUserSession& session = CurrentUserSession();
        // Undo is offered when the user may undo either their own actions or others'.
        if (session.HasWriteAccess(QStringLiteral("All.UndoOwn"))
            || session.HasWriteAccess(QStringLiteral("All.UndoOther")))
            FGridSubForm->AddCommand(GetLocalizedString(SHistoryUndo), GetLocalizedString(SHistoryUndoHint),
                TLogTable::GetImageIndexEx(QelUserActionUndo), [this](QObject*) { Undo(); }, cpAfterEdit,
                { coNeedAnySelected });
    }
    FGridSubForm->SetFormShowing(true);
    TLogTable* log = LogTable();
    // A refill is due only if the log changed since the last fill. It is deferred so that showing
    // is not held up, and with no log table Fill returns early, so every show schedules it again.
    if (!log || log->TableVersion() != FDataVersion)
        DeferCall(this, HistoryRefillDelay, this, &TCardHistorySubForm::DeferredFill);
}

void TCardHistorySubForm::DeferredFill(TPostProcTimer*)
{
    Fill();
}

void TCardHistorySubForm::Fill()
{
    TLogTable* log = LogTable();
    // The deferred call may run after the form was hidden, so the flag is checked again here.
    if (!FFormShowing || !log || !FTable)
        return;
    WriteLog(QStringLiteral("HistorySubForm.Fill"));
    TProgressRun progress(GetLocalizedString(SHistoryLoading), {}, nullptr, log->ImageIndex());
    const QString tableName = FTable->TableName();
    {
        TUpdateBracket update(FHistory.get());
        FHistory->Clear();
        TReadBracket read(log);
        for (log->First(); !log->Eof(); log->Next()) {
            const int action = log->UserAction->Value();
            // Only adding, editing, deleting and undo entries are listed.
            if (action != QelUserActionAdd && action != QelUserActionEdit && action != QelUserActionDelete
                && action != QelUserActionUndo)
                continue;
            if (log->Table->GetStringValue() != tableName || !FRecords.contains(log->ChangedRecord->Value()))
                continue;
            // The history row takes the log row's identifier, which OpenRow and Undo rely on.
            FHistory->AppendWithID(log->Cur());
            FHistory->UserAction->SetValue(action);
            FHistory->Cancelled->SetValue(log->Cancelled->Value());
            FHistory->DateTime->SetValue(log->CreateDateTime()->Value());
            FHistory->Details->SetValue(log->Details->Value());
            FHistory->Transaction->SetValue(log->Transaction->Value());
            FHistory->Post();
        }
        read.End();
        update.End();
    }
    // Recorded only after a complete fill, so SetFormShowing skips refills while the log is
    // unchanged.
    FDataVersion = log->TableVersion();
    if (FGridSubForm)
        FGridSubForm->SelectLastRecord();
}

void TCardHistorySubForm::OpenRow(const TID& AID)
{
    TLogTable* log = LogTable();
    if (log)
        EditFormExecuteOrActivate(log->EditFormExecute(), TEditFormParams::Create(log, AID));
}

void TCardHistorySubForm::Undo()
{
    if (!FGridSubForm)
        return;
    const TIDs ids = FGridSubForm->SelectedIDs();
    if (ids.isEmpty())
        return;
    // The before-undo handler runs even when the undo is then refused or fails.
    if (FOnBeforeUndo)
        FOnBeforeUndo();
    if (!TLogView::UndoActions(ids))
        return;
    if (FOnUndo)
        FOnUndo();
    else
        ShowMessageBox(GetLocalizedString(SHistoryNoHandler), GetLocalizedString(SInformation),
            MB_OK | MB_ICONINFORMATION);
}
