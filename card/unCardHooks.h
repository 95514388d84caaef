// What the record card puts into the hooks of the libraries below it, and
// the hooks the card itself calls for what later parts of the system
// supply (the delete confirmation of the record lists and the delete
// dialog). Later parts of the card add their lines to InstallCardHooks.
//
// Without an installed procedure the delete confirmation and the delete
// dialog answer "not confirmed", so the card deletes nothing.
//
// User interface thread only.
#pragma once

#include "common/cuDateUtils.h"
#include "engine/unQelIDs.h"

#include <functional>

class TQelTable;

// The grid's delete confirmation: True when the user confirmed deleting
// the records.
using TConfirmDeleteRecordsProc = std::function<bool(TQelTable* ATable, const TIDs& AIDs)>;
// The delete dialog: True when the user confirmed; ADelete True when the
// records are to be deleted for real, else AActualTo is the last date on
// which they are current.
using TDeleteRecordFormExecuteProc
    = std::function<bool(TQelTable* ATable, const TIDs& AIDs, bool& ADelete, TDateTime& AActualTo)>;

// Each installs the procedure (empty: the least default) and returns the
// one installed before.
TConfirmDeleteRecordsProc SetConfirmDeleteRecordsHook(TConfirmDeleteRecordsProc AProc);
TDeleteRecordFormExecuteProc SetDeleteRecordFormExecuteHook(TDeleteRecordFormExecuteProc AProc);

// Through the installed procedures; False without one.
bool CardConfirmDeleteRecords(TQelTable* ATable, const TIDs& AIDs);
bool CardDeleteRecordFormExecute(TQelTable* ATable, const TIDs& AIDs, bool& ADelete, TDateTime& AActualTo);

// Installs the card's hooks (again: the same ones), among them the
// universal card into the table engine's uniform-card hooks. Called by the
// program's start-up function after InstallListHooks, and by tests.
void InstallCardHooks();
