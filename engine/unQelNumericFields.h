// The numeric fields: integers (TQelIntegerField, TQelPercentField,
// TQelColorField, TQelEnumField on TQelCustomIntegerField), floating-point
// numbers (TQelFloatField on TQelCustomFloatField) and money
// (TQelCurrencyField, ten-thousandths of the currency unit).
//
// Null: every numeric field keeps a Boolean value-flag column beside its
// value column, so 0 and null differ; both columns are created together by
// the first value written. Without them every record is null.
//
// Overflow: a sum or a conversion that does not fit the field raises
// ERangeError, and a file text that is no number (or one out of range)
// raises EConvertError; either leaves the record unchanged. While the table
// loads (files or transaction replay) such a value is logged and skipped.
//
// Not thread-safe: fields are used on the user interface thread only.
#pragma once

#include "engine/unQelField.h"

class TBooleanColumn;
class TCurrencyColumn;
class TEnum;
class TFloatColumn;
class TIntegerColumn;

// The value column and the value-flag column of a numeric field.
template <class TColumnClass, class TValue> struct TQelNumericColumns
{
    TColumnClass* Values = nullptr;
    TBooleanColumn* HasValues = nullptr;

    bool Exist() const { return Values != nullptr; }
    bool HasValueAt(int ARecordIndex) const;
    // 0 for a null record.
    TValue ValueAt(int ARecordIndex) const;
    void Need(class TTable* AStore);
    // Stores a value and its flag.
    void Put(int ARecordIndex, TValue AValue, bool AHasValue);
};

// What the integer, floating-point and money fields share: the current
// record's value over a value column and a value-flag column, the Variant
// and knot-text conversions through one kind of value, the search and the
// column blocks of the table files. Defined for int32_t, double and Currency.
template <class TColumnClass, class TValue> class TQelNumericField : public TQelField
{
public:
    // The current record's value; 0 when null.
    TValue Value();
    // Stores the value (0 included) and flags the record as having one.
    void SetValue(TValue AValue);
    // Clear for 0, else SetValue.
    void SetValueAutoClear(TValue AValue);
    TValue ValueAt(int ARecordIndex) const { return FColumns.ValueAt(ARecordIndex); }
    bool HasValueAt(int ARecordIndex) const { return FColumns.HasValueAt(ARecordIndex); }

    bool GetIsNull() override;
    void Clear() override;
    using TQelField::Copy;
    void Copy(TQelCustomDataCell* ASource) override;
    Variant GetAsVariant() override;
    // Clear for Null or an empty text, else SetValue of the Variant converted
    // first (a failed conversion leaves the record as it was).
    void SetAsVariant(const Variant& AValue) override;
    int IndexOf(const Variant& AValue, int AFromIndex) override;
    // The attribute's value; without one: 0 for a required field, else
    // Clear unless the table is inserting a record.
    void LoadValue(TKnot* AKnot) override;
    bool SameValueAs(int ARecordIndex) override;
    void CopyValueFrom(int ARecordIndex) override;
    void ReadColumn(QIODevice& AStream, const QStringList& AStrings, std::vector<Variant>& AValues,
        const std::vector<bool>& ARecordsToLoad) override;
    void WriteColumn(QIODevice& AStream, const std::vector<bool>& ARecordsToSave,
        TStringDictionary& AStringIndex, QStringList& AStrings) override;
    void LoadColumnBlock(int AFirstRecordIndex, int ARecordCount, const std::vector<bool>& ARecordsToLoad,
        const QStringList& AStrings, QIODevice& AStream) override;

protected:
    TQelNumericField() = default;

    TQelNumericColumns<TColumnClass, TValue> FColumns;
};

extern template class TQelNumericField<TIntegerColumn, int32_t>;
extern template class TQelNumericField<TFloatColumn, double>;
extern template class TQelNumericField<TCurrencyColumn, Currency>;

// The integer family.
class TQelCustomIntegerField : public TQelNumericField<TIntegerColumn, int32_t>
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelCustomIntegerField"); }

    // The editor's range; the field does not enforce it.
    int MinValue() const { return FMinValue; }
    void SetMinValue(int AValue) { FMinValue = AValue; }
    int MaxValue() const { return FMaxValue; }
    void SetMaxValue(int AValue) { FMaxValue = AValue; }

    QString AsSortValue() override;
    void LoadValueDifference(TKnot* AKnot) override;
    void SaveValue(TKnot* AKnot) override;
    void SaveValueDifference(TKnot* AKnot, const Variant& APrevValue) override;
    void ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList& AStrings) override;
    void WriteRowValue(
        QIODevice& AStream, QStringList& AStrings, int& ATypeCode, TStringDictionary& AStringIndex) override;

protected:
    TQelCustomIntegerField() = default;

    int FMinValue = 0;
    int FMaxValue = 0;
};

class TQelIntegerField : public TQelCustomIntegerField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelIntegerField"); }
    // Grouped by three digits with blanks; plain with dvoNativeNumbers or foIntegerIsYear.
    QString AsDisplayText(const TQelDisplayValueOptions& AOptions = TQelDisplayValueOptions()) override;
    QString AsSummaryValue(const Variant& AValue, const TQelDisplayValueOptions& AOptions) override;
    TAlignment GetDefaultAlignment() const override { return taRightJustify; }

protected:
    TQelIntegerField() = default;

private:
    QString IntegerText(int AValue, const TQelDisplayValueOptions& AOptions) const;
};

class TQelPercentField : public TQelCustomIntegerField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelPercentField"); }
    // The grouped number followed by "%" (without it with dvoEditControl).
    QString AsDisplayText(const TQelDisplayValueOptions& AOptions = TQelDisplayValueOptions()) override;
    TAlignment GetDefaultAlignment() const override { return taRightJustify; }

protected:
    TQelPercentField() = default;
};

class TQelColorField : public TQelCustomIntegerField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelColorField"); }
    // clNone when null.
    TColor ValueColor();
    // clNone clears.
    void SetValueColor(TColor AValue);
    // "#RRGGBB" of the resolved colour; "" when null.
    QString AsDisplayText(const TQelDisplayValueOptions& AOptions = TQelDisplayValueOptions()) override;

protected:
    TQelColorField() = default;
};

class TQelEnumField : public TQelCustomIntegerField
{
    friend struct TObjectFactory;

public:
    ~TQelEnumField() override;
    QString ClassName() const override { return QStringLiteral("TQelEnumField"); }

    // The values' captions; owned.
    TEnum* Enum() const { return FEnum.get(); }

    // The caption of the item of the value, else the number's text.
    QString AsDisplayText(const TQelDisplayValueOptions& AOptions = TQelDisplayValueOptions()) override;
    Variant GetAsFormulaValue() override;
    // An integer text, an item's caption or a number; raises "Name "%s" not
    // found in enum field" for a text that is neither.
    void SetAsOleVariant(const Variant& AValue) override;
    void UpdateActiveByModules(bool AParentActive, const QList<int>& AEnabledModules) override;

protected:
    TQelEnumField();
    std::unique_ptr<TEnum> FEnum;
};

// Floating-point numbers.
class TQelCustomFloatField : public TQelNumericField<TFloatColumn, double>
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelCustomFloatField"); }

    // The shortest general number text in the user's locale.
    QString AsDisplayText(const TQelDisplayValueOptions& AOptions = TQelDisplayValueOptions()) override;
    QString AsSummaryValue(const Variant& AValue, const TQelDisplayValueOptions& AOptions) override;
    QString AsSortValue() override;
    TAlignment GetDefaultAlignment() const override { return taRightJustify; }
    void LoadValueDifference(TKnot* AKnot) override;
    void SaveValue(TKnot* AKnot) override;
    void SaveValueDifference(TKnot* AKnot, const Variant& APrevValue) override;
    void ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList& AStrings) override;
    void WriteRowValue(
        QIODevice& AStream, QStringList& AStrings, int& ATypeCode, TStringDictionary& AStringIndex) override;

protected:
    TQelCustomFloatField() = default;
};

class TQelFloatField : public TQelCustomFloatField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelFloatField"); }

protected:
    TQelFloatField() = default;
};

// Money: ten-thousandths of the currency unit. Its Variant is a Currency (in
// units) or Null; SetAsVariant takes any number as an amount of units,
// rounded to ten-thousandths.
class TQelCurrencyField : public TQelNumericField<TCurrencyColumn, Currency>
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelCurrencyField"); }
    // The field of the same table holding each record's currency name.
    TQelCustomStringBasedField* CurrencyNameField() const { return FCurrencyNameField; }
    void SetCurrencyNameField(TQelCustomStringBasedField* AValue) { FCurrencyNameField = AValue; }

    QString AsDisplayText(const TQelDisplayValueOptions& AOptions = TQelDisplayValueOptions()) override;
    // AValue is an amount in units.
    QString AsSummaryValue(const Variant& AValue, const TQelDisplayValueOptions& AOptions) override;
    QString AsSortValue() override;
    TAlignment GetDefaultAlignment() const override { return taRightJustify; }
    void LoadValueDifference(TKnot* AKnot) override;
    void SaveValue(TKnot* AKnot) override;
    void SaveValueDifference(TKnot* AKnot, const Variant& APrevValue) override;
    void ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList& AStrings) override;
    void WriteRowValue(
        QIODevice& AStream, QStringList& AStrings, int& ATypeCode, TStringDictionary& AStringIndex) override;

    // A Variant as an amount: Currency as it is, integers exactly, anything
    // else as a number rounded to ten-thousandths (halves to even). Raises
    // ERangeError when it does not fit.
    static Currency VariantToCurrencyValue(const Variant& AValue);

protected:
    TQelCurrencyField() = default;

    TQelCustomStringBasedField* FCurrencyNameField = nullptr;
};
