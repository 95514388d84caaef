/*
 * Tests the employees table of a database opened by the general fixture: the record seeded into a
 * new database, the table's names, images and options, the order and captions of its medical
 * certificate fields, module-dependent activation of one flag, its marks table, the owner hook
 * that finds it, and how a layout stored in general value "92" activates and captions an Info
 * field. Each test opens the database through the fixture and reaches the table by its slot
 * through Employees().
 */
#include "model/unEmployees.h"

#include "GeneralTestSupport.h"
#include "common/cuKnot.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "model/unGen.h"

namespace {

class EmployeesTest : public GeneralDataBaseFixture
{
protected:
    // dynamic_cast yields nullptr when the slot holds another table class, which the first test
    // asserts against.
    TEmployeesTable* Employees() { return dynamic_cast<TEmployeesTable*>(Base->Table(&EmployeesTableSlot)); }
};

} // namespace

TEST_F(EmployeesTest, NewDataBaseHasOneActualEmployeeAndJournalsNothing)
{
    // The seeded name is compared in Russian, so the language is set before Open and
    // FillInitialRecords.
    Localization().SetActiveLanguage(LangRussian);
    int journaled = 0;
    Open();
    // The hook is installed after Open and before the initial fill, so it counts only journal
    // entries made by FillInitialRecords; the test expects none.
    Base->OnLogUserAction = [&journaled](int, TQelTable*, const TID&, const QString&) { ++journaled; };
    FillInitialRecords();
    TEmployeesTable* employees = Employees();
    ASSERT_NE(employees, nullptr);
    EXPECT_EQ(employees->TableName(), QStringLiteral("Persons"));
    // The read bracket spans the navigation and is ended before the journal and transaction files
    // are checked.
    TReadBracket read(employees);
    ASSERT_EQ(employees->RecordCount(), 1);
    employees->First();
    EXPECT_EQ(employees->Cur(), QStringLiteral("1"));
    EXPECT_EQ(employees->Name()->Value(), QStringLiteral("Директоров А.А."));
    EXPECT_EQ(employees->ActualFrom()->Value(), EncodeDate(2015, 1, 22));
    // A null ActualTo leaves the record open-ended, which is why it is still actual on the far
    // date checked below.
    EXPECT_TRUE(employees->ActualTo()->IsNull());
    for (TQelCustomDataCell* cell :
        std::initializer_list<TQelCustomDataCell*> { employees->Phone, employees->Email,
            employees->PassportKind, employees->Gender, employees->Birthday, employees->Notes() })
        EXPECT_TRUE(cell->IsNull());
    EXPECT_TRUE(employees->CurrentIsActualOnDate(EncodeDate(2030, 1, 1), false));
    read.End();
    EXPECT_EQ(journaled, 0);
    // Seeding the initial records writes no transaction files.
    EXPECT_TRUE(TransactionFiles().isEmpty());
}

TEST_F(EmployeesTest, TableAndItsMainFields)
{
    Open();
    TEmployeesTable* employees = Employees();
    EXPECT_EQ(employees->CharName(), QStringLiteral("P"));
    EXPECT_EQ(employees->ImageIndex(), 2);
    EXPECT_EQ(employees->ImageIndex40(), 58);
    EXPECT_EQ(employees->TableCaption(), QStringLiteral("Персонал"));
    EXPECT_TRUE(employees->TableDescription().startsWith(QStringLiteral("Таблица содержит данные обо всех")));
    EXPECT_EQ(employees->TableUserAccessItemName(), QStringLiteral("Persons"));
    EXPECT_FALSE(employees->LogChanges());
    EXPECT_TRUE(employees->Options().Contains(qtoUseMarksTable));

    struct Case
    {
        const char* Name;
        const char* Caption;
        const char* ControlCaption;
        const char* Macro;
    };
    const Case cases[] = {
        { "MedicineNumber", "Серия и номер медсправки", "Серия и номер", "MEDNUMBER" },
        { "MedicineFrom", "Дата выдачи медсправки", "Дата выдачи", "MEDFROM" },
        { "MedicineTo", "Срок действия медсправки", "Срок действия", "MEDTO" },
        { "HideInEmployeeWorkSchedule", "Не показывать в графике работы персонала",
            "Не показывать в графике работы персонала", "" },
    };
    // Starting from the index of Relations, every listed field must come after the one before it,
    // so the loop checks both presence and order.
    int previous = employees->FieldIndex(QStringLiteral("Relations"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TQelField* field = employees->FieldByName(QString::fromUtf8(c.Name));
        ASSERT_NE(field, nullptr);
        EXPECT_GT(field->FieldIndex(), previous);
        previous = field->FieldIndex();
        EXPECT_EQ(field->Caption(), QString::fromUtf8(c.Caption));
        EXPECT_EQ(field->ControlCaption(), QString::fromUtf8(c.ControlCaption));
        EXPECT_EQ(field->Macro(), QString::fromUtf8(c.Macro));
        // Only fields with a non-empty macro carry the certificate description path; the last case
        // has an empty macro and is skipped.
        if (*c.Macro) {
            EXPECT_EQ(field->CustomMacroDescriptionsPath(), QStringLiteral("Медицинская справка"));
        }
    }
    EXPECT_TRUE(employees->MedicineNumber->HasOption(foRemoveDoubleSpaces));
    EXPECT_NE(employees->FieldByName(QStringLiteral("MedicineFromWD")), nullptr);
    EXPECT_TRUE(employees->HideInEmployeeWorkSchedule->HasOption(foHideByDefault));
    ASSERT_NE(employees->UserDataFields(), nullptr);
    EXPECT_EQ(employees->UserDataFields()->GeneralValuesMeta(), QStringLiteral("92"));
    // The Info fields follow the checked block, and the last of them still precedes Notes.
    EXPECT_GT(employees->FieldIndex(QStringLiteral("Info1")), previous);
    EXPECT_LT(
        employees->FieldIndex(QStringLiteral("Info24")), employees->FieldIndex(QStringLiteral("Notes")));
}

TEST_F(EmployeesTest, WorkScheduleFlagNeedsItsModule)
{
    Open();
    TEmployeesTable* employees = Employees();
    // With only this module number enabled, the schedule flag is inactive while the medicine
    // number stays active.
    Base->SetEnabledModules({ 16777216 });
    EXPECT_FALSE(employees->HideInEmployeeWorkSchedule->Active());
    EXPECT_TRUE(employees->MedicineNumber->Active());
    // Module 640 is the need that the GenTest cases list for the work-schedule settings, and
    // enabling it activates the flag.
    Base->SetEnabledModules({ 640 });
    EXPECT_TRUE(employees->HideInEmployeeWorkSchedule->Active());
}

TEST_F(EmployeesTest, MarksTableIsEmployeeGroups)
{
    Open();
    TQelTable* marks = Employees()->MarksTable();
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(marks->TableName(), QStringLiteral("EmployeeGroups"));
    EXPECT_EQ(marks->CharName(), QStringLiteral("P1"));
    EXPECT_TRUE(marks->Options().Contains(qtoAllowImport));
    EXPECT_TRUE(marks->Options().Contains(qtoSmallDictionary));
    EXPECT_NE(Employees()->FieldByName(QStringLiteral("Groups")), nullptr);
}

TEST_F(EmployeesTest, OwnerFieldsFindTheEmployeesTable)
{
    Open();
    ASSERT_TRUE(TableHooks().EmployeesTable);
    EXPECT_EQ(TableHooks().EmployeesTable(Base.get()), Employees());
    // A null database yields no table instead of a lookup.
    EXPECT_EQ(TableHooks().EmployeesTable(nullptr), nullptr);
}

TEST_F(EmployeesTest, LayoutInGeneralValue92ShowsAUserDefinedField)
{
    OpenNew();
    TEmployeesTable* employees = Employees();
    TQelField* info2 = employees->FieldByName(QStringLiteral("Info2"));
    // Without a stored layout the user-defined field starts inactive.
    EXPECT_FALSE(info2->Active());

    // Item2 of the UserData knot maps to Info2: with Kind 0 and a caption, storing the layout text
    // under key "92" activates Info2 with that caption, while Info1, absent from the layout, stays
    // inactive.
    TOwnedPtr<TKnot> layout = TKnot::CreateEx(QStringLiteral("UserData"));
    TKnot* item = layout->AddKnot(QStringLiteral("Item2"));
    item->WriteInt(QStringLiteral("Kind"), 0);
    item->WriteStr(QStringLiteral("Caption"), QStringLiteral("Табельный номер"));
    auto* values = dynamic_cast<TGeneralValuesTable*>(Base->Table(&GeneralValuesTableSlot));
    values->SetValues(QStringLiteral("92"), layout->AsText());

    EXPECT_TRUE(info2->Active());
    EXPECT_EQ(info2->Caption(), QStringLiteral("Табельный номер"));
    EXPECT_FALSE(employees->FieldByName(QStringLiteral("Info1"))->Active());

    // The layout holds after the database is opened again.
    Open();
    // The layout is kept in the general values, so it is applied again on reopening.
    EXPECT_TRUE(Employees()->FieldByName(QStringLiteral("Info2"))->Active());
}
