/*
 * Gives each table kind of the model a slot and registers their descriptors in one fixed order,
 * which is the order the database creates the tables in; the same registration also sets the
 * orders' check times. A second registration on the same registry is stopped by looking up the
 * first slot it adds. The hook installation lets the table layer reach a database's own companies
 * table through its slot, and leaves the employees and general values hooks to their own units.
 */
#include "model/unModelTables.h"

#include "engine/unQelDataBase.h"
#include "engine/unQelTableHooks.h"
#include "model/unClients.h"
#include "model/unEmployees.h"
#include "model/unGen.h"
#include "model/unLog.h"
#include "model/unOrders.h"
#include "model/unOwnCompanies.h"
#include "model/unPrices.h"
#include "model/unRooms.h"
#include "model/unUsers.h"

const TQelTableSlot RoomsTableSlot { "Rooms" };
const TQelTableSlot OrdersTableSlot { "Orders" };
const TQelTableSlot OrderLivingTableSlot { "OrderLiving" };
const TQelTableSlot ClientsTableSlot { "Clients" };
const TQelTableSlot EmployeesTableSlot { "Persons" };
const TQelTableSlot UsersTableSlot { "Users" };
const TQelTableSlot LogTableSlot { "Log" };
const TQelTableSlot OwnCompaniesTableSlot { "OwnCompanies" };
const TQelTableSlot PricesTableSlot { "Prices" };
const TQelTableSlot GeneralValuesTableSlot { "GeneralValues" };
const TQelTableSlot GenTableSlot { "Gen" };

void RegisterModelTableDescriptors(TQelTableDescriptors& ADescriptors)
{
    TQelTableDescriptors& descriptors = ADescriptors;
    // Rooms is the first slot added, so finding it means an earlier call already ran the whole
    // registration; a second call returns before adding or setting anything.
    if (descriptors.Find(&RoomsTableSlot))
        return; // registered already (the program and a test fixture may both ask)
    descriptors.Add(&RoomsTableSlot, TQelTableClass::Of<TRoomsTable>(), QStringLiteral("R"),
        QStringLiteral("Rooms"), { qtoUseInFacadeSearch, qtoSmallDictionary, qtoEditByUniForm });
    descriptors.Add(&OrdersTableSlot, TQelTableClass::Of<TOrdersTable>(), QStringLiteral("O"),
        QStringLiteral("Orders"), { qtoArchiving, qtoUseInFacadeSearch, qtoShowFacadeSearchFilterButton });
    descriptors.Add(&OrderLivingTableSlot, TQelTableClass::Of<TOrderLivingTable>(), QStringLiteral("O1"),
        QStringLiteral("OrderLiving"), { qtoArchiving });
    // Check-in and check-out are both set to noon here, beside the orders' registration, so every
    // caller of this function, program or test, gets the same times.
    SetOrdersCheckTimes(EncodeTime(12, 0, 0, 0), EncodeTime(12, 0, 0, 0));
    // The clients keep their groups in a marks table ("ClientGroups").
    descriptors.Add(&ClientsTableSlot, TQelTableClass::Of<TClientsTable>(), QStringLiteral("C"),
        QStringLiteral("Clients"),
        { qtoAllowTune, qtoUseMarksTable, qtoArchiving, qtoAllowImport, qtoAttachedFiles,
            qtoUseInFacadeSearch, qtoShowFacadeSearchFilterButton, qtoForceTreeDotLines,
            qtoForceAllowUniteSelectedRecords });
    RegisterEmployeesTableDescriptor(descriptors);
    RegisterUsersTable(descriptors);
    RegisterLogTable(descriptors);
    RegisterOwnCompaniesTableDescriptor(descriptors);
    descriptors.Add(&PricesTableSlot, TQelTableClass::Of<TPricesTable>(), QStringLiteral("T"),
        QStringLiteral("Prices"), {});
    RegisterGeneralValuesTableDescriptors(descriptors);
}

void InstallModelTableHooks()
{
    InstallEmployeesTableHooks();
    InstallGeneralValuesHooks();
    // A null database gives nullptr without asking; otherwise the answer is whatever
    // CheckTableCreated returns for the own companies slot.
    TableHooks().OwnCompaniesTable = [](TQelDataBase* ADataBase) {
        return ADataBase ? ADataBase->CheckTableCreated(&OwnCompaniesTableSlot) : nullptr;
    };
}
