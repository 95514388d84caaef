/*
 * Builds the bookings navigation view: it adds the booking chart page when its form class is
 * registered, attaches the order card to the orders table as its add and edit handlers, and places
 * the orders table in column 0 and the rooms table in column 2. The base CreateNodes has to run
 * first, because the columns used here come from the container it sets up.
 */
#include "bookings/unForms.h"

#include "bookings/unOrderForm.h"
#include "bookings/unSummaryView.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTableHooks.h"
#include "generated/cuIconNames.h"
#include "model/unModelTables.h"

const TViewClass* FormsViewClass()
{
    return ViewClassOf<TForms>(QStringLiteral("TForms"));
}

void TForms::CreateNodes()
{
    TView::CreateNodes();
    TViewColumn* column0 = Container()->Columns(0);
    // When the chart's class is missing, only the chart cell is skipped; the tables below are
    // still added.
    if (const TFormClass* matrix = FindFormClass(MatrixSubFormClassName))
        column0->AddCell()->Add(
            matrix, GetLocalizedString(SMatrixItemCaption), Icon16::BookingChart, Icon40::BookingChart, true);
    else
        LogFormClassNotFound(MatrixSubFormClassName);

    TQelDataBase* dataBase = CurrentUserSession().DataBase();
    // Without a database the view keeps just the chart cell, or nothing at all when the chart was
    // skipped too.
    if (!dataBase)
        return;
    if (TQelTable* orders = dataBase->Table(&OrdersTableSlot)) {
        // The hooks are set before the cell is added, so the table's cell works with the order
        // card from the start.
        orders->SetAddFormExecute(OrderFormExecuteAdd);
        orders->SetEditFormExecute(OrderFormExecuteEdit);
        column0->AddCell()->Add(orders, { gfoHideAddCopyButton });
    }
    if (TQelTable* rooms = dataBase->Table(&RoomsTableSlot))
        Container()->Columns(2)->AddCell()->Add(rooms);
}
