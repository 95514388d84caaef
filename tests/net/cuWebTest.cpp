// TWeb against HTTPS and HTTP servers on 127.0.0.1 with a certificate
// authority made for the test run. The client trusts that authority only
// through TWeb::SetCACertificates, as production trusts the system's.
#include "common/net/cuWeb.h"
#include "common/cuProgress.h"

#include "TestCertificates.h"
#include "TestHttpServer.h"
#include "support/TestLog.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// A certificate authority and its server identities, made per test (and so
// freed while the Qt application and its TLS back end still exist).
struct TCertificates
{
    TTestIdentity CA = MakeTestCA(QStringLiteral("Quorvin Test CA"));
    TTestIdentity Good
        = MakeTestServerCertificate(CA, { QStringLiteral("IP:127.0.0.1"), QStringLiteral("DNS:localhost") });
    // Signed by the trusted CA but issued for another name, so only the host check fails.
    TTestIdentity WrongHost = MakeTestServerCertificate(CA, { QStringLiteral("DNS:wrong.example") });
    TTestIdentity Expired = MakeTestServerCertificate(
        CA, { QStringLiteral("IP:127.0.0.1") }, /*notBeforeDays=*/-30, /*notAfterDays=*/-1);
    TTestIdentity OtherCA = MakeTestCA(QStringLiteral("Unknown CA"));
    // Issued by a second CA that is never passed to SetCACertificates.
    TTestIdentity Untrusted = MakeTestServerCertificate(OtherCA, { QStringLiteral("IP:127.0.0.1") });
};

class WebTest : public ::testing::Test
{
protected:
    const TCertificates& Certificates() const { return FCertificates; }
    void SetUp() override
    {
        // The test CA becomes the client's only extra trust anchor; the 5 s read timeout keeps a
        // hung transfer from stalling the run.
        TWeb::SetCACertificates({ Certificates().CA.Certificate });
        TWeb::SetReadTimeout(5000);
    }
    void TearDown() override
    {
        // Clears the test CA and sets the read timeout back to 25 s, so later tests start from the
        // defaults.
        TWeb::SetCACertificates({});
        TWeb::SetReadTimeout(25000);
        // A test that stopped early at a failed assertion may leave the progress shown.
        if (TProgress::Visible())
            TProgress::Hide();
    }

    TCertificates FCertificates;
};

} // namespace

TEST_F(WebTest, RetrievesTheBodyAndRewindsTheStream)
{
    TTestHttpServer server(&Certificates().Good);
    for (const QString& url : { server.BaseUrl() + "/body",
             server.BaseUrl().replace("https", "HTTPS") + "/body", server.BaseUrl() + "/redirect" }) {
        QBuffer response;
        response.open(QIODevice::ReadWrite);
        ASSERT_TRUE(TWeb::Get(url, response)) << url.toStdString();
        // The client rewinds the stream after writing, so the test reads from position 0.
        EXPECT_EQ(response.pos(), 0);
        EXPECT_EQ(response.readAll(), QByteArray("Hello, Quorvin!")) << url.toStdString();
    }
    // Get without a stream still reports success.
    EXPECT_TRUE(TWeb::Get(server.BaseUrl() + "/body"));
    EXPECT_TRUE(server.Requests().contains(QStringLiteral("/redirect")));
}

TEST_F(WebTest, PlainHttpNeedsNoCertificate)
{
    TTestHttpServer server;
    QBuffer response;
    response.open(QIODevice::ReadWrite);
    ASSERT_TRUE(TWeb::Get(server.BaseUrl() + "/body", response));
    EXPECT_EQ(response.data(), QByteArray("Hello, Quorvin!"));
}

TEST_F(WebTest, RefusesPeersThatFailVerification)
{
    struct Case
    {
        const char* name;
        const TTestIdentity* identity;
    };
    const Case cases[] = { { "wrong host", &Certificates().WrongHost },
        { "expired", &Certificates().Expired }, { "unknown authority", &Certificates().Untrusted } };
    for (const Case& c : cases) {
        TTestHttpServer server(c.identity);
        QBuffer response;
        response.open(QIODevice::ReadWrite);
        EXPECT_THROW(TWeb::Get(server.BaseUrl() + "/body", response), EWebError) << c.name;
        // The handshake fails before any HTTP is sent, so the server records no request.
        EXPECT_TRUE(server.Requests().isEmpty()) << c.name;
        EXPECT_TRUE(response.data().isEmpty()) << c.name;
    }
}

TEST_F(WebTest, TrustsOnlyTheSystemAuthoritiesByDefault)
{
    // With the test CA cleared, only the system's authorities are trusted, and the test CA is not
    // among them.
    TWeb::SetCACertificates({});
    TTestHttpServer server(&Certificates().Good);
    EXPECT_THROW(TWeb::Get(server.BaseUrl() + "/body"), EWebError);
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(WebTest, RefusesARedirectFromHttpsToHttp)
{
    TTestHttpServer insecure;
    TTestHttpServer server(&Certificates().Good);
    // The redirect points at a live plain server, so an empty request list there shows the client
    // never followed it.
    server.SetInsecurePort(insecure.Port());
    EXPECT_THROW(TWeb::Get(server.BaseUrl() + "/redirect-http"), EWebError);
    EXPECT_EQ(server.Requests(), QStringList({ "/redirect-http" }));
    EXPECT_TRUE(insecure.Requests().isEmpty());
}

TEST_F(WebTest, HttpErrorStatusRaisesWithItsCode)
{
    TTestHttpServer server(&Certificates().Good);
    try {
        TWeb::Get(server.BaseUrl() + "/missing");
        FAIL() << "no exception";
    } catch (const EHTTPProtocolError& e) {
        EXPECT_EQ(e.ErrorCode(), 404);
        // The message is the status line the server sent.
        EXPECT_EQ(e.Message(), QStringLiteral("HTTP/1.1 404 Not Found"));
    }
}

TEST_F(WebTest, RefusesAddressesThatAreNotHttp)
{
    // Neither a non-HTTP scheme nor text that is not a URL, empty included, may reach a request.
    for (const char* url : { "file:///etc/passwd", "ftp://127.0.0.1/x", "not a url", "" })
        EXPECT_THROW(TWeb::Get(QString::fromLatin1(url)), EWebError) << url;
}

TEST_F(WebTest, ReadTimeoutRaises)
{
    // /stall sends 16 KiB and then nothing, so the 300 ms read timeout runs out.
    TWeb::SetReadTimeout(300);
    TTestHttpServer server(&Certificates().Good);
    QBuffer response;
    response.open(QIODevice::ReadWrite);
    EXPECT_THROW(TWeb::Get(server.BaseUrl() + "/stall", response), EWebError);
}

TEST_F(WebTest, ReportsProgressOfTheTransfer)
{
    TTestHttpServer server(&Certificates().Good);
    TProgress::Show(QStringLiteral("Download"), { poAllowCancel });
    QBuffer response;
    response.open(QIODevice::ReadWrite);
    EXPECT_TRUE(TWeb::Get(server.BaseUrl() + "/big", response, true, QStringLiteral("Loading")));
    TProgress::Hide();
    // All 256 KiB arrive while the progress is shown.
    EXPECT_EQ(response.size(), 256 * 1024);
}

TEST_F(WebTest, CancellingTheProgressEndsTheTransfer)
{
    TTestHttpServer server(&Certificates().Good);
    // The cancel is requested once the partial body of /stall is on its way.
    server.OnStalled = [] { TProgress::RequestCancel(); };
    TProgress::Show(QStringLiteral("Download"), { poAllowCancel, poNoInformCancelled });
    QBuffer response;
    response.open(QIODevice::ReadWrite);
    // A cancelled transfer returns false rather than throwing.
    EXPECT_FALSE(TWeb::Get(server.BaseUrl() + "/stall", response, true, QStringLiteral("Loading")));
    EXPECT_TRUE(TProgress::Cancelled());
    // Less than the 1 MiB the server announced.
    EXPECT_LT(response.size(), 1024 * 1024);

    // Once cancelled, no further request is made.
    EXPECT_FALSE(TWeb::Get(server.BaseUrl() + "/body", response, true, QStringLiteral("Loading")));
    TProgress::Hide();
    // Only /stall was asked; the second Get sent nothing.
    EXPECT_EQ(server.Requests(), QStringList({ "/stall" }));
}

TEST_F(WebTest, PostSendsHeadersAndBodyAndFollowsNoRedirect)
{
    TTestHttpServer server(&Certificates().Good);
    QByteArray response;
    TWeb::Post(server.BaseUrl() + "/body", { { "X-Test", "1" } }, "{\"a\":1}", response);
    EXPECT_EQ(response, QByteArray("Hello, Quorvin!"));
    ASSERT_EQ(server.HttpRequests().size(), 1);
    EXPECT_EQ(server.HttpRequests().at(0).Method, QByteArray("POST"));
    EXPECT_EQ(server.HttpRequests().at(0).Header("X-Test"), QByteArray("1"));
    EXPECT_EQ(server.HttpRequests().at(0).Body, QByteArray("{\"a\":1}"));

    // The redirect is refused, and its target never asked.
    try {
        // The redirect carries an Authorization header; the client's 302 error shows it was not
        // followed to /body.
        TWeb::Post(server.BaseUrl() + "/redirect", { { "Authorization", "Token k" } }, "{}", response);
        ADD_FAILURE() << "no exception";
    } catch (const EHTTPProtocolError& e) {
        EXPECT_EQ(e.ErrorCode(), 302);
    }
    // The first /body comes from the earlier Post; no second /body follows the redirect.
    EXPECT_EQ(server.Requests(), (QStringList { "/body", "/redirect" }));
}

TEST_F(WebTest, PostCancelledBeforeOrDuringTheTransferAborts)
{
    TTestHttpServer server(&Certificates().Good);
    QByteArray response;
    std::atomic<bool> cancel { true };
    // A flag already set aborts before any TCP connection or TLS handshake starts, so Connections
    // stays 0.
    EXPECT_THROW(TWeb::Post(server.BaseUrl() + "/body", {}, "{}", response, &cancel), EAbort);
    EXPECT_EQ(server.Connections(), 0);

    // Cancelled during the transfer: it ends well before the read time-out
    // of a minute that a stalled transfer would wait for.
    TWeb::SetReadTimeout(60000);
    cancel = false;
    server.OnStalled = [&cancel] { cancel = true; };
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(TWeb::Post(server.BaseUrl() + "/stall", {}, "{}", response, &cancel), EAbort);
    EXPECT_LT(timer.elapsed(), 30000);
}
