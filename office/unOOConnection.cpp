#include "office/unOOConnection.h"

#include "common/cuFileSystem.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUtils.h"
#include "office/unOOPipe.h"

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

#ifndef QUORVIN_LIBREOFFICE_DIR
#define QUORVIN_LIBREOFFICE_DIR "/usr/lib/libreoffice"
#endif

using namespace css;

namespace {

inline constexpr TLocalizedText SOfficeEnded {
    u"The office ended with code %1 before it accepted a connection.",
    u"Офисная программа завершилась с кодом %1, не приняв соединение."
};
inline constexpr TLocalizedText SOfficeCrashed {
    u"The office stopped abnormally before it accepted a connection.",
    u"Офисная программа аварийно завершилась, не приняв соединение."
};
inline constexpr TLocalizedText SOfficeLastLine { u"It wrote last: \"%1\".",
    u"Последнее, что она вывела: \"%1\"." };
inline constexpr TLocalizedText SOfficeNotRun { u"The system did not run \"%1\" (the log says why).",
    u"Система не\u00A0запустила \"%1\" (причина записана в\u00A0журнал)." };
inline constexpr TLocalizedText SOfficeNotReached {
    u"The office accepted a connection but did not answer over it (the log says why).",
    u"Офисная программа приняла соединение, но не\u00A0ответила по\u00A0нему (причина записана "
    u"в\u00A0журнал)."
};
// Whole, as shown: the office did start, and was ended unused.
inline constexpr TLocalizedText SOfficePipeTaken {
    u"LibreOffice was started but not used: another user of this computer had taken the name of its "
    u"connection, so nothing was sent over that connection and LibreOffice was closed. Try again; if this "
    u"message comes back, tell the administrator.",
    u"LibreOffice запустился, но не\u00A0был использован: имя его соединения занял другой пользователь "
    u"этого компьютера. Через это соединение ничего не\u00A0передано, LibreOffice закрыт. Попробуйте "
    u"еще раз; если сообщение повторится, обратитесь к\u00A0администратору."
};
inline constexpr TLocalizedText SOfficeNoConnection { u"The office did not accept a connection in %1 s.",
    u"Офисная программа не приняла соединение за %1 с." };

// The last line that is not blank of the office's output file (of its last
// 4 KB, at most 300 characters), its control characters escaped (a colour
// sequence, a stray control: EscapeControls) so that it shows as written in
// a message; empty when there is none.
QString LastOutputLine(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    constexpr qint64 kTail = 4096;
    if (file.size() > kTail)
        file.seek(file.size() - kTail);
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString text = QString::fromUtf8(line->trimmed());
        if (!text.isEmpty())
            return EscapeControls(text.left(300));
    }
    return QString();
}

// Why an office process that ended before it accepted could not be used:
// its exit code (or that it crashed) and the last line it wrote.
QString EndedBeforeConnectText(const QProcess& AProcess, const QString& AOutputFile)
{
    QString text = AProcess.exitStatus() == QProcess::CrashExit
        ? GetLocalizedString(SOfficeCrashed)
        : FormatLocalizedString(SOfficeEnded, { QString::number(AProcess.exitCode()) });
    const QString line = LastOutputLine(AOutputFile);
    if (!line.isEmpty())
        text += QLatin1Char(' ') + FormatLocalizedString(SOfficeLastLine, { line });
    return text;
}

// Marks the bridge dead when the office goes away.
class TBridgeListener : public cppu::WeakImplHelper1<lang::XEventListener>
{
public:
    explicit TBridgeListener(bool* ADisposed)
        : FDisposed(ADisposed)
    {
    }
    void SAL_CALL disposing(const lang::EventObject&) override
    {
        if (FDisposed)
            *FDisposed = true;
    }
    void Detach() { FDisposed = nullptr; }

private:
    bool* FDisposed;
};

void DisposeBridge(const uno::Reference<bridge::XBridge>& ABridge)
{
    if (!ABridge.is())
        return;
    try {
        uno::Reference<lang::XComponent>(ABridge, uno::UNO_QUERY_THROW)->dispose();
    } catch (...) {
    }
}

// The bridge's handshake with an office that took the connection: the
// bridge made over it and asked for the office's context, on a thread of
// its own, so that a start waits for it only until its deadline however
// the office behaves. The state is shared with that thread, which may
// outlive a start that gave up on it.
struct THandshake
{
    std::mutex Lock;
    std::condition_variable Changed;
    // Set by the thread.
    bool Finished = false;
    uno::Reference<bridge::XBridge> Bridge;
    uno::Reference<uno::XComponentContext> Remote;
    OUString Error;
    // Set by the start that gave up: the thread disposes a bridge it makes
    // from then on, and keeps nothing.
    bool Abandoned = false;
};

void RunHandshake(const std::shared_ptr<THandshake>& AState,
    const uno::Reference<bridge::XBridgeFactory2>& AFactory,
    const uno::Reference<connection::XConnection>& AConnection,
    const uno::Reference<lang::XEventListener>& AListener)
{
    uno::Reference<bridge::XBridge> bridge;
    uno::Reference<uno::XComponentContext> remote;
    OUString error;
    try {
        bridge = AFactory->createBridge(OUString(), "urp", AConnection, nullptr);
        bool abandoned = false;
        {
            const std::lock_guard lock(AState->Lock);
            AState->Bridge = bridge;
            abandoned = AState->Abandoned;
        }
        if (!abandoned) {
            uno::Reference<lang::XComponent>(bridge, uno::UNO_QUERY_THROW)->addEventListener(AListener);
            remote.set(bridge->getInstance("StarOffice.ComponentContext"), uno::UNO_QUERY_THROW);
        }
    } catch (const uno::Exception& e) {
        error = e.Message;
    } catch (const std::exception& e) {
        error = OUString::fromUtf8(e.what());
    } catch (...) {
        error = "unknown failure";
    }
    std::unique_lock lock(AState->Lock);
    AState->Finished = true;
    if (AState->Abandoned) {
        AState->Bridge.clear();
        lock.unlock();
        remote.clear();
        DisposeBridge(bridge);
        AState->Changed.notify_all();
        return;
    }
    AState->Remote = remote;
    AState->Error = error;
    lock.unlock();
    AState->Changed.notify_all();
}

struct TBridged
{
    uno::Reference<bridge::XBridge> Bridge;
    uno::Reference<uno::XComponentContext> Remote;
};

// The bridge over the office's connection and the office's context through
// it, the listener told of the bridge's end, by the deadline. Raises
// uno::RuntimeException with the reason when the bridge fails or the
// deadline passes first; then the connection is closed and the bridge
// disposed (a thread that still does not end a few seconds after is left
// to end on its own: it holds only its share of the state).
TBridged BridgeOffice(const uno::Reference<bridge::XBridgeFactory2>& AFactory,
    const uno::Reference<connection::XConnection>& AConnection,
    const uno::Reference<lang::XEventListener>& AListener, const QDeadlineTimer& ADeadline)
{
    const auto state = std::make_shared<THandshake>();
    std::thread worker(RunHandshake, state, AFactory, AConnection, AListener);
    std::unique_lock lock(state->Lock);
    const auto finished = [&] { return state->Finished; };
    const bool answered = ADeadline.isForever()
        ? (state->Changed.wait(lock, finished), true)
        : state->Changed.wait_for(lock, ADeadline.remainingTimeAsDuration(), finished);
    if (answered) {
        TBridged result { state->Bridge, state->Remote };
        const OUString error = state->Error;
        lock.unlock();
        worker.join();
        if (!result.Remote.is()) {
            DisposeBridge(result.Bridge);
            throw uno::RuntimeException(error);
        }
        return result;
    }
    // Closing the connection under the bridge wakes whatever of it waits
    // on the office; a bridge the thread makes only now it disposes itself.
    state->Abandoned = true;
    const uno::Reference<bridge::XBridge> bridge = state->Bridge;
    lock.unlock();
    try {
        AConnection->close();
    } catch (...) {
    }
    DisposeBridge(bridge);
    lock.lock();
    if (state->Changed.wait_for(lock, std::chrono::seconds(5), finished)) {
        lock.unlock();
        worker.join();
    } else {
        lock.unlock();
        WriteLogWarning(QStringLiteral("OpenOffice.HandshakeLeft"));
        worker.detach();
    }
    throw uno::RuntimeException("no answer over the connection before the start's deadline");
}

QString RandomHex(int ABytes)
{
    QByteArray b(ABytes, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(b.data()), ABytes / 4);
    return QString::fromLatin1(b.toHex());
}

} // namespace

bool IsOfficePipeTakenText(const QString& AText)
{
    return AText == SOfficePipeTaken.Column(0) || AText == SOfficePipeTaken.Column(1);
}

struct TOfficeConnection::TState
{
    QString ProgramPath = QStringLiteral(QUORVIN_LIBREOFFICE_DIR "/program/soffice");
    int StartTimeout = 60000;
    uno::Reference<uno::XComponentContext> Local;
    std::unique_ptr<QProcess> Process;
    QString Profile;
    QByteArray ProfileUrl;
    uno::Reference<bridge::XBridge> Bridge;
    rtl::Reference<TBridgeListener> Listener;
    bool Disposed = true;
    uno::Reference<uno::XComponentContext> Remote;
    bool ShutdownHooked = false;
};

TOfficeConnection& TOfficeConnection::Instance()
{
    // Never destroyed: the office is ended by Shutdown, hooked to the
    // application's end, while Qt and UNO are still whole.
    static TOfficeConnection* instance = new TOfficeConnection;
    return *instance;
}

TOfficeConnection::TOfficeConnection()
    : F(std::make_unique<TState>())
{
}

TOfficeConnection::~TOfficeConnection() = default;

void TOfficeConnection::SetProgramPath(const QString& APath)
{
    F->ProgramPath = APath;
}

QString TOfficeConnection::ProgramPath() const
{
    return F->ProgramPath;
}

void TOfficeConnection::SetStartTimeout(int AMilliseconds)
{
    F->StartTimeout = AMilliseconds;
}

bool TOfficeConnection::IsRunning() const
{
    return F->Remote.is() && !F->Disposed && F->Process && F->Process->state() == QProcess::Running;
}

qint64 TOfficeConnection::ProcessId() const
{
    return F->Process ? F->Process->processId() : 0;
}

QString TOfficeConnection::ProfileFolder() const
{
    return F->Profile;
}

uno::Reference<uno::XComponentContext> TOfficeConnection::LocalContext()
{
    if (!F->Local.is()) {
        // Without it the bootstrap cannot find the UNO runtime's own types.
        qputenv("URE_BOOTSTRAP", "vnd.sun.star.pathname:" QUORVIN_LIBREOFFICE_DIR "/program/fundamentalrc");
        try {
            F->Local = cppu::defaultBootstrap_InitialComponentContext();
        } catch (const uno::Exception& e) {
            OORaise(e);
        }
    }
    return F->Local;
}

uno::Reference<uno::XComponentContext> TOfficeConnection::Context()
{
    if (!IsRunning()) {
        if (F->Process || F->Remote.is())
            EndOffice(0);
        Start();
    }
    return F->Remote;
}

uno::Reference<lang::XMultiComponentFactory> TOfficeConnection::ServiceManager()
{
    const auto ctx = Context();
    return OOCall([&] { return ctx->getServiceManager(); });
}

void TOfficeConnection::Start()
{
    // An office that closes its connection while it is written to ends the
    // write, never the process (whichever program uses this code).
    OOIgnoreBrokenPipe();
    const auto local = LocalContext();
    if (!F->ShutdownHooked) {
        F->ShutdownHooked = true;
        if (QCoreApplication::instance())
            qAddPostRoutine([] { TOfficeConnection::Instance().Shutdown(); });
        else
            std::atexit([] { TOfficeConnection::Instance().Shutdown(); });
    }

    F->Profile = GetTempFolder() + QStringLiteral("office-") + RandomHex(8);
    if (!MakeFolderPath(F->Profile, 0700) || ::chmod(EncodeFileName(F->Profile).constData(), 0700) != 0) {
        const int error = errno;
        const QString failed = F->Profile;
        F->Profile.clear();
        throw EOleException(FolderNotMadeMessage(failed, error));
    }
    F->ProfileUrl = QUrl::fromLocalFile(F->Profile).toEncoded();
    const QString pipe = QStringLiteral("quorvin") + RandomHex(16);
    WriteLog(QStringLiteral("OpenOffice.Start %1").arg(F->ProgramPath));

    F->Process = std::make_unique<QProcess>();
    QProcess& p = *F->Process;
    p.setProgram(F->ProgramPath);
    QStringList arguments { QStringLiteral("--headless"), QStringLiteral("--invisible"),
        QStringLiteral("--nologo"), QStringLiteral("--norestore"), QStringLiteral("--nodefault"),
        QStringLiteral("--nolockcheck"),
        QStringLiteral("-env:UserInstallation=") + QString::fromLatin1(F->ProfileUrl),
        QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe) };
    if (::geteuid() == 0) {
        // LibreOffice's shared extension cache (by default a folder under
        // /var/spool/libreoffice) is made by the first office that finds it
        // missing and may write there: made by root with this office's
        // umask, no other user's office could read it and every one would
        // end at its start. Root's office keeps it in its own profile.
        arguments.insert(arguments.size() - 1,
            QStringLiteral("-env:UNO_SHARED_PACKAGES_CACHE=") + QString::fromLatin1(F->ProfileUrl)
                + QStringLiteral("/shared-extensions"));
    }
    p.setArguments(arguments);
    // An unread pipe would stall the office: its output goes to a file (of
    // the new profile), both channels appending, so that the file's last
    // line is the last the office wrote on either.
    const QString output = F->Profile + QStringLiteral("/office.log");
    p.setStandardOutputFile(output, QIODevice::Append);
    p.setStandardErrorFile(output, QIODevice::Append);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setChildProcessModifier([] {
        // The pipe socket is the user's alone: whoever connects can make
        // the office run programs. Its own group, so that it is ended whole.
        ::umask(077);
        ::setpgid(0, 0);
    });
    p.start();
    if (!p.waitForStarted(10000)) {
        // The system's reason (Qt's words) goes to the log.
        WriteLogWarning(QStringLiteral("OpenOffice.NotStarted ") + p.errorString());
        EndOffice(0);
        throw EOleException(FormatLocalizedString(SOfficeNotRun, { ShownPath(F->ProgramPath) }));
    }

    try {
        const auto factory = bridge::BridgeFactory::create(local);
        uno::Reference<connection::XConnection> conn;
        QDeadlineTimer deadline(F->StartTimeout);
        while (!conn.is()) {
            // Only to a pipe of the user's own: the name is seen by every
            // user in the office's command line, and whoever holds it
            // first would be sent the documents.
            const TOOPipeConnect attempt = OOConnectOwnPipe(pipe);
            if (attempt.State == opsForeign) {
                WriteLogWarning(QStringLiteral("OpenOffice.PipeTaken %1 uid %2")
                                    .arg(QString::fromUtf8(OOPipeSocketPath(pipe)))
                                    .arg(attempt.Holder));
                throw EOleException(GetLocalizedString(SOfficePipeTaken));
            }
            conn = attempt.Connection;
            if (conn.is())
                break;
            // The pause waits for the process's end: no event of it is
            // handled here, so only a wait learns that it ended (a start
            // script that fails at once is told within a tenth of a
            // second, not at the deadline).
            if (p.state() == QProcess::NotRunning || p.waitForFinished(100))
                throw EOleException(EndedBeforeConnectText(p, output));
            if (deadline.hasExpired())
                throw EOleException(FormatLocalizedString(
                    SOfficeNoConnection, { QString::number(F->StartTimeout / 1000.0) }));
        }
        F->Disposed = false;
        F->Listener = new TBridgeListener(&F->Disposed);
        const TBridged bridged
            = BridgeOffice(factory, conn, uno::Reference<lang::XEventListener>(F->Listener.get()), deadline);
        F->Bridge = bridged.Bridge;
        F->Remote = bridged.Remote;
        WriteLog(QStringLiteral("OpenOffice.Started %1").arg(p.processId()));
    } catch (const uno::Exception& e) {
        // The bridge's reason (its own words) goes to the log.
        WriteLogWarning(QStringLiteral("OpenOffice.NotReached ") + OOQStr(e.Message));
        EndOffice(0);
        throw EOleException(GetLocalizedString(SOfficeNotReached));
    } catch (...) {
        EndOffice(0);
        throw;
    }
}

int TOfficeConnection::KillProfileProcesses(const QString& AProfileUrlPrefix)
{
    if (AProfileUrlPrefix.isEmpty())
        return 0;
    const QByteArray needle = AProfileUrlPrefix.toUtf8();
    int killed = 0;
    const pid_t self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok || pid == self)
            continue;
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmd.open(QIODevice::ReadOnly))
            continue;
        if (cmd.readAll().contains(needle) && ::kill(pid, SIGKILL) == 0)
            ++killed;
    }
    return killed;
}

void TOfficeConnection::EndOffice(int AWaitMilliseconds)
{
    if (F->Listener.is())
        F->Listener->Detach();
    F->Listener.clear();
    F->Remote.clear();
    if (F->Bridge.is()) {
        try {
            uno::Reference<lang::XComponent>(F->Bridge, uno::UNO_QUERY_THROW)->dispose();
        } catch (...) {
        }
        F->Bridge.clear();
    }
    F->Disposed = true;
    if (F->Process) {
        QProcess& p = *F->Process;
        if (p.state() != QProcess::NotRunning && !p.waitForFinished(AWaitMilliseconds)) {
            WriteLog(QStringLiteral("OpenOffice.Kill %1").arg(p.processId()));
            ::kill(-static_cast<pid_t>(p.processId()), SIGKILL);
            ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
            p.waitForFinished(5000);
        }
    }
    // soffice.bin may have left the group: every process of this profile.
    if (!F->ProfileUrl.isEmpty())
        KillProfileProcesses(QString::fromLatin1(F->ProfileUrl));
    F->Process.reset();
    if (!F->Profile.isEmpty())
        QDir(F->Profile).removeRecursively();
    F->Profile.clear();
    F->ProfileUrl.clear();
}

void TOfficeConnection::DesktopTerminated()
{
    EndOffice(10000);
}

void TOfficeConnection::Shutdown()
{
    if (IsRunning()) {
        try {
            const auto desktop = frame::Desktop::create(F->Remote);
            desktop->terminate();
        } catch (...) {
            // The office may go before it answers.
        }
    }
    if (F->Process || F->Remote.is())
        EndOffice(10000);
    if (F->Local.is()) {
        try {
            uno::Reference<lang::XComponent>(F->Local, uno::UNO_QUERY_THROW)->dispose();
        } catch (...) {
        }
        F->Local.clear();
    }
}
