// Table construction: the registries, the standard fields and their order,
// invited fields, access checks, user-log texts and the hooks.
#include "common/cuLocalization.h"
#include "engine/cuTable.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelFieldFactories.h"
#include "engine/unQelMarksTable.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelVariants.h"

#include "support/ActiveLanguage.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// Smallest table the tests create: a caption of "Named" and only the standard fields plus Name.
// ClassName is overridden so TableDescriptors.FindAndOrder can check which class a descriptor
// produced. IndependentTable uses it as a shared marks table and expects its caption to stay
// "Named".
class TNamedTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TNamedTable"); }

protected:
    TNamedTable() = default;
    void CreateFields() override
    {
        SetTableCaption(QStringLiteral("Named"));
        AddNameField();
    }
};

// The text in the UI language.
QString L(const char16_t* AEnglish, const char16_t* ARussian)
{
    // Tests compare captions and messages against this rather than fixed English, so they hold
    // under whichever UI language is active.
    return GetLocalizedString(TLocalizedText { AEnglish, ARussian });
}

// Carries one field of each kind the tests log or invite from: references to another table and to
// itself, a time, a boolean, a string and an enum. Employees is read inside CreateFields, so
// whether the Emp and Emps fields exist depends on its value at the moment the table is
// constructed.
class TFixtureTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFixtureTable"); }
    // Static and shared by every instance. It must be set before CreateEx or CreateIndependent to
    // take effect, and TearDown clears it so a later test's fixture table gets no employee
    // references.
    static inline TQelTable* Employees = nullptr;
    TQelRefField* Emp = nullptr;
    TQelRefsField* Emps = nullptr;
    TQelRefField* Self = nullptr;
    TQelTimeField* Time = nullptr;
    TQelBooleanField* Flag = nullptr;
    TQelStringField* Text = nullptr;
    TQelEnumField* Kind = nullptr;

protected:
    TFixtureTable() = default;
    void CreateFields() override
    {
        SetTableCaption(QStringLiteral("Fixture"));
        AddNameField();
        AddNotesField();
        // With Employees null, Emp and Emps stay null. StandardFieldOrderWithMarksAndArchiving
        // relies on this to see only the standard leading fields.
        if (Employees) {
            Emp = AddRefField(QStringLiteral("Emp"), QStringLiteral("Employee"), Employees);
            Emp->SetMacro(QStringLiteral("EMP"));
            Emps = AddRefsField(QStringLiteral("Emps"), QStringLiteral("Employees"), Employees);
            Emps->SetMacro(QStringLiteral("EMPS"));
        }
        // A reference to the table being built. InvitedFields expects it to bring in no Parent_
        // fields, and FieldChangeTexts uses it to log records of this same table by display name.
        Self = AddRefField(QStringLiteral("Parent"), QStringLiteral("Parent"), this);
        Self->SetMacro(QStringLiteral("PARENT"));
        Time = AddTimeField(QStringLiteral("At"), QStringLiteral("At"));
        Flag = AddBooleanField(QStringLiteral("Flag"), QStringLiteral("Flag"));
        Text = AddStringField(QStringLiteral("Text"), QStringLiteral("Text"));
        Kind = AddEnumField(QStringLiteral("Kind"), QStringLiteral("Kind"));
        // Only values 1 and 2 have items. FieldChangeTexts logs a change to 3 with an empty new
        // text.
        Kind->Enum()->Add(1, -1, QStringLiteral("One"));
        Kind->Enum()->Add(2, -1, QStringLiteral("Two"));
    }
};

// The referenced side for invited fields. Age carries the macro AGE and a range of 0 to 150, while
// NoMacro has no macro. InvitedFields expects Emp_Age but no Emp_NoMacro, and checks that the 150
// limit carries over.
class TEmployeesTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TEmployeesTestTable"); }

protected:
    TEmployeesTestTable() = default;
    void CreateFields() override
    {
        SetTableCaption(QStringLiteral("Employees"));
        AddNameField();
        AddNotesField();
        AddIntegerField(QStringLiteral("Age"), QStringLiteral("Age"), {}, 0, 150)
            ->SetMacro(QStringLiteral("AGE"));
        AddIntegerField(QStringLiteral("NoMacro"), QStringLiteral("No macro"), {}, 0, 1);
    }
};

// An in-memory database for the tables of a test (marks tables are
// created through it), recorded calls.
class TableConstructionTest : public ::testing::Test
{
protected:
    // Owns the in-memory database for the whole test. FakeDataBase points to the same object and
    // is what tables are created against. Marks tables made for them are looked up here by name.
    std::unique_ptr<TQelDataBase> DataBase;
    TQelDataBase* FakeDataBase = nullptr;
    QStringList Calls;

    // Hooks are global, so they are reset before each test. The DataFolder hook makes every file
    // path start with "/data", which the expected names such as "/data/Fixture.dat" assume.
    void SetUp() override
    {
        ResetTableHooks();
        DataBase = std::make_unique<TQelDataBase>();
        FakeDataBase = DataBase.get();
        TableHooks().DataFolder = [](TQelDataBase*) { return QStringLiteral("/data"); };
    }
    // Resets each global a test may set: the table hooks, the static Employees pointer and both
    // uniform-card hooks. Without this, a table created in the next test would see the previous
    // test's employees table or callbacks.
    void TearDown() override
    {
        ResetTableHooks();
        TFixtureTable::Employees = nullptr;
        UniFormExecuteAddHook = nullptr;
        UniFormExecuteEditHook = nullptr;
    }

    // Field names in field-index order, so the order in which CreateFields and the standard fields
    // were added can be compared.
    static QStringList Names(TQelCustomTable* ATable)
    {
        QStringList names;
        for (int i = 0; i < ATable->FieldCount(); ++i)
            names << ATable->Fields(i)->FieldName();
        return names;
    }
};

} // namespace

// The registry keeps every Add, even a second one for the same slot, so the count is 3. Find
// returns the first descriptor added for a slot and null for a slot never added. Items is indexed
// in insertion order.
TEST(TableDescriptors, FindAndOrder)
{
    static const TQelTableSlot slotA { "A" };
    static const TQelTableSlot slotB { "B" };
    static const TQelTableSlot slotNever { "Never" };
    TQelTableDescriptors registry;
    TQelTableDescriptor* first = registry.Add(&slotA, TQelTableClass::Of<TNamedTable>(), QStringLiteral("C"),
        QStringLiteral("Clients"), { qtoArchiving });
    registry.Add(
        &slotB, TQelTableClass::Of<TNamedTable>(), QStringLiteral("C"), QStringLiteral("Companies"), {});
    // A duplicate slot. The count grows, but Find still returns the descriptor added first.
    registry.Add(&slotA, TQelTableClass::Of<TNamedTable>(), QStringLiteral("X"), QStringLiteral("Again"), {});
    EXPECT_EQ(registry.Count(), 3);
    EXPECT_EQ(registry.Find(&slotA), first);
    EXPECT_EQ(registry.Find(&slotNever), nullptr);
    EXPECT_EQ(registry.Items(1)->TableName(), QStringLiteral("Companies"));

    // A descriptor creates its table for a database.
    TQelDataBase dataBase;
    // The table is built from the descriptor's own data. The expectations show that its access
    // item name is the descriptor's table name "Clients", that change logging is on and that the
    // version starts at 1.
    TOwnedPtr<TQelTable> table
        = first->TableClass()->CreateEx(&dataBase, first->CharName(), first->TableName(), first->Options());
    EXPECT_EQ(table->ClassName(), QStringLiteral("TNamedTable"));
    EXPECT_TRUE(first->TableClass()->IsInstance(table.get()));
    EXPECT_EQ(table->TableUserAccessItemName(), QStringLiteral("Clients"));
    EXPECT_TRUE(table->LogChanges());
    EXPECT_EQ(table->TableVersion(), 1);

    // Maps a slot to a table instance. Reset drops every mapping, so the lookup then returns null.
    TQelTableSlots tableSlots;
    tableSlots.SetTable(&slotA, table.get());
    EXPECT_EQ(tableSlots.Table(&slotA), table.get());
    tableSlots.Reset();
    EXPECT_EQ(tableSlots.Table(&slotA), nullptr);

    // Static because the registry returns this very address afterwards, so the object must outlive
    // the test.
    static const TQelTableSaveFormatClass format { QStringLiteral("TQelByRowsTableSaveFormat"), nullptr, 0,
        QString(), nullptr };
    // The format registry is global and may already hold entries, so the new one is expected at
    // the index equal to the count before registering.
    const int before = TableSaveFormats().Count();
    RegisterTableSaveFormat(&format);
    EXPECT_EQ(TableSaveFormats().Items(before), &format);
}

// Adding a field that is already present returns its existing index instead of appending. So a, b,
// a gives 0, 1, 0 and a size of 2.
TEST(TableArrays, Helpers)
{
    TOwnedPtr<TNamedTable> table = TQelTable::CreateIndependent<TNamedTable>();
    TQelField* a = table->ID();
    TQelField* b = table->Name();
    TQelFieldDynArray array;
    EXPECT_EQ(AddFieldToArray(array, a), 0);
    EXPECT_EQ(AddFieldToArray(array, b), 1);
    EXPECT_EQ(AddFieldToArray(array, a), 0);
    EXPECT_EQ(array.size(), 2u);
    // The expectations: order does not matter, a repeated field matches a list of the same length
    // that holds it, and lists of different lengths never match.
    EXPECT_TRUE(SameFieldArrays({}, {}));
    EXPECT_TRUE(SameFieldArrays({ a, b }, { b, a }));
    EXPECT_TRUE(SameFieldArrays({ a, a }, { a, b }));
    EXPECT_FALSE(SameFieldArrays({ a }, { a, b }));
    // Removing index 0 (a) shifts b down to index 0.
    DeleteFromFieldArray(array, 0);
    EXPECT_EQ(IndexOfFieldInArray(array, b), 0);
    EXPECT_FALSE(FieldInArray(array, a));
    EXPECT_EQ(IndexOfTableInArray({ table.get() }, table.get()), 0);
    EXPECT_EQ(IfThenStr(false, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("b"));
}

// For each option set, checks the leading fields and their macros in order. ID always comes first,
// then the archive flag ACH, the previous marks PMRN, the marks MR and their names MRN, and then
// Name and Notes. The archive flag and the mark names have empty macros.
TEST_F(TableConstructionTest, StandardFieldOrderWithMarksAndArchiving)
{
    struct TCase
    {
        TQelTableOptions Options;
        QStringList Fields;
        QStringList Macros;
    };
    // For example, with qtoUseMarksTable alone the table starts ID, MR, MRN, Name, Notes, with
    // macros ID, MARKS, empty, NAME, NOTES.
    const TCase cases[] = {
        { { qtoUseMarksTable, qtoUsePrevMarks, qtoArchiving },
            { "ID", "ACH", "PMRN", "MR", "MRN", "Name", "Notes" },
            { "ID", "", "MARKS.PREV", "MARKS", "", "NAME", "NOTES" } },
        { { qtoUseMarksTable }, { "ID", "MR", "MRN", "Name", "Notes" },
            { "ID", "MARKS", "", "NAME", "NOTES" } },
        { { qtoArchiving }, { "ID", "ACH", "Name", "Notes" }, { "ID", "", "NAME", "NOTES" } },
        { {}, { "ID", "Name", "Notes" }, { "ID", "NAME", "NOTES" } },
    };
    for (const TCase& c : cases) {
        // No employees table: the fixture declares no references to it.
        TOwnedPtr<TFixtureTable> table = TQelTable::CreateEx<TFixtureTable>(
            FakeDataBase, QStringLiteral("F"), QStringLiteral("Fixture"), c.Options);
        // Only the standard prefix is compared. The fixture's own fields such as Parent, At and
        // Flag follow it.
        QStringList names = Names(table.get()).mid(0, c.Fields.size());
        EXPECT_EQ(names, c.Fields);
        QStringList macros;
        for (int i = 0; i < c.Fields.size(); ++i)
            macros << table->Fields(i)->Macro();
        EXPECT_EQ(macros, c.Macros);
        EXPECT_EQ(table->DataFields(0), table->ID());
        EXPECT_EQ(table->ID()->Options(),
            (TQelFieldOptions { foLowLevel, foReadOnly, foRequired, foNoDuplicate, foFixed }));
        EXPECT_EQ(table->ID()->Caption(), L(u"Identifier", u"Идентификатор записи"));
        EXPECT_EQ(
            static_cast<TQelField*>(table->DisplayNameField()), table->FieldByName(QStringLiteral("Name")));
        // Lookup by name is case-sensitive: "name" finds nothing, although the field is "Name".
        EXPECT_EQ(table->FieldByName(QStringLiteral("name")), nullptr);
        EXPECT_EQ(table->FieldByMacro(QStringLiteral("NOTES")), table->FieldByName(QStringLiteral("Notes")));
        // Archiving adds two files to the main one. File 2 is named FixtureArch2.dat and, unlike
        // file 0, is not loaded when the table opens.
        EXPECT_EQ(table->Files()->Count(), c.Options.Contains(qtoArchiving) ? 3 : 1);
        EXPECT_EQ(table->Files()->Files(0)->LocalFileName(), QStringLiteral("/data/Fixture.dat"));
        EXPECT_TRUE(table->Files()->Files(0)->NeedLoad());
        // Data files share the folder and base name but use the .dax extension.
        EXPECT_EQ(table->DataFiles()->GenerateFileName(0), QStringLiteral("/data/Fixture.dax"));
        if (c.Options.Contains(qtoArchiving)) {
            EXPECT_EQ(table->Files()->Files(2)->LocalFileName(), QStringLiteral("/data/FixtureArch2.dat"));
            EXPECT_FALSE(table->Files()->Files(2)->NeedLoad());
            EXPECT_EQ(table->InArchive()->Caption(), L(u"In archive", u"В архиве"));
            EXPECT_EQ(
                table->InArchive()->Options(), (TQelFieldOptions { foLowLevel, foReadOnly, foNoDuplicate }));
        }
        if (c.Options.Contains(qtoUseMarksTable)) {
            ASSERT_NE(table->MarksTable(), nullptr);
            EXPECT_EQ(table->Marks()->Caption(), L(u"Marks", u"Метки"));
            EXPECT_EQ(table->Marks()->Options(),
                (TQelFieldOptions { foHidden, foRefsUnique, foRefsCheck, foFilter }));
            EXPECT_EQ(table->Marks()->RefTo(), table->MarksTable());
            EXPECT_EQ(table->MarkNames()->Caption(), L(u"Marks", u"Метки"));
            EXPECT_EQ(table->MarkNames()->Description(),
                L(u"Marks set for the record. You can set multiple marks on a single record at once.",
                    u"Метки, установленные для записи. На одну запись можно установить сразу несколько "
                    u"меток."));
            EXPECT_EQ(table->MarksTable()->TableCaption(), L(u"Marks for Fixture", u"Метки для Fixture"));
            EXPECT_EQ(table->MarksTable()->TableUserAccessItemName(), QStringLiteral("Fixture"));
        } else {
            EXPECT_EQ(table->Marks(), nullptr);
        }
        EXPECT_EQ(table->Name()->Options(),
            (TQelFieldOptions { foRequired, foKey, foFixed, foUseInFacadeSearch, foIsMajorName,
                foShowInEditFormCaption, foWidthLonger, foShowInSelectForm, foTrimLeft, foTrimRight,
                foRemoveDoubleSpaces, foUniFormWidthFull }));
        EXPECT_EQ(table->Notes()->Caption(), L(u"Notes", u"Комментарий"));
        EXPECT_EQ(table->Notes()->Description(),
            L(u"Here you can specify any information.",
                u"В комментарии указывается произвольная информация."));
    }
    // The marks tables were made through the database.
    auto* marks = dynamic_cast<TMarksTable*>(DataBase->TableByName(QStringLiteral("FixtureMarks")));
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(marks->CharName(), QStringLiteral("Y"));
    EXPECT_EQ(marks->Options(), (TQelTableOptions { qtoAllowImport, qtoSmallDictionary }));
    // The archive flag's caption as either language reads it.
    const struct
    {
        uint16_t Language;
        const char16_t* Caption;
    } captions[] = { { LangEnglishUS, u"In archive" }, { LangRussian, u"В архиве" } };
    for (const auto& c : captions) {
        // The table is built while this language is active, and its archive caption must equal
        // that language's fixed text. So the caption is taken in the active language at
        // construction.
        const TActiveLanguage language(c.Language);
        TOwnedPtr<TFixtureTable> table = TQelTable::CreateEx<TFixtureTable>(
            FakeDataBase, QStringLiteral("F"), QStringLiteral("Fixture"), TQelTableOptions { qtoArchiving });
        EXPECT_EQ(table->InArchive()->Caption().toStdString(), QString::fromUtf16(c.Caption).toStdString());
    }
}

TEST_F(TableConstructionTest, IndependentTable)
{
    // A table used as the marks table of another. Its access item name is set beforehand so the
    // test can see that sharing leaves it unchanged.
    TOwnedPtr<TNamedTable> marks = TQelTable::CreateIndependent<TNamedTable>();
    marks->SetTableUserAccessItemName(QStringLiteral("Own"));
    TOwnedPtr<TFixtureTable> table
        = TQelTable::CreateIndependent<TFixtureTable>({ qtoUseMarksTable }, marks.get());
    // Independent tables get generated names, "IndpTbl" followed by digits, and two of them never
    // get the same one.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^IndpTbl\\d+$")).match(table->TableName()).hasMatch());
    EXPECT_NE(table->TableName(), marks->TableName());
    // No table files and no data files: an independent table writes nothing to the data folder.
    EXPECT_EQ(table->Files()->Count(), 0);
    EXPECT_EQ(table->DataFiles()->Count(), 0);
    // Its ID is hidden rather than low-level, unlike a database table's ID.
    EXPECT_TRUE(table->ID()->HasOption(foHidden));
    EXPECT_FALSE(table->ID()->HasOption(foLowLevel));
    // The marks table passed in is used as it is, and the Marks field points at it.
    EXPECT_EQ(table->MarksTable(), marks.get());
    EXPECT_EQ(table->Marks()->RefTo(), marks.get());
    // Creation leaves exactly one reference.
    EXPECT_EQ(table->RefCount(), 1);
    EXPECT_TRUE(Calls.isEmpty()); // no marks table was created
    // The shared marks table is left as it is.
    EXPECT_EQ(marks->TableUserAccessItemName(), QStringLiteral("Own"));
    EXPECT_EQ(marks->TableCaption(), QStringLiteral("Named"));
    // An independent table keeps its rights: no session is asked.
    EXPECT_TRUE(table->UserHasReadAccess());
}

TEST_F(TableConstructionTest, InvitedFields)
{
    TOwnedPtr<TEmployeesTestTable> employees = TQelTable::CreateEx<TEmployeesTestTable>(
        FakeDataBase, QStringLiteral("P"), QStringLiteral("Persons"));
    // Must be set before CreateIndependent, because CreateFields reads it to add Emp and Emps.
    // Each of those then gets invited fields named after the referencing field plus "_" plus the
    // external field.
    TFixtureTable::Employees = employees.get();
    TOwnedPtr<TFixtureTable> table = TQelTable::CreateIndependent<TFixtureTable>();
    const QStringList names = Names(table.get());
    EXPECT_TRUE(names.contains(QStringLiteral("Emp_Name")));
    EXPECT_TRUE(names.contains(QStringLiteral("Emp_Notes")));
    EXPECT_TRUE(names.contains(QStringLiteral("Emp_Age")));
    EXPECT_FALSE(names.contains(QStringLiteral("Emp_NoMacro")));
    // ID is never invited.
    EXPECT_FALSE(names.contains(QStringLiteral("Emp_ID")));
    // A reference to its own table invites nothing.
    EXPECT_FALSE(names.contains(QStringLiteral("Parent_Name")));

    // An invited field records the reference that brought it, the external field and a level of 1.
    // Its macro joins both macros (EMP.NAME), and its caption is the reference caption, a colon,
    // then the external caption.
    TQelField* name = table->FieldByName(QStringLiteral("Emp_Name"));
    EXPECT_EQ(name->InvitedByOwnField(), table->Emp);
    EXPECT_EQ(name->InvitedExternalField(), employees->Name());
    EXPECT_EQ(name->InviteLevel(), 1);
    EXPECT_EQ(name->Macro(), QStringLiteral("EMP.NAME"));
    EXPECT_EQ(name->Caption(), QStringLiteral("Employee: ") + L(u"Name", u"Наименование"));
    // The display-name field stays writable; keys and the like are removed.
    EXPECT_FALSE(name->HasOption(foReadOnly));
    EXPECT_TRUE(name->HasOption(foDuplicatedValues));
    EXPECT_FALSE(name->HasOption(foKey));
    EXPECT_FALSE(name->HasOption(foShowInSelectForm));

    // The external Notes is invited read-only, keeps the memo class, and has its description
    // prefixed the same way as captions.
    TQelField* notes = table->FieldByName(QStringLiteral("Emp_Notes"));
    EXPECT_TRUE(notes->HasOption(foReadOnly));
    EXPECT_EQ(notes->Description(),
        QStringLiteral("Employee: ")
            + L(u"Here you can specify any information.",
                u"В комментарии указывается произвольная информация."));
    EXPECT_EQ(notes->ClassName(), QStringLiteral("TQelMemoField"));

    // An invited field keeps its external type and limits; here the maximum is still 150.
    auto* age = dynamic_cast<TQelIntegerField*>(table->FieldByName(QStringLiteral("Emp_Age")));
    ASSERT_NE(age, nullptr);
    EXPECT_EQ(age->MaxValue(), 150);
    EXPECT_EQ(age->Macro(), QStringLiteral("EMP.AGE"));
    // Over a list of references every invited field is a text.
    EXPECT_EQ(table->FieldByName(QStringLiteral("Emps_Age"))->ClassName(), QStringLiteral("TQelStringField"));
    // The expectation is that AddFieldLike on a reference field yields no field.
    EXPECT_EQ(table->AddFieldLike(table->Emp, QStringLiteral("X"), false, {}, QString()), nullptr);
}

TEST_F(TableConstructionTest, AccessChecks)
{
    TOwnedPtr<TFixtureTable> table
        = TQelTable::CreateEx<TFixtureTable>(FakeDataBase, QStringLiteral("F"), QStringLiteral("Fixture"));
    // Before any RefreshUserAccess the table allows reading. The refresh with no session hook set
    // then denies both read and write.
    EXPECT_TRUE(table->CheckReadAccess(false));
    table->RefreshUserAccess(); // the empty session grants nothing
    EXPECT_FALSE(table->CheckReadAccess(false));
    EXPECT_FALSE(table->CheckWriteAccess(false));
    // With true as its argument the check throws instead of returning false. The message names the
    // table and follows the UI language.
    try {
        table->CheckReadAccess(true);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(),
            L(u"You don't have access to view Fixture", u"У вас нет прав на просмотр таблицы Fixture"));
    }
    try {
        table->CheckWriteAccess(true);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(),
            L(u"You don't have access to change Fixture", u"У вас нет прав на изменение таблицы Fixture"));
    }

    // Grants read for any table and records each table it was asked about. Only the read side is
    // overridden, and the expectations show write staying denied. The addits it returns have
    // OwnerOnly set.
    struct TReaderSession : IQelUserSession
    {
        TAccessItemAddits Addits;
        mutable QList<TQelCustomTable*> Asked;
        bool HasReadAccess(TQelCustomTable* ATable) const override
        {
            Asked << ATable;
            return true;
        }
        const TAccessItemAddits* GetReadAccessItemAddits(TQelCustomTable*) const override { return &Addits; }
    } session;
    session.Addits.SetOwnerOnly(true);
    // The hook returns the local session by reference. TearDown's hook reset keeps it from being
    // used after this test.
    TableHooks().UserSession = [&session]() -> IQelUserSession* { return &session; };
    table->RefreshUserAccess();
    // One refresh asks the session exactly once, about this table.
    EXPECT_EQ(session.Asked, QList<TQelCustomTable*> { table.get() });
    EXPECT_TRUE(table->CheckReadAccess(true));
    // With OwnerOnly in the read addits, a plain read check passes while the call with the second
    // argument true reports false.
    EXPECT_FALSE(table->CheckReadAccess(false, true));
    ASSERT_NE(table->UserReadAccessItemAddits(), nullptr);
    EXPECT_TRUE(table->UserReadAccessItemAddits()->OwnerOnly());
    EXPECT_EQ(table->UserWriteAccessItemAddits(), nullptr);
    EXPECT_FALSE(table->CheckWriteAccess(false));
}

// FieldChangeTexts returns whether a change would be logged and fills the old and new texts. Times
// are compared to the minute: 10:15:20 to 10:15:50 is not logged, while 10:15:20 to 10:16:00 is
// logged as "10:15" to "10:16".
TEST_F(TableConstructionTest, FieldChangeTexts)
{
    TOwnedPtr<TFixtureTable> table = TQelTable::CreateIndependent<TFixtureTable>();
    QString oldText, newText;
    // A change within one minute is not logged.
    EXPECT_FALSE(table->FieldChangeTexts(table->Time, Variant::FromDate(EncodeTime(10, 15, 20, 0)),
        Variant::FromDate(EncodeTime(10, 15, 50, 0)), oldText, newText));
    EXPECT_TRUE(table->FieldChangeTexts(table->Time, Variant::FromDate(EncodeTime(10, 15, 20, 0)),
        Variant::FromDate(EncodeTime(10, 16, 0, 0)), oldText, newText));
    EXPECT_EQ(oldText, QStringLiteral("10:15"));
    EXPECT_EQ(newText, QStringLiteral("10:16"));

    // False is written as an empty text and true as the localized "Yes".
    EXPECT_TRUE(table->FieldChangeTexts(table->Flag, Variant(false), Variant(true), oldText, newText));
    EXPECT_EQ(oldText, QString());
    EXPECT_EQ(newText, L(u"Yes", u"Да"));

    // Texts longer than 255 characters are cut to the first 255 and followed by "...". Here 300
    // 'a' characters give 255 of them and the dots.
    const QString longText(300, QLatin1Char('a'));
    EXPECT_TRUE(table->FieldChangeTexts(table->Text, Variant::Null(), Variant(longText), oldText, newText));
    EXPECT_EQ(newText, QString(255, QLatin1Char('a')) + QStringLiteral("..."));
    // The cut never splits a surrogate pair.
    const QString withPair
        = QString(254, QLatin1Char('b')) + QString::fromUtf8("\xF0\x9F\x98\x80") + longText;
    table->FieldChangeTexts(table->Text, Variant::Null(), Variant(withPair), oldText, newText);
    EXPECT_EQ(newText, QString(254, QLatin1Char('b')) + QStringLiteral("..."));

    // 1 is logged by its item name. 3 has no item, so its text is empty while the change is still
    // logged.
    EXPECT_TRUE(table->FieldChangeTexts(table->Kind, Variant(1), Variant(3), oldText, newText));
    EXPECT_EQ(oldText, QStringLiteral("One"));
    EXPECT_EQ(newText, QString());

    // References are logged by the display names of the records.
    table->AppendWithID(QStringLiteral("AB"));
    table->Name()->SetValue(QStringLiteral("Abe"));
    table->Post();
    EXPECT_TRUE(table->FieldChangeTexts(
        table->Self, Variant(QStringLiteral("XY")), Variant(QStringLiteral("AB")), oldText, newText));
    EXPECT_EQ(oldText, L(u"(record not found)", u"(запись не найдена)"));
    EXPECT_EQ(newText, QStringLiteral("Abe"));

    // The hidden ID is not logged; a password is logged without texts.
    EXPECT_FALSE(table->FieldChangeTexts(
        table->ID(), Variant(QStringLiteral("A")), Variant(QStringLiteral("B")), oldText, newText));
    // With foPassword the change is still logged, but both texts are left empty.
    table->Text->SetOptions({ foPassword });
    EXPECT_TRUE(table->FieldChangeTexts(
        table->Text, Variant(QStringLiteral("x")), Variant(QStringLiteral("y")), oldText, newText));
    EXPECT_TRUE(oldText.isEmpty() && newText.isEmpty());
}

TEST_F(TableConstructionTest, NewRecordValuesAndHooks)
{
    TOwnedPtr<TFixtureTable> table = TQelTable::CreateEx<TFixtureTable>(FakeDataBase, QStringLiteral("F"),
        QStringLiteral("Fixture"), { qtoUseMarksTable, qtoRecordsOwning, qtoEditByUniForm });
    // New records get the marks enabled for them that are actual on the
    // local date, in the marks table's order.
    auto* marks = dynamic_cast<TMarksTable*>(table->MarksTable());
    ASSERT_NE(marks, nullptr);
    // The marks table is held referenced while it is filled and read, and released after.
    marks->IncRefCount();
    const struct
    {
        const char* ID;
        bool Enabled;
        TDateTime From, To;
    } items[] = { { "M1", true, 1, 0 }, { "M2", true, 90, 0 }, { "M3", false, 1, 0 }, { "M4", true, 1, 100 },
        { "M5", true, 102, 0 }, { "M6", true, 1, 101 } };
    for (const auto& item : items) {
        marks->AppendWithID(QString::fromLatin1(item.ID));
        marks->Name()->SetValue(QString::fromLatin1(item.ID));
        marks->EnabledForNewRecords()->SetValue(item.Enabled);
        marks->ActualFrom()->SetValue(item.From);
        // A zero To leaves the period open-ended, so ActualTo is set only when given.
        if (item.To)
            marks->ActualTo()->SetValue(item.To);
        marks->Post();
    }
    Variant value;
    // Of the two times, the date 101.0 and time 0.5 below both come from 101.5. So the creation
    // date and time split the second argument into its whole day and its fraction.
    table->GetNewRecordFieldValue(table->Marks(), value, 100.25, 101.5);
    EXPECT_EQ(VariantToIDs(value), (TIDs { "M1", "M2", "M6" }));
    marks->DecRefCount();
    // The creation date comes from the local time unless stored as GMT.
    table->GetNewRecordFieldValue(table->CreateDateTime()->Date(), value, 100.25, 101.5);
    EXPECT_EQ(value.AsDate(), 101.0);
    table->GetNewRecordFieldValue(table->CreateDateTime()->Time(), value, 100.25, 101.5);
    EXPECT_EQ(value.AsDate(), 0.5);
    EXPECT_EQ(table->CreateDateTime()->Date()->Macro(), QStringLiteral("CREATEDATE"));
    EXPECT_EQ(table->CreateDateTime()->Time()->Description(),
        L(u"The time when the record was entered in the database.",
            u"Время занесения записи в базу данных."));

    // The uniform card's routines are reached through the table's hooks.
    const TAddFormParams* seen = nullptr;
    // The hook keeps the address it was given. The test expects that address to be the caller's
    // params, so the table hands the same object through.
    UniFormExecuteAddHook = [&seen](const TAddFormParams& AParams) {
        seen = &AParams;
        return true;
    };
    TAddFormParams params = TAddFormParams::Create(table.get());
    params.AddInitialValue(table->Flag, Variant(true));
    // With qtoEditByUniForm the table returns a non-empty add routine. Calling it reaches
    // UniFormExecuteAddHook and returns the hook's result.
    ASSERT_TRUE(bool(table->AddFormExecute()));
    EXPECT_TRUE(table->AddFormExecute()(params));
    EXPECT_EQ(seen, &params);
    TID edited;
    // The edit routine passes the record ID it was created with on to UniFormExecuteEditHook.
    UniFormExecuteEditHook = [&edited](const TEditFormParams& AParams) { edited = AParams.RecordID; };
    table->EditFormExecute()(TEditFormParams::Create(table.get(), QStringLiteral("R1")));
    EXPECT_EQ(edited, QStringLiteral("R1"));
    // The filters of the lists are stored, never touched.
    int dummyFilters = 0;
    auto* filters = reinterpret_cast<TGridFilters*>(&dummyFilters);
    table->SetGridFilters(filters);
    EXPECT_EQ(table->GridFilters(), filters);
}

TEST_F(TableConstructionTest, OwnerFieldsAndModules)
{
    TOwnedPtr<TEmployeesTestTable> employees = TQelTable::CreateEx<TEmployeesTestTable>(
        FakeDataBase, QStringLiteral("P"), QStringLiteral("Persons"));
    // With qtoRecordsOwning the table asks this hook for the employees table. The owner's ID field
    // OWID references what the hook returns.
    TableHooks().EmployeesTable = [&employees](TQelDataBase*) -> TQelTable* { return employees.get(); };
    TOwnedPtr<TNamedTable> table = TQelTable::CreateEx<TNamedTable>(
        FakeDataBase, QStringLiteral("N"), QStringLiteral("Owned"), { qtoRecordsOwning });
    // The owner fields are not among the leading ID and Name.
    EXPECT_EQ(Names(table.get()).mid(0, 2), (QStringList { "ID", "Name" }));
    ASSERT_NE(table->OwnerEmployee(), nullptr);
    EXPECT_EQ(table->OwnerEmployee()->ID()->FieldName(), QStringLiteral("OWID"));
    EXPECT_EQ(table->OwnerEmployee()->ID()->Macro(), QStringLiteral("OWNEREMPLOYEE"));
    EXPECT_EQ(table->OwnerEmployee()->ID()->RefTo(), employees.get());
    EXPECT_EQ(table->OwnerName()->Macro(), QStringLiteral("OWNER"));
    EXPECT_EQ(table->OwnerName()->Caption(), L(u"Owner", u"Создатель/владелец"));
    EXPECT_EQ(
        table->OwnerName()->Options(), (TQelFieldOptions { foReadOnly, foHideByDefault, foWidthLonger }));

    // Captured by reference, so changing enabled changes what the next UpdateActiveByModules sees.
    QList<int> enabled;
    TableHooks().EnabledModules = [&enabled](TQelDataBase*) { return enabled; };
    // After NeedModule(7) the table and its fields are active only while module 7 is among the
    // enabled ones. The list is empty at first, so both become inactive.
    table->NeedModule(7);
    table->UpdateActiveByModules();
    EXPECT_FALSE(table->Active());
    EXPECT_FALSE(table->Name()->ActiveByModules());
    enabled = { 7 };
    table->UpdateActiveByModules();
    EXPECT_TRUE(table->Active());
    EXPECT_TRUE(table->Name()->ActiveByModules());
}

namespace {

// A table whose record date comes from the "CR" cell, from "ActualFrom" or
// from nothing, and which may carry user-data fields.
class TDatedTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    // Read inside CreateFields, so they must be set before the table is created. TDatedFlags sets
    // them for a scope and clears them on destruction, so tables created afterwards get only the
    // Name field.
    static inline bool WithPeriod = false;
    static inline bool WithUserData = false;

protected:
    TDatedTable() = default;
    void CreateFields() override
    {
        AddNameField();
        if (WithPeriod)
            AddActualPeriodFields();
        if (WithUserData)
            AddUserDataFields(QStringLiteral("OrdersMeta"));
    }
};

struct TDatedFlags
{
    TDatedFlags(bool APeriod, bool AUserData)
    {
        TDatedTable::WithPeriod = APeriod;
        TDatedTable::WithUserData = AUserData;
    }
    ~TDatedFlags()
    {
        TDatedTable::WithPeriod = false;
        TDatedTable::WithUserData = false;
    }
};

// Counts calls of FreeTestImageList, which is how the image test sees whether and how often a
// table freed its list.
int FreedImageLists = 0;
void FreeTestImageList(TCustomImageList*)
{
    ++FreedImageLists;
}

} // namespace

TEST_F(TableConstructionTest, CurrentRecordDateFromCreationThenActualFrom)
{
    struct TCase
    {
        // The expected date follows from which fields exist. With owning and a period, the
        // creation date 45000 is taken over ActualFrom 45010. Without owning, ActualFrom gives
        // 45010. With neither, the date is 0. The creation time 0.25 never enters the result.
        bool Owning, Period;
        double Expected;
    };
    // "CR" wins over "ActualFrom"; without either the date is 0.
    for (const TCase& c :
        { TCase { true, true, 45000 }, TCase { false, true, 45010 }, TCase { false, false, 0 } }) {
        SCOPED_TRACE(testing::Message() << c.Owning << c.Period);
        TDatedFlags flags(c.Period, false);
        TOwnedPtr<TDatedTable> table = TQelTable::CreateIndependent<TDatedTable>(c.Owning
                ? TQelTableOptions { qtoRecordsOwning, qtoNoDataBaseDependent }
                : TQelTableOptions { qtoNoDataBaseDependent });
        table->Append();
        table->Name()->SetValue(QStringLiteral("A"));
        // Only an owning table has creation fields and only a period table has ActualFrom, so each
        // is filled only when present.
        if (table->CreateDateTime()) {
            table->CreateDateTime()->Date()->SetValue(45000);
            table->CreateDateTime()->Time()->SetValue(0.25);
        }
        if (table->ActualFrom())
            table->ActualFrom()->SetValue(45010);
        table->Post();
        EXPECT_EQ(table->CurrentRecordDate(), c.Expected);
        EXPECT_EQ(table->CurrentDataFileDate(), c.Expected);
    }
}

TEST_F(TableConstructionTest, UpdateByGeneralValuesReadsTheUserDataConfigurationThroughTheHook)
{
    QStringList asked;
    QString configuration = QStringLiteral("<UserDataMeta><Item2 Caption=\"Car\"/></UserDataMeta>");
    // Records each query as table name plus key, and returns whatever configuration holds at the
    // moment of the call.
    TableHooks().GeneralValue = [&](TQelCustomTable* ATable, const TID& AKey) {
        asked << ATable->TableName() + u' ' + AKey;
        return configuration;
    };
    {
        // Without user-data fields the general values are not asked.
        TOwnedPtr<TDatedTable> plain = TQelTable::CreateIndependent<TDatedTable>();
        plain->UpdateByGeneralValues();
        EXPECT_TRUE(asked.isEmpty());
    }
    // The key asked is the one passed to AddUserDataFields, "OrdersMeta". An entry Item2 in the
    // configuration activates and captions Fields(1), one index lower.
    TDatedFlags flags(false, true);
    TOwnedPtr<TDatedTable> table = TQelTable::CreateIndependent<TDatedTable>();
    ASSERT_NE(table->UserDataFields(), nullptr);
    EXPECT_FALSE(table->UserDataFields()->Fields(1)->Active());
    table->UpdateByGeneralValues();
    EXPECT_EQ(asked, QStringList { table->TableName() + QStringLiteral(" OrdersMeta") });
    EXPECT_TRUE(table->UserDataFields()->Fields(1)->Active());
    EXPECT_EQ(table->UserDataFields()->Fields(1)->Caption(), QStringLiteral("Car"));
    // An empty value switches the fields off again.
    configuration.clear();
    table->UpdateByGeneralValues();
    EXPECT_FALSE(table->UserDataFields()->Fields(1)->Active());
    // Without the hook the configuration is empty as well.
    TableHooks().GeneralValue = nullptr;
    configuration = QStringLiteral("<UserDataMeta><Item1 Caption=\"X\"/></UserDataMeta>");
    table->UpdateByGeneralValues();
    EXPECT_FALSE(table->UserDataFields()->Fields(0)->Active());
}

TEST_F(TableConstructionTest, Images24AreFreedWithTheTableOnlyWhenOwned)
{
    // The engine never looks into the list: a stand-in address serves.
    static int ListStandIn = 0;
    auto* list1 = reinterpret_cast<TCustomImageList*>(&ListStandIn);
    auto* list2 = reinterpret_cast<TCustomImageList*>(&FreedImageLists);
    FreedImageLists = 0;
    {
        TOwnedPtr<TNamedTable> table = TQelTable::CreateIndependent<TNamedTable>();
        EXPECT_EQ(table->Images24(), nullptr);
        // Given no freeing function, the table does not own the list and does not free it on
        // destruction.
        table->SetImages24(list1);
        EXPECT_FALSE(table->OwnImages());
    }
    EXPECT_EQ(FreedImageLists, 0);
    {
        TOwnedPtr<TNamedTable> table = TQelTable::CreateIndependent<TNamedTable>();
        // A freeing function makes the table own the list. Setting the same list again frees
        // nothing. Setting another one frees the owned list once, and destroying the table frees
        // the current one, which brings the count to 2.
        table->SetImages24(list1, FreeTestImageList);
        EXPECT_TRUE(table->OwnImages());
        // Setting the same list again keeps it; another one frees the owned one.
        table->SetImages24(list1, FreeTestImageList);
        EXPECT_EQ(FreedImageLists, 0);
        table->SetImages24(list2, FreeTestImageList);
        EXPECT_EQ(FreedImageLists, 1);
        EXPECT_EQ(table->Images24(), list2);
    }
    EXPECT_EQ(FreedImageLists, 2);
}
