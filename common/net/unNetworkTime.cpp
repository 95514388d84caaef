/*
 * Keeps the SNTP server setting in a global guarded by a mutex, and turns one blocking query into
 * a date-time, logging any failure and returning 0 instead of throwing.
 */
#include "common/net/unNetworkTime.h"

#include "common/cuLog.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex gServerLock;
TSntpServer gServer { QStringLiteral("pool.ntp.org"), 123, 2500 };

} // namespace

void SetNetworkTimeServer(const TSntpServer& server)
{
    QMutexLocker lock(&gServerLock);
    gServer = server;
}

TSntpServer NetworkTimeServer()
{
    // Returns a copy taken under the lock, so a running query keeps its server even if another
    // thread replaces the setting meanwhile.
    QMutexLocker lock(&gServerLock);
    return gServer;
}

TDateTime GetGlobalDateTime()
{
    return GetGlobalDateTime(NetworkTimeServer());
}

TDateTime GetGlobalDateTime(const TSntpServer& server)
{
    // ESntpNoNetwork is caught first so that it gets a plain log note rather than an error entry.
    try {
        return QuerySntpServer(server);
    } catch (const ESntpNoNetwork& e) {
        // No network is no fault: a plain note.
        WriteLog(QStringLiteral("GetGlobalDateTime, ") + TLog::ExceptionText(e));
    } catch (const Exception& e) {
        WriteLogException(QStringLiteral("GetGlobalDateTime"), e);
    } catch (const std::exception& e) {
        WriteLogError(QStringLiteral("GetGlobalDateTime, Exception: ") + QString::fromUtf8(e.what()));
    }
    return 0;
}
