#include "shell/unStartup.h"

#include "bookings/unClientsView.h"
#include "bookings/unDocumentReader.h"
#include "bookings/unForms.h"
#include "bookings/unMatrixSubForm.h"
#include "bookings/unPersonForm.h"
#include "bookings/unSummarySubForm.h"
#include "bookings/unSummaryView.h"
#include "card/unCardHooks.h"
#include "card/unFilesSubForm.h"
#include "card/unLogView.h"
#include "card/unSuggestions.h"
#include "common/cuFileSystem.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "common/net/unNetworkServices.h"
#include "common/ui/cuCommonUi.h"
#include "common/ui/cuProgressForm.h"
#include "common/ui/cuQtTranslation.h"
#include "common/unImages.h"
#include "controls/baAppCmpns.h"
#include "engine/unMacros.h"
#include "engine/unQelTableSaveFormats.h"
#include "lists/unListHooks.h"
#include "model/ui/unCompoundStartForm.h"
#include "model/unDict.h"
#include "model/unEnglishCaptions.h"
#include "model/unModelTables.h"
#include "model/unModules.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unUtils.h"
#include "shell/base/unViews.h"
#include "shell/unAboutSheetSubForm.h"
#include "shell/unFilesView.h"
#include "shell/unMainForm.h"
#include "shell/unMainFormActions.h"
#include "shell/unMainFormParts.h"
#include "shell/unNewVersionCheck.h"
#include "shell/unPluginManager.h"
#include "shell/unSearchResultSheetSubForm.h"
#include "shell/unViewsSheetSubForm.h"
#include "shell/unWhatsNewSheetSubForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool GStarted = false;

} // namespace

void ProgramStartup()
{
    // Registrations: formats, tables, modules, views (their libraries add
    // their calls here, in this order); made once per process.
    if (!GStarted) {
        GStarted = true;
        RegisterTableSaveFormats();
        RegisterModelTableDescriptors();
        RegisterEnglishCaptions();
        RegisterModelModules();
        RegisterFormClass(SummarySubFormClass());
        RegisterFormClass(MatrixSubFormClass());
        RegisterViews();
    }

    // The services and hooks, installed on every call so that a caller who
    // reset them gets the program's own back.
    InstallModelTableHooks();
    InstallMacrosGlobalValues();
    // The web client and the network clock, for the libraries below them.
    InstallNetworkServices();

    // Services of the common library's user interface.
    InstallCommonUiServices();
    RegisterSummaryCursors();
    InstallProgressWindow();

    // Services of the libraries above the kit, in their order.
    InstallCompoundStartForm();
    InstallShellServices();
    InstallListHooks();
    InstallCardHooks();
    // The guest card's document reader.
    SetPassportScannerFactory(CreateDocumentReaderScanner);

    // The pages of the main window's tabs.
    SetStartPageFactory(CreateViewsSheetSubForm);
    SetSearchPageFactory(CreateSearchResultSheetSubForm);
    SetAboutPageFactory(CreateAboutSheetSubForm);
    SetWhatsNewPageFactory(CreateWhatsNewSheetSubForm);
    MainFormPartsHooks().CheckNewVersion = [] {
        TMainForm* form = MainForm();
        NewVersionNotice(form && form->Parts() ? form->Parts()->Actions->acProgramPage : nullptr);
    };
    InstallPluginHooks();
}

void RegisterViews()
{
    ViewDescriptors().Add(0, SummaryViewClass());
    ViewDescriptors().Add(100, FormsViewClass());
    ViewDescriptors().Add(4050, FilesViewClass());
    ViewDescriptors().Add(4200, LogViewClass());
    ViewDescriptors().Add(6000, ClientsViewClass());
}

void ProgramShutdown()
{
    FinalizeDocumentReader();
    FinalizeFilesSubForms();
    FreeSummaryCursors();
    FinalizeSuggestions();
    FreeDictionaries();
    FreeLayerImagesLists();
}

namespace {

// SIGTERM, SIGINT and SIGHUP through a self-pipe: the handler only writes a byte;
// the notifier hands the request to the main window on the user interface
// thread.
int GSignalPipe[2] = { -1, -1 };

extern "C" void TerminationSignalHandler(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(GSignalPipe[1], &byte, 1);
    errno = saved;
}

class TTerminationSignals
{
public:
    TTerminationSignals()
    {
        if (::pipe2(GSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        FNotifier = std::make_unique<QSocketNotifier>(GSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] {
            char buffer[16];
            while (::read(GSignalPipe[0], buffer, sizeof(buffer)) > 0) { }
            if (OnSignal)
                OnSignal();
            else
                FPending = true;
        });
        struct sigaction action = {};
        action.sa_handler = TerminationSignalHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, &FOldTerm);
        ::sigaction(SIGINT, &action, &FOldInt);
        // The terminal that started the program closed: as a termination,
        // unless the program was started to ignore it (nohup).
        ::sigaction(SIGHUP, nullptr, &FOldHup);
        FHupInstalled = FOldHup.sa_handler != SIG_IGN;
        if (FHupInstalled)
            ::sigaction(SIGHUP, &action, nullptr);
        FInstalled = true;
    }
    ~TTerminationSignals()
    {
        if (FInstalled) {
            ::sigaction(SIGTERM, &FOldTerm, nullptr);
            ::sigaction(SIGINT, &FOldInt, nullptr);
            if (FHupInstalled)
                ::sigaction(SIGHUP, &FOldHup, nullptr);
        }
        FNotifier.reset();
        for (int& fd : GSignalPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

    // Where a request goes; one that came before is handed over at once.
    void SetOnSignal(std::function<void()> AOnSignal)
    {
        OnSignal = std::move(AOnSignal);
        if (FPending && OnSignal) {
            FPending = false;
            OnSignal();
        }
    }

private:
    std::function<void()> OnSignal;
    std::unique_ptr<QSocketNotifier> FNotifier;
    struct sigaction FOldTerm = {};
    struct sigaction FOldInt = {};
    struct sigaction FOldHup = {};
    bool FInstalled = false;
    bool FHupInstalled = false;
    bool FPending = false;
};

const TLocalizedText SStartFailed { u"%1 could not start", u"Не удалось запустить %1" };
const TLocalizedText SCompactionFailed { u"The compaction of the database \"%1\" failed",
    u"Не удалось скомпоновать базу данных \"%1\"" };

// A termination signal while a failed start's message is up (no main
// window to hand it to): the message closes as Esc would close it.
void CloseActiveModal()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else if (modal)
        modal->close();
}

// True while the process APid exists and is not a zombie.
bool ProcessAlive(qint64 APid)
{
    if (::kill(pid_t(APid), 0) != 0 && errno == ESRCH)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(APid));
    if (!stat.open(QIODevice::ReadOnly))
        return ::kill(pid_t(APid), 0) == 0 || errno != ESRCH;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return !(
        close >= 0 && close + 2 < text.size() && (text.at(close + 2) == 'Z' || text.at(close + 2) == 'X'));
}

} // namespace

int RunRestarter(const QStringList& AArguments, int ATimeoutMs)
{
    if (AArguments.size() < 2)
        return 1;
    bool ok = false;
    const qint64 pid = AArguments.at(0).toLongLong(&ok);
    if (!ok || pid <= 0)
        return 1;
    QElapsedTimer timer;
    timer.start();
    while (ProcessAlive(pid)) {
        if (timer.elapsed() > ATimeoutMs)
            return 1;
        QThread::msleep(50);
    }
    QString error;
    qint64 started = 0;
    return StartDetachedProcess(AArguments.at(1), AArguments.mid(2), error, started) ? 0 : 1;
}

bool StartDetachedProcess(
    const QString& AProgram, const QStringList& AArguments, QString& AError, qint64& APid)
{
    APid = 0;
    QString program = AProgram;
    if (!program.contains(u'/')) {
        program = QStandardPaths::findExecutable(AProgram);
        if (program.isEmpty()) {
            AError = QStringLiteral("%1: %2").arg(ShownPath(AProgram), qt_error_string(ENOENT));
            return false;
        }
    }
    // Every byte made before the fork: the children only call the system.
    std::vector<QByteArray> bytes;
    bytes.push_back(EncodeFileName(program));
    for (const QString& argument : AArguments)
        bytes.push_back(EncodeFileName(argument));
    for (const QByteArray& item : bytes)
        if (item.contains('\0')) {
            AError = QStringLiteral("%1: %2").arg(ShownPath(AProgram), qt_error_string(EINVAL));
            return false;
        }
    std::vector<char*> argv;
    for (QByteArray& item : bytes)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    // What the children report: the program's process ID ('P'), or the
    // error of a fork or of the start ('E').
    struct TReport
    {
        char Kind;
        int Value;
    };
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        AError = qt_error_string(errno);
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            ::execv(argv[0], argv.data());
            const TReport failed { 'E', errno };
            [[maybe_unused]] const ssize_t written = ::write(report[1], &failed, sizeof(failed));
            ::_exit(127);
        }
        const TReport started = grandchild > 0 ? TReport { 'P', int(grandchild) } : TReport { 'E', errno };
        [[maybe_unused]] const ssize_t written = ::write(report[1], &started, sizeof(started));
        ::_exit(0);
    }
    const int forkError = errno;
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        AError = qt_error_string(forkError);
        return false;
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) { }
    // Both reports, until the program has started (the pipe closes on its
    // start) or failed.
    int error = 0;
    qint64 pid = 0;
    TReport item {};
    for (;;) {
        const ssize_t n = ::read(report[0], &item, sizeof(item));
        if (n < 0 && errno == EINTR)
            continue;
        if (n != ssize_t(sizeof(item)))
            break;
        if (item.Kind == 'P')
            pid = item.Value;
        else
            error = item.Value;
    }
    ::close(report[0]);
    if (error != 0 || pid <= 0) {
        AError = QStringLiteral("%1: %2").arg(ShownPath(AProgram), qt_error_string(error ? error : ECHILD));
        return false;
    }
    APid = pid;
    return true;
}

int EndFailedStart(const std::exception& E, bool AShowBox)
{
    if (dynamic_cast<const EAbort*>(&E))
        return 1;
    WriteLogException(E);
    const QString title = QApplication::applicationDisplayName();
    const QString text
        = FormatLocalizedString(SStartFailed, { title }) + QStringLiteral("\n\n") + ExceptionMessage(E);
    WriteStandardError(text);
    // No one would see the box without a display: the program ends at once.
    if (AShowBox && !NoDisplay())
        ShowMessageBox(text, title, MB_OK | MB_ICONERROR);
    return 1;
}

namespace {

// Qt's messages held until the log exists, with their kind.
struct TQtMessagesHeld
{
    std::mutex Mutex;
    QList<std::pair<QtMsgType, QString>> Lines;
};

TQtMessagesHeld& QtMessagesHeld()
{
    static TQtMessagesHeld held;
    return held;
}

// A start-up says a few at most: more are not kept.
constexpr qsizetype QtMessagesHeldMax = 100;

void WriteQtMessage(QtMsgType AType, const QString& AText)
{
    switch (AType) {
    case QtDebugMsg:
        WriteLog(QStringLiteral("Qt.Debug ") + AText);
        break;
    case QtInfoMsg:
        WriteLog(QStringLiteral("Qt.Info ") + AText);
        break;
    case QtWarningMsg:
        WriteLogWarning(QStringLiteral("Qt.Warning ") + AText);
        break;
    default:
        WriteLogError(QStringLiteral("Qt.Critical ") + AText);
        break;
    }
}

// Every thread's held messages first, then this one (under one lock, so
// they keep their order).
void QtMessageToLog(QtMsgType AType, const QMessageLogContext&, const QString& AText)
{
    {
        TQtMessagesHeld& held = QtMessagesHeld();
        std::lock_guard<std::mutex> lock(held.Mutex);
        if (!GlobalLog()) {
            if (held.Lines.size() < QtMessagesHeldMax)
                held.Lines.append({ AType, AText });
        } else {
            for (const auto& [type, text] : held.Lines)
                WriteQtMessage(type, text);
            held.Lines.clear();
            WriteQtMessage(AType, AText);
        }
    }
    // The process ends now: said where someone sees it.
    if (AType == QtFatalMsg)
        WriteStandardError(QStringLiteral("Quorvin: ") + AText);
}

} // namespace

void RouteQtMessagesToLog()
{
    qInstallMessageHandler(QtMessageToLog);
}

void WriteHeldQtMessages()
{
    TQtMessagesHeld& held = QtMessagesHeld();
    std::lock_guard<std::mutex> lock(held.Mutex);
    if (!GlobalLog())
        return;
    for (const auto& [type, text] : held.Lines)
        WriteQtMessage(type, text);
    held.Lines.clear();
}

int EndFailedCompaction(const QString& ACompactedFolder, const QString& AReason)
{
    WriteStandardError(FormatLocalizedString(SCompactionFailed, { ShownPath(ACompactedFolder) })
        + QStringLiteral("\n\n") + AReason);
    return 1;
}

QStringList ProgramArguments(int AArgc, const char* const* AArgv)
{
    QStringList result;
    for (int i = 1; i < AArgc && AArgv[i]; ++i)
        result << DecodeFileName(QByteArrayView(AArgv[i]));
    return result;
}

bool IsCompactionRun(const QStringList& AArguments)
{
    TCommandLine line(AArguments);
    QString value;
    return line.FindItem(clkKey, clmFind, value, QStringLiteral("LocalCompound"))
        && line.FindItem(clkKey, clmFind, value, QStringLiteral("CloseOnFinish"))
        && line.FindItem(clkParam, clmValue, value, QStringLiteral("AccountPath")) && !value.isEmpty();
}

int RunProgram(const QStringList& AArguments)
{
    QApplication::setApplicationName(QStringLiteral("Quorvin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvin"));
    QApplication::setApplicationVersion(QStringLiteral("8.01"));
    const QStringList& arguments = AArguments;
    const bool showFailure = !IsCompactionRun(arguments);
    TTerminationSignals termination;
    std::unique_ptr<TGlobal> global;
    try {
        ProgramStartup();
        InitUILanguage(arguments);
        InstallQtTranslation();
        TGlobalParams params;
        params.Arguments = arguments;
        global = std::make_unique<TGlobal>(std::move(params));
    } catch (const std::exception& E) {
        // The real box also when the start-up ended before its services
        // were installed.
        InstallCommonUiServices();
        termination.SetOnSignal(CloseActiveModal);
        const int result = EndFailedStart(E, showFailure);
        termination.SetOnSignal(nullptr);
        ProgramShutdown();
        return result;
    }
    int result = 1;
    {
        std::unique_ptr<TMainForm> form;
        try {
            form = std::make_unique<TMainForm>();
            // The log exists now.
            WriteHeldQtMessages();
            TMainForm* window = form.get();
            termination.SetOnSignal([window] { window->TerminateRequested(); });
            // A failed start has ended through EndFailedStart inside.
            result = form->Start();
        } catch (const std::exception& E) {
            termination.SetOnSignal(CloseActiveModal);
            result = EndFailedStart(E, showFailure);
        }
        if (result < 0) {
            try {
                QApplication::exec();
                result = form->ExitCode();
            } catch (const std::exception& E) {
                WriteLogException(E);
                WriteStandardError(QStringLiteral("Quorvin: ") + ExceptionMessage(E));
                result = 1;
            }
        }
        termination.SetOnSignal(nullptr);
        // The main window first, then the global data module (Quorvin.ini
        // written), then the log.
        form.reset();
    }
    global.reset();
    WriteHeldQtMessages();
    FreeGlobalLog();
    ProgramShutdown();
    return result;
}
