/*
 * Writes timestamped, escaped lines to a log file under a recursive lock. When a line takes the
 * file past its size limit, it continues in a new timestamped file and deletes older files with
 * the same extension. The constructor creates the first file exclusively. Each WriteLine builds
 * the line and appends it with write; past the limit it calls SwitchFile, then CreateFile, then
 * UseFile, then DeleteOldFiles. DeleteOldFiles logs through WriteLine again while FSwitching
 * blocks a second switch. An atomic pointer and a unique_ptr owner hold the process-wide log that
 * the free WriteLog functions forward to.
 */
#include "cuLog.h"

#include "cuDateUtils.h"
#include "cuFileSystem.h"
#include "cuStdRES.h"
#include "cuSysUtils.h"

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writers read this pointer without any lock. FreeGlobalLog clears it before the owner frees the
// log, and a log's destructor clears it only while it still points at that log.
std::atomic<TLog*> gGlobalLog { nullptr };
// The owner of the global log; freeing it at exit is the unit's finalization.
std::unique_ptr<TLog> gGlobalOwner;

// The byte-order mark that CreateFile writes at the start of each file it creates; FTotalSize does
// not count its three bytes.
const char kBom[] = "\xEF\xBB\xBF";
// Lines name logins and rights: a log file is its owner's and its folder's
// group's only (before the umask).
constexpr mode_t LogFileMode = 0640;

// Writes all bytes, retrying after interruptions and short writes. The
// number of bytes written (fewer than asked on a failure).
qint64 WriteAll(int fd, const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // A write that returns zero bytes makes no progress, so it ends the loop instead of
        // spinning.
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void AppendDigits(QByteArray& out, int value, int width)
{
    char buffer[8];
    // Fills the buffer from the right, one decimal digit per place, so a short value is
    // zero-padded: value 7 with width 3 gives "007". Digits beyond width are dropped, and width
    // must stay at most 8 to fit the buffer.
    for (int i = width - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, width);
}

// "yyyy.mm.dd;hh:nn:ss.zzz" of the local time now.
QByteArray LineTime()
{
    const TDateTime now = Now();
    int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
    DecodeDate(now, year, month, day);
    DecodeTime(now, hour, min, sec, msec);
    QByteArray out;
    // Four plus six times two plus three digits and six separators make 23 bytes, the length of
    // every stamp.
    out.reserve(23);
    AppendDigits(out, year, 4);
    out += '.';
    AppendDigits(out, month, 2);
    out += '.';
    AppendDigits(out, day, 2);
    out += ';';
    AppendDigits(out, hour, 2);
    out += ':';
    AppendDigits(out, min, 2);
    out += ':';
    AppendDigits(out, sec, 2);
    out += '.';
    AppendDigits(out, msec, 3);
    return out;
}

// "yyyymmdd_hhnnss" of the local time now.
QString FileTimeStamp()
{
    const QDateTime now = DateTimeToQDateTime(Now());
    return now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

// Drops trailing code units below 33, which are spaces and controls such as a closing CR LF.
// ExceptionText uses it on exception messages.
QString TrimRightControl(const QString& text)
{
    qsizetype n = text.size();
    while (n > 0 && text[n - 1].unicode() < 33)
        --n;
    return text.left(n);
}

// True for a character of AText at AIndex that EscapeControls escapes;
// AWidth gets the number of UTF-16 code units it takes.
bool IsEscaped(const QString& AText, qsizetype AIndex, char32_t& ACode, int& AWidth)
{
    const char16_t u = AText[AIndex].unicode();
    AWidth = 1;
    ACode = u;
    // Printable ASCII, the usual text, is never escaped.
    if (u >= 0x20 && u < 0x7F)
        return false;
    // A valid pair is judged by the code point it forms and takes two units; a surrogate without
    // its partner is escaped on its own.
    if (QChar::isHighSurrogate(u)) {
        if (AIndex + 1 < AText.size() && QChar::isLowSurrogate(AText[AIndex + 1].unicode())) {
            AWidth = 2;
            ACode = QChar::surrogateToUcs4(u, AText[AIndex + 1].unicode());
        } else {
            return true; // a lone high surrogate
        }
    } else if (QChar::isLowSurrogate(u)) {
        return true; // a lone low surrogate
    }
    // Other_Control covers C0, DEL and C1; Other_Format covers the bidirectional and zero-width
    // marks; the two separators can break a line in a viewer.
    switch (QChar::category(ACode)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Upper-case hexadecimal zero-padded to AWidth: Hex(0x7, 2) gives "07" and Hex(0x200E, 4) gives
// "200E".
QString Hex(char32_t ACode, int AWidth)
{
    return QString::number(uint(ACode), 16).toUpper().rightJustified(AWidth, QLatin1Char('0'));
}

} // namespace

QString EscapeControls(const QString& AText)
{
    char32_t code = 0;
    int width = 1;
    qsizetype first = 0;
    // Finds the first character to escape; text with none is returned as it came, without building
    // a new string.
    while (first < AText.size() && !IsEscaped(AText, first, code, width))
        first += width;
    if (first == AText.size())
        return AText;
    QString result = AText.left(first);
    result.reserve(AText.size() + 8);
    // Steps by width, so a surrogate pair is copied or escaped as one code point.
    for (qsizetype i = first; i < AText.size(); i += width) {
        if (!IsEscaped(AText, i, code, width)) {
            result += QStringView(AText).mid(i, width);
            continue;
        }
        switch (code) {
        case '\r':
            result += QLatin1String("\\r");
            break;
        case '\n':
            result += QLatin1String("\\n");
            break;
        case '\t':
            result += QLatin1String("\\t");
            break;
        default:
            if (code <= 0xFF)
                result += QLatin1String("\\x") + Hex(code, 2);
            else if (code <= 0xFFFF)
                result += QLatin1String("\\u") + Hex(code, 4);
            else
                result += QLatin1String("\\U") + Hex(code, 8);
        }
    }
    return result;
}

TLog::TLog(const QString& AFileName, int64_t AMaxSize, int AMaxFileCount)
    : FMaxSize(AMaxSize)
    , FMaxFileCount(AMaxFileCount)
{
    // The file is created before any field is set, so a failure raises EFCreateError out of the
    // constructor.
    QString created;
    const int fd = CreateFile(AFileName, created);
    // The folder, base name and extension come from the name actually created, so after a
    // collision the continuation files carry its "_001" too.
    const QFileInfo info(created);
    FFolder = info.absolutePath();
    FInitialFileName = info.completeBaseName();
    const QString suffix = info.suffix();
    FExtension = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    // UseFile may prune old files, which writes lines through WriteLine; the recursive mutex lets
    // that nested locking succeed.
    std::lock_guard lock(FMonitor);
    UseFile(fd, created);
}

TLog::~TLog()
{
    TLog* self = this;
    // Clears the global pointer only when it still names this log, so freeing a log that was
    // replaced leaves the new global log in place.
    gGlobalLog.compare_exchange_strong(self, nullptr);
    if (FFile >= 0)
        ::close(FFile);
}

TLog& TLog::CreateMajor(const QString& AFileName, int64_t AMaxSize, int AMaxFileCount, bool ADummy)
{
    // The new log is built before the old one is freed, so a creation failure raises and leaves
    // the previous global log working.
    auto log = std::make_unique<TLog>(AFileName, AMaxSize, AMaxFileCount);
    TLog& result = *log;
    FreeGlobalLog();
    gGlobalOwner = std::move(log);
    // Published only after gGlobalOwner holds the log, so a writer never reaches a log that
    // nothing owns.
    gGlobalLog.store(&result);
    return result;
}

QString TLog::FileName() const
{
    std::lock_guard lock(FMonitor);
    return FFileName;
}

int64_t TLog::TotalSize() const
{
    std::lock_guard lock(FMonitor);
    return FTotalSize;
}

int TLog::CreateFile(const QString& AFileName, QString& ACreatedName)
{
    const QFileInfo info(AFileName);
    const QString suffix = info.suffix();
    // The name without its dot and suffix: "logs/app" for "logs/app.log".
    const QString stem = suffix.isEmpty() ? AFileName : AFileName.left(AFileName.size() - suffix.size() - 1);
    const QString dotSuffix = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    QString name = AFileName;
    // The first try uses the name as given, and each EEXIST moves on to the next number.
    // "logs/app.log" goes on to "logs/app_001.log" and so on up to "logs/app_999.log"; when that
    // one fails too, attempt is 1000 and the loop raises.
    for (int attempt = 1;; ++attempt) {
        // By its bytes, as the folder was made (a byte that is no UTF-8
        // stays that byte); a NUL would cut the name short.
        const int fd = name.contains(QChar(u'\0'))
            ? -1
            : ::open(EncodeFileName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC,
                mode_t(LogFileMode));
        // O_EXCL makes open fail with EEXIST rather than reuse or truncate a file that another
        // process already writes.
        if (fd >= 0) {
            WriteAll(fd, kBom, 3);
            ACreatedName = name;
            return fd;
        }
        // A name containing a NUL is reported as EINVAL, since no open was tried for it.
        const int error = name.contains(QChar(u'\0')) ? EINVAL : errno;
        if (error != EEXIST || attempt > 999)
            throw EFCreateError(
                FormatPickedString(SCannotCreateFile, { ShownPath(name), FileErrorSentence(error) }));
        name = stem + QLatin1Char('_') + QStringLiteral("%1").arg(attempt, 3, 10, QLatin1Char('0'))
            + dotSuffix;
    }
}

void TLog::UseFile(int AFd, const QString& AFileName)
{
    // The old file is closed only here, after its successor was created, so a failed switch keeps
    // writing to the old one.
    if (FFile >= 0)
        ::close(FFile);
    FFile = AFd;
    FFileName = AFileName;
    FTotalSize = 0;
    if (FMaxFileCount > 0) {
        // The lines written while pruning never switch files again.
        struct TRestore
        {
            bool& Flag;
            bool Value;
            ~TRestore() { Flag = Value; }
        } restore { FSwitching, FSwitching };
        // FSwitching stays set during pruning and restore's destructor puts it back, even when
        // DeleteOldFiles raises. Without it, the pruning lines could pass FMaxSize and start
        // another switch from inside this one.
        FSwitching = true;
        DeleteOldFiles();
    }
}

void TLog::SwitchFile()
{
    // Continuation names are the first file's base name, "-", the time of the switch and the
    // extension; a second switch within the same second collides, and CreateFile numbers the new
    // name.
    const QString next
        = FFolder + QLatin1Char('/') + FInitialFileName + QLatin1Char('-') + FileTimeStamp() + FExtension;
    QString created;
    int fd = -1;
    try {
        fd = CreateFile(next, created);
    } catch (const Exception&) {
        // The new file cannot be made: the log goes on in the current one
        // and tries again after the next line.
        return;
    }
    // Reached only when the new file exists, so the current file is never given up for nothing.
    UseFile(fd, created);
}

void TLog::DeleteOldFiles()
{
    // The folder by its bytes, as the log file was made in it.
    QStringList files;
    if (DIR* dir = ::opendir(EncodeFileName(FFolder).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QString name = DecodeFileName(QByteArrayView(entry->d_name));
            // An entry counts only when the text from its last dot equals FExtension, ignoring
            // case; with an empty FExtension, only names without a dot count.
            const qsizetype dot = name.lastIndexOf(u'.');
            const QString extension = dot < 0 ? QString() : name.mid(dot);
            if (extension.compare(FExtension, Qt::CaseInsensitive) != 0)
                continue;
            const QString path = FFolder + QLatin1Char('/') + name;
            // Every name but a folder's (or a link's to one).
            const QByteArray bytes = EncodeFileName(path);
            struct stat st
            {
            };
            // stat follows links so that folders are left out; lstat then keeps any other entry,
            // including a link whose target is gone.
            const bool folder = ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode);
            if (!folder && ::lstat(bytes.constData(), &st) == 0)
                files.append(path);
        }
        ::closedir(dir);
    }
    // While the files do not exceed FMaxFileCount, nothing is deleted or logged.
    if (files.size() <= FMaxFileCount)
        return;
    Log(QStringLiteral("Log.DeleteOldFiles %1 %2").arg(files.size()).arg(FMaxFileCount));
    // Ascending case-insensitive name order puts the oldest first when names carry their start
    // time, and the first excess entries are unlinked: 12 files with FMaxFileCount 10 delete the
    // first 2.
    std::sort(files.begin(), files.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const qsizetype excess = files.size() - FMaxFileCount;
    for (qsizetype i = 0; i < excess; ++i) {
        // A file that cannot be deleted is logged as an error, and the remaining ones are still
        // tried.
        if (::unlink(EncodeFileName(files[i]).constData()) != 0) {
            const int why = errno;
            const EInOutError error(QStringLiteral("Cannot delete file \"%1\". %2")
                                        .arg(ShownPath(files[i]), qt_error_string(why)));
            LogError(&error);
        }
    }
    Log(QStringLiteral("Log.DeleteOldFiles.OK"));
}

void TLog::WriteLine(char ALevel, const QString& AText)
{
    try {
        // Stamping and writing happen in one locked step, so lines never interleave and appear in
        // the order they were stamped.
        std::lock_guard lock(FMonitor);
        QByteArray line = LineTime();
        line += ';';
        line += ALevel;
        line += ';';
        line += EscapeControls(AText).toUtf8();
        // Any CR or LF inside the text was escaped, so this CR LF is the line's only break.
        line += "\r\n";
        if (FFile < 0)
            return;
        // Counts the bytes actually written, so a partial write still adds to FTotalSize.
        FTotalSize += WriteAll(FFile, line.constData(), line.size());
        // The switch follows the line that passed the limit, so a file may exceed FMaxSize by one
        // line. With FMaxSize 100 and 90 bytes written, a 20-byte line is written whole, makes 110
        // and starts a new file.
        if (FMaxSize > 0 && FTotalSize > FMaxSize && !FSwitching)
            SwitchFile();
    } catch (...) {
        // A line that cannot be made or written is dropped; logging never
        // raises into its caller.
    }
}

void TLog::Log(const QString& AText)
{
    WriteLine('I', AText);
}

void TLog::Log(const QString& AText, std::initializer_list<TFormatArg> AArgs)
{
    QString text;
    try {
        text = Format(AText, AArgs);
    } catch (const Exception& e) {
        text = AText + QStringLiteral(" [") + e.Message() + QLatin1Char(']');
    }
    WriteLine('I', text);
}

void TLog::LogWarning(const QString& AText)
{
    WriteLine('W', AText);
}

void TLog::LogError(const QString& AText)
{
    WriteLine('E', AText);
}

QString TLog::ExceptionText(const std::exception& E)
{
    return ExceptionClassName(E) + QStringLiteral(": ") + TrimRightControl(ExceptionMessage(E));
}

void TLog::LogError(const std::exception* E)
{
    if (E)
        WriteLine('E', ExceptionText(*E));
}

void TLog::LogError(const QString& AText, const std::exception* E)
{
    // With a null exception, AText is not written either.
    if (E)
        WriteLine('E', AText + QStringLiteral(", ") + ExceptionText(*E));
}

TLog* GlobalLog()
{
    return gGlobalLog.load();
}

void FreeGlobalLog()
{
    // The pointer is cleared before the log is destroyed, so a writer that loads it afterwards
    // finds nullptr; the destructor's own compare-exchange then changes nothing.
    gGlobalLog.store(nullptr);
    gGlobalOwner.reset();
}

void WriteLog(const QString& AText)
{
    // The pointer is loaded once, so the check and the call use the same log.
    if (TLog* log = gGlobalLog.load())
        log->Log(AText);
}

void WriteLogFmt(const QString& AText, std::initializer_list<TFormatArg> AArgs)
{
    if (TLog* log = gGlobalLog.load())
        log->Log(AText, AArgs);
}

void WriteLogWarning(const QString& AText)
{
    if (TLog* log = gGlobalLog.load())
        log->LogWarning(AText);
}

void WriteLogError(const QString& AText)
{
    if (TLog* log = gGlobalLog.load())
        log->LogError(AText);
}

void WriteLogException(const QString& AText, const std::exception* E)
{
    if (TLog* log = gGlobalLog.load())
        log->LogError(AText, E);
}

void WriteLogException(const QString& AText, const std::exception& E)
{
    WriteLogException(AText, &E);
}

void WriteLogException(const std::exception* E)
{
    if (TLog* log = gGlobalLog.load())
        log->LogError(E);
}

void WriteLogException(const std::exception& E)
{
    WriteLogException(&E);
}
