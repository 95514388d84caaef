/*
 * Replays transaction files onto one table. Apply walks a file's actions for that table and sends
 * each, by kind, to ApplyAdd, ApplyEdit or ApplyDelete, which move the table's current record and
 * post. The first matching action opens the replay through Begin and sets FBegun. Finish is the
 * normal close, and the destructor closes a replay left part-way, each only while FBegun is set.
 * TRemovalRun groups deletions that follow one another into one removal batch, and the two Load
 * functions fill the current record's fields from an action element.
 */
#include "engine/unQelTransactionReplay.h"

#include "common/cuKnot.h"
#include "common/cuLog.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTransactionNames.h"
#include "engine/unQelTransactions.h"

void LoadAddedValues(TQelTable* ATable, TKnot* AAction)
{
    // Starts at 1, so data field 0 is never loaded from the element here; an Add's ID is set by
    // AppendWithID instead.
    for (int i = 1; i < ATable->DataFieldCount(); ++i) {
        TQelField* field = ATable->DataFields(i);
        if (!field->Options().Contains(foNoStore))
            field->LoadValue(AAction);
    }
}

void LoadEditedValues(TQelTable* ATable, TKnot* AAction)
{
    static const QString differenceSuffix = QStringLiteral(".Difference");
    for (TKnotParam* param = AAction->FirstParam(); param; param = param->Next()) {
        const QString& name = param->Name();
        if (name == u"ID")
            continue;
        const bool difference = name.endsWith(differenceSuffix);
        // "Amount.Difference" names the field "Amount" and is loaded with LoadValueDifference; a
        // plain "Amount" is loaded whole.
        TQelField* field = ATable->FieldByName(difference ? name.chopped(differenceSuffix.size()) : name);
        if (!field || !field->IsDataField() || field->Options().Contains(foNoStore))
            continue;
        if (difference)
            field->LoadValueDifference(AAction);
        else
            field->LoadValue(AAction);
    }
}

namespace {

// A removal batch of the table while deletions follow one another; a
// failure part-way still removes the rows deleted before it.
class TRemovalRun
{
public:
    explicit TRemovalRun(TQelTable* ATable)
        : FTable(ATable)
    {
    }
    ~TRemovalRun()
    {
        try {
            // Caught because an exception leaving a destructor that runs during unwinding would
            // end the program.
            End();
        } catch (const std::exception& E) {
            WriteLogException(QStringLiteral("ApplyTransactions.EndRemovalBatch"), E);
        }
    }
    TRemovalRun(const TRemovalRun&) = delete;
    TRemovalRun& operator=(const TRemovalRun&) = delete;
    void Begin()
    {
        if (FOpen)
            return;
        FTable->BeginRemovalBatch();
        FOpen = true;
    }
    void End()
    {
        if (!FOpen)
            return;
        // Cleared before the call: if EndRemovalBatch raises, the destructor does not try to end
        // the same batch again.
        FOpen = false;
        FTable->EndRemovalBatch();
    }

private:
    TQelTable* FTable;
    bool FOpen = false;
};

} // namespace

TQelTableReplay::~TQelTableReplay()
{
    if (!FBegun)
        return;
    // The replay failed part-way: leave no edit pending and take the table
    // out of loading mode, so later changes write transactions and journal
    // entries again.
    try {
        if (FTable->IsInserting() || FTable->IsEditing())
            FTable->Cancel();
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("ApplyTransactions.Cancel"), E);
    }
    // ApplyEdit may have raised between setting and clearing this flag.
    FTable->SetNoCancelOnEdit(false);
    FTable->EndLoading();
    try {
        FTable->EndUpdate(true);
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("ApplyTransactions.EndUpdate"), E);
    }
}

void TQelTableReplay::Begin()
{
    WriteLog(QStringLiteral("ApplyTransactions.Begin ") + FTable->TableName());
    if (FTable->IsInserting() || FTable->IsEditing()) {
        try {
            // Posted before the update bracket opens; when posting fails, the change is dropped
            // and logged rather than stopping the replay.
            FTable->Post();
        } catch (const std::exception& E) {
            WriteLogException(QStringLiteral("ApplyTransactions.Post"), E);
            FTable->Cancel();
        }
    }
    FTable->BeginUpdate();
    FTable->BeginLoading();
    // Set only after both brackets are open, so the destructor closes only a replay that began.
    FBegun = true;
}

bool TQelTableReplay::Apply(const QString& AFileName, TQelTransaction& ATransaction)
{
    TKnot* root = ATransaction.Data();
    TKnot* actions = root;
    const TDateTime ldt = root->ReadDateTime(u"LDT", 0);
    // An LDT of 0 (the value read when it is absent) means no expiry, and the actions sit directly
    // under the root.
    if (ldt != 0) {
        if (ldt < TransactionClockGMT()) {
            WriteLog(QStringLiteral("TransactionLDT.Expired"));
            return false;
        }
        WriteLog(QStringLiteral("TransactionLDT.OK"));
        actions = root->FindKnot(u"Temporary");
        if (!actions)
            return false;
    }
    const QString prefix = FTable->TableName() + u'.';
    bool applied = false;
    // A run of deletions removes its rows at once when it ends (at the next
    // action of the table or the end of the file): the rows after them move
    // once, not once per deleted record.
    TRemovalRun removals(FTable);
    for (TKnot* action = actions->FirstKnot(); action; action = action->NextSiblingKnot()) {
        if (!action->Name().startsWith(prefix))
            continue;
        const TID id = action->ReadStr(u"ID");
        // Begun only at the first action for this table, so a file without any leaves the table
        // untouched.
        if (!FBegun)
            Begin();
        const QStringView kind = QStringView(action->Name()).mid(prefix.size());
        // Any other kind, including an unknown one that applies nothing, ends a pending run of
        // deletions.
        if (kind == u"Delete")
            removals.Begin();
        else
            removals.End();
        bool added = false, edited = false, deleted = false;
        if (kind == u"Add")
            added = ApplyAdd(id, action);
        else if (kind == u"Edit")
            edited = ApplyEdit(id, action);
        else if (kind == u"Delete")
            deleted = ApplyDelete(id);
        if (added || edited || deleted) {
            applied = true;
            FTable->TransactionActionLoaded(AFileName, &ATransaction, added, edited, deleted);
        }
    }
    // Ended here, not by the destructor, so a failure of EndRemovalBatch reaches the caller
    // instead of only being logged.
    removals.End();
    if (applied) {
        const int major = ATransaction.CreatedInAppVersionMajor();
        const int minor = ATransaction.CreatedInAppVersionMinor();
        // Keeps the newest version of the applied files, compared as numbers: 2.10 is newer than
        // 2.5, since minor 10 > 5.
        if (major > FVersionMajor || (major == FVersionMajor && minor > FVersionMinor)) {
            FVersionMajor = major;
            FVersionMinor = minor;
        }
    }
    return applied;
}

bool TQelTableReplay::ApplyAdd(const QString& AID, TKnot* AAction)
{
    // An ID already present turns a repeated Add into nothing, so replaying the same file twice
    // adds no second record.
    if (FTable->Locate(AID, { qtloNoChangeCurrentRecordIndex }))
        return false;
    FTable->AppendWithID(AID);
    LoadAddedValues(FTable, AAction);
    FTable->Post();
    return true;
}

bool TQelTableReplay::ApplyEdit(const QString& AID, TKnot* AAction)
{
    bool found = FTable->Locate(AID);
    if (!found && FTable->Options().Contains(qtoAutoAppendByEditingTransactions)) {
        FTable->AppendWithID(AID);
        FTable->Post();
        // Searched again: found becomes true only if the appended record can now be located.
        found = FTable->Locate(AID);
    }
    if (!found) {
        MarkNonloadedRecord();
        return false;
    }
    // Set around Edit and Post and cleared after them; if either raises, the destructor clears it.
    FTable->SetNoCancelOnEdit(true);
    FTable->Edit();
    LoadEditedValues(FTable, AAction);
    FTable->Post();
    FTable->SetNoCancelOnEdit(false);
    return true;
}

bool TQelTableReplay::ApplyDelete(const QString& AID)
{
    if (!FTable->Locate(AID)) {
        MarkNonloadedRecord();
        return false;
    }
    FTable->Delete();
    return true;
}

void TQelTableReplay::BeginChanges()
{
    if (!FBegun)
        Begin();
}

void TQelTableReplay::MarkNonloadedRecord()
{
    FHasTransactionsOverNonloadedRecords = true;
    FTable->LoadState().HasTransactionsOverNonloadedRecords = true;
}

void TQelTableReplay::Finish()
{
    if (!FBegun)
        return;
    // Cleared first, so the destructor does nothing even if a later step raises.
    FBegun = false;
    FTable->EndLoading();
    FDataBase->NoteLoadedAppVersion(FVersionMajor, FVersionMinor);
    // Loaded runs only when this EndLoading brought the table's loading counter to zero, not while
    // an outer loading is still open.
    if (!FTable->IsLoading())
        FTable->Loaded();
    WriteLog(QStringLiteral("ApplyTransactions.End ") + QString::number(FTable->RecordCount()));
    FTable->EndUpdate(true);
}
