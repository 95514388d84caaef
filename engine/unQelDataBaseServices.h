// What the table layer needs of the database it belongs to: the
// transaction bracket and its open transaction, the user action journal,
// the table registry, the identifier and the data version. TQelDataBase
// (engine/unQelDataBase.h) is the one implementation; the interface keeps
// the table layer's expectations in one place.
//
// Not thread-safe: the bracket and the journal lock are nesting counters on
// the user interface thread, not thread locks.
#pragma once

#include "engine/unQelIDs.h"

#include <QString>

class TQelTable;
class TQelTransaction;

// The priority of a transaction: the journal of user actions writes with
// qtpLow.
enum TQelTransactionPriority { qtpNormal, qtpLow };

// User action codes of the journal.
constexpr int QelUserActionEnter = 1;
constexpr int QelUserActionAdd = 2;
constexpr int QelUserActionEdit = 5;
constexpr int QelUserActionDelete = 8;
constexpr int QelUserActionUndo = 9;
constexpr int QelUserActionExit = 10;

class IQelDataBaseServices
{
public:
    virtual ~IQelDataBaseServices() = default;

    // The transaction bracket. The outermost BeginTransaction opens a
    // transaction with its priority (a nested call's priority is ignored);
    // the outermost EndTransaction commits it: a transaction holding
    // actions is written as one transaction file, an empty one writes
    // nothing. An EndTransaction without a matching begin only logs.
    virtual void BeginTransaction(TQelTransactionPriority APriority) = 0;
    virtual void EndTransaction() = 0;
    // The open transaction, owned by the database; nullptr outside a
    // bracket.
    virtual TQelTransaction* Transaction() const = 0;
    // Depth of the transaction bracket.
    virtual int TransactionUpdateCount() const = 0;

    // Appends a journal entry (action code, table, changed record, details)
    // unless the journal is locked (LoggingLockCount > 0).
    virtual void LogUserAction(
        int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ADetails)
        = 0;
    virtual int LoggingLockCount() const = 0;

    // The registered table of that name (case-sensitive); nullptr when
    // absent or for an empty name.
    virtual TQelTable* TableByName(const QString& AName, bool ANeed = false) const = 0;
    // The registered tables in creation order.
    virtual int TableCount() const = 0;
    virtual TQelTable* Tables(int AIndex) const = 0;

    virtual const TID& DataBaseID() const = 0;
    // Counts data changes of all tables together; 1 after creation.
    virtual int DataBaseVersion() const = 0;
    virtual void IncDataBaseVersion() = 0;
};
