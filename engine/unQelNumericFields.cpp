/*
 * Numeric fields keep each record's value in a value column plus a Boolean has-value column that
 * the table store receives lazily, at the first value written. One template holds the shared logic
 * for int32_t, double and Currency, and TNumericKind supplies the per-type conversions. A value
 * reaches the columns from a Variant, from a knot attribute, from a compact binary row value or
 * from a whole column block of a table file. Each single change goes ValueChanging, then Put, then
 * ValueChanged. Knot attributes with the ".Difference" suffix carry the change from a previous
 * value, written by SaveValueDifference and added back by LoadValueDifference.
 */
#include "engine/unQelNumericFields.h"

#include "common/cuFormatSettings.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuUtils.h"
#include "engine/cuStreams.h"
#include "engine/cuTable.h"
#include "engine/unQelCommon.h"
#include "engine/unQelTable.h"

#include <cmath>
#include <cstring>
#include <limits>

// Raised by TQelEnumField::SetAsOleVariant for a text that is neither an integer nor an item
// caption.
inline constexpr TLocalizedText SEnumNameNotFound { u"Name \"%1\" not found in enum field",
    u"Name \"%1\" not found in enum field" };
// Raised by FileTextToInt and FileTextToFloat, with the raw text and the field caption.
inline constexpr TLocalizedText SInvalidFieldValue { u"Invalid value \"%1\" of the field \"%2\"",
    u"Недопустимое значение \"%1\" поля \"%2\"" };
// Raised when a difference or a sum of differences does not fit the field's value type.
inline constexpr TLocalizedText SFieldValueOutOfRange { u"The value of the field \"%1\" is out of range",
    u"Значение поля \"%1\" вне допустимого диапазона" };

namespace {

// Appended to the field name to form the attribute that holds the change since a previous value.
const QString DifferenceSuffix = QStringLiteral(".Difference");

// Whether a Variant's text is empty: Empty, Null or an empty text.
bool VariantTextIsEmpty(const Variant& AValue)
{
    return AValue.IsEmptyOrNull() || (AValue.Kind() == vkString && AValue.AsString().isEmpty());
}

// The attribute's text, as a view of the element's value (valid while the
// element is unchanged; AHexText holds a binary value's text); false when
// it is absent or empty.
bool AttributeText(TKnot* AKnot, QStringView AName, QStringView& AText, QString& AHexText)
{
    // An attribute that is present but empty counts as absent, so LoadValue takes its no-attribute
    // branch (0 for a required field, else Clear).
    return AKnot->FoundValue(AName, AText, AHexText) && !AText.isEmpty();
}

// A text of a file as an integer or a number the way the knot reads them;
// a text the knot cannot read (out of range, not a number) raises
// EConvertError instead of becoming 0.
int FileTextToInt(QStringView AText, const QString& AFieldCaption)
{
    // The second argument is the value returned for an unreadable text, so the text is parsed
    // twice with different fallbacks. A real "0" gives 0 both times and is returned. A text like
    // "x" gives 0 and then 1, so it throws instead of silently becoming 0.
    const int value = TKnot::ParseInt(AText, 0);
    if (value == 0 && TKnot::ParseInt(AText, 1) != 0)
        throw EConvertError(FormatLocalizedString(SInvalidFieldValue, { AText.toString(), AFieldCaption }));
    return value;
}

double FileTextToFloat(QStringView AText, const QString& AFieldCaption)
{
    // Same two-fallback test as FileTextToInt, applied to floating-point text.
    const double value = TKnot::ParseFloat(AText, 0);
    if (value == 0 && TKnot::ParseFloat(AText, 1) != 0)
        throw EConvertError(FormatLocalizedString(SInvalidFieldValue, { AText.toString(), AFieldCaption }));
    return value;
}

// A text as an amount: the exact decimal form first, else as a number.
Currency TextToAmount(QStringView AText, const QString& AFieldCaption)
{
    Currency value;
    // The exact decimal parse comes first, so "12.3456" keeps its ten-thousandths without passing
    // through a double. Only a text that form rejects is read as a float, with the same error
    // rule.
    if (Currency::TryFromText(AText.trimmed(), value))
        return value;
    return Currency::FromDouble(FileTextToFloat(AText, AFieldCaption));
}

// An amount rounded to cents, halves away from zero, as a number of units.
double RoundToCents(Currency AValue)
{
    // Raw is in ten-thousandths, and integer division truncates toward zero. The remainder keeps
    // the sign of Raw, so negative amounts also round away from zero. For example, raw 12349 gives
    // cents 123 and rest 49, which is 1.23. Raw 12350 gives 1.24, and raw -12350 gives cents -123,
    // rest -50, which is -1.24.
    int64_t cents = AValue.Raw() / 100;
    const int64_t rest = AValue.Raw() % 100;
    if (rest >= 50)
        ++cents;
    else if (rest <= -50)
        --cents;
    return double(cents) / 100.0;
}

double RoundToCents(double AValue)
{
    // The product is a double, so a value not exact in binary can land just beside the half before
    // rounding.
    const double scaled = std::round(AValue * 100.0); // halves away from zero
    return scaled / 100.0;
}

// Keeps the Nulls flags of a decoded block: empty means none is null.
bool IsNullEntry(const std::vector<bool>& ANulls, size_t AIndex)
{
    // CollectValues clears the flags when no record is null, so an empty vector must read as all
    // values present.
    return !ANulls.empty() && ANulls[AIndex];
}

} // namespace

// ---------------------------------------------------------------------------
// TQelNumericColumns

template <class TColumnClass, class TValue>
bool TQelNumericColumns<TColumnClass, TValue>::HasValueAt(int ARecordIndex) const
{
    // A record outside the flag column, or any record before the columns exist, reads as null.
    return HasValues && ARecordIndex >= 0 && ARecordIndex < HasValues->Count()
        && HasValues->GetValues(ARecordIndex);
}

template <class TColumnClass, class TValue>
TValue TQelNumericColumns<TColumnClass, TValue>::ValueAt(int ARecordIndex) const
{
    // A null record stores TValue() (see Put), so this returns 0 for null records as well as for
    // records outside the column.
    if (!Values || ARecordIndex < 0 || ARecordIndex >= Values->Count())
        return TValue();
    return Values->GetValues(ARecordIndex);
}

template <class TColumnClass, class TValue>
void TQelNumericColumns<TColumnClass, TValue>::Need(TTable* AStore)
{
    // Both columns are created together, so Values being non-null implies HasValues is non-null.
    // Exist() and IndexOf rely on that. The store receives the new column as a unique_ptr, and the
    // field keeps only raw pointers.
    if (Values)
        return;
    Values = AStore->Attach(std::make_unique<TColumnClass>());
    HasValues = AStore->AddBooleanColumn();
}

template <class TColumnClass, class TValue>
void TQelNumericColumns<TColumnClass, TValue>::Put(int ARecordIndex, TValue AValue, bool AHasValue)
{
    // Need must have run first. A null record stores TValue(), so comparisons of values see 0
    // there.
    Values->SetValues(ARecordIndex, AHasValue ? AValue : TValue());
    HasValues->SetValues(ARecordIndex, AHasValue);
}

// These explicit instantiations match the extern template declarations in the header, so the
// template bodies are compiled only here.
template struct TQelNumericColumns<TIntegerColumn, int32_t>;
template struct TQelNumericColumns<TFloatColumn, double>;
template struct TQelNumericColumns<TCurrencyColumn, Currency>;

namespace {

// The values and null flags of the records to save; the null flags stay
// empty when no record is null.
template <class TColumnClass, class TValue>
void CollectValues(const TQelNumericColumns<TColumnClass, TValue>& AColumns, int ARecordCount,
    const std::vector<bool>& ARecordsToSave, std::vector<TValue>& AValues, std::vector<bool>& ANulls)
{
    bool anyNull = false;
    for (int i = 0; i < ARecordCount; ++i) {
        // An empty ARecordsToSave means every record. Otherwise a record is saved only if its mask
        // entry exists and is true. With 4 records and mask {true,false,true}, records 0 and 2 are
        // saved, and record 3, past the mask, is skipped.
        if (!(ARecordsToSave.empty() || (size_t(i) < ARecordsToSave.size() && ARecordsToSave[size_t(i)])))
            continue;
        const bool hasValue = AColumns.HasValueAt(i);
        AValues.push_back(hasValue ? AColumns.ValueAt(i) : TValue());
        ANulls.push_back(!hasValue);
        anyNull = anyNull || !hasValue;
    }
    // No nulls among the saved records: the writer gets an empty flags vector, which IsNullEntry
    // reads as none null.
    if (!anyNull)
        ANulls.clear();
}

// Null entries as Null, others through AMake.
template <class TValue, class F>
void ColumnToVariants(const TColumnValues<TValue>& AColumn, const std::vector<bool>& ARecordsToLoad,
    std::vector<Variant>& AValues, F&& AMake)
{
    AValues.clear();
    for (size_t i = 0; i < AColumn.Values.size(); ++i) {
        // The mask indexes the block's entries, with the same empty-means-all rule as
        // CollectValues.
        if (!(ARecordsToLoad.empty() || (i < ARecordsToLoad.size() && ARecordsToLoad[i])))
            continue;
        AValues.push_back(IsNullEntry(AColumn.Nulls, i) ? Variant::Null() : AMake(AColumn.Values[i]));
    }
}

} // namespace

namespace {

// Stores the kept values of a decoded block from AFirstRecordIndex on; the
// columns are created at the first non-null value.
template <class TColumnClass, class TValue>
void StoreNumericBlock(TQelNumericColumns<TColumnClass, TValue>& AColumns, TTable* AStore,
    const TColumnValues<TValue>& ABlock, int AFirstRecordIndex, const std::vector<bool>& ARecordsToLoad)
{
    int record = AFirstRecordIndex;
    for (size_t i = 0; i < ABlock.Values.size(); ++i) {
        if (!(ARecordsToLoad.empty() || (i < ARecordsToLoad.size() && ARecordsToLoad[i])))
            continue;
        const bool isNull = IsNullEntry(ABlock.Nulls, i);
        // Leading nulls create no columns, since without columns the record already reads as null.
        // For example, block [null, 5, null] loaded from record 10 skips record 10, creates the
        // columns at record 11 to put 5, then puts a null at record 12.
        if (AColumns.Exist() || !isNull) {
            AColumns.Need(AStore);
            AColumns.Put(record, ABlock.Values[i], !isNull);
        }
        // The record counter advances only for kept entries, so kept entries land on consecutive
        // records starting at AFirstRecordIndex.
        ++record;
    }
}

// The conversions of each kind of numeric value: from a Variant, from a
// text of a file, to a Variant, and the column block of the table files.
template <class TValue> struct TNumericKind;

template <> struct TNumericKind<int32_t>
{
    static int32_t FromVariant(const Variant& AValue) { return VariantToInt(AValue); }
    static int32_t FromFileText(QStringView AText, const QString& ACaption)
    {
        return FileTextToInt(AText, ACaption);
    }
    static Variant ToVariant(int32_t AValue) { return Variant(int(AValue)); }
    static TColumnValues<int32_t> ReadBlock(QIODevice& AStream) { return ReadIntegerColumn(AStream); }
    static void WriteBlock(
        QIODevice& AStream, const std::vector<int32_t>& AValues, const std::vector<bool>& ANulls)
    {
        WriteIntegerColumn(AStream, AValues, ANulls);
    }
};

template <> struct TNumericKind<double>
{
    static double FromVariant(const Variant& AValue) { return VariantToFloat(AValue); }
    static double FromFileText(QStringView AText, const QString& ACaption)
    {
        return FileTextToFloat(AText, ACaption);
    }
    static Variant ToVariant(double AValue) { return Variant(AValue); }
    static TColumnValues<double> ReadBlock(QIODevice& AStream) { return ReadFloatColumn(AStream); }
    static void WriteBlock(
        QIODevice& AStream, const std::vector<double>& AValues, const std::vector<bool>& ANulls)
    {
        WriteFloatColumn(AStream, AValues, ANulls);
    }
};

// Currency conversions keep amounts exact where they can: Variants go through
// VariantToCurrencyValue, and file texts go through TextToAmount.
template <> struct TNumericKind<Currency>
{
    static Currency FromVariant(const Variant& AValue)
    {
        return TQelCurrencyField::VariantToCurrencyValue(AValue);
    }
    static Currency FromFileText(QStringView AText, const QString& ACaption)
    {
        return TextToAmount(AText, ACaption);
    }
    static Variant ToVariant(Currency AValue) { return Variant(AValue); }
    static TColumnValues<Currency> ReadBlock(QIODevice& AStream) { return ReadCurrencyColumn(AStream); }
    static void WriteBlock(
        QIODevice& AStream, const std::vector<Currency>& AValues, const std::vector<bool>& ANulls)
    {
        WriteCurrencyColumn(AStream, AValues, ANulls);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// TQelNumericField

template <class TColumnClass, class TValue> TValue TQelNumericField<TColumnClass, TValue>::Value()
{
    BeforeValueAccess();
    // A null record yields 0 here, so use GetIsNull to tell null from 0.
    return FColumns.ValueAt(CurrentRecord());
}

template <class TColumnClass, class TValue> bool TQelNumericField<TColumnClass, TValue>::GetIsNull()
{
    BeforeValueAccess();
    return !FColumns.HasValueAt(CurrentRecord());
}

template <class TColumnClass, class TValue>
void TQelNumericField<TColumnClass, TValue>::SetValue(TValue AValue)
{
    // A false result from ValueChanging cancels the change before anything is stored.
    if (!ValueChanging())
        return;
    const int record = CurrentRecord();
    // Need runs before the comparison so that both columns exist for Put. Storing 0 into a null
    // record still counts as a change, because the record gains the has-value flag.
    FColumns.Need(Store());
    // An unchanged value that is already flagged returns without calling ValueChanged, so no
    // change is reported.
    if (FColumns.HasValueAt(record) && FColumns.ValueAt(record) == AValue)
        return;
    FColumns.Put(record, AValue, true);
    ValueChanged();
}

template <class TColumnClass, class TValue>
void TQelNumericField<TColumnClass, TValue>::SetValueAutoClear(TValue AValue)
{
    // 0 makes the record null rather than storing 0.
    if (AValue == TValue())
        Clear();
    else
        SetValue(AValue);
}

template <class TColumnClass, class TValue> void TQelNumericField<TColumnClass, TValue>::Clear()
{
    // ValueChanging runs even when the record is already null, and in that case nothing further
    // happens.
    if (!ValueChanging())
        return;
    const int record = CurrentRecord();
    if (!FColumns.HasValueAt(record))
        return;
    FColumns.Put(record, TValue(), false);
    ValueChanged();
}

template <class TColumnClass, class TValue>
void TQelNumericField<TColumnClass, TValue>::Copy(TQelCustomDataCell* ASource)
{
    // A null source clears the record. A source of the same instantiation copies the typed value
    // without a Variant round trip. Any other source, including a numeric field of another value
    // type, goes through the base Copy.
    if (ASource && ASource->IsNull())
        Clear();
    else if (auto* source = dynamic_cast<TQelNumericField*>(ASource))
        SetValue(source->Value());
    else
        TQelField::Copy(ASource);
}

template <class TColumnClass, class TValue> Variant TQelNumericField<TColumnClass, TValue>::GetAsVariant()
{
    BeforeValueAccess();
    const int record = CurrentRecord();
    return FColumns.HasValueAt(record) ? TNumericKind<TValue>::ToVariant(FColumns.ValueAt(record))
                                       : Variant::Null();
}

template <class TColumnClass, class TValue>
void TQelNumericField<TColumnClass, TValue>::SetAsVariant(const Variant& AValue)
{
    if (VariantTextIsEmpty(AValue))
        Clear();
    else
        SetValue(TNumericKind<TValue>::FromVariant(AValue));
}

template <class TColumnClass, class TValue>
int TQelNumericField<TColumnClass, TValue>::IndexOf(const Variant& AValue, int AFromIndex)
{
    BeforeAllValuesAccess();
    // A negative start index is treated as 0.
    const int from = std::max(AFromIndex, 0);
    const bool searchNull = AValue.IsEmptyOrNull();
    // Without columns every record is null. A null search then finds the start index if it is
    // below RecordCount, and any other search finds nothing.
    if (!FColumns.Exist())
        return searchNull && from < RecordCount() ? from : -1;
    // Null is searched as a false has-value flag.
    if (searchNull)
        return FColumns.HasValues->IndexOf(false, from);
    return FColumns.Values->IndexOf(TNumericKind<TValue>::FromVariant(AValue), from);
}

template <class TColumnClass, class TValue>
void TQelNumericField<TColumnClass, TValue>::LoadValue(TKnot* AKnot)
{
    try {
        QStringView text;
        QString hexText;
        // Only ERangeError and EConvertError go to HandleLoadValueError, and the record keeps its
        // value. Other exceptions propagate.
        if (AttributeText(AKnot, FFieldName, text, hexText))
            SetValue(TNumericKind<TValue>::FromFileText(text, FCaption));
        else if (Required())
            SetValue(TValue());
        else if (!(FTable && FTable->IsInserting()))
            Clear();
    } catch (const ERangeError& E) {
        HandleLoadValueError(E);
    } catch (const EConvertError& E) {
        HandleLoadValueError(E);
    }
}

template <class TColumnClass, class TValue>
bool TQelNumericField<TColumnClass, TValue>::SameValueAs(int ARecordIndex)
{
    // Only values are compared, and ValueAt gives 0 for a null record.
    return FColumns.ValueAt(ARecordIndex) == Value();
}

template <class TColumnClass, class TValue>
void TQelNumericField<TColumnClass, TValue>::CopyValueFrom(int ARecordIndex)
{
    // SetValue flags the current record as having a value. A null source record yields 0.
    SetValue(FColumns.ValueAt(ARecordIndex));
}

template <class TColumnClass, class TValue>
void TQelNumericField<TColumnClass, TValue>::ReadColumn(QIODevice& AStream, const QStringList&,
    std::vector<Variant>& AValues, const std::vector<bool>& ARecordsToLoad)
{
    // Only the Variants are produced here, with Null for null entries, and the field's columns are
    // left untouched. The strings list is not used by numeric kinds.
    ColumnToVariants(
        TNumericKind<TValue>::ReadBlock(AStream), ARecordsToLoad, AValues, TNumericKind<TValue>::ToVariant);
}

template <class TColumnClass, class TValue>
void TQelNumericField<TColumnClass, TValue>::WriteColumn(
    QIODevice& AStream, const std::vector<bool>& ARecordsToSave, TStringDictionary&, QStringList&)
{
    BeforeAllValuesAccess();
    std::vector<TValue> values;
    std::vector<bool> nulls;
    // Null records contribute TValue() together with a null flag.
    CollectValues(FColumns, RecordCount(), ARecordsToSave, values, nulls);
    TNumericKind<TValue>::WriteBlock(AStream, values, nulls);
}

template <class TColumnClass, class TValue>
void TQelNumericField<TColumnClass, TValue>::LoadColumnBlock(int AFirstRecordIndex, int ARecordCount,
    const std::vector<bool>& ARecordsToLoad, const QStringList&, QIODevice& AStream)
{
    // The block is read from the stream before it is checked, so the stream is advanced past it in
    // any case.
    const TColumnValues<TValue> column = TNumericKind<TValue>::ReadBlock(AStream);
    // The entry count is checked before anything is stored.
    CheckColumnBlock(AFirstRecordIndex, ARecordCount, ARecordsToLoad, column.Values.size());
    StoreNumericBlock(FColumns, Store(), column, AFirstRecordIndex, ARecordsToLoad);
}

template class TQelNumericField<TIntegerColumn, int32_t>;
template class TQelNumericField<TFloatColumn, double>;
template class TQelNumericField<TCurrencyColumn, Currency>;

// ---------------------------------------------------------------------------
// TQelCustomIntegerField

QString TQelCustomIntegerField::AsSortValue()
{
    return IntToSortText(Value());
}

void TQelCustomIntegerField::LoadValueDifference(TKnot* AKnot)
{
    try {
        QStringView text;
        QString hexText;
        // A missing or empty difference attribute counts as 0. SetValue then still flags a null
        // record as having the value 0.
        const int difference = AttributeText(AKnot, FFieldName + DifferenceSuffix, text, hexText)
            ? FileTextToInt(text, FCaption)
            : 0;
        // The sum is taken in 64 bits so that overflow is detected. For example, 2147483600 + 100
        // gives 2147483700, which is above the int32 maximum, so ERangeError is raised and the
        // record is left unchanged.
        const int64_t sum = int64_t(Value()) + difference;
        if (sum < std::numeric_limits<int32_t>::min() || sum > std::numeric_limits<int32_t>::max())
            throw ERangeError(FormatLocalizedString(SFieldValueOutOfRange, { FCaption }));
        SetValue(int(sum));
    } catch (const ERangeError& E) {
        HandleLoadValueError(E);
    } catch (const EConvertError& E) {
        HandleLoadValueError(E);
    }
}

void TQelCustomIntegerField::SaveValue(TKnot* AKnot)
{
    // A null is written as an empty text, which LoadValue reads as an absent value.
    if (IsNull())
        AKnot->WriteStr(FFieldName, QString());
    else
        AKnot->WriteInt(FFieldName, Value());
}

void TQelCustomIntegerField::SaveValueDifference(TKnot* AKnot, const Variant& APrevValue)
{
    // The difference is computed in 64 bits. For example, a value of -2000000000 against a
    // previous value of 2000000000 gives -4000000000, which raises ERangeError here. The exception
    // is not caught in this method.
    const int64_t difference = int64_t(Value()) - VariantToInt(APrevValue);
    if (difference < std::numeric_limits<int32_t>::min() || difference > std::numeric_limits<int32_t>::max())
        throw ERangeError(FormatLocalizedString(SFieldValueOutOfRange, { FCaption }));
    AKnot->WriteInt(FFieldName + DifferenceSuffix, int(difference));
}

void TQelCustomIntegerField::ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList&)
{
    int value = 0;
    switch (ATypeCode) {
    // qrvZero has no payload bytes.
    case qrvZero:
        break;
    case qrvByte:
        value = int(ReadUnsigned(AStream, 1));
        break;
    case qrvWord:
        value = int(ReadUnsigned(AStream, 2));
        break;
    default:
        // Any other code reads 4 bytes reinterpreted as signed, so 0xFFFFFFFF becomes -1.
        value = int32_t(uint32_t(ReadUnsigned(AStream, 4)));
        break;
    }
    SetValue(value);
}

void TQelCustomIntegerField::WriteRowValue(
    QIODevice& AStream, QStringList&, int& ATypeCode, TStringDictionary&)
{
    const int value = Value();
    // The smallest encoding is chosen. 0 writes no bytes, 1..255 one byte and 256..65535 two
    // bytes. Negatives and larger values take four bytes in two's complement, so -1 is written as
    // 0xFFFFFFFF and read back as -1. A null record writes as 0.
    if (value == 0) {
        ATypeCode = qrvZero;
    } else if (value > 0 && value <= 0xFF) {
        ATypeCode = qrvByte;
        WriteUnsigned(AStream, quint64(value), 1);
    } else if (value > 0 && value <= 0xFFFF) {
        ATypeCode = qrvWord;
        WriteUnsigned(AStream, quint64(value), 2);
    } else {
        ATypeCode = qrvDWord;
        WriteUnsigned(AStream, quint64(uint32_t(value)), 4);
    }
}

// ---------------------------------------------------------------------------
// TQelIntegerField, TQelPercentField, TQelColorField

QString TQelIntegerField::IntegerText(int AValue, const TQelDisplayValueOptions& AOptions) const
{
    // Years and native numbers are written without grouping.
    if (AOptions.Contains(dvoNativeNumbers) || FOptions.Contains(foIntegerIsYear))
        return QString::number(AValue);
    return IntToStrGrouped(AValue);
}

QString TQelIntegerField::AsDisplayText(const TQelDisplayValueOptions& AOptions)
{
    // With dvoNoSkipEmpty a null record is shown as "0".
    if (IsNull() && !AOptions.Contains(dvoNoSkipEmpty))
        return QString();
    return IntegerText(Value(), AOptions);
}

QString TQelIntegerField::AsSummaryValue(const Variant& AValue, const TQelDisplayValueOptions& AOptions)
{
    if (AValue.IsEmptyOrNull() && !AOptions.Contains(dvoNoSkipEmpty))
        return QString();
    return IntegerText(VariantToInt(AValue), AOptions);
}

QString TQelPercentField::AsDisplayText(const TQelDisplayValueOptions& AOptions)
{
    if (IsNull() && !AOptions.Contains(dvoNoSkipEmpty))
        return QString();
    const QString text = IntToStrGrouped(Value());
    // Edit controls get the bare number so it can be edited as an integer.
    return AOptions.Contains(dvoEditControl) ? text : text + QLatin1Char('%');
}

TColor TQelColorField::ValueColor()
{
    return IsNull() ? clNone : TColor(Value());
}

void TQelColorField::SetValueColor(TColor AValue)
{
    // clNone is never stored, so ValueColor and SetValueColor round-trip null as clNone.
    if (AValue == clNone)
        Clear();
    else
        SetValue(int(AValue));
}

QString TQelColorField::AsDisplayText(const TQelDisplayValueOptions&)
{
    if (IsNull())
        return QString();
    return ColorToText(TColor(Value()), false, true);
}

// ---------------------------------------------------------------------------
// TQelEnumField

TQelEnumField::TQelEnumField()
    : FEnum(std::make_unique<TEnum>())
{
}

TQelEnumField::~TQelEnumField() = default;

QString TQelEnumField::AsDisplayText(const TQelDisplayValueOptions& AOptions)
{
    // A null record, or an ID without an item, falls back to the inherited display text.
    if (!IsNull())
        if (TEnumItem* item = FEnum->ItemByID(Value()))
            return item->Caption();
    return TQelCustomIntegerField::AsDisplayText(AOptions);
}

Variant TQelEnumField::GetAsFormulaValue()
{
    // Formulas see the caption rather than the numeric ID.
    return Variant(AsDisplayText(TQelDisplayValueOptions()));
}

void TQelEnumField::SetAsOleVariant(const Variant& AValue)
{
    if (VariantTextIsEmpty(AValue)) {
        Clear();
        return;
    }
    int value = 0;
    if (AValue.Kind() == vkString) {
        const QString& text = AValue.AsString();
        bool isInteger = false;
        // The integer parse comes first, so a caption that is itself an integer text is taken as
        // an ID.
        value = text.toInt(&isInteger);
        if (!isInteger) {
            TEnumItem* item = FEnum->ItemByCaption(text);
            if (!item)
                throw Exception(FormatLocalizedString(SEnumNameNotFound, { text }));
            value = item->ID();
        }
    } else {
        value = VariantToInt(AValue);
    }
    SetValue(value);
}

void TQelEnumField::UpdateActiveByModules(bool AParentActive, const QList<int>& AEnabledModules)
{
    TQelCustomIntegerField::UpdateActiveByModules(AParentActive, AEnabledModules);
    // An item is active only while the field is active and the item's modules are among the
    // enabled ones.
    for (const auto& item : FEnum->Items())
        item->SetActive(Active() && item->ActiveForEnabledModules(AEnabledModules));
}

// ---------------------------------------------------------------------------
// TQelCustomFloatField

QString TQelCustomFloatField::AsDisplayText(const TQelDisplayValueOptions& AOptions)
{
    if (IsNull() && !AOptions.Contains(dvoNoSkipEmpty))
        return QString();
    return FloatToStr(Value(), FormatSettings().DecimalSeparator);
}

QString TQelCustomFloatField::AsSummaryValue(const Variant& AValue, const TQelDisplayValueOptions& AOptions)
{
    if (AValue.IsEmptyOrNull() && !AOptions.Contains(dvoNoSkipEmpty))
        return QString();
    return FloatToStr(VariantToFloat(AValue), FormatSettings().DecimalSeparator);
}

QString TQelCustomFloatField::AsSortValue()
{
    return FloatToSortText(Value());
}

void TQelCustomFloatField::LoadValueDifference(TKnot* AKnot)
{
    try {
        QStringView text;
        QString hexText;
        const double difference = AttributeText(AKnot, FFieldName + DifferenceSuffix, text, hexText)
            ? FileTextToFloat(text, FCaption)
            : 0;
        const double sum = Value() + difference;
        // Overflow to infinity, or a NaN from infinite operands, is refused. The error is then
        // logged through HandleLoadValueError.
        if (!std::isfinite(sum))
            throw ERangeError(FormatLocalizedString(SFieldValueOutOfRange, { FCaption }));
        SetValue(sum);
    } catch (const ERangeError& E) {
        HandleLoadValueError(E);
    } catch (const EConvertError& E) {
        HandleLoadValueError(E);
    }
}

void TQelCustomFloatField::SaveValue(TKnot* AKnot)
{
    if (IsNull())
        AKnot->WriteStr(FFieldName, QString());
    else
        AKnot->WriteFloat(FFieldName, Value());
}

void TQelCustomFloatField::SaveValueDifference(TKnot* AKnot, const Variant& APrevValue)
{
    // The float difference is written with no range check.
    AKnot->WriteFloat(FFieldName + DifferenceSuffix, Value() - VariantToFloat(APrevValue));
}

void TQelCustomFloatField::ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList&)
{
    double value = 0;
    switch (ATypeCode) {
    case qrvZero:
        break;
    case qrvByte:
        value = double(ReadUnsigned(AStream, 1));
        break;
    case qrvWord:
        value = double(ReadUnsigned(AStream, 2));
        break;
    case qrvDWord:
        value = double(ReadUnsigned(AStream, 4));
        break;
    // qrvZero through qrvDWord carry whole non-negative numbers. Any other code carries the 8 raw
    // bytes of the double, copied bit for bit.
    default: {
        const quint64 bits = ReadUnsigned(AStream, 8);
        std::memcpy(&value, &bits, sizeof(value));
        break;
    }
    }
    SetValue(value);
}

void TQelCustomFloatField::WriteRowValue(QIODevice& AStream, QStringList&, int& ATypeCode, TStringDictionary&)
{
    const double value = Value();
    // isfinite keeps infinities and NaN out of the whole-number codes.
    const bool whole = std::isfinite(value) && value == std::trunc(value);
    // For example, 3.0 is written as qrvByte and 70000.0 as qrvDWord. 3.5, -2.0 and NaN all take
    // the 8-byte qrvQWord form.
    if (value == 0) {
        ATypeCode = qrvZero;
    } else if (whole && value > 0 && value <= 0xFF) {
        ATypeCode = qrvByte;
        WriteUnsigned(AStream, quint64(value), 1);
    } else if (whole && value > 0 && value <= 0xFFFF) {
        ATypeCode = qrvWord;
        WriteUnsigned(AStream, quint64(value), 2);
    } else if (whole && value > 0 && value <= 4294967295.0) {
        ATypeCode = qrvDWord;
        WriteUnsigned(AStream, quint64(value), 4);
    } else {
        ATypeCode = qrvQWord;
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        WriteUnsigned(AStream, bits, 8);
    }
}

// ---------------------------------------------------------------------------
// TQelCurrencyField

Currency TQelCurrencyField::VariantToCurrencyValue(const Variant& AValue)
{
    switch (AValue.Kind()) {
    case vkCurrency:
        return AValue.AsCurrency();
    case vkInteger:
    case vkInt64:
        // Integers convert exactly, without passing through a double.
        return Currency::FromInt(AValue.AsInt64());
    case vkEmpty:
    case vkNull:
        // Empty and Null give a zero amount.
        return Currency();
    default:
        return Currency::FromDouble(VariantToFloat(AValue));
    }
}

QString TQelCurrencyField::AsDisplayText(const TQelDisplayValueOptions& AOptions)
{
    // Macro values, like dvoNoSkipEmpty, show a null amount rather than an empty text.
    const bool noSkipEmpty = AOptions.Contains(dvoNoSkipEmpty) || AOptions.Contains(dvoMacroValue);
    if (IsNull() && !noSkipEmpty)
        return QString();
    const Currency value = Value();
    if (AOptions.Contains(dvoNativeNumbers))
        return FloatToStr(RoundToCents(value), FormatSettings().DecimalSeparator);
    // Edit controls and macros get the amount without a currency name. Cents appear when the
    // session shows them or when the amount is not whole.
    const bool addCurrency = !AOptions.Contains(dvoEditControl) && !AOptions.Contains(dvoMacroValue);
    return CurrencyToText(value, addCurrency, false);
}

QString TQelCurrencyField::AsSummaryValue(const Variant& AValue, const TQelDisplayValueOptions& AOptions)
{
    if (AValue.IsEmptyOrNull() && !AOptions.Contains(dvoNoSkipEmpty))
        return QString();
    // A summary value is read as a double even when the Variant holds a Currency.
    const double amount = VariantToFloat(AValue);
    if (AOptions.Contains(dvoNativeNumbers))
        return FloatToStr(RoundToCents(amount), FormatSettings().DecimalSeparator);
    const bool addCurrency = !AOptions.Contains(dvoEditControl) && !AOptions.Contains(dvoMacroValue);
    return CurrencyToText(Currency::FromDouble(amount), addCurrency, false);
}

QString TQelCurrencyField::AsSortValue()
{
    return CurrencyToSortText(Value());
}

void TQelCurrencyField::LoadValueDifference(TKnot* AKnot)
{
    try {
        QStringView text;
        QString hexText;
        // A missing or empty difference attribute adds nothing, but SetValue still flags a null
        // record.
        const Currency difference = AttributeText(AKnot, FFieldName + DifferenceSuffix, text, hexText)
            ? TextToAmount(text, FCaption)
            : Currency();
        SetValue(Value() + difference);
    } catch (const ERangeError& E) {
        HandleLoadValueError(E);
    } catch (const EConvertError& E) {
        HandleLoadValueError(E);
    }
}

void TQelCurrencyField::SaveValue(TKnot* AKnot)
{
    // The exact decimal form: the same text as the number for every amount,
    // with no rounding through a double.
    AKnot->WriteStr(FFieldName, IsNull() ? QString() : Value().ToString());
}

void TQelCurrencyField::SaveValueDifference(TKnot* AKnot, const Variant& APrevValue)
{
    // Both sides are exact amounts, so the written difference has no binary rounding.
    const Currency difference = Value() - VariantToCurrencyValue(APrevValue);
    AKnot->WriteStr(FFieldName + DifferenceSuffix, difference.ToString());
}

void TQelCurrencyField::ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList&)
{
    int64_t raw = 0;
    switch (ATypeCode) {
    case qrvZero:
        break;
    case qrvByte:
        // Short codes carry whole units, scaled to ten-thousandths. For example, byte 7 becomes
        // raw 70000, which is 7.0000.
        raw = int64_t(ReadUnsigned(AStream, 1)) * 10000;
        break;
    case qrvWord:
        raw = int64_t(ReadUnsigned(AStream, 2)) * 10000;
        break;
    case qrvDWord:
        raw = int64_t(ReadUnsigned(AStream, 4)) * 10000;
        break;
    default:
        // Any other code carries the 8-byte raw value, read back as signed through the int64 cast.
        raw = int64_t(ReadUnsigned(AStream, 8));
        break;
    }
    SetValue(Currency::FromRaw(raw));
}

void TQelCurrencyField::WriteRowValue(QIODevice& AStream, QStringList&, int& ATypeCode, TStringDictionary&)
{
    const int64_t raw = Value().Raw();
    // Only positive whole amounts use the short codes. For example, 300.0000 goes out as qrvWord
    // with 300. 12.5 (raw 125000) and every negative amount go out as the 8-byte raw value.
    const bool whole = raw % 10000 == 0;
    const int64_t units = raw / 10000;
    if (raw == 0) {
        ATypeCode = qrvZero;
    } else if (whole && units > 0 && units <= 0xFF) {
        ATypeCode = qrvByte;
        WriteUnsigned(AStream, quint64(units), 1);
    } else if (whole && units > 0 && units <= 0xFFFF) {
        ATypeCode = qrvWord;
        WriteUnsigned(AStream, quint64(units), 2);
    } else if (whole && units > 0 && units <= 0xFFFFFFFFLL) {
        ATypeCode = qrvDWord;
        WriteUnsigned(AStream, quint64(units), 4);
    } else {
        ATypeCode = qrvQWord;
        WriteUnsigned(AStream, quint64(raw), 8);
    }
}
