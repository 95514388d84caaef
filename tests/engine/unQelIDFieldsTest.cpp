/*
 * Tests the ID, reference and Boolean fields of the fixture table, centred on the ID field's row
 * index. The index is built on the first IndexOfID, and it must then follow changed IDs, cleared
 * IDs, deleted rows and loaded column blocks. FillIDs creates records with known IDs, and
 * ExpectIndexConsistent checks that each non-empty ID is found at its own row. Further tests cover
 * the hash, comma-text reference lists, sub-table links, searches in columns that hold no values,
 * Boolean conversions, knot documents, and row and column serialization round trips.
 */
#include "engine/unQelIDFields.h"

#include "common/cuKnot.h"
#include "engine/QelFieldTestTable.h"
#include "engine/unQelCommon.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

class QelIDFieldsTest : public ::testing::Test
{
protected:
    void SetUp() override { Table = TQelTable::CreateIndependent<TFieldTestTable>(); }

    // Records with the IDs "ID0" .. "ID<n-1>".
    void FillIDs(int ACount)
    {
        // Adds one record at a time and relies on each new record becoming current, so each
        // SetValue lands on that record.
        for (int i = 0; i < ACount; ++i) {
            Table->AddRecords(1);
            Table->ID()->SetValue(QStringLiteral("ID%1").arg(i));
        }
    }
    // Every record's ID is found by both search paths at its own row.
    void ExpectIndexConsistent()
    {
        // A search from 0 returns the lowest matching row, so the first check holds only while IDs
        // are unique. A search starting at the row itself must find that row in every case.
        TQelIDField* id = Table->ID();
        for (int row = 0; row < Table->RecordCount(); ++row) {
            const TID value = id->ValueAt(row);
            if (value.isEmpty())
                continue;
            EXPECT_EQ(id->IndexOfID(value, 0), row) << value.toStdString();
            EXPECT_EQ(id->IndexOfID(value, row), row) << value.toStdString();
        }
    }

    TOwnedPtr<TFieldTestTable> Table;
};

// IDHash shifts the running hash left by two and XORs in each code unit. A gives 65, and AB gives
// (65 << 2) ^ 66 = 260 ^ 66 = 326.
TEST_F(QelIDFieldsTest, IDHashVectors)
{
    const struct
    {
        const char16_t* Text;
        uint32_t Hash;
    } cases[] = {
        { u"", 0 },
        { u"A", 65 },
        { u"AB", (65u << 2) ^ 66u },
        { u"ABC", (((65u << 2) ^ 66u) << 2) ^ 67u },
        // Only the first eight code units count.
        { u"abcdefghXYZ", IDHash(QStringLiteral("abcdefgh"), 8) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IDHash(QString::fromUtf16(c.Text), 8), c.Hash) << QString::fromUtf16(c.Text).toStdString();
    // Eight code units of the highest value stay below 2^30.
    EXPECT_LT(IDHash(QString(8, QChar(0xFFFF)), 8), 1u << 30);
}

// Row 8 is set to ID3, so ID3 now sits at rows 3 and 8. The index stays off until the first
// IndexOfID builds it. After that, a search returns the first match at or after its start row:
// from 4 it finds 8, from 9 it finds nothing.
TEST_F(QelIDFieldsTest, IndexedAndLinearSearchesAgree)
{
    FillIDs(10);
    Table->SetCurrentRecordIndex(8);
    Table->ID()->SetValue("ID3"); // present twice: rows 3 and 8
    EXPECT_FALSE(Table->ID()->UseIndexes());
    EXPECT_EQ(Table->ID()->IndexOfID("ID3", 0), 3);
    EXPECT_TRUE(Table->ID()->UseIndexes());
    EXPECT_EQ(Table->ID()->IndexOfID("ID3", 1), 3);
    EXPECT_EQ(Table->ID()->IndexOfID("ID3", 4), 8);
    EXPECT_EQ(Table->ID()->IndexOfID("ID3", 9), -1);
    // IDs compare case-sensitively.
    EXPECT_EQ(Table->ID()->IndexOfID("id3", 0), -1);
    EXPECT_EQ(Table->ID()->IndexOfID("Missing", 0), -1);
    EXPECT_EQ(Table->ID()->IndexOf(Variant("ID7"), 0), 7);

    // With indexes disallowed, the search falls back to a linear scan and still finds ID7.
    Table->ID()->SetAllowIndexes(false);
    EXPECT_FALSE(Table->ID()->UseIndexes());
    EXPECT_EQ(Table->ID()->IndexOfID("ID7", 0), 7);
}

// Deleting row 3 drops ID3 from the index and moves every later row up by one, so ID7 is found at
// 6 while earlier rows keep their places.
TEST_F(QelIDFieldsTest, DeletingARowMovesTheLaterRowsUpInTheIndex)
{
    FillIDs(10);
    ASSERT_EQ(Table->ID()->IndexOfID("ID7", 0), 7);
    Table->DeleteRow(3);
    EXPECT_EQ(Table->ID()->IndexOfID("ID7", 0), 6);
    EXPECT_EQ(Table->ID()->IndexOfID("ID3", 0), -1);
    EXPECT_EQ(Table->ID()->IndexOfID("ID2", 0), 2);
    ExpectIndexConsistent();
}

TEST_F(QelIDFieldsTest, ChangingIDsFromAndToEmptyKeepsTheIndexInRange)
{
    // Rows without an ID exist when the index is built.
    Table->AddRecords(4);
    // Rows 0 and 2 get A0 and A2; rows 1 and 3 keep no ID while the index is built.
    for (int row = 0; row < 4; row += 2) {
        Table->SetCurrentRecordIndex(row);
        Table->ID()->SetValue(QStringLiteral("A%1").arg(row));
    }
    EXPECT_EQ(Table->ID()->IndexOfID("A2", 0), 2);
    EXPECT_EQ(Table->ID()->IndexOfID("", 0), 1); // the empty ID is searched linearly

    // From empty to an ID, from an ID to empty, and an ID changed in the middle.
    Table->SetCurrentRecordIndex(1);
    Table->ID()->SetValue("B1");
    Table->SetCurrentRecordIndex(2);
    Table->ID()->Clear();
    Table->SetCurrentRecordIndex(0);
    Table->ID()->SetValue("C0");
    // Replaced or cleared IDs leave the index, and the new IDs are found at their rows.
    EXPECT_EQ(Table->ID()->IndexOfID("A2", 0), -1);
    EXPECT_EQ(Table->ID()->IndexOfID("A0", 0), -1);
    EXPECT_EQ(Table->ID()->IndexOfID("B1", 0), 1);
    EXPECT_EQ(Table->ID()->IndexOfID("C0", 0), 0);
    ExpectIndexConsistent();

    // Deleting the rows (with and without IDs) one by one, then searching
    // for every ID ever used, never reads past the last record.
    const QStringList all { "A0", "A2", "B1", "C0", "" };
    // Deletes row 1 while at least two rows remain, then row 0, so rows go from the middle first
    // and the last row goes last. After each deletion, no search may return a row at or beyond
    // RecordCount.
    while (Table->RecordCount() > 0) {
        Table->DeleteRow(Table->RecordCount() > 1 ? 1 : 0);
        for (const QString& id : all)
            EXPECT_LT(Table->ID()->IndexOfID(id, 0), Table->RecordCount());
        ExpectIndexConsistent();
    }
    EXPECT_EQ(Table->ID()->IndexOfID("B1", 0), -1);

    // Appending after the table was emptied keeps the index in use and right.
    FillIDs(3);
    EXPECT_EQ(Table->ID()->IndexOfID("ID2", 0), 2);
    ExpectIndexConsistent();
}

// LoadColumnBlock replaces rows 0 to 2 in one step with N0, an empty ID and ID2. ID0 and ID1 leave
// the index and ID2 stays at row 2; deleting row 0 then moves ID2 to row 1.
TEST_F(QelIDFieldsTest, IDBlocksUpdateTheIndex)
{
    FillIDs(3);
    ASSERT_EQ(Table->ID()->IndexOfID("ID1", 0), 1);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // The buffer is closed after writing and reopened for reading from the start.
    WriteStringArray(buffer, { "N0", "", "ID2" });
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    Table->ID()->LoadColumnBlock(0, 3, {}, {}, buffer);
    EXPECT_EQ(Table->ID()->IndexOfID("N0", 0), 0);
    EXPECT_EQ(Table->ID()->IndexOfID("ID0", 0), -1);
    EXPECT_EQ(Table->ID()->IndexOfID("ID1", 0), -1);
    EXPECT_EQ(Table->ID()->IndexOfID("ID2", 0), 2);
    Table->DeleteRow(0);
    EXPECT_EQ(Table->ID()->IndexOfID("ID2", 0), 1);
    ExpectIndexConsistent();
}

// An equal ID sends nothing. A null variant clears the ID, sends one notification and reads back
// as null.
TEST_F(QelIDFieldsTest, SettingTheSameIDSendsNoNotification)
{
    FillIDs(1);
    TNotifyCounter counter;
    Table->RegisterListener(counter.Event());
    Table->ID()->SetValue("ID0");
    EXPECT_EQ(counter.Count(), 0);
    Table->ID()->SetAsVariant(Variant::Null());
    EXPECT_EQ(counter.Count(), 1);
    EXPECT_TRUE(Table->ID()->AsVariant().IsNull());
    Table->UnregisterListener(counter.Event());
}

// A multi-ID reference stores its IDs joined by commas and returns them as an array variant. A
// single ID comes back as a plain string variant and an empty list as null. A single reference
// gives a one-item list, or an empty one once cleared.
TEST_F(QelIDFieldsTest, ReferencesStoreIDsAsCommaText)
{
    Table->AddRecords(1);
    Table->Refs->SetValue({ "A", "B" });
    EXPECT_EQ(Table->Refs->ValueStr(), "A,B");
    EXPECT_EQ(Table->Refs->AsDisplayText(), "A,B");
    EXPECT_EQ(Table->Refs->AsVariant(), Variant(Variant::TArray { Variant("A"), Variant("B") }));
    EXPECT_EQ(Table->Refs->GetFirstID(), "A");
    EXPECT_TRUE(Table->Refs->HasID("B"));
    EXPECT_FALSE(Table->Refs->HasID("C"));
    Table->Refs->SetAsVariant(Variant("A"));
    EXPECT_EQ(Table->Refs->AsVariant(), Variant("A"));
    Table->Refs->SetValue({});
    EXPECT_TRUE(Table->Refs->AsVariant().IsNull());
    EXPECT_TRUE(Table->Refs->GetFirstID().isEmpty());

    Table->Ref->SetValue("X");
    EXPECT_EQ(Table->Ref->GetIDs(), TIDs { "X" });
    Table->Ref->Clear();
    EXPECT_TRUE(Table->Ref->GetIDs().isEmpty());
    EXPECT_TRUE(Table->Ref->IsNull());
}

// With foLinkToOwnerTable, pointing the link at a table registers the link as that table's
// sub-table owner field. This happens once however often it is set. An ordinary reference to the
// same table adds no sub-table.
TEST_F(QelIDFieldsTest, ReferencesToTheOwnerTableAreSubTables)
{
    TOwnedPtr<TFieldTestTable> owner = TQelTable::CreateIndependent<TFieldTestTable>();
    auto* link = TQelField::CreateEx<TQelRefField>(Table.get(), "Owner", QString(), { foLinkToOwnerTable });
    link->SetRefTo(owner.get());
    link->SetRefTo(owner.get());
    ASSERT_EQ(owner->SubTableCount(), 1);
    EXPECT_EQ(owner->SubTables(0).SubTableOwnerField, link);
    Table->Ref->SetRefTo(owner.get());
    EXPECT_EQ(owner->SubTableCount(), 1);
    EXPECT_EQ(Table->Ref->RefTo(), owner.get());
}

TEST_F(QelIDFieldsTest, StringSearchWithoutValues)
{
    // With no column: the empty text is found at the start index while it
    // lies within the table.
    EXPECT_EQ(Table->Ref->IndexOf(Variant(""), 5), -1);
    // With eight records and no values in the column, an empty text matches at start row 5, while
    // start row 8 is past the end. A Boolean column without values matches false the same way.
    Table->AddRecords(8);
    EXPECT_EQ(Table->Ref->IndexOf(Variant(""), 5), 5);
    EXPECT_EQ(Table->Ref->IndexOf(Variant("A"), 0), -1);
    EXPECT_EQ(Table->Ref->IndexOf(Variant(""), 8), -1);
    EXPECT_EQ(Table->Flag->IndexOf(Variant(false), 8), -1);
    EXPECT_EQ(Table->Flag->IndexOf(Variant(false), 3), 3);
    EXPECT_EQ(Table->Flag->IndexOf(Variant(true), 0), -1);

    // foNoCaseSensitive makes the search ignore case for Cyrillic text too, so the upper-case text
    // finds row 6.
    auto* text = TQelField::CreateEx<TQelRefField>(Table.get(), "Text", QString(), { foNoCaseSensitive });
    Table->SetCurrentRecordIndex(6);
    text->SetValue("Привет");
    EXPECT_EQ(text->IndexOf(Variant("ПРИВЕТ"), 0), 6);
    // Adding the Text field leaves Ref without values, so its empty-text search still stops at the
    // start row.
    EXPECT_EQ(Table->Ref->IndexOf(Variant(""), 2), 2);
}

// A Boolean field reads false, never null, before any write. Among the cases, Yes, +, on, T and 1
// convert to true, while 2, no and null convert to false.
TEST_F(QelIDFieldsTest, BooleanFieldsAreNeverNull)
{
    Table->AddRecords(1);
    EXPECT_FALSE(Table->Flag->IsNull());
    EXPECT_FALSE(Table->Flag->Value());
    EXPECT_EQ(Table->Flag->AsVariant(), Variant(false));
    const struct
    {
        Variant Value;
        bool Expected;
    } cases[] = {
        { Variant("Yes"), true },
        { Variant("2"), false },
        { Variant("+"), true },
        { Variant("on"), true },
        { Variant("T"), true },
        { Variant("no"), false },
        { Variant(1), true },
        { Variant::Null(), false },
    };
    for (const auto& c : cases) {
        Table->Flag->SetAsOleVariant(c.Value);
        EXPECT_EQ(Table->Flag->Value(), c.Expected) << c.Value.ToFileText().toStdString();
    }
    Table->Flag->SetValue(true);
    // True displays as + and false as empty text. AsSummaryValue groups digits with a space unless
    // native numbers are requested, and shows null as empty unless dvoNoSkipEmpty turns it into 0.
    EXPECT_EQ(Table->Flag->AsDisplayText(), "+");
    Table->Flag->Clear();
    EXPECT_EQ(Table->Flag->AsDisplayText(), "");
    EXPECT_EQ(Table->Flag->AsSummaryValue(Variant(1234), {}), "1 234");
    EXPECT_EQ(Table->Flag->AsSummaryValue(Variant(1234), { dvoNativeNumbers }), "1234");
    EXPECT_EQ(Table->Flag->AsSummaryValue(Variant::Null(), {}), "");
    EXPECT_EQ(Table->Flag->AsSummaryValue(Variant::Null(), { dvoNoSkipEmpty }), "0");
}

// LoadValue reads each field from the knot parameter named after that field.
TEST_F(QelIDFieldsTest, KnotValues)
{
    Table->AddRecords(1);
    TOwnedPtr<TKnot> knot = TKnot::CreateEx("Add");
    knot->WriteStr("ID", "R1");
    knot->WriteStr("Ref", "X");
    knot->WriteBool("Flag", true);
    Table->ID()->LoadValue(knot.get());
    Table->Ref->LoadValue(knot.get());
    Table->Flag->LoadValue(knot.get());
    EXPECT_EQ(Table->ID()->Value(), "R1");
    EXPECT_EQ(Table->Ref->Value(), "X");
    EXPECT_TRUE(Table->Flag->Value());

    TOwnedPtr<TKnot> saved = TKnot::CreateEx("Edit");
    Table->Ref->Clear();
    // A cleared reference is still saved, as an empty parameter rather than left out, so the
    // default none is not returned. True is saved as 1.
    Table->Ref->SaveValue(saved.get());
    Table->Flag->SaveValue(saved.get());
    EXPECT_TRUE(saved->HasParam(u"Ref"));
    EXPECT_EQ(saved->ReadStr(u"Ref", "none"), "");
    EXPECT_EQ(saved->ReadStr(u"Flag"), "1");
}

TEST_F(QelIDFieldsTest, RowsAndColumnsRoundTrip)
{
    Table->AddRecords(3);
    const QStringList ids { "I0", "I1", "I2" };
    for (int row = 0; row < 3; ++row) {
        Table->SetCurrentRecordIndex(row);
        Table->ID()->SetValue(ids[row]);
        Table->Ref->SetValue(row == 1 ? QString() : QStringLiteral("R%1").arg(row));
        Table->Flag->SetValue(row == 2);
    }
    // By rows: ID and reference through the string table; Boolean by code only.
    QStringList strings;
    TStringDictionary index;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    Table->SetCurrentRecordIndex(0);
    // WriteRowValue adds new strings to strings (with index mapping each string to its position)
    // and returns a code for each value. The same codes and list must be passed to ReadRowValue to
    // decode the bytes.
    int idCode = 0, refCode = 0, flagCode = 0;
    Table->ID()->WriteRowValue(buffer, strings, idCode, index);
    Table->Ref->WriteRowValue(buffer, strings, refCode, index);
    Table->SetCurrentRecordIndex(2);
    Table->Flag->WriteRowValue(buffer, strings, flagCode, index);
    EXPECT_EQ(idCode, qrvWord);
    EXPECT_EQ(refCode, qrvWord);
    EXPECT_EQ(flagCode, qrvZero);
    EXPECT_EQ(strings, (QStringList { "I0", "R0" }));
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    // Reading into record 1 restores I0, R0 and true and uses up the buffer exactly.
    Table->SetCurrentRecordIndex(1);
    Table->ID()->ReadRowValue(buffer, idCode, strings);
    Table->Ref->ReadRowValue(buffer, refCode, strings);
    Table->Flag->ReadRowValue(buffer, flagCode, strings);
    EXPECT_EQ(Table->ID()->Value(), "I0");
    EXPECT_EQ(Table->Ref->Value(), "R0");
    EXPECT_TRUE(Table->Flag->Value());
    EXPECT_TRUE(buffer.atEnd());

    // By columns, records 0 and 2 only.
    QByteArray columns;
    QBuffer out(&columns);
    out.open(QIODevice::WriteOnly);
    // Only records 0 and 2 are written, so each column holds two values.
    const std::vector<bool> save { true, false, true };
    strings.clear();
    index.clear();
    Table->ID()->WriteColumn(out, save, index, strings);
    Table->Ref->WriteColumn(out, save, index, strings);
    Table->Flag->WriteColumn(out, save, index, strings);
    out.close();
    out.open(QIODevice::ReadOnly);
    std::vector<Variant> values;
    Table->ID()->ReadColumn(out, strings, values, {});
    EXPECT_EQ(values, (std::vector<Variant> { Variant("I0"), Variant("I2") }));
    // The flags {false, true} skip the first stored reference (R0) and keep the second (R2).
    Table->Ref->ReadColumn(out, strings, values, { false, true });
    EXPECT_EQ(values, (std::vector<Variant> { Variant("R2") }));
    // Record 0's flag was false and record 2's was true.
    Table->Flag->ReadColumn(out, strings, values, {});
    EXPECT_EQ(values, (std::vector<Variant> { Variant(false), Variant(true) }));
}

} // namespace
