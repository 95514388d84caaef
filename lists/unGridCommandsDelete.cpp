// The grid commands that change many records in one transaction: delete
// (with the delete confirmation and the delete dialog), unite selected
// records, archive and load archives. Every bracket a command opens (the
// transaction, the table update, the log lock, the edit-cancel switch, the
// progress window, the busy cursor) is a guard, closed also on failure.
#include "lists/unGridCommands.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuStdRES.h"
#include "common/cuUtils.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableHooks.h"
#include "lists/unDeleteRecordForm.h"
#include "lists/unGridFilters.h"
#include "lists/unGridForm.h"
#include "lists/unGridSubForm.h"
#include "lists/unToArchiveForm.h"
#include "shell/base/unSettings.h"
#include "shell/base/unUtils.h"

#include <QItemSelectionModel>
#include <QSet>
#include <memory>

namespace {

const TLocalizedText SDeleteRecordQuestion { u"Delete record?", u"Удалить запись?" };
const TLocalizedText SDeleteRecordsQuestion { u"Delete selected records (%1)?",
    u"Удалить выделенные записи (%1)?" };
const TLocalizedText SPrepareToDelete { u"Prepare to delete records...", u"Подготовка к удалению..." };
const TLocalizedText SDeletingRecords { u"Deleting records...", u"Удаление записей..." };
const TLocalizedText SRecordsNotChanged { u"Records you may not change were left as they were (%1):",
    u"Записи, которые вам нельзя изменять, оставлены без изменений (%1):" };
const TLocalizedText SAndMore { u"... and %1 more", u"... и ещё %1" };
const TLocalizedText SArchiveCaption { u"Archive", u"Архив" };
const TLocalizedText SArchivingProgress { u"Moving records into the archive...",
    u"Помещение записей в архив..." };
const TLocalizedText SUnarchivingProgress { u"Taking records out of the archive...",
    u"Извлечение записей из архива..." };
// The journal entries: written in the language of the computer that acts.
const TLocalizedText SArchivingLog { u"Moving records into the archive", u"Помещение записей в архив" };
const TLocalizedText SUnarchivingLog { u"Taking records out of the archive",
    u"Извлечение записей из архива" };
const TLocalizedText SRecordsMarked { u"Records marked: %1", u"Отмечено записей: %1" };
const TLocalizedText SLoadArchivesQuestion {
    u"Do you really want to load the records kept in the archive?\nThis may take a long time",
    u"Действительно загрузить записи, находящиеся в архиве?\nЭто может занять продолжительное время"
};
const TLocalizedText SLoadingArchives { u"Loading the archived records...", u"Загрузка архивных записей..." };
const TLocalizedText SUniteTargetCaption { u"Choose the record to merge the selected ones into",
    u"Выберите запись, в которую следует объединить выделенные" };
const TLocalizedText SUniteQuestion {
    u"Do you really want to merge the selected records (%1) into one?\n\nThey are merged throughout the "
    u"database.",
    u"Действительно объединить выделенные записи (%1) в одну?\n\nОбъединение будет выполнено во всей базе "
    u"данных."
};
const TLocalizedText SUnitingRecords { u"Merging records", u"Объединение записей" };
const TLocalizedText SUniteDone { u"Done", u"Выполнение завершено" };

// The refused records a message names one by one; the rest are counted.
constexpr int RefusedRecordsShown = 20;

// More records than this show a progress window.
constexpr int ProgressRecordCount = 99;
// Journal code of an edit.
constexpr int UserActionEdit = 5;

// A progress run for a scope; none when not AShow.
class TOptionalProgress
{
public:
    TOptionalProgress(bool AShow, const QString& AText, TProgressOptions AOptions)
    {
        if (!AShow)
            return;
        FRun = std::make_unique<TProgressRun>(QString(), AOptions);
        TProgress::SetProgress(AText);
    }
    bool Shown() const { return bool(FRun); }

private:
    std::unique_ptr<TProgressRun> FRun;
};

// Edit-cancel switched off on the table for a scope.
class TNoCancelOnEditGuard
{
public:
    explicit TNoCancelOnEditGuard(TQelTable* ATable)
        : FTable(ATable)
        , FBefore(ATable->NoCancelOnEdit())
    {
        FTable->SetNoCancelOnEdit(true);
    }
    ~TNoCancelOnEditGuard() { FTable->SetNoCancelOnEdit(FBefore); }
    TNoCancelOnEditGuard(const TNoCancelOnEditGuard&) = delete;
    TNoCancelOnEditGuard& operator=(const TNoCancelOnEditGuard&) = delete;

private:
    TQelTable* FTable;
    bool FBefore;
};

// The journal of a table (or of the database) locked for a scope; the
// normal end may write one entry.
class TTableLoggingGuard
{
public:
    explicit TTableLoggingGuard(TQelTable* ATable)
        : FTable(ATable)
    {
        FTable->LockLogging();
    }
    ~TTableLoggingGuard()
    {
        if (FLocked)
            FTable->UnlockLogging();
    }
    TTableLoggingGuard(const TTableLoggingGuard&) = delete;
    TTableLoggingGuard& operator=(const TTableLoggingGuard&) = delete;
    // Unlocks with one entry when ADetails is not empty.
    void End(const QString& ADetails)
    {
        FLocked = false;
        if (ADetails.isEmpty())
            FTable->UnlockLogging();
        else
            FTable->UnlockLogging(UserActionEdit, TID(), ADetails);
    }

private:
    TQelTable* FTable;
    bool FLocked = true;
};

// The user log of the table's database locked for a scope; the normal end
// writes one edit entry for the table.
class TDataBaseLoggingGuard
{
public:
    explicit TDataBaseLoggingGuard(TQelTable* ATable)
        : FDataBase(ATable->IsIndependent() ? nullptr : ATable->DataBase())
    {
        if (FDataBase)
            FDataBase->LockLogging();
    }
    ~TDataBaseLoggingGuard()
    {
        if (FDataBase)
            FDataBase->UnlockLogging();
    }
    TDataBaseLoggingGuard(const TDataBaseLoggingGuard&) = delete;
    TDataBaseLoggingGuard& operator=(const TDataBaseLoggingGuard&) = delete;
    void End(TQelTable* ATable, const QString& AText)
    {
        if (TQelDataBase* dataBase = std::exchange(FDataBase, nullptr))
            dataBase->UnlockLogging(UserActionEdit, ATable, TID(), AText);
    }

private:
    TQelDataBase* FDataBase;
};

QString JoinIDs(const TIDs& AIDs)
{
    return QStringList(AIDs.begin(), AIDs.end()).join(u',');
}

} // namespace

bool ConfirmDeleteRecords(TQelTable* ATable, const TIDs& AIDs)
{
    QString text;
    if (AIDs.size() < 2) {
        TReadBracket read(ATable);
        ATable->Locate(AIDs.isEmpty() ? TID() : AIDs.first(), { qtloRaiseException });
        const QString name = ATable->CurrentDisplayName();
        read.End();
        if (!name.startsWith(QLatin1String("ID ")))
            text = name + QStringLiteral("...\n\n");
        text += GetLocalizedString(SDeleteRecordQuestion);
    } else {
        text = FormatLocalizedString(SDeleteRecordsQuestion, { IntToStrGrouped(int(AIDs.size())) });
    }
    return ShowMessageBox(text, GetLocalizedString(SWarning), MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}

void ShowRecordsNotChanged(const QStringList& ARefused)
{
    if (ARefused.isEmpty())
        return;
    QStringList lines { FormatLocalizedString(
        SRecordsNotChanged, { IntToStrGrouped(int(ARefused.size())) }) };
    lines << ARefused.mid(0, RefusedRecordsShown);
    if (ARefused.size() > RefusedRecordsShown)
        lines << FormatLocalizedString(
            SAndMore, { IntToStrGrouped(int(ARefused.size()) - RefusedRecordsShown) });
    ShowMessageBox(lines.join(u'\n'), GetLocalizedString(SWarning), MB_OK | MB_ICONEXCLAMATION);
}

// ---------------------------------------------------------------------------
// Delete

void TGridCommands::Delete()
{
    TQelTable* table = FGrid->Table();
    // A record being added is only cancelled; an edit in progress is cancelled
    // before deleting.
    if (table->IsInserting()) {
        FGrid->Cancel();
        return;
    }
    if (table->IsEditing())
        FGrid->Cancel();
    // The selected records, else the current one; the page may change the list.
    const TID current = table->Cur();
    TIDs ids = FGrid->SelectedIDs();
    const bool selected = !ids.isEmpty();
    if (ids.isEmpty() && !current.isEmpty())
        ids << current;
    if (FGrid->OnBeforeDeleting)
        FGrid->OnBeforeDeleting(FGrid, ids);
    if (ids.isEmpty())
        return;
    // Every record is checked for the delete right before anything is deleted;
    // a long check shows a progress the user may cancel.
    {
        TOptionalProgress progress(
            ids.size() > ProgressRecordCount, GetLocalizedString(SPrepareToDelete), { poAllowCancel });
        TQelTableForEachOptions options;
        if (progress.Shown())
            options.Include(feoProgressPing);
        table->ForEachRead(
            ids, [table] { table->CurrentCheckDeleteAccess(true); }, nullptr, options);
        if (progress.Shown() && TProgress::Cancelled())
            return;
    }
    const TGridFormOptions& gridOptions = FGrid->Options();
    // A table without actuality dates, or a grid that deletes without asking,
    // deletes the records for good, in one transaction.
    if (!table->ActualFrom() || gridOptions.Contains(gfoDeleteWithoutConfirm)) {
        if (!gridOptions.Contains(gfoDeleteWithoutConfirm) && !ConfirmDeleteRecords(table, ids))
            return;
        try {
            TTransactionScope transaction(table->DataBase(), table->TransactionsPriority());
            bool handled = false;
            if (FGrid->OnDeleting)
                FGrid->OnDeleting(FGrid, ids, handled);
            if (!handled)
                DeleteRecordsReal(ids);
            transaction.End();
        } catch (...) {
            ReturnToRecordsAsked(ids, selected, current);
            throw;
        }
        return;
    }
    // Otherwise the user chooses between deleting for good and ending the
    // records' actuality at a date.
    bool deleteReal = false;
    TDateTime actualTo = 0;
    if (!DeleteRecordFormExecute(table, ids, deleteReal, actualTo))
        return;
    bool marked = false;
    try {
        TTransactionScope transaction(table->DataBase(), table->TransactionsPriority());
        bool handled = false;
        if (FGrid->OnDeleting)
            FGrid->OnDeleting(FGrid, ids, handled);
        if (!handled) {
            if (deleteReal) {
                DeleteRecordsReal(ids);
            } else {
                DeleteLinkedRecords(ids, actualTo);
                marked = true;
            }
        }
        transaction.End();
    } catch (...) {
        ReturnToRecordsAsked(ids, selected, current);
        throw;
    }
    if (marked && !AppSettings().ShowDeletedRecords)
        FGrid->Fill(false);
}

void TGridCommands::ReturnToRecordsAsked(const TIDs& AIDs, bool ASelected, const TID& ACurrent)
{
    // Only the records the table still holds (a failure before the commit
    // may leave some deleted, the commit written).
    TQelTable* table = FGrid->Table();
    try {
        if (!ASelected) {
            FGrid->ReturnToRecord(ACurrent);
            return;
        }
        TIDs held;
        {
            TReadBracket read(table);
            for (const TID& id : AIDs)
                if (id != ACurrent && table->Locate(id))
                    held << id;
            // The row she was on, when asked for, comes last: it becomes
            // the current row.
            if (AIDs.contains(ACurrent) && table->Locate(ACurrent))
                held << ACurrent;
            read.End();
        }
        if (!held.isEmpty())
            FGrid->SetSelectedIDs(held);
    } catch (const std::exception& E) {
        WriteLogException(table->TableName() + QStringLiteral(".ReturnToRecordsAsked"), E);
    }
}

void TGridCommands::DeleteRecordsReal(const TIDs& AIDs)
{
    TQelTable* table = FGrid->Table();
    WriteLog(table->TableName() + QStringLiteral(".DeleteRecordsReal ") + JoinIDs(AIDs));
    TOptionalProgress progress(AIDs.size() > ProgressRecordCount, GetLocalizedString(SDeletingRecords), {});
    // The nearest record that stays: forward from the focused node, then back.
    const QSet<TID> deleting(AIDs.begin(), AIDs.end());
    TID keep;
    {
        const std::vector<TGridNode*> nodes = FGrid->AllNodes();
        TGridNode* focused = FGrid->FocusedNode();
        const auto it = std::find(nodes.begin(), nodes.end(), focused);
        const int from = it == nodes.end() ? 0 : int(it - nodes.begin());
        for (int i = from; i < int(nodes.size()) && keep.isEmpty(); ++i) {
            const TID id = FGrid->NodeID(nodes[size_t(i)]);
            if (!deleting.contains(id))
                keep = id;
        }
        for (int i = from - 1; i >= 0 && keep.isEmpty(); --i) {
            const TID id = FGrid->NodeID(nodes[size_t(i)]);
            if (!deleting.contains(id))
                keep = id;
        }
    }
    {
        ++FGrid->FSelectLockCount;
        FGrid->TreeList->selectionModel()->clearSelection();
        FGrid->FSelectionOrder.clear();
        --FGrid->FSelectLockCount;
    }
    TNotifyLock lock(table);
    // The bar moves as the records go, as the other long commands show it.
    table->DeleteRecords(AIDs, { feoProgressPing, feoProgressBar });
    if (!keep.isEmpty())
        table->Locate(keep);
    lock.End();
    if (FGrid->OnDeleted)
        FGrid->OnDeleted(FGrid, AIDs);
}

void TGridCommands::DeleteLinkedRecords(const TIDs& AIDs, TDateTime AActualTo)
{
    TQelTable* table = FGrid->Table();
    WriteLog(table->TableName() + QStringLiteral(".DeleteLinkedRecords ") + JoinIDs(AIDs));
    table->ForEach(AIDs, [table, AActualTo] {
        TEditGuard edit(table);
        table->Edit();
        table->ActualTo()->SetValue(AActualTo);
        table->Post();
    });
}

// ---------------------------------------------------------------------------
// Archive and load archives

void TGridCommands::Archive()
{
    FGrid->Post();
    // The records the grid shows now, by identifier: the dialog and the
    // progress let events through, and a record index may point elsewhere
    // once the table changed meanwhile.
    const TIDs shown = FGrid->VisibleIDs();
    bool intoArchive = true;
    if (!ToArchiveFormExecute(GetLocalizedString(SArchiveCaption), intoArchive))
        return;
    TQelTable* table = FGrid->Table();
    const QString text = GetLocalizedString(intoArchive ? SArchivingProgress : SUnarchivingProgress);
    const int target = intoArchive ? 1 : 0;
    TIDs ids;
    QStringList refused;
    {
        TProgressRun progress;
        const int total = table->RecordCount() / 50;
        TTransactionScope transaction(table->DataBase(), table->TransactionsPriority());
        TNoCancelOnEditGuard noCancel(table);
        TTableLoggingGuard logging(table);
        TUpdateBracket update(table);
        TQelIntegerField* inArchive = table->InArchive();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (i % 50 == 0)
                TProgress::SetProgress(text, int(i / 50), total);
            else
                TProgress::Ping();
            if (!table->Locate(shown[i]))
                continue;
            const int index = table->CurrentRecordIndex();
            const int value = inArchive && inArchive->HasValueAt(index) ? inArchive->ValueAt(index) : 0;
            if (value == target)
                continue;
            // Marking writes the record: one the user may not change stays.
            const QString refusal = table->CurrentWriteRefusal();
            if (refusal.isEmpty())
                ids << table->ID()->ValueAt(index);
            else
                refused << refusal;
        }
        table->MarkRecordsToArchive(ids, target);
        update.End();
        logging.End(
            ids.isEmpty() ? QString() : GetLocalizedString(intoArchive ? SArchivingLog : SUnarchivingLog));
        transaction.End();
    }
    ShowBalloonMessage(FormatLocalizedString(SRecordsMarked, { IntToStrGrouped(int(ids.size())) }));
    ShowRecordsNotChanged(refused);
}

void TGridCommands::LoadArchives()
{
    FGrid->Post();
    if (ShowMessageBox(GetLocalizedString(SLoadArchivesQuestion), GetLocalizedString(SConfirmation),
            MB_OKCANCEL | MB_ICONQUESTION)
        != IDOK)
        return;
    {
        TProgressRun progress;
        TProgress::SetProgress(GetLocalizedString(SLoadingArchives));
        FGrid->Table()->NeedArchivesLoaded();
    }
    UpdateLoadArchives();
}

// ---------------------------------------------------------------------------
// Unite and the linked-record selection (the record selection dialog)

void TGridCommands::UniteSelectedRecords()
{
    FGrid->Post();
    TQelTable* table = FGrid->Table();
    TIDs ids = FGrid->SelectedIDs();
    if (ids.size() < 2)
        return;
    const TIDs selected = ids;
    TGridFormData data = TGridFormData::CreateForSelectForm(false, { gfoSelectFormWithoutCreateRecords });
    data.InitializingProc = [selected](TGridSubForm* AGrid) {
        AGrid->GridFilters()->AddIDs(selected, gfkInternal, agfmInclude, false);
    };
    TID target = selected.first();
    const bool chosen
        = SelectRecordFormExecute(GetLocalizedString(SUniteTargetCaption), table, target, &data);
    FGrid->SetSelectedIDs(selected);
    if (!chosen || target.isEmpty())
        return;
    ids.removeAll(target);
    table->ForEachRead(ids, [table] { table->CurrentCheckDeleteAccess(true); });
    // The target takes the others' notes: the user must be allowed to change it.
    table->ForEachRead({ target }, [table] { table->CurrentCheckWriteAccess(true); });
    const QString text = FormatLocalizedString(SUniteQuestion, { IntToStrGrouped(int(ids.size()) + 1) });
    if (ShowMessageBox(text, GetLocalizedString(SWarning), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    const QString title = GetLocalizedString(SUnitingRecords);
    const bool allowLoadArchives = CurrentUserSession().HasReadAccess(QStringLiteral("All.LoadArchives"));
    bool cancelled = false;
    {
        TProgressRun progress(title, { poAllowCancel });
        TTransactionScope transaction(table->DataBase(), qtpNormal);
        TDataBaseLoggingGuard logging(table);
        TUpdateBracket update(table);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            TProgress::SetProgress(int(i), int(ids.size()));
            table->UniteRecords(ids[i], target, allowLoadArchives);
            if (!TProgress::Ping()) {
                cancelled = true;
                break;
            }
        }
        update.End();
        logging.End(table, title);
        transaction.End();
    }
    FGrid->SetSelectedIDs({ target });
    if (!cancelled)
        ShowBalloonMessage(GetLocalizedString(SUniteDone));
}

bool TGridCommands::SelectLinkedRecord(TQelTable* ATable, const TIDs& AIDs, TID& AID)
{
    TGridFormData data = TGridFormData::CreateForSelectForm(
        false, { gfoHideFastFilters, gfoSelectFormWithoutCreateRecords });
    data.InitializedProc = [AIDs](TGridSubForm* AGrid) {
        AGrid->GridFilters()->AddIDs(AIDs, gfkInternal, agfmInclude, false);
    };
    TID id;
    if (!SelectRecordFormExecute(ATable->TableCaption(), ATable, id, &data) || id.isEmpty())
        return false;
    AID = id;
    return true;
}
