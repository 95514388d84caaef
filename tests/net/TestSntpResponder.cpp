#include "TestSntpResponder.h"

#include <QDateTime>
#include <QThread>
#include <QUdpSocket>
#include <future>

TTestSntpResponder::TTestSntpResponder(TScript script)
{
    std::promise<quint16> port;
    std::future<quint16> ready = port.get_future();
    // Capturing the local promise by reference holds because the constructor waits on its future
    // before returning, and the thread touches it only once.
    FThread = std::thread([this, script = std::move(script), &port]() mutable {
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        QUdpSocket other;
        other.bind(QHostAddress::LocalHost, 0);
        port.set_value(socket.localPort());
        while (!FStop.load()) {
            if (!socket.waitForReadyRead(20))
                continue;
            while (socket.hasPendingDatagrams()) {
                QByteArray data(static_cast<int>(socket.pendingDatagramSize()), '\0');
                QHostAddress sender;
                quint16 senderPort = 0;
                socket.readDatagram(data.data(), data.size(), &sender, &senderPort);
                TSntpPacket request;
                // Datagrams that do not decode are dropped without being counted as requests.
                if (!TSntpPacket::Decode(data, request))
                    continue;
                ++FRequests;
                for (const TReply& reply : script(request)) {
                    // The delay is slept in 10 ms steps so a stop request cuts it short.
                    for (int waited = 0; waited < reply.DelayMs && !FStop.load(); waited += 10)
                        QThread::msleep(10);
                    // Counted before it goes out: the client may take it
                    // and finish before this thread runs on.
                    ++FRepliesSent;
                    (reply.FromOtherPort ? other : socket).writeDatagram(reply.Data, sender, senderPort);
                }
            }
        }
    });
    FPort = ready.get();
}

TTestSntpResponder::~TTestSntpResponder()
{
    FStop.store(true);
    FThread.join();
}

TSntpPacket TTestSntpResponder::GoodReply(const TSntpPacket& request, double offsetDays)
{
    // Made from the Unix time, independently of the client's conversions.
    const double ntpSeconds
        = QDateTime::currentMSecsSinceEpoch() / 1000.0 + 2208988800.0 + offsetDays * 86400.0;
    const auto seconds = static_cast<uint64_t>(ntpSeconds);
    const auto fraction = static_cast<uint64_t>((ntpSeconds - static_cast<double>(seconds)) * 4294967296.0);
    // Whole seconds go in the upper 32 bits and the fraction, scaled by 2^32, in the lower; for
    // example, 0.5 s gives 2147483648 in the lower half.
    const uint64_t now = ((seconds & 0xFFFFFFFFu) << 32) | fraction;
    TSntpPacket reply;
    reply.LeapIndicator = 0;
    reply.Version = 4;
    reply.Mode = 4;
    reply.Stratum = 2;
    reply.Originate = request.Transmit;
    reply.Receive = now;
    reply.Transmit = now;
    return reply;
}
