// The entry points of the card of a person or an organisation of any
// persons table (clients, staff, own companies). Until the person card is
// built they open the universal record card with the caption given; the
// parameters (an initial "IsCompany" among them) reach that card as they
// are.
//
// User interface thread only.
#pragma once

#include "engine/unQelTable.h"

#include <QString>

// Logs "PersonFormExecuteAdd"; True when a modal card added the record.
// A failure before the card runs passes on.
bool PersonFormExecuteAdd(const TAddFormParams& AParams, const QString& ACaption);
// Logs "PersonFormExecuteEdit".
void PersonFormExecuteEdit(const TEditFormParams& AParams, const QString& ACaption);
