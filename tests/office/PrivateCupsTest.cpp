// The private CUPS of the printing tests: a wait for a printed file that
// times out says why, so that a printing test failed on some machine can
// be understood from its output alone.
#include "support/PrivateCups.h"

#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

TEST(PrivateCupsTest, AWaitThatTimesOutNamesTheJobStateAndTheSchedulerLog)
{
    if (!PrivateCups::Running()) {
        if (!qEnvironmentVariableIsEmpty("CI"))
            FAIL() << PrivateCups::Error().toStdString();
        GTEST_SKIP() << PrivateCups::Error().toStdString();
    }
    // A printer at a port nobody listens on: its job never leaves the queue.
    const QString queue = QStringLiteral("QuorvinUnreachable");
    QByteArray out;
    ASSERT_EQ(PrivateCups::RunCupsClient(QStringLiteral("lpadmin"),
                  { QStringLiteral("-p"), queue, QStringLiteral("-v"), QStringLiteral("socket://127.0.0.1:9"),
                      QStringLiteral("-m"), QStringLiteral("raw"), QStringLiteral("-E") },
                  &out),
        0)
        << out.constData();
    struct TRemove
    {
        QString Queue;
        ~TRemove()
        {
            PrivateCups::RunCupsClient(QStringLiteral("cancel"), { QStringLiteral("-a"), Queue });
            PrivateCups::RunCupsClient(QStringLiteral("lpadmin"), { QStringLiteral("-x"), Queue });
        }
    } remove { queue };

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("page.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("A page for no printer\n");
    f.close();
    ASSERT_EQ(
        PrivateCups::RunCupsClient(QStringLiteral("lp"), { QStringLiteral("-d"), queue, file }, &out), 0)
        << out.constData();

    const ::testing::AssertionResult waited
        = PrivateCups::WaitForPdfFiles(int(PrivateCups::PdfFiles().size()) + 1, 3000);
    ASSERT_FALSE(waited);
    const std::string why = waited.message();
    // The job as the scheduler reports it, and the scheduler's own log.
    EXPECT_THAT(why, HasSubstr((queue + QStringLiteral("-")).toStdString()));
    EXPECT_THAT(why, HasSubstr("queued for " + queue.toStdString()));
    EXPECT_THAT(why, HasSubstr("error log"));
    EXPECT_THAT(why, HasSubstr("[Job "));
}
