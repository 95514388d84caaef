// What the layers below the network ask of it: whether the computer is
// online, a plain GET, the network time. The libraries that call it (the
// program clock, the engine's notices) link Qt Core only; the network
// library (common/net) puts its implementation in at start-up
// (InstallNetworkServices). Without one the computer counts as offline:
// no network time is asked for and no notice is sent.
//
// Thread-safety: SetNetworkServices is meant for start-up; NetworkServices
// may be read from any thread. The services themselves are called as their
// callers document (the time query on a pool thread).
#pragma once

#include "common/cuDateUtils.h"

#include <QString>
#include <functional>

class INetworkServices
{
public:
    virtual ~INetworkServices() = default;
    // The platform reports a connection (a local network counts).
    virtual bool IsOnline() = 0;
    // A GET whose body is read and discarded. Failures raise (an Exception
    // whose class names the failure, EWebError and the like).
    virtual void Get(const QString& url) = 0;
    // A query of the time server configured now, to be run on a pool
    // thread: it answers the server's local date and time, or 0 when the
    // query failed (the failure is logged). Empty when no time server is
    // configured.
    virtual std::function<TDateTime()> NetworkTimeQuery() = 0;
};

// Installs the services (not owned); nullptr removes them.
void SetNetworkServices(INetworkServices* services);
// The installed services, or nullptr.
INetworkServices* NetworkServices();
