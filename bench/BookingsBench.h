// What the benchmarks of the booking pages share: their main() with the
// list and card hooks installed.
#pragma once

#include "bench/ModelUiBench.h"
#include "card/unCardHooks.h"
#include "lists/unListHooks.h"

inline void InstallBookingsBenchHooks()
{
    InstallListHooks();
    InstallCardHooks();
}

inline int RunBookingsBenchmarks(int& argc, char** argv)
{
    return RunModelUiBenchmarks(argc, argv, InstallBookingsBenchHooks);
}
