#include "model/unRooms.h"

void TRoomsTable::Create()
{
    TQelTableWithNamedPeriodRecords::Create();
    FImageIndex = 47;
    FImageIndex40 = 48;
    FTableCaption = QStringLiteral("Номера");
    FTableDescription = QStringLiteral("Таблица содержит список позиций, доступных для бронирования.");
}
