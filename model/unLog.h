// The journal of user actions ("Log"): every login and exit and every add,
// edit, delete and undo of a record becomes one log record with who, when,
// on which computer, which table and which record.
//
// The database hands each action to AddRecord (TQelDataBase::LogUserAction).
// While the log's files are not loaded the entry goes straight into a
// transaction file, so journaling never loads the log; the entry then reads
// back, when the log loads, with the same values as one appended to the
// loaded table. Log transactions have low priority.
//
// Every log record learns the name of the transaction file that holds it
// ("Transaction", not stored): from the database's hook for written
// transactions (DataBaseLogSetTransaction) and, when it is replayed, from
// TransactionActionLoaded. The undo of the journal needs it.
//
// One log table per database; the last one created is the process's log
// table (LogTable) until it is freed.
//
// Not thread-safe: used on the user interface thread only.
#pragma once

#include "engine/unQelTable.h"

class TQelBooleanField;
class TQelEnumField;
class TQelRefField;
class TQelStringField;
class TQelTableDescriptors;
class TQelTableNameField;

// The longest details text of an entry.
constexpr int LogDetailsMaxLength = 1024;

class TLogTable : public TQelTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TLogTable"); }

    TQelEnumField* UserAction = nullptr; // "ActionCode"
    TQelBooleanField* Cancelled = nullptr;
    TQelTableNameField* Table = nullptr; // "TableName"
    TQelStringField* TableDisplayName = nullptr;
    TQelStringField* MachineID = nullptr;
    TQelRefField* ChangedRecord = nullptr; // "Target"
    TQelStringField* Details = nullptr; // "DeletedRecordDisplayName"
    TQelStringField* Transaction = nullptr;

    // The IDs appended in this process since the last written transaction.
    const TIDs& LogRecords() const { return FLogRecords; }

    // Journals one action, unless the user session's LogUserActions is off
    // or it is in god mode: appended to the loaded log, else written
    // straight into a transaction of its own (ended also when writing the
    // entry fails; the failure passes on).
    void AddRecord(int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ADetails);
    // The database wrote the transaction file AFileName (no folder): every
    // record appended since the last one gets its name.
    void DataBaseLogSetTransaction(const QString& AFileName);

    // The image of an action code: 1 -> 67, 2 -> 0, 5 -> 53, 8 -> 1,
    // 9 -> 19, 10 -> 68, any other -> 176.
    static int GetImageIndexEx(int AUserAction);
    int CurrentImageIndex() override;
    TQelTableColoring CurrentColoring(TQelField* AField) override;
    // Deleting log records is for god mode without the user's rights only;
    // then the write check decides.
    bool CurrentCheckDeleteAccess(bool ARaiseException, bool AForceDisabled = false) override;

    void InitCreateDateTimeFields(QString& ANamePrefix, QString& ADateCaption, QString& ATimeCaption,
        TQelFieldOptions& AOptions, TQelFieldOptions& ADateOptions, TQelFieldOptions& ATimeOptions) override;
    void InitOwnerEmployeeField(QString& AFieldName, QString& ACaption, TQelFieldOptions& AOptions) override;
    void InitOwnerNameField(QString& ACaption, TQelFieldOptions& AOptions) override;
    int MaxRecordsPerFile() override { return 12000; }
    // A replayed add or edit stores the file's name in "Transaction".
    void TransactionActionLoaded(const QString& AFileName, TQelTransaction* ATransaction, bool AAdded,
        bool AEdited, bool ADeleted) override;

protected:
    TLogTable() = default;
    void Create() override;
    void BeforeDestruction() override;
    void CreateFields() override;

private:
    void AddRecordToLoaded(
        int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ADetails);
    void AddRecordToTransaction(
        int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ADetails);

    TIDs FLogRecords;
    // The row each of them was appended at.
    std::vector<int> FLogRecordRows;
};

// The process's log table; nullptr when none.
TLogTable* LogTable();
// The log table of a database (nullptr when none).
TLogTable* LogTableOf(TQelDataBase* ADataBase);
// Registers "Log" (char name "L", qtoArchiving, qtoNoCancel).
void RegisterLogTable(TQelTableDescriptors& ADescriptors);
