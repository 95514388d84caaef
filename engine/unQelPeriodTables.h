// Tables whose records have a validity period: TQelTableWithPeriodRecords
// gives every record "ActualFrom" and "ActualTo" (with their weekday
// companions) and "Notes"; TQelTableWithNamedPeriodRecords adds "Name"
// between them and sorts by it. The rooms and the marks tables are such
// tables.
//
// Not thread-safe: tables are used on the user interface thread only.
#pragma once

#include "engine/unQelTable.h"

class TQelTableWithPeriodRecords : public TQelTable
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelTableWithPeriodRecords"); }

protected:
    TQelTableWithPeriodRecords() = default;
    // The period fields, then CreatePeriodRecordFields, then "Notes".
    void CreateFields() override;
    // The fields between the period and the notes: none here.
    virtual void CreatePeriodRecordFields() { }
};

class TQelTableWithNamedPeriodRecords : public TQelTableWithPeriodRecords
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelTableWithNamedPeriodRecords"); }

protected:
    TQelTableWithNamedPeriodRecords() = default;
    // Sorted by "Name" by default.
    void Create() override;
    // "Name" with the default caption.
    void CreatePeriodRecordFields() override;
};
