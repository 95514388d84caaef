// The program's one ordered start-up, used by main and by tests.
//
// ProgramStartup makes the explicit registrations (formats, tables,
// modules, views) and installs the services of every library, all before
// the global data module exists and before any database opens; tables copy
// their hooks when they are made. ProgramShutdown undoes what outlives the
// global data module. RunProgram is the main block.
//
// User interface thread only.
#pragma once

#include <QStringList>
#include <exception>

// The registrations and services, in their order. The registrations are
// made by the first call only; every call installs the services and hooks
// again. Needs the QApplication.
void ProgramStartup();
// The views of the navigation in their registry order (ProgramStartup's
// last registration; tests that emptied the registry call it again).
void RegisterViews();
// The end of the run, after the global data module is freed: the cached
// dictionaries, the derived-image registries.
void ProgramShutdown();
// The main block over the running QApplication: start-up, the title
// "Quorvin", the global data module, the main window and its kind of run,
// the message loop; at the end the main window, then the global data
// module (writing Quorvin.ini), then the log are freed. SIGTERM, SIGINT
// and SIGHUP (unless ignored) close the window as its close would (forced),
// or the message of a failed start. Answers the exit code: 0 after a
// normal close or a compaction that succeeded, 1 after a failed start or a
// failed compaction. Every failed start ends through EndFailedStart.
// AArguments are the program's arguments (ProgramArguments).
int RunProgram(const QStringList& AArguments);
// The arguments after the program's name, each by its own bytes as a
// listed file name is (DecodeFileName: a byte that is no UTF-8 is kept as
// the lone surrogate that EncodeFileName turns back into it), so that a
// path given on the command line names the very file.
QStringList ProgramArguments(int AArgc, const char* const* AArgv);

// The one end of a start that failed (anything from the program's start
// until its main window works): the error goes to the log when there is
// one; the text "Quorvin could not start" (the application's title) with
// the error's own message, in the interface's language, goes to standard
// error and then, with AShowBox and a display, to the message box with
// the error icon, which waits for its answer. A compaction run without
// user interface passes AShowBox false; a run without a display
// (NoDisplay) shows no box either: it ends at once. EAbort is a step that
// has told the user already: nothing more is said. Answers the exit code,
// 1.
int EndFailedStart(const std::exception& E, bool AShowBox);
// The end of a compaction run that failed (ACompactedFolder given on the
// command line could not be compacted, for the reason AReason): the text
// "The compaction of <folder> failed" (the folder as ShownPath shows it)
// with the reason goes to standard error, never to a message box. The
// failure itself is logged by whoever met it. Answers the exit code, 1.
int EndFailedCompaction(const QString& ACompactedFolder, const QString& AReason);
// Qt's own messages (its platform's, its plug-ins') go to the log from
// now on, never to standard error: a compaction run (a schedule mails what
// it writes there) keeps standard error for its failure. Installed before
// the QApplication exists; those that come before the log does are held
// (a hundred at most) and written once it exists (WriteHeldQtMessages, or
// the next message), else they stay unsaid. Kept until the process ends.
void RouteQtMessagesToLog();
// Writes the Qt messages held (RouteQtMessagesToLog) to the log, when it
// exists.
void WriteHeldQtMessages();
// True when the arguments make a compaction run without user interface
// (the key LocalCompound, the key CloseOnFinish and a non-empty
// AccountPath).
bool IsCompactionRun(const QStringList& AArguments);

// Starts AProgram with AArguments, each handed over by its bytes
// (EncodeFileName: a byte that is no UTF-8, kept as DecodeFileName keeps
// it, reaches the program as that byte, where QProcess would write another
// text), detached: in a session of its own, no child of this process. A
// program without "/" is looked for on the PATH. True with APid the
// program's process ID; false with AError saying why when it cannot be
// started (an argument that holds a NUL is refused).
bool StartDetachedProcess(
    const QString& AProgram, const QStringList& AArguments, QString& AError, qint64& APid);

// The hidden first argument of the restarter.
inline constexpr const char* RestartAfterSwitch = "--restart-after";
// The restarter (the program started with "--restart-after" first; no
// global data module, log or window): AArguments are the process ID to
// wait for, the program and its parameters (ProgramArguments). Waits until
// that process has ended, starts the program detached with the parameters
// by their bytes (StartDetachedProcess) and answers 0; 1 after ATimeoutMs
// without the process ending, or when the program cannot be started.
int RunRestarter(const QStringList& AArguments, int ATimeoutMs = 10 * 60 * 1000);
