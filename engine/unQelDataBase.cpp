#include "engine/unQelDataBase.h"

#include "common/cuKnot.h"
#include "common/cuLog.h"
#include "engine/unQelTransactions.h"

TQelDataBase::TQelDataBase() = default;

TQelDataBase::~TQelDataBase()
{
    // The last created first: later tables may hold on to earlier ones.
    while (!FTables.empty()) {
        TOwnedPtr<TQelTable> table = std::move(FTables.back());
        FTables.pop_back();
        if (FTablesByName.value(table->TableName()) == table.get())
            FTablesByName.remove(table->TableName());
        table.reset();
    }
}

TQelTable* TQelDataBase::AddTable(TOwnedPtr<TQelTable> ATable)
{
    if (!ATable)
        return nullptr;
    TQelTable* table = ATable.get();
    FTables.push_back(std::move(ATable));
    if (!table->TableName().isEmpty() && !FTablesByName.contains(table->TableName()))
        FTablesByName.insert(table->TableName(), table);
    return table;
}

TQelTable* TQelDataBase::TableByName(const QString& AName, bool /*ANeed*/) const
{
    if (AName.isEmpty())
        return nullptr;
    return FTablesByName.value(AName);
}

int TQelDataBase::IndexOfTableByName(const QString& ATableName) const
{
    if (ATableName.isEmpty())
        return -1;
    for (size_t i = 0; i < FTables.size(); ++i)
        if (FTables[i]->TableName() == ATableName)
            return int(i);
    return -1;
}

void TQelDataBase::BeginTransaction(TQelTransactionPriority APriority)
{
    if (FTransactionUpdateCount == 0) {
        WriteLog(QStringLiteral("DataBase.BeginTransaction"));
        FTransaction = TQelTransaction::CreateNew(FDataBaseID, QelAppName(), QelAppVersion());
        FTransactionPriority = APriority;
    }
    ++FTransactionUpdateCount;
}

void TQelDataBase::EndTransaction()
{
    if (FTransactionUpdateCount < 1) {
        WriteLogError(QStringLiteral("DataBase.EndTransaction TransactionUpdateCount"));
        return;
    }
    --FTransactionUpdateCount;
    if (FTransactionUpdateCount > 0)
        return;
    WriteLog(QStringLiteral("DataBase.EndTransaction"));
    std::unique_ptr<TQelTransaction> transaction = std::move(FTransaction);
    // An empty bracket writes nothing.
    if (!transaction || !transaction->Data()->FirstKnot())
        return;
    SaveTransaction(*transaction, FTransactionPriority);
}

void TQelDataBase::LogUserAction(int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ADetails)
{
    if (FLoggingLockCount > 0)
        return;
    WriteLog(QStringLiteral("LogUserAction ") + QString::number(AAction) + QLatin1Char(' ') + AChangedRecord);
    if (OnLogUserAction)
        OnLogUserAction(AAction, ATable, AChangedRecord, ADetails);
}

void TQelDataBase::UnlockLogging()
{
    if (FLoggingLockCount < 1) {
        WriteLogError(QStringLiteral("DataBase.UnlockLogging LoggingLockCount"));
        return;
    }
    --FLoggingLockCount;
}

void TQelDataBase::UnlockLogging(int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ACustomText)
{
    UnlockLogging();
    LogUserAction(AAction, ATable, AChangedRecord, ACustomText);
}
