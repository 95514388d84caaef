#include "engine/unQelTransactionReplay.h"

// The actions are applied once the table's records layer is in place.
TQelTableReplay::~TQelTableReplay() = default;

bool TQelTableReplay::Apply(const QString&, TQelTransaction&)
{
    return false;
}

void TQelTableReplay::Finish() { }
