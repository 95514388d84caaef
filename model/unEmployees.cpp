/*
 * Defines the employees table on top of the persons' base table: Create sets its caption, icons
 * and access item, CreateMainFields adds the medical certificate fields and the work-schedule flag
 * after the base's own fields, and FillInitialRecords seeds a new database with its first
 * employee. RegisterEmployeesTableDescriptor adds the table kind to the model's descriptors, and
 * InstallEmployeesTableHooks lets the engine reach the employees table of any database, creating
 * it when it does not exist yet.
 */
#include "model/unEmployees.h"

#include "common/cuDateUtils.h"
#include "engine/unQelCommon.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelMarksTable.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "generated/cuIconNames.h"
#include "model/unModelTables.h"

namespace {

// The employees' work schedule.
constexpr int ModuleEmployeeWorkSchedule = 640;
// The shared path under which the macro descriptions of the three certificate fields are grouped.
const QString SGroupMedicine = QStringLiteral("Медицинская справка");

} // namespace

void TEmployeesTable::Create()
{
    // The base runs first, so the assignments below override whatever defaults it sets.
    TCustomPersonsTable::Create();
    FImageIndex = Icon16::Staff;
    FImageIndex40 = Icon40::Staff;
    FTableCaption = QStringLiteral("Персонал");
    FTableDescription
        = QStringLiteral("Таблица содержит данные обо всех сотрудниках организации. На основе этой "
                         "таблицы формируются другие таблицы сотрудников (например, таблица "
                         "пользователей).");
    FTableUserAccessItemName = QStringLiteral("Persons");
    FLogChanges = false;
}

TQelTable* TEmployeesTable::CreateMarksTable()
{
    // The marks table is made under its own name "EmployeeGroups" with the char name "P1".
    return CreateMarksTableEx(QStringLiteral("EmployeeGroups"), QStringLiteral("P1"));
}

void TEmployeesTable::CreateMainFields()
{
    // The base's main fields come first, so the certificate and schedule fields follow them in the
    // table's field order.
    TCustomPersonsTable::CreateMainFields();
    MedicineNumber
        = AddStringField(QStringLiteral("MedicineNumber"), QStringLiteral("Серия и номер медсправки"),
            { foMinor, foTrimLeft, foTrimRight, foRemoveDoubleSpaces });
    MedicineNumber->SetControlCaption(QStringLiteral("Серия и номер"));
    MedicineNumber->SetMacro(QStringLiteral("MEDNUMBER"));
    MedicineNumber->SetDescription(
        QStringLiteral("Серия и номер медицинской справки. Номер отделяется от серии пробелом."));
    MedicineFrom = AddDateField(
        QStringLiteral("MedicineFrom"), QStringLiteral("Дата выдачи медсправки"), { foMinor }, true);
    MedicineFrom->SetControlCaption(QStringLiteral("Дата выдачи"));
    MedicineFrom->SetMacro(QStringLiteral("MEDFROM"));
    MedicineFrom->SetDescription(QStringLiteral("Дата выдачи медицинской справки."));
    MedicineTo = AddDateField(
        QStringLiteral("MedicineTo"), QStringLiteral("Срок действия медсправки"), { foMinor }, true);
    MedicineTo->SetControlCaption(QStringLiteral("Срок действия"));
    MedicineTo->SetMacro(QStringLiteral("MEDTO"));
    MedicineTo->SetDescription(QStringLiteral("Срок действия медицинской справки, если имеется."));
    // The same description path is set on each of the three certificate fields, keeping them
    // together in one macro group.
    for (TQelField* field : std::initializer_list<TQelField*> { MedicineNumber, MedicineFrom, MedicineTo })
        field->SetCustomMacroDescriptionsPath(SGroupMedicine);
    HideInEmployeeWorkSchedule = AddBooleanField(QStringLiteral("HideInEmployeeWorkSchedule"),
        QStringLiteral("Не показывать в графике работы персонала"), { foHideByDefault });
    // The flag takes part only where the work-schedule module 640 is present.
    HideInEmployeeWorkSchedule->NeedModule(ModuleEmployeeWorkSchedule);
    AddUserDataFields(QStringLiteral("92"));
}

void TEmployeesTable::FillInitialRecords(const TQelTableInitialValues& AValues)
{
    // The appended record takes the given ID; each field set below is given its value or cleared,
    // so the seed holds only the dates and the name.
    AppendWithID(AValues.EmployeeID);
    try {
        ActualFrom()->SetValue(EncodeDate(2015, 1, 22));
        ActualTo()->Clear();
        Name()->SetValue(AValues.EmployeeName);
        Phone->Clear();
        Email->Clear();
        PassportKind->Clear();
        Gender->Clear();
        Birthday->Clear();
        Notes()->Clear();
        Post();
    } catch (...) {
        // Cancel drops the half-filled appended record before the error passes on, so the table is
        // not left in append state.
        Cancel();
        throw;
    }
}

void RegisterEmployeesTableDescriptor(TQelTableDescriptors& ADescriptors)
{
    // The employees have a marks table ("EmployeeGroups"), so the kind
    // uses one, as the clients do.
    ADescriptors.Add(&EmployeesTableSlot, TQelTableClass::Of<TEmployeesTable>(), QStringLiteral("P"),
        QStringLiteral("Persons"),
        { qtoAllowImport, qtoUseInFacadeSearch, qtoSmallDictionary, qtoUseMarksTable });
}

void InstallEmployeesTableHooks()
{
    // A null database gives null; otherwise CheckTableCreated gives the table, creating it first
    // when it is not there yet.
    TableHooks().EmployeesTable = [](TQelDataBase* ADataBase) {
        return ADataBase ? ADataBase->CheckTableCreated(&EmployeesTableSlot) : nullptr;
    };
}
