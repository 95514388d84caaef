// The private office: one headless LibreOffice per process, started on
// first need with its own profile in the per-user temporary folder and
// reached through a named pipe of the user's own.
//
// Thread-safety: the user interface thread only.
#pragma once

#include "office/unOOUno.h"

#include <QString>
#include <memory>

namespace com::sun::star::uno {
class XComponentContext;
}
namespace com::sun::star::lang {
class XMultiComponentFactory;
}

class TOfficeProcess;

// True when the text is a start's message that another user held the name
// of the office's connection (in either language): a message whole as it
// is, since that office did start and was ended unused, not a reason why
// LibreOffice could not be started.
bool IsOfficePipeTakenText(const QString& AText);

class TOfficeConnection
{
public:
    // The one connection of the process.
    static TOfficeConnection& Instance();

    // The office program (default <LibreOffice>/program/soffice) and how
    // long a start waits for the office to accept and answer over its
    // connection (default 60 s). Taken at the next start.
    void SetProgramPath(const QString& APath);
    QString ProgramPath() const;
    void SetStartTimeout(int AMilliseconds);

    // The office's component context, starting the office when none runs or
    // the one that ran has died. Raises EOleException when it cannot start
    // (whatever it started is ended); an office that ended before it
    // accepted (seen within a tenth of a second) or did not accept in time
    // is said in the interface's language, with the exit code and the last
    // line it wrote. The whole start, the bridge's first answer included,
    // ends by the start timeout: an office that takes the connection and
    // does not answer in time is ended and said as one that did not
    // answer; the calling thread waits no longer than that. Only a pipe of
    // the user's own is connected to (see unOOPipe.h): when another user
    // holds its name, nothing is sent, the office started is ended and the
    // message says so (IsOfficePipeTakenText). Run as root, the office
    // keeps the shared extension cache in its private profile, so that
    // it makes nothing under LibreOffice's shared folders that other users
    // could not read. A write to an
    // office that closed its connection fails that call and ends nothing:
    // a start ignores SIGPIPE in the process (OOIgnoreBrokenPipe).
    css::uno::Reference<css::uno::XComponentContext> Context();
    // Its service manager.
    css::uno::Reference<css::lang::XMultiComponentFactory> ServiceManager();
    // True while an office is started and its bridge alive.
    bool IsRunning() const;
    // The office's process id, or 0.
    qint64 ProcessId() const;
    // The profile folder of the running office, empty when none.
    QString ProfileFolder() const;

    // The desktop was told to terminate: waits up to 10 s for the office to
    // end, then kills every process of its profile and removes the profile.
    void DesktopTerminated();
    // Program end: terminates a running office the same way, then disposes
    // the local UNO context. Safe to call more than once.
    void Shutdown();

    // Kills every process whose command line holds a profile URL under the
    // folder (offices a crashed run left). Returns how many were killed.
    static int KillProfileProcesses(const QString& AProfileUrlPrefix);

    ~TOfficeConnection();

private:
    TOfficeConnection();
    void Start();
    void EndOffice(int AWaitMilliseconds);
    css::uno::Reference<css::uno::XComponentContext> LocalContext();

    struct TState;
    std::unique_ptr<TState> F;
};
