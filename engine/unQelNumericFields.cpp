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

inline constexpr TLocalizedText SEnumNameNotFound { u"Name \"%1\" not found in enum field",
    u"Name \"%1\" not found in enum field" };
inline constexpr TLocalizedText SInvalidFieldValue { u"Invalid value \"%1\" of the field \"%2\"",
    u"Недопустимое значение \"%1\" поля \"%2\"" };
inline constexpr TLocalizedText SFieldValueOutOfRange { u"The value of the field \"%1\" is out of range",
    u"Значение поля \"%1\" вне допустимого диапазона" };

namespace {

const QString DifferenceSuffix = QStringLiteral(".Difference");

// Whether a Variant's text is empty: Empty, Null or an empty text.
bool VariantTextIsEmpty(const Variant& AValue)
{
    return AValue.IsEmptyOrNull() || (AValue.Kind() == vkString && AValue.AsString().isEmpty());
}

// The attribute's text; false when it is absent or empty.
bool AttributeText(TKnot* AKnot, const QString& AName, QString& AText)
{
    return AKnot->FoundValue(AName, AText) && !AText.isEmpty();
}

// A text of a file as an integer or a number the way the knot reads them;
// a text the knot cannot read (out of range, not a number) raises
// EConvertError instead of becoming 0.
int FileTextToInt(const QString& AText, const QString& AFieldCaption)
{
    const int value = TKnot::ParseInt(AText, 0);
    if (value == 0 && TKnot::ParseInt(AText, 1) != 0)
        throw EConvertError(FormatLocalizedString(SInvalidFieldValue, { AText, AFieldCaption }));
    return value;
}

double FileTextToFloat(const QString& AText, const QString& AFieldCaption)
{
    const double value = TKnot::ParseFloat(AText, 0);
    if (value == 0 && TKnot::ParseFloat(AText, 1) != 0)
        throw EConvertError(FormatLocalizedString(SInvalidFieldValue, { AText, AFieldCaption }));
    return value;
}

// A text as an amount: the exact decimal form first, else as a number.
Currency TextToAmount(const QString& AText, const QString& AFieldCaption)
{
    Currency value;
    if (Currency::TryFromText(AText.trimmed(), value))
        return value;
    return Currency::FromDouble(FileTextToFloat(AText, AFieldCaption));
}

// An amount rounded to cents, halves away from zero, as a number of units.
double RoundToCents(Currency AValue)
{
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
    const double scaled = std::round(AValue * 100.0); // halves away from zero
    return scaled / 100.0;
}

// Keeps the Nulls flags of a decoded block: empty means none is null.
bool IsNullEntry(const std::vector<bool>& ANulls, size_t AIndex)
{
    return !ANulls.empty() && ANulls[AIndex];
}

} // namespace

// ---------------------------------------------------------------------------
// TQelNumericColumns

template <class TColumnClass, class TValue>
bool TQelNumericColumns<TColumnClass, TValue>::HasValueAt(int ARecordIndex) const
{
    return HasValues && ARecordIndex >= 0 && ARecordIndex < HasValues->Count()
        && HasValues->GetValues(ARecordIndex);
}

template <class TColumnClass, class TValue>
TValue TQelNumericColumns<TColumnClass, TValue>::ValueAt(int ARecordIndex) const
{
    if (!Values || ARecordIndex < 0 || ARecordIndex >= Values->Count())
        return TValue();
    return Values->GetValues(ARecordIndex);
}

template <class TColumnClass, class TValue>
void TQelNumericColumns<TColumnClass, TValue>::Need(TTable* AStore)
{
    if (Values)
        return;
    Values = AStore->Attach(std::make_unique<TColumnClass>());
    HasValues = AStore->AddBooleanColumn();
}

template <class TColumnClass, class TValue>
void TQelNumericColumns<TColumnClass, TValue>::Put(int ARecordIndex, TValue AValue, bool AHasValue)
{
    Values->SetValues(ARecordIndex, AHasValue ? AValue : TValue());
    HasValues->SetValues(ARecordIndex, AHasValue);
}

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
        if (!(ARecordsToSave.empty() || (size_t(i) < ARecordsToSave.size() && ARecordsToSave[size_t(i)])))
            continue;
        const bool hasValue = AColumns.HasValueAt(i);
        AValues.push_back(hasValue ? AColumns.ValueAt(i) : TValue());
        ANulls.push_back(!hasValue);
        anyNull = anyNull || !hasValue;
    }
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
        if (AColumns.Exist() || !isNull) {
            AColumns.Need(AStore);
            AColumns.Put(record, ABlock.Values[i], !isNull);
        }
        ++record;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TQelCustomIntegerField

int TQelCustomIntegerField::Value()
{
    BeforeValueAccess();
    return FColumns.ValueAt(CurrentRecord());
}

bool TQelCustomIntegerField::GetIsNull()
{
    BeforeValueAccess();
    return !FColumns.HasValueAt(CurrentRecord());
}

void TQelCustomIntegerField::SetValue(int AValue)
{
    if (!ValueChanging())
        return;
    const int record = CurrentRecord();
    FColumns.Need(Store());
    if (FColumns.HasValueAt(record) && FColumns.ValueAt(record) == AValue)
        return;
    FColumns.Put(record, AValue, true);
    ValueChanged();
}

void TQelCustomIntegerField::SetValueAutoClear(int AValue)
{
    if (AValue == 0)
        Clear();
    else
        SetValue(AValue);
}

void TQelCustomIntegerField::Clear()
{
    if (!ValueChanging())
        return;
    const int record = CurrentRecord();
    if (!FColumns.HasValueAt(record))
        return;
    FColumns.Put(record, 0, false);
    ValueChanged();
}

void TQelCustomIntegerField::Copy(TQelCustomDataCell* ASource)
{
    if (ASource && ASource->IsNull())
        Clear();
    else if (auto* source = dynamic_cast<TQelCustomIntegerField*>(ASource))
        SetValue(source->Value());
    else
        TQelField::Copy(ASource);
}

Variant TQelCustomIntegerField::GetAsVariant()
{
    BeforeValueAccess();
    const int record = CurrentRecord();
    return FColumns.HasValueAt(record) ? Variant(FColumns.ValueAt(record)) : Variant::Null();
}

void TQelCustomIntegerField::SetAsVariant(const Variant& AValue)
{
    if (VariantTextIsEmpty(AValue))
        Clear();
    else
        SetValue(VariantToInt(AValue));
}

QString TQelCustomIntegerField::AsSortValue()
{
    return IntToSortText(Value());
}

int TQelCustomIntegerField::IndexOf(const Variant& AValue, int AFromIndex)
{
    BeforeAllValuesAccess();
    const int from = std::max(AFromIndex, 0);
    const bool searchNull = AValue.IsEmptyOrNull();
    if (!FColumns.Exist())
        return searchNull && from < RecordCount() ? from : -1;
    if (searchNull)
        return FColumns.HasValues->IndexOf(false, from);
    return FColumns.Values->IndexOf(VariantToInt(AValue), from);
}

void TQelCustomIntegerField::LoadValue(TKnot* AKnot)
{
    try {
        QString text;
        if (AttributeText(AKnot, FFieldName, text))
            SetValue(FileTextToInt(text, FCaption));
        else if (Required())
            SetValue(0);
        else if (!(FTable && FTable->IsInserting()))
            Clear();
    } catch (const EConvertError& E) {
        HandleLoadValueError(E);
    }
}

void TQelCustomIntegerField::LoadValueDifference(TKnot* AKnot)
{
    try {
        QString text;
        const int difference
            = AttributeText(AKnot, FFieldName + DifferenceSuffix, text) ? FileTextToInt(text, FCaption) : 0;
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
    if (IsNull())
        AKnot->WriteStr(FFieldName, QString());
    else
        AKnot->WriteInt(FFieldName, Value());
}

void TQelCustomIntegerField::SaveValueDifference(TKnot* AKnot, const Variant& APrevValue)
{
    const int64_t difference = int64_t(Value()) - VariantToInt(APrevValue);
    if (difference < std::numeric_limits<int32_t>::min() || difference > std::numeric_limits<int32_t>::max())
        throw ERangeError(FormatLocalizedString(SFieldValueOutOfRange, { FCaption }));
    AKnot->WriteInt(FFieldName + DifferenceSuffix, int(difference));
}

bool TQelCustomIntegerField::SameValueAs(int ARecordIndex)
{
    return FColumns.ValueAt(ARecordIndex) == Value();
}

void TQelCustomIntegerField::CopyValueFrom(int ARecordIndex)
{
    SetValue(FColumns.ValueAt(ARecordIndex));
}

void TQelCustomIntegerField::ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList&)
{
    int value = 0;
    switch (ATypeCode) {
    case qrvZero:
        break;
    case qrvByte:
        value = int(ReadUnsigned(AStream, 1));
        break;
    case qrvWord:
        value = int(ReadUnsigned(AStream, 2));
        break;
    default:
        value = int32_t(uint32_t(ReadUnsigned(AStream, 4)));
        break;
    }
    SetValue(value);
}

void TQelCustomIntegerField::WriteRowValue(
    QIODevice& AStream, QStringList&, int& ATypeCode, TStringDictionary&)
{
    const int value = Value();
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

void TQelCustomIntegerField::ReadColumn(QIODevice& AStream, const QStringList&, std::vector<Variant>& AValues,
    const std::vector<bool>& ARecordsToLoad)
{
    ColumnToVariants(
        ReadIntegerColumn(AStream), ARecordsToLoad, AValues, [](int32_t v) { return Variant(int(v)); });
}

void TQelCustomIntegerField::WriteColumn(
    QIODevice& AStream, const std::vector<bool>& ARecordsToSave, TStringDictionary&, QStringList&)
{
    BeforeAllValuesAccess();
    std::vector<int32_t> values;
    std::vector<bool> nulls;
    CollectValues(FColumns, RecordCount(), ARecordsToSave, values, nulls);
    WriteIntegerColumn(AStream, values, nulls);
}

void TQelCustomIntegerField::LoadColumnBlock(int AFirstRecordIndex, int ARecordCount,
    const std::vector<bool>& ARecordsToLoad, const QStringList&, QIODevice& AStream)
{
    const TColumnValues<int32_t> column = ReadIntegerColumn(AStream);
    CheckColumnBlock(AFirstRecordIndex, ARecordCount, ARecordsToLoad, column.Values.size());
    StoreNumericBlock(FColumns, Store(), column, AFirstRecordIndex, ARecordsToLoad);
}

// ---------------------------------------------------------------------------
// TQelIntegerField, TQelPercentField, TQelColorField

QString TQelIntegerField::IntegerText(int AValue, const TQelDisplayValueOptions& AOptions) const
{
    if (AOptions.Contains(dvoNativeNumbers) || FOptions.Contains(foIntegerIsYear))
        return QString::number(AValue);
    return IntToStrGrouped(AValue);
}

QString TQelIntegerField::AsDisplayText(const TQelDisplayValueOptions& AOptions)
{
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
    return AOptions.Contains(dvoEditControl) ? text : text + QLatin1Char('%');
}

TColor TQelColorField::ValueColor()
{
    return IsNull() ? clNone : TColor(Value());
}

void TQelColorField::SetValueColor(TColor AValue)
{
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
    if (!IsNull())
        if (TEnumItem* item = FEnum->ItemByID(Value()))
            return item->Caption();
    return TQelCustomIntegerField::AsDisplayText(AOptions);
}

Variant TQelEnumField::GetAsFormulaValue()
{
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
    for (const auto& item : FEnum->Items())
        item->SetActive(Active() && item->ActiveForEnabledModules(AEnabledModules));
}

// ---------------------------------------------------------------------------
// TQelCustomFloatField

double TQelCustomFloatField::Value()
{
    BeforeValueAccess();
    return FColumns.ValueAt(CurrentRecord());
}

bool TQelCustomFloatField::GetIsNull()
{
    BeforeValueAccess();
    return !FColumns.HasValueAt(CurrentRecord());
}

void TQelCustomFloatField::SetValue(double AValue)
{
    if (!ValueChanging())
        return;
    const int record = CurrentRecord();
    FColumns.Need(Store());
    if (FColumns.HasValueAt(record) && FColumns.ValueAt(record) == AValue)
        return;
    FColumns.Put(record, AValue, true);
    ValueChanged();
}

void TQelCustomFloatField::SetValueAutoClear(double AValue)
{
    if (AValue == 0)
        Clear();
    else
        SetValue(AValue);
}

void TQelCustomFloatField::Clear()
{
    if (!ValueChanging())
        return;
    const int record = CurrentRecord();
    if (!FColumns.HasValueAt(record))
        return;
    FColumns.Put(record, 0.0, false);
    ValueChanged();
}

void TQelCustomFloatField::Copy(TQelCustomDataCell* ASource)
{
    if (ASource && ASource->IsNull())
        Clear();
    else if (auto* source = dynamic_cast<TQelCustomFloatField*>(ASource))
        SetValue(source->Value());
    else
        TQelField::Copy(ASource);
}

Variant TQelCustomFloatField::GetAsVariant()
{
    BeforeValueAccess();
    const int record = CurrentRecord();
    return FColumns.HasValueAt(record) ? Variant(FColumns.ValueAt(record)) : Variant::Null();
}

void TQelCustomFloatField::SetAsVariant(const Variant& AValue)
{
    if (VariantTextIsEmpty(AValue))
        Clear();
    else
        SetValue(VariantToFloat(AValue));
}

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

int TQelCustomFloatField::IndexOf(const Variant& AValue, int AFromIndex)
{
    BeforeAllValuesAccess();
    const int from = std::max(AFromIndex, 0);
    const bool searchNull = AValue.IsEmptyOrNull();
    if (!FColumns.Exist())
        return searchNull && from < RecordCount() ? from : -1;
    if (searchNull)
        return FColumns.HasValues->IndexOf(false, from);
    return FColumns.Values->IndexOf(VariantToFloat(AValue), from);
}

void TQelCustomFloatField::LoadValue(TKnot* AKnot)
{
    try {
        QString text;
        if (AttributeText(AKnot, FFieldName, text))
            SetValue(FileTextToFloat(text, FCaption));
        else if (Required())
            SetValue(0);
        else if (!(FTable && FTable->IsInserting()))
            Clear();
    } catch (const EConvertError& E) {
        HandleLoadValueError(E);
    }
}

void TQelCustomFloatField::LoadValueDifference(TKnot* AKnot)
{
    try {
        QString text;
        const double difference
            = AttributeText(AKnot, FFieldName + DifferenceSuffix, text) ? FileTextToFloat(text, FCaption) : 0;
        const double sum = Value() + difference;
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
    AKnot->WriteFloat(FFieldName + DifferenceSuffix, Value() - VariantToFloat(APrevValue));
}

bool TQelCustomFloatField::SameValueAs(int ARecordIndex)
{
    return FColumns.ValueAt(ARecordIndex) == Value();
}

void TQelCustomFloatField::CopyValueFrom(int ARecordIndex)
{
    SetValue(FColumns.ValueAt(ARecordIndex));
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
    const bool whole = std::isfinite(value) && value == std::trunc(value);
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

void TQelCustomFloatField::ReadColumn(QIODevice& AStream, const QStringList&, std::vector<Variant>& AValues,
    const std::vector<bool>& ARecordsToLoad)
{
    ColumnToVariants(ReadFloatColumn(AStream), ARecordsToLoad, AValues, [](double v) { return Variant(v); });
}

void TQelCustomFloatField::WriteColumn(
    QIODevice& AStream, const std::vector<bool>& ARecordsToSave, TStringDictionary&, QStringList&)
{
    BeforeAllValuesAccess();
    std::vector<double> values;
    std::vector<bool> nulls;
    CollectValues(FColumns, RecordCount(), ARecordsToSave, values, nulls);
    WriteFloatColumn(AStream, values, nulls);
}

void TQelCustomFloatField::LoadColumnBlock(int AFirstRecordIndex, int ARecordCount,
    const std::vector<bool>& ARecordsToLoad, const QStringList&, QIODevice& AStream)
{
    const TColumnValues<double> column = ReadFloatColumn(AStream);
    CheckColumnBlock(AFirstRecordIndex, ARecordCount, ARecordsToLoad, column.Values.size());
    StoreNumericBlock(FColumns, Store(), column, AFirstRecordIndex, ARecordsToLoad);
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
        return Currency::FromInt(AValue.AsInt64());
    case vkEmpty:
    case vkNull:
        return Currency();
    default:
        return Currency::FromDouble(VariantToFloat(AValue));
    }
}

Currency TQelCurrencyField::Value()
{
    BeforeValueAccess();
    return FColumns.ValueAt(CurrentRecord());
}

bool TQelCurrencyField::GetIsNull()
{
    BeforeValueAccess();
    return !FColumns.HasValueAt(CurrentRecord());
}

void TQelCurrencyField::SetValue(Currency AValue)
{
    if (!ValueChanging())
        return;
    const int record = CurrentRecord();
    FColumns.Need(Store());
    if (FColumns.HasValueAt(record) && FColumns.ValueAt(record) == AValue)
        return;
    FColumns.Put(record, AValue, true);
    ValueChanged();
}

void TQelCurrencyField::SetValueAutoClear(Currency AValue)
{
    if (AValue == Currency())
        Clear();
    else
        SetValue(AValue);
}

void TQelCurrencyField::Clear()
{
    if (!ValueChanging())
        return;
    const int record = CurrentRecord();
    if (!FColumns.HasValueAt(record))
        return;
    FColumns.Put(record, Currency(), false);
    ValueChanged();
}

void TQelCurrencyField::Copy(TQelCustomDataCell* ASource)
{
    if (ASource && ASource->IsNull())
        Clear();
    else if (auto* source = dynamic_cast<TQelCurrencyField*>(ASource))
        SetValue(source->Value());
    else
        TQelField::Copy(ASource);
}

Variant TQelCurrencyField::GetAsVariant()
{
    BeforeValueAccess();
    const int record = CurrentRecord();
    return FColumns.HasValueAt(record) ? Variant(FColumns.ValueAt(record)) : Variant::Null();
}

void TQelCurrencyField::SetAsVariant(const Variant& AValue)
{
    if (VariantTextIsEmpty(AValue))
        Clear();
    else
        SetValue(VariantToCurrencyValue(AValue)); // converted first: a failure leaves the record as it was
}

QString TQelCurrencyField::AsDisplayText(const TQelDisplayValueOptions& AOptions)
{
    const bool noSkipEmpty = AOptions.Contains(dvoNoSkipEmpty) || AOptions.Contains(dvoMacroValue);
    if (IsNull() && !noSkipEmpty)
        return QString();
    const Currency value = Value();
    if (AOptions.Contains(dvoNativeNumbers))
        return FloatToStr(RoundToCents(value), FormatSettings().DecimalSeparator);
    const bool addCurrency = !AOptions.Contains(dvoEditControl) && !AOptions.Contains(dvoMacroValue);
    return CurrencyToText(value, addCurrency, false);
}

QString TQelCurrencyField::AsSummaryValue(const Variant& AValue, const TQelDisplayValueOptions& AOptions)
{
    if (AValue.IsEmptyOrNull() && !AOptions.Contains(dvoNoSkipEmpty))
        return QString();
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

int TQelCurrencyField::IndexOf(const Variant& AValue, int AFromIndex)
{
    BeforeAllValuesAccess();
    const int from = std::max(AFromIndex, 0);
    const bool searchNull = AValue.IsEmptyOrNull();
    if (!FColumns.Exist())
        return searchNull && from < RecordCount() ? from : -1;
    if (searchNull)
        return FColumns.HasValues->IndexOf(false, from);
    return FColumns.Values->IndexOf(VariantToCurrencyValue(AValue), from);
}

void TQelCurrencyField::LoadValue(TKnot* AKnot)
{
    try {
        QString text;
        if (AttributeText(AKnot, FFieldName, text))
            SetValue(TextToAmount(text, FCaption));
        else if (Required())
            SetValue(Currency());
        else if (!(FTable && FTable->IsInserting()))
            Clear();
    } catch (const ERangeError& E) {
        HandleLoadValueError(E);
    } catch (const EConvertError& E) {
        HandleLoadValueError(E);
    }
}

void TQelCurrencyField::LoadValueDifference(TKnot* AKnot)
{
    try {
        QString text;
        const Currency difference = AttributeText(AKnot, FFieldName + DifferenceSuffix, text)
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
    const Currency difference = Value() - VariantToCurrencyValue(APrevValue);
    AKnot->WriteStr(FFieldName + DifferenceSuffix, difference.ToString());
}

bool TQelCurrencyField::SameValueAs(int ARecordIndex)
{
    return FColumns.ValueAt(ARecordIndex) == Value();
}

void TQelCurrencyField::CopyValueFrom(int ARecordIndex)
{
    SetValue(FColumns.ValueAt(ARecordIndex));
}

void TQelCurrencyField::ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList&)
{
    int64_t raw = 0;
    switch (ATypeCode) {
    case qrvZero:
        break;
    case qrvByte:
        raw = int64_t(ReadUnsigned(AStream, 1)) * 10000;
        break;
    case qrvWord:
        raw = int64_t(ReadUnsigned(AStream, 2)) * 10000;
        break;
    case qrvDWord:
        raw = int64_t(ReadUnsigned(AStream, 4)) * 10000;
        break;
    default:
        raw = int64_t(ReadUnsigned(AStream, 8));
        break;
    }
    SetValue(Currency::FromRaw(raw));
}

void TQelCurrencyField::WriteRowValue(QIODevice& AStream, QStringList&, int& ATypeCode, TStringDictionary&)
{
    const int64_t raw = Value().Raw();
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

void TQelCurrencyField::ReadColumn(QIODevice& AStream, const QStringList&, std::vector<Variant>& AValues,
    const std::vector<bool>& ARecordsToLoad)
{
    ColumnToVariants(
        ReadCurrencyColumn(AStream), ARecordsToLoad, AValues, [](Currency v) { return Variant(v); });
}

void TQelCurrencyField::WriteColumn(
    QIODevice& AStream, const std::vector<bool>& ARecordsToSave, TStringDictionary&, QStringList&)
{
    BeforeAllValuesAccess();
    std::vector<Currency> values;
    std::vector<bool> nulls;
    CollectValues(FColumns, RecordCount(), ARecordsToSave, values, nulls);
    WriteCurrencyColumn(AStream, values, nulls);
}

void TQelCurrencyField::LoadColumnBlock(int AFirstRecordIndex, int ARecordCount,
    const std::vector<bool>& ARecordsToLoad, const QStringList&, QIODevice& AStream)
{
    const TColumnValues<Currency> column = ReadCurrencyColumn(AStream);
    CheckColumnBlock(AFirstRecordIndex, ARecordCount, ARecordsToLoad, column.Values.size());
    StoreNumericBlock(FColumns, Store(), column, AFirstRecordIndex, ARecordsToLoad);
}
