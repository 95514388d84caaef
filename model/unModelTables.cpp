#include "model/unModelTables.h"

#include "model/unPrices.h"
#include "model/unRooms.h"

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

void RegisterModelTableDescriptors()
{
    TQelTableDescriptors& descriptors = TableDescriptors();
    descriptors.Add(&RoomsTableSlot, TQelTableClass::Of<TRoomsTable>(), QStringLiteral("R"), QStringLiteral("Rooms"),
        { qtoUseInFacadeSearch, qtoSmallDictionary, qtoEditByUniForm });
    // 2, 3: orders and order lines (with the check-in and check-out times).
    // 4: clients (the clients unit).
    // 5: employees "Persons".
    // 6: users.
    // 7: user action log.
    // 8: own companies.
    descriptors.Add(&PricesTableSlot, TQelTableClass::Of<TPricesTable>(), QStringLiteral("T"), QStringLiteral("Prices"), {});
    // 10: general values.
    // 11: general settings.
}
