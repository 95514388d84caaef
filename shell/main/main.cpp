// The program's entry point.

#include "common/ui/cuCommonUi.h"
#include "common/ui/cuGuardedApplication.h"
#include "common/unDateTime.h"
#include "shell/unStartup.h"

#include <QApplication>
#include <csignal>
#include <cstring>

int main(int argc, char** argv)
{
    // A write to a peer that closed its end (the office's pipe, a network
    // connection) fails that write and ends nothing, whatever a library
    // loaded later does with the signal. Programs started from here get the
    // default back (QProcess; the restarter's own start).
    ::signal(SIGPIPE, SIG_IGN);
    ReadLocalTimeZoneOnce();
    // The restarter: no window, no settings, no log.
    if (argc > 1 && std::strcmp(argv[1], RestartAfterSwitch) == 0) {
        QCoreApplication app(argc, argv);
        // By their bytes, as the program to start is to take them.
        return RunRestarter(ProgramArguments(argc, argv).mid(1));
    }
    // Without a display (a terminal session, a schedule) the program still
    // starts, on the offscreen platform, and nothing waits for an answer no
    // one can give.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        SetNoDisplay(true);
    }
    // A compaction run (run by a schedule, which mails what it writes on
    // standard error) says only its failure there: Qt's own messages, from
    // the start of the application on, go to the log.
    if (IsCompactionRun(ProgramArguments(argc, argv)))
        RouteQtMessagesToLog();
    TGuardedApplication app(argc, argv);
    // The arguments Qt left (its own options taken out), by their bytes.
    return RunProgram(ProgramArguments(argc, argv));
}
