// Notices to the maker's server, against an HTTPS server on 127.0.0.1.
#include "engine/unQelCommon.h"

#include "common/net/cuWeb.h"

#include "TestCertificates.h"
#include "TestHttpServer.h"
#include "support/TestLog.h"

#include <QSslCertificate>
#include <gtest/gtest.h>

namespace {

// The fixture makes the shared web settings trust only the test CA and restores the normal
// settings afterwards, so later tests see no notice host and no extra CA.
class InformNotificationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TWeb::SetCACertificates({ FCA.Certificate });
        // Shortens the read timeout during these tests; TearDown sets it back to 25000.
        TWeb::SetReadTimeout(5000);
    }
    void TearDown() override
    {
        SetInformNotificationHost(QString());
        TWeb::SetCACertificates({});
        TWeb::SetReadTimeout(25000);
    }

    TTestIdentity FCA = MakeTestCA(QStringLiteral("Quorvin Notice CA"));
    TTestIdentity FServerIdentity = MakeTestServerCertificate(FCA, { QStringLiteral("IP:127.0.0.1") });
    TTestLog FLog;
};

} // namespace

TEST_F(InformNotificationTest, SendsTheEncodedNoticeBetweenItsLogLines)
{
    TTestHttpServer server(&FServerIdentity);
    SetInformNotificationHost(QStringLiteral("127.0.0.1:%1").arg(server.Port()));
    SendInformNotification(
        QStringLiteral("Quorvin.8.01.QelDataBase.1A2"), QStringLiteral("CompoundError.Отель. a&b=c/d+e"));
    // Worked encoding: each Cyrillic letter becomes its UTF-8 percent bytes (О → %D0%9E), a space
    // becomes '+', '&', '=', '/' and '+' are escaped, and dots stay as they are.
    EXPECT_EQ(server.Requests(),
        QStringList({ "/inform.php?source=Quorvin.8.01.QelDataBase.1A2&text=CompoundError."
                      "%D0%9E%D1%82%D0%B5%D0%BB%D1%8C.+a%26b%3Dc%2Fd%2Be" }));
    EXPECT_EQ(FLog.Lines(), QStringList({ "W;InformNotification.Begin", "W;InformNotification.End" }));
}

TEST_F(InformNotificationTest, AFailedNoticeIsLoggedAndNotPassedOn)
{
    // A refused certificate and a server that is not there.
    TTestIdentity untrusted
        = MakeTestServerCertificate(MakeTestCA(QStringLiteral("Other")), { QStringLiteral("IP:127.0.0.1") });
    TTestHttpServer server(&untrusted);
    quint16 closedPort = 0;
    {
        // This server is destroyed at the end of the block, so its port is known to be closed.
        TTestHttpServer gone(&FServerIdentity);
        closedPort = gone.Port();
    }
    // The two failures are a certificate from a CA that is not trusted and a connection that is
    // refused.
    for (quint16 port : { server.Port(), closedPort }) {
        FLog.Clear();
        SetInformNotificationHost(QStringLiteral("127.0.0.1:%1").arg(port));
        EXPECT_NO_THROW(SendInformNotification(QStringLiteral("S"), QStringLiteral("T")));
        const QStringList lines = FLog.Lines();
        ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("W;InformNotification.Begin"));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("E;InformNotification, EWebError: ")))
            << lines[1].toStdString();
        EXPECT_EQ(lines[2], QStringLiteral("W;InformNotification.End"));
    }
    // The untrusted handshake fails before any request line reaches the server.
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(InformNotificationTest, WithoutAHostNothingIsSent)
{
    TTestHttpServer server(&FServerIdentity);
    SetInformNotificationHost(QString());
    // With no host configured, no URL is built.
    EXPECT_TRUE(InformNotificationURL(QStringLiteral("S"), QStringLiteral("T")).isEmpty());
    SendInformNotification(QStringLiteral("S"), QStringLiteral("T"));
    EXPECT_EQ(FLog.Lines(), QStringList({ "I;InformNotification.NotSent: no notice host is configured" }));
    EXPECT_TRUE(server.Requests().isEmpty());
}
