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

class TTestHttpServer : public QObject {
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

private:
    void Accept();
    void Serve(QTcpSocket* socket);
    void Respond(QTcpSocket* socket, const QByteArray& target);

    std::unique_ptr<QTcpServer> FServer;
    QStringList FRequests;
    QHash<QTcpSocket*, QByteArray> FBuffers;
    QList<QPointer<QTcpSocket>> FStalled;
    int FFailedHandshakes = 0;
    quint16 FInsecurePort = 1;
    bool FTls = false;
};
