/*
 * Tests the numeric fields of TFieldTestTable, such as Num, RequiredNum, Amount, Ratio, Percent,
 * Year, Kind and Color. It covers null against zero, the compact by-rows encoding, knot values and
 * differences, and overflow during user writes and during loading. It also covers display and sort
 * texts, copies between fields, column blocks, and loading from lent text views. Each test gets a
 * fresh two-record table with '.' decimals, ',' thousands and '$' as currency. Tests move between
 * records 0 and 1 with SetCurrentRecordIndex, writing in one record and reading back in the other.
 */
#include "engine/unQelNumericFields.h"

#include "common/cuFormatSettings.h"
#include "common/cuKnot.h"
#include "engine/QelFieldTestTable.h"
#include "engine/QelLoadBothWaysTestSupport.h"
#include "engine/unQelCommon.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <limits>

namespace {

class QelNumericFieldsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TFormatSettings settings;
        // Fixed separators and currency, so display and knot texts don't depend on the machine's
        // settings.
        settings.DecimalSeparator = QLatin1Char('.');
        settings.ThousandSeparator = QLatin1Char(',');
        settings.CurrencyString = QStringLiteral("$");
        SetFormatSettings(settings);
        // An independent table, not part of a database, with two records.
        Table = TQelTable::CreateIndependent<TFieldTestTable>();
        Table->AddRecords(2);
    }
    void TearDown() override
    {
        Table.reset();
        ResetFormatSettings();
    }

    // Writes the field's by-rows value of the current record, reads it into
    // record 0 and gives the type code.
    int RowRoundTrip(TQelField* AField)
    {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QStringList strings;
        TStringDictionary index;
        int code = 0;
        // code receives the type code the writer chose, and the same code is needed to read the
        // bytes back.
        AField->WriteRowValue(buffer, strings, code, index);
        buffer.close();
        const int current = Table->CurrentRecordIndex();
        Table->SetCurrentRecordIndex(0);
        // Record 0 is cleared first, so a stale value cannot pass the check.
        AField->Clear();
        buffer.open(QIODevice::ReadOnly);
        AField->ReadRowValue(buffer, code, strings);
        // The reader must consume exactly the bytes that were written.
        EXPECT_TRUE(buffer.atEnd());
        // Restores the current record, so callers keep writing to record 1.
        Table->SetCurrentRecordIndex(current);
        return code;
    }

    TOwnedPtr<TFieldTestTable> Table;
};

TEST_F(QelNumericFieldsTest, NullDiffersFromZero)
{
    // A null integer reads as 0, so only IsNull and a null variant tell it apart from a stored 0.
    EXPECT_EQ(Table->Num->Value(), 0);
    EXPECT_TRUE(Table->Num->IsNull());
    EXPECT_TRUE(Table->Num->AsVariant().IsNull());
    Table->Num->SetValue(0);
    EXPECT_FALSE(Table->Num->IsNull());
    EXPECT_EQ(Table->Num->AsVariant(), Variant(0));
    EXPECT_EQ(Table->Num->IndexOf(Variant(0), 0), 0); // a null record stores 0
    EXPECT_EQ(Table->Num->IndexOf(Variant::Null(), 0), 0);
    EXPECT_EQ(Table->Num->IndexOf(Variant::Null(), 1), -1);
    // SetValueAutoClear turns 0 into null, and so does an empty-string variant.
    Table->Num->SetValueAutoClear(0);
    EXPECT_TRUE(Table->Num->IsNull());
    Table->Num->SetAsVariant(Variant(""));
    EXPECT_TRUE(Table->Num->IsNull());

    // A default Currency is 0 and is stored as a value, not null; a float set to 0.0 behaves the
    // same way.
    Table->Amount->SetValue(Currency());
    EXPECT_FALSE(Table->Amount->IsNull());
    Table->Amount->SetAsVariant(Variant::Null());
    EXPECT_TRUE(Table->Amount->IsNull());
    Table->Ratio->SetAsVariant(Variant(0.0));
    EXPECT_FALSE(Table->Ratio->IsNull());
    EXPECT_EQ(Table->Ratio->AsVariant(), Variant(0.0));
}

TEST_F(QelNumericFieldsTest, ByRowsCodesAndRoundTrips)
{
    const struct
    {
        int Value;
        int Code;
    } integers[] = { { 0, qrvZero }, { 255, qrvByte }, { 256, qrvWord }, { 65535, qrvWord },
        { 65536, qrvDWord }, { -1, qrvDWord }, { std::numeric_limits<int>::min(), qrvDWord } };
    // Integers take the smallest code that holds them: 0 has a code of its own, up to 255 a byte,
    // up to 65535 a word. Anything larger, and every negative down to INT_MIN, takes a dword.
    for (const auto& c : integers) {
        Table->Num->SetValue(c.Value);
        EXPECT_EQ(RowRoundTrip(Table->Num), c.Code) << c.Value;
        Table->SetCurrentRecordIndex(0);
        EXPECT_EQ(Table->Num->AsVariant(), Variant(c.Value));
        Table->SetCurrentRecordIndex(1);
    }

    const struct
    {
        double Value;
        int Code;
    } floats[] = { { 0, qrvZero }, { 255, qrvByte }, { 256, qrvWord }, { 65536, qrvDWord },
        { 4294967295.0, qrvDWord }, { 4294967296.0, qrvQWord }, { 0.5, qrvQWord }, { -1, qrvQWord } };
    // Floats use the integer codes only for whole, non-negative values up to 4294967295;
    // 4294967296, fractions like 0.5 and negatives take the qword code.
    for (const auto& c : floats) {
        Table->Ratio->SetValue(c.Value);
        EXPECT_EQ(RowRoundTrip(Table->Ratio), c.Code) << c.Value;
        Table->SetCurrentRecordIndex(0);
        EXPECT_EQ(Table->Ratio->Value(), c.Value);
        Table->SetCurrentRecordIndex(1);
    }

    const struct
    {
        int64_t Raw;
        int Code;
    } amounts[] = { { 0, qrvZero }, { 255 * 10000, qrvByte }, { 300 * 10000, qrvWord },
        { 65536LL * 10000, qrvDWord }, { 5000, qrvQWord }, { 12345000, qrvQWord }, { -10000, qrvQWord },
        { 4294967296LL * 10000, qrvQWord } };
    // Amounts are coded by whole units: 255 units is a byte, 300 units a word and 65536 units a
    // dword. A fraction (raw 5000 or 12345000), a negative, or 2^32 units and more take the qword
    // code.
    for (const auto& c : amounts) {
        Table->Amount->SetValue(Currency::FromRaw(c.Raw));
        EXPECT_EQ(RowRoundTrip(Table->Amount), c.Code) << c.Raw;
        Table->SetCurrentRecordIndex(0);
        EXPECT_EQ(Table->Amount->Value().Raw(), c.Raw);
        Table->SetCurrentRecordIndex(1);
    }

    // 300 units are written as the number of units in two bytes.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QStringList strings;
    TStringDictionary index;
    int code = 0;
    Table->Amount->SetValue(Currency::FromRaw(300 * 10000));
    Table->Amount->WriteRowValue(buffer, strings, code, index);
    // 300 is 0x012C, written low byte first as 2c 01.
    EXPECT_EQ(data, QByteArray::fromHex("2c01"));
}

TEST_F(QelNumericFieldsTest, KnotValuesAndTheLoadRules)
{
    TOwnedPtr<TKnot> knot = TKnot::CreateEx("Edit");
    Table->Amount->SetValue(Currency::FromRaw(12345000));
    Table->Num->SetValue(5);
    // Raw 12345000 is saved as "1234.5" with trailing zeros dropped. The null Ratio still writes
    // its attribute as an empty text, so ReadStr returns "" rather than the default "x".
    Table->Amount->SaveValue(knot.get());
    Table->Num->SaveValue(knot.get());
    Table->Ratio->SaveValue(knot.get());
    EXPECT_EQ(knot->ReadStr(u"Amount"), "1234.5");
    EXPECT_EQ(knot->ReadStr(u"Num"), "5");
    EXPECT_TRUE(knot->HasParam(u"Ratio"));
    EXPECT_EQ(knot->ReadStr(u"Ratio", "x"), "");

    Table->SetCurrentRecordIndex(0);
    // Loading into record 0 gives back the exact raw value.
    Table->Amount->LoadValue(knot.get());
    EXPECT_EQ(Table->Amount->Value().Raw(), 12345000);

    // Without the attribute: an existing record is cleared, a required field
    // gets 0, a record being inserted keeps its values.
    TOwnedPtr<TKnot> empty = TKnot::CreateEx("Edit");
    Table->Num->SetValue(9);
    // An absent attribute clears a plain field and writes 0 into RequiredNum, but leaves a record
    // being inserted untouched; SetInsertingIndex(-1) ends the inserting state.
    Table->Num->LoadValue(empty.get());
    EXPECT_TRUE(Table->Num->IsNull());
    Table->RequiredNum->LoadValue(empty.get());
    EXPECT_FALSE(Table->RequiredNum->IsNull());
    EXPECT_EQ(Table->RequiredNum->Value(), 0);
    Table->Num->SetValue(9);
    Table->SetInsertingIndex(0);
    Table->Num->LoadValue(empty.get());
    EXPECT_EQ(Table->Num->Value(), 9);
    Table->SetInsertingIndex(-1);
}

TEST_F(QelNumericFieldsTest, DifferencesAddToTheValue)
{
    TOwnedPtr<TKnot> knot = TKnot::CreateEx("Edit");
    // Difference attributes are named after the field plus ".Difference" and may be written as an
    // int, a text or a float.
    knot->WriteInt("Num.Difference", 3);
    knot->WriteStr("Amount.Difference", "0.5");
    knot->WriteFloat("Ratio.Difference", 0.25);

    Table->Num->SetValue(5);
    // Adds to the current value: 5 + 3 = 8; on the null record 0 the null counts as 0, giving 3.
    Table->Num->LoadValueDifference(knot.get());
    EXPECT_EQ(Table->Num->Value(), 8);
    Table->SetCurrentRecordIndex(0);
    Table->Num->LoadValueDifference(knot.get()); // Null + 3
    EXPECT_EQ(Table->Num->Value(), 3);
    Table->Amount->LoadValueDifference(knot.get());
    // "0.5" becomes raw 5000.
    EXPECT_EQ(Table->Amount->Value().Raw(), 5000);
    Table->Ratio->LoadValueDifference(knot.get());
    EXPECT_EQ(Table->Ratio->Value(), 0.25);
    Table->Num->LoadValueDifference(TKnot::CreateEx("Edit").get()); // absent: + 0
    EXPECT_EQ(Table->Num->Value(), 3);

    TOwnedPtr<TKnot> saved = TKnot::CreateEx("Edit");
    // Saves the current value minus the given one: Num 3 − 1 = 2, Amount 0.5 − 2 = −1.5, Ratio
    // 0.25 − 1.0 = −0.75.
    Table->Num->SaveValueDifference(saved.get(), Variant(1));
    Table->Amount->SaveValueDifference(saved.get(), Variant(Currency::FromRaw(20000)));
    Table->Ratio->SaveValueDifference(saved.get(), Variant(1.0));
    EXPECT_EQ(saved->ReadStr(u"Num.Difference"), "2");
    EXPECT_EQ(saved->ReadStr(u"Amount.Difference"), "-1.5");
    EXPECT_EQ(saved->ReadFloat(u"Ratio.Difference", 0), -0.75);
}

TEST_F(QelNumericFieldsTest, OverflowRaisesForUsersAndIsSkippedWhileLoading)
{
    Table->Amount->SetValue(Currency::FromRaw(10000));
    Table->Num->SetValue(std::numeric_limits<int>::max());
    // ResetModified lets HasModifiedFields show later that no failing write marked anything.
    Table->ResetModified();

    // A user's write raises and leaves the record as it was.
    EXPECT_THROW(Table->Amount->SetAsVariant(Variant(1e20)), ERangeError);
    // 1e20 units, given as a number or as text, is beyond the currency range and raises without
    // changing raw 10000.
    EXPECT_THROW(Table->Amount->SetAsVariant(Variant("1e20")), ERangeError);
    EXPECT_EQ(Table->Amount->Value().Raw(), 10000);
    TOwnedPtr<TKnot> knot = TKnot::CreateEx("Edit");
    // Three overflows: 1e17 units for Amount, INT_MAX + 1 for Num, and 922337203685477 added to 1
    // unit, above the currency maximum 922337203685477.5807.
    knot->WriteStr("Amount", "100000000000000000");
    knot->WriteInt("Num.Difference", 1);
    knot->WriteStr("Amount.Difference", "922337203685477");
    EXPECT_THROW(Table->Amount->LoadValue(knot.get()), ERangeError);
    EXPECT_THROW(Table->Num->LoadValueDifference(knot.get()), ERangeError);
    EXPECT_THROW(Table->Amount->LoadValueDifference(knot.get()), ERangeError);
    EXPECT_EQ(Table->Amount->Value().Raw(), 10000);
    EXPECT_EQ(Table->Num->Value(), std::numeric_limits<int>::max());
    // Saving this difference computes INT_MAX − (−1), which overflows as well.
    EXPECT_THROW(Table->Num->SaveValueDifference(knot.get(), Variant(-1)), ERangeError);
    // A text that is no number, or one out of range, never becomes 0.
    TOwnedPtr<TKnot> bad = TKnot::CreateEx("Edit");
    // 3000000000 exceeds int, yet raises EConvertError like the non-numeric texts rather than
    // loading as 0.
    bad->WriteStr("Num", "3000000000");
    bad->WriteStr("Ratio", "abc");
    bad->WriteStr("Amount", "12x");
    EXPECT_THROW(Table->Num->LoadValue(bad.get()), EConvertError);
    EXPECT_THROW(Table->Ratio->LoadValue(bad.get()), EConvertError);
    EXPECT_THROW(Table->Amount->LoadValue(bad.get()), EConvertError);
    EXPECT_FALSE(Table->HasModifiedFields());

    // While loading the value is logged and skipped.
    Table->BeginLoading();
    // Between BeginLoading and EndLoading the same bad values are skipped without exceptions; the
    // fields keep 10000 and INT_MAX, and nothing is marked modified.
    EXPECT_NO_THROW(Table->Amount->LoadValue(knot.get()));
    EXPECT_NO_THROW(Table->Num->LoadValueDifference(knot.get()));
    EXPECT_NO_THROW(Table->Amount->LoadValueDifference(knot.get()));
    EXPECT_NO_THROW(Table->Num->LoadValue(bad.get()));
    EXPECT_NO_THROW(Table->Amount->LoadValue(bad.get()));
    Table->EndLoading();
    EXPECT_FALSE(Table->HasModifiedFields());
    EXPECT_EQ(Table->Amount->Value().Raw(), 10000);
    EXPECT_EQ(Table->Num->Value(), std::numeric_limits<int>::max());
}

TEST_F(QelNumericFieldsTest, DisplayTexts)
{
    Table->Num->SetValue(1234567);
    // Integers display grouped by spaces here, though ThousandSeparator is ','; dvoNativeNumbers
    // gives plain digits.
    EXPECT_EQ(Table->Num->AsDisplayText(), "1 234 567");
    EXPECT_EQ(Table->Num->AsDisplayText({ dvoNativeNumbers }), "1234567");
    Table->Year->SetValue(2024);
    // The year is not grouped, and its sort text is zero-padded to twelve digits.
    EXPECT_EQ(Table->Year->AsDisplayText(), "2024");
    EXPECT_EQ(Table->Year->AsSortValue(), "000000002024");
    Table->Percent->SetValue(15);
    // The percent sign is shown except in an edit control.
    EXPECT_EQ(Table->Percent->AsDisplayText(), "15%");
    EXPECT_EQ(Table->Percent->AsDisplayText({ dvoEditControl }), "15");
    Table->Ratio->SetValue(2.5);
    EXPECT_EQ(Table->Ratio->AsDisplayText(), "2.5");

    Table->SetCurrentRecordIndex(0);
    // On the null record 0 the texts are empty, unless dvoNoSkipEmpty asks for the 0.
    EXPECT_EQ(Table->Num->AsDisplayText(), "");
    EXPECT_EQ(Table->Num->AsDisplayText({ dvoNoSkipEmpty }), "0");
    EXPECT_EQ(Table->Percent->AsDisplayText(), "");
    EXPECT_EQ(Table->Amount->AsDisplayText(), "");
    // A null amount for a macro is the text of 0 without the currency name.
    EXPECT_EQ(Table->Amount->AsDisplayText({ dvoMacroValue }), CurrencyToText(Currency(), false, false));
    EXPECT_FALSE(Table->Amount->AsDisplayText({ dvoMacroValue }).contains("$"));

    Table->Amount->SetValue(Currency::FromRaw(12345678)); // 1234.5678
    // Raw 12345678 is 1234.5678, and native numbers round it to two places. The normal text equals
    // CurrencyToText with the currency added, ending in U+00A0 and "$"; the edit control omits the
    // currency.
    EXPECT_EQ(Table->Amount->AsDisplayText({ dvoNativeNumbers }), "1234.57");
    EXPECT_EQ(Table->Amount->AsDisplayText(), CurrencyToText(Currency::FromRaw(12345678), true, false));
    EXPECT_TRUE(Table->Amount->AsDisplayText().endsWith(QStringLiteral("\u00A0$")));
    EXPECT_EQ(Table->Amount->AsDisplayText({ dvoEditControl }),
        CurrencyToText(Currency::FromRaw(12345678), false, false));
    // Summary values round the same way, 2.005 giving 2.01; a null summary is empty.
    EXPECT_EQ(Table->Amount->AsSummaryValue(Variant(2.005), { dvoNativeNumbers }), "2.01");
    EXPECT_EQ(Table->Amount->AsSummaryValue(Variant::Null(), {}), "");
    EXPECT_EQ(Table->Amount->AsSortValue(), CurrencyToSortText(Currency::FromRaw(12345678)));
}

TEST_F(QelNumericFieldsTest, ColourFieldsShowRGBAndNullAsNone)
{
    EXPECT_EQ(Table->Color->ValueColor(), clNone);
    EXPECT_EQ(Table->Color->AsDisplayText(), "");
    // TColor stores BGR, so clRed shows as RGB #FF0000.
    Table->Color->SetValueColor(clRed); // $000000FF in BGR order
    EXPECT_EQ(Table->Color->AsDisplayText(), "#FF0000");
    EXPECT_EQ(Table->Color->ValueColor(), clRed);
    // The system colour clWindow is shown resolved, here to white.
    Table->Color->SetValueColor(clWindow);
    EXPECT_EQ(Table->Color->AsDisplayText(), "#FFFFFF");
    // Setting clNone makes the field null, matching the null default that reads back as clNone.
    Table->Color->SetValueColor(clNone);
    EXPECT_TRUE(Table->Color->IsNull());
}

TEST_F(QelNumericFieldsTest, EnumerationCaptionsAndErrors)
{
    Table->Kind->Enum()->Add(1, -1, "Single");
    Table->Kind->Enum()->Add(2, -1, "Double");
    // A caption selects its item's value, and the display and formula values give the caption
    // back.
    Table->Kind->SetAsOleVariant(Variant("Double"));
    EXPECT_EQ(Table->Kind->Value(), 2);
    EXPECT_EQ(Table->Kind->AsDisplayText(), "Double");
    EXPECT_EQ(Table->Kind->AsFormulaValue(), Variant("Double"));
    // A numeric text is taken as the value even without a matching item, and is shown as digits.
    Table->Kind->SetAsOleVariant(Variant("7"));
    EXPECT_EQ(Table->Kind->Value(), 7);
    EXPECT_EQ(Table->Kind->AsDisplayText(), "7");
    Table->Kind->SetAsOleVariant(Variant(1));
    EXPECT_EQ(Table->Kind->AsDisplayText(), "Single");
    try {
        // An unknown caption raises and leaves the previous value 1 in place.
        Table->Kind->SetAsOleVariant(Variant("Triple"));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Name \"Triple\" not found in enum field");
    }
    EXPECT_EQ(Table->Kind->Value(), 1);
    // An empty text clears the field.
    Table->Kind->SetAsOleVariant(Variant(""));
    EXPECT_TRUE(Table->Kind->IsNull());
}

TEST_F(QelNumericFieldsTest, CopiesBetweenFields)
{
    // Creates an extra currency field on the test table, beside its own fields.
    auto* other = TQelField::CreateEx<TQelCurrencyField>(Table.get(), "Other");
    Table->Amount->SetValue(Currency::FromRaw(7));
    other->Copy(Table->Amount);
    EXPECT_EQ(other->Value().Raw(), 7);
    Table->Amount->Clear();
    // Copying a null source makes the target null, not 0.
    other->Copy(Table->Amount);
    EXPECT_TRUE(other->IsNull());
    Table->Num->SetValue(3);
    // Integer 3 becomes 3 whole units, and copying Num to Ratio gives 3.0.
    other->Copy(Table->Num);
    EXPECT_EQ(other->Value(), Currency::FromInt(3));
    Table->Ratio->Copy(Table->Num);
    EXPECT_EQ(Table->Ratio->Value(), 3.0);
}

TEST_F(QelNumericFieldsTest, ColumnsKeepTheNullFlags)
{
    // Adds one record to the two from SetUp. Record 0 gets Num 4 and Amount 2.5, record 2 gets Num
    // 0 and Ratio 1.5, and everything else stays null.
    Table->AddRecords(1); // three records
    Table->SetCurrentRecordIndex(0);
    Table->Num->SetValue(4);
    Table->Amount->SetValue(Currency::FromRaw(25000));
    Table->SetCurrentRecordIndex(2);
    Table->Num->SetValue(0);
    Table->Ratio->SetValue(1.5);

    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QStringList strings;
    TStringDictionary index;
    // All three columns go into one buffer in order and are read back in the same order.
    Table->Num->WriteColumn(buffer, {}, index, strings);
    Table->Amount->WriteColumn(buffer, {}, index, strings);
    Table->Ratio->WriteColumn(buffer, {}, index, strings);
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    std::vector<Variant> values;
    Table->Num->ReadColumn(buffer, strings, values, {});
    // The null of record 1 and the 0 of record 2 come back as different values.
    EXPECT_EQ(values, (std::vector<Variant> { Variant(4), Variant::Null(), Variant(0) }));
    // The mask reads only the flagged records 0 and 2, giving 2.5 and the null of record 2.
    Table->Amount->ReadColumn(buffer, strings, values, { true, false, true });
    EXPECT_EQ(values, (std::vector<Variant> { Variant(Currency::FromRaw(25000)), Variant::Null() }));
    Table->Ratio->ReadColumn(buffer, strings, values, {});
    EXPECT_EQ(values, (std::vector<Variant> { Variant::Null(), Variant::Null(), Variant(1.5) }));

    // A block loaded into a fresh table keeps 0 apart from null.
    TOwnedPtr<TFieldTestTable> copy = TQelTable::CreateIndependent<TFieldTestTable>();
    copy->AddRecords(3);
    // Rewinds to the Num column, the first in the buffer, and loads its three records into a fresh
    // table.
    buffer.seek(0);
    copy->Num->LoadColumnBlock(0, 3, {}, strings, buffer);
    EXPECT_EQ(copy->Num->ValueAt(0), 4);
    EXPECT_FALSE(copy->Num->HasValueAt(1));
    EXPECT_TRUE(copy->Num->HasValueAt(2));
    EXPECT_EQ(copy->Num->ValueAt(2), 0);
}

// A value lent by the reader of a table file (a view of its text) loads
// exactly as the same value in a string of its own: the same value, the
// same default, the same error, for every numeric class and the differences.
TEST_F(QelNumericFieldsTest, LentValuesLoadAsStringsDo)
{
    // The values cover the bounds of int and of currency, leading zeros, signs, exponents,
    // fractions, bad text, an empty value and a character reference.
    const QStringList values { "0", "7", "-1", "1234", "-1234", "00012", "2147483647", "-2147483648",
        "2147483648", "-2147483649", "99999999999999999999999", "1234567890123456789012345678901234567890",
        "12x", "abc", "", " 12", "+5", "----", "1e3", "2.5", "-0.125", "3.", ".5", "-.5", "12,5", "1e308",
        "1e309", "-1e309", "12.345", "0.00005", "0.000051", "-1.23455", "922337203685477.5807",
        "922337203685477.5808", "-922337203685477.5808", "-922337203685477.5809", "1&#50;3", "2023.12.29" };
    const auto load = [](TQelField* AField, TKnot* ARecord) { AField->LoadValue(ARecord); };
    const auto difference = [](TQelField* AField, TKnot* ARecord) { AField->LoadValueDifference(ARecord); };
    for (TQelField* field : std::initializer_list<TQelField*> {
             Table->Num, Table->RequiredNum, Table->Percent, Table->Kind, Table->Ratio, Table->Amount }) {
        // Each value is loaded into a record starting at 7, once from a string of its own and once
        // lent; the three outcome lists must agree.
        const TBothWaysOutcomes plain = LoadBothWays(field, field->FieldName(), values, Variant(7), load);
        EXPECT_EQ(plain.Lent, plain.Whole) << field->FieldName().toStdString();
        EXPECT_EQ(plain.LentWhole, plain.Whole) << field->FieldName().toStdString();
        ASSERT_EQ(plain.Whole.size(), values.size());
        if (field == Table->Num) {
            // For Num, INT_MIN loads, leading zeros drop, INT_MAX + 1 raises, an empty value gives
            // null, and the character reference is read as a digit, giving 123.
            EXPECT_EQ(plain.Whole[values.indexOf("-2147483648")], "-2147483648");
            EXPECT_EQ(plain.Whole[values.indexOf("00012")], "12");
            EXPECT_TRUE(plain.Whole[values.indexOf("2147483648")].startsWith("raised: "));
            EXPECT_EQ(plain.Whole[values.indexOf("")], "null");
            EXPECT_EQ(plain.Whole[values.indexOf("1&#50;3")], "123");
        }
        if (field == Table->RequiredNum) {
            // The required field turns an empty value into 0 instead of null.
            EXPECT_EQ(plain.Whole[values.indexOf("")], "0");
        }
        if (field == Table->Amount) {
            // Amounts keep four decimals, so −1.23455 gives −1.2346. The currency minimum loads
            // exactly, and "12x" raises.
            EXPECT_EQ(plain.Whole[values.indexOf("-1.23455")], "-1.2346");
            EXPECT_EQ(plain.Whole[values.indexOf("-922337203685477.5808")], "-922337203685477.5808");
            EXPECT_TRUE(plain.Whole[values.indexOf("12x")].startsWith("raised: "));
        }
        // Differences go through the same two-way comparison, with each value added to the
        // starting 7.
        const TBothWaysOutcomes added
            = LoadBothWays(field, field->FieldName() + ".Difference", values, Variant(7), difference);
        EXPECT_EQ(added.Lent, added.Whole) << field->FieldName().toStdString() << ".Difference";
        EXPECT_EQ(added.LentWhole, added.Whole) << field->FieldName().toStdString() << ".Difference";
    }
    EXPECT_EQ(
        LoadBothWays(Table->Ratio, "Ratio", { "-0.125" }, Variant(7), load).Lent, QStringList { "-0.125" });
    // The difference adds to the starting 7: 7 + 1234 = 1241.
    EXPECT_EQ(LoadBothWays(Table->Num, "Num.Difference", { "1234" }, Variant(7), difference).Lent,
        QStringList { "1241" });
}

} // namespace
