// The field factories of TQelCustomFieldsContainer (declared with the
// container in engine/unQelField.h) and, for their callers, every field
// class they create.
//
// Not thread-safe: tables are built on the user interface thread.
#pragma once

#include "engine/unQelBlobFields.h"
#include "engine/unQelCalcFields.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"

// The ISO weekday of a date: 1 Monday .. 7 Sunday.
int IsoWeekDay(TDateTime ADate);
