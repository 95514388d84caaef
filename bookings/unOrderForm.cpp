#include "bookings/unOrderForm.h"

#include "bookings/unStandInCard.h"
#include "common/cuLog.h"

bool OrderFormExecuteAdd(const TAddFormParams& AParams)
{
    WriteLog(QStringLiteral("OrderFormExecuteAddEx.Begin"));
    const bool result = StandInCardExecuteAdd(AParams, QStringLiteral("Добавление заказа"));
    WriteLog(QStringLiteral("OrderFormExecuteAddEx.End"));
    return result;
}

void OrderFormExecuteEdit(const TEditFormParams& AParams)
{
    WriteLog(QStringLiteral("OrderFormExecuteEdit.Begin"));
    StandInCardExecuteEdit(AParams, QStringLiteral("Заказ"));
    WriteLog(QStringLiteral("OrderFormExecuteEdit.End"));
}
