/*
 * Implements the text field, the record identifier field with its hash index, the reference fields
 * and the Boolean field on top of store columns. Text and Boolean fields create their column
 * lazily, at the first value that differs from what a missing column already reads ("" or False).
 * Every single-value setter runs the same sequence: ValueChanging may veto, an unchanged value
 * stops early, and otherwise the value is stored and ValueChanged runs. The identifier field keeps
 * a string column, a parallel column of short hashes and an optional TIDRowIndex. The table keeps
 * the index's row numbers in step through DeleteFromIndex, ForgetRow, RowsDeleted and
 * RowsInserted.
 */
#include "engine/unQelIDFields.h"

#include "common/cuKnot.h"
#include "common/cuUtils.h"
#include "engine/cuTable.h"
#include "engine/unQelCommon.h"
#include "engine/unQelTable.h"

#include <algorithm>

namespace {

// The hash of an identifier as its column stores it (below 2^30 for at
// most eight code units, so it fits the integer column).
uint32_t IDHash8(const TID& AID)
{
    // SetValue, LoadColumnBlock, ForgetRow and LinearIndexOf all use this same hash, so the stored
    // hash column and the searched hash always agree.
    return IDHash(AID, 8);
}

} // namespace

// ---------------------------------------------------------------------------
// TQelCustomStringBasedField

TCustomStringColumn* TQelCustomStringBasedField::NeedValues()
{
    if (!FValues) {
        // The column kind and its case sensitivity are fixed here at creation; changing the
        // options afterwards does not affect a column that already exists.
        if (FOptions.Contains(foDuplicatedValues))
            FValues = Store()->AddDuplicatedStringColumn();
        else
            FValues = Store()->AddStringColumn();
        FValues->SetCaseSensitive(!FOptions.Contains(foNoCaseSensitive));
    }
    return FValues;
}

QString TQelCustomStringBasedField::StringValueAt(int ARecordIndex) const
{
    // A missing column or an out-of-range record reads as the empty text, so records without a
    // stored value count as null.
    if (!FValues || ARecordIndex < 0 || ARecordIndex >= FValues->Count())
        return QString();
    return FValues->GetValues(ARecordIndex);
}

QString TQelCustomStringBasedField::GetStringValue()
{
    BeforeValueAccess();
    return StringValueAt(CurrentRecord());
}

void TQelCustomStringBasedField::SetStringValue(const QString& AValue)
{
    // A false return from ValueChanging vetoes the change, and nothing is stored.
    if (!ValueChanging())
        return;
    const int record = CurrentRecord();
    QString text = AValue;
    // PrepareValue runs before the emptiness test, so a text that normalises to "" does not create
    // a column.
    PrepareValue(text);
    // Without a column every record already reads "", so storing "" would not be a change.
    if (!FValues && text.isEmpty())
        return;
    NeedValues();
    // An unchanged text fires neither ValueStored nor ValueChanged.
    if (FValues->ValueIs(record, text))
        return;
    FValues->SetValues(record, text);
    // ValueStored runs before ValueChanged, so a subclass has updated its own state before
    // listeners see the change.
    ValueStored(record);
    ValueChanged();
}

int TQelCustomStringBasedField::IndexOfString(const QString& AValue, int AFromIndex)
{
    BeforeAllValuesAccess();
    // A negative start is clamped to 0.
    const int from = std::max(AFromIndex, 0);
    if (FValues)
        return FValues->IndexOf(AValue, from);
    // Without a column every record holds "", so only an empty search text can match, at the start
    // row itself; for example, 5 records from 2 gives 2, and from 5 gives -1.
    const int count = RecordCount();
    if (count == 0 || !AValue.isEmpty() || from >= count)
        return -1;
    return from;
}

void TQelCustomStringBasedField::Copy(TQelCustomDataCell* ASource)
{
    // A copy between text-based fields goes through SetStringValue, so the target's PrepareValue
    // and change events run; any other source falls back to the generic copy.
    if (auto* source = dynamic_cast<TQelCustomStringBasedField*>(ASource))
        SetStringValue(source->GetStringValue());
    else
        TQelField::Copy(ASource);
}

Variant TQelCustomStringBasedField::GetAsVariant()
{
    const QString text = GetStringValue();
    // The empty text maps to Null, in keeping with GetIsNull.
    return text.isEmpty() ? Variant::Null() : Variant(text);
}

void TQelCustomStringBasedField::SetAsVariant(const Variant& AValue)
{
    SetStringValue(AValue.ToFileText());
}

int TQelCustomStringBasedField::IndexOf(const Variant& AValue, int AFromIndex)
{
    return IndexOfString(AValue.ToFileText(), AFromIndex);
}

void TQelCustomStringBasedField::LoadValue(TKnot* AKnot)
{
    SetStringValue(AKnot->ReadStr(FFieldName));
}

void TQelCustomStringBasedField::SaveValue(TKnot* AKnot)
{
    AKnot->WriteStr(FFieldName, GetStringValue());
}

bool TQelCustomStringBasedField::SameValueAs(int ARecordIndex)
{
    return GetStringValue() == StringValueAt(ARecordIndex);
}

void TQelCustomStringBasedField::CopyValueFrom(int ARecordIndex)
{
    SetStringValue(StringValueAt(ARecordIndex));
}

void TQelCustomStringBasedField::ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList& AStrings)
{
    SetStringValue(ReadIndexedString(AStream, ATypeCode, AStrings));
}

void TQelCustomStringBasedField::WriteRowValue(
    QIODevice& AStream, QStringList& AStrings, int& ATypeCode, TStringDictionary& AStringIndex)
{
    WriteIndexedString(AStream, GetStringValue(), AStrings, ATypeCode, AStringIndex);
}

void TQelCustomStringBasedField::ReadColumn(QIODevice& AStream, const QStringList& AStrings,
    std::vector<Variant>& AValues, const std::vector<bool>& ARecordsToLoad)
{
    // This reads without touching the field's column: it only converts the texts of the records
    // flagged in ARecordsToLoad into AValues.
    TextsToVariants(ReadIndexedStringColumn(AStream, AStrings), ARecordsToLoad, AValues);
}

void TQelCustomStringBasedField::WriteColumn(QIODevice& AStream, const std::vector<bool>& ARecordsToSave,
    TStringDictionary& AStringIndex, QStringList& AStrings)
{
    const std::vector<QString> texts
        = TextsToSave(ARecordsToSave, [this](int ARecord) { return StringValueAt(ARecord); });
    WriteIndexedStringColumn(AStream, texts, AStrings, AStringIndex);
}

void TQelCustomStringBasedField::LoadColumnBlock(int AFirstRecordIndex, int ARecordCount,
    const std::vector<bool>& ARecordsToLoad, const QStringList& AStrings, QIODevice& AStream)
{
    // Block loading bypasses ValueChanging and ValueChanged, but each text still gets
    // PrepareValue; an empty text is skipped while no column exists, because it would read as ""
    // anyway.
    StoreTextBlock(AFirstRecordIndex, ARecordCount, ARecordsToLoad,
        ReadIndexedStringColumn(AStream, AStrings), [this](int ARecord, QString AText) {
            PrepareValue(AText);
            if (FValues || !AText.isEmpty()) {
                NeedValues()->SetValues(ARecord, AText);
                ValueStored(ARecord);
            }
        });
}

// ---------------------------------------------------------------------------
// TQelIDField

TQelIDField::~TQelIDField() = default;

void TQelIDField::Create()
{
    TQelField::Create();
    // Both columns are created together here, and ValueAt and the searches use them without null
    // checks.
    FValues = Store()->AddStringColumn();
    FHashes = Store()->AddIntegerColumn();
}

void TQelIDField::BeforeDestruction()
{
    // The index is emptied before the base class tears the field down.
    FreeIndexes();
    TQelField::BeforeDestruction();
}

TID TQelIDField::ValueAt(int ARecordIndex) const
{
    if (ARecordIndex < 0 || ARecordIndex >= FValues->Count())
        return TID();
    return FValues->GetValues(ARecordIndex);
}

TID TQelIDField::Value()
{
    BeforeValueAccess();
    return ValueAt(CurrentRecord());
}

void TQelIDField::SetValue(const TID& AValue)
{
    if (!ValueChanging())
        return;
    const int record = CurrentRecord();
    const uint32_t hash = IDHash8(AValue);
    // The cheap integer comparison comes first; the texts are compared only when the hashes match.
    if (uint32_t(FHashes->GetValues(record)) == hash && FValues->ValueIs(record, AValue))
        return;
    StoreID(record, AValue, hash);
    ValueChanged();
}

void TQelIDField::StoreID(int ARecordIndex, const TID& AValue, uint32_t AHash)
{
    // Removal must happen before the overwrite, because RemoveFromIndex finds the entry's bucket
    // from the identifier still stored at the row.
    if (FUseIndexes)
        RemoveFromIndex(ARecordIndex);
    FValues->SetValues(ARecordIndex, AValue);
    FHashes->SetValues(ARecordIndex, int32_t(AHash));
    // Empty identifiers are never indexed; they are found by the linear search instead.
    if (FUseIndexes && !AValue.isEmpty())
        FIndex.Insert(ARecordIndex, TIDRowIndex::HashOf(AValue));
}

void TQelIDField::RemoveFromIndex(int ARecordIndex)
{
    // Only records with an identifier are in the index, each under the hash
    // of the identifier stored at its row.
    const TID id = FValues->GetValues(ARecordIndex);
    if (!id.isEmpty())
        FIndex.Remove(ARecordIndex, TIDRowIndex::HashOf(id));
}

void TQelIDField::BuildIndexes()
{
    FIndex.Clear();
    const int count = FValues->Count();
    // Reserving up front avoids rehashing during the loop; for example, 100 rows give 256 slots,
    // the first power of two from 16 that is at least 200.
    FIndex.Reserve(count);
    for (int i = 0; i < count; ++i) {
        const TID id = FValues->GetValues(i);
        if (!id.isEmpty())
            FIndex.Insert(i, TIDRowIndex::HashOf(id));
    }
    // The flag is set only after every non-empty row is inserted, so a search never sees a
    // half-built index as in use.
    FUseIndexes = true;
}

void TQelIDField::FreeIndexes()
{
    FIndex.Clear();
    FUseIndexes = false;
}

void TQelIDField::SetAllowIndexes(bool AValue)
{
    FAllowIndexes = AValue;
    if (!AValue)
        FreeIndexes();
}

void TQelIDField::DeleteFromIndex(int ARecordIndex)
{
    // Without an index, or for a row outside the column, there is nothing to update.
    if (!FUseIndexes || ARecordIndex < 0 || ARecordIndex >= FValues->Count())
        return;
    RemoveFromIndex(ARecordIndex);
    // The last row has no rows above it to move down: deleting from the end
    // costs one removal, not a walk of the whole index.
    if (ARecordIndex < FValues->Count() - 1)
        FIndex.RowsAfterMoveDown(ARecordIndex);
}

void TQelIDField::RowsInserted(const std::vector<int>& ARows)
{
    if (FUseIndexes)
        FIndex.RowsMoveUpPast(ARows);
}

void TQelIDField::ForgetRow(int ARecordIndex)
{
    // Out of the index, and an empty identifier for the linear search.
    if (ARecordIndex < 0 || ARecordIndex >= FValues->Count())
        return;
    // Storing the empty identifier removes the row from the index through StoreID and gives it the
    // hash of the empty identifier, so the linear search finds it as empty.
    StoreID(ARecordIndex, TID(), IDHash8(TID()));
}

void TQelIDField::RowsDeleted(const std::vector<int>& ARows)
{
    if (FUseIndexes)
        FIndex.RowsAfterMoveDown(ARows);
}

int TQelIDField::LinearIndexOf(const TID& AID, uint32_t AHash, int AFromIndex) const
{
    const int count = FValues->Count();
    // The hash column finds the first candidate row; the loop then checks the text, because
    // different identifiers can share a hash and a match may lie further on.
    const int first = FHashes->IndexOf(int32_t(AHash), std::max(AFromIndex, 0));
    if (first < 0 || first >= count)
        return -1;
    for (int i = first; i < count; ++i)
        if (uint32_t(FHashes->GetValues(i)) == AHash && FValues->ValueIs(i, AID))
            return i;
    return -1;
}

int TQelIDField::IndexOfID(const TID& AID, int AFromIndex)
{
    BeforeAllValuesAccess();
    // Records without an identifier are not in the index: the empty
    // identifier is searched linearly. A table that keeps no index uses one
    // while it loads, where each record added is looked up first.
    if ((!FAllowIndexes && !TableLoading()) || AFromIndex != 0 || AID.isEmpty())
        return LinearIndexOf(AID, IDHash8(AID), AFromIndex);
    // The index is built lazily by the first search that can use it.
    if (!FUseIndexes)
        BuildIndexes();
    const int count = FValues->Count();
    // The predicate confirms that the candidate row is within the column and holds AID, because
    // different identifiers can share an index hash.
    return FIndex.Find(TIDRowIndex::HashOf(AID),
        [&](int ARecord) { return ARecord < count && FValues->ValueIs(ARecord, AID); });
}

void TQelIDField::Copy(TQelCustomDataCell* ASource)
{
    if (auto* source = dynamic_cast<TQelIDField*>(ASource))
        SetValue(source->Value());
    else
        TQelField::Copy(ASource);
}

Variant TQelIDField::GetAsVariant()
{
    const TID id = Value();
    return id.isEmpty() ? Variant::Null() : Variant(id);
}

void TQelIDField::SetAsVariant(const Variant& AValue)
{
    SetValue(AValue.ToFileText());
}

int TQelIDField::IndexOf(const Variant& AValue, int AFromIndex)
{
    return IndexOfID(AValue.ToFileText(), AFromIndex);
}

void TQelIDField::LoadValue(TKnot* AKnot)
{
    SetValue(AKnot->ReadStr(FFieldName));
}

void TQelIDField::SaveValue(TKnot* AKnot)
{
    AKnot->WriteStr(FFieldName, Value());
}

void TQelIDField::ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList& AStrings)
{
    SetValue(ReadIndexedString(AStream, ATypeCode, AStrings));
}

void TQelIDField::WriteRowValue(
    QIODevice& AStream, QStringList& AStrings, int& ATypeCode, TStringDictionary& AStringIndex)
{
    WriteIndexedString(AStream, Value(), AStrings, ATypeCode, AStringIndex);
}

void TQelIDField::ReadColumn(QIODevice& AStream, const QStringList&, std::vector<Variant>& AValues,
    const std::vector<bool>& ARecordsToLoad)
{
    // Identifiers are read and written as a plain string array, so the shared string list and its
    // dictionary are not used.
    TextsToVariants(ReadStringArray(AStream), ARecordsToLoad, AValues);
}

void TQelIDField::WriteColumn(
    QIODevice& AStream, const std::vector<bool>& ARecordsToSave, TStringDictionary&, QStringList&)
{
    WriteStringArray(AStream, TextsToSave(ARecordsToSave, [this](int ARecord) { return ValueAt(ARecord); }));
}

void TQelIDField::LoadColumnBlock(int AFirstRecordIndex, int ARecordCount,
    const std::vector<bool>& ARecordsToLoad, const QStringList&, QIODevice& AStream)
{
    StoreTextBlock(AFirstRecordIndex, ARecordCount, ARecordsToLoad, ReadStringArray(AStream),
        [this](int ARecord, const TID& AID) {
            const uint32_t hash = IDHash8(AID);
            // An unchanged row is skipped; otherwise StoreID keeps the index in step, without
            // ValueChanging or ValueChanged.
            if (!(uint32_t(FHashes->GetValues(ARecord)) == hash && FValues->ValueIs(ARecord, AID)))
                StoreID(ARecord, AID, hash);
        });
}

// ---------------------------------------------------------------------------
// TQelCustomRefField

void TQelCustomRefField::SetRefTo(TQelTable* ATable)
{
    // Setting the same table again does nothing, so FOverEmployeeTable and the sub-table link are
    // kept.
    if (FRefTo == ATable)
        return;
    FRefTo = ATable;
    // A new referenced table discards the previous FOverEmployeeTable.
    FOverEmployeeTable = nullptr;
    // Only a TQelRefField, a single reference, is registered as a sub table; a TQelRefsField with
    // the same option is not.
    if (ATable && FOptions.Contains(foLinkToOwnerTable))
        if (auto* ref = dynamic_cast<TQelRefField*>(this))
            ATable->AddSubTable(ref);
}

TQelField* TQelCustomRefField::LookupField() const
{
    const std::vector<TQelField*>& dependents = DependentFields();
    return dependents.empty() ? nullptr : dependents.front();
}

// ---------------------------------------------------------------------------
// TQelRefsField

Variant TQelRefsField::GetAsVariant()
{
    const TIDs ids = Value();
    // With zero or one identifier, the base gives Null or that identifier's text; with two or
    // more, it gives an array.
    if (ids.size() < 2)
        return TQelCustomRefField::GetAsVariant();
    return IDsToVariant(ids);
}

void TQelRefsField::SetAsVariant(const Variant& AValue)
{
    SetValue(VariantToIDs(AValue));
}

QString TQelRefsField::AsDisplayText(const TQelDisplayValueOptions&)
{
    // The display text is the stored comma text as it is.
    return GetStringValue();
}

TID TQelRefsField::GetFirstID()
{
    const TIDs ids = Value();
    return ids.isEmpty() ? TID() : ids.first();
}

// ---------------------------------------------------------------------------
// TQelBooleanField

bool TQelBooleanField::ValueAt(int ARecordIndex) const
{
    // A missing column or an out-of-range record reads as False.
    if (!FValues || ARecordIndex < 0 || ARecordIndex >= FValues->Count())
        return false;
    return FValues->GetValues(ARecordIndex);
}

bool TQelBooleanField::Value()
{
    BeforeValueAccess();
    return ValueAt(CurrentRecord());
}

void TQelBooleanField::SetValue(bool AValue)
{
    if (!ValueChanging())
        return;
    const int record = CurrentRecord();
    if (!FValues) {
        // Without a column every record is already False, so storing False is no change and
        // creates nothing.
        if (!AValue)
            return;
        FValues = Store()->AddBooleanColumn();
    }
    if (FValues->GetValues(record) == AValue)
        return;
    FValues->SetValues(record, AValue);
    ValueChanged();
}

void TQelBooleanField::Copy(TQelCustomDataCell* ASource)
{
    if (auto* source = dynamic_cast<TQelBooleanField*>(ASource))
        SetValue(source->Value());
    else
        TQelField::Copy(ASource);
}

void TQelBooleanField::SetAsVariant(const Variant& AValue)
{
    SetValue(VariantToBool(AValue));
}

void TQelBooleanField::SetAsOleVariant(const Variant& AValue)
{
    // Strings are parsed as words such as "yes" or "+"; other kinds go through the generic Boolean
    // conversion.
    if (AValue.Kind() == vkString)
        SetValue(TextToBool(AValue.AsString()));
    else
        SetValue(VariantToBool(AValue));
}

QString TQelBooleanField::AsDisplayText(const TQelDisplayValueOptions&)
{
    return Value() ? QStringLiteral("+") : QString();
}

QString TQelBooleanField::AsSummaryValue(const Variant& AValue, const TQelDisplayValueOptions& AOptions)
{
    // An empty summary gives "" unless dvoNoSkipEmpty asks for the count anyway.
    if (AValue.IsEmptyOrNull() && !AOptions.Contains(dvoNoSkipEmpty))
        return QString();
    const int count = VariantToInt(AValue);
    return AOptions.Contains(dvoNativeNumbers) ? QString::number(count) : IntToStrGrouped(count);
}

int TQelBooleanField::IndexOf(const Variant& AValue, int AFromIndex)
{
    BeforeAllValuesAccess();
    const bool value = VariantToBool(AValue);
    const int from = std::max(AFromIndex, 0);
    if (FValues)
        return FValues->IndexOf(value, from);
    // Without a column every record is False, so a search for False matches at the start row if it
    // lies within the records.
    const int count = RecordCount();
    if (count == 0 || value || from >= count)
        return -1;
    return from;
}

void TQelBooleanField::LoadValue(TKnot* AKnot)
{
    SetValue(AKnot->ReadBool(FFieldName, false));
}

void TQelBooleanField::SaveValue(TKnot* AKnot)
{
    AKnot->WriteBool(FFieldName, Value());
}

void TQelBooleanField::ReadRowValue(QIODevice&, int, const QStringList&)
{
    // The stream and type code are not read: every call sets the value to True.
    SetValue(true);
}

void TQelBooleanField::WriteRowValue(QIODevice&, QStringList&, int& ATypeCode, TStringDictionary&)
{
    // Only the type code is set to qrvZero; no bytes are written to the stream.
    ATypeCode = qrvZero;
}

void TQelBooleanField::ReadColumn(QIODevice& AStream, const QStringList&, std::vector<Variant>& AValues,
    const std::vector<bool>& ARecordsToLoad)
{
    const TColumnValues<bool> column = ReadBoolColumn(AStream);
    AValues.clear();
    // Unflagged records are skipped, so AValues holds only the loaded values, in record order.
    for (size_t i = 0; i < column.Values.size(); ++i)
        if (IsFlagged(ARecordsToLoad, int(i)))
            AValues.push_back(Variant(bool(column.Values[i])));
}

void TQelBooleanField::WriteColumn(
    QIODevice& AStream, const std::vector<bool>& ARecordsToSave, TStringDictionary&, QStringList&)
{
    BeforeAllValuesAccess();
    std::vector<bool> values;
    // ValueAt returns False beyond the column, so each flagged record gets a value even when the
    // column is missing.
    for (int i = 0; i < RecordCount(); ++i)
        if (IsFlagged(ARecordsToSave, i))
            values.push_back(ValueAt(i));
    WriteBoolColumn(AStream, values);
}

void TQelBooleanField::LoadColumnBlock(int AFirstRecordIndex, int ARecordCount,
    const std::vector<bool>& ARecordsToLoad, const QStringList&, QIODevice& AStream)
{
    const TColumnValues<bool> column = ReadBoolColumn(AStream);
    CheckColumnBlock(AFirstRecordIndex, ARecordCount, ARecordsToLoad, column.Values.size());
    // The target record advances only for flagged entries, so loaded values fill consecutive
    // records; for example, flags [1,0,1] from record 10 fill records 10 and 11.
    int record = AFirstRecordIndex;
    for (size_t i = 0; i < column.Values.size(); ++i) {
        if (!IsFlagged(ARecordsToLoad, int(i)))
            continue;
        const bool value = column.Values[i];
        // False without a column is skipped, since it would read as False anyway.
        if (FValues || value) {
            if (!FValues)
                FValues = Store()->AddBooleanColumn();
            FValues->SetValues(record, value);
        }
        ++record;
    }
}
