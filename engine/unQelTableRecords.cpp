// The records of TQelTable: the cursor, appending, editing, posting,
// cancelling and deleting with the transaction actions and journal entries
// they write, and the locate family.
#include "engine/unQelTable.h"

#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuUtils.h"
#include "common/unDateTime.h"
#include "engine/cuTable.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelTransactions.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace {

// The message LocateFailed throws when qtloRaiseException is given; GetLocalizedString picks one
// of the two texts.
inline constexpr TLocalizedText SRecordNotFound {
    u"Record not found in the data base.\r\n\r\nPossibly it was deleted or archived.",
    u"Запись не найдена в базе данных.\r\n\r\nВозможно, запись была удалена или находится в архиве."
};
// Put after the new text of an edited field in the journal, %1 being the old text: a price edited
// from 10 to 12 reads "Price: 12 (was 10)".
inline constexpr TLocalizedText SWasValue { u"(was %1)", u"(было %1)" };

// The IDs of a reference list as a sorted set, for comparing marks.
TIDs SortedUnique(TIDs AIDs)
{
    // Order and repeats do not count, so [B, A, A] and [A, B] compare equal and only a real change
    // of the mark set makes AfterPost call CurrentMarksChanged.
    std::sort(AIDs.begin(), AIDs.end());
    AIDs.erase(std::unique(AIDs.begin(), AIDs.end()), AIDs.end());
    return AIDs;
}

// The field holds a value for the Add's journal text (Boolean: True).
bool FieldHasValueForLog(TQelField* AField)
{
    // A Boolean field is judged by its value rather than by HasValue, so a False flag adds nothing
    // to the Add's journal text.
    if (auto* flag = dynamic_cast<TQelBooleanField*>(AField))
        return flag->Value();
    return AField->HasValue();
}

TDateTimeObject& ProgramClock()
{
    // The clock DateTimeObject returns is used when there is one; otherwise a local clock made on
    // first use and kept for later calls.
    if (TDateTimeObject* clock = DateTimeObject())
        return *clock;
    static TDateTimeObject localClock;
    return localClock;
}

// The first row reached from ARow through ALinks that leads to itself (a
// row left in place) or lies past an end of the table. The rows passed then
// lead straight to it: a run of deleted rows is walked once, not once per
// Delete.
int FollowKept(std::vector<int>& ALinks, int ARow)
{
    // Example: rows 2 and 3 deleted, links[2] = 1 and links[3] = 2, row 1 kept: from 3 the walk
    // goes 3, 2, 1 and returns 1. A deleted row 0 has the link -1, so the walk stops at -1, below
    // the table.
    int row = ARow;
    while (row >= 0 && row < int(ALinks.size()) && ALinks[row] != row)
        row = ALinks[row];
    // Each row passed is pointed straight at the result, so in the example links[3] and links[2]
    // both become 1 and the next call from either takes one step.
    for (int passed = ARow; passed != row;)
        passed = std::exchange(ALinks[passed], row);
    return row;
}

} // namespace

// The deleter of knot holders such as the before-images: a knot is released through FreeObject,
// not with delete.
void TKnotFree::operator()(TKnot* AKnot) const noexcept
{
    FreeObject(AKnot);
}

// ---------------------------------------------------------------------------
// Cursor

int TQelTable::RecordCount() const
{
    // A table with no record storage counts as empty.
    return FTable ? FTable->RecordCount() : 0;
}

void TQelTable::SetCurrentRecordIndex(int AValue)
{
    // A negative index (no record) sets both Bof and Eof; any real row clears them, so First and
    // Last set their flag after this call.
    FCurrentRecordIndex = AValue;
    FBof = AValue < 0;
    FEof = AValue < 0;
    // Under a read lock the index changes silently.
    if (FReadLockCount > 0)
        return;
    // A pending change of the current record's data is reported along with the new index as
    // qtcData.
    if (FChanges.Contains(qtcCurrentRecordData))
        Changed({ qtcCurrentIndex, qtcData });
    else
        Changed({ qtcCurrentIndex });
}

void TQelTable::First()
{
    CheckReferenced();
    // On an empty table the cursor and the flags stay as they were.
    if (RecordCount() == 0)
        return;
    SetCurrentRecordIndex(0);
    // Set after SetCurrentRecordIndex, which puts FBof to false for row 0.
    FBof = true;
}

void TQelTable::Last()
{
    CheckReferenced();
    if (RecordCount() == 0)
        return;
    SetCurrentRecordIndex(RecordCount() - 1);
    // Set after SetCurrentRecordIndex, which clears FEof for any real row.
    FEof = true;
}

void TQelTable::Next()
{
    CheckReferenced();
    // On the last row the cursor stays and only Eof is set, so a loop until Eof visits the last
    // row and then ends.
    if (FCurrentRecordIndex < RecordCount() - 1)
        SetCurrentRecordIndex(FCurrentRecordIndex + 1);
    else
        FEof = true;
}

void TQelTable::Prior()
{
    CheckReferenced();
    // On row 0, or with no current row, only Bof is set and the cursor does not move.
    if (FCurrentRecordIndex <= 0)
        FBof = true;
    else
        SetCurrentRecordIndex(FCurrentRecordIndex - 1);
}

TID TQelTable::Cur()
{
    // An empty ID when the table has no ID field or the cursor is on no row.
    if (!FID || FCurrentRecordIndex < 0 || FCurrentRecordIndex >= RecordCount())
        return TID();
    return FID->ValueAt(FCurrentRecordIndex);
}

// ---------------------------------------------------------------------------
// Appending and editing

void TQelTable::Append()
{
    // The new record gets a freshly generated ID.
    AppendWithID(GenerateUniqueID());
}

void TQelTable::AppendWithID(const TID& AID)
{
    // A read lock is only logged; the append goes ahead.
    if (FReadLockCount > 0)
        WriteLogError(ClassName() + QStringLiteral(".AppendWithID ReadLockCount"));
    CheckReferenced();
    TNotifyLock lock(this);
    BeforeInsert();
    // The row is added and marked as inserting, and the cursor put on it, before InitNewRecord, so
    // the default values land in the new row.
    const int row = FTable->AddRecord();
    FInsertingIndex = row;
    Changed({ qtcRecordCount, qtcState });
    SetCurrentRecordIndex(row);
    InitNewRecord();
    // The ID is set after the defaults, so it is the value the record keeps even if InitNewRecord
    // gave the ID field one.
    FID->SetValue(AID);
    lock.End();
}

void TQelTable::ReshapeRows(const std::vector<int>& ARemoved, const std::vector<int>& AInserted)
{
    if (ARemoved.empty() && AInserted.empty())
        return;
    // Each list must rise strictly and stay inside its count: ARemoved within the rows now,
    // AInserted within the rows after the change. With 5 rows, removing {1, 3} and inserting {0,
    // 4} leaves 5 rows, so inserted rows may go up to 4.
    const auto check = [](const std::vector<int>& ARows, int ACount) {
        int last = -1;
        for (const int row : ARows) {
            if (row <= last || row >= ACount)
                throw EListError(QStringLiteral("List index out of bounds (%1)").arg(row));
            last = row;
        }
    };
    check(ARemoved, RecordCount());
    check(AInserted, RecordCount() - int(ARemoved.size()) + int(AInserted.size()));
    CheckReferenced();
    TNotifyLock lock(this);
    // Deferred blocks address records by row: decode them before the rows
    // move.
    for (TQelField* field : FDataFields)
        if (field->DeferredData())
            field->LoadDeferredData(-1);
    // A row inserted at AInserted[j] has j inserted rows below it and
    // AInserted[j] - j kept ones: a kept row moves up by the inserted rows
    // with at most its own number of kept rows below them.
    std::vector<int> keptBelowInserted(AInserted.size());
    for (size_t j = 0; j < AInserted.size(); ++j)
        keptBelowInserted[j] = AInserted[j] - int(j);
    // Maps a row of the table as it is now to its row after the change, or -1 when the row is
    // removed or out of range. Example: 5 rows, removed {1, 3}, inserted {0, 4}, keptBelowInserted
    // [0, 3]: row 2 is kept row 1, one value (0) is at most 1, so it lands on row 2; row 4 is kept
    // row 2 and lands on row 3.
    const auto moved = [&](int ARow) {
        if (ARow < 0 || ARow >= RecordCount() || std::binary_search(ARemoved.begin(), ARemoved.end(), ARow))
            return -1;
        const int kept
            = ARow - int(std::lower_bound(ARemoved.begin(), ARemoved.end(), ARow) - ARemoved.begin());
        return kept
            + int(std::upper_bound(keptBelowInserted.begin(), keptBelowInserted.end(), kept)
                - keptBelowInserted.begin());
    };
    // Every position is mapped before any row moves, since moved tests against the record count
    // before the change.
    const int current = moved(FCurrentRecordIndex);
    FInsertingIndex = moved(FInsertingIndex);
    FEditingIndex = moved(FEditingIndex);
    for (int& row : FForgottenRows)
        row = moved(row);
    // Rows of the removal batch that this call removed leave the batch's list.
    FForgottenRows.erase(std::remove(FForgottenRows.begin(), FForgottenRows.end(), -1), FForgottenRows.end());
    if (!ARemoved.empty()) {
        // The ID field forgets the removed rows and hears of their removal before the records go,
        // and of inserted rows after the records exist.
        for (const int row : ARemoved)
            FID->ForgetRow(row);
        FID->RowsDeleted(ARemoved);
        FTable->DeleteRecordSet(ARemoved);
    }
    if (!AInserted.empty()) {
        FTable->InsertRecordSet(AInserted);
        FID->RowsInserted(AInserted);
    }
    // Inside a removal batch the links and counts refer to rows as they were: they are made again
    // from the mapped FForgottenRows.
    if (FRemovalBatch > 0)
        RelinkForgottenRows();
    // The cursor goes to its record's new row, or to none when its record was removed.
    SetCurrentRecordIndex(current);
    Changed({ qtcRecordCount });
    lock.End();
}

// No record is added: the existing row ARow becomes the record being inserted and gets new record
// values and AID, as a row AppendWithID adds would.
void TQelTable::InsertIntoRow(int ARow, const TID& AID)
{
    // A row that does not exist is logged and nothing changes.
    if (ARow < 0 || ARow >= RecordCount()) {
        WriteLogError(ClassName() + QStringLiteral(".InsertIntoRow RecordIndex"));
        return;
    }
    // A read lock is only logged; the insert goes ahead.
    if (FReadLockCount > 0)
        WriteLogError(ClassName() + QStringLiteral(".InsertIntoRow ReadLockCount"));
    CheckReferenced();
    TNotifyLock lock(this);
    BeforeInsert();
    FInsertingIndex = ARow;
    Changed({ qtcRecordCount, qtcState });
    SetCurrentRecordIndex(ARow);
    InitNewRecord();
    FID->SetValue(AID);
    lock.End();
}

std::vector<int> TQelTable::RowsLeftForRemoval() const
{
    // A copy: the batch's own list stays unsorted and may hold a row twice; the result is sorted
    // with each row once.
    std::vector<int> rows = FForgottenRows;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void TQelTable::BeforeInsert()
{
    ResetModified();
}

void TQelTable::InitNewRecord()
{
    // Loaded and imported records keep their values as given: no defaults.
    if (IsLoading() || FImporting > 0)
        return;
    // Both moments are read once, so every field of the new record gets the same time.
    TDateTimeObject& clock = ProgramClock();
    const TDateTime localNow = clock.LocalDateTime();
    const TDateTime gmtNow = clock.GMTDateTime();
    const std::vector<TQelField*> fields = FDataFields;
    for (TQelField* field : fields) {
        // A copy takes its values from the source, except the fields that
        // are never copied: those with foNoDuplicate and the prices fields
        // (a tariff belongs to its record), which get their defaults.
        if (FDuplicating > 0 && !field->HasOption(foNoDuplicate) && !dynamic_cast<TQelPricesField*>(field))
            continue;
        // A Null value means the field has no default and is left as it is.
        Variant value;
        GetNewRecordFieldValue(field, value, gmtNow, localNow);
        if (!value.IsNull())
            field->SetAsVariant(value);
    }
}

void TQelTable::Edit()
{
    // A read lock is only logged; the edit goes ahead.
    if (FReadLockCount > 0)
        WriteLogError(ClassName() + QStringLiteral(".Edit ReadLockCount"));
    if (FCurrentRecordIndex < 0 || FCurrentRecordIndex >= RecordCount()) {
        WriteLogError(ClassName() + QStringLiteral(".Edit RecordIndex"));
        return; // no record to edit
    }
    if (FCurrentRecordIndex == FEditingIndex || FCurrentRecordIndex == FInsertingIndex) {
        // Starting over would forget which fields changed, and the changes
        // made so far would never reach the transaction.
        WriteLogWarning(ClassName() + QStringLiteral(".Edit AlreadyEditing"));
        return;
    }
    CheckReferenced();
    TNotifyLock lock(this);
    // A before-image left from an earlier edit is dropped, so the noted values all belong to this
    // edit.
    FEditBefore.reset();
    BeforeEdit();
    FEditingIndex = FCurrentRecordIndex;
    // From here the first change of each field notes its value before it
    // (NoteValueBeforeChange).
    FNotingValuesBefore = NotesForRevert();
    Changed({ qtcState });
    AfterEdit();
    lock.End();
}

void TQelTable::BeforeEdit()
{
    ResetModified();
    // With FNoCancelOnEdit or qtoNoCancel no values are saved, and Cancel then keeps the changes
    // made.
    FEditKeepsValues = !FNoCancelOnEdit && !FOptions.Contains(qtoNoCancel);
    if (!FEditKeepsValues)
        return;
    const std::vector<TQelField*> fields = FDataFields;
    for (TQelField* field : fields) {
        // A Null field keeps no saved value, which Cancel turns back into Clear.
        if (field->IsNull())
            field->ClearSavedValue();
        else
            field->SetSavedValue(field->AsVariant());
    }
}

void TQelTable::AfterEdit()
{
    if (IsLoading() || FDuplicating > 0 || FImporting > 0 || !FPrevMarks || !FMarks)
        return;
    // The marks at the start of the edit, compared by AfterPost to decide whether
    // CurrentMarksChanged is called.
    FPrevMarks->SetValue(FMarks->Value());
}

void TQelTable::Post()
{
    // A post without a current row is only logged; the state still ends.
    if (FCurrentRecordIndex < 0 || FCurrentRecordIndex >= RecordCount())
        WriteLogError(ClassName() + QStringLiteral(".Post RecordIndex"));
    TNotifyLock lock(this);
    BeforePost(FInsertingIndex, FEditingIndex);
    // The indexes are taken before the state goes back to browsing, so AfterPost still knows
    // whether the record was added or edited.
    const int inserting = FInsertingIndex;
    const int editing = FEditingIndex;
    FInsertingIndex = -1;
    FEditingIndex = -1;
    FNotingValuesBefore = false;
    Changed({ qtcState });
    AfterPost(inserting, editing);
    // Handed to the transaction, or nothing changed.
    FEditBefore.reset();
    lock.End();
}

void TQelTable::BeforePost(int AInsertingIndex, int AEditingIndex)
{
    if (FMarksTable && !IsLoading())
        UpdateAutomaticMarksForCurrent();
    // The editors list grows only on a real edit of an existing record, not on inserts, loading,
    // duplicating, importing or while editors are locked.
    if (!FEditors || AEditingIndex < 0 || AInsertingIndex >= 0 || IsLoading() || FDuplicating > 0
        || FImporting > 0 || FEditorsLockCount > 0)
        return;
    IQelUserSession& session = CurrentUserSession();
    const TID employee = session.UserEmployee();
    // A session with no employee, or in god mode, adds no editor.
    if (employee.isEmpty() || session.GodMode())
        return;
    TIDs editors = FEditors->IDs()->Value();
    // The employee is added only when not already last: editors [A, B] stay as they are when B
    // edits again and become [A, B, A] when A does.
    if (editors.isEmpty() || editors.last() != employee) {
        editors.append(employee);
        FEditors->IDs()->SetValue(editors);
    }
}

void TQelTable::AfterPost(int AInsertingIndex, int AEditingIndex)
{
    // Marks count as changed only after an edit and only when the sets differ (SortedUnique).
    if (!IsLoading() && FDuplicating == 0 && FImporting == 0 && AEditingIndex >= 0 && FPrevMarks && FMarks
        && SortedUnique(FMarks->Value()) != SortedUnique(FPrevMarks->Value()))
        CurrentMarksChanged();
    if (!FDataBase || IsLoading())
        return;
    TTransactionScope transactionScope(FDataBase, FTransactionsPriority);
    // Without a transaction nothing is written: the action stays null and the method returns below
    // after logging it.
    TQelTransaction* transaction = FDataBase->Transaction();
    const TID id = Cur();
    TKnot* action = nullptr;
    const bool adding = AInsertingIndex >= 0;
    if (!transaction)
        WriteLogError(FTableName + QStringLiteral(".AfterPost Transaction"));
    else if (adding)
        action = transaction->WriteActionAdd(FTableName, id);
    else if (AEditingIndex >= 0)
        action = transaction->WriteActionEdit(FTableName, id);
    else
        WriteLogError(FTableName + QStringLiteral(".AfterPostNoIndex"));

    // The journal is written only when the table logs changes and neither the table nor the
    // database has logging locked.
    const bool logging = FLogChanges && FLoggingLockCount == 0 && FDataBase->LoggingLockCount() == 0;
    QString text = logging ? CurrentDisplayName() : QString();
    if (!action) {
        transactionScope.End();
        return;
    }
    // An added record is always a change, even with no field written.
    bool changed = adding;
    const std::vector<TQelField*> fields = FDataFields;
    // Field 1 onward, as in RecordImageForRevert; the record's ID reaches the action through
    // WriteActionAdd or WriteActionEdit.
    for (size_t i = 1; i < fields.size(); ++i) {
        TQelField* field = fields[i];
        if (field->HasOption(foNoStore))
            continue;
        if (adding) {
            // On an add, a Null field that is not required is left out of the action.
            if (field->Required() || !field->IsNull())
                field->SaveValue(action);
            // The add's journal lists active fields holding a value, but not the display name
            // field, whose text already begins the entry, nor the fields of the creation time.
            if (!logging || !field->Active() || !FieldHasValueForLog(field)
                || field == static_cast<TQelField*>(FDisplayNameField)
                || (FCreateDateTime && field->Owner() == FCreateDateTime))
                continue;
            QString oldText;
            QString newText;
            if (!FieldChangeTexts(field, Variant::Null(), field->AsVariant(), oldText, newText))
                continue;
            // A field with no new text is named alone (", Caption"); otherwise with its text (",
            // Price: 12").
            text += newText.isEmpty()
                ? QStringLiteral(", ") + field->Caption()
                : QStringLiteral(", ") + field->Caption() + QStringLiteral(": ") + newText;
            continue;
        }
        // An edit writes only the fields changed since Edit.
        if (!field->Modified())
            continue;
        const Variant* saved = field->SavedValue();
        // A field with foTransactionDifference writes only its difference when both the new and
        // the saved value are present; otherwise its whole value.
        if (field->HasOption(foTransactionDifference) && !field->IsNull() && saved && !saved->IsNull())
            field->SaveValueDifference(action, *saved);
        else
            field->SaveValue(action);
        changed = true;
        if (!logging || !field->Active())
            continue;
        QString oldText;
        QString newText;
        if (!FieldChangeTexts(field, saved ? *saved : Variant::Null(), field->AsVariant(), oldText, newText))
            continue;
        // No texts names the field alone; an old text adds "(was …)", e.g. ", Price: 12 (was 10)";
        // without an old text only the new one is given.
        if (oldText.isEmpty() && newText.isEmpty())
            text += QStringLiteral(", ") + field->Caption();
        else if (!oldText.isEmpty())
            text += QStringLiteral(", ") + field->Caption() + QStringLiteral(": ") + newText
                + QLatin1Char(' ') + FormatLocalizedString(SWasValue, { oldText });
        else
            text += QStringLiteral(", ") + field->Caption() + QStringLiteral(": ") + newText;
    }
    // An edit that changed no stored field writes no action and no journal entry.
    if (!changed) {
        FreeObject(action);
        transactionScope.End();
        return;
    }
    transaction->AddTableCharNameUsed(FCharName);
    // For an edit, the record's knot length is noted for the transaction.
    if (!adding)
        transaction->NoteRecordLength(FTableName, id, CurrentRecordKnotLengthAtBound());
    // Before the commit this bracket may end: a commit that cannot be
    // written puts the record back as it was (an added one: removed).
    if (adding)
        FDataBase->NoteTransactionAdd(this, id);
    else if (FEditBefore)
        FDataBase->NoteTransactionEdit(this, id, std::move(FEditBefore));
    if (logging) {
        // The entry starts with ", " when the display name is empty, as for a single-record table,
        // and that is cut off.
        if (text.startsWith(QStringLiteral(", ")))
            text.remove(0, 2);
        LogUserAction(adding ? QelUserActionAdd : QelUserActionEdit, id, text);
    }
    transactionScope.End();
}

bool TQelTable::NotesForRevert() const
{
    // Before-images are kept only for a database with a data folder and not while loading.
    return FDataBase && !FDataBase->DataPath().isEmpty() && !IsLoading();
}

void TQelTable::NoteValueBeforeChange(TQelField* AField)
{
    // Only a change of the record in edit, while noting is on, counts; the ID and fields not
    // stored are never noted.
    if (!FNotingValuesBefore || FEditingIndex < 0 || FCurrentRecordIndex != FEditingIndex
        || AField == static_cast<TQelField*>(FID) || AField->HasOption(foNoStore))
        return;
    // The image is made at the first change of the edit.
    if (!FEditBefore)
        FEditBefore.reset(TKnot::CreateEx(QStringLiteral("R")).release());
    else if (FEditBefore->FindParam(AField->FieldName()))
        return; // noted by a change that stored nothing
    // Each field is noted at its first change only, so the image holds the value the edit started
    // from, not a value set in between.
    AField->SaveValue(FEditBefore.get());
}

int TQelTable::NotedValuesBeforeCount() const
{
    // The number of fields noted so far in this edit; 0 when none.
    int count = 0;
    if (FEditBefore)
        for (TKnotParam* param = FEditBefore->FirstParam(); param; param = param->Next())
            ++count;
    return count;
}

TKnotHolder TQelTable::RecordImageForRevert()
{
    // The record as stored now, every stored field from field 1 onward.
    TKnotHolder image(TKnot::CreateEx(QStringLiteral("R")).release());
    for (int i = 1; i < DataFieldCount(); ++i) {
        TQelField* field = DataFields(i);
        if (!field->HasOption(foNoStore))
            field->SaveValue(image.get());
    }
    // A pending edit is dropped with the record: its values before it.
    if (FEditBefore && FEditingIndex == FCurrentRecordIndex)
        for (TKnotParam* param = FEditBefore->FirstParam(); param; param = param->Next())
            image->WriteStr(param->Name(), param->GetStringValue());
    return image;
}

void TQelTable::Cancel()
{
    TNotifyLock lock(this);
    // The values put back are no change to note; a cancelled edit notes
    // nothing.
    FNotingValuesBefore = false;
    FEditBefore.reset();
    // A record being inserted is removed again; the cursor goes to its row first, since
    // RemoveCurrentRow removes the current row.
    if (FInsertingIndex >= 0) {
        if (FCurrentRecordIndex != FInsertingIndex && FInsertingIndex < RecordCount())
            SetCurrentRecordIndex(FInsertingIndex);
        if (FCurrentRecordIndex >= 0 && FCurrentRecordIndex < RecordCount())
            RemoveCurrentRow();
        FInsertingIndex = -1;
        Changed({ qtcRecordCount, qtcState });
    }
    if (FEditingIndex >= 0) {
        // A table that keeps no values (qtoNoCancel) cannot go back: the
        // edit ends and the values stay.
        if (FEditKeepsValues && FEditingIndex < RecordCount()) {
            if (FCurrentRecordIndex != FEditingIndex)
                SetCurrentRecordIndex(FEditingIndex);
            const std::vector<TQelField*> fields = FDataFields;
            for (TQelField* field : fields) {
                // Fields with a saved value get it back; those Null at Edit are cleared.
                if (const Variant* saved = field->SavedValue()) {
                    const Variant value = *saved;
                    field->ClearSavedValue();
                    field->SetAsVariant(value);
                } else {
                    field->Clear();
                }
            }
        }
        FEditingIndex = -1;
        Changed({ qtcState });
    }
    lock.End();
}

void TQelTable::RemoveCurrentRow()
{
    const int row = FCurrentRecordIndex;
    // Deferred blocks address records by row: decode them before the rows
    // move.
    for (TQelField* field : FDataFields)
        if (field->DeferredData())
            field->LoadDeferredData(-1);
    // The cursor goes to the row before the deleted one. Examples: deleting row 3 of 5 leaves the
    // cursor on row 2; deleting row 0 of 5 leaves it on row 0, now the old row 1; deleting the
    // only row leaves it on -1.
    const int next = (row > 0 || RecordCount() == 1) ? row - 1 : row;
    FID->DeleteFromIndex(row);
    FTable->DeleteRecord(row);
    // Clamped for a deleted last row, whose next row no longer exists.
    SetCurrentRecordIndex(next < RecordCount() ? next : RecordCount() - 1);
}

void TQelTable::ForgetCurrentRow()
{
    // Deferred blocks address records by row: decode them before any row
    // moves.
    for (TQelField* field : FDataFields)
        if (field->DeferredData())
            field->LoadDeferredData(-1);
    const int row = FCurrentRecordIndex;
    // The row stays in the table until the batch ends; its ID is forgotten and the row is noted
    // for removal.
    FID->ForgetRow(row);
    FForgottenRows.push_back(row);
    // Counted below the rows above it; a row past the tree (appended during
    // the batch) has the tree made again for every row.
    if (row + 1 >= int(FForgottenBelow.size())) {
        FForgottenBelow.assign(size_t(RecordCount()) + 1, 0);
        for (const int forgotten : FForgottenRows)
            for (int i = forgotten + 1; i < int(FForgottenBelow.size()); i += i & -i)
                ++FForgottenBelow[size_t(i)];
    } else {
        for (int i = row + 1; i < int(FForgottenBelow.size()); i += i & -i)
            ++FForgottenBelow[size_t(i)];
    }
    // Each row leads to itself until it is deleted (the whole table at the
    // batch's first Delete).
    for (std::vector<int>* links : { &FKeptBelow, &FKeptAbove }) {
        // Rows added since the links were made are linked to themselves.
        const int first = int(links->size());
        if (first < RecordCount()) {
            links->resize(RecordCount());
            std::iota(links->begin() + first, links->end(), first);
        }
    }
    // A forgotten row leads down to the row before it and up to the row after it, so FollowKept
    // skips whole runs of forgotten rows.
    FKeptBelow[row] = row - 1;
    FKeptAbove[row] = row + 1;
    // The cursor goes where RemoveCurrentRow leaves it, never onto a row
    // left for the batch's end: a bracket around the delete saves and finds
    // again the record it does outside a batch, and so does a search that
    // looks at the current record first.
    SetCurrentRecordIndex(KeptRowBeside(row));
}

int TQelTable::KeptRowBeside(int ARow)
{
    // The nearest kept row below wins, as after a Delete outside a batch; otherwise the nearest
    // kept row above; otherwise -1. Example: rows 0 and 1 forgotten, row 2 kept: from 1 the way
    // down ends at -1, the way up at 2.
    const int below = FollowKept(FKeptBelow, ARow);
    if (below >= 0)
        return below;
    const int above = FollowKept(FKeptAbove, ARow);
    return above < RecordCount() ? above : -1;
}

int TQelTable::RowAmongKept(int ARow) const
{
    int below = 0;
    // Counts the forgotten rows below ARow; example: rows 1 and 3 forgotten, row 4 becomes 4 - 2 =
    // 2. An empty tree starts at -1, so ARow comes back unchanged.
    for (int i = std::min(ARow, int(FForgottenBelow.size()) - 1); i > 0; i -= i & -i)
        below += FForgottenBelow[size_t(i)];
    return ARow - below;
}

void TQelTable::EndRemovalBatch()
{
    // An end without a begin is logged and ignored.
    if (FRemovalBatch < 1) {
        WriteLogError(ClassName() + QStringLiteral(".EndRemovalBatch RemovalBatch"));
        return;
    }
    // Nested batches: only the outermost end removes the rows.
    if (--FRemovalBatch > 0)
        return;
    // The sub tables' rows go after this table's, also when that fails.
    try {
        RemoveForgottenRows();
    } catch (...) {
        EndCascades();
        throw;
    }
    EndCascades();
}

void TQelTable::RemoveForgottenRows()
{
    if (FForgottenRows.empty())
        return;
    // Moved out first, so the list is empty even if removal fails.
    std::vector<int> rows = std::move(FForgottenRows);
    FForgottenRows.clear();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const auto below
        = [&rows](int ARow) { return int(std::lower_bound(rows.begin(), rows.end(), ARow) - rows.begin()); };
    const auto forgotten = [&rows](int ARow) { return std::binary_search(rows.begin(), rows.end(), ARow); };
    // The cursor stays on its record (a row left in place moves down past
    // the rows below it) or on none, as Delete left it; put on a deleted
    // row meanwhile, it goes where a Delete there leaves it.
    int current = FCurrentRecordIndex;
    // Done while the links exist, before they are freed below.
    if (current >= 0 && current < RecordCount() && forgotten(current))
        current = KeptRowBeside(current);
    // Freed, not kept for the next batch.
    FKeptBelow = std::vector<int>();
    FKeptAbove = std::vector<int>();
    FForgottenBelow = std::vector<int>();
    // A row moves down by the forgotten rows below it: forgotten {1, 3}, cursor 4 becomes 2.
    if (current >= 0)
        current -= below(current);
    const auto keep = [&](int ARow) {
        // A row being inserted or edited that was forgotten is no longer either.
        return ARow < 0 || ARow >= RecordCount() || forgotten(ARow) ? -1 : ARow - below(ARow);
    };
    FInsertingIndex = keep(FInsertingIndex);
    FEditingIndex = keep(FEditingIndex);
    for (TQelField* field : FDataFields)
        if (field->DeferredData())
            field->LoadDeferredData(-1);
    FID->RowsDeleted(rows);
    FTable->DeleteRecordSet(rows);
    // Clamped to the last row; -1 stays -1.
    SetCurrentRecordIndex(std::min(current, RecordCount() - 1));
    Changed({ qtcRecordCount });
}

void TQelTable::RelinkForgottenRows()
{
    // With no row left yet, the batch's next Delete makes them.
    FKeptBelow = std::vector<int>();
    FKeptAbove = std::vector<int>();
    FForgottenBelow = std::vector<int>();
    if (FForgottenRows.empty())
        return;
    const int count = RecordCount();
    FKeptBelow.resize(size_t(count));
    FKeptAbove.resize(size_t(count));
    std::iota(FKeptBelow.begin(), FKeptBelow.end(), 0);
    std::iota(FKeptAbove.begin(), FKeptAbove.end(), 0);
    FForgottenBelow.assign(size_t(count) + 1, 0);
    for (const int row : FForgottenRows) {
        FKeptBelow[size_t(row)] = row - 1;
        FKeptAbove[size_t(row)] = row + 1;
        for (int i = row + 1; i < int(FForgottenBelow.size()); i += i & -i)
            ++FForgottenBelow[size_t(i)];
    }
}

void TQelTable::EndCascades()
{
    // Each sub table's rows go and its listeners hear once; a failure of one
    // leaves the others ended.
    std::vector<TCascadeRows> cascades = std::move(FCascades);
    FCascades.clear();
    std::exception_ptr failure;
    for (TCascadeRows& cascade : cascades) {
        // Per cascade the batch ends and then its listeners are released; the release is tried
        // even when ending the batch failed, and the first failure is rethrown only after every
        // cascade.
        for (const bool batch : { true, false }) {
            try {
                if (batch)
                    cascade.Table->EndRemovalBatch();
                else
                    cascade.Table->UnlockNotifies(true);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

TQelTable::TCascadeRows* TQelTable::CascadeRows(TQelTable* ATable, TQelRefField* AOwnerField)
{
    // Outside a batch there is no cascade and the caller searches for the sub rows one by one.
    if (FRemovalBatch < 1)
        return nullptr;
    // One cascade per owner field for the whole batch, reused for every owner deleted.
    for (TCascadeRows& cascade : FCascades)
        if (cascade.OwnerField == AOwnerField)
            return &cascade;
    // None for the table itself or for tables whose sub tables lead back to themselves: deleting
    // there moves rows and the rows listed here would no longer match.
    if (ATable == this || IsOwnSubTable() || ATable->IsOwnSubTable())
        return nullptr;
    // Its listeners are held, not an update bracket: the transaction's
    // bracket depth comes back to the owners' own after each owner, where a
    // large transaction writes its actions ahead.
    ATable->LockNotifies();
    ATable->BeginRemovalBatch();
    TCascadeRows& cascade = FCascades.emplace_back(TCascadeRows { ATable, AOwnerField,
        AOwnerField->HasOption(foNoCaseSensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive, {} });
    // The sub table's rows are grouped by owner once, so each deleted owner takes its rows without
    // a search; the key follows the field's case sensitivity.
    AOwnerField->BeforeAllValuesAccess();
    const int count = ATable->RecordCount();
    for (int row = 0; row < count; ++row) {
        const TID owner = AOwnerField->StringValueAt(row);
        if (!owner.isEmpty())
            cascade.RowsByOwner[cascade.Key(owner)].push_back(row);
    }
    return &cascade;
}

bool TQelTable::IsOwnSubTable() const
{
    // A depth-first walk over the sub tables; seen keeps a table from being walked twice, so
    // cycles among other tables end.
    std::vector<const TQelTable*> seen;
    std::vector<const TQelTable*> next { this };
    while (!next.empty()) {
        const TQelTable* table = next.back();
        next.pop_back();
        for (const TSubTable& subTable : table->FSubTables) {
            const TQelTable* sub
                = subTable.SubTableOwnerField ? subTable.SubTableOwnerField->Table() : nullptr;
            if (sub == this)
                return true;
            if (sub && std::find(seen.begin(), seen.end(), sub) == seen.end()) {
                seen.push_back(sub);
                next.push_back(sub);
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Deleting

void TQelTable::Delete()
{
    // A read lock is only logged; the delete goes ahead.
    if (FReadLockCount > 0)
        WriteLogError(ClassName() + QStringLiteral(".Delete ReadLockCount"));
    if (FCurrentRecordIndex < 0 || FCurrentRecordIndex >= RecordCount()) {
        // Nothing to delete: a row that is not there cannot leave.
        WriteLogError(ClassName() + QStringLiteral(".Delete CurrentRecordIndex"));
        return;
    }
    CheckReferenced();
    TNotifyLock lock(this);
    // A record inserted and not posted yet was in no commit.
    FDeletedBefore.reset();
    // A record being inserted and not yet posted gets no before-image: it was never in a commit.
    if (FInsertingIndex != FCurrentRecordIndex && NotesForRevert()) {
        FDeletedBefore = RecordImageForRevert();
        // The row the record has among the rows left, counting rows of this batch as already gone.
        FDeletedRow = RowAmongKept(FCurrentRecordIndex);
    }
    FNotingValuesBefore = false;
    FEditBefore.reset();
    BeforeDelete();
    if (FInsertingIndex >= 0) {
        FInsertingIndex = -1;
        Changed({ qtcState });
    }
    if (FEditingIndex >= 0) {
        FEditingIndex = -1;
        Changed({ qtcState });
    }
    // In a batch the row is only forgotten and goes when the batch ends; otherwise it leaves at
    // once.
    if (FRemovalBatch > 0)
        ForgetCurrentRow();
    else
        RemoveCurrentRow();
    Changed({ qtcRecordCount });
    AfterDelete();
    lock.End();
}

void TQelTable::BeforeDelete()
{
    if (IsLoading())
        return;
    // Taken before the row goes, since AfterDelete no longer has the record to read.
    FSavedDeletingID = Cur();
    FSavedDeletingDisplayName = FLogChanges && FLoggingLockCount == 0 ? CurrentDisplayName() : QString();
}

void TQelTable::AfterDelete()
{
    if (!FDataBase || IsLoading())
        return;
    TTransactionScope transactionScope(FDataBase, FTransactionsPriority);
    if (TQelTransaction* transaction = FDataBase->Transaction()) {
        transaction->WriteActionDelete(FTableName, FSavedDeletingID);
        transaction->AddTableCharNameUsed(FCharName);
        // The before-image is handed over only when Delete made one.
        if (FDeletedBefore)
            FDataBase->NoteTransactionDelete(this, FSavedDeletingID, FDeletedRow, std::move(FDeletedBefore));
    } else {
        WriteLogError(FTableName + QStringLiteral(".AfterDelete Transaction"));
    }
    // The deletion is journalled even when no transaction was found.
    LogUserAction(QelUserActionDelete, FSavedDeletingID, FSavedDeletingDisplayName);
    transactionScope.End();
}

void TQelTable::DeleteWithSubRecords(const TQelTableForEachOptions& AOptions)
{
    std::unique_ptr<TBusyCursor> busy;
    if (!AOptions.Contains(feoNoSetWaitCursor))
        busy = std::make_unique<TBusyCursor>();
    // Without a database no transaction bracket is opened.
    if (!FDataBase) {
        DeleteCurrentWithSubRecords(AOptions);
        return;
    }
    TTransactionScope transactionScope(FDataBase, FTransactionsPriority);
    DeleteCurrentWithSubRecords(AOptions);
    transactionScope.End();
}

void TQelTable::DeleteCurrentWithSubRecords(const TQelTableForEachOptions& AOptions)
{
    // Taken before Delete moves the cursor; sub records are found by this ID.
    const TID id = Cur();
    if (!IsIndependent())
        WriteLog(FTableName + QStringLiteral(".Delete ") + id);
    Delete();
    // A record with an empty ID owns no sub records.
    if (FSubTables.empty() || id.isEmpty())
        return;
    WriteLog(FTableName + QStringLiteral(".DeleteSubRecords"));
    const std::vector<TSubTable> subTables = FSubTables;
    for (const TSubTable& subTable : subTables) {
        TQelRefField* ownerField = subTable.SubTableOwnerField;
        TQelTable* table = ownerField ? ownerField->Table() : nullptr;
        if (!table)
            continue;
        // Logging is locked, so deleted sub records write no journal entries of their own.
        table->LockLogging();
        try {
            table->BeginUpdate();
            try {
                if (TCascadeRows* cascade = CascadeRows(table, ownerField)) {
                    // The rows stay in place until the batch ends: each is
                    // visited in the order the search below finds them.
                    const Qt::CaseSensitivity sensitivity = cascade->Sensitivity;
                    // take removes the owner's list, so a later delete of the same owner finds no
                    // rows left.
                    const std::vector<int> rows = cascade->RowsByOwner.take(cascade->Key(id));
                    for (const int row : rows) {
                        // A forgotten row has an empty ID; a row whose owner no longer matches is
                        // skipped too.
                        if (table->ID()->ValueAt(row).isEmpty()
                            || ownerField->StringValueAt(row).compare(id, sensitivity) != 0)
                            continue; // left already
                        table->SetCurrentRecordIndex(row);
                        table->DeleteCurrentWithSubRecords(AOptions);
                    }
                } else {
                    // Without a cascade each sub record is searched again after every delete.
                    while (table->Locate1(ownerField, Variant(id))) {
                        const int count = table->RecordCount();
                        table->DeleteCurrentWithSubRecords(AOptions);
                        if (table->RecordCount() >= count)
                            break; // nothing left the table: never loop
                    }
                }
            } catch (...) {
                // The update and the logging lock end on both the normal and the failing path.
                table->EndUpdate(true);
                throw;
            }
            table->EndUpdate(true);
        } catch (...) {
            table->UnlockLogging();
            throw;
        }
        table->UnlockLogging();
    }
}

void TQelTable::DeleteRecords(const TIDs& AIDs, const TQelTableForEachOptions& AOptions)
{
    // An empty list opens no update and no batch.
    if (AIDs.isEmpty())
        return;
    std::unique_ptr<TBusyCursor> busy;
    if (!AOptions.Contains(feoNoSetWaitCursor))
        busy = std::make_unique<TBusyCursor>();
    BeginUpdate();
    // The rows go at once at the end: deleting many records costs the
    // table's rows once. A table whose sub tables lead back to it deletes
    // each row at once, since its cascade searches its rows.
    const bool batch = AIDs.size() > 1 && !IsOwnSubTable();
    if (batch)
        BeginRemovalBatch();
    // The bar keeps the text the window shows.
    const TProgressData* progress = AOptions.Contains(feoProgressBar) ? TProgress::Data() : nullptr;
    const QString progressText = progress && progress->Form ? progress->Form->Text() : QString();
    try {
        for (int i = 0; i < AIDs.size(); ++i) {
            // Every fourth record the bar is moved and Ping is called; a Ping that returns false
            // stops the loop, and the records deleted so far stay deleted.
            if (AOptions.Contains(feoProgressPing) && i % 4 == 0) {
                if (AOptions.Contains(feoProgressBar))
                    TProgress::SetProgress(progressText, int(i), int(AIDs.size()));
                if (!TProgress::Ping())
                    break;
            }
            // IDs not found are skipped; the sub deletes get feoNoSetWaitCursor, since this call
            // shows the busy cursor.
            if (Locate(AIDs[i]))
                DeleteWithSubRecords(AOptions + TQelTableForEachOptions { feoNoSetWaitCursor });
        }
    } catch (...) {
        // The records deleted before the failure go as they would have.
        if (batch) {
            try {
                EndRemovalBatch();
            } catch (const std::exception& E) {
                WriteLogException(ClassName() + QStringLiteral(".DeleteRecords"), E);
            }
        }
        EndUpdate(false);
        throw;
    }
    if (batch)
        EndRemovalBatch();
    EndUpdate(false);
}

void TQelTable::Clear()
{
    TBusyCursor busy;
    BeginUpdate();
    ++FClearing;
    const bool allowIndexes = FID->AllowIndexes();
    try {
        // Indexes are off while clearing and put back as they were, also on failure.
        FID->SetAllowIndexes(false);
        for (TQelField* field : FDataFields)
            field->FreeDeferredData();
        // Each Delete takes the last row and leaves the cursor on the row before; deleting row 0
        // leaves it on none, which sets Bof and ends the loop.
        Last();
        while (!Bof() && RecordCount() > 0)
            Delete();
    } catch (...) {
        --FClearing;
        FID->SetAllowIndexes(allowIndexes);
        EndUpdate(false);
        throw;
    }
    --FClearing;
    FID->SetAllowIndexes(allowIndexes);
    EndUpdate(false);
}

// ---------------------------------------------------------------------------
// Journal

void TQelTable::UnlockLogging()
{
    // An unlock without a lock is logged and the count never goes below 0.
    if (FLoggingLockCount < 1) {
        WriteLogError(ClassName() + QStringLiteral(".UnlockLogging LoggingLockCount"));
        return;
    }
    --FLoggingLockCount;
}

void TQelTable::UnlockLogging(int AAction, const TID& AChangedRecord, const QString& ADetails)
{
    // Unlocked first, so the one summary action is journalled.
    UnlockLogging();
    LogUserAction(AAction, AChangedRecord, ADetails);
}

void TQelTable::LogUserAction(int AAction, const TID& AChangedRecord, const QString& ADetails)
{
    if (FLogChanges && FLoggingLockCount == 0 && FDataBase)
        FDataBase->LogUserAction(AAction, this, AChangedRecord, ADetails);
}

// ---------------------------------------------------------------------------
// Presentation

QString TQelTable::CurrentDisplayName()
{
    // A single-record table has no display name.
    if (FOptions.Contains(qtoSingleRecordTable))
        return QString();
    QString text;
    if (FDisplayNameField && FCurrentRecordIndex >= 0 && FCurrentRecordIndex < RecordCount())
        text = FDisplayNameField->AsDisplayText();
    // Falls back to "ID " followed by the record's ID.
    if (text.isEmpty())
        text = QStringLiteral("ID ") + Cur();
    return text;
}

bool TQelTable::CurrentIsActualOnDate(TDateTime ADate, bool AFutureAsActual)
{
    // A table without an actual-from field counts every record as actual.
    if (!FActualFrom)
        return true;
    if (FActualTo) {
        const TDateTime to = FActualTo->Value();
        // A to-date of 0 is open; a record valid to 10 March is not actual on 11 March.
        if (to != 0 && to < ADate)
            return false;
    }
    // With AFutureAsActual a record starting later still counts.
    if (AFutureAsActual)
        return true;
    const TDateTime from = FActualFrom->Value();
    return !(from != 0 && from > ADate);
}

// ---------------------------------------------------------------------------
// Locating

bool TQelTable::LocateFailed(const TID& AID, const TQelTableLocateOptions& AOptions)
{
    if (AOptions.Contains(qtloRaiseException)) {
        WriteLogError(FTableName + QStringLiteral(".RecordNotFound ") + AID);
        throw Exception(GetLocalizedString(SRecordNotFound));
    }
    return false;
}

int TQelTable::LocateStartRow(const TQelTableLocateOptions& AOptions) const
{
    if (!AOptions.Contains(qtloFromCurrent))
        return 0;
    // Searching from the current record at Eof finds nothing.
    if (FEof)
        return -1;
    // With no current row (-1) the search starts at row 0.
    return std::max(FCurrentRecordIndex, 0);
}

bool TQelTable::LocateFound(int ARow, const TQelTableLocateOptions& AOptions)
{
    if (!AOptions.Contains(qtloNoChangeCurrentRecordIndex))
        SetCurrentRecordIndex(ARow);
    return true;
}

bool TQelTable::Locate(const TID& AID, const TQelTableLocateOptions& AOptions)
{
    CheckReferenced();
    if (AID.isEmpty())
        return LocateFailed(AID, AOptions);
    const int current = FCurrentRecordIndex;
    // The current record is checked first: a match returns true without moving the cursor,
    // whatever the options say.
    if (current >= 0 && current < RecordCount() && FID->ValueAt(current) == AID)
        return true;
    const int from = LocateStartRow(AOptions);
    if (from < 0)
        return LocateFailed(AID, AOptions);
    // Searched from the start row on, so with qtloFromCurrent a record above the cursor is not
    // found.
    const int row = FID->IndexOfID(AID, from);
    if (row < 0)
        return LocateFailed(AID, AOptions);
    return LocateFound(row, AOptions);
}

bool TQelTable::Locate(const TIDObject* AIDObject, const TQelTableLocateOptions& AOptions)
{
    return Locate(AIDObject ? AIDObject->ID() : TID(), AOptions);
}

bool TQelTable::Locate(TQelRefField* ARefField, const TQelTableLocateOptions& AOptions)
{
    return Locate(ARefField ? ARefField->Value() : TID(), AOptions);
}

bool TQelTable::Locate1(
    TQelField* AFindField, const Variant& AFindValue, const TQelTableLocateOptions& AOptions)
{
    CheckReferenced();
    const int from = LocateStartRow(AOptions);
    if (from < 0 || !AFindField)
        return LocateFailed(TID(), AOptions);
    const int row = AFindField->IndexOf(AFindValue, from);
    if (row < 0)
        return LocateFailed(TID(), AOptions);
    return LocateFound(row, AOptions);
}

bool TQelTable::Locate2(TQelField* AFindField1, const Variant& AFindValue1, TQelField* AFindField2,
    const Variant& AFindValue2, const TQelTableLocateOptions& AOptions)
{
    return LocateEx({ AFindField1, AFindField2 }, { AFindValue1, AFindValue2 }, AOptions);
}

bool TQelTable::Locate3(TQelField* AFindField1, const Variant& AFindValue1, TQelField* AFindField2,
    const Variant& AFindValue2, TQelField* AFindField3, const Variant& AFindValue3,
    const TQelTableLocateOptions& AOptions)
{
    return LocateEx(
        { AFindField1, AFindField2, AFindField3 }, { AFindValue1, AFindValue2, AFindValue3 }, AOptions);
}

bool TQelTable::LocateEx(const std::vector<TQelField*>& AFindFields, const std::vector<Variant>& AFindValues,
    const TQelTableLocateOptions& AOptions)
{
    CheckReferenced();
    const size_t count = std::min(AFindFields.size(), AFindValues.size());
    // Mismatched lists are logged and the extra entries ignored.
    if (AFindFields.size() != AFindValues.size())
        WriteLogError(ClassName() + QStringLiteral(".LocateEx FieldsCount"));
    const int from = LocateStartRow(AOptions);
    if (from < 0 || count == 0 || RecordCount() == 0
        || std::any_of(AFindFields.begin(), AFindFields.begin() + count, [](TQelField* F) { return !F; }))
        return LocateFailed(TID(), AOptions);
    // Each field finds its value from the row the earlier ones agreed on;
    // a field that moves on makes the earlier ones look again from there.
    int row = from;
    size_t k = 0;
    // Example: A matches rows 2 and 5, B rows 4 and 5: A gives 2, B from 2 gives 4, A again from 4
    // gives 5, B from 5 gives 5, which all agree on, so row 5 is found.
    while (k < count) {
        const int found = AFindFields[k]->IndexOf(AFindValues[k], row);
        if (found < 0)
            return LocateFailed(TID(), AOptions);
        if (k == 0)
            k = 1;
        else if (found == row)
            ++k;
        else
            k = 0;
        row = found;
    }
    return LocateFound(row, AOptions);
}
