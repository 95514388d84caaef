// The journal of user actions as a page of the administration section, and
// the undo of journaled actions.
//
// TLogView (order 4200 in the registry of views) makes the journal card
// the journal's edit hook, adds the journal to the administration cell
// (read-only unless the session is in god mode) with the command "Undo"
// for users with an undo right, under the node of the users table (at the
// root when there is none).
//
// Undo deletes the transaction files of the selected actions, so their
// changes are gone the next time the database loads, and journals each
// undone row again as a cancelled copy. The files are deleted by the
// database while it holds the compaction locker, so a compaction that runs
// at the same time elsewhere can never fold an undone file. Besides the
// undo rights, the user needs the write right on every record the undone
// transactions touch (on a deleted record the undo brings back, as it will
// stand then). Once the files are gone, the tables they touched are
// read again from the folder (lists follow their tables) and the cards
// open on an undone record are told (TEditForm::RecordUndone), also when
// the undo stopped part way; when a table cannot be read again, the
// message says the program must be restarted.
//
// User interface thread only.
#pragma once

#include "engine/unQelIDs.h"
#include "engine/unQelTable.h"
#include "shell/base/unViews.h"

class TLogView : public TView
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TLogView"); }
    void CreateNodes() override;

    // Undoes the journal rows of the identifiers (see the top of the file):
    // True when it was carried out. Every refusal raises its message before
    // anything changed (a refused record: "Cannot undo <time>. Record
    // "<name>" of "<table>": <reason>"); the question answered No gives
    // False.
    static bool UndoActions(const TIDs& AIDs);

protected:
    TLogView() = default;
};

// The class object to register (order 4200).
const TViewClass* LogViewClass();

// The journal's edit hook: the journal card of the row (a missing row
// raises).
void LogItemFormExecuteEdit(const TEditFormParams& AParams);

// The texts of the undo (tests compare with them).
QString UndoNotExistsMessage(const QString& ATime);
QString UndoCompactingMessage();
QString UndoDoneMessage();
