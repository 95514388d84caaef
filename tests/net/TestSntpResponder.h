// An SNTP responder on 127.0.0.1 for the clock tests. It runs on a thread
// of its own, so the client may block on the test's thread or a pool thread.
#pragma once

#include "common/net/cuSntpClient.h"

#include <QByteArray>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TTestSntpResponder
{
public:
    // One datagram the responder sends back for a request.
    struct TReply
    {
        QByteArray Data;
        int DelayMs = 0;
        bool FromOtherPort = false; // sent from another socket (a forged source)
    };
    // Makes the replies for a request (the decoded request given).
    using TScript = std::function<std::vector<TReply>(const TSntpPacket& request)>;

    explicit TTestSntpResponder(TScript script);
    ~TTestSntpResponder();

    quint16 Port() const { return FPort; }
    int Requests() const { return FRequests.load(); }
    int RepliesSent() const { return FRepliesSent.load(); }

    // A well-formed server reply to the request: mode 4, stratum 2, the
    // request's transmit time echoed, the server's clock = UTC now + offsetDays.
    static TSntpPacket GoodReply(const TSntpPacket& request, double offsetDays);

private:
    void Run(TScript script);

    std::thread FThread;
    std::atomic<bool> FStop { false };
    std::atomic<int> FRequests { 0 };
    std::atomic<int> FRepliesSent { 0 };
    quint16 FPort = 0;
};
