/*
 * Runs a private CUPS scheduler for this test program, with one cups-pdf printer as its default,
 * so print tests write PDF files into a temporary folder. A global test environment calls Start
 * before the cases and Stop after them. Start returns an empty string on success, or otherwise its
 * reason for failing; the shared TCups state keeps that reason, and the PrivateCups functions read
 * it. While the scheduler runs, CUPS_SERVER points each client program started from here at the
 * private socket. Cases wait for PDF files, get the scheduler's diagnostics, or make the printer
 * refuse jobs.
 */
#include "support/PrivateCups.h"

#include "office/unOOPageStyles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString SPrinter = QStringLiteral("QuorvinPDF");
const QString SPdfConfig = QStringLiteral("/etc/cups/cups-pdf.conf");
const QString SPdfPpd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");

// The one private CUPS of the process: Dir is null when none is set up, Error keeps Start's reason
// for failing, and Running is true only after a Start that succeeded.
struct TCups
{
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<QProcess> Daemon;
    QString Socket;
    QString Error;
    bool Running = false;

    QString Path(const QString& AName) const { return Dir->filePath(AName); }
};

TCups& Cups()
{
    static TCups cups;
    return cups;
}

// True only when all of the UTF-8 bytes were written; any earlier content is truncated.
bool WriteFile(const QString& AName, const QString& AText)
{
    QFile f(AName);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && f.write(AText.toUtf8()) == AText.toUtf8().size();
}

// Runs a CUPS client program against the private CUPS: its exit code, or -1.
int RunClient(const QString& AProgram, const QStringList& AArguments, QByteArray* AOutput = nullptr)
{
    QProcess p;
    // Standard error is merged, so a client's error messages reach AOutput too.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(AProgram, AArguments);
    // A client still running after 60 s is killed and gives -1, as does one that crashed; AOutput
    // is left unchanged when the client is killed.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (AOutput)
        *AOutput = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The last ALines lines of a text file, or why there are none.
QByteArray LogTail(const QString& AFile, int ALines)
{
    QFile f(AFile);
    if (!f.open(QIODevice::ReadOnly))
        return "(cannot read " + QFile::encodeName(AFile) + ")";
    QList<QByteArray> lines = f.readAll().split('\n');
    // Trailing blank lines are dropped first, so the tail counts only lines with text. An empty
    // file name (no folder) gives the cannot-read text.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.size() > ALines)
        lines = lines.mid(lines.size() - ALines);
    return lines.join('\n');
}

// The first folder of APath (itself or one above it) that others may not
// pass through, with its mode; empty when there is none.
QString ClosedToOthers(const QString& APath)
{
    // Walks from APath up through its parents, and each of them needs the others' search bit.
    // Example: /tmp/cups-x (0755), then /tmp (1777), then / give an empty string, while a parent
    // of mode 0750 is returned as "path (mode 0750)".
    for (QString path = QDir::cleanPath(APath);; path = QFileInfo(path).path()) {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return path + QStringLiteral(" (missing)");
        if (!(st.st_mode & S_IXOTH))
            return QStringLiteral("%1 (mode %2)").arg(path).arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        if (path == QLatin1String("/"))
            return QString();
    }
}

QString Start()
{
    TCups& c = Cups();
    if (::geteuid() != 0)
        return QStringLiteral("the private CUPS needs root (its backends run as root)");
    for (const QString& need : { SPdfConfig, SPdfPpd, QStringLiteral("/usr/sbin/cupsd") })
        if (!QFileInfo::exists(need))
            return need + QStringLiteral(" is missing (scripts/install-deps installs CUPS and cups-pdf)");
    // The folder goes under the system's /tmp, not the test's TMPDIR: CUPS's
    // filters run as the user lp and must pass through every folder above
    // it, and a checkout under a home folder (0700 or 0750) lets them read
    // nothing, so every job ends in "Filter failed". /tmp also keeps the
    // unix socket's path short (at most 107 bytes).
    const QString base = QStringLiteral("/tmp");
    c.Dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/cups-XXXXXX"));
    if (!c.Dir->isValid())
        return QStringLiteral("cannot create the private CUPS folder under ") + base;
    // The filters pass through the folder and write in its temporary folder.
    ::chmod(QFile::encodeName(c.Dir->path()).constData(), 0755);
    // Checked after the chmod, so only the folders above it can fail here.
    const QString closed = ClosedToOthers(c.Dir->path());
    if (!closed.isEmpty())
        return QStringLiteral("CUPS's filters (user lp) cannot pass through ") + closed;
    // Each folder named in the configurations below is made here. tmp then gets 01777, so filters
    // running as lp can write in it.
    for (const char* sub : { "spool", "cache", "state", "tmp", "log", "pdf", "pdf-spool", "pdf-log" })
        if (!QDir(c.Dir->path()).mkpath(QLatin1String(sub)))
            return QStringLiteral("cannot create ") + c.Path(QLatin1String(sub));
    ::chmod(QFile::encodeName(c.Path(QStringLiteral("tmp"))).constData(), 01777);
    c.Socket = c.Path(QStringLiteral("cups.sock"));

    // Allow all and no authentication are enough, because the scheduler listens only on the
    // private socket.
    const QString cupsd = QStringLiteral("Listen %1\n"
                                         "LogLevel info\n"
                                         "WebInterface No\n"
                                         "Browsing No\n"
                                         "DefaultAuthType None\n"
                                         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                         "<Policy default>\n  <Limit All>\n    Order allow,deny\n"
                                         "    Allow all\n  </Limit>\n</Policy>\n")
                              .arg(c.Socket);
    // Every file and folder cupsd uses lies inside the private folder, so the system's CUPS state
    // is not touched.
    const QString files
        = QStringLiteral("ServerRoot %1\nRequestRoot %2\nCacheDir %3\nStateDir %4\n"
                         "TempDir %5\nAccessLog %6\nErrorLog %7\nPageLog %8\nPrintcap %9\n")
              .arg(c.Dir->path(), c.Path(QStringLiteral("spool")), c.Path(QStringLiteral("cache")),
                  c.Path(QStringLiteral("state")), c.Path(QStringLiteral("tmp")),
                  c.Path(QStringLiteral("log/access_log")), c.Path(QStringLiteral("log/error_log")),
                  c.Path(QStringLiteral("log/page_log")))
              .arg(c.Path(QStringLiteral("printcap")));
    // cups-pdf writes its PDFs to pdf, and its spool and log go to folders of their own.
    const QString pdf = QStringLiteral("Out %1\nSpool %2\nLog %3\nLogType 3\n")
                            .arg(c.Path(QStringLiteral("pdf")), c.Path(QStringLiteral("pdf-spool")),
                                c.Path(QStringLiteral("pdf-log")));
    if (!WriteFile(c.Path(QStringLiteral("cupsd.conf")), cupsd)
        || !WriteFile(c.Path(QStringLiteral("cups-files.conf")), files)
        || !WriteFile(c.Path(QStringLiteral("cups-pdf.conf")), pdf))
        return QStringLiteral("cannot write the private CUPS configuration");

    // cupsd in the foreground, in a mount namespace of its own (private
    // propagation: the bind is seen by it and its backends alone).
    c.Daemon = std::make_unique<QProcess>();
    c.Daemon->setProcessChannelMode(QProcess::MergedChannels);
    c.Daemon->setStandardOutputFile(c.Path(QStringLiteral("log/cupsd.out")));
    // Inside cupsd's namespace, the bind makes the private cups-pdf.conf appear at the system path
    // the backend reads. The "sh" after -c is $0, so $1 to $4 are the four paths that follow. exec
    // replaces the shell with cupsd, so Daemon's process is the scheduler that Stop terminates.
    c.Daemon->start(QStringLiteral("unshare"),
        { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
            QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("mount --bind \"$1\" \"$2\" && exec cupsd -f -c \"$3\" -s \"$4\""),
            QStringLiteral("sh"), c.Path(QStringLiteral("cups-pdf.conf")), SPdfConfig,
            c.Path(QStringLiteral("cupsd.conf")), c.Path(QStringLiteral("cups-files.conf")) });
    if (!c.Daemon->waitForStarted(10000))
        return QStringLiteral("unshare did not start: ") + c.Daemon->errorString();
    // Set before polling, because lpstat and lpadmin find the scheduler through this variable.
    qputenv("CUPS_SERVER", QFile::encodeName(c.Socket));
    QDeadlineTimer deadline(60000);
    for (;;) {
        QByteArray out;
        // Polls every 50 ms until lpstat -r reports the scheduler running. If the daemon exits or
        // 60 s pass, Start fails and gives cupsd's own output as the reason.
        if (RunClient(QStringLiteral("lpstat"), { QStringLiteral("-r") }, &out) == 0
            && out.contains("scheduler is running"))
            break;
        if (c.Daemon->state() != QProcess::Running || deadline.hasExpired()) {
            QFile log(c.Path(QStringLiteral("log/cupsd.out")));
            log.open(QIODevice::ReadOnly);
            return QStringLiteral("the private cupsd did not start: ") + QString::fromUtf8(log.readAll());
        }
        QThread::msleep(50);
    }
    QByteArray out;
    // -v cups-pdf:/ sends jobs to the cups-pdf backend, -P gives its PPD, and -E enables the
    // printer and makes it accept jobs. The second call makes it the default, so a job without a
    // printer name goes to it.
    if (RunClient(QStringLiteral("lpadmin"),
            { QStringLiteral("-p"), SPrinter, QStringLiteral("-v"), QStringLiteral("cups-pdf:/"),
                QStringLiteral("-P"), SPdfPpd, QStringLiteral("-E") },
            &out)
            != 0
        || RunClient(QStringLiteral("lpadmin"), { QStringLiteral("-d"), SPrinter }, &out) != 0)
        return QStringLiteral("lpadmin failed: ") + QString::fromUtf8(out);
    return QString();
}

void Stop()
{
    TCups& c = Cups();
    // Cleared first, so the PrivateCups functions report no CUPS from here on.
    c.Running = false;
    if (c.Daemon && c.Daemon->state() != QProcess::NotRunning) {
        // On Unix, terminate sends SIGTERM; if cupsd has not ended after 20 s, kill follows.
        c.Daemon->terminate();
        if (!c.Daemon->waitForFinished(20000)) {
            c.Daemon->kill();
            c.Daemon->waitForFinished(5000);
        }
    }
    c.Daemon.reset();
    qunsetenv("CUPS_SERVER");
    // Destroying the QTemporaryDir removes the folder with its PDFs and logs; PdfFiles then
    // returns nothing.
    c.Dir.reset();
}

class TCupsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        TCups& c = Cups();
        c.Error = Start();
        // An empty error means every step of Start succeeded. Otherwise Stop clears what Start had
        // made, and Error keeps the reason for OfficePrinterProblem.
        c.Running = c.Error.isEmpty();
        if (!c.Running)
            Stop();
    }
    void TearDown() override { Stop(); }
};

const bool GRegistered = [] {
    ::testing::AddGlobalTestEnvironment(new TCupsEnvironment);
    return true;
}();

} // namespace

namespace PrivateCups {

QString PrinterName()
{
    return SPrinter;
}

bool Running()
{
    return Cups().Running;
}

QString Error()
{
    return Cups().Error;
}

QStringList PdfFiles()
{
    TCups& c = Cups();
    if (!c.Dir)
        return {};
    const QDir dir(c.Path(QStringLiteral("pdf")));
    QStringList result;
    for (const QFileInfo& info :
        dir.entryInfoList({ QStringLiteral("*.pdf") }, QDir::Files, QDir::Time | QDir::Reversed))
        result << info.filePath();
    return result;
}

::testing::AssertionResult WaitForPdfFiles(int AFiles, int ATimeoutMSecs)
{
    // The file is whole once its job has left the queue.
    QDeadlineTimer deadline(ATimeoutMSecs);
    QByteArray jobs;
    // -1 until lpstat has run once; it is shown in the failure message.
    int jobsExit = -1;
    for (;;) {
        jobsExit = RunClient(QStringLiteral("lpstat"), { QStringLiteral("-l"), QStringLiteral("-o") }, &jobs);
        // Enough files alone is not enough: only when lpstat -o exits with 0 and lists no job have
        // all jobs left the queue.
        if (PdfFiles().size() >= AFiles && jobsExit == 0 && jobs.trimmed().isEmpty())
            return ::testing::AssertionSuccess();
        if (deadline.hasExpired())
            break;
        QThread::msleep(50);
    }
    // Why not: the jobs and the printer as the scheduler reports them, and
    // the end of its error log (a failed job's filter messages are there).
    QByteArray printer;
    RunClient(QStringLiteral("lpstat"), { QStringLiteral("-p"), SPrinter }, &printer);
    // The logs are read only while the folder exists; otherwise LogTail reports that it cannot
    // read them. A timeout of 30000 ms is printed as 30 s.
    return ::testing::AssertionFailure()
        << "the printer wrote " << PdfFiles().size() << " of " << AFiles << " PDF files in "
        << ATimeoutMSecs / 1000.0 << " s\n"
        << "jobs (lpstat -l -o, exit " << jobsExit << "):\n"
        << (jobs.trimmed().isEmpty() ? QByteArray("(none)") : jobs.trimmed()).constData() << "\n"
        << "printer (lpstat -p): " << printer.trimmed().constData() << "\n"
        << "the private cupsd's error log, last lines:\n"
        << LogTail(Cups().Dir ? Cups().Path(QStringLiteral("log/error_log")) : QString(), 40).constData()
        << "\nthe PDF printer's log, last lines:\n"
        << LogTail(Cups().Dir
                   ? Cups().Path(QStringLiteral("pdf-log/cups-pdf-") + SPrinter + QStringLiteral("_log"))
                   : QString(),
               15)
               .constData();
}

int RunCupsClient(const QString& AProgram, const QStringList& AArguments, QByteArray* AOutput)
{
    return RunClient(AProgram, AArguments, AOutput);
}

QString OfficePrinterProblem(TOOPrinter* APrinter)
{
    if (!Running())
        return QStringLiteral("no private CUPS: ") + Error();
    const QString name = APrinter->Name();
    if (name != SPrinter)
        return QStringLiteral(
            "the office's printer is \"%1\", not the private \"%2\" (a -nogui office has no "
            "print system: scripts/install-deps installs the full one)")
            .arg(name, SPrinter);
    return QString();
}

void SetRefusing(bool ARefusing)
{
    // Disabling stops printing and rejecting stops new jobs; turning refusal off runs the same two
    // steps in the reverse order. Exit codes are ignored.
    if (ARefusing) {
        RunClient(QStringLiteral("cupsdisable"), { SPrinter });
        RunClient(QStringLiteral("cupsreject"), { SPrinter });
    } else {
        RunClient(QStringLiteral("cupsaccept"), { SPrinter });
        RunClient(QStringLiteral("cupsenable"), { SPrinter });
    }
}

} // namespace PrivateCups
