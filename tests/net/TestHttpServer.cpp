/*
 * Serves HTTP/1.1 on a loopback port chosen by the system, over a plain QTcpServer or, when given
 * an identity, a QSslServer. Accept adopts each pending socket and routes its readyRead to Serve.
 * Serve keeps a byte buffer per socket, cuts complete requests out of it at the blank line plus
 * Content-Length, records them, and answers each through the OnRequest handler or the fixed paths
 * in Respond. Held requests and /stall connections are kept as QPointers, so ReplyHeld and the
 * destructor skip sockets already deleted after their client disconnected. Everything runs on the
 * server object's thread and only moves while that thread's event loop runs.
 */
#include "TestHttpServer.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>

// An identity switches the server to TLS with that certificate and key; VerifyNone means no
// certificate is asked of the client.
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
        connect(server.get(), &QSslServer::errorOccurred, this,
            [this](QSslSocket*, QAbstractSocket::SocketError) { ++FFailedHandshakes; });
        connect(server.get(), &QSslServer::peerVerifyError, this, [](QSslSocket*, const QSslError&) {});
        // For HTTPS a connection counts when its handshake starts, so handshakes that then fail
        // are counted too; plain connections are counted in Accept instead.
        connect(server.get(), &QSslServer::startedEncryptionHandshake, this,
            [this](QSslSocket*) { ++FConnections; });
        FServer = std::move(server);
    } else {
        FServer = std::make_unique<QTcpServer>();
    }
    connect(FServer.get(), &QTcpServer::pendingConnectionAvailable, this, &TTestHttpServer::Accept);
    // Port 0 lets the system pick a free port, which Port and BaseUrl read back afterwards.
    FServer->listen(QHostAddress::LocalHost, 0);
}

TTestHttpServer::~TTestHttpServer()
{
    // abort drops each still-open connection at once, discarding unsent data, so a client waiting
    // on a stalled or held reply sees the connection end.
    for (const QPointer<QTcpSocket>& s : FStalled)
        if (s)
            s->abort();
    for (const QPointer<QTcpSocket>& s : FHeld)
        if (s)
            s->abort();
}

QByteArray TTestHttpRequest::Header(const QByteArray& name) const
{
    // Linear scan that returns the first match; an absent header gives an empty array, which Serve
    // reads as a Content-Length of 0.
    for (const auto& [key, value] : Headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

int TTestHttpServer::HeldCount() const
{
    int count = 0;
    for (const QPointer<QTcpSocket>& s : FHeld)
        if (s && s->state() == QAbstractSocket::ConnectedState)
            ++count;
    return count;
}

void TTestHttpServer::ReplyHeld(const TTestHttpReply& reply)
{
    // Takes sockets from the front and drops those already deleted or disconnected until a live
    // one is found; if none is left, the list ends empty and nothing is written.
    while (!FHeld.isEmpty()) {
        QPointer<QTcpSocket> socket = FHeld.takeFirst();
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            Write(socket, reply);
            return;
        }
    }
}

void TTestHttpServer::Write(QTcpSocket* socket, const TTestHttpReply& reply)
{
    // Content-Length is taken from the body, so the client knows where the reply ends without the
    // connection closing.
    socket->write("HTTP/1.1 " + reply.Status + "\r\nContent-Length: " + QByteArray::number(reply.Body.size())
        + "\r\nContent-Type: " + reply.ContentType + "\r\n\r\n" + reply.Body);
}

quint16 TTestHttpServer::Port() const
{
    return FServer->serverPort();
}

QString TTestHttpServer::BaseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(FTls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(Port());
}

void TTestHttpServer::Accept()
{
    // Drains every pending connection, since one signal may stand for several.
    while (QTcpSocket* socket = FServer->nextPendingConnection()) {
        if (!FTls)
            ++FConnections;
        // Parenting to the server deletes any socket still open when the server goes.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
        // Deletion on disconnect is what turns the QPointers in FStalled and FHeld null.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that arrived before readyRead was connected would raise no further signal, so they
        // are served here.
        if (socket->bytesAvailable() > 0)
            Serve(socket);
    }
}

void TTestHttpServer::Serve(QTcpSocket* socket)
{
    // The buffer is kept per socket across readyRead calls, because a request may arrive in
    // several pieces.
    QByteArray& buffer = FBuffers[socket];
    buffer += socket->readAll();
    // Loops because one read may hold several requests sent back to back.
    for (;;) {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Splitting on LF and trimming each line also strips the CR of CRLF.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        TTestHttpRequest request;
        const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
        request.Method = parts.value(0);
        request.Target = parts.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.Headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
        }
        const qsizetype length = request.Header("Content-Length").toLongLong();
        // Example: headers end at offset 40 and Content-Length is 7, so 40 + 4 + 7 = 51 bytes must
        // be buffered before the request is taken.
        if (buffer.size() < end + 4 + length)
            return; // the body is still coming
        request.Body = buffer.mid(end + 4, length);
        // Removing the consumed request lets the next pass find the following one at the buffer's
        // start.
        buffer.remove(0, end + 4 + length);
        FRequests.append(QString::fromLatin1(request.Target));
        FHttpRequests.append(request);
        if (OnRequest) {
            const TTestHttpReply reply = OnRequest(request);
            // A held request gets no bytes now; the socket waits in FHeld for ReplyHeld.
            if (reply.Hold)
                FHeld.append(socket);
            else
                Write(socket, reply);
        } else {
            Respond(socket, request.Target);
        }
    }
}

void TTestHttpServer::Respond(QTcpSocket* socket, const QByteArray& target)
{
    // The query is cut off, so "/body?x=1" is matched as "/body".
    const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    // Each extra header line must end in CRLF itself, since only one CRLF follows it before the
    // body.
    auto reply = [socket](const QByteArray& status, const QByteArray& body, const QByteArray& extra = {}) {
        socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nContent-Type: text/plain\r\n" + extra + "\r\n" + body);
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
        reply(
            "302 Found", {}, "Location: http://127.0.0.1:" + QByteArray::number(FInsecurePort) + "/body\r\n");
    else if (path == "/stall") {
        // Announces 1 MiB but sends only 16 KiB, so the client keeps waiting for the rest, which
        // never comes.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\nContent-Type: text/plain\r\n\r\n");
        socket->write(QByteArray(16 * 1024, 'x'));
        socket->flush();
        FStalled.append(socket);
        // Called after the flush, so the partial body has been handed to the socket before the
        // test reacts.
        if (OnStalled)
            OnStalled();
    } else
        reply("404 Not Found", "Not found");
}
