// The rooms: every bookable position (a room, a bed, an apartment), a
// named table with a validity period per record.
//
// Not thread-safe: tables are used on the user interface thread only.
#pragma once

#include "engine/unQelPeriodTables.h"

class TRoomsTable : public TQelTableWithNamedPeriodRecords
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TRoomsTable"); }

protected:
    TRoomsTable() = default;
    // Images 47 and 48, caption "Номера" and its description.
    void Create() override;
};
