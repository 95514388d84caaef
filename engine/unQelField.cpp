/*
 * Implements data cells and the field base: cells form a tree whose activity, read/write access
 * and module requirements are pushed down to child cells, and whose clear and copy work part by
 * part. A cell must be attached to a table before InitField, since registration, column creation
 * and notifications all go through that table. Calculated fields keep one boolean column of
 * "calculated" marks, compute a record lazily on value access, and lose marks when a field they
 * depend on changes or when the program clock's date moves. Column blocks can be kept deferred and
 * decoded on first access. By-row storage writes little-endian unsigned integers and indexes texts
 * into a shared string table.
 */
#include "engine/unQelField.h"

#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "engine/cuStreams.h"
#include "engine/cuTable.h"
#include "engine/unQelCommon.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelEnvironment.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelTable.h"

#include <QBuffer>
#include <algorithm>

// Caption of the hidden overrider flag that InitField creates under foUseOverrider; %1 is the
// field's caption.
inline constexpr TLocalizedText SCustomValueFor { u"Custom value for %1", u"Особое значение для %1" };
inline constexpr TLocalizedText SInvalidDataBlockSize { u"Invalid data block size",
    u"Invalid data block size" };

// ---------------------------------------------------------------------------
// TQelCustomDataCell

TQelCustomDataCell::TQelCustomDataCell() = default;

TQelCustomDataCell::~TQelCustomDataCell() = default;

// A new cell starts active, active by modules and with both read and write access; module checks
// and DenyReadAccess turn these off later.
void TQelCustomDataCell::Create()
{
    TQelCustomFieldsContainer::Create();
    FActiveByModules = true;
    FCustomActive = true;
    FUserHasReadAccess = true;
    FUserHasWriteAccess = true;
}

void TQelCustomDataCell::AttachCell(TQelCustomFieldsContainer* AOwner)
{
    // Every cell belongs to a table: its columns live in the table's store.
    FTable = AOwner ? AOwner->ContainerTable() : nullptr;
    // The throw comes before SetOwner, so a cell that fails to attach gets no owner.
    if (!FTable)
        throw Exception(QStringLiteral("%1: a cell must be created in a table").arg(ClassName()));
    SetOwner(AOwner);
}

// Without a table the change is dropped silently.
void TQelCustomDataCell::Changed(const TQelTableChanges& AChanges)
{
    if (FTable)
        FTable->Changed(AChanges);
}

// Only direct subnodes that are data cells, in sibling order; Copy relies on this order to pair
// parts by position.
std::vector<TQelCustomDataCell*> TQelCustomDataCell::ChildCells() const
{
    std::vector<TQelCustomDataCell*> result;
    for (TNode* n = FirstSub(); n; n = n->NextSibling())
        if (auto* cell = dynamic_cast<TQelCustomDataCell*>(n))
            result.push_back(cell);
    return result;
}

// Non-field cells are always cleared and copied; fields only when they are data fields, so
// calculated fields (SetCalc takes them out of the data fields) are left to their calculation.
bool TQelCustomDataCell::IsCopiedChild(TQelCustomDataCell* ACell)
{
    auto* field = dynamic_cast<TQelField*>(ACell);
    return !field || field->IsDataField();
}

// Sets the flag on the whole subtree; the early return on an equal value avoids a repeated notice,
// but a child that differs from its parent is still overwritten by the parent's change.
void TQelCustomDataCell::SetCustomActive(bool AValue)
{
    if (FCustomActive == AValue)
        return;
    FCustomActive = AValue;
    for (TQelCustomDataCell* cell : ChildCells())
        cell->SetCustomActive(AValue);
    Changed({ qtcFieldAttribs });
}

// Denying read also denies write; once both are off the call returns at once, so the subtree is
// walked and the table notified only once.
void TQelCustomDataCell::DenyReadAccess()
{
    if (!FUserHasReadAccess && !FUserHasWriteAccess)
        return;
    FUserHasReadAccess = false;
    FUserHasWriteAccess = false;
    for (TQelCustomDataCell* cell : ChildCells())
        cell->DenyReadAccess();
    Changed({ qtcFieldAttribs });
}

// Creates the requirement set on demand and repeats the module in every child cell, unlike
// NeedModules, which adds to this cell only.
void TQelCustomDataCell::NeedModule(int AModule)
{
    if (!FModuleDepending)
        FModuleDepending = std::make_unique<TModuleDepending>();
    FModuleDepending->NeedModule(AModule);
    for (TQelCustomDataCell* cell : ChildCells())
        cell->NeedModule(AModule);
    ModuleDependingChanged();
}

void TQelCustomDataCell::NeedModules(const TModuleDepending& AModuleDepending)
{
    if (!FModuleDepending)
        FModuleDepending = std::make_unique<TModuleDepending>();
    FModuleDepending->Add(AModuleDepending);
}

// Null when every child cell is null; a cell without child cells counts as null.
bool TQelCustomDataCell::GetIsNull()
{
    for (TQelCustomDataCell* cell : ChildCells())
        if (!cell->IsNull())
            return false;
    return true;
}

// Active only when the parent is active and the module requirement, if any, holds for the enabled
// modules; the result is passed down, so one inactive ancestor deactivates its whole subtree.
void TQelCustomDataCell::UpdateActiveByModules(bool AParentActive, const QList<int>& AEnabledModules)
{
    FActiveByModules
        = AParentActive && (!FModuleDepending || FModuleDepending->ActiveForEnabledModules(AEnabledModules));
    for (TQelCustomDataCell* cell : ChildCells())
        cell->UpdateActiveByModules(FActiveByModules, AEnabledModules);
}

void TQelCustomDataCell::Clear()
{
    for (TQelCustomDataCell* cell : ChildCells())
        if (IsCopiedChild(cell))
            cell->Clear();
}

// Pairs child cells by position and stops at the shorter list; e.g. three own and two source
// children copy only the first two. A null source does nothing.
void TQelCustomDataCell::Copy(TQelCustomDataCell* ASource)
{
    if (!ASource)
        return;
    const std::vector<TQelCustomDataCell*> own = ChildCells();
    const std::vector<TQelCustomDataCell*> source = ASource->ChildCells();
    for (size_t i = 0; i < own.size() && i < source.size(); ++i)
        if (IsCopiedChild(own[i]))
            own[i]->Copy(source[i]);
}

void TQelCustomDataCell::Copy(const TRowData& ARowData)
{
    for (TQelCustomDataCell* cell : ChildCells())
        if (IsCopiedChild(cell))
            cell->Copy(ARowData);
}

// Hides every child cell, data field or not.
void TQelCustomDataCell::HideTheField()
{
    for (TQelCustomDataCell* cell : ChildCells())
        cell->HideTheField();
}

// ---------------------------------------------------------------------------
// TQelCustomFieldCellCalc

TQelCustomFieldCellCalc::~TQelCustomFieldCellCalc()
{
    FreeCalculated();
}

// False when no mark column exists yet or the index lies outside it, so such a record is always
// treated as not calculated.
bool TQelCustomFieldCellCalc::IsCalculated(int ARecordIndex) const
{
    return FCalculated && ARecordIndex >= 0 && ARecordIndex < FCalculated->Count()
        && FCalculated->GetValues(ARecordIndex);
}

// The mark column is created in the table's column store on first need; without a table the mark
// is dropped and the record is calculated again on its next access.
void TQelCustomFieldCellCalc::SetCalculated(int ARecordIndex)
{
    if (!FCalculated) {
        TQelTable* table = FOwner->Table();
        if (!table)
            return;
        FCalculated = table->ColumnStore()->AddBooleanColumn();
    }
    if (ARecordIndex >= 0 && ARecordIndex < FCalculated->Count())
        FCalculated->SetValues(ARecordIndex, true);
}

// Returns whether a mark was actually cleared; InvalidateDependents goes on to a field's
// dependents only on true.
bool TQelCustomFieldCellCalc::ResetCalculated(int ARecordIndex)
{
    if (!IsCalculated(ARecordIndex))
        return false;
    FCalculated->SetValues(ARecordIndex, false);
    return true;
}

bool TQelCustomFieldCellCalc::AnyCalculated() const
{
    return FCalculated && FCalculated->TrueCount() > 0;
}

bool TQelCustomFieldCellCalc::AllCalculated() const
{
    return FCalculated && FCalculated->IsAll(true);
}

// Like SetCalculated, this creates the column on demand and does nothing without a table.
void TQelCustomFieldCellCalc::SetAllCalculated()
{
    if (!FCalculated) {
        TQelTable* table = FOwner->Table();
        if (!table)
            return;
        FCalculated = table->ColumnStore()->AddBooleanColumn();
    }
    FCalculated->FillByValue(true);
}

// Dropping the whole column forgets all marks at once; the next SetCalculated creates a fresh
// column.
void TQelCustomFieldCellCalc::FreeCalculated()
{
    delete FCalculated; // detaches it from the column store
    FCalculated = nullptr;
}

// Stores the date and reports whether it differs from the last one seen; ForgetValuesOfEarlierDate
// drops computed values only on true.
bool TQelCustomFieldCellCalc::MoveToDate(TDateTime ADate)
{
    if (ADate == FValuesDate)
        return false;
    FValuesDate = ADate;
    return true;
}

// ---------------------------------------------------------------------------
// TQelFieldDeferredData

void TQelFieldDeferredData::Add(TQelFieldDeferredDataItem AItem)
{
    // Tracks the highest record any block covers; e.g. BeginIndex 10 with RecordCount 5 gives 14.
    // LoadDeferredData ignores requests for records beyond it.
    const int last = AItem.BeginIndex + AItem.RecordCount - 1;
    FLastRecordIndex = std::max(FLastRecordIndex, last);
    FItems.push_back(std::move(AItem));
}

// -1 means no block covers any record.
void TQelFieldDeferredData::Clear()
{
    FItems.clear();
    FLastRecordIndex = -1;
}

// ---------------------------------------------------------------------------
// TQelField: construction and destruction

TQelField::~TQelField() = default;

void TQelField::Create()
{
    TQelCustomDataCell::Create();
    FImageIndex = -1;
}

// Needs FTable from AttachCell; with it the field joins both the table's field list and its data
// fields, so a field starts as a data field until SetCalc or SetIsDataField changes that. An empty
// caption falls back to the field name.
void TQelField::InitField(
    const QString& AFieldName, const QString& ACaption, const TQelFieldOptions& AOptions)
{
    FFieldName = AFieldName;
    FCaption = ACaption.isEmpty() ? AFieldName : LocalizeRussianText(ACaption);
    FControlCaption = FCaption;
    FOptions = AOptions;
    if (FTable) {
        FTable->AddField(this);
        FIsDataField = true;
        FTable->AddDataField(this);
    }
    Changed({ qtcLayout });
    // The overrider is a hidden, required boolean sibling in the same owner named "<field
    // name>Overrider"; its caption is built from the raw ACaption, not the localized FCaption.
    if (FOptions.Contains(foUseOverrider)) {
        auto* owner = dynamic_cast<TQelCustomFieldsContainer*>(Owner());
        FOverrider = TQelField::CreateEx<TQelBooleanField>(owner, FFieldName + QStringLiteral("Overrider"),
            FormatLocalizedString(SCustomValueFor, { ACaption }), { foHidden, foRequired });
    }
}

// The field leaves the table's lists before QelNotifyFieldDestroying is sent, so listeners no
// longer find it there; a calculated field also removes itself from the dependent lists of every
// field in the table.
void TQelField::BeforeDestruction()
{
    if (FTable) {
        FTable->RemoveField(this);
        if (FIsDataField)
            FTable->RemoveDataField(this);
        if (FCalc)
            for (TQelField* field : FTable->FFields)
                field->RemoveDependentField(this);
    }
    FSavedValue.reset();
    if (FTable) {
        FTable->Notify(QelNotifyFieldDestroying, reinterpret_cast<intptr_t>(this));
        Changed({ qtcLayout });
    }
    FDependentFields.reset();
    FCalc.reset();
    FDeferredData.reset();
    TQelCustomDataCell::BeforeDestruction();
}

// ---------------------------------------------------------------------------
// TQelField: properties

void TQelField::SetCaption(const QString& AValue)
{
    const QString value = LocalizeRussianText(AValue);
    if (FCaption == value)
        return;
    FCaption = value;
    Changed({ qtcFieldAttribs });
}

void TQelField::SetControlCaption(const QString& AValue)
{
    FControlCaption = LocalizeRussianText(AValue);
}

void TQelField::SetDescription(const QString& AValue)
{
    FDescription = LocalizeRussianText(AValue);
}

void TQelField::SetOptions(const TQelFieldOptions& AOptions)
{
    if (FOptions == AOptions)
        return;
    FOptions = AOptions;
    Changed({ qtcFieldAttribs });
}

// Besides hiding, this drops foHideByDefault and foMinor; SetOptions notifies only when that
// changes the options.
void TQelField::HideTheField()
{
    TQelFieldOptions options = FOptions;
    options.Include(foHidden).Exclude(foHideByDefault).Exclude(foMinor);
    SetOptions(options);
}

// -1 when the field has no table.
int TQelField::FieldIndex() const
{
    return FTable ? FTable->FieldIndex(this) : -1;
}

void TQelField::SetFieldIndex(int AValue)
{
    if (FTable)
        FTable->MoveField(this, AValue);
}

// Strips the first four and the last five characters of the class name; e.g. "TQelDateField" (13
// characters) gives mid(4, 4) = "Date". Names of nine characters or fewer, such as "TQelField",
// give an empty text.
QString TQelField::FieldType() const
{
    const QString name = ClassName();
    if (name.size() <= 9)
        return QString();
    return name.mid(4, name.size() - 9);
}

// The flag changes even without a table; the table's data-field list is updated only when one is
// attached.
void TQelField::SetIsDataField(bool AValue)
{
    if (FIsDataField == AValue)
        return;
    FIsDataField = AValue;
    if (!FTable)
        return;
    if (AValue)
        FTable->AddDataField(this);
    else
        FTable->RemoveDataField(this);
}

// Setting a calculation takes the field out of the data fields; setting nullptr leaves the flag
// off.
void TQelField::SetCalc(std::unique_ptr<TQelCustomFieldCellCalc> ACalc)
{
    FCalc = std::move(ACalc);
    if (FCalc)
        SetIsDataField(false);
}

bool TQelField::ReadOnly() const
{
    return FOptions.Contains(foReadOnly) || (FCalc && FCalc->MakesReadOnly());
}

// Explicit options win in the order left, center, right, so with several set the first in that
// order counts; otherwise the field type's default.
TAlignment TQelField::Alignment() const
{
    if (FOptions.Contains(foAlignLeft))
        return taLeftJustify;
    if (FOptions.Contains(foAlignCenter))
        return taCenter;
    if (FOptions.Contains(foAlignRight))
        return taRightJustify;
    return GetDefaultAlignment();
}

// For an invited field, the own field's caption is put before the external field's path with
// character 1 between them; e.g. caption "A" and path "B" give "A", \x01, "B". Otherwise the
// custom path.
QString TQelField::MacroDescriptionsPath() const
{
    if (FInvitedByOwnField && FInvitedExternalField) {
        const QString path = FInvitedExternalField->MacroDescriptionsPath();
        const QString caption = FInvitedByOwnField->Caption();
        return path.isEmpty() ? caption : caption + QChar(1) + path;
    }
    return FCustomMacroDescriptionsPath;
}

// Parses the companion field's text as a knot tree and collects each child's "Value"; no companion
// or an empty text gives an empty list.
QStringList TQelField::AdditValues()
{
    QStringList result;
    if (!FAdditValuesField)
        return result;
    const QString text = FAdditValuesField->GetStringValue();
    if (text.isEmpty())
        return result;
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Addits"));
    knot->SetAsText(text);
    for (TKnot* child = knot->FirstKnot(); child; child = child->NextSiblingKnot())
        result << child->ReadStr(u"Value");
    return result;
}

// Null until a default is set; the setters below allocate storage only on first use.
Variant TQelField::NewRecordDefaultValue() const
{
    return FNewRecordDefaultValue ? *FNewRecordDefaultValue : Variant::Null();
}

void TQelField::SetNewRecordDefaultValue(const Variant& AValue)
{
    if (!FNewRecordDefaultValue)
        FNewRecordDefaultValue = std::make_unique<Variant>(AValue);
    else
        *FNewRecordDefaultValue = AValue;
}

void TQelField::SetSavedValue(const Variant& AValue)
{
    if (!FSavedValue)
        FSavedValue = std::make_unique<Variant>(AValue);
    else
        *FSavedValue = AValue;
}

// A shared static empty vector lets callers take a reference even when no list was ever created.
const std::vector<TQelField*>& TQelField::DependentFields() const
{
    static const std::vector<TQelField*> none;
    return FDependentFields ? *FDependentFields : none;
}

// Duplicates are ignored, so each dependent is reset once per change.
void TQelField::AddDependentField(TQelField* AField)
{
    if (!FDependentFields)
        FDependentFields = std::make_unique<std::vector<TQelField*>>();
    if (std::find(FDependentFields->begin(), FDependentFields->end(), AField) == FDependentFields->end())
        FDependentFields->push_back(AField);
}

// Removes every occurrence; nothing happens when no list exists.
void TQelField::RemoveDependentField(TQelField* AField)
{
    if (!FDependentFields)
        return;
    auto& list = *FDependentFields;
    list.erase(std::remove(list.begin(), list.end(), AField), list.end());
}

// ---------------------------------------------------------------------------
// TQelField: the value life cycle

int TQelField::CurrentRecord() const
{
    if (!FTable)
        return -1;
    const int index = FTable->CurrentRecordIndex();
    return index >= 0 && index < FTable->RecordCount() ? index : -1;
}

int TQelField::RecordCount() const
{
    return FTable ? FTable->RecordCount() : 0;
}

TTable* TQelField::Store() const
{
    return FTable ? FTable->ColumnStore() : nullptr;
}

bool TQelField::TableLoading() const
{
    return FTable && FTable->IsLoading();
}

QString TQelField::LogPrefix() const
{
    return (FTable ? FTable->TableName() : QString()) + QLatin1Char('.') + FFieldName;
}

// Call before changing a value: it loads deferred blocks first, so they cannot later overwrite the
// edit, and notes the old value only on the edit's first change (FModified still false). Without a
// current record it logs and returns false instead of throwing.
bool TQelField::ValueChanging()
{
    const bool hasRecord = CurrentRecord() >= 0;
    if (!hasRecord)
        WriteLogError(LogPrefix() + QStringLiteral(".ValueChanging RecordIndex"));
    LoadDeferredData(-1);
    // The value before the edit's first change of the field, for the
    // take-back of a commit that could not be written.
    if (hasRecord && !FModified && FIsDataField && FTable)
        FTable->NoteValueBeforeChange(this);
    return hasRecord;
}

// Marks the field and its table modified, clears the dependents' marks for this record, and
// notifies only for data fields.
void TQelField::ValueChanged()
{
    const int record = CurrentRecord();
    if (record < 0)
        WriteLogError(LogPrefix() + QStringLiteral(".ValueChanged RecordIndex"));
    FModified = true;
    if (FTable)
        FTable->FHasModifiedFields = true;
    InvalidateDependents(record);
    if (FIsDataField)
        Changed({ qtcCurrentRecordData });
}

// Depth-first: a dependent's own dependents are reset only when its mark was set, so fields
// already reset, and any cycle, end the walk.
void TQelField::InvalidateDependents(int ARecordIndex)
{
    if (!FDependentFields || ARecordIndex < 0)
        return;
    // A copy: a dependent's own upkeep must not disturb the walk.
    const std::vector<TQelField*> dependents = *FDependentFields;
    for (TQelField* field : dependents)
        if (field->FCalc && field->FCalc->ResetCalculated(ARecordIndex))
            field->InvalidateDependents(ARecordIndex);
}

// Deferred blocks are loaded and stale days forgotten before deciding whether to calculate.
// Notices are held during Calculate and released even when it throws; the record is marked only
// after success, so a failed calculation is retried on the next access. The Calculating flag stops
// reentry when the calculation reads this field.
void TQelField::BeforeValueAccess()
{
    const int record = CurrentRecord();
    if (record < 0)
        WriteLogError(LogPrefix() + QStringLiteral(".BeforeValueAccess RecordIndex"));
    if (FTable && FTable->RefCount() < 1)
        WriteLogError(LogPrefix() + QStringLiteral(".BeforeValueAccess RefCount"));
    LoadDeferredData(-1);
    ForgetValuesOfEarlierDate();
    if (!FCalc || FCalc->Calculating() || record < 0 || FCalc->IsCalculated(record))
        return;
    FTable->LockNotifies();
    FCalc->SetCalculating(true);
    try {
        FCalc->Calculate();
    } catch (...) {
        FCalc->SetCalculating(false);
        FTable->UnlockNotifies(true);
        throw;
    }
    FCalc->SetCalculating(false);
    FCalc->SetCalculated(record);
    FTable->UnlockNotifies(true);
}

// A whole-column calculation replaces per-record work; otherwise the read pass calls
// BeforeValueAccess per record, which skips records already marked.
void TQelField::BeforeAllValuesAccess()
{
    LoadDeferredData(-1);
    ForgetValuesOfEarlierDate();
    if (!FCalc || !FTable || FCalc->AllCalculated() || FCalc->Calculating())
        return;
    if (FCalc->HasWholeColumn()) {
        CalculateWholeColumn();
        return;
    }
    // Each record computed once, in a read pass (the cursor comes back).
    FTable->ForEachRead([this]() { BeforeValueAccess(); }, { feoNoSetWaitCursor });
}

// Drops all marks, including those of dependents, clears every record's value, then lets the
// calculation fill the column. All records are marked only after success; notices are released on
// both paths.
void TQelField::CalculateWholeColumn()
{
    FTable->LockNotifies();
    FCalc->SetCalculating(true);
    try {
        ResetAllValuesCalculated();
        FTable->ForEachRead([this]() { Clear(); });
        FCalc->CalculateWholeColumn();
    } catch (...) {
        FCalc->SetCalculating(false);
        FTable->UnlockNotifies(true);
        throw;
    }
    FCalc->SetAllCalculated();
    FCalc->SetCalculating(false);
    FTable->UnlockNotifies(true);
}

// Acts only for calculations that depend on today and only when the program clock's date has
// moved; e.g. the first access after midnight frees this field's marks and those of every
// dependent, transitively, that has any.
void TQelField::ForgetValuesOfEarlierDate()
{
    if (!FCalc || !FCalc->DependsOnToday() || FCalc->Calculating() || !FCalc->MoveToDate(ProgramClockDate()))
        return;
    // The dependents computed from the old values go with them.
    std::vector<TQelField*> fields { this };
    // The list grows inside the loop, so it is walked by index; the find check visits each field
    // once even with cycles.
    for (size_t i = 0; i < fields.size(); ++i) {
        TQelField* field = fields[i];
        if (!field->FCalc || !field->FCalc->AnyCalculated())
            continue;
        field->FCalc->FreeCalculated();
        for (TQelField* dependent : field->DependentFields())
            if (std::find(fields.begin(), fields.end(), dependent) == fields.end())
                fields.push_back(dependent);
    }
}

// After the marks are dropped, a table with no references gets its table and database versions
// increased instead of a notice; a referenced table with records gets a data-change notice.
void TQelField::ResetAllValuesCalculated()
{
    if (!FCalc)
        return;
    if (FCalc->AnyCalculated()) {
        FCalc->FreeCalculated();
        for (TQelField* field : DependentFields())
            if (field->FCalc && field->FCalc->AnyCalculated())
                field->ResetAllValuesCalculated();
    }
    if (!FTable)
        return;
    if (FTable->RefCount() < 1) {
        ++FTable->FTableVersion;
        if (FTable->DataBase())
            FTable->DataBase()->IncDataBaseVersion();
    } else if (FTable->RecordCount() > 0)
        Changed({ qtcData });
}

// ---------------------------------------------------------------------------
// TQelField: deferred data and column blocks

TQelFieldDeferredData& TQelField::NeedDeferredData()
{
    if (!FDeferredData)
        FDeferredData = std::make_unique<TQelFieldDeferredData>();
    return *FDeferredData;
}

// -1 loads everything; a record index loads only when some block reaches it, e.g. blocks ending at
// 99 ignore a request for 150. Otherwise all blocks load, not just the one covering the record.
// Each block is decoded by its format into raw bytes and strings, then read through
// LoadColumnBlock.
void TQelField::LoadDeferredData(int ARecordIndex)
{
    if (!FDeferredData)
        return;
    if (ARecordIndex >= 0 && FDeferredData->LastRecordIndex() < ARecordIndex)
        return;
    // Taken first, so a failing block does not run again on the next access.
    std::unique_ptr<TQelFieldDeferredData> data = std::move(FDeferredData);
    QByteArray raw;
    QBuffer stream(&raw);
    QStringList strings;
    for (int i = 0; i < data->Count(); ++i) {
        TQelFieldDeferredDataItem item = data->Items(i);
        raw.clear();
        strings.clear();
        QBuffer source(&item.Data);
        source.open(QIODevice::ReadOnly);
        // One buffer serves every block: truncated and opened for writing by the format, then
        // reopened for reading by LoadColumnBlock.
        stream.open(QIODevice::WriteOnly | QIODevice::Truncate);
        item.Format->ExtractFieldValues(source, item.Metadata.get(), strings, stream);
        stream.close();
        stream.open(QIODevice::ReadOnly);
        LoadColumnBlock(item.BeginIndex, item.RecordCount, item.RecordsToLoad, strings, stream);
        stream.close();
    }
}

// The decoded count must equal the mask's length, or RecordCount when there is no mask, and the
// kept records must fit from the first index. E.g. first index 8 and a 5-entry mask with 3
// flagged, in a 10-record table: 8 + 3 = 11 > 10, so it throws.
void TQelField::CheckColumnBlock(int AFirstRecordIndex, int ARecordCount,
    const std::vector<bool>& ARecordsToLoad, size_t ADecodedCount) const
{
    // A negative record count counts as 0.
    const size_t expected
        = ARecordsToLoad.empty() ? size_t(std::max(ARecordCount, 0)) : ARecordsToLoad.size();
    bool ok = ADecodedCount == expected && AFirstRecordIndex >= 0;
    if (ok) {
        int64_t kept = 0;
        for (size_t i = 0; i < ADecodedCount; ++i)
            if (IsFlagged(ARecordsToLoad, int(i)))
                ++kept;
        ok = int64_t(AFirstRecordIndex) + kept <= int64_t(RecordCount());
    }
    if (!ok)
        throw Exception(GetLocalizedString(SInvalidDataBlockSize));
}

// Must run inside a catch handler: outside table loading it rethrows with a bare throw, which
// outside a handler ends the program. During loading it only logs a warning, so one bad value does
// not stop the load.
void TQelField::HandleLoadValueError(const std::exception& E) const
{
    if (!TableLoading())
        throw;
    WriteLogWarning(LogPrefix() + QStringLiteral(".LoadValue ") + ExceptionMessage(E));
}

// ---------------------------------------------------------------------------
// TQelField: by-rows helpers

quint64 TQelField::ReadUnsigned(QIODevice& AStream, int ASize)
{
    unsigned char bytes[8] = {};
    ReadExact(AStream, bytes, ASize);
    quint64 value = 0;
    for (int i = ASize - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

void TQelField::WriteUnsigned(QIODevice& AStream, quint64 AValue, int ASize)
{
    unsigned char bytes[8];
    for (int i = 0; i < ASize; ++i)
        bytes[i] = static_cast<unsigned char>(AValue >> (8 * i));
    WriteExact(AStream, bytes, ASize);
}

// Each distinct text is stored once: the dictionary maps it to its position in AStrings, and a new
// text is appended.
int TQelField::StringIndexOf(const QString& AText, QStringList& AStrings, TStringDictionary& AStringIndex)
{
    auto it = AStringIndex.constFind(AText);
    if (it != AStringIndex.constEnd())
        return it.value();
    const int index = int(AStrings.size());
    AStrings.append(AText);
    AStringIndex.insert(AText, index);
    return index;
}

QString TQelField::ReadIndexedString(QIODevice& AStream, int ATypeCode, const QStringList& AStrings)
{
    // qrvWord reads a 2-byte index, any other code a 4-byte one; an index past the string table
    // throws.
    const quint64 index = ReadUnsigned(AStream, ATypeCode == qrvWord ? 2 : 4);
    if (index >= quint64(AStrings.size()))
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return AStrings.at(qsizetype(index));
}

void TQelField::WriteIndexedString(QIODevice& AStream, const QString& AText, QStringList& AStrings,
    int& ATypeCode, TStringDictionary& AStringIndex)
{
    const int index = StringIndexOf(AText, AStrings, AStringIndex);
    // Indices up to 65535 fit in two bytes; the chosen code goes back to the caller so the reader
    // uses the same width.
    ATypeCode = index <= 0xFFFF ? qrvWord : qrvDWord;
    WriteUnsigned(AStream, quint64(index), ATypeCode == qrvWord ? 2 : 4);
}

// Keeps only the flagged records, so AValues can be shorter than the column.
void TQelField::TextsToVariants(const TColumnValues<QString>& AColumn,
    const std::vector<bool>& ARecordsToLoad, std::vector<Variant>& AValues)
{
    AValues.clear();
    for (size_t i = 0; i < AColumn.Values.size(); ++i)
        if (IsFlagged(ARecordsToLoad, int(i)))
            AValues.push_back(Variant(AColumn.Values[i]));
}

// ---------------------------------------------------------------------------
// TQelField: base behaviour of the virtual operations

Variant TQelField::GetAsDisplayVariant()
{
    // Empty or null values and non-password fields pass through; a hash shows the fixed mask, any
    // other text shows one star per parsed length, e.g. 5 gives "*****" and a negative length
    // gives an empty text.
    Variant value = GetAsVariant();
    if (!FOptions.Contains(foPassword) || value.IsEmptyOrNull())
        return value;
    const QString text = value.Kind() == vkString ? value.AsString() : value.ToFileText();
    // A hashed password shows the fixed mask: its length says nothing.
    if (IsPasswordHash(text))
        return Variant(PasswordDisplayMask);
    int length = 0;
    ParseMaskedPassword(text, length);
    return Variant(QString(std::max(length, 0), QLatin1Char('*')));
}

Variant TQelField::GetAsFormulaValue()
{
    return GetAsDisplayVariant();
}

Variant TQelField::GetAsOleVariant()
{
    return GetAsVariant();
}

QString TQelField::AsDisplayText(const TQelDisplayValueOptions&)
{
    return GetAsVariant().ToFileText();
}

QString TQelField::AsSortValue()
{
    return GetAsVariant().ToFileText();
}

QString TQelField::AsSummaryValue(const Variant& AValue, const TQelDisplayValueOptions&)
{
    return AValue.IsArray() ? QString() : AValue.ToFileText();
}

// Both outputs are reset first, so only a calculated field whose calculation provides a link
// returns one.
void TQelField::GetLink(TQelTable*& ARefTo, TIDs& AIDs)
{
    ARefTo = nullptr;
    AIDs.clear();
    if (FCalc)
        FCalc->GetLink(ARefTo, AIDs);
}

// A source that is not a field is ignored.
void TQelField::Copy(TQelCustomDataCell* ASource)
{
    if (auto* field = dynamic_cast<TQelField*>(ASource))
        SetAsVariant(field->AsVariant());
}

// Takes this field's value from the row data and stores it through SetAsVariant.
void TQelField::Copy(const TRowData& ARowData)
{
    Variant value;
    ARowData.GetValue(this, value);
    SetAsVariant(value);
}
