/*
 * Asks one NTP server for the time over UDP and turns its answer into local time. QuerySntpServer
 * resolves the host, sends one 48-byte request built by TSntpPacket::Encode, then reads datagrams
 * until the deadline, decoding each with TSntpPacket::Decode and judging it with CheckSntpReply;
 * the first acceptable reply ends the call. The conversion functions map TDateTime days to and
 * from 64-bit NTP fixed-point stamps, and one UTC offset, taken once per call, is removed from
 * both local times in the offset formula so it cancels out.
 */
#include "common/net/cuSntpClient.h"

#include "common/cuLog.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QUdpSocket>
#include <cmath>

namespace {

// Encode writes exactly this many bytes and Decode needs at least this many.
constexpr int kPacketSize = 48;
// 1900-01-01, the start of NTP era 0, as a TDateTime.
constexpr double kNtpEpochDays = 2.0;
// 2^32: both the seconds in one NTP era and the scale of the 32-bit fraction of a second.
constexpr double kEraSeconds = 4294967296.0;

// Network (big-endian) order: the first byte is the most significant.
uint64_t ReadBig64(const uchar* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

void WriteBig64(uchar* p, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<uchar>(v & 0xFF);
        v >>= 8;
    }
}

// The local clock's distance from UTC, in days, so that it can be subtracted from a TDateTime.
double LocalUtcOffsetDays()
{
    return QDateTime::currentDateTime().offsetFromUtc() / SecsPerDay;
}

// A literal address is used as it is; a name is resolved to its first IPv4 address, else its first
// address of any kind. A blank host raises ESntpError, a failed lookup ESntpNoNetwork.
QHostAddress ResolveServer(const QString& host)
{
    if (host.trimmed().isEmpty())
        throw ESntpError(QStringLiteral("No network time server is configured"));
    QHostAddress address;
    if (address.setAddress(host))
        return address;
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        throw ESntpNoNetwork(
            QStringLiteral("Cannot resolve the network time server %1: %2").arg(host, info.errorString()));
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    return info.addresses().first();
}

} // namespace

// Times before 1900 and non-finite values give 0, which CheckSntpReply refuses as a transmit time;
// fmod folds era 1 back into 32 bits. Example: 2.5 days (1900-01-01 12:00) is 43,200 seconds, so
// the high word is 43,200 and the low word 0.
uint64_t DateTimeToNtp(TDateTime utc)
{
    double seconds = (utc - kNtpEpochDays) * SecsPerDay;
    if (!std::isfinite(seconds) || seconds < 0)
        return 0;
    seconds = std::fmod(seconds, kEraSeconds);
    const double whole = std::floor(seconds);
    // The fraction of a second scaled to 32 bits: half a second becomes 2^31.
    const double frac = std::floor((seconds - whole) * kEraSeconds);
    return (static_cast<uint64_t>(whole) << 32) | static_cast<uint64_t>(frac);
}

TDateTime NtpToDateTime(uint64_t ntp)
{
    const uint32_t secs = static_cast<uint32_t>(ntp >> 32);
    const uint32_t frac = static_cast<uint32_t>(ntp & 0xFFFFFFFFu);
    double seconds = secs + frac / kEraSeconds;
    // A set top bit means era 0 from 1968 on; a clear one means era 1, so this reading covers 1968
    // to 2104.
    if ((secs & 0x80000000u) == 0)
        seconds += kEraSeconds; // era 1: from 2036-02-07 on
    return kNtpEpochDays + seconds / SecsPerDay;
}

QByteArray TSntpPacket::Encode() const
{
    QByteArray data(kPacketSize, '\0');
    uchar* p = reinterpret_cast<uchar*>(data.data());
    // The defaults (leap 0, version 4, mode 3) pack into 0x23; every byte but this one, the
    // stratum and the three stamps stays zero.
    p[0] = static_cast<uchar>(((LeapIndicator & 3) << 6) | ((Version & 7) << 3) | (Mode & 7));
    p[1] = static_cast<uchar>(Stratum);
    WriteBig64(p + 24, Originate);
    WriteBig64(p + 32, Receive);
    WriteBig64(p + 40, Transmit);
    return data;
}

bool TSntpPacket::Decode(const QByteArray& data, TSntpPacket& packet)
{
    // Longer data is accepted and its extra bytes are ignored.
    if (data.size() < kPacketSize)
        return false;
    const uchar* p = reinterpret_cast<const uchar*>(data.constData());
    packet.LeapIndicator = p[0] >> 6;
    packet.Version = (p[0] >> 3) & 7;
    packet.Mode = p[0] & 7;
    packet.Stratum = p[1];
    packet.Originate = ReadBig64(p + 24);
    packet.Receive = ReadBig64(p + 32);
    packet.Transmit = ReadBig64(p + 40);
    return true;
}

// The first failing check names the reason, so a reply with two faults reports only the first.
QString CheckSntpReply(const TSntpPacket& reply, uint64_t sent)
{
    if (reply.Mode != 4)
        return QStringLiteral("mode %1").arg(reply.Mode);
    if (reply.Stratum < 1 || reply.Stratum > 15)
        return QStringLiteral("stratum %1").arg(reply.Stratum);
    if (reply.LeapIndicator == 3)
        return QStringLiteral("leap indicator 3 (clock not synchronized)");
    if (reply.Transmit == 0)
        return QStringLiteral("zero transmit time");
    // The full 64 bits are compared, random low bits included.
    if (reply.Originate != sent)
        return QStringLiteral("originate time does not echo the request");
    return {};
}

TDateTime QuerySntpServer(const TSntpServer& server)
{
    const QHostAddress address = ResolveServer(server.Host);
    QUdpSocket socket;
    // Bound to the wildcard of the server's address family, on a port the system picks.
    const QHostAddress any = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QHostAddress(QHostAddress::AnyIPv6)
        : QHostAddress(QHostAddress::AnyIPv4);
    if (!socket.bind(any, 0))
        throw ESntpError(QStringLiteral("Cannot open a UDP socket: %1").arg(socket.errorString()));

    // The transmit time stamp doubles as the request's nonce: its lowest 16
    // bits (about 15 microseconds) are random, so a forged reply must echo it.
    const double local1 = Now();
    const double utcOffset = LocalUtcOffsetDays();
    TSntpPacket request;
    request.Transmit = (DateTimeToNtp(local1 - utcOffset) & ~uint64_t(0xFFFF))
        | (QRandomGenerator::system()->generate() & 0xFFFFu);
    // Read back from the stamp actually sent, random bits included, so t1 is exactly the departure
    // time the server sees.
    const double t1 = NtpToDateTime(request.Transmit);

    // Started before the send, so TimeoutMs bounds sending and waiting together.
    QDeadlineTimer deadline(server.TimeoutMs);
    const QByteArray datagram = request.Encode();
    if (socket.writeDatagram(datagram, address, server.Port) != datagram.size())
        throw ESntpNoNetwork(
            QStringLiteral("Cannot send to the network time server: %1").arg(socket.errorString()));

    for (;;) {
        const qint64 remaining = deadline.remainingTime();
        // A wait that times out or fails ends the loop and leads to the ESntpError below.
        if (remaining <= 0 || !socket.waitForReadyRead(static_cast<int>(remaining)))
            break;
        while (socket.hasPendingDatagrams()) {
            QHostAddress sender;
            quint16 senderPort = 0;
            QByteArray data(static_cast<int>(qMax<qint64>(socket.pendingDatagramSize(), kPacketSize)), '\0');
            const qint64 n = socket.readDatagram(data.data(), data.size(), &sender, &senderPort);
            // Taken at once, before any validation, so the checks and logging do not add to t4.
            const double local4 = Now();
            if (n < 0)
                continue;
            data.truncate(static_cast<int>(n));
            // Tolerant conversion lets an IPv4 address that arrives IPv4-mapped still match.
            if (!sender.isEqual(address, QHostAddress::TolerantConversion) || senderPort != server.Port) {
                WriteLogWarning(QStringLiteral("SNTP.Ignored datagram from %1:%2")
                                    .arg(sender.toString(), QString::number(senderPort)));
                continue;
            }
            TSntpPacket reply;
            if (!TSntpPacket::Decode(data, reply)) {
                WriteLogWarning(QStringLiteral("SNTP.Ignored reply of %1 bytes").arg(n));
                continue;
            }
            const QString problem = CheckSntpReply(reply, request.Transmit);
            if (!problem.isEmpty()) {
                WriteLogWarning(QStringLiteral("SNTP.Ignored reply: ") + problem);
                continue;
            }
            const double t4 = local4 - utcOffset;
            // A zero receive stamp is taken to mean the server received and sent at the same
            // moment.
            const double t2 = NtpToDateTime(reply.Receive != 0 ? reply.Receive : reply.Transmit);
            const double t3 = NtpToDateTime(reply.Transmit);
            // In seconds: t1 = 0, t2 = 10, t3 = 10, t4 = 2 give (10 + 8) / 2 = 9, so the answer is
            // the arrival time plus 9 seconds.
            const double offset = ((t2 - t1) + (t3 - t4)) / 2.0;
            return local4 + offset;
        }
    }
    throw ESntpError(
        QStringLiteral("No reply from the network time server %1:%2 within %3 ms")
            .arg(address.toString(), QString::number(server.Port), QString::number(server.TimeoutMs)));
}
