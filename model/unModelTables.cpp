#include "model/unModelTables.h"

#include "model/unEmployees.h"
#include "model/unGen.h"
#include "model/unOwnCompanies.h"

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
    // 1-4: rooms, orders, order lines, clients.
    RegisterEmployeesTableDescriptor(ADescriptors);
    // 6-7: users, user action log.
    RegisterOwnCompaniesTableDescriptor(ADescriptors);
    // 9: tariffs.
    RegisterGeneralValuesTableDescriptors(ADescriptors);
}

void InstallModelTableHooks()
{
    InstallEmployeesTableHooks();
    InstallGeneralValuesHooks();
}
