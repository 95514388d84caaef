// HTTP and HTTPS GET requests on Qt Network, run synchronously on the
// calling thread, and whether the computer is online.
//
// TLS: 1.2 or later, peers verified against the system's certificate
// authorities (or the list set by SetCACertificates) with a host-name check.
// Redirects are followed up to 15 hops, never from https to http. A read
// waits at most 25,000 ms for data. Only http and https addresses are
// fetched.
//
// Thread-safety: a request runs on the calling thread (normally the user
// interface thread, whose events are processed while it waits; user input
// only with progress, so the progress window can cancel). The settings are
// process-wide and meant to be set before requests start.
#pragma once

#include "common/cuSysUtils.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <utility>

class QIODevice;
class QSslCertificate;

// A request failed: network, TLS, time-out, refused redirect, bad address.
QUORVIN_DECLARE_EXCEPTION(EWebError, Exception)

// The server answered with an HTTP error status (4xx, 5xx).
class EHTTPProtocolError : public EWebError
{
public:
    EHTTPProtocolError(int errorCode, const QString& message)
        : EWebError(message)
        , FErrorCode(errorCode)
    {
    }
    QString ClassName() const override { return QStringLiteral("EHTTPProtocolError"); }
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

class TWeb
{
public:
    // A GET whose body is read and discarded. True on success; failures raise.
    static bool Get(const QString& url);
    // A GET whose body is written into response (from its current position),
    // which is rewound to 0 afterwards. With useProgress the open progress
    // run (TProgress) shows progressStatus with the bytes received; when the
    // run is cancelled before or during the transfer, the transfer ends and
    // the answer is false. HTTP, TLS, network and time-out failures raise
    // EWebError (EHTTPProtocolError for an HTTP error status). With
    // maxResponseSize above 0 a longer response is cut off and fails
    // (EWebError).
    static bool Get(const QString& url, QIODevice& response, bool useProgress = false,
        const QString& progressStatus = {}, qint64 maxResponseSize = 0);

    // A POST of ABody with the given request headers (name, value); the
    // response body is put into AResponse. The same TLS rules and read
    // time-out as a GET, but no redirect is followed: a 3xx answer fails
    // like an error status (the headers, which may carry credentials, go to
    // the address given and nowhere else). With ACancel the request is
    // aborted soon after *ACancel becomes true, and the call raises EAbort.
    // Runs on any thread (a pool thread included): it waits in an event loop
    // of its own, without user input. Failures raise EWebError
    // (EHTTPProtocolError for an HTTP status of 300 or more); no message
    // holds the request headers. With maxResponseSize above 0 a longer
    // response is cut off and fails (EWebError).
    using THeaders = QList<std::pair<QByteArray, QByteArray>>;
    static void Post(const QString& url, const THeaders& headers, const QByteArray& body,
        QByteArray& response, const std::atomic<bool>* cancel = nullptr, qint64 maxResponseSize = 0);

    // The platform reports a connection (a local network counts). When the
    // platform cannot tell, the computer is taken to be online.
    static bool IsOnline();

    // The certificate authorities that HTTPS peers must chain to, in place
    // of the system's; an empty list restores the system's.
    static void SetCACertificates(const QList<QSslCertificate>& certificates);
    // The read time-out in milliseconds (25,000 by default).
    static void SetReadTimeout(int milliseconds);
    // Replaces the platform's answer of IsOnline (nullptr restores it).
    using TIsOnlineFunc = bool (*)();
    static void SetIsOnlineFunc(TIsOnlineFunc func);
};
