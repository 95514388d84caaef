/*
 * Exercises the string field types of the test Orders table: editing transforms, length cutting,
 * phone display, table-name resolution and per-record formula compilation. The fixture builds
 * Rooms first and sets the static TOrdersTestTable::RoomsTable to it before Orders is created. It
 * then gives Orders two records so per-record behaviour can be checked. TearDown clears the
 * table-name hook before freeing Orders and then Rooms, because the hook installed by one test
 * captures the fixture and returns its tables.
 */
#include "engine/unQelStringFields.h"

#include "engine/QelFields2TestTables.h"
#include "engine/cuSerialize.h"

#include <QBuffer>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class QelStringFieldsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Rooms = TQelTable::CreateIndependent<TRoomsTestTable>();
        // Assigned before Orders is created; swapping these two lines would create Orders before
        // the static pointer names the Rooms table.
        TOrdersTestTable::RoomsTable = Rooms.get();
        Orders = TQelTable::CreateIndependent<TOrdersTestTable>();
        // Two records, so the formula test can switch to record 0 and see that each record
        // compiles its own formula.
        Orders->AddRecords(2);
    }
    void TearDown() override
    {
        // Cleared first, since the lambda set in TableNameFieldResolvesOnlyTablesOfItsRootClass
        // captures this and hands out the tables reset just below.
        SetQelTableByNameHook(nullptr);
        Orders.reset();
        Rooms.reset();
    }

    TEnglishTexts English;
    TOwnedPtr<TRoomsTestTable> Rooms;
    TOwnedPtr<TOrdersTestTable> Orders;
};

TEST_F(QelStringFieldsTest, TransformEditingStringAppliesTheOptionsInOrder)
{
    struct TCase
    {
        TQelFieldOptions Options;
        QString Input;
        QString Expected;
    };
    // Each row is applied together, e.g. " ab" with upper case and left trim gives "AB", and a row
    // of collapse then remove leaves no blank at all.
    const TCase cases[] = {
        { { foTrimLeft, foTrimRight, foRemoveDoubleSpaces }, "  a   b  ", "a b" },
        { { foRemoveAllSpaces }, "  a   b  ", "ab" },
        // Upper case before lower case: both give lower case.
        { { foUpperCase, foLowerCase }, "AbC", "abc" },
        { { foUpperCase, foTrimLeft }, " ab", "AB" },
        // Collapsing runs before removing, so the result has no blank at all.
        { { foRemoveDoubleSpaces, foRemoveAllSpaces }, "a  b", "ab" },
        { { foTrimLeft }, "\t x ", "x " },
        { { foUpperCase }, "", "" },
    };
    for (const TCase& c : cases) {
        TQelStringField* field = Orders->Comment;
        // SetOptions replaces the previous row's options rather than adding to them; the "\t x "
        // row relies on this, since a leftover right trim would turn "x " into "x".
        field->SetOptions(c.Options);
        EXPECT_EQ(field->TransformEditingString(c.Input), c.Expected) << c.Input.toStdString();
    }
    Orders->Comment->SetOptions({ foTrimLeft, foTrimRight });
    // The display setter runs the editing transform, so the two trim options turn " edited " into
    // "edited".
    Orders->Comment->SetAsDisplayVariant(Variant(" edited "));
    EXPECT_EQ(Orders->Comment->Value(), "edited");
    // The plain setter stores the text as it is.
    Orders->Comment->SetAsVariant(Variant(" raw "));
    EXPECT_EQ(Orders->Comment->Value(), " raw ");
}

TEST_F(QelStringFieldsTest, MaxLengthCutsSettersAndBlocksWithoutSplittingSurrogatePairs)
{
    TQelStringField* field = Orders->Comment;
    // Five code units; both SetValue and the column loader cut longer text to this length.
    field->SetMaxLength(5);
    field->SetValue("abcdefg");
    EXPECT_EQ(field->Value(), "abcde");

    // "abcd" followed by one character outside the BMP (two code units).
    const QString wide = QString("abcd") + QString::fromUcs4(U"\U0001F600") + "z";
    // Cutting at five would split the surrogate pair after "abcd", so the whole pair is dropped
    // and only four units remain.
    field->SetValue(wide);
    EXPECT_EQ(field->Value(), "abcd");

    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QStringList strings;
    TStringDictionary index;
    // Writes both texts as an indexed string column, filling strings and index; LoadColumnBlock
    // below reads the rows back through the same strings list.
    WriteIndexedStringColumn(buffer, { "abcdefg", "xy" }, strings, index);
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    // Loads rows 0 and 1 from the buffer; the seven-character text comes back cut to "abcde",
    // while "xy" fits unchanged.
    field->LoadColumnBlock(0, 2, {}, strings, buffer);
    EXPECT_EQ(field->StringValueAt(0), "abcde");
    EXPECT_EQ(field->StringValueAt(1), "xy");
}

TEST_F(QelStringFieldsTest, PhoneShowsTheRussianFormUnlessFullySpecified)
{
    // Ten digits with no prefix: the display adds +7 and groups them 3-3-2-2, and the strong form
    // is "+7" followed by the digits.
    Orders->Phone->SetValue("9161234567");
    EXPECT_EQ(Orders->Phone->AsDisplayText(), "+7 916 123-45-67");
    EXPECT_EQ(Orders->Phone->AsStrongPhoneNumber(), "+79161234567");
    // An international number is shown as entered, not prefixed a second time.
    Orders->Phone->SetValue("+441234567890");
    EXPECT_EQ(Orders->Phone->AsDisplayText(), "+441234567890");
    EXPECT_EQ(Orders->Phone->AsStrongPhoneNumber(), "+441234567890");
    Orders->Phone->SetValue("+79161234567");
    EXPECT_EQ(Orders->Phone->AsDisplayText(), "+7 916 123-45-67");
    Orders->Phone->SetValue("9161234567");
    // With PhoneFull set, the stored text is shown exactly as stored, with no prefix or grouping.
    Orders->PhoneFull->SetValue(true);
    EXPECT_EQ(Orders->Phone->AsDisplayText(), "9161234567");
    // An empty phone displays as empty text, not as a bare prefix.
    Orders->Phone->Clear();
    Orders->PhoneFull->SetValue(false);
    EXPECT_EQ(Orders->Phone->AsDisplayText(), "");
}

TEST_F(QelStringFieldsTest, TableNameFieldResolvesOnlyTablesOfItsRootClass)
{
    // Only the two fixture tables resolve by name; any other name gives null.
    SetQelTableByNameHook([this](TQelDataBase*, const QString& AName) -> TQelTable* {
        if (AName == Rooms->TableName())
            return Rooms.get();
        if (AName == Orders->TableName())
            return Orders.get();
        return nullptr;
    });
    // A null root class accepts a table of any class.
    TQelTableNameField* any = Orders->AddTableNameField("AnyTable", QString(), nullptr);
    // Restricted to the class of TRoomsTestTable, so handing it Orders leaves ValueTable null.
    TQelTableNameField* rooms
        = Orders->AddTableNameField("RoomsTable", QString(), TNodeClass::Of<TRoomsTestTable>());
    // The unrestricted field carries foDuplicatedValues.
    EXPECT_TRUE(any->HasOption(foDuplicatedValues));

    any->SetValueTable(Orders.get());
    EXPECT_EQ(any->Value(), Orders->TableName());
    EXPECT_EQ(any->ValueTable(), Orders.get());
    rooms->SetValueTable(Orders.get());
    EXPECT_EQ(rooms->ValueTable(), nullptr);
    rooms->SetValueTable(Rooms.get());
    EXPECT_EQ(rooms->ValueTable(), Rooms.get());
    // An unknown name resolves to null through the hook installed above.
    rooms->SetValue("NoSuchTable");
    EXPECT_EQ(rooms->ValueTable(), nullptr);
    // Setting no table leaves the field null rather than holding an empty name.
    rooms->SetValueTable(nullptr);
    EXPECT_TRUE(rooms->IsNull());
}

TEST_F(QelStringFieldsTest, FormulaFieldKeepsOneCompiledFormulaPerRecord)
{
    Orders->Comment->SetMacro("COMMENT");
    Orders->Phone->SetMacro("PHONE");
    // Hidden, so PHONE must not appear among the links the formula offers.
    Orders->Phone->SetOptions({ foHidden });
    Orders->Comment->SetValue("hello");
    // The formula field carries both trim options without the test setting them.
    EXPECT_TRUE(Orders->Formula->HasOption(foTrimLeft));
    EXPECT_TRUE(Orders->Formula->HasOption(foTrimRight));

    Orders->Formula->SetValue("{COMMENT}");
    // Asking twice for the same record and text returns the same pointer, so the compiled formula
    // is kept rather than rebuilt on each call.
    TQelTableFormula* first = Orders->Formula->GetFormulaObject();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->LinksTable(), Orders.get());
    EXPECT_EQ(first->Error(), "") << first->Error().toStdString();
    EXPECT_EQ(first->CalcValue().AsText(), "hello");
    EXPECT_EQ(Orders->Formula->GetFormulaObject(), first);

    QStringList links;
    first->GetAvailableLinks(links);
    // Each link entry starts with the macro name followed by a \x01 separator; exactly one COMMENT
    // entry is expected.
    EXPECT_TRUE(links.filter(QRegularExpression("^COMMENT\\x01")).size() == 1)
        << links.join("|").toStdString();
    EXPECT_TRUE(links.filter(QRegularExpression("^PHONE\\x01")).isEmpty());

    Orders->Formula->SetValue("1+2");
    // New text yields a formula compiled from that text; "1+2" evaluates to 3.
    TQelTableFormula* second = Orders->Formula->GetFormulaObject();
    EXPECT_EQ(second->Formula(), "1+2");
    EXPECT_EQ(second->CalcValue().NumericValue(), 3.0);
    // Another record compiles its own formula.
    Orders->SetCurrentRecordIndex(0);
    Orders->Formula->SetValue("2");
    EXPECT_EQ(Orders->Formula->GetFormulaObject()->Formula(), "2");
}

} // namespace
