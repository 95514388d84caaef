// The replay of transaction files onto one table, for the database's
// ApplyTransactions: the rules by which every computer turns the same files
// into the same records.
//
// Per action element named "<Table>.Add|Edit|Delete" (table name
// case-sensitive):
//   - Add: skipped when the ID exists; otherwise appended with every stored
//     data field's value from the element, and posted.
//   - Edit: a missing record marks the table's load state
//     (HasTransactionsOverNonloadedRecords), or with
//     qtoAutoAppendByEditingTransactions is appended first; then the named
//     fields are loaded ("<Field>.Difference" adds the change), unknown,
//     non-data and foNoStore fields ignored; posted.
//   - Delete: deletes the record; a missing one marks the load state.
// A file with "LDT" (a GMT expiry) applies nothing once expired, and only
// the actions under "Temporary" before. Each applied action calls the
// table's TransactionActionLoaded.
//
// Before the first action the table's pending insert or edit is posted
// (cancelled when that fails), its update bracket opens and its loading
// counter rises (the replay writes no transactions nor journal entries).
// Finish closes both normally; when the replay fails part-way the
// destructor cancels a pending edit and closes both, so the table leaves
// loading mode and later changes are written again.
//
// Not thread-safe: user interface thread only.
#pragma once

#include <QString>

class TKnot;
class TQelDataBase;
class TQelTable;
class TQelTransaction;

// The replay's steps on the table's current row (appended or in edit), also
// for whatever makes up a record as the replay would: an Add's values
// (every stored data field's value from the element), and an Edit's (the
// fields the element names, "<Field>.Difference" adding the change;
// unknown, non-data and foNoStore fields ignored).
void LoadAddedValues(TQelTable* ATable, TKnot* AAction);
void LoadEditedValues(TQelTable* ATable, TKnot* AAction);

class TQelTableReplay
{
public:
    TQelTableReplay(TQelDataBase* ADataBase, TQelTable* ATable)
        : FDataBase(ADataBase)
        , FTable(ATable)
    {
    }
    ~TQelTableReplay();
    TQelTableReplay(const TQelTableReplay&) = delete;
    TQelTableReplay& operator=(const TQelTableReplay&) = delete;

    // Applies the table's actions of one transaction file (AFileName: its
    // full name, handed to TransactionActionLoaded). True when any action
    // was applied.
    bool Apply(const QString& AFileName, TQelTransaction& ATransaction);
    // Opens the replay on the table as before its first action, for changes
    // another part makes in the same loading mode (the take-back of a
    // commit that could not be written, engine/unQelTakeBack.h); Finish
    // closes it. Nothing when it is open.
    void BeginChanges();
    // The normal end after the last file: when anything was applied, the
    // loading counter falls, the newest program version of the applied
    // files goes to the database, Loaded runs (counter at 0), the update
    // bracket closes.
    void Finish();
    // A replayed Edit or Delete named a record the table does not hold.
    bool HasTransactionsOverNonloadedRecords() const { return FHasTransactionsOverNonloadedRecords; }

private:
    void Begin();
    bool ApplyAdd(const QString& AID, TKnot* AAction);
    bool ApplyEdit(const QString& AID, TKnot* AAction);
    bool ApplyDelete(const QString& AID);
    void MarkNonloadedRecord();

    TQelDataBase* FDataBase;
    TQelTable* FTable;
    bool FBegun = false;
    bool FHasTransactionsOverNonloadedRecords = false;
    int FVersionMajor = 0;
    int FVersionMinor = 0;
};
