// A small HTTP(S) server on 127.0.0.1 for the tests of the web client. It
// runs on the test's thread and serves while the client's request waits in
// its event loop.
#pragma once

#include "TestCertificates.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <functional>
#include <memory>

class QTcpSocket;

// One request as the server read it.
struct TTestHttpRequest
{
    QByteArray Method;
    QByteArray Target;
    QList<std::pair<QByteArray, QByteArray>> Headers; // in the order sent
    QByteArray Body;
    // The value of the first header of that name (case-insensitive).
    QByteArray Header(const QByteArray& name) const;
    QByteArray Path() const
    {
        return Target.left(Target.indexOf('?') < 0 ? Target.size() : Target.indexOf('?'));
    }
};

// The answer a handler gives.
struct TTestHttpReply
{
    QByteArray Status = "200 OK";
    QByteArray ContentType = "application/json";
    QByteArray Body;
    // Send nothing for now; the request waits until ReplyHeld or the end.
    bool Hold = false;
};

class TTestHttpServer : public QObject
{
    Q_OBJECT
public:
    // Plain HTTP without an identity, HTTPS with one.
    explicit TTestHttpServer(const TTestIdentity* identity = nullptr);
    ~TTestHttpServer() override;

    quint16 Port() const;
    // "https://127.0.0.1:<port>" or "http://...".
    QString BaseUrl() const;

    // The request targets ("/path?query") in the order they came.
    const QStringList& Requests() const { return FRequests; }
    // Connections that failed before a request (a refused handshake).
    int FailedHandshakes() const { return FFailedHandshakes; }

    // Paths served:
    //   /body            200, body "Hello, Quorvin!"
    //   /big             200, 256 KiB of "x"
    //   /redirect        302 to /body on this server
    //   /redirect-http   302 to http://127.0.0.1:<insecurePort>/body
    //   /missing         404
    //   /stall           200 announcing 1 MiB, sends 16 KiB, then nothing
    //   /inform.php      200, body "OK"
    void SetInsecurePort(quint16 port) { FInsecurePort = port; }
    // Called after the first part of /stall has been sent.
    std::function<void()> OnStalled;

    // Answers every request, in place of the paths above, while set.
    std::function<TTestHttpReply(const TTestHttpRequest&)> OnRequest;
    // Every request with its headers and body, in the order they came.
    const QList<TTestHttpRequest>& HttpRequests() const { return FHttpRequests; }
    // Connections begun: TCP connections for plain HTTP, TLS handshakes
    // begun for HTTPS.
    int Connections() const { return FConnections; }
    // Requests held by OnRequest and not yet answered (their connections
    // still open).
    int HeldCount() const;
    // Answers the oldest held request (nothing when the client has gone).
    void ReplyHeld(const TTestHttpReply& reply);

private:
    void Accept();
    void Serve(QTcpSocket* socket);
    void Respond(QTcpSocket* socket, const QByteArray& target);
    static void Write(QTcpSocket* socket, const TTestHttpReply& reply);

    std::unique_ptr<QTcpServer> FServer;
    QStringList FRequests;
    QHash<QTcpSocket*, QByteArray> FBuffers;
    QList<QPointer<QTcpSocket>> FStalled;
    QList<TTestHttpRequest> FHttpRequests;
    QList<QPointer<QTcpSocket>> FHeld;
    int FFailedHandshakes = 0;
    int FConnections = 0;
    quint16 FInsecurePort = 1;
    bool FTls = false;
};
