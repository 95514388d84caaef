// The database: the registry of its tables (it owns them), the transaction
// bracket that gathers every committed change into one transaction, the
// user action journal and the database's identifier and data version.
//
// This object keeps everything in memory: the outermost EndTransaction
// hands a transaction holding actions to SaveTransaction, which writes
// nothing here; the database folder replaces that step. The transaction is
// freed afterwards whatever SaveTransaction does.
//
// Not thread-safe: used on the user interface thread only.
#pragma once

#include "engine/unQelDataBaseServices.h"
#include "engine/unQelTable.h"

#include <QHash>
#include <functional>
#include <memory>
#include <vector>

class TQelDataBase : public IQelDataBaseServices
{
public:
    TQelDataBase();
    // Frees the tables, the last created first.
    ~TQelDataBase() override;
    TQelDataBase(const TQelDataBase&) = delete;
    TQelDataBase& operator=(const TQelDataBase&) = delete;

    // Creates a table of class T for this database and registers it.
    template <class T>
    T* CreateTable(const QString& ACharName, const QString& AName, const TQelTableOptions& AOptions = {})
    {
        TOwnedPtr<T> table = TQelTable::CreateEx<T>(this, ACharName, AName, AOptions);
        T* result = table.get();
        AddTable(TOwnedPtr<TQelTable>(table.release()));
        return result;
    }
    // Registers a table made for this database; the database owns it. A
    // second table of a registered name is owned too, but TableByName keeps
    // answering the first.
    TQelTable* AddTable(TOwnedPtr<TQelTable> ATable);

    TQelTable* TableByName(const QString& AName, bool ANeed = false) const override;
    // Position in the registry; -1 when absent or empty.
    int IndexOfTableByName(const QString& ATableName) const;
    int TableCount() const override { return int(FTables.size()); }
    TQelTable* Tables(int AIndex) const override { return FTables.at(size_t(AIndex)).get(); }

    const TID& DataBaseID() const override { return FDataBaseID; }
    void SetDataBaseID(const TID& AValue) { FDataBaseID = AValue; }
    int DataBaseVersion() const override { return FDataBaseVersion; }
    void IncDataBaseVersion() override { ++FDataBaseVersion; }

    void BeginTransaction(TQelTransactionPriority APriority) override;
    void EndTransaction() override;
    TQelTransaction* Transaction() const override { return FTransaction.get(); }
    int TransactionUpdateCount() const override { return FTransactionUpdateCount; }
    TQelTransactionPriority TransactionPriority() const { return FTransactionPriority; }

    // Writes the information line "LogUserAction <action> <record>" and
    // hands the entry to OnLogUserAction, unless the journal is locked.
    void LogUserAction(int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ADetails) override;
    int LoggingLockCount() const override { return FLoggingLockCount; }
    void LockLogging() { ++FLoggingLockCount; }
    // An unbalanced call logs "DataBase.UnlockLogging LoggingLockCount".
    void UnlockLogging();
    // Unlocks, then logs the action with ACustomText as details.
    void UnlockLogging(int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ACustomText);

    // Where journal entries go: the user action log table installs itself
    // here. Empty: entries are dropped.
    std::function<void(int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ADetails)>
        OnLogUserAction;

protected:
    // The commit of the outermost bracket: ATransaction holds at least one
    // action. Writes nothing here.
    virtual void SaveTransaction(TQelTransaction& /*ATransaction*/, TQelTransactionPriority /*APriority*/) { }

private:
    std::vector<TOwnedPtr<TQelTable>> FTables;
    QHash<QString, TQelTable*> FTablesByName;
    TID FDataBaseID;
    int FDataBaseVersion = 1;
    std::unique_ptr<TQelTransaction> FTransaction;
    TQelTransactionPriority FTransactionPriority = qtpNormal;
    int FTransactionUpdateCount = 0;
    int FLoggingLockCount = 0;
};
