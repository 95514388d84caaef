// The date and time fields: dates (TQelDateField, whole days) and times of
// day (TQelTimeField, the fraction of a day) on TQelCustomDateTimeField, and
// the composite date-and-time cell TQelDateTimeFields.
//
// Values are doubles (days since 1899-12-30) with a value flag per record,
// like numbers: both columns are created by the first value. A date of 0 is
// no date; a time of 0 is midnight.
//
// GMT: a cell whose date or time part has foDateTimeIsGMT stores GMT and
// presents local time (ValueLocal). The flag belongs to the cell: both parts
// convert the cell's whole moment, so writing back a local value just read
// never shifts what is stored. The offset from UTC is the one in force at
// the moment of the call.
//
// Not thread-safe: fields are used on the user interface thread only.
#pragma once

#include "engine/unQelField.h"

#include <functional>

class TBooleanColumn;
class TDateTimeColumn;
class TQelDateTimeFields;
class TQelEnumField;

// The conversions use the program clock's (DateTimeObject) when one is
// installed, else the computer's offset from UTC now. A hook (tests) gives
// a fixed offset in seconds instead; an empty hook removes it.
void SetQelUtcOffsetHook(std::function<int()> AHook);
TDateTime QelLocalToGMT(TDateTime AValue);
TDateTime QelGMTToLocal(TDateTime AValue);

// Whether a date or time field stores GMT: its cell's flag, or its own
// option when it is in no cell.
bool IsDateTimeGMT(const TQelField* AField);

// The base of dates and times.
class TQelCustomDateTimeField : public TQelField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelCustomDateTimeField"); }

    // The stored value at a record; 0 when null.
    TDateTime ValueAt(int ARecordIndex) const;
    bool HasValueAt(int ARecordIndex) const;
    // The cell the field is a part of, or nullptr.
    TQelDateTimeFields* Cell() const;

    bool GetIsNull() override;
    // Value 0 and no value flag.
    void Clear() override;
    using TQelField::Copy;
    void Copy(TQelCustomDataCell* ASource) override;
    // Clear for an empty text, else SetValue of the Variant as a number.
    void SetAsVariant(const Variant& AValue) override;
    void SetAsDisplayVariant(const Variant& AValue) override { SetAsVariant(AValue); }
    int IndexOf(const Variant& AValue, int AFromIndex) override;
    bool SameValueAs(int ARecordIndex) override;
    void CopyValueFrom(int ARecordIndex) override;
    void ReadColumn(QIODevice& AStream, const QStringList& AStrings, std::vector<Variant>& AValues,
        const std::vector<bool>& ARecordsToLoad) override;
    void LoadColumnBlock(int AFirstRecordIndex, int ARecordCount, const std::vector<bool>& ARecordsToLoad,
        const QStringList& AStrings, QIODevice& AStream) override;

    // The stored value of the current record (0 when null).
    TDateTime StoredValue();
    virtual void SetValue(TDateTime AValue) = 0;

protected:
    TQelCustomDateTimeField() = default;
    // Stores the value and its flag (creates the columns); false when the
    // record holds it already.
    bool StoreValue(TDateTime AValue);
    // The values and null flags of the records to save.
    void CollectValues(
        const std::vector<bool>& ARecordsToSave, std::vector<TDateTime>& AValues, std::vector<bool>& ANulls);
    virtual bool IsTimeField() const = 0;

    TDateTimeColumn* FValues = nullptr;
    TBooleanColumn* FHasValues = nullptr;
};

// A date (whole days).
class TQelDateField : public TQelCustomDateTimeField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelDateField"); }

    // 0 when null.
    TDateTime Value();
    // 0 clears; another value is stored as it is.
    void SetValue(TDateTime AValue) override;
    // The local date of the cell's moment (the stored date without GMT).
    TDateTime ValueLocal();
    void SetValueLocal(TDateTime AValue);
    // The weekday companion made by AddDateField, or nullptr.
    TQelEnumField* PairWeekDayField() const { return FPairWeekDayField; }
    void SetPairWeekDayField(TQelEnumField* AValue) { FPairWeekDayField = AValue; }

    // "dd.mm.yyyy" of the local date; empty when null.
    QString AsDisplayText(const TQelDisplayValueOptions& AOptions = TQelDisplayValueOptions()) override;
    // "yyyy.mm.dd" (a null date gives day 0).
    QString AsSortValue() override;
    // "yyyy.mm.dd", empty when null.
    QString AsStringYYYYMMDD();
    Variant GetAsDisplayVariant() override;
    Variant GetAsVariant() override;
    void ModuleDependingChanged() override;
    void LoadValue(TKnot* AKnot) override;
    void SaveValue(TKnot* AKnot) override;
    // Code 16 with the days since 2015-01-01 when they fit, else code 32
    // with the day number counted from 0001-01-01 = 1.
    void ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList& AStrings) override;
    void WriteRowValue(
        QIODevice& AStream, QStringList& AStrings, int& ATypeCode, TStringDictionary& AStringIndex) override;
    void WriteColumn(QIODevice& AStream, const std::vector<bool>& ARecordsToSave,
        TStringDictionary& AStringIndex, QStringList& AStrings) override;

protected:
    TQelDateField() = default;
    bool IsTimeField() const override { return false; }

private:
    TQelEnumField* FPairWeekDayField = nullptr;
};

// A time of day.
class TQelTimeField : public TQelCustomDateTimeField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelTimeField"); }

    // 0 when null.
    TDateTime Value();
    // 0 (midnight) is a value.
    void SetValue(TDateTime AValue) override;
    // The local time of the cell's moment (the stored time without GMT).
    TDateTime ValueLocal();
    void SetValueLocal(TDateTime AValue);

    // "hh:nn:ss" with foTimeFieldUseSeconds, else "hh:nn", of the local
    // time; empty when null.
    QString AsDisplayText(const TQelDisplayValueOptions& AOptions = TQelDisplayValueOptions()) override;
    Variant GetAsFormulaValue() override;
    // "hh:nn" (null gives "00:00").
    QString AsSortValue() override;
    QString AsStringHHNN();
    Variant GetAsDisplayVariant() override;
    Variant GetAsVariant() override;
    void LoadValue(TKnot* AKnot) override;
    void SaveValue(TKnot* AKnot) override;
    // With foTimeFieldUseSeconds code 32 with milliseconds, else code 16
    // with hours * 60 + minutes.
    void ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList& AStrings) override;
    void WriteRowValue(
        QIODevice& AStream, QStringList& AStrings, int& ATypeCode, TStringDictionary& AStringIndex) override;
    void WriteColumn(QIODevice& AStream, const std::vector<bool>& ARecordsToSave,
        TStringDictionary& AStringIndex, QStringList& AStrings) override;

protected:
    TQelTimeField() = default;
    bool IsTimeField() const override { return true; }
};

// A date and a time held as two fields of the table.
class TQelDateTimeFields : public TQelCustomDataCell
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelDateTimeFields"); }

    // Creates the cell in AOwner with the date part "<prefix>Date" (with
    // its weekday companion) and the time part "<prefix>Time".
    static TQelDateTimeFields* CreateEx(TQelCustomFieldsContainer* AOwner, const QString& ANamePrefix,
        const QString& ADateCaption, const QString& ATimeCaption, const TQelFieldOptions& AOptions,
        const TQelFieldOptions& ADateIncludeOptions, const TQelFieldOptions& ATimeIncludeOptions);

    TQelDateField* Date() const { return FDate; }
    TQelTimeField* Time() const { return FTime; }
    // The cell stores GMT (one of its parts has foDateTimeIsGMT).
    bool IsGMT() const;

    // Date + time as stored.
    TDateTime Value();
    // 0 clears both parts; another value sets the whole days and the fraction.
    void SetValue(TDateTime AValue);
    TDateTime ValueLocal();
    void SetValueLocal(TDateTime AValue);

    // The date text, a blank and the time text, trimmed.
    QString AsDisplayText(const TQelDisplayValueOptions& AOptions = TQelDisplayValueOptions());
    using TQelCustomDataCell::Copy;
    // Across cells that differ in GMT through the local values; else part
    // by part.
    void Copy(TQelCustomDataCell* ASource) override;

protected:
    TQelDateTimeFields() = default;

private:
    TQelDateField* FDate = nullptr;
    TQelTimeField* FTime = nullptr;
};
