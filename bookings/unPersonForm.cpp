#include "bookings/unPersonForm.h"

#include "bookings/unStandInCard.h"
#include "common/cuLog.h"

bool PersonFormExecuteAdd(const TAddFormParams& AParams, const QString& ACaption)
{
    WriteLog(QStringLiteral("PersonFormExecuteAdd"));
    return StandInCardExecuteAdd(AParams, ACaption);
}

void PersonFormExecuteEdit(const TEditFormParams& AParams, const QString& ACaption)
{
    WriteLog(QStringLiteral("PersonFormExecuteEdit"));
    StandInCardExecuteEdit(AParams, ACaption);
}
