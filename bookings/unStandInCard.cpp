#include "bookings/unStandInCard.h"

// Until the universal card's own unit is in, the table layer's hooks of
// the universal card stand in (with that card's captions).
bool StandInCardExecuteAdd(const TAddFormParams& AParams, const QString& ACaption)
{
    return UniFormExecuteAdd ? UniFormExecuteAdd(AParams) : false;
}

void StandInCardExecuteEdit(const TEditFormParams& AParams, const QString& ACaption)
{
    if (UniFormExecuteEdit)
        UniFormExecuteEdit(AParams);
}
