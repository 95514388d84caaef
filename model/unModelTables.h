// The table kinds of the hotel data model: one slot per registered kind
// (where an open database keeps that kind's table object), the one ordered
// registration of their descriptors, and the installation of the table
// layer's hooks that the model provides.
//
// Registration and installation are explicit calls made once while the
// program starts (and by the tests that need them); nothing registers
// itself.
//
// Not thread-safe: used on the user interface thread.
#pragma once

#include "engine/unQelTableDescriptors.h"

// The slots of the registered table kinds, in registration order.
extern const TQelTableSlot RoomsTableSlot;
extern const TQelTableSlot OrdersTableSlot;
extern const TQelTableSlot OrderLivingTableSlot;
extern const TQelTableSlot ClientsTableSlot;
extern const TQelTableSlot EmployeesTableSlot;
extern const TQelTableSlot UsersTableSlot;
extern const TQelTableSlot LogTableSlot;
extern const TQelTableSlot OwnCompaniesTableSlot;
extern const TQelTableSlot PricesTableSlot;
extern const TQelTableSlot GeneralValuesTableSlot;
extern const TQelTableSlot GenTableSlot;

// Registers the descriptors of the model's table kinds in their fixed
// order: rooms, orders, order lines, clients, employees ("Persons"), users,
// the user action log, own companies, tariffs, general values, general
// settings. Each table unit contributes its own registration function.
void RegisterModelTableDescriptors(TQelTableDescriptors& ADescriptors = TableDescriptors());

// Installs the hooks of the table layer that the model's tables answer
// (the employees table of the owner fields, the general values of the
// user-defined fields, the money-in-words settings, ...).
void InstallModelTableHooks();
