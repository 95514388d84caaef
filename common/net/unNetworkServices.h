// The network services of this library (the web client, the network
// clock) put in for the layers below the network (common/cuNetworkServices.h).
//
// User interface thread only: start-up installs them before any other
// thread runs.
#pragma once

// Installs them; the program's start-up calls it once, before the clock
// or a database is used. Calling it again changes nothing.
void InstallNetworkServices();
