/*
 * Builds the field list of period tables in a fixed order: base, period, subclass hook, notes. The
 * named variant fills the hook with "Name".
 */
#include "engine/unQelPeriodTables.h"

#include "engine/unQelStringFields.h"

void TQelTableWithPeriodRecords::CreateFields()
{
    TQelTable::CreateFields();
    AddActualPeriodFields();
    CreatePeriodRecordFields();
    AddNotesField();
}

void TQelTableWithNamedPeriodRecords::Create()
{
    TQelTableWithPeriodRecords::Create();
    SetSortFieldsByDefault({ Name() });
}

void TQelTableWithNamedPeriodRecords::CreatePeriodRecordFields()
{
    TQelTableWithPeriodRecords::CreatePeriodRecordFields();
    AddNameField();
}
