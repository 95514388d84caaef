#include "engine/unQelTable.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "engine/cuTable.h"
#include "engine/unQelCalcFields.h"
#include "engine/unQelCommon.h"
#include "engine/unQelIDFields.h"

#include <algorithm>
#include <atomic>

inline constexpr TLocalizedText SIDFieldCaption { u"Identifier", u"Идентификатор записи" };
inline constexpr TLocalizedText SIDFieldDescription { u"Record identifier.", u"Идентификатор записи." };
inline constexpr TLocalizedText SRecordNotFound {
    u"Record not found in the data base.\r\n\r\nPossibly it was deleted or archived.",
    u"Запись не найдена в базе данных.\r\n\r\nВозможно, запись была удалена или находится в архиве."
};

namespace {

// Nested read brackets a table allows.
constexpr int MaxReadLockCount = 512;

} // namespace

// ---------------------------------------------------------------------------
// TRowData

void TRowData::CopyFrom(TQelCustomTable* ATable)
{
    Items.clear();
    Items.reserve(size_t(ATable->DataFieldCount()));
    for (int i = 0; i < ATable->DataFieldCount(); ++i) {
        TQelField* field = ATable->DataFields(i);
        Items.push_back({ field->FieldName(), field->AsVariant() });
    }
}

int TRowData::IndexOfField(const TQelField* AField) const
{
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].FieldName == AField->FieldName())
            return int(i);
    return -1;
}

void TRowData::GetValue(const TQelField* AField, Variant& AValue) const
{
    const int index = IndexOfField(AField);
    AValue = index >= 0 ? Items[size_t(index)].Value : Variant::Null();
}

void TRowData::SetValue(const TQelField* AField, const Variant& AValue)
{
    const int index = IndexOfField(AField);
    if (index >= 0)
        Items[size_t(index)].Value = AValue;
}

// ---------------------------------------------------------------------------
// TQelCustomTable

TQelCustomTable::~TQelCustomTable() = default;

TQelTable* TQelCustomTable::ContainerTable() const
{
    return dynamic_cast<TQelTable*>(const_cast<TQelCustomTable*>(this));
}

void TQelCustomTable::Create()
{
    TQelCustomFieldsContainer::Create();
    FTable = std::make_unique<TTable>();
    LockNotifies();
    SetupFields();
    UnlockNotifies(false);
    FTableVersion = 1;
}

void TQelCustomTable::SetupFields()
{
    TQelFieldOptions options { foHidden, foReadOnly, foRequired, foNoDuplicate, foFixed };
    if (!IsIndependent()) {
        options.Include(foLowLevel);
        options.Exclude(foHidden);
    }
    FID = TQelField::CreateEx<TQelIDField>(
        this, QStringLiteral("ID"), GetLocalizedString(SIDFieldCaption), options);
    FID->SetDescription(GetLocalizedString(SIDFieldDescription));
    FID->SetMacro(QStringLiteral("ID"));
    FID->SetAllowIndexes(FTableName != QLatin1String("Log") && !FOptions.Contains(qtoSingleRecordTable));
    CreateFields();
}

void TQelCustomTable::BeforeDestruction()
{
    LockNotifies();
    ClearSub();
    FID = nullptr;
    UnlockNotifies(true);
    TQelCustomFieldsContainer::BeforeDestruction();
}

int TQelCustomTable::FieldIndex(const TQelField* AField) const
{
    if (!AField)
        return -1;
    auto it = std::find(FFields.begin(), FFields.end(), AField);
    return it == FFields.end() ? -1 : int(it - FFields.begin());
}

void TQelCustomTable::AddField(TQelField* AField)
{
    FFields.push_back(AField);
    if (!FFieldsByName.contains(AField->FieldName()))
        FFieldsByName.insert(AField->FieldName(), AField);
}

void TQelCustomTable::RemoveField(TQelField* AField)
{
    if (!FFields.empty() && FFields.back() == AField) {
        FFields.pop_back();
    } else {
        auto it = std::find(FFields.begin(), FFields.end(), AField);
        if (it == FFields.end())
            return;
        FFields.erase(it);
    }
    if (FFieldsByName.value(AField->FieldName()) == AField) {
        FFieldsByName.remove(AField->FieldName());
        // Another field of the same name (a programming error) takes its place.
        for (TQelField* field : FFields)
            if (field->FieldName() == AField->FieldName()) {
                FFieldsByName.insert(field->FieldName(), field);
                break;
            }
    }
}

void TQelCustomTable::MoveField(TQelField* AField, int ANewIndex)
{
    auto it = std::find(FFields.begin(), FFields.end(), AField);
    if (it == FFields.end())
        return;
    FFields.erase(it);
    const int index = std::clamp(ANewIndex, 0, int(FFields.size()));
    FFields.insert(FFields.begin() + index, AField);
}

void TQelCustomTable::AddDataField(TQelField* AField)
{
    if (std::find(FDataFields.begin(), FDataFields.end(), AField) == FDataFields.end())
        FDataFields.push_back(AField);
}

void TQelCustomTable::RemoveDataField(TQelField* AField)
{
    FDataFields.erase(std::remove(FDataFields.begin(), FDataFields.end(), AField), FDataFields.end());
}

void TQelCustomTable::AddSubTable(TQelRefField* AOwnerField)
{
    FSubTables.push_back({ AOwnerField });
}

void TQelCustomTable::ResetModified()
{
    if (!FHasModifiedFields)
        return;
    for (TQelField* field : FFields)
        field->SetModified(false);
    FHasModifiedFields = false;
}

void TQelCustomTable::UnlockNotifies(bool ANotifyChanges)
{
    if (FNotifyLockCount > 0)
        --FNotifyLockCount;
    if (!ANotifyChanges)
        FChanges.Clear();
    if (FNotifyLockCount == 0 && !FChanges.IsEmpty())
        Changed(TQelTableChanges());
}

void TQelCustomTable::Changed(const TQelTableChanges& AChanges)
{
    FChanges += AChanges;
    if (FNotifyLockCount > 0 || FChanges.IsEmpty())
        return;
    const TQelTableChanges changes = FChanges;
    const bool dataChanged = changes.Contains(qtcRecordCount) || changes.Contains(qtcCurrentRecordData)
        || changes.Contains(qtcData);
    if (dataChanged)
        ++FTableVersion;
    FChanges.Clear();
    quint64 bits = 0;
    changes.TryToBits(bits);
    Notify(QelNotifyTableChanged, intptr_t(bits), 0);
    if (dataChanged)
        DataChanged();
}

void TQelCustomTable::EndLoading()
{
    if (FLoading > 0)
        --FLoading;
}

// ---------------------------------------------------------------------------
// TQelTable

void TQelTable::Create()
{
    FCurrentRecordIndex = -1;
    FBof = true;
    FEof = true;
    FInsertingIndex = -1;
    FEditingIndex = -1;
    TQelCustomTable::Create();
}

void TQelTable::InitIndependent(const TQelTableOptions& AOptions)
{
    static std::atomic<int> lastNumber { 0 };
    FTableName = QStringLiteral("IndpTbl") + QString::number(++lastNumber);
    FOptions = AOptions;
    Create();
    IncRefCount();
}

void TQelTable::BeforeDestruction()
{
    // The lookups of other tables that hold references on this table let
    // them go while it is whole.
    while (!FReferencedByLookupFields.empty()) {
        TQelField* field = FReferencedByLookupFields.back();
        auto* lookup = dynamic_cast<TQelFieldLookup*>(field->Calc());
        const size_t before = FReferencedByLookupFields.size();
        if (lookup)
            lookup->ReleaseItemsTo(this);
        if (FReferencedByLookupFields.size() == before)
            FReferencedByLookupFields.pop_back();
    }
    if (!IsIndependent())
        WriteLog(FTableName + QStringLiteral(".Destroy"));
    if (IsIndependent() || FOptions.Contains(qtoSingleRecordTable))
        DecRefCount();
    TQelCustomTable::BeforeDestruction();
    if (FRefCount != 0)
        WriteLogError(ClassName() + QStringLiteral(".Destroy RefCount ") + QString::number(FRefCount));
}

int TQelTable::RecordCount() const
{
    return FTable ? FTable->RecordCount() : 0;
}

void TQelTable::SetCurrentRecordIndex(int AValue)
{
    FCurrentRecordIndex = AValue;
    FBof = AValue < 0;
    FEof = AValue < 0;
    if (FReadLockCount > 0)
        return;
    if (FChanges.Contains(qtcCurrentRecordData))
        Changed({ qtcCurrentIndex, qtcData });
    else
        Changed({ qtcCurrentIndex });
}

void TQelTable::IncRefCount()
{
    ++FRefCount;
}

void TQelTable::DecRefCount()
{
    if (FRefCount < 1) {
        WriteLogError(ClassName() + QStringLiteral(".DecRefCount RefCount"));
        return;
    }
    --FRefCount;
    if (FRefCount == 0)
        ReleaseLookupCaches();
}

void TQelTable::CheckReferenced()
{
    if (FRefCount > 0 || IsLoading())
        return;
    WriteLogError(ClassName() + QStringLiteral(".CheckReferenced RefCount"));
    IncRefCount();
}

void TQelTable::BeginRead()
{
    if (FReadLockCount >= MaxReadLockCount) {
        WriteLog(FTableName + QStringLiteral(".TableReadCycleError"));
        throw Exception(QStringLiteral("Table read cycle error"));
    }
    LockNotifies();
    // Changes caused by loading here are not reported.
    const TQelTableChanges remembered = FChanges;
    try {
        IncRefCount();
    } catch (...) {
        UnlockNotifies(true);
        throw;
    }
    FChanges = remembered;
    ++FReadLockCount;
    FPositionStack.push_back(FCurrentRecordIndex);
}

void TQelTable::EndRead()
{
    if (FReadLockCount < 1 || FPositionStack.empty()) {
        WriteLogError(ClassName() + QStringLiteral(".EndRead ReadLockCount"));
        UnlockNotifies(true);
        return;
    }
    try {
        const int row = FPositionStack.back();
        FPositionStack.pop_back();
        SetCurrentRecordIndex(row < RecordCount() ? row : -1);
        --FReadLockCount;
        DecRefCount();
    } catch (...) {
        UnlockNotifies(true);
        throw;
    }
    UnlockNotifies(true);
}

bool TQelTable::LocateFailed(const TID& AID, const TQelTableLocateOptions& AOptions)
{
    if (AOptions.Contains(qtloRaiseException)) {
        WriteLogError(FTableName + QStringLiteral(".RecordNotFound ") + AID);
        throw Exception(GetLocalizedString(SRecordNotFound));
    }
    return false;
}

bool TQelTable::Locate(const TID& AID, const TQelTableLocateOptions& AOptions)
{
    CheckReferenced();
    if (AID.isEmpty())
        return LocateFailed(AID, AOptions);
    const int current = FCurrentRecordIndex;
    if (current >= 0 && current < RecordCount() && FID->ValueAt(current) == AID)
        return true;
    int from = 0;
    if (AOptions.Contains(qtloFromCurrent)) {
        if (FEof)
            return LocateFailed(AID, AOptions);
        from = std::max(current, 0);
    }
    const int row = FID->IndexOfID(AID, from);
    if (row < 0)
        return LocateFailed(AID, AOptions);
    if (!AOptions.Contains(qtloNoChangeCurrentRecordIndex))
        SetCurrentRecordIndex(row);
    return true;
}

bool TQelTable::Locate1(TQelField* AFindField, const Variant& AFindValue, const TQelTableLocateOptions& AOptions)
{
    CheckReferenced();
    int from = 0;
    if (AOptions.Contains(qtloFromCurrent)) {
        if (FEof)
            return LocateFailed(TID(), AOptions);
        from = std::max(FCurrentRecordIndex, 0);
    }
    const int row = AFindField->IndexOf(AFindValue, from);
    if (row < 0)
        return LocateFailed(TID(), AOptions);
    if (!AOptions.Contains(qtloNoChangeCurrentRecordIndex))
        SetCurrentRecordIndex(row);
    return true;
}

void TQelTable::ReleaseLookupCaches()
{
    const std::vector<TQelField*> fields = FLookupFields;
    for (TQelField* field : fields)
        if (auto* lookup = dynamic_cast<TQelFieldLookup*>(field->Calc()))
            lookup->ReleaseItems();
}

void TQelTable::DataChanged()
{
    TQelCustomTable::DataChanged();
    if (FReferencedByLookupFieldsRefreshing || FReferencedByLookupFields.empty())
        return;
    FReferencedByLookupFieldsRefreshing = true;
    try {
        const std::vector<TQelField*> fields = FReferencedByLookupFields;
        for (TQelField* field : fields) {
            TQelTable* table = field->Table();
            if (field->Active() && field->Calc() && !field->Calc()->Calculating() && table
                && table->FRefToIncrementing == 0)
                field->ResetAllValuesCalculated();
        }
    } catch (...) {
        FReferencedByLookupFieldsRefreshing = false;
        throw;
    }
    FReferencedByLookupFieldsRefreshing = false;
}
