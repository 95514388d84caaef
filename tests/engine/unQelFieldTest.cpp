/*
 * Checks the field layer of the table engine against a small fixture table, whose ID, Num, Ref,
 * Flag, Amount, Ratio and Kind fields the tests reach directly. Each test gets a fresh independent
 * table in SetUp, adds its own records and moves the current record itself, because most field
 * reads and writes go to the current record. Notification counting, a temporary log file,
 * calculations chained through dependent fields and deferred column blocks decoded through a
 * copying format cover change events, logging, recalculation and lazy loading. The option enum is
 * checked by ordinal, by name and by bit position.
 */
#include "engine/unQelField.h"

#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "engine/QelFieldTestTable.h"
#include "engine/unQelCommon.h"
#include "engine/unQelFieldOptions.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gives each test its own table, so field changes, registered listeners and added fields do not
// carry over between tests.
class QelFieldTest : public ::testing::Test
{
protected:
    void SetUp() override { Table = TQelTable::CreateIndependent<TFieldTestTable>(); }

    TOwnedPtr<TFieldTestTable> Table;
};

TEST(QelFieldOptionsTest, NamesAndOrdinalsFollowTheDeclarationOrder)
{
    // Samples spread across the whole enum, so inserting or removing an option shifts every later
    // ordinal and fails the checks from that point on.
    const struct
    {
        TQelFieldOption Option;
        int Ordinal;
        const char* Name;
    } cases[] = {
        { foHidden, 0, "foHidden" },
        { foRequired, 5, "foRequired" },
        { foTransactionDifference, 17, "foTransactionDifference" },
        { foPassword, 26, "foPassword" },
        { foNoStore, 30, "foNoStore" },
        { foUseOverrider, 47, "foUseOverrider" },
        { foWidthShort, 54, "foWidthShort" },
        { foAlignLeft, 61, "foAlignLeft" },
        { foFilter, 69, "foFilter" },
        { foUpperCase, 86, "foUpperCase" },
        { foUniFormHeightFull, 97, "foUniFormHeightFull" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(int(c.Option), c.Ordinal) << c.Name;
        EXPECT_EQ(QelFieldOptionName(c.Option), QString::fromLatin1(c.Name));
    }
    // Every ordinal below QelFieldOptionCount must have its own distinct name, 98 in all, with
    // foUniFormHeightFull (97) the last; ordinal 98 is one past the end and gives an empty name
    // instead of failing.
    QSet<QString> names;
    for (int i = 0; i < QelFieldOptionCount; ++i)
        names.insert(QelFieldOptionName(TQelFieldOption(i)));
    EXPECT_EQ(names.size(), 98);
    EXPECT_TRUE(QelFieldOptionName(TQelFieldOption(98)).isEmpty());
    // Option n is bit n of the set.
    quint64 bits = 0;
    // The options set bits 0, 4 and 5, which is 1 + 16 + 32 = 49 = 0b110001, so foReadOnly must be
    // ordinal 4. The double parentheses keep the braced list's commas out of the macro arguments.
    ASSERT_TRUE((TQelFieldOptions { foHidden, foReadOnly, foRequired }.TryToBits(bits)));
    EXPECT_EQ(bits, 0b110001u);
}

// Fields(0) is the ID field and DataFields(0) is the same field. The caption and the control
// caption default to the field name, FieldByName is case-sensitive, and the ID field's caption is
// localized.
TEST_F(QelFieldTest, ConstructionNamesCaptionsAndLists)
{
    EXPECT_EQ(Table->Fields(0), Table->ID());
    EXPECT_EQ(Table->DataFields(0)->FieldName(), "ID");
    EXPECT_EQ(Table->Num->Caption(), "Num");
    EXPECT_EQ(Table->Num->ControlCaption(), "Num");
    EXPECT_EQ(Table->Num->ImageIndex(), -1);
    EXPECT_TRUE(Table->Num->IsDataField());
    EXPECT_TRUE(Table->Num->Active());
    EXPECT_EQ(Table->FieldByName("Num"), Table->Num);
    EXPECT_EQ(Table->FieldByName("num"), nullptr);
    EXPECT_EQ(Table->Amount->FieldType(), "Currency");
    EXPECT_EQ(Table->ID()->FieldType(), "ID");
    EXPECT_EQ(Table->TableVersion(), 1);
    EXPECT_TRUE(Table->ID()->Options().Contains(foHidden));
    EXPECT_FALSE(Table->ID()->Options().Contains(foLowLevel));
    EXPECT_EQ(Table->ID()->Caption(), PickLocalizedString({ u"Identifier", u"Идентификатор записи" }));

    // After Num moves to index 1, Ref is expected right behind it at index 2.
    Table->Num->SetFieldIndex(1);
    EXPECT_EQ(Table->Num->FieldIndex(), 1);
    EXPECT_EQ(Table->Ref->FieldIndex(), 2);
}

// CreateEx needs an owning table: with null it throws, and no field named Lost turns up in the
// fixture table.
TEST_F(QelFieldTest, CellsAreCreatedOnlyInATable)
{
    EXPECT_THROW(TQelField::CreateEx<TQelIntegerField>(nullptr, "Lost"), Exception);
    EXPECT_EQ(Table->FieldByName("Lost"), nullptr);
}

// foUseOverrider makes CreateEx add a second field, named by appending Overrider to the first
// field's name. It has the same owner table and can be found by name. It carries only foHidden and
// foRequired, and its caption wraps the first field's caption in localized text.
TEST_F(QelFieldTest, OverriderCompanionIsAHiddenRequiredBooleanField)
{
    auto* field
        = TQelField::CreateEx<TQelIntegerField>(Table.get(), "Price", "Price per day", { foUseOverrider });
    ASSERT_NE(field->Overrider(), nullptr);
    EXPECT_EQ(field->Overrider()->FieldName(), "PriceOverrider");
    EXPECT_EQ(field->Overrider()->Options(), (TQelFieldOptions { foHidden, foRequired }));
    EXPECT_EQ(field->Overrider()->Caption(),
        FormatLocalizedString({ u"Custom value for %1", u"Особое значение для %1" }, { "Price per day" }));
    EXPECT_EQ(Table->FieldByName("PriceOverrider"), field->Overrider());
    EXPECT_EQ(field->Overrider()->Owner(), Table.get());
}

TEST_F(QelFieldTest, AlignmentOptionsAreTestedLeftCentreRight)
{
    // When several alignment options are set, left wins over centre and right, and centre wins
    // over right. With no options, Amount (a Currency field) aligns right.
    const struct
    {
        TQelFieldOptions Options;
        TAlignment Expected;
    } cases[] = {
        { {}, taRightJustify },
        { { foAlignLeft, foAlignRight }, taLeftJustify },
        { { foAlignCenter, foAlignRight }, taCenter },
        { { foAlignRight }, taRightJustify },
    };
    for (const auto& c : cases) {
        Table->Amount->SetOptions(c.Options);
        EXPECT_EQ(Table->Amount->Alignment(), c.Expected);
    }
    // Without options, reference fields align left and Boolean fields centre.
    EXPECT_EQ(Table->Ref->Alignment(), taLeftJustify);
    EXPECT_EQ(Table->Flag->Alignment(), taCenter);
}

// Every value and attribute is set once and the modified flags are cleared. Then the same values
// are written again, and none of these writes may send a notification, change the table version or
// mark a field modified.
TEST_F(QelFieldTest, EqualValuesChangeNothingAndNotifyNobody)
{
    Table->AddRecords(1);
    Table->ID()->SetValue("R1");
    Table->Num->SetValue(7);
    Table->Ref->SetValue("X");
    Table->Flag->SetValue(true);
    Table->Amount->SetValue(Currency::FromRaw(125000));
    Table->Ratio->SetValue(0.25);
    Table->Num->SetCaption("Number");
    Table->Num->SetOptions({ foKey });
    Table->ResetModified();

    TNotifyCounter counter;
    Table->RegisterListener(counter.Event());
    const int version = Table->TableVersion();
    Table->ID()->SetValue("R1");
    Table->Num->SetValue(7);
    // The same integer given as a variant must also compare equal and not count as a change.
    Table->Num->SetAsVariant(Variant(7));
    Table->Ref->SetValue("X");
    Table->Flag->SetValue(true);
    Table->Amount->SetValue(Currency::FromRaw(125000));
    Table->Ratio->SetValue(0.25);
    Table->Num->SetCaption("Number");
    Table->Num->SetOptions({ foKey });
    // Num is already active, so setting custom activity to true changes nothing.
    Table->Num->SetCustomActive(true);

    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(Table->TableVersion(), version);
    EXPECT_FALSE(Table->HasModifiedFields());
    for (int i = 0; i < Table->FieldCount(); ++i)
        EXPECT_FALSE(Table->Fields(i)->Modified()) << Table->Fields(i)->FieldName().toStdString();

    // A real change bumps the version by exactly one, marks both the field and the table modified,
    // and sends one notification that includes current-record data.
    Table->Num->SetValue(8);
    EXPECT_TRUE(Table->Num->Modified());
    EXPECT_TRUE(Table->HasModifiedFields());
    EXPECT_EQ(counter.Count(), 1);
    EXPECT_TRUE(counter.LastChanges().Contains(qtcCurrentRecordData));
    EXPECT_EQ(Table->TableVersion(), version + 1);
    // A caption change reports field attributes and nothing else.
    Table->Num->SetCaption("N");
    EXPECT_EQ(counter.LastChanges(), TQelTableChanges { qtcFieldAttribs });
    Table->UnregisterListener(counter.Event());
}

// HideTheField drops foHideByDefault and foMinor, keeps foKey and adds foHidden.
TEST_F(QelFieldTest, HideTheFieldKeepsOnlyHidden)
{
    Table->Num->SetOptions({ foHideByDefault, foMinor, foKey });
    Table->Num->HideTheField();
    EXPECT_EQ(Table->Num->Options(), (TQelFieldOptions { foHidden, foKey }));
}

// Freeing a field sends two notifications. The first is QelNotifyFieldDestroying, with the field's
// address as its parameter (compared only as a number, because the object is gone). The second is
// a layout change. The field then leaves the name lookup, the field list and the data-field list.
TEST_F(QelFieldTest, FreeingAFieldTellsTheListenersAndLeavesTheLists)
{
    auto* field = TQelField::CreateEx<TQelIntegerField>(Table.get(), "Temp");
    const int count = Table->FieldCount();
    TNotifyCounter counter;
    Table->RegisterListener(counter.Event());
    FreeObject(field);
    ASSERT_EQ(counter.Count(), 2);
    EXPECT_EQ(counter.Codes[0], QelNotifyFieldDestroying);
    EXPECT_EQ(counter.Params[0], reinterpret_cast<intptr_t>(field));
    EXPECT_EQ(counter.LastChanges(), TQelTableChanges { qtcLayout });
    EXPECT_EQ(Table->FieldCount(), count - 1);
    EXPECT_EQ(Table->FieldByName("Temp"), nullptr);
    for (int i = 0; i < Table->DataFieldCount(); ++i)
        EXPECT_NE(Table->DataFields(i), field);
    Table->UnregisterListener(counter.Event());
}

// With no current record (index -1), writes are skipped and logged, reads give zero, null or empty
// values, and no stored record or modified flag changes.
TEST_F(QelFieldTest, NoCurrentRecordLogsSkipsWritesAndReadsEmptyValues)
{
    QTemporaryDir dir;
    const QString logName = dir.filePath("test.log");
    TLog::CreateMajor(logName, 1 << 20, 1);
    Table->AddRecords(2);
    Table->SetCurrentRecordIndex(-1);

    Table->Num->SetValue(5);
    Table->Amount->SetAsVariant(Variant(3.5));
    Table->Ref->SetValue("A");
    Table->Flag->SetValue(true);
    Table->ID()->SetValue("X");
    Table->Num->Clear();

    EXPECT_EQ(Table->Num->Value(), 0);
    EXPECT_TRUE(Table->Num->IsNull());
    EXPECT_TRUE(Table->Ref->AsVariant().IsNull());
    EXPECT_FALSE(Table->Flag->Value());
    EXPECT_TRUE(Table->ID()->Value().isEmpty());
    EXPECT_FALSE(Table->HasModifiedFields());
    for (int row = 0; row < 2; ++row) {
        EXPECT_FALSE(Table->Num->HasValueAt(row));
        EXPECT_TRUE(Table->ID()->ValueAt(row).isEmpty());
    }
    // The global log is released before its file is read, so the test sees what the log wrote.
    FreeGlobalLog();
    const QString log = QString::fromUtf8(ReadWholeFile(logName));
    // Skipped writes are logged as ValueChanging and skipped reads as BeforeValueAccess. Both
    // entries are prefixed with the table and field names and followed by the record index.
    EXPECT_TRUE(log.contains(Table->TableName() + ".Num.ValueChanging RecordIndex")) << log.toStdString();
    EXPECT_TRUE(log.contains(Table->TableName() + ".Num.BeforeValueAccess RecordIndex"));
}

// foPassword masks the display and formula values with one asterisk per character: eleven for
// elevenchars, and six for what MaskPassword gives for secret. A cleared field displays null.
TEST_F(QelFieldTest, PasswordFieldsDisplayAMask)
{
    auto* field = TQelField::CreateEx<TQelRefField>(Table.get(), "Password", QString(), { foPassword });
    Table->AddRecords(1);
    field->SetValue("elevenchars");
    EXPECT_EQ(field->AsDisplayVariant(), Variant("***********"));
    field->SetValue(MaskPassword("secret"));
    EXPECT_EQ(field->AsDisplayVariant(), Variant("******"));
    EXPECT_EQ(field->AsFormulaValue(), Variant("******"));
    field->Clear();
    EXPECT_TRUE(field->AsDisplayVariant().IsNull());
}

// AdditValues stays empty until an additions field is linked and holds a document. It then lists
// the Value parameter of each A node, in document order.
TEST_F(QelFieldTest, AdditValuesComeFromTheAdditsDocument)
{
    auto* addits = TQelField::CreateEx<TQelRefField>(Table.get(), "NumAddits");
    Table->AddRecords(1);
    EXPECT_TRUE(Table->Num->AdditValues().isEmpty());
    Table->Num->SetAdditValuesField(addits);
    EXPECT_TRUE(Table->Num->AdditValues().isEmpty());
    TOwnedPtr<TKnot> knot = TKnot::CreateEx("Addits");
    knot->AddKnot("A")->WriteStr("Value", "first");
    knot->AddKnot("A")->WriteStr("Value", "second");
    addits->SetValue(knot->AsText());
    EXPECT_EQ(Table->Num->AdditValues(), (QStringList { "first", "second" }));
}

// The new-record default starts null and the saved value starts absent (a null pointer); each
// setter makes its value readable back.
TEST_F(QelFieldTest, NewRecordDefaultAndSavedValues)
{
    EXPECT_TRUE(Table->Num->NewRecordDefaultValue().IsNull());
    Table->Num->SetNewRecordDefaultValue(Variant(3));
    EXPECT_EQ(Table->Num->NewRecordDefaultValue(), Variant(3));
    EXPECT_EQ(Table->Num->SavedValue(), nullptr);
    Table->Num->SetSavedValue(Variant(4));
    ASSERT_NE(Table->Num->SavedValue(), nullptr);
    EXPECT_EQ(*Table->Num->SavedValue(), Variant(4));
}

// Custom inactivity and denied read access each report a field-attribute change. Denying read
// access also denies write access, and denying it again sends nothing.
TEST_F(QelFieldTest, ActivityAndRightsReachTheChildrenAndNotify)
{
    TNotifyCounter counter;
    Table->RegisterListener(counter.Event());
    Table->Num->SetCustomActive(false);
    EXPECT_FALSE(Table->Num->Active());
    EXPECT_EQ(counter.LastChanges(), TQelTableChanges { qtcFieldAttribs });
    Table->Num->DenyReadAccess();
    EXPECT_FALSE(Table->Num->UserHasReadAccess());
    EXPECT_FALSE(Table->Num->UserHasWriteAccess());
    const int count = counter.Count();
    Table->Num->DenyReadAccess();
    EXPECT_EQ(counter.Count(), count);

    Table->Kind->NeedModule(3);
    Table->Kind->Enum()->Add(1, -1, "One");
    Table->Kind->Enum()->Add(2, -1, "Two")->NeedModuleDepending().NeedModule(4);
    // Kind needs module 3 and its second enum item also needs module 4. With only module 3
    // present, the field and its first item are active, but the second item is not.
    Table->Kind->UpdateActiveByModules(true, { 3 });
    EXPECT_TRUE(Table->Kind->Active());
    EXPECT_TRUE(Table->Kind->Enum()->Item(0)->Active());
    EXPECT_FALSE(Table->Kind->Enum()->Item(1)->Active());
    // With only module 4 present, the field's own requirement fails, so the field and even its
    // first item become inactive.
    Table->Kind->UpdateActiveByModules(true, { 4 });
    EXPECT_FALSE(Table->Kind->ActiveByModules());
    EXPECT_FALSE(Table->Kind->Enum()->Item(0)->Active());
    Table->UnregisterListener(counter.Event());
}

// A calculation that counts its runs and stores the other field's value.
class TCopyCalc : public TQelCustomFieldCellCalc
{
public:
    // The owner goes to the base class and is reached in Calculate as FOwner. The source is read
    // on every run, so it must exist for as long as the calculation does.
    TCopyCalc(TQelIntegerField* AOwner, TQelIntegerField* ASource)
        : TQelCustomFieldCellCalc(AOwner)
        , FSource(ASource)
    {
    }
    // Writes twice the source's current-record value into the owner. Runs counts the calls, so
    // tests can tell a fresh computation from a cached value.
    void Calculate() override
    {
        ++Runs;
        static_cast<TQelIntegerField*>(FOwner)->SetValue(FSource->Value() * 2);
    }
    int Runs = 0;

private:
    TQelIntegerField* FSource;
};

// Builds the chain Num -> doubled -> quadrupled out of calculations and dependent links. A field
// that has a calculation is not a data field.
TEST_F(QelFieldTest, ValueChangesClearTheCalculatedFlagsOfDependents)
{
    auto* doubled = TQelField::CreateEx<TQelIntegerField>(Table.get(), "Doubled");
    auto* quadrupled = TQelField::CreateEx<TQelIntegerField>(Table.get(), "Quadrupled");
    auto calc1 = std::make_unique<TCopyCalc>(doubled, Table->Num);
    auto calc2 = std::make_unique<TCopyCalc>(quadrupled, doubled);
    TCopyCalc* first = calc1.get();
    TCopyCalc* second = calc2.get();
    doubled->SetCalc(std::move(calc1));
    quadrupled->SetCalc(std::move(calc2));
    Table->Num->AddDependentField(doubled);
    doubled->AddDependentField(quadrupled);
    EXPECT_FALSE(doubled->IsDataField());

    // Reading quadrupled runs its calculation, which reads doubled and so runs that one first: 3 *
    // 2 * 2 = 12. The second read uses the stored results, so each calculation runs once.
    Table->AddRecords(2);
    Table->Num->SetValue(3);
    EXPECT_EQ(quadrupled->Value(), 12);
    EXPECT_EQ(quadrupled->Value(), 12);
    EXPECT_EQ(first->Runs, 1);
    EXPECT_EQ(second->Runs, 1);

    // Record 1 is current after AddRecords(2). Changing Num there clears record 1's calculated
    // flag down the whole chain, and the next read gives 5 * 4 = 20.
    Table->Num->SetValue(5);
    EXPECT_FALSE(doubled->Calc()->IsCalculated(1));
    EXPECT_FALSE(quadrupled->Calc()->IsCalculated(1));
    EXPECT_EQ(quadrupled->Value(), 20);

    // Whole-column access computes every record once.
    EXPECT_EQ(doubled->IndexOf(Variant(0), 0), 0);
    // Record 0 never had Num set, so its doubled value 0 is found at row 0. The search computed
    // every record of the column.
    EXPECT_TRUE(doubled->Calc()->AllCalculated());
    // Resetting doubled also resets its dependent quadrupled, and none of this moves the current
    // record.
    doubled->ResetAllValuesCalculated();
    EXPECT_FALSE(doubled->Calc()->AnyCalculated());
    EXPECT_FALSE(quadrupled->Calc()->AnyCalculated());
    EXPECT_EQ(Table->CurrentRecordIndex(), 1);
}

// Decodes a deferred block by copying it: the block is the column block.
class TCopyFormat : public TQelDeferredFieldsTableSaveFormat
{
public:
    // Copies the whole source into the output stream, so the block is decoded exactly as
    // IntegerBlock wrote it. The string list gets one entry that an integer block does not use.
    void ExtractFieldValues(QIODevice& ASource, TQelDeferredFieldsTableSaveFormatMetadata*,
        QStringList& AStrings, QIODevice& AStream) const override
    {
        AStrings << "unused";
        AStream.write(ASource.readAll());
    }
};

// Serializes integers, with optional null flags, into a byte array in the form WriteIntegerColumn
// produces, for LoadColumnBlock and the deferred decoder.
QByteArray IntegerBlock(const std::vector<int32_t>& AValues, const std::vector<bool>& ANulls = {})
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    WriteIntegerColumn(buffer, AValues, ANulls);
    return data;
}

// The deferred item covers records 1 to 3 (BeginIndex 1, RecordCount 3), so LastRecordIndex is 1 +
// 3 - 1 = 3. Nothing is decoded until a value is read.
TEST_F(QelFieldTest, DeferredBlocksAreDecodedOnTheFirstRead)
{
    static const TCopyFormat format;
    Table->AddRecords(4);
    TQelFieldDeferredDataItem item;
    item.Format = &format;
    item.Data = IntegerBlock({ 7, 0, 9 }, { false, true, false });
    item.BeginIndex = 1;
    item.RecordCount = 3;
    Table->Num->NeedDeferredData().Add(item);
    EXPECT_EQ(Table->Num->DeferredData()->LastRecordIndex(), 3);

    // The first read decodes the whole block and drops the deferred data. Record 1 gets 7, record
    // 2 stays empty because its null flag is set, and record 3 gets 9. Loading marks nothing
    // modified.
    Table->SetCurrentRecordIndex(1);
    EXPECT_EQ(Table->Num->Value(), 7);
    EXPECT_EQ(Table->Num->DeferredData(), nullptr);
    EXPECT_TRUE(Table->Num->HasValueAt(1));
    EXPECT_FALSE(Table->Num->HasValueAt(2));
    EXPECT_EQ(Table->Num->ValueAt(3), 9);
    EXPECT_FALSE(Table->HasModifiedFields());
}

// A block of two values for three records is refused with a message, and nothing is written, not
// even to record 0.
TEST_F(QelFieldTest, ColumnBlocksOfTheWrongSizeRaise)
{
    Table->AddRecords(3);
    const QByteArray block = IntegerBlock({ 1, 2 });
    QBuffer stream(const_cast<QByteArray*>(&block));
    stream.open(QIODevice::ReadOnly);
    try {
        Table->Num->LoadColumnBlock(0, 3, {}, {}, stream);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid data block size");
    }
    EXPECT_FALSE(Table->Num->HasValueAt(0));

    // With records to load the count is that of the flags; kept values go
    // to consecutive records.
    stream.seek(0);
    // Starting at record 1 with two flags, record 1 gets the block's second value, 2, and record 0
    // keeps no value.
    Table->Num->LoadColumnBlock(1, 2, { false, true }, {}, stream);
    EXPECT_FALSE(Table->Num->HasValueAt(0));
    EXPECT_EQ(Table->Num->ValueAt(1), 2);

    // A block that would run past the last record is refused too.
    stream.seek(0);
    // Start 2 with count 2 asks for records 2 and 3, but the table only has records 0 to 2.
    EXPECT_THROW(Table->Num->LoadColumnBlock(2, 2, {}, {}, stream), Exception);
}

} // namespace
