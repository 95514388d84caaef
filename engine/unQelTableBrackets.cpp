// The reference count, the read and update brackets, the walks over
// records and the notification lock of TQelTable.
#include "engine/unQelTable.h"

#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuUtils.h"
#include "engine/unQelCalcFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelIDFields.h"

#include <QSet>
#include <exception>
#include <utility>

namespace {

// Nested read brackets and nested update brackets a table allows.
constexpr int MaxReadLockCount = 512;
// Compared against FIDStackCount, so 512 nested BeginUpdate calls succeed and the next one throws.
constexpr int MaxUpdateLockCount = 512;

// Runs a closing step after a failure without letting its own failure hide
// the first one.
template <class TStep> void CloseQuietly(const QString& AWhat, TStep AStep)
{
    // Failures are logged, never rethrown. std::exception goes through WriteLogException and
    // anything else through WriteLogError.
    try {
        AStep();
    } catch (const std::exception& E) {
        WriteLogException(AWhat, E);
    } catch (...) {
        WriteLogError(AWhat);
    }
}

// A busy cursor unless the options say otherwise.
std::unique_ptr<TBusyCursor> BusyCursorFor(const TQelTableForEachOptions& AOptions)
{
    // The returned pointer owns the cursor, so it stays busy until the caller's pointer is
    // destroyed.
    if (AOptions.Contains(feoNoSetWaitCursor))
        return nullptr;
    return std::make_unique<TBusyCursor>();
}

} // namespace

// ---------------------------------------------------------------------------
// TNotifyLock

TNotifyLock::~TNotifyLock()
{
    // Runs only when End was not called. It logs instead of throwing because the destructor may
    // run during unwinding.
    if (FTable)
        CloseQuietly(FTable->ClassName() + QStringLiteral(".UnlockNotifies"),
            [this]() { FTable->UnlockNotifies(true); });
}

// FTable is cleared before unlocking, so the destructor never unlocks a second time, even when
// UnlockNotifies throws. Unlike the destructor, End lets that exception reach the caller.
void TNotifyLock::End()
{
    TQelCustomTable* table = FTable;
    FTable = nullptr;
    if (table)
        table->UnlockNotifies(true);
}

// ---------------------------------------------------------------------------
// TReadBracket, TUpdateBracket

TReadBracket::~TReadBracket()
{
    // Same pattern as TNotifyLock: the destructor closes quietly, End closes once and may throw.
    if (FTable)
        CloseQuietly(FTable->ClassName() + QStringLiteral(".EndRead"), [this]() { FTable->EndRead(); });
}

void TReadBracket::End()
{
    TQelTable* table = FTable;
    FTable = nullptr;
    if (table)
        table->EndRead();
}

// The restore-position choice made for the bracket is passed on to EndUpdate.
TUpdateBracket::~TUpdateBracket()
{
    if (FTable)
        CloseQuietly(FTable->ClassName() + QStringLiteral(".EndUpdate"),
            [this]() { FTable->EndUpdate(FRestorePosition); });
}

void TUpdateBracket::End()
{
    TQelTable* table = FTable;
    FTable = nullptr;
    if (table)
        table->EndUpdate(FRestorePosition);
}

// ---------------------------------------------------------------------------
// TTransactionScope, TEditGuard

TTransactionScope::TTransactionScope(IQelDataBaseServices* ADataBase, TQelTransactionPriority APriority)
    : FDataBase(ADataBase)
{
    // A null database starts no transaction, and End then does nothing.
    if (FDataBase)
        FDataBase->BeginTransaction(APriority);
}

void TTransactionScope::End()
{
    // std::exchange makes End run at most once. The pointer is cleared before EndTransaction, so a
    // failed commit is never retried.
    if (IQelDataBaseServices* dataBase = std::exchange(FDataBase, nullptr))
        dataBase->EndTransaction();
}

// Returns false after logging instead of throwing.
bool TTransactionScope::EndQuietly()
{
    try {
        End();
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("EndTransaction"), E);
        return false;
    } catch (...) {
        WriteLogError(QStringLiteral("EndTransaction"));
        return false;
    }
    return true;
}

TEditGuard::~TEditGuard()
{
    // Cancels only while an exception thrown after the guard was made is unwinding and the table
    // is inserting or editing. A normal exit leaves the edit open.
    if (std::uncaught_exceptions() > FUncaughtExceptions && (FTable->IsInserting() || FTable->IsEditing()))
        CloseQuietly(FTable->ClassName() + QStringLiteral(".Cancel"), [this]() { FTable->Cancel(); });
}

// ---------------------------------------------------------------------------
// References

void TQelTable::IncRefCount()
{
    // Only the first reference loads the table, and not when there is no database, while loading,
    // or while saving.
    ++FRefCount;
    if (FRefCount != 1 || !FDataBase || IsLoading() || FSaving > 0)
        return;
    // A failed load gives the reference back, so the next IncRefCount tries again.
    try {
        NeedLoaded();
    } catch (...) {
        --FRefCount;
        throw;
    }
}

void TQelTable::DecRefCount()
{
    // An unmatched release is logged and ignored rather than driving the count negative.
    if (FRefCount < 1) {
        WriteLogError(ClassName() + QStringLiteral(".DecRefCount RefCount"));
        return;
    }
    --FRefCount;
    // Dropping the last reference frees lookup caches.
    if (FRefCount == 0)
        ReleaseLookupCaches();
}

void TQelTable::CheckReferenced()
{
    // An unreferenced table used outside loading or saving is logged. It is then given a
    // reference, which loads it; nothing here releases that reference.
    if (FRefCount > 0 || IsLoading() || FSaving > 0)
        return;
    WriteLogError(ClassName() + QStringLiteral(".CheckReferenced RefCount"));
    IncRefCount();
}

// ---------------------------------------------------------------------------
// Read bracket

void TQelTable::BeginRead()
{
    // 512 nested read brackets are allowed; the next one is treated as a cycle.
    if (FReadLockCount >= MaxReadLockCount) {
        WriteLog(FTableName + QStringLiteral(".TableReadCycleError"));
        throw Exception(QStringLiteral("Table read cycle error"));
    }
    // Notifications stay locked until the matching EndRead.
    LockNotifies();
    // Changes caused by loading here are not reported.
    const TQelTableChanges remembered = FChanges;
    try {
        IncRefCount();
    } catch (...) {
        CloseQuietly(ClassName() + QStringLiteral(".BeginRead"), [this]() { UnlockNotifies(true); });
        throw;
    }
    // Restoring FChanges drops whatever the load in IncRefCount recorded.
    FChanges = remembered;
    ++FReadLockCount;
    // The current row is saved so EndRead can return to it; FPositionStackCount mirrors the stack
    // size.
    FPositionStack.push_back(FCurrentRecordIndex);
    FPositionStackCount = int(FPositionStack.size());
}

void TQelTable::EndRead()
{
    // An unmatched EndRead is logged and also leaves notifications locked.
    if (FReadLockCount < 1 || FPositionStack.empty()) {
        WriteLogError(ClassName() + QStringLiteral(".EndRead ReadLockCount"));
        return;
    }
    try {
        const int row = FPositionStack.back();
        FPositionStack.pop_back();
        FPositionStackCount = int(FPositionStack.size());
        // If records were removed and the saved row is now past the end, no record is current
        // (−1).
        SetCurrentRecordIndex(row < RecordCount() ? row : -1);
        --FReadLockCount;
        DecRefCount();
    } catch (...) {
        // Notifications are unlocked even when restoring fails, then the failure propagates.
        CloseQuietly(ClassName() + QStringLiteral(".EndRead"), [this]() { UnlockNotifies(true); });
        throw;
    }
    UnlockNotifies(true);
}

// ---------------------------------------------------------------------------
// Update bracket

void TQelTable::BeginUpdate()
{
    // An update inside a read bracket is logged but allowed.
    if (FReadLockCount > 0)
        WriteLogError(ClassName() + QStringLiteral(".BeginUpdate ReadLockCount"));
    if (FIDStackCount >= MaxUpdateLockCount)
        throw Exception(QStringLiteral("Table update cycle error"));
    // A transaction is begun only with a database and outside loading. The flag is stored per
    // bracket so EndUpdate commits exactly those it began.
    const bool transaction = FDataBase && !IsLoading();
    if (transaction)
        FDataBase->BeginTransaction(FTransactionsPriority);
    LockNotifies();
    try {
        IncRefCount();
    } catch (...) {
        // Undone in reverse order: the notification lock first, then the transaction.
        CloseQuietly(ClassName() + QStringLiteral(".BeginUpdate"), [this]() { UnlockNotifies(true); });
        if (transaction)
            CloseQuietly(
                ClassName() + QStringLiteral(".BeginUpdate"), [this]() { FDataBase->EndTransaction(); });
        throw;
    }
    // The current record's ID is saved for EndUpdate to locate again.
    FIDStack.append(Cur());
    FUpdateTransactions.push_back(transaction);
    FIDStackCount = int(FIDStack.size());
}

void TQelTable::EndUpdate(bool ARestorePosition)
{
    if (FReadLockCount > 0)
        WriteLogError(ClassName() + QStringLiteral(".EndUpdate ReadLockCount"));
    if (FIDStackCount < 1 || FIDStack.isEmpty()) {
        WriteLogError(ClassName() + QStringLiteral(".EndUpdate IDStackCount"));
        return;
    }
    // The ID and its transaction flag are popped together, keeping both stacks the same length.
    const TID id = FIDStack.takeLast();
    const bool transaction = FUpdateTransactions.back();
    FUpdateTransactions.pop_back();
    FIDStackCount = int(FIDStack.size());
    // Each closing step still runs after an earlier one fails. Only the first failure is rethrown
    // at the end.
    std::exception_ptr failure;
    try {
        if (ARestorePosition) {
            // An empty ID means no record was current at BeginUpdate, so none is current
            // afterwards.
            if (!id.isEmpty())
                Locate(id);
            else
                SetCurrentRecordIndex(-1);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The reference is released whether or not restoring succeeded.
    DecRefCount();
    // Listeners hear of the changes before the transaction is committed.
    try {
        UnlockNotifies(true);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // Commits only if this bracket began the transaction.
    if (transaction) {
        try {
            FDataBase->EndTransaction();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------
// Walks

void TQelTable::ForEach(
    const TTableRecordProcess& ARecordProcess, const TQelTableForEachOptions& AOptions, bool* ABreak)
{
    // The cursor is made before BeginUpdate and destroyed after EndUpdate. *ABreak is reset so a
    // callback can set it to stop.
    std::unique_ptr<TBusyCursor> busy = BusyCursorFor(AOptions);
    if (ABreak)
        *ABreak = false;
    BeginUpdate();
    try {
        // The records are those that exist now, each visited at most once:
        // a callback may delete other records or append new ones.
        const int count = RecordCount();
        TIDs ids;
        ids.reserve(count);
        QSet<TID> seen;
        bool byIDs = true;
        // Collecting stops at the first empty or repeated ID, which switches to the row walk. IDs
        // 5, 7, 5 do so at the third row.
        for (int row = 0; row < count && byIDs; ++row) {
            const TID id = FID->ValueAt(row);
            byIDs = !id.isEmpty() && !seen.contains(id);
            seen.insert(id);
            ids.append(id);
        }
        if (byIDs) {
            for (int i = 0; i < ids.size(); ++i) {
                // Records deleted before their turn are skipped.
                if (!Locate(ids[i]))
                    continue;
                ARecordProcess();
                // Pings on visits 0, 4, 8 and so on; a false Ping ends the walk.
                if (AOptions.Contains(feoProgressPing) && i % 4 == 0 && !TProgress::Ping())
                    break;
                if (ABreak && *ABreak)
                    break;
            }
        } else {
            // Records without an ID of their own: by rows, at most one call
            // per record that existed at the start.
            First();
            int calls = 0;
            // The call limit keeps appended records from extending the walk.
            while (!Eof() && calls < count) {
                const int before = RecordCount();
                ARecordProcess();
                ++calls;
                if (AOptions.Contains(feoProgressPing) && FCurrentRecordIndex % 4 == 0 && !TProgress::Ping())
                    break;
                if (ABreak && *ABreak)
                    break;
                // When the callback changed the record count, the position is left where the
                // callback put it instead of moving on.
                if (RecordCount() == before)
                    Next();
            }
        }
    } catch (...) {
        // EndUpdate still restores the position; its own failure is logged so the callback's
        // exception is the one rethrown.
        CloseQuietly(ClassName() + QStringLiteral(".ForEach"), [this]() { EndUpdate(true); });
        throw;
    }
    EndUpdate(true);
}

// Makes each listed record current in turn and calls ARecordProcess (or
// ARecordProcessUnlocated with the ID of a record that does not exist); the
// caller holds the bracket.
static void VisitRecords(TQelTable& ATable, const TIDs& AIDs, const TTableRecordProcess& ARecordProcess,
    const TTableUnlocatedRecordProcess& ARecordProcessUnlocated, const TQelTableForEachOptions& AOptions)
{
    // The ping follows the list index, so an unlocated ID counts toward every fourth ping too.
    for (int i = 0; i < AIDs.size(); ++i) {
        if (ATable.Locate(AIDs[i]))
            ARecordProcess();
        else if (ARecordProcessUnlocated)
            ARecordProcessUnlocated(AIDs[i]);
        if (AOptions.Contains(feoProgressPing) && i % 4 == 0 && !TProgress::Ping())
            break;
    }
}

void TQelTable::ForEach(const TIDs& AIDs, const TTableRecordProcess& ARecordProcess,
    const TTableUnlocatedRecordProcess& ARecordProcessUnlocated, const TQelTableForEachOptions& AOptions)
{
    // An empty list opens no bracket, shows no cursor and starts no transaction.
    if (AIDs.isEmpty())
        return;
    std::unique_ptr<TBusyCursor> busy = BusyCursorFor(AOptions);
    BeginUpdate();
    try {
        VisitRecords(*this, AIDs, ARecordProcess, ARecordProcessUnlocated, AOptions);
    } catch (...) {
        CloseQuietly(ClassName() + QStringLiteral(".ForEach"), [this]() { EndUpdate(true); });
        throw;
    }
    EndUpdate(true);
}

void TQelTable::ForEachRead(const TTableRecordProcess& ARecordProcess,
    const TQelTableForEachOptions& AOptions, TDateTime AActualOnDate, bool* ABreak)
{
    std::unique_ptr<TBusyCursor> busy = BusyCursorFor(AOptions);
    if (ABreak)
        *ABreak = false;
    BeginRead();
    try {
        // Reading appends nothing; should a callback do so anyway, the
        // walk still ends at the record that was last when it began.
        const int last = RecordCount() - 1;
        First();
        while (!Eof() && FCurrentRecordIndex <= last) {
            // A zero date visits every record; any other date visits only records actual on it.
            if (AActualOnDate == 0 || CurrentIsActualOnDate(AActualOnDate, false))
                ARecordProcess();
            if (AOptions.Contains(feoProgressPing) && FCurrentRecordIndex % 4 == 0 && !TProgress::Ping())
                break;
            if (ABreak && *ABreak)
                break;
            Next();
        }
    } catch (...) {
        CloseQuietly(ClassName() + QStringLiteral(".ForEachRead"), [this]() { EndRead(); });
        throw;
    }
    EndRead();
}

void TQelTable::ForEachRead(const TIDs& AIDs, const TTableRecordProcess& ARecordProcess,
    const TTableUnlocatedRecordProcess& ARecordProcessUnlocated, const TQelTableForEachOptions& AOptions)
{
    if (AIDs.isEmpty())
        return;
    std::unique_ptr<TBusyCursor> busy = BusyCursorFor(AOptions);
    BeginRead();
    try {
        VisitRecords(*this, AIDs, ARecordProcess, ARecordProcessUnlocated, AOptions);
    } catch (...) {
        CloseQuietly(ClassName() + QStringLiteral(".ForEachRead"), [this]() { EndRead(); });
        throw;
    }
    EndRead();
}

// ---------------------------------------------------------------------------
// Lookups and data changes

void TQelTable::ReleaseLookupCaches()
{
    // Walks a copy of the list, releasing items only where the field's Calc is a TQelFieldLookup.
    const std::vector<TQelField*> fields = FLookupFields;
    for (TQelField* field : fields)
        if (auto* lookup = dynamic_cast<TQelFieldLookup*>(field->Calc()))
            lookup->ReleaseItems();
}

void TQelTable::DataChanged()
{
    // The base class is notified first; data changing inside a read bracket is logged.
    TQelCustomTable::DataChanged();
    if (FReadLockCount > 0)
        WriteLogError(ClassName() + QStringLiteral(".DataChanged ReadLockCount"));
    // The flag stops refreshes caused by this refresh from recursing.
    if (FReferencedByLookupFieldsRefreshing || FReferencedByLookupFields.empty())
        return;
    FReferencedByLookupFieldsRefreshing = true;
    try {
        const std::vector<TQelField*> fields = FReferencedByLookupFields;
        for (TQelField* field : fields) {
            TQelTable* table = field->Table();
            // Fields that are already calculating, or whose table is incrementing references, keep
            // their values.
            if (field->Active() && field->Calc() && !field->Calc()->Calculating() && table
                && table->FRefToIncrementing == 0)
                field->ResetAllValuesCalculated();
        }
    } catch (...) {
        // The flag is cleared on failure so later changes still refresh dependent fields.
        FReferencedByLookupFieldsRefreshing = false;
        throw;
    }
    FReferencedByLookupFieldsRefreshing = false;
}
