/*
 * Sets up the own companies table on top of the extended persons table. Create adds module 40, the
 * caption and the icon. CreateFields switches off the cells only a natural person has, once the
 * base class has made them. RegisterOwnCompaniesTableDescriptor enters the table into the
 * descriptors under the char name "C".
 */
#include "model/unOwnCompanies.h"

#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "generated/cuIconNames.h"
#include "model/unModelTables.h"

namespace {

// Several own companies.
constexpr int ModuleOwnCompanies = 40;

} // namespace

void TOwnCompaniesTable::Create()
{
    // The base Create runs first, so the module, caption, description and icon set below are
    // applied after whatever the persons table sets up.
    TCustomExtPersonsTable::Create();
    NeedModule(ModuleOwnCompanies);
    FTableCaption = QStringLiteral("Собственные организации");
    FTableDescription = QStringLiteral("Таблица содержит перечень собственных организаций.");
    FImageIndex = Icon16::Organisation;
}

void TOwnCompaniesTable::CreateFields()
{
    TCustomExtPersonsTable::CreateFields();
    // These cells exist only after the base CreateFields has run, so the list must be built here
    // and not earlier. Each one is made custom inactive rather than removed, so the field pointers
    // stay valid for the base code that reads them.
    const std::initializer_list<TQelCustomDataCell*> personOnly { Name1, Name2, Name3, NameF, Name1Translit,
        Name2Translit, Name3Translit, Gender, Gender1, Gender2, IsMale, IsFemale, Birthday, Age, Nationality,
        PassportKind, PassportKindShort, PassportNumber, PassportNumberSer, PassportNumberNum,
        PassportGivenBy, PassportGivenByCode, PassportFrom, PassportTo, BirthAddr, SNILS, DocumentLimitsDelay,
        DocumentLimitsDocs, DocumentLimitsNearDate, IsForeign, NameEng, VisitDocType, VisitDocNumber,
        VisitDocFrom, VisitDocTo, VisitTarget, Profession, VisitFrom, VisitTo, MigCard, VisitKPPName,
        VisitKPPCode, Patent, PatentBy, PatentFrom, PatentTo, PrevLivingAddr };
    for (TQelCustomDataCell* cell : personOnly)
        cell->SetCustomActive(false);
}

void TOwnCompaniesTable::CreateMainFields()
{
    // The base call adds the organisation fields first, so the user-defined fields of "95" follow
    // them and come before the notes field.
    TCustomExtPersonsTable::CreateMainFields();
    AddUserDataFields(QStringLiteral("95"));
}

void RegisterOwnCompaniesTableDescriptor(TQelTableDescriptors& ADescriptors)
{
    // The table allows import, attached files and the small dictionary option, and its slot is
    // filled in when the descriptors are built.
    ADescriptors.Add(&OwnCompaniesTableSlot, TQelTableClass::Of<TOwnCompaniesTable>(), QStringLiteral("C"),
        QStringLiteral("OwnCompanies"), { qtoAllowImport, qtoAttachedFiles, qtoSmallDictionary });
}
