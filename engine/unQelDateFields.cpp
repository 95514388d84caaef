/*
 * Date, time and combined date-time fields of a table. Each field keeps its per-record values in
 * two store columns, the values and a has-value flag, created on the first non-null store. Values
 * are read and written as row values, column blocks and knot text. A date holds whole days and a
 * time a fraction of a day; TQelDateTimeFields pairs one of each, and its value is their sum. When
 * foDateTimeIsGMT applies, stored values are GMT and the Local methods convert through the UTC
 * offset, taken from DateTimeObject unless SetQelUtcOffsetHook has set a hook.
 */
#include "engine/unQelDateFields.h"

#include "common/cuKnot.h"
#include "common/cuUtils.h"
#include "common/unDateTime.h"
#include "engine/cuTable.h"
#include "engine/unQelCommon.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelValueFormats.h"
#include "engine/unQelVariants.h"

#include <QDateTime>
#include <cmath>

namespace {

// The hook lives in a function-local static, built on the first call and empty until
// SetQelUtcOffsetHook assigns it.
std::function<int()>& UtcOffsetHook()
{
    static std::function<int()> hook;
    return hook;
}

// Uses the hook's result when one is set, otherwise Qt's current local offset, so a conversion
// uses the offset of now rather than of the converted moment.
int UtcOffsetSeconds()
{
    const std::function<int()>& hook = UtcOffsetHook();
    return hook ? hook() : QDateTime::currentDateTime().offsetFromUtc();
}

// Day 0 of the by-rows short form: 2015-01-01.
const TDateTime ShortDateBase = EncodeDate(2015, 1, 1);
// The day number of 1899-12-30 counted from 0001-01-01 = 1.
constexpr int64_t DayNumberDelta = 693594;
constexpr double QelMSecsPerDay = 86400000.0;

// Null, empty, or an empty string all count as no value: SetAsVariant clears the field and IndexOf
// searches for the first null record.
bool VariantTextIsEmpty(const Variant& AValue)
{
    return AValue.IsEmptyOrNull() || (AValue.Kind() == vkString && AValue.AsString().isEmpty());
}

// The milliseconds since midnight of a time (only its fraction of a day).
int64_t TimeMSecs(TDateTime AValue)
{
    // Flooring keeps the fraction in [0,1) even for negative values, e.g. -0.25 gives 0.75.
    const double fraction = AValue - std::floor(AValue);
    int64_t msecs = std::llround(fraction * QelMSecsPerDay);
    // Rounding a fraction just below 1 can reach 86400000; clamping to 86399999 keeps the hour
    // from reading 24.
    if (msecs >= int64_t(QelMSecsPerDay))
        msecs = int64_t(QelMSecsPerDay) - 1;
    return msecs;
}

// Truncates to whole minutes or seconds, e.g. 0.5 gives 43200000 ms, then "12:00" or "12:00:00".
QString TimeText(TDateTime AValue, bool ASeconds)
{
    const int64_t msecs = TimeMSecs(AValue);
    const int64_t seconds = msecs / 1000;
    QString text
        = IntToStrZeroPad(seconds / 3600, 2) + QLatin1Char(':') + IntToStrZeroPad(seconds / 60 % 60, 2);
    if (ASeconds)
        text += QLatin1Char(':') + IntToStrZeroPad(seconds % 60, 2);
    return text;
}

// Zero-padded year.month.day, e.g. "2015.01.01", so the text sorts in date order.
QString SortDateText(TDateTime AValue)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(AValue, year, month, day);
    return IntToStrZeroPad(year, 4) + QLatin1Char('.') + IntToStrZeroPad(month, 2) + QLatin1Char('.')
        + IntToStrZeroPad(day, 2);
}

double Fraction(TDateTime AValue)
{
    return AValue - std::floor(AValue);
}

} // namespace

// While a hook is set, both conversions use its offset instead of DateTimeObject; an empty
// function returns them to DateTimeObject when one exists.
void SetQelUtcOffsetHook(std::function<int()> AHook)
{
    UtcOffsetHook() = std::move(AHook);
}

// Subtracts the offset as a fraction of a day, e.g. 10800 s (UTC+3) is 0.125, so local 12:00
// becomes 09:00 GMT.
TDateTime QelLocalToGMT(TDateTime AValue)
{
    if (!UtcOffsetHook() && DateTimeObject())
        return DateTimeObject()->LocalToGMT(AValue);
    return AValue - UtcOffsetSeconds() / 86400.0;
}

TDateTime QelGMTToLocal(TDateTime AValue)
{
    if (!UtcOffsetHook() && DateTimeObject())
        return DateTimeObject()->GMTToLocal(AValue);
    return AValue + UtcOffsetSeconds() / 86400.0;
}

// A field inside a date-time cell follows the cell, which is GMT when either of its fields has the
// option; a standalone field uses its own option, and a null field gives false.
bool IsDateTimeGMT(const TQelField* AField)
{
    if (auto* field = dynamic_cast<const TQelCustomDateTimeField*>(AField))
        if (TQelDateTimeFields* cell = field->Cell())
            return cell->IsGMT();
    return AField && AField->HasOption(foDateTimeIsGMT);
}

// ---------------------------------------------------------------------------
// TQelCustomDateTimeField

TQelDateTimeFields* TQelCustomDateTimeField::Cell() const
{
    // nullptr for a date or time field that does not belong to a TQelDateTimeFields cell.
    return dynamic_cast<TQelDateTimeFields*>(Owner());
}

// Records past the flag column, or with no columns at all, count as null.
bool TQelCustomDateTimeField::HasValueAt(int ARecordIndex) const
{
    return FHasValues && ARecordIndex >= 0 && ARecordIndex < FHasValues->Count()
        && FHasValues->GetValues(ARecordIndex);
}

// Gives 0 where there is no column or the index is out of range, which is also the value a null
// record holds.
TDateTime TQelCustomDateTimeField::ValueAt(int ARecordIndex) const
{
    if (!FValues || ARecordIndex < 0 || ARecordIndex >= FValues->Count())
        return 0;
    return FValues->GetValues(ARecordIndex);
}

TDateTime TQelCustomDateTimeField::StoredValue()
{
    BeforeValueAccess();
    return ValueAt(CurrentRecord());
}

bool TQelCustomDateTimeField::GetIsNull()
{
    BeforeValueAccess();
    return !HasValueAt(CurrentRecord());
}

// Returns whether anything changed, so an equal value causes no ValueChanged. It neither asks
// ValueChanging nor notifies; callers bracket it.
bool TQelCustomDateTimeField::StoreValue(TDateTime AValue)
{
    const int record = CurrentRecord();
    if (!FValues) {
        FValues = Store()->AddDateTimeColumn();
        FHasValues = Store()->AddBooleanColumn();
    }
    if (HasValueAt(record) && ValueAt(record) == AValue)
        return false;
    FValues->SetValues(record, AValue);
    FHasValues->SetValues(record, true);
    return true;
}

// Stops when ValueChanging refuses, and sends no change when the record is already null; a cleared
// record holds 0 with its flag false.
void TQelCustomDateTimeField::Clear()
{
    if (!ValueChanging())
        return;
    const int record = CurrentRecord();
    if (!HasValueAt(record))
        return;
    FValues->SetValues(record, 0);
    FHasValues->SetValues(record, false);
    ValueChanged();
}

// A null source clears; a source of the same kind (date or time) hands its stored value over
// without local conversion; anything else goes through TQelField::Copy.
void TQelCustomDateTimeField::Copy(TQelCustomDataCell* ASource)
{
    auto* source = dynamic_cast<TQelCustomDateTimeField*>(ASource);
    if (ASource && ASource->IsNull())
        Clear();
    else if (source && source->IsTimeField() == IsTimeField())
        SetValue(source->StoredValue());
    else
        TQelField::Copy(ASource);
}

// Non-empty values become a day number through VariantToFloat; for a date field 0 also clears.
void TQelCustomDateTimeField::SetAsVariant(const Variant& AValue)
{
    if (VariantTextIsEmpty(AValue))
        Clear();
    else
        SetValue(VariantToFloat(AValue));
}

// Without columns every record is null, so an empty search finds the start index if it is within
// the records. Value matches are exact and also need the flag, because null records hold 0.
int TQelCustomDateTimeField::IndexOf(const Variant& AValue, int AFromIndex)
{
    BeforeAllValuesAccess();
    const int from = std::max(AFromIndex, 0);
    const bool searchEmpty = VariantTextIsEmpty(AValue);
    if (!FValues)
        return searchEmpty && from < RecordCount() ? from : -1;
    if (searchEmpty)
        return FHasValues->IndexOf(false, from);
    const double value = VariantToFloat(AValue);
    for (int i = from; i < RecordCount(); ++i)
        if (FValues->GetValues(i) == value && FHasValues->GetValues(i))
            return i;
    return -1;
}

// Compares stored values only, not the null flags.
bool TQelCustomDateTimeField::SameValueAs(int ARecordIndex)
{
    return ValueAt(ARecordIndex) == StoredValue();
}

void TQelCustomDateTimeField::CopyValueFrom(int ARecordIndex)
{
    if (HasValueAt(ARecordIndex))
        SetValue(ValueAt(ARecordIndex));
    else
        Clear();
}

// Appends only the flagged records; when none is null the nulls vector is emptied, and an empty
// nulls vector is read as none null.
void TQelCustomDateTimeField::CollectValues(
    const std::vector<bool>& ARecordsToSave, std::vector<TDateTime>& AValues, std::vector<bool>& ANulls)
{
    bool anyNull = false;
    for (int i = 0; i < RecordCount(); ++i) {
        if (!IsFlagged(ARecordsToSave, i))
            continue;
        const bool has = HasValueAt(i);
        AValues.push_back(has ? ValueAt(i) : 0);
        ANulls.push_back(!has);
        anyNull = anyNull || !has;
    }
    if (!anyNull)
        ANulls.clear();
}

// Reads the whole column in time or date format by IsTimeField, keeps only the flagged records,
// and gives nulls as Variant::Null.
void TQelCustomDateTimeField::ReadColumn(QIODevice& AStream, const QStringList&,
    std::vector<Variant>& AValues, const std::vector<bool>& ARecordsToLoad)
{
    const TColumnValues<TDateTime> column = IsTimeField() ? ReadTimeColumn(AStream) : ReadDateColumn(AStream);
    AValues.clear();
    for (size_t i = 0; i < column.Values.size(); ++i) {
        if (!IsFlagged(ARecordsToLoad, int(i)))
            continue;
        const bool isNull = !column.Nulls.empty() && column.Nulls[i];
        AValues.push_back(isNull ? Variant::Null() : Variant(column.Values[i]));
    }
}

// Loaded records fill consecutive indexes from AFirstRecordIndex, and skipped ones do not advance.
// Nulls met before any column exists create none; once columns exist, nulls are written as 0 with
// a false flag.
void TQelCustomDateTimeField::LoadColumnBlock(int AFirstRecordIndex, int ARecordCount,
    const std::vector<bool>& ARecordsToLoad, const QStringList&, QIODevice& AStream)
{
    const TColumnValues<TDateTime> column = IsTimeField() ? ReadTimeColumn(AStream) : ReadDateColumn(AStream);
    CheckColumnBlock(AFirstRecordIndex, ARecordCount, ARecordsToLoad, column.Values.size());
    int record = AFirstRecordIndex;
    for (size_t i = 0; i < column.Values.size(); ++i) {
        if (!IsFlagged(ARecordsToLoad, int(i)))
            continue;
        const bool isNull = !column.Nulls.empty() && column.Nulls[i];
        if (FValues || !isNull) {
            if (!FValues) {
                FValues = Store()->AddDateTimeColumn();
                FHasValues = Store()->AddBooleanColumn();
            }
            FValues->SetValues(record, isNull ? 0 : column.Values[i]);
            FHasValues->SetValues(record, !isNull);
        }
        ++record;
    }
}

// ---------------------------------------------------------------------------
// TQelDateField

TDateTime TQelDateField::Value()
{
    return StoredValue();
}

void TQelDateField::SetValue(TDateTime AValue)
{
    // 0 means no date and clears, so day 0 (1899-12-30) cannot be held as a value.
    if (AValue == 0) {
        Clear();
        return;
    }
    if (!ValueChanging())
        return;
    if (StoreValue(AValue))
        ValueChanged();
}

// Adds the cell's time to get the GMT moment, converts it and floors it to the local day, e.g.
// date D with 23:00 GMT at UTC+3 becomes D+1.
TDateTime TQelDateField::ValueLocal()
{
    const TDateTime value = Value();
    if (value == 0 || !IsDateTimeGMT(this))
        return value;
    TQelDateTimeFields* cell = Cell();
    const TDateTime time = cell ? cell->Time()->Value() : 0;
    return std::floor(QelGMTToLocal(value + time));
}

void TQelDateField::SetValueLocal(TDateTime AValue)
{
    if (AValue == 0 || !IsDateTimeGMT(this)) {
        SetValue(AValue);
        return;
    }
    // The local moment of the local date and the cell's local time, so that
    // the stored moment moves only by the change of the date.
    TQelDateTimeFields* cell = Cell();
    // A null time is taken as local midnight.
    const TDateTime timeLocal = cell && !cell->Time()->IsNull() ? cell->Time()->ValueLocal() : 0;
    SetValue(std::floor(QelLocalToGMT(std::floor(AValue) + timeLocal)));
}

QString TQelDateField::AsDisplayText(const TQelDisplayValueOptions&)
{
    if (IsNull())
        return QString();
    return DateToText(ValueLocal());
}

// Built from the stored value, not the local one.
QString TQelDateField::AsSortValue()
{
    return SortDateText(Value());
}

QString TQelDateField::AsStringYYYYMMDD()
{
    return IsNull() ? QString() : SortDateText(Value());
}

// The display variant is a plain double of the local date, while GetAsVariant gives a date variant
// of the stored value.
Variant TQelDateField::GetAsDisplayVariant()
{
    if (IsNull())
        return Variant::Null();
    return Variant(double(ValueLocal()));
}

Variant TQelDateField::GetAsVariant()
{
    if (IsNull())
        return Variant::Null();
    return Variant::FromDate(Value());
}

// Passes this field's module dependency to its paired weekday field, only for a standalone date
// field. It creates the pair's dependency through NeedModules when it has none, otherwise assigns
// it.
void TQelDateField::ModuleDependingChanged()
{
    if (!FPairWeekDayField || !FModuleDepending || Cell())
        return;
    if (!FPairWeekDayField->ModuleDepending())
        FPairWeekDayField->NeedModules(*FModuleDepending);
    else
        FPairWeekDayField->ModuleDepending()->Assign(*FModuleDepending);
}

// Non-empty text is parsed as a date; missing or empty text clears, except while the table is
// inserting, when the field keeps its current value.
void TQelDateField::LoadValue(TKnot* AKnot)
{
    QStringView text;
    QString hexText;
    if (AKnot->FoundValue(FFieldName, text, hexText) && !text.isEmpty())
        SetValue(TKnot::ParseDate(text, 0));
    else if (!(FTable && FTable->IsInserting()))
        Clear();
}

void TQelDateField::SaveValue(TKnot* AKnot)
{
    // A null is written as empty text, which LoadValue reads back as a clear.
    if (IsNull())
        AKnot->WriteStr(FFieldName, QString());
    else
        AKnot->WriteDate(FFieldName, Value());
}

void TQelDateField::ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList&)
{
    TDateTime value = 0;
    // Word: 2-byte days since 2015-01-01. Otherwise a 4-byte signed day number counted from
    // 0001-01-01, moved to this day scale by subtracting DayNumberDelta; 693594 gives 0, which
    // clears.
    if (ATypeCode == qrvWord)
        value = ShortDateBase + double(ReadUnsigned(AStream, 2));
    else
        value = double(int64_t(int32_t(quint32(ReadUnsigned(AStream, 4)))) - DayNumberDelta);
    SetValue(value);
}

void TQelDateField::WriteRowValue(QIODevice& AStream, QStringList&, int& ATypeCode, TStringDictionary&)
{
    const double day = std::floor(Value());
    const double distance = day - ShortDateBase;
    // Days in [0, 65535) from 2015-01-01 take the word form, e.g. 2015-01-11 writes 10. A null
    // reads as 0, falls below the base and writes 693594 as a dword, which reads back as a clear.
    if (distance >= 0 && distance < 65535) {
        ATypeCode = qrvWord;
        WriteUnsigned(AStream, quint64(distance), 2);
    } else {
        ATypeCode = qrvDWord;
        WriteUnsigned(AStream, quint64(quint32(int32_t(int64_t(day) + DayNumberDelta))), 4);
    }
}

void TQelDateField::WriteColumn(
    QIODevice& AStream, const std::vector<bool>& ARecordsToSave, TStringDictionary&, QStringList&)
{
    // Values are collected only after BeforeAllValuesAccess has run.
    BeforeAllValuesAccess();
    std::vector<TDateTime> values;
    std::vector<bool> nulls;
    CollectValues(ARecordsToSave, values, nulls);
    WriteDateColumn(AStream, values, nulls);
}

// ---------------------------------------------------------------------------
// TQelTimeField

TDateTime TQelTimeField::Value()
{
    return StoredValue();
}

void TQelTimeField::SetValue(TDateTime AValue)
{
    // Unlike a date, 0 here is midnight and is stored, not cleared.
    if (!ValueChanging())
        return;
    if (StoreValue(AValue))
        ValueChanged();
}

TDateTime TQelTimeField::ValueLocal()
{
    // Adds the cell's date, converts and keeps the fraction, e.g. 23:00 GMT at UTC+3 gives 02:00.
    const TDateTime value = Value();
    if (IsNull() || !IsDateTimeGMT(this))
        return value;
    TQelDateTimeFields* cell = Cell();
    const TDateTime date = cell ? cell->Date()->Value() : 0;
    return Fraction(QelGMTToLocal(date + value));
}

void TQelTimeField::SetValueLocal(TDateTime AValue)
{
    if (!IsDateTimeGMT(this)) {
        SetValue(AValue);
        return;
    }
    // The moment of the cell's local date and the new local time: the time
    // part takes its fraction and a dated cell its date, which keeps the
    // local date as it is shown.
    TQelDateTimeFields* cell = Cell();
    TQelDateField* dateField = cell ? cell->Date() : nullptr;
    const bool dated = dateField && !dateField->IsNull();
    const TDateTime dateLocal = dated ? dateField->ValueLocal() : 0;
    // E.g. local date D and 01:00 at UTC+3 give GMT D-1 22:00: the time becomes 22:00 and a dated
    // cell's date becomes D-1, while an undated cell keeps no date.
    const TDateTime gmt = QelLocalToGMT(dateLocal + Fraction(AValue));
    SetValue(Fraction(gmt));
    if (dated)
        dateField->SetValue(std::floor(gmt));
}

QString TQelTimeField::AsDisplayText(const TQelDisplayValueOptions&)
{
    if (IsNull())
        return QString();
    // Seconds are shown only with foTimeFieldUseSeconds.
    return TimeText(ValueLocal(), FOptions.Contains(foTimeFieldUseSeconds));
}

Variant TQelTimeField::GetAsFormulaValue()
{
    if (IsNull())
        return Variant::Null();
    // Formulas see the local display text, not a number.
    return Variant(AsDisplayText());
}

QString TQelTimeField::AsSortValue()
{
    // Hours and minutes of the stored value, without seconds.
    return TimeText(Value(), false);
}

QString TQelTimeField::AsStringHHNN()
{
    return IsNull() ? QString() : TimeText(Value(), false);
}

Variant TQelTimeField::GetAsDisplayVariant()
{
    if (IsNull())
        return Variant::Null();
    return Variant::FromDate(ValueLocal());
}

Variant TQelTimeField::GetAsVariant()
{
    if (IsNull())
        return Variant::Null();
    return Variant::FromDate(Value());
}

void TQelTimeField::LoadValue(TKnot* AKnot)
{
    QStringView text;
    QString hexText;
    // Same rule as the date field: empty text clears unless the table is inserting.
    if (AKnot->FoundValue(FFieldName, text, hexText) && !text.isEmpty())
        SetValue(TKnot::ParseTime(text, 0));
    else if (!(FTable && FTable->IsInserting()))
        Clear();
}

void TQelTimeField::SaveValue(TKnot* AKnot)
{
    if (IsNull())
        AKnot->WriteStr(FFieldName, QString());
    else
        AKnot->WriteTime(FFieldName, Value(), FOptions.Contains(foTimeFieldUseSeconds));
}

// Word: minutes since midnight over 1440; dword: milliseconds over 86400000. Fraction wraps
// anything of a day or more, e.g. word 90 gives 0.0625, 01:30.
void TQelTimeField::ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList&)
{
    double value = 0;
    if (ATypeCode == qrvWord)
        value = double(ReadUnsigned(AStream, 2)) / 1440.0;
    else
        value = double(ReadUnsigned(AStream, 4)) / QelMSecsPerDay;
    SetValue(Fraction(value));
}

void TQelTimeField::WriteRowValue(QIODevice& AStream, QStringList&, int& ATypeCode, TStringDictionary&)
{
    const int64_t msecs = TimeMSecs(Value());
    // With seconds the dword holds milliseconds; otherwise the word holds whole minutes and drops
    // the seconds, e.g. 13:45:30 writes 825.
    if (FOptions.Contains(foTimeFieldUseSeconds)) {
        ATypeCode = qrvDWord;
        WriteUnsigned(AStream, quint64(msecs), 4);
    } else {
        ATypeCode = qrvWord;
        WriteUnsigned(AStream, quint64(msecs / 60000), 2);
    }
}

void TQelTimeField::WriteColumn(
    QIODevice& AStream, const std::vector<bool>& ARecordsToSave, TStringDictionary&, QStringList&)
{
    BeforeAllValuesAccess();
    std::vector<TDateTime> values;
    std::vector<bool> nulls;
    CollectValues(ARecordsToSave, values, nulls);
    // The seconds option also chooses the column's time precision.
    WriteTimeColumn(AStream, values, nulls, FOptions.Contains(foTimeFieldUseSeconds));
}

// ---------------------------------------------------------------------------
// TQelDateTimeFields

TQelDateTimeFields* TQelDateTimeFields::CreateEx(TQelCustomFieldsContainer* AOwner,
    const QString& ANamePrefix, const QString& ADateCaption, const QString& ATimeCaption,
    const TQelFieldOptions& AOptions, const TQelFieldOptions& ADateIncludeOptions,
    const TQelFieldOptions& ATimeIncludeOptions)
{
    // The date and time fields are named from the prefix, and each gets the shared options plus
    // its own include options.
    auto* cell = TQelCustomDataCell::CreateEx<TQelDateTimeFields>(AOwner);
    cell->FDate = cell->AddDateField(
        ANamePrefix + QStringLiteral("Date"), ADateCaption, AOptions + ADateIncludeOptions, true);
    cell->FTime = cell->AddTimeField(
        ANamePrefix + QStringLiteral("Time"), ATimeCaption, AOptions + ATimeIncludeOptions);
    return cell;
}

bool TQelDateTimeFields::IsGMT() const
{
    // True when either field has the option, so one flagged field makes the whole cell GMT.
    return (FDate && FDate->HasOption(foDateTimeIsGMT)) || (FTime && FTime->HasOption(foDateTimeIsGMT));
}

TDateTime TQelDateTimeFields::Value()
{
    // A null part counts as 0 through StoredValue.
    return FDate->Value() + FTime->Value();
}

void TQelDateTimeFields::SetValue(TDateTime AValue)
{
    // 0 clears both parts; otherwise the day goes to the date and the fraction to the time, e.g.
    // 0.5 clears the date (floor 0) and stores 12:00.
    if (AValue == 0) {
        FDate->Clear();
        FTime->Clear();
        return;
    }
    FDate->SetValue(std::floor(AValue));
    FTime->SetValue(Fraction(AValue));
}

TDateTime TQelDateTimeFields::ValueLocal()
{
    const TDateTime value = Value();
    // Converts the whole moment at once, so the local date and time stay consistent.
    if (value == 0 || !IsGMT())
        return value;
    return QelGMTToLocal(value);
}

void TQelDateTimeFields::SetValueLocal(TDateTime AValue)
{
    if (AValue != 0 && IsGMT())
        SetValue(QelLocalToGMT(AValue));
    else
        SetValue(AValue);
}

QString TQelDateTimeFields::AsDisplayText(const TQelDisplayValueOptions& AOptions)
{
    // Trimming removes the space when one part is null.
    return (FDate->AsDisplayText(AOptions) + QLatin1Char(' ') + FTime->AsDisplayText(AOptions)).trimmed();
}

void TQelDateTimeFields::Copy(TQelCustomDataCell* ASource)
{
    auto* source = dynamic_cast<TQelDateTimeFields*>(ASource);
    // When only one side is GMT, the copy goes through the local moment so the shown wall-clock
    // value is kept; otherwise the generic cell copy is used.
    if (source && source->IsGMT() != IsGMT())
        SetValueLocal(source->ValueLocal());
    else
        TQelCustomDataCell::Copy(ASource);
}
