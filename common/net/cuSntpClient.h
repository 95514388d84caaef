// A small SNTP client (RFC 4330) over UDP: one request, one validated reply.
//
// Blocking: meant for a pool thread. Thread-safe in the sense that separate
// calls share nothing; each call opens its own socket.
#pragma once

#include "common/cuDateUtils.h"
#include "common/cuSysUtils.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// A network time query failed: no address, no socket, no valid reply in time.
QUORVIN_DECLARE_EXCEPTION(ESntpError, Exception)
// The server could not be reached at all: its name does not resolve or the
// network refuses the datagram. A computer without a network is an expected
// state, so callers note it rather than report an error. Logged under its
// base class's name.
class ESntpNoNetwork : public ESntpError
{
public:
    using ESntpError::ESntpError;
};

// Where the network time comes from. The host may be a name or an address.
struct TSntpServer
{
    QString Host;
    quint16 Port = 123;
    int TimeoutMs = 2500;
};

// NTP time stamps: seconds since 1900-01-01 UTC in the high 32 bits, the
// fraction of a second in the low 32 bits. Times from 2036-02-07 on wrap
// into era 1; values with the top bit clear are read as era 1.
uint64_t DateTimeToNtp(TDateTime utc);
TDateTime NtpToDateTime(uint64_t ntp);

// The fields of a 48-byte SNTP packet that the client reads and writes.
struct TSntpPacket
{
    int LeapIndicator = 0;
    int Version = 4;
    int Mode = 3;
    int Stratum = 0;
    uint64_t Originate = 0;
    uint64_t Receive = 0;
    uint64_t Transmit = 0;

    QByteArray Encode() const;
    // False when the data is shorter than 48 bytes.
    static bool Decode(const QByteArray& data, TSntpPacket& packet);
};

// Why a reply is not accepted; empty when it is acceptable as the answer
// to a request whose transmit time stamp was `sent`.
QString CheckSntpReply(const TSntpPacket& reply, uint64_t sent);

// Asks the server once. The reply is accepted only from the queried address
// and port, in mode 4 (server), with stratum 1..15, leap indicator not 3,
// a non-zero transmit time and our own transmit time echoed as its
// originate time; every other datagram is logged and ignored while the
// time-out runs. Answers the server's current time in the computer's local
// time (the local clock plus the measured offset, corrected for half the
// round trip). Raises ESntpError when no acceptable reply comes in time.
TDateTime QuerySntpServer(const TSntpServer& server);
