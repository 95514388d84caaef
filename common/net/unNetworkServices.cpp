/*
 * Adapts the web client and the SNTP query to INetworkServices and registers one function-local
 * static instance with SetNetworkServices.
 */
#include "common/net/unNetworkServices.h"

#include "common/cuNetworkServices.h"
#include "common/net/cuWeb.h"
#include "common/net/unNetworkTime.h"

namespace {

class TNetworkServices : public INetworkServices
{
public:
    bool IsOnline() override { return TWeb::IsOnline(); }

    void Get(const QString& url) override { TWeb::Get(url); }

    std::function<TDateTime()> NetworkTimeQuery() override
    {
        const TSntpServer server = NetworkTimeServer();
        // A blank host gives an empty function; otherwise the lambda captures a copy of the server
        // as it is set at the time of this call.
        if (server.Host.trimmed().isEmpty())
            return {};
        return [server] { return GetGlobalDateTime(server); };
    }
};

} // namespace

void InstallNetworkServices()
{
    static TNetworkServices services;
    SetNetworkServices(&services);
}
