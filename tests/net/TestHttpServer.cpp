#include "TestHttpServer.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>

TTestHttpServer::TTestHttpServer(const TTestIdentity* identity)
{
    if (identity) {
        FTls = true;
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(identity->Certificate);
        tls.setPrivateKey(identity->Key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        // No TLS 1.3 session tickets: Qt's handling of a ticket that comes
        // while a connection is torn down leaks OpenSSL session data now and
        // then, which the leak checker would report.
        tls.setSslOption(QSsl::SslOptionDisableSessionTickets, true);
        server->setSslConfiguration(tls);
        connect(server.get(), &QSslServer::errorOccurred, this, [this](QSslSocket*, QAbstractSocket::SocketError) {
            ++FFailedHandshakes;
        });
        connect(server.get(), &QSslServer::peerVerifyError, this, [](QSslSocket*, const QSslError&) {});
        FServer = std::move(server);
    } else {
        FServer = std::make_unique<QTcpServer>();
    }
    connect(FServer.get(), &QTcpServer::pendingConnectionAvailable, this, &TTestHttpServer::Accept);
    FServer->listen(QHostAddress::LocalHost, 0);
}

TTestHttpServer::~TTestHttpServer()
{
    for (const QPointer<QTcpSocket>& s : FStalled)
        if (s)
            s->abort();
}

quint16 TTestHttpServer::Port() const
{
    return FServer->serverPort();
}

QString TTestHttpServer::BaseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(FTls ? QStringLiteral("https") : QStringLiteral("http")).arg(Port());
}

void TTestHttpServer::Accept()
{
    while (QTcpSocket* socket = FServer->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            Serve(socket);
    }
}

void TTestHttpServer::Serve(QTcpSocket* socket)
{
    QByteArray& buffer = FBuffers[socket];
    buffer += socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QByteArray head = buffer.left(end);
    buffer.remove(0, end + 4);
    const QList<QByteArray> parts = head.split('\n').value(0).trimmed().split(' ');
    const QByteArray target = parts.value(1);
    FRequests.append(QString::fromLatin1(target));
    Respond(socket, target);
}

void TTestHttpServer::Respond(QTcpSocket* socket, const QByteArray& target)
{
    const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    auto reply = [socket](const QByteArray& status, const QByteArray& body, const QByteArray& extra = {}) {
        socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nContent-Type: text/plain\r\n" + extra + "\r\n" + body);
    };
    if (path == "/body")
        reply("200 OK", "Hello, Quorvin!");
    else if (path == "/big")
        reply("200 OK", QByteArray(256 * 1024, 'x'));
    else if (path == "/inform.php")
        reply("200 OK", "OK");
    else if (path == "/redirect")
        reply("302 Found", {}, "Location: " + BaseUrl().toLatin1() + "/body\r\n");
    else if (path == "/redirect-http")
        reply("302 Found", {}, "Location: http://127.0.0.1:" + QByteArray::number(FInsecurePort) + "/body\r\n");
    else if (path == "/stall") {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\nContent-Type: text/plain\r\n\r\n");
        socket->write(QByteArray(16 * 1024, 'x'));
        socket->flush();
        FStalled.append(socket);
        if (OnStalled)
            OnStalled();
    } else
        reply("404 Not Found", "Not found");
}
