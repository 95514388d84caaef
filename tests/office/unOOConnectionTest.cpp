// The private office's life: closing the last document ends it, a killed
// office is replaced, a start that fails leaves nothing behind.
#include "support/OfficeTestSupport.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include "common/cuUtils.h"
#include "office/unOOCalc.h"
#include "office/unOOConnection.h"
#include "office/unOOWriter.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <csignal>

namespace {

bool ProcessAlive(qint64 APid)
{
    // A zombie is gone for our purpose.
    QFile f(QStringLiteral("/proc/%1/stat").arg(APid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.readAll();
    return !stat.contains(") Z ");
}

bool WaitUntil(const std::function<bool()>& ACondition, int AMilliseconds = 10000)
{
    QDeadlineTimer deadline(AMilliseconds);
    while (!ACondition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// While no office runs: a missing program and one that never accepts give
// Connect False, a log line, no exception and no process left.
void CheckFailedStarts()
{
    auto& connection = TOfficeConnection::Instance();
    ASSERT_FALSE(connection.IsRunning());
    const QString program = connection.ProgramPath();
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    const QString script = dir.filePath(QStringLiteral("never-accepts"));
    ASSERT_TRUE(WriteWholeFile(script, "#!/bin/sh\necho $$ > '" + pidFile.toUtf8() + "'\nexec sleep 30\n"));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    struct TCase
    {
        const char* Name;
        QString Program;
    };
    const TCase cases[] = { { "missing program", dir.filePath(QStringLiteral("no-such-office")) },
        { "never accepts", script } };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestLog log;
        connection.SetProgramPath(c.Program);
        connection.SetStartTimeout(700);
        TOOWriter writer;
        EXPECT_NO_THROW(writer.SetConnect(true));
        EXPECT_FALSE(writer.Connect());
        EXPECT_TRUE(log.Lines().join(QLatin1Char('\n')).contains(QLatin1String("OpenOffice.Connect")));
        EXPECT_FALSE(connection.IsRunning());
        EXPECT_EQ(connection.ProcessId(), 0);
        EXPECT_TRUE(connection.ProfileFolder().isEmpty());
    }
    const qint64 scriptPid = QString::fromLatin1(ReadWholeFile(pidFile)).trimmed().toLongLong();
    ASSERT_GT(scriptPid, 0);
    EXPECT_FALSE(ProcessAlive(scriptPid));
    connection.SetProgramPath(program);
    connection.SetStartTimeout(kOfficeTestStartTimeout);
}

} // namespace

// Run by ctest after the office tests (never in a normal run): ends every
// office whose profile lies under this run's temporary root.
TEST(OfficeCleanup, EndsOfficesOfTheRunsProfiles)
{
    if (qEnvironmentVariableIsEmpty("QUORVIN_OFFICE_CLEANUP"))
        GTEST_SKIP() << "only as the ctest cleanup";
    const QString prefix
        = QString::fromLatin1(QUrl::fromLocalFile(GetTempFolder() + QStringLiteral("office-")).toEncoded());
    TOfficeConnection::KillProfileProcesses(prefix);
    EXPECT_TRUE(WaitUntil([&] { return ProcessesHolding(prefix.toUtf8()).isEmpty(); }));
}

TEST(OfficeLife, LastCloseKeepsTheOfficeFailedStartsLeaveNothingAndConnectStartsAnother)
{
    auto& connection = TOfficeConnection::Instance();
    TOOCalc calc;
    calc.SetConnect(true);
    ASSERT_TRUE(calc.Connect());
    const qint64 pid = connection.ProcessId();
    const QByteArray profile = QUrl::fromLocalFile(connection.ProfileFolder()).toEncoded();
    calc.OpenDocument(QString(), { oomHidden });
    DropOfficeKeeper();
    calc.CloseDocument();
    // No window is left: the office stays for the next document.
    EXPECT_TRUE(calc.Connect());
    EXPECT_TRUE(connection.IsRunning());
    EXPECT_EQ(OpenOfficeDocumentCount(), 0);
    calc.OpenDocument(QString(), { oomHidden });
    EXPECT_TRUE(calc.Document().is());
    EXPECT_EQ(connection.ProcessId(), pid);
    calc.CloseDocument();

    // Ended (as at the program's end): nothing of it is left.
    EndRunningOffice();
    EXPECT_FALSE(connection.IsRunning());
    EXPECT_FALSE(ProcessAlive(pid));
    EXPECT_TRUE(ProcessesHolding(profile).isEmpty());

    CheckFailedStarts();

    calc.SetConnect(true);
    ASSERT_TRUE(calc.Connect());
    EXPECT_NE(connection.ProcessId(), pid);
    calc.OpenDocument(QString(), { oomHidden });
    EXPECT_TRUE(calc.Document().is());
    EnsureOfficeRunning();
    calc.CloseDocument();
    EXPECT_TRUE(connection.IsRunning()) << "the keeper keeps the office";
}

TEST(OfficeLife, AKilledOfficeIsReplaced)
{
    EnsureOfficeRunning();
    auto& connection = TOfficeConnection::Instance();
    const qint64 pid = connection.ProcessId();
    const QByteArray profile = QUrl::fromLocalFile(connection.ProfileFolder()).toEncoded();
    for (qint64 p : ProcessesHolding(profile))
        ::kill(static_cast<pid_t>(p), SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return !connection.IsRunning(); }));

    auto writer = NewWriterDocument();
    ASSERT_TRUE(writer->Connect());
    EXPECT_TRUE(writer->Document().is());
    EXPECT_NE(connection.ProcessId(), pid);
    EXPECT_TRUE(ProcessesHolding(profile).isEmpty()) << "the dead office's profile is gone";
}
