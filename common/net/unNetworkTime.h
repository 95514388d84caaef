// The network time server the program clock asks, and one query of it.
//
// Thread-safety: the server setting may be read and replaced from any
// thread; a query blocks (meant for a pool thread).
#pragma once

#include "common/cuDateUtils.h"
#include "common/net/cuSntpClient.h"

// The network time server. Default: "pool.ntp.org", port 123, 2,500 ms.
// The program sets it from its configuration at start-up; an empty host
// switches the network time off.
void SetNetworkTimeServer(const TSntpServer& server);
TSntpServer NetworkTimeServer();

// The local date and time reported by the network time server, or 0 when
// the query failed (the failure is logged as "GetGlobalDateTime, " followed
// by the exception's class and message).
TDateTime GetGlobalDateTime();
TDateTime GetGlobalDateTime(const TSntpServer& server);
