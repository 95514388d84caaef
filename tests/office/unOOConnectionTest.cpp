// The private office's life: closing the last document ends it, a killed
// office is replaced, a start that fails leaves nothing behind.
#include "support/ActiveLanguage.h"
#include "support/GroupMembers.h"
#include "support/OfficeTestSupport.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "office/unOOCalc.h"
#include "office/unOOConnection.h"
#include "office/unOOWriter.h"
#include "office/unOfficeWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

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

namespace {
// The office's pipe name from its command line, in a stand-in's Python.
constexpr char kPipeNameOfArguments[]
    = "name = [a for a in sys.argv if a.startswith('--accept=')][0].split('name=')[1].split(';')[0]\n";
} // namespace

// Another user of the computer reads the pipe's name in the office's command
// line and binds its socket before the office does: the program sends it
// nothing, ends the office it started, says why in the interface's
// language, and starts an office of its own the next time.
TEST(OfficeLife, AnotherUserHoldingThePipeNameIsSentNothingAndTheOfficeIsEnded)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making another user needs root";
    const TGroupMembers members(QStringLiteral("qvoffice"), { QStringLiteral("qvsquat") });
    if (!members.Made())
        GTEST_SKIP() << "another user could not be made: " << members.Why().toStdString();
    auto& connection = TOfficeConnection::Instance();
    if (connection.IsRunning())
        EndRunningOffice();
    const QString program = connection.ProgramPath();
    QTemporaryDir dir;
    // The stand-in office hands the name to the other user's process and,
    // once that listens at it, becomes the real office.
    const QString standIn = dir.filePath(QStringLiteral("soffice"));
    ASSERT_TRUE(WriteWholeFile(standIn,
        QByteArray(
            "#!/usr/bin/env python3\nimport os, sys\nhere = os.path.dirname(os.path.abspath(__file__))\n")
            + kPipeNameOfArguments
            + "open(here + '/names', 'w').write(name + '\\n')\nopen(here + '/ready').read()\n"
              "os.execv('"
            + QFile::encodeName(program) + "', ['soffice'] + sys.argv[1:])\n"));
    QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const char* fifo : { "names", "ready" })
        ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QString::fromLatin1(fifo))).constData(), 0600), 0);
    // The other user: opens the stand-in's pipes while still root, then as
    // that user listens at the name and tells what reaches it. Its socket
    // is its own, or one of the user's (bound before it became the other
    // user): then only the process that listens tells whose it is.
    const QString squatter = QStringLiteral(
        "import os, socket, struct, sys\n"
        "here, uid, gid, office = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), os.getuid()\n"
        "names = open(here + '/names')\nready = open(here + '/ready', 'w')\n"
        "path = '/tmp/OSL_PIPE_%d_%s' % (office, names.readline().strip())\n"
        "server = socket.socket(socket.AF_UNIX)\n"
        "if sys.argv[4] == 'socket of the user': server.bind(path)\n"
        "os.setgroups([]); os.setgid(gid); os.setuid(uid)\n"
        "if sys.argv[4] != 'socket of the user': server.bind(path)\n"
        "server.listen(5)\n"
        "print(path, flush=True)\nready.write('listening')\nready.close()\n"
        "while True:\n"
        "    c = server.accept()[0]\n"
        "    pid = struct.unpack('3i', c.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))[0]\n"
        "    print('%d: %d bytes' % (pid, len(c.recv(65536))), flush=True)\n"
        "    c.close()\n");

    struct TCase
    {
        const char* Socket;
        uint16_t Language;
        QString Box;
    };
    const TCase cases[] = {
        { "socket of the other user", LangEnglishUS,
            QStringLiteral(
                "LibreOffice was started but not used: another user of this computer had taken the name of "
                "its connection, so nothing was sent over that connection and LibreOffice was closed. Try "
                "again; if this message comes back, tell the administrator.") },
        { "socket of the user", LangRussian,
            QStringLiteral(
                "LibreOffice запустился, но не\u00A0был использован: имя его соединения занял другой "
                "пользователь этого компьютера. Через это соединение ничего не\u00A0передано, "
                "LibreOffice закрыт. Попробуйте еще раз; если сообщение повторится, обратитесь "
                "к\u00A0администратору.") },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Socket);
        const TActiveLanguage language(c.Language);
        QProcess other;
        other.start(QStringLiteral("python3"),
            { QStringLiteral("-c"), squatter, dir.path(), QString::number(members.Uid(0)),
                QString::number(members.Gid()), QString::fromLatin1(c.Socket) });
        ASSERT_TRUE(other.waitForStarted());
        connection.SetProgramPath(standIn);
        TOOWriter writer;
        writer.SetConnect(true);
        connection.SetProgramPath(program);
        EXPECT_FALSE(writer.Connect());
        EXPECT_EQ(LibreOfficeNotConnectedText(writer.ConnectError()), c.Box);
        EXPECT_FALSE(connection.IsRunning());

        other.kill();
        other.waitForFinished();
        // The socket's path, then the connections that came (the office's
        // own runtime looks whether the name is in use: not this process).
        // One that only learns whose the socket is sends nothing.
        QList<QByteArray> heard = other.readAllStandardOutput().trimmed().split('\n');
        const QByteArray path = heard.takeFirst();
        ASSERT_TRUE(path.startsWith("/tmp/OSL_PIPE_")) << path.constData();
        QFile::remove(QFile::decodeName(path));
        const QByteArray self = QByteArray::number(QCoreApplication::applicationPid()) + ':';
        for (const QByteArray& line : heard) {
            if (line.startsWith(self)) {
                EXPECT_EQ(line.toStdString(), (self + " 0 bytes").toStdString())
                    << "what the program sent the other user's socket";
            }
        }
        const QByteArray name = path.mid(path.lastIndexOf('_') + 1);
        EXPECT_TRUE(ProcessesHolding("--accept=pipe,name=" + name + ';').isEmpty()) << "an office is left";
    }

    // The program goes on: the next document starts an office of its own.
    TOOWriter writer;
    writer.SetConnect(true);
    EXPECT_TRUE(writer.Connect()) << writer.ConnectError().toStdString();
}

// An office that binds its pipe and then never answers over it: the start
// gives up at its timeout (the bridge's first request included), ends that
// office, says so, and hands control back; the next start starts another.
TEST(OfficeLife, AnOfficeThatNeverAnswersEndsTheStartAtItsTimeout)
{
    auto& connection = TOfficeConnection::Instance();
    if (connection.IsRunning())
        EndRunningOffice();
    const QString program = connection.ProgramPath();
    const TActiveLanguage language(LangEnglishUS);
    constexpr int kTimeout = 10000;
    // The stand-in tells its process and socket, binds the office's pipe,
    // then does what the case says; it ends on its own long after the
    // bound (so that a start without one ends too, late).
    const QByteArray head = QByteArray("#!/usr/bin/env python3\nimport os, socket, sys, time\n"
                                       "here = os.path.dirname(os.path.abspath(__file__))\n")
        + kPipeNameOfArguments
        + "path = '/tmp/OSL_PIPE_%d_%s' % (os.getuid(), name)\n"
          "open(here + '/told', 'w').write('%d %s' % (os.getpid(), path))\n"
          "server = socket.socket(socket.AF_UNIX)\nserver.bind(path)\n";
    struct TCase
    {
        const char* Name;
        QByteArray Then;
        QString Box;
    };
    const QString notAnswered = QStringLiteral(
        "LibreOffice could not be started. The office accepted a connection but did not answer over it (the "
        "log says why).");
    const TCase cases[] = {
        { "accepts and says nothing", "server.listen(1)\nc = server.accept()[0]\ntime.sleep(120)\n",
            notAnswered },
        { "only listens", "server.listen(1)\ntime.sleep(120)\n", notAnswered },
        // Its one place for a waiting connection taken by its own.
        { "listens with its queue full",
            "server.listen(0)\n"
            "filler = socket.socket(socket.AF_UNIX)\nfiller.connect(path)\ntime.sleep(120)\n",
            QStringLiteral(
                "LibreOffice could not be started. The office did not accept a connection in 10 s.") },
    };
    QTemporaryDir dir;
    const QString standIn = dir.filePath(QStringLiteral("soffice"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(dir.filePath(QStringLiteral("told")));
        ASSERT_TRUE(WriteWholeFile(standIn, head + c.Then));
        QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        connection.SetProgramPath(standIn);
        connection.SetStartTimeout(kTimeout);
        TOOWriter writer;
        QElapsedTimer elapsed;
        elapsed.start();
        writer.SetConnect(true);
        const qint64 took = elapsed.elapsed();
        connection.SetProgramPath(program);
        connection.SetStartTimeout(kOfficeTestStartTimeout);
        EXPECT_LT(took, kTimeout + 15000) << "the start's bound is its timeout";
        EXPECT_FALSE(writer.Connect());
        EXPECT_EQ(LibreOfficeNotConnectedText(writer.ConnectError()), c.Box);
        EXPECT_FALSE(connection.IsRunning());
        EXPECT_EQ(connection.ProcessId(), 0);
        const QList<QByteArray> told = ReadWholeFile(dir.filePath(QStringLiteral("told"))).split(' ');
        ASSERT_EQ(told.size(), 2) << "the stand-in did not start";
        EXPECT_FALSE(ProcessAlive(told[0].toLongLong())) << "the office is left";
        QFile::remove(QFile::decodeName(told[1]));
    }

    TOOWriter writer;
    writer.SetConnect(true);
    EXPECT_TRUE(writer.Connect()) << writer.ConnectError().toStdString();
}

// Run as root, the office keeps LibreOffice's shared extension cache in its
// own profile: a folder of root's under LibreOffice's shared folders
// (made with the office's umask, unreadable to others) would end every
// other user's office at its start.
TEST(OfficeLife, AnOfficeOfRootKeepsTheSharedExtensionCacheInItsProfile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root's office could write LibreOffice's shared folders";
    auto& connection = TOfficeConnection::Instance();
    if (connection.IsRunning())
        EndRunningOffice();
    // The cache LibreOffice's own settings name: share/uno_packages/cache.
    const QString shared = QDir::cleanPath(QFileInfo(connection.ProgramPath()).absolutePath()
        + QStringLiteral("/../share/uno_packages/cache/uno_packages"));
    const bool sharedBefore = QFileInfo::exists(shared);

    auto writer = NewWriterDocument();
    ASSERT_TRUE(writer->Document().is());
    EXPECT_TRUE(QFileInfo(connection.ProfileFolder() + QStringLiteral("/shared-extensions")).isDir())
        << "the office's cache is elsewhere";
    if (!sharedBefore) {
        EXPECT_FALSE(QFileInfo::exists(shared)) << shared.toStdString() << " was made";
    }
}

// A child of the next case, with the office it is given: its own SIGPIPE at
// the system's default, it says what a start of the office raised.
TEST(OfficeLife, DISABLED_ChildWhoseOfficeClosesItsConnection)
{
    const QString program = qEnvironmentVariable("QUORVIN_CLOSING_OFFICE");
    if (program.isEmpty())
        GTEST_SKIP() << "only as the child of OfficeLife.AnOfficeThatClosesItsConnectionEndsNoProcess";
    ::signal(SIGPIPE, SIG_DFL);
    const TActiveLanguage language(LangEnglishUS);
    TOfficeConnection::Instance().SetProgramPath(program);
    QString result = QStringLiteral("connected");
    try {
        TOfficeConnection::Instance().Context();
    } catch (const Exception& e) {
        result = e.Message();
    }
    std::printf("RESULT %s\n", result.toUtf8().constData());
    std::fflush(stdout);
}

// An office that takes a message, closes its connection for reading and
// then answers: the next write meets a closed connection. A process of the
// office code that leaves SIGPIPE as the system gives it is not ended by
// that: the start fails as any office that does not answer.
TEST(OfficeLife, AnOfficeThatClosesItsConnectionEndsNoProcess)
{
    QTemporaryDir dir;
    const QString office = dir.filePath(QStringLiteral("soffice"));
    ASSERT_TRUE(WriteWholeFile(office,
        QByteArray("#!/usr/bin/env python3\nimport os, socket, struct, sys\n") + kPipeNameOfArguments
            + "path = '/tmp/OSL_PIPE_%d_%s' % (os.getuid(), name)\n"
              "server = socket.socket(socket.AF_UNIX)\nserver.bind(path)\nserver.listen(1)\n"
              "c = server.accept()[0]\nos.unlink(path)\n"
              "def take(n):\n"
              "    data = b''\n"
              "    while len(data) < n:\n"
              "        more = c.recv(n - len(data))\n"
              "        if not more: sys.exit(1)\n"
              "        data += more\n"
              "    return data\n"
              // The bridge's first message (its protocol request), whole.
              "take(struct.unpack('>I', take(8)[:4])[0])\n"
              "c.shutdown(socket.SHUT_RD)\n"
              // Its reply (1: agreed), which the bridge answers at once.
              "tid = b'.UrpProtocolPropertiesTid'\n"
              "body = b'\\x88' + bytes([len(tid)]) + tid + b'\\xff\\xff' + struct.pack('>i', 1)\n"
              "c.sendall(struct.pack('>II', len(body), 1) + body)\n"
              "c.close()\n"));
    QFile::setPermissions(office, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVIN_CLOSING_OFFICE"), office);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=OfficeLife.DISABLED_ChildWhoseOfficeClosesItsConnection") });
    ASSERT_TRUE(child.waitForFinished(kOfficeTestStartTimeout));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "ended by signal " << child.exitCode();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral(
        "\nRESULT The office accepted a connection but did not answer over it (the log says why).\n")))
        << output.toStdString();
}
