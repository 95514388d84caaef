/*
 * Checks the own-companies table of an opened database: its texts, image index and options, that
 * it is active only while module 40 is enabled, that its person-only cells are switched off while
 * organisation cells stay on, and where its user-defined fields sit. The fixture reaches the table
 * through the database by its slot, so each test calls Open() before asking for it.
 */
#include "model/unOwnCompanies.h"

#include "GeneralTestSupport.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"

namespace {

// Adds to the general database fixture only a typed accessor for the own-companies table.
class OwnCompaniesTest : public GeneralDataBaseFixture
{
protected:
    // Looks the table up by the address of OwnCompaniesTableSlot and downcasts it; the cast yields
    // null if that slot holds a table of another class, which is why the first test asserts
    // non-null before use.
    TOwnCompaniesTable* OwnCompanies()
    {
        return dynamic_cast<TOwnCompaniesTable*>(Base->Table(&OwnCompaniesTableSlot));
    }
};

} // namespace

TEST_F(OwnCompaniesTest, TableNeedsModule40)
{
    Open();
    TOwnCompaniesTable* table = OwnCompanies();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->CharName(), QStringLiteral("C"));
    EXPECT_EQ(table->TableCaption(), QStringLiteral("Собственные организации"));
    EXPECT_EQ(
        table->TableDescription(), QStringLiteral("Таблица содержит перечень собственных организаций."));
    EXPECT_EQ(table->ImageIndex(), 83);
    // FIsOwnCompany is read directly as a field; this table is expected to set it.
    EXPECT_TRUE(table->FIsOwnCompany);
    EXPECT_TRUE(table->Options().Contains(qtoAttachedFiles));
    // Activity follows the enabled module list: an empty list turns the table off, and a list
    // holding 40 turns it back on.
    Base->SetEnabledModules({});
    EXPECT_FALSE(table->Active());
    Base->SetEnabledModules({ 40 });
    EXPECT_TRUE(table->Active());
}

TEST_F(OwnCompaniesTest, OnlyOrganisationCellsAreActive)
{
    Open();
    TOwnCompaniesTable* table = OwnCompanies();
    // Module 40 is enabled first so that the table itself is active when its cells are examined.
    Base->SetEnabledModules({ 40 });
    const std::vector<TQelCustomDataCell*> personOnly { table->Name1, table->Name2, table->Name3,
        table->NameF, table->Name1Translit, table->Name2Translit, table->Name3Translit, table->Gender,
        table->Gender1, table->Gender2, table->IsMale, table->IsFemale, table->Birthday, table->Age,
        table->Nationality, table->PassportKind, table->PassportKindShort, table->PassportNumber,
        table->PassportNumberSer, table->PassportNumberNum, table->PassportGivenBy,
        table->PassportGivenByCode, table->PassportFrom, table->PassportTo, table->BirthAddr, table->SNILS,
        table->DocumentLimitsDelay, table->DocumentLimitsDocs, table->DocumentLimitsNearDate,
        table->IsForeign, table->NameEng, table->VisitDocType, table->VisitDocNumber, table->VisitDocFrom,
        table->VisitDocTo, table->VisitTarget, table->Profession, table->VisitFrom, table->VisitTo,
        table->MigCard, table->VisitKPPName, table->VisitKPPCode, table->Patent, table->PatentBy,
        table->PatentFrom, table->PatentTo, table->PrevLivingAddr };
    // The count pins the list, so adding or dropping a person field here without updating it fails
    // the test.
    EXPECT_EQ(personOnly.size(), 47u);
    for (TQelCustomDataCell* cell : personOnly) {
        // Both CustomActive and Active are checked, so each cell must be off by either measure.
        EXPECT_FALSE(cell->CustomActive());
        EXPECT_FALSE(cell->Active());
    }
    // What stays: the name, photo, contacts, addresses, INN, links, notes
    // and every organisation field, without module 8192.
    for (TQelCustomDataCell* cell : std::initializer_list<TQelCustomDataCell*> { table->Name(), table->Image,
             table->ImageSize, table->NameTranslit, table->Phone, table->Email, table->YAddr,
             table->YAddrDate, table->LAddr, table->INN, table->Relations, table->Notes(), table->IsCompany,
             table->OGRN, table->KPP, table->OKPO, table->Fax, table->Website, table->Director,
             table->DirectorPostRP, table->RS, table->Bank, table->BIK, table->KS })
        EXPECT_TRUE(cell->Active());
    // In the plain persons table KS depends on module 8192; here it carries no module dependency,
    // which is how the organisation fields stay active without that module.
    EXPECT_EQ(table->KS->ModuleDepending(), nullptr);
}

TEST_F(OwnCompaniesTest, UserDefinedFieldsOfGeneralValue95FollowTheOrganisationFields)
{
    Open();
    TOwnCompaniesTable* table = OwnCompanies();
    ASSERT_NE(table->UserDataFields(), nullptr);
    // The user-defined fields take their definitions from general value "95", compared as a
    // string.
    EXPECT_EQ(table->UserDataFields()->GeneralValuesMeta(), QStringLiteral("95"));
    // The indexes place the Info fields between the bank fields and the notes: Info1 after KS,
    // Info24 before Notes.
    EXPECT_GT(table->FieldIndex(QStringLiteral("Info1")), table->FieldIndex(QStringLiteral("KS")));
    EXPECT_LT(table->FieldIndex(QStringLiteral("Info24")), table->FieldIndex(QStringLiteral("Notes")));
}
