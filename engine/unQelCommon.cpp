#include "engine/unQelCommon.h"

#include "common/cuLog.h"
#include "common/cuSysUtils.h"
#include "common/cuWeb.h"

#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

// ---------------------------------------------------------------------------
// Notices to the maker's server

namespace {

QMutex gInformLock;
QString gInformHost;

// application/x-www-form-urlencoded: unreserved characters stay, a space
// becomes "+", everything else is %XX of its UTF-8 bytes.
QString FormUrlEncode(const QString& text)
{
    QString result = QString::fromLatin1(QUrl::toPercentEncoding(text, " "));
    result.replace(QLatin1Char(' '), QLatin1Char('+'));
    return result;
}

} // namespace

void SetInformNotificationHost(const QString& host)
{
    QMutexLocker lock(&gInformLock);
    gInformHost = host.trimmed();
}

QString InformNotificationHost()
{
    QMutexLocker lock(&gInformLock);
    return gInformHost;
}

QString InformNotificationURL(const QString& source, const QString& text)
{
    const QString host = InformNotificationHost();
    if (host.isEmpty())
        return {};
    return QStringLiteral("https://") + host + QStringLiteral("/inform.php?source=") + FormUrlEncode(source) +
           QStringLiteral("&text=") + FormUrlEncode(text);
}

void SendInformNotification(const QString& source, const QString& text)
{
    if (InformNotificationHost().isEmpty()) {
        WriteLog(QStringLiteral("InformNotification.NotSent: no notice host is configured"));
        return;
    }
    WriteLogWarning(QStringLiteral("InformNotification.Begin"));
    try {
        TWeb::Get(InformNotificationURL(source, text));
    } catch (const Exception& e) {
        WriteLogException(QStringLiteral("InformNotification"), e);
    } catch (const std::exception& e) {
        WriteLogError(QStringLiteral("InformNotification, Exception: ") + QString::fromUtf8(e.what()));
    }
    WriteLogWarning(QStringLiteral("InformNotification.End"));
}
