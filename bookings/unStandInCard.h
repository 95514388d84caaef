// The universal record card under a caption of its own: what the order
// and person entry points open until their own cards exist. A failure
// while building or opening frees the card and passes on.
//
// User interface thread only.
#pragma once

#include "engine/unQelTable.h"

#include <QString>

// The card built for AParams.Table, ExecuteAdd with the caption; its
// answer. A failure while building frees the card and passes on.
bool StandInCardExecuteAdd(const TAddFormParams& AParams, const QString& ACaption);
// The same with ExecuteEdit.
void StandInCardExecuteEdit(const TEditFormParams& AParams, const QString& ACaption);
