// The document writers' shared parts. Qt Core only: no UNO type here.
//
// Thread-safety: the user interface thread only.
#pragma once

#include <QString>

// True when an automation server of that name is installed. There is no
// automation registry here: only "com.sun.star.ServiceManager" exists, and
// only while the office program the bridge starts exists and is executable.
bool ProgIDExists(const QString& AProgID);
