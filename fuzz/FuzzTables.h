// The table the table format readers of the fuzz targets read into, shared
// with the corpus writer that makes their seed files.
#pragma once

#include "engine/unQelTable.h"

// A small table with fields of the main kinds.
class TFuzzTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFuzzTable"); }

    TQelStringField* Name = nullptr;
    TQelIntegerField* Count = nullptr;
    TQelCurrencyField* Amount = nullptr;
    TQelFloatField* Ratio = nullptr;
    TQelBooleanField* Flag = nullptr;
    TQelDateField* Day = nullptr;
    TQelTimeField* Hour = nullptr;
    TQelRefsField* Refs = nullptr;
    TQelDateTimeFields* Created = nullptr;

protected:
    TFuzzTable() = default;
    void CreateFields() override
    {
        Name = AddStringField(QStringLiteral("Name"), QString());
        Count = AddIntegerField(QStringLiteral("Count"), QString(), {}, 0, 0);
        Amount = AddCurrencyField(QStringLiteral("Amount"), QString());
        Ratio = AddFloatField(QStringLiteral("Ratio"), QString());
        Flag = AddBooleanField(QStringLiteral("Flag"), QString());
        Day = AddDateField(QStringLiteral("Day"), QString());
        Hour = AddTimeField(QStringLiteral("Hour"), QString());
        Refs = AddRefsField(QStringLiteral("Refs"), QString(), nullptr);
        Created = AddCreateDateTimeFields();
    }
};
