/*
 * Runs HTTP GET and POST requests synchronously and keeps the process-wide network settings. DoGet
 * and DoPost each check the address, build a QNetworkRequest with a redirect policy, the current
 * read time-out and, for https, the TLS setup from TlsConfiguration, start the reply on a manager
 * of their own and spin a local QEventLoop until it finishes. Signal handlers capture the call's
 * locals by reference, so each reply is disconnected once the loop ends; only then are the outcome
 * flags read: cancellation first, then size and write failures, then HTTP and network errors
 * through RaiseReplyError.
 */
#include "common/net/cuWeb.h"

#include "common/cuLog.h"
#include "common/cuProgress.h"

#include <QEventLoop>
#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QUrl>
#include <atomic>

namespace {

constexpr int kMaxRedirects = 15;

// Guards gCACertificates only; the time-out and the IsOnline hook are atomics.
QMutex gSettingsLock;
QList<QSslCertificate> gCACertificates;
std::atomic<int> gReadTimeout { 25000 };
std::atomic<TWeb::TIsOnlineFunc> gIsOnlineFunc { nullptr };

// A copy taken under the lock, so a request keeps a stable list while SetCACertificates runs.
QList<QSslCertificate> CACertificates()
{
    QMutexLocker lock(&gSettingsLock);
    return gCACertificates;
}

// Binds the transfer to the open progress run for one request.
class TDownloadWebFileProgress
{
public:
    TDownloadWebFileProgress(QNetworkReply* http, const QString& status)
        : FHTTP(http)
        , FProgressStatus(status)
    {
    }

    void Work(qint64 received, qint64 total)
    {
        // The first call fixes the maximum from total, which is -1 when the server sends no
        // Content-Length.
        if (!FBegun) {
            FBegun = true;
            FWorkCountMax = total;
            TProgress::SetProgress(FProgressStatus, 0, static_cast<int>(FWorkCountMax));
        }
        TProgress::SetProgress(FProgressStatus, static_cast<int>(received), static_cast<int>(FWorkCountMax));
        // FCancelled makes the abort happen once; the QPointer turns null if the reply is already
        // gone.
        if (!FCancelled && !TProgress::Ping()) {
            FCancelled = true;
            if (FHTTP)
                FHTTP->abort();
        }
    }

private:
    QPointer<QNetworkReply> FHTTP; // not owned
    QString FProgressStatus;
    qint64 FWorkCountMax = 0;
    bool FBegun = false;
    bool FCancelled = false;
};

// TLS 1.2 or later, the peer verified against the configured authorities.
QSslConfiguration TlsConfiguration()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QList<QSslCertificate> cas = CACertificates();
    // An empty list leaves the default configuration's authorities in force.
    if (!cas.isEmpty())
        tls.setCaCertificates(cas);
    return tls;
}

QString SslErrorsText(const QList<QSslError>& errors)
{
    QStringList texts;
    for (const QSslError& e : errors)
        texts.append(e.errorString());
    return texts.join(QStringLiteral("; "));
}

[[noreturn]] void RaiseReplyError(QNetworkReply& reply, const QString& sslErrors)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Only a status of 400 or more becomes EHTTPProtocolError; network and TLS failures become
    // EWebError.
    if (status.isValid() && status.toInt() >= 400) {
        const QString reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        // trimmed() drops the trailing space when the reason phrase is empty, giving e.g.
        // "HTTP/1.1 404".
        throw EHTTPProtocolError(
            status.toInt(), QStringLiteral("HTTP/1.1 %1 %2").arg(status.toInt()).arg(reason).trimmed());
    }
    QString message = reply.errorString();
    if (!sslErrors.isEmpty())
        message += QStringLiteral(" (") + sslErrors + QLatin1Char(')');
    throw EWebError(message);
}

// A null response, as from TWeb::Get(url), reads chunks and drops them; maxResponseSize 0 means no
// limit. Answers false only for a cancelled progress run.
bool DoGet(const QString& address, QIODevice* response, bool useProgress, const QString& progressStatus,
    qint64 maxResponseSize)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        throw EWebError(QStringLiteral("Unsupported address: ") + address);
    // A run already cancelled answers false before anything is sent.
    if (useProgress && !TProgress::Ping())
        return false;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(gReadTimeout.load());
    if (scheme == QLatin1String("https"))
        request.setSslConfiguration(TlsConfiguration());

    QNetworkAccessManager http;
    // The unique_ptr owns the reply; declared after http, it is destroyed before the manager.
    http.setAutoDeleteReplies(false);
    std::unique_ptr<QNetworkReply> reply(http.get(request));
    QString sslErrors;
    // The TLS errors are kept only for the message; they are not ignored, so the reply still
    // fails.
    QObject::connect(reply.get(), &QNetworkReply::sslErrors,
        [&sslErrors](const QList<QSslError>& errors) { sslErrors = SslErrorsText(errors); });
    std::unique_ptr<TDownloadWebFileProgress> progress;
    if (useProgress)
        progress = std::make_unique<TDownloadWebFileProgress>(reply.get(), progressStatus);
    bool writeFailed = false;
    bool tooLarge = false;
    qint64 received = 0;
    // Every chunk is written at once and reported to the progress run
    // (Qt's own progress signal is throttled and may skip a lone chunk).
    QObject::connect(reply.get(), &QIODevice::readyRead,
        [&reply, &writeFailed, &tooLarge, &received, &progress, response, maxResponseSize] {
            if (tooLarge)
                return;
            const QByteArray chunk = reply->readAll();
            if (chunk.isEmpty())
                return;
            received += chunk.size();
            // The chunk is counted before the check, so exactly maxResponseSize bytes pass and one
            // more fails.
            if (maxResponseSize > 0 && received > maxResponseSize) {
                tooLarge = true;
                reply->abort();
                return;
            }
            if (response && !writeFailed && response->write(chunk) != chunk.size()) {
                writeFailed = true;
                reply->abort();
                return;
            }
            if (progress) {
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                progress->Work(received, length.isValid() ? length.toLongLong() : -1);
            }
        });

    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Skipped for a reply already finished, whose finished signal would not come again to stop the
    // loop.
    if (!reply->isFinished())
        loop.exec(useProgress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    // Stops late signals, such as those from abort or destruction, from touching locals that are
    // about to leave scope.
    reply->disconnect();
    progress.reset();

    // Cancellation is checked before every failure, so an aborted transfer answers false instead
    // of raising its reply error.
    const bool cancelled = useProgress && TProgress::Cancelled();
    if (cancelled)
        return false;
    if (writeFailed)
        throw EWebError(QStringLiteral("Cannot write the response: ") + response->errorString());
    // Data still unread when the reply finished counts toward the limit too.
    if (tooLarge || (maxResponseSize > 0 && received + reply->bytesAvailable() > maxResponseSize))
        throw EWebError(QStringLiteral("The response is longer than %1 bytes").arg(maxResponseSize));
    if (reply->error() != QNetworkReply::NoError)
        RaiseReplyError(*reply, sslErrors);
    if (response) {
        // The remainder readyRead did not take is written before the device is rewound.
        const QByteArray rest = reply->readAll();
        if (!rest.isEmpty() && response->write(rest) != rest.size())
            throw EWebError(QStringLiteral("Cannot write the response: ") + response->errorString());
        response->seek(0);
    }
    return true;
}

void DoPost(const QString& address, const TWeb::THeaders& headers, const QByteArray& body,
    QByteArray& response, const std::atomic<bool>* cancel, qint64 maxResponseSize)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        throw EWebError(QStringLiteral("Unsupported address: ") + url.toString(QUrl::RemoveUserInfo));
    if (cancel && cancel->load())
        Abort();

    QNetworkRequest request(url);
    // Redirects are not followed; a 3xx reply comes back as it is and is raised below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(gReadTimeout.load());
    if (scheme == QLatin1String("https"))
        request.setSslConfiguration(TlsConfiguration());
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());

    QNetworkAccessManager http;
    http.setAutoDeleteReplies(false);
    std::unique_ptr<QNetworkReply> reply(http.post(request, body));
    QString sslErrors;
    QObject::connect(reply.get(), &QNetworkReply::sslErrors,
        [&sslErrors](const QList<QSslError>& errors) { sslErrors = SslErrorsText(errors); });
    bool cancelled = false;
    // The atomic flag has no signal, so a timer polls it every 20 ms inside the event loop;
    // without cancel it never starts.
    QTimer watch;
    if (cancel) {
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&reply, &cancelled, cancel] {
            if (!cancelled && cancel->load()) {
                cancelled = true;
                reply->abort();
            }
        });
        watch.start();
    }
    bool tooLarge = false;
    // total is the announced length, so a Content-Length above the limit aborts before the body
    // arrives.
    if (maxResponseSize > 0)
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress,
            [&reply, &tooLarge, maxResponseSize](qint64 received, qint64 total) {
                if (!tooLarge && (received > maxResponseSize || total > maxResponseSize)) {
                    tooLarge = true;
                    reply->abort();
                }
            });
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    watch.stop();
    reply->disconnect();
    // The flag is read again, since it can turn true after the timer's last poll.
    if (cancelled || (cancel && cancel->load()))
        Abort();
    if (tooLarge || (maxResponseSize > 0 && reply->bytesAvailable() > maxResponseSize))
        throw EWebError(QStringLiteral("The response is longer than %1 bytes").arg(maxResponseSize));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Checked before reply->error(), so each 3xx answer raises EHTTPProtocolError with its status.
    if (status.isValid() && status.toInt() >= 300 && status.toInt() < 400)
        throw EHTTPProtocolError(
            status.toInt(), QStringLiteral("HTTP/1.1 %1: a redirect, not followed").arg(status.toInt()));
    if (reply->error() != QNetworkReply::NoError)
        RaiseReplyError(*reply, sslErrors);
    response = reply->readAll();
}

bool PlatformIsOnline()
{
    // Loaded once, by the first caller, through a static initialisation.
    static const bool loaded
        = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (!loaded || !QNetworkInformation::instance())
        return true;
    // Only Disconnected counts as offline; Unknown, Local and Site count as online.
    return QNetworkInformation::instance()->reachability() != QNetworkInformation::Reachability::Disconnected;
}

} // namespace

bool TWeb::Get(const QString& url)
{
    return DoGet(url, nullptr, false, QString(), 0);
}

bool TWeb::Get(const QString& url, QIODevice& response, bool useProgress, const QString& progressStatus,
    qint64 maxResponseSize)
{
    return DoGet(url, &response, useProgress, progressStatus, maxResponseSize);
}

void TWeb::Post(const QString& url, const THeaders& headers, const QByteArray& body, QByteArray& response,
    const std::atomic<bool>* cancel, qint64 maxResponseSize)
{
    DoPost(url, headers, body, response, cancel, maxResponseSize);
}

bool TWeb::IsOnline()
{
    if (TIsOnlineFunc func = gIsOnlineFunc.load())
        return func();
    return PlatformIsOnline();
}

void TWeb::SetCACertificates(const QList<QSslCertificate>& certificates)
{
    QMutexLocker lock(&gSettingsLock);
    gCACertificates = certificates;
}

void TWeb::SetReadTimeout(int milliseconds)
{
    // Read as each request is built, so only requests begun later use the new value.
    gReadTimeout.store(milliseconds);
}

void TWeb::SetIsOnlineFunc(TIsOnlineFunc func)
{
    gIsOnlineFunc.store(func);
}
