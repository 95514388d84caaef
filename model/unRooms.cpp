/*
 * Sets the rooms table's small and large icons, its caption and its description when the table is
 * created.
 */
#include "model/unRooms.h"
#include "generated/cuIconNames.h"

void TRoomsTable::Create()
{
    TQelTableWithNamedPeriodRecords::Create();
    FImageIndex = Icon16::Rooms;
    FImageIndex40 = Icon40::Rooms;
    FTableCaption = QStringLiteral("Номера");
    FTableDescription = QStringLiteral("Таблица содержит список позиций, доступных для бронирования.");
}
