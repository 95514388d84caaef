// The tables of the hotel data model as the database knows them: one slot
// per table kind (where a database keeps that kind's table object), the
// one ordered registration of their descriptors, called while the program
// starts and by the tests that open a database of the model, and the
// installation of the table layer's hooks that the model's tables answer.
//
// Not thread-safe: registration happens once, on the user interface thread.
#pragma once

#include "engine/unQelTableDescriptors.h"

extern const TQelTableSlot RoomsTableSlot;
extern const TQelTableSlot OrdersTableSlot;
extern const TQelTableSlot OrderLivingTableSlot;
extern const TQelTableSlot ClientsTableSlot;
extern const TQelTableSlot EmployeesTableSlot; // "Persons"
extern const TQelTableSlot UsersTableSlot;
extern const TQelTableSlot LogTableSlot;
extern const TQelTableSlot OwnCompaniesTableSlot;
extern const TQelTableSlot PricesTableSlot;
extern const TQelTableSlot GeneralValuesTableSlot;
extern const TQelTableSlot GenTableSlot;

// Registers the model's table kinds in ADescriptors (the process registry
// by default), in the order the database creates them, and sets what the
// registering units set beside (the check-in and check-out time of day of
// the orders). A second call on one registry adds nothing.
void RegisterModelTableDescriptors(TQelTableDescriptors& ADescriptors = TableDescriptors());

// Installs the hooks of the table layer that the model's tables answer
// (the employees table of the owner fields, the general values of the
// user-defined fields, the money-in-words settings, ...). Call it while the
// program starts, after ResetTableHooks in tests.
void InstallModelTableHooks();
