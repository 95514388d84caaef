/*
 * Keeps the shell's settings in file-local variables behind small setters and getters, and builds
 * help addresses from the stored host. Every setter trims its text before storing it. Only the
 * suggestions service address is read and written under a mutex; the others are plain variables.
 */
#include "common/cuShellServices.h"

#include <QMutex>
#include <QMutexLocker>

#include <QUrl>

namespace {

// A function-local static, so the string is constructed on its first use rather than when the
// program loads.
QString& HelpHostValue()
{
    static QString host;
    return host;
}

int StyleValue = 0;

} // namespace

void SetHelpHost(const QString& AHost)
{
    HelpHostValue() = AHost.trimmed();
}

QString HelpHost()
{
    return HelpHostValue();
}

QString HelpPageURL(const QString& APage)
{
    const QString host = HelpHost();
    if (host.isEmpty())
        return QString();
    const QString root = QStringLiteral("https://") + host + QStringLiteral("/applications/quorvin/help/");
    if (APage.isEmpty())
        return root;
    // QUrl::toPercentEncoding escapes every byte outside the unreserved set, so a page "a b&c"
    // becomes "?page=a%20b%26c".
    return root + QStringLiteral("?page=") + QString::fromLatin1(QUrl::toPercentEncoding(APage));
}

int Style()
{
    return StyleValue;
}

void SetStyle(int AStyle)
{
    StyleValue = AStyle;
}

bool ContainsDigits(const QString& AText)
{
    for (const QChar c : AText)
        if (c >= u'0' && c <= u'9')
            return true;
    return false;
}

namespace {

QMutex GSuggestionsServiceLock;
QString GSuggestionsServiceURL;

} // namespace

void SetSuggestionsServiceURL(const QString& AURL)
{
    // Both accessors take the same lock, so a reader never sees the string while it is being
    // assigned.
    QMutexLocker lock(&GSuggestionsServiceLock);
    GSuggestionsServiceURL = AURL.trimmed();
}

QString SuggestionsServiceURL()
{
    QMutexLocker lock(&GSuggestionsServiceLock);
    return GSuggestionsServiceURL;
}

namespace {

QString GDocumentReaderFolder;

} // namespace

void SetDocumentReaderFolder(const QString& AFolder)
{
    GDocumentReaderFolder = AFolder.trimmed();
}

QString DocumentReaderFolder()
{
    return GDocumentReaderFolder;
}
