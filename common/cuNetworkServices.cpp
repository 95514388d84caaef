/*
 * Keeps the installed INetworkServices pointer in an atomic, so any thread can read it after
 * start-up.
 */
#include "common/cuNetworkServices.h"

#include <atomic>

namespace {

std::atomic<INetworkServices*> gServices { nullptr };

} // namespace

void SetNetworkServices(INetworkServices* services)
{
    gServices.store(services);
}

INetworkServices* NetworkServices()
{
    return gServices.load();
}
