/*
 * Keeps the journal of user actions: entering, adding, editing, deleting, undoing and leaving,
 * each with its time, user, device, target table and record, and details. AddRecord drops the
 * entry when the session turns logging off or is in god mode. Otherwise, when files are loaded or
 * there is no database, it appends a record to the loaded table and remembers its ID and row. When
 * data files exist but none is loaded, it writes an add action straight into a database
 * transaction. Once the database saves a transaction, the hook set in Create stamps that file's
 * name onto the remembered records. Loaded transactions get the same stamp in
 * TransactionActionLoaded.
 */
#include "model/unLog.h"

#include "common/cuFileSystem.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuSysUtils.h"
#include "common/unApplicationSession.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelTransactions.h"
#include "generated/cuIconNames.h"
#include "model/unModelTables.h"
#include "model/unUserSession.h"

#include <cmath>

namespace {

inline constexpr TLocalizedText SLogCaption { u"Log", u"Журнал" };
inline constexpr TLocalizedText SLogDescription { u"The table contains user action history.",
    u"Таблица содержит информацию о действиях пользователей." };
inline constexpr TLocalizedText SLogDate { u"Date", u"Дата" };
inline constexpr TLocalizedText SLogTime { u"Time", u"Время" };
inline constexpr TLocalizedText SLogUserEmployee { u"User employee", u"Пользователь сотрудник" };
inline constexpr TLocalizedText SLogUser { u"User", u"Пользователь" };
inline constexpr TLocalizedText SLogAction { u"Action", u"Действие" };
inline constexpr TLocalizedText SLogTable { u"Table", u"Таблица" };
inline constexpr TLocalizedText SLogTableDescription { u"Target table.",
    u"Таблица, над которой произведено действие." };
inline constexpr TLocalizedText SLogMachineID { u"Device identifier", u"Идентификатор компьютера" };
inline constexpr TLocalizedText SLogTarget { u"Target record", u"Целевая запись" };
inline constexpr TLocalizedText SLogDetails { u"Details", u"Подробности" };
inline constexpr TLocalizedText SLogEnter { u"Enter", u"Вход" };
inline constexpr TLocalizedText SLogAdd { u"Add", u"Добавление" };
inline constexpr TLocalizedText SLogEdit { u"Edit", u"Правка" };
inline constexpr TLocalizedText SLogDelete { u"Delete", u"Удаление" };
inline constexpr TLocalizedText SLogExit { u"Exit", u"Выход" };
inline constexpr TLocalizedText SLogUndo { u"Undo", u"Отмена действия" };

// The table's own icon, also the fallback icon for any action code GetImageIndexEx does not know.
constexpr int LogTableImage = Icon16::Journal;

// The log table created last. Create sets it and BeforeDestruction clears it; LogTable and the
// transaction-saved hook read it.
TLogTable* GLogTable = nullptr;

// The details as the field keeps them: at most LogDetailsMaxLength code
// units, never cutting a surrogate pair.
QString CutDetails(const QString& AText)
{
    // Example with a limit of 4: in "abc" followed by an emoji (a high and a low surrogate), the
    // unit at index 3 is a high surrogate. Only 3 units are kept, so no lone half of the pair is
    // stored.
    if (AText.size() <= LogDetailsMaxLength)
        return AText;
    qsizetype length = LogDetailsMaxLength;
    if (AText[length - 1].isHighSurrogate())
        --length;
    return AText.left(length);
}

} // namespace

// Null before any log table is created and after the registered one is destroyed.
TLogTable* LogTable()
{
    return GLogTable;
}

// Null for a null database, and also when the table in the log slot is not a TLogTable.
TLogTable* LogTableOf(TQelDataBase* ADataBase)
{
    return ADataBase ? dynamic_cast<TLogTable*>(ADataBase->Table(&LogTableSlot)) : nullptr;
}

void RegisterLogTable(TQelTableDescriptors& ADescriptors)
{
    ADescriptors.Add(&LogTableSlot, TQelTableClass::Of<TLogTable>(), QStringLiteral("L"),
        QStringLiteral("Log"), { qtoArchiving, qtoNoCancel });
}

// Gives the 16-pixel icon of an action code. The enum items and CurrentImageIndex both use it, so
// a record's icon matches its action's icon in lists.
int TLogTable::GetImageIndexEx(int AUserAction)
{
    switch (AUserAction) {
    case QelUserActionEnter:
        return Icon16::LogIn;
    case QelUserActionAdd:
        return Icon16::Add;
    case QelUserActionEdit:
        return Icon16::Edit;
    case QelUserActionDelete:
        return Icon16::Delete;
    case QelUserActionUndo:
        return Icon16::Undo;
    case QelUserActionExit:
        return Icon16::LogOut;
    default:
        return LogTableImage;
    }
}

void TLogTable::Create()
{
    TQelTable::Create();
    FImageIndex = LogTableImage;
    FImageIndex40 = Icon40::Journal;
    FTableCaption = GetLocalizedString(SLogCaption);
    FTableDescription = GetLocalizedString(SLogDescription);
    FTransactionsPriority = qtpLow;
    FSelectRecordOnFirstShowing = srfsLast;
    FLogChanges = false;
    // A second log table replaces the first as the global one.
    GLogTable = this;
    // The hook reaches the table through GLogTable instead of capturing it, and skips the call
    // when GLogTable is null.
    OnDataBaseTransactionSaved() = [](const QString& AFileName) {
        if (GLogTable)
            GLogTable->DataBaseLogSetTransaction(AFileName);
    };
    // Every action the database reports is routed to AddRecord. BeforeDestruction detaches this
    // callback, so the database never calls into a destroyed table.
    if (FDataBase)
        FDataBase->OnLogUserAction
            = [this](int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ADetails) {
                  AddRecord(AAction, ATable, AChangedRecord, ADetails);
              };
}

void TLogTable::BeforeDestruction()
{
    // Only the table that is still registered clears the global and the saved hook. Destroying an
    // older log table leaves a newer one's registration in place.
    if (GLogTable == this) {
        GLogTable = nullptr;
        OnDataBaseTransactionSaved() = nullptr;
    }
    if (FDataBase)
        FDataBase->OnLogUserAction = nullptr;
    TQelTable::BeforeDestruction();
}

void TLogTable::InitCreateDateTimeFields(QString& ANamePrefix, QString&, QString&, TQelFieldOptions&,
    TQelFieldOptions& ADateOptions, TQelFieldOptions& ATimeOptions)
{
    ANamePrefix.clear();
    // The date is kept in GMT and filled with the current time on new records. The time keeps
    // seconds, so entries within one minute still sort apart under the default date-then-time
    // order.
    ADateOptions = { foRequired, foFixed, foDateTimeIsGMT, foFillNewByNow, foFilter };
    ATimeOptions.Include(foTimeFieldUseSeconds);
}

void TLogTable::InitOwnerEmployeeField(QString& AFieldName, QString& ACaption, TQelFieldOptions&)
{
    // The owner employee field of the log is stored as "UserPerson".
    AFieldName = QStringLiteral("UserPerson");
    ACaption = GetLocalizedString(SLogUserEmployee);
}

void TLogTable::InitOwnerNameField(QString& ACaption, TQelFieldOptions&)
{
    ACaption = GetLocalizedString(SLogUser);
}

void TLogTable::CreateFields()
{
    TQelTable::CreateFields();
    AddCreateDateTimeFields(GetLocalizedString(SLogDate), GetLocalizedString(SLogTime));
    AddOwnerFields();
    // The grouping caption is set only when AddOwnerFields created the employee field.
    if (FOwnerEmployee)
        FOwnerEmployee->ID()->SetGroupingCaption(GetLocalizedString(SLogUser));

    UserAction = AddEnumField(QStringLiteral("ActionCode"), GetLocalizedString(SLogAction),
        { foHideByDefault, foRequired, foFilter });
    UserAction->SetMacro(QStringLiteral("ACTION"));
    // Items take their icons from GetImageIndexEx, so the choice list shows the same icons as the
    // records.
    TEnum* items = UserAction->Enum();
    items->Add(QelUserActionEnter, GetImageIndexEx(QelUserActionEnter), GetLocalizedString(SLogEnter));
    items->Add(QelUserActionAdd, GetImageIndexEx(QelUserActionAdd), GetLocalizedString(SLogAdd));
    items->Add(QelUserActionEdit, GetImageIndexEx(QelUserActionEdit), GetLocalizedString(SLogEdit));
    items->Add(QelUserActionDelete, GetImageIndexEx(QelUserActionDelete), GetLocalizedString(SLogDelete));
    // Undo stays an item, marked deprecated, so that action code still has a caption and an icon.
    items->Add(QelUserActionUndo, GetImageIndexEx(QelUserActionUndo), GetLocalizedString(SLogUndo),
        EnumItemOption(cioDeprecated));
    items->Add(QelUserActionExit, GetImageIndexEx(QelUserActionExit), GetLocalizedString(SLogExit));

    // CurrentColoring reads this flag.
    Cancelled = AddBooleanField(QStringLiteral("Cancelled"), QStringLiteral("Отменено"), { foHideByDefault });

    // Holds the target table's name. TableDisplayName below turns it into a caption.
    Table = AddTableNameField(
        QStringLiteral("TableName"), GetLocalizedString(SLogTable), nullptr, { foHidden, foFilter });

    TableDisplayName = AddStringField(
        QStringLiteral("TableDisplayName"), GetLocalizedString(SLogTable), { foDuplicatedValues });
    TableDisplayName->SetDescription(GetLocalizedString(SLogTableDescription));
    TableDisplayName->SetMacro(QStringLiteral("TABLE"));
    // Recomputed whenever Table changes: the table is looked up by name in the database. When no
    // such table exists, the display name keeps its previous value.
    TableDisplayName->InitCalcByEvent({ Table }, [this] {
        TQelTable* table = FDataBase ? FDataBase->TableByName(Table->Value()) : nullptr;
        if (table)
            TableDisplayName->SetValue(table->TableCaption());
    });

    MachineID = AddStringField(QStringLiteral("MachineID"), GetLocalizedString(SLogMachineID),
        { foHidden, foDuplicatedValues, foWidthShort });
    MachineID->SetMacro(QStringLiteral("MID"));

    ChangedRecord = AddRefField(
        QStringLiteral("Target"), GetLocalizedString(SLogTarget), nullptr, { foMinor, foWidthLonger });
    ChangedRecord->SetMacro(QStringLiteral("TARGETID"));

    // The details limit is the same as CutDetails; the transaction path uses CutDetails because it
    // bypasses the field.
    Details = AddStringField(QStringLiteral("DeletedRecordDisplayName"), GetLocalizedString(SLogDetails),
        { foWidthSuperLong, foFilter });
    Details->SetMaxLength(LogDetailsMaxLength);
    Details->SetMacro(QStringLiteral("DETAILS"));

    // Never stored. It is filled with a transaction file name by DataBaseLogSetTransaction and
    // TransactionActionLoaded.
    Transaction = AddStringField(QStringLiteral("Transaction"), QString(), { foHidden, foNoStore });

    if (FCreateDateTime)
        SetSortFieldsByDefault({ FCreateDateTime->Date(), FCreateDateTime->Time() });
}

// ---------------------------------------------------------------------------
// Journaling

void TLogTable::AddRecord(int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ADetails)
{
    // Entries are dropped only when a session exists and it either turns logging off or runs in
    // god mode. Without a session, entries are still written.
    if (const TUserSession* session = UserSession())
        if (!session->LogUserActions() || session->GodMode())
            return;
    // With data loaded, or with no database, the entry becomes a record in memory; otherwise it
    // goes only into a transaction.
    if (FFiles->IsAnyLoaded() || !FDataBase)
        AddRecordToLoaded(AAction, ATable, AChangedRecord, ADetails);
    else
        AddRecordToTransaction(AAction, ATable, AChangedRecord, ADetails);
}

void TLogTable::AddRecordToLoaded(
    int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ADetails)
{
    const TApplicationSession* appSession = ApplicationSession();
    TUpdateBracket bracket(this);
    TEditGuard edit(this);
    // The new record is appended and filled, and Post commits it inside the update bracket opened
    // above.
    Append();
    if (FOwnerEmployee)
        FOwnerEmployee->ID()->SetValue(CurrentUserSession().UserEmployee());
    UserAction->SetValue(AAction);
    MachineID->SetValue(appSession ? appSession->MachineID() : QString());
    if (ATable)
        Table->SetValue(ATable->TableName());
    ChangedRecord->SetValue(AChangedRecord);
    Details->SetValue(ADetails);
    Post();
    // The ID and row are remembered so that DataBaseLogSetTransaction can stamp the file name once
    // the database saves.
    FLogRecords.append(Cur());
    FLogRecordRows.push_back(FCurrentRecordIndex);
    bracket.End();
}

void TLogTable::AddRecordToTransaction(
    int AAction, TQelTable* ATable, const TID& AChangedRecord, const QString& ADetails)
{
    // Every value is gathered before the transaction scope opens.
    const TDateTime gmt = GMTNow();
    const TApplicationSession* appSession = ApplicationSession();
    const QString machineID = appSession ? appSession->MachineID() : QString();
    const TID employee = CurrentUserSession().UserEmployee();
    TTransactionScope transactionScope(FDataBase, FTransactionsPriority);
    TKnot* action = nullptr;
    try {
        TQelTransaction* transaction = FDataBase->Transaction();
        // Writes an add action under a freshly generated record ID.
        action = transaction->WriteActionAdd(FTableName, GenerateUniqueID());
        // Each value as its field writes it.
        if (FCreateDateTime) {
            // Example: a GMT value of 45000.75 gives the date 45000 and the time fraction 0.75,
            // which is 18:00.
            const double days = std::floor(gmt);
            action->WriteDate(FCreateDateTime->Date()->FieldName(), days);
            action->WriteTime(FCreateDateTime->Time()->FieldName(), gmt - days, true);
        }
        // Empty values are not written at all, so their fields load empty.
        if (FOwnerEmployee && !employee.isEmpty())
            action->WriteStr(FOwnerEmployee->ID()->FieldName(), employee);
        if (ATable)
            action->WriteStr(Table->FieldName(), ATable->TableName());
        action->WriteInt(UserAction->FieldName(), AAction);
        if (!machineID.isEmpty())
            action->WriteStr(MachineID->FieldName(), machineID);
        if (!AChangedRecord.isEmpty())
            action->WriteStr(ChangedRecord->FieldName(), AChangedRecord);
        if (!ADetails.isEmpty())
            action->WriteStr(Details->FieldName(), CutDetails(ADetails));
        // Records that this transaction touches the log's table, by the table's char name.
        transaction->AddTableCharNameUsed(FCharName);
    } catch (...) {
        // No half-written entry reaches the file.
        if (action)
            FreeObject(action);
        // The half-built action is freed and the error passes on; transactionScope.End is then
        // never reached.
        throw;
    }
    transactionScope.End();
}

void TLogTable::DataBaseLogSetTransaction(const QString& AFileName)
{
    if (FLogRecords.isEmpty())
        return;
    // The pending lists are emptied before any edit, so a failure or a nested call never stamps
    // the same records twice.
    const TIDs records = std::exchange(FLogRecords, TIDs());
    const std::vector<int> rows = std::exchange(FLogRecordRows, std::vector<int>());
    const int current = FCurrentRecordIndex;
    // The hook runs once the brackets that appended the records are closed:
    // the edits hold a reference of their own, given back on every path.
    // The name is no stored value and the commit is written: the edits run
    // as a load's do, writing no transaction and noting nothing to take
    // back, and a record the row it was appended at no longer holds is
    // found through the identifiers' index a load keeps.
    IncRefCount();
    LockNotifies();
    BeginLoading();
    try {
        for (qsizetype i = 0; i < records.size(); ++i) {
            const TID& id = records[i];
            // A missing row counts as -1. The remembered row is used only while it still holds the
            // same ID; otherwise Locate searches by ID. Records that are gone are skipped.
            const int row = size_t(i) < rows.size() ? rows[size_t(i)] : -1;
            if (row >= 0 && row < RecordCount() && FID->ValueAt(row) == id)
                SetCurrentRecordIndex(row);
            else if (!Locate(id))
                continue;
            Edit();
            Transaction->SetValue(AFileName);
            Post();
        }
        // Restores the record that was current before the loop, if it is still in range.
        if (current < RecordCount())
            SetCurrentRecordIndex(current);
    } catch (...) {
        EndLoading();
        UnlockNotifies(false);
        DecRefCount();
        throw;
    }
    EndLoading();
    UnlockNotifies(false);
    DecRefCount();
}

void TLogTable::TransactionActionLoaded(
    const QString& AFileName, TQelTransaction* ATransaction, bool AAdded, bool AEdited, bool ADeleted)
{
    TQelTable::TransactionActionLoaded(AFileName, ATransaction, AAdded, AEdited, ADeleted);
    // Deleted-only actions leave nothing to stamp.
    if (!AAdded && !AEdited)
        return;
    Edit();
    // Only the file name is kept, without its directory.
    Transaction->SetValue(TFileSystem::FileNameOf(AFileName));
    Post();
}

// ---------------------------------------------------------------------------
// Presentation and checks

int TLogTable::CurrentImageIndex()
{
    // Each record's icon comes from its action code.
    return GetImageIndexEx(UserAction->Value());
}

TQelTableColoring TLogTable::CurrentColoring(TQelField* AField)
{
    // Cancelled entries are coloured like deleted records.
    if (Cancelled->Value())
        return tclDeleted;
    return TQelTable::CurrentColoring(AField);
}

bool TLogTable::CurrentCheckDeleteAccess(bool ARaiseException, bool AForceDisabled)
{
    const TUserSession* session = UserSession();
    // Deleting is forced off unless the session is in god mode without using user rights. For
    // example, god mode with GodModeUseUserRights set still cannot delete.
    if (!session || !session->GodMode() || session->GodModeUseUserRights())
        AForceDisabled = true;
    // The record-level checks refine this once the table core has them.
    return CheckWriteAccess(ARaiseException, AForceDisabled);
}
