// The entry points of the order card: the orders table's add and edit
// hooks. Every card of an order opened anywhere in the program goes
// through them. Until the order card is built they open the universal
// record card with the order card's captions.
//
// User interface thread only.
#pragma once

#include "engine/unQelTable.h"

// A new order: logs "OrderFormExecuteAddEx.Begin" and ".End"; the card
// "Добавление заказа", modal or not as AParams.ModalMode says. True when a
// modal card added the record.
bool OrderFormExecuteAdd(const TAddFormParams& AParams);
// An existing order: logs "OrderFormExecuteEdit.Begin" and ".End"; the
// card "Заказ".
void OrderFormExecuteEdit(const TEditFormParams& AParams);
