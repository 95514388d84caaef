#include "engine/unQelCompound.h"

#include "common/cuCounterLock.h"
#include "common/cuFileSystem.h"
#include "common/cuFormatSettings.h"
#include "common/cuKnot.h"
#include "common/cuLocalLocks.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuUtils.h"
#include "common/unApplicationSession.h"
#include "engine/cuCryptoUtils.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableFiles.h"
#include "engine/unQelTableSaveFormats.h"
#include "engine/unQelTransactions.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

inline constexpr TLocalizedText SDataBaseCompound { u"Database compound...", u"Компоновка базы данных..." };
inline constexpr TLocalizedText SWatchingLocker {
    u"Checking whether another computer is compacting the database...",
    u"Проверка, не компонует ли базу данных другой компьютер..."
};
inline constexpr TLocalizedText SClearTransactions { u"Clear transactions...", u"Очистка транзакций..." };
inline constexpr TLocalizedText SCompoundTable { u"Compound %1...", u"Компоновка таблицы %1..." };
inline constexpr TLocalizedText SSaveTable { u"Save %1...", u"Сохранение таблицы %1..." };
inline constexpr TLocalizedText SDataFolderIsLink {
    u"The data folder %1 is a symbolic link. Nothing is compacted or undone through a link: make the data "
    u"folder a folder of the database folder itself (to keep it on another disk, mount that disk there).",
    u"Папка данных %1 является символической ссылкой. Через ссылку база данных не компонуется и действия не "
    u"отменяются: сделайте папку данных обычной папкой внутри папки базы данных (чтобы держать её на другом "
    u"диске, подключите этот диск в эту папку)."
};
inline constexpr TLocalizedText SDataFolderReplaced {
    u"The data folder %1 was replaced during the compaction (by a link or another folder): the compaction "
    u"was stopped.",
    u"Папка данных %1 была подменена во время компоновки (ссылкой или другой папкой): компоновка остановлена."
};
inline constexpr TLocalizedText SNotRegularFile {
    u"The file %1 of the data folder is not a regular file (%2): the compaction reads no file through a "
    u"link, nor a FIFO or a device, and was stopped with no table file replaced and no change file "
    u"deleted. Put the file itself in its place (or remove that name) and compact again.",
    u"Файл %1 в папке данных не является обычным файлом (%2): компоновка не читает файлы через ссылку, а "
    u"также каналы и устройства, и была остановлена, не заменив ни одного файла таблицы и не удалив ни "
    u"одного файла изменений. Поставьте на его место сам файл (или удалите это имя) и запустите "
    u"компоновку снова."
};
inline constexpr TLocalizedText SNotRegularFileNotRead {
    u"The file %1 of the data folder is not a regular file (%2): it was not read, and the data are shown "
    u"without it. Put the file itself in its place (or remove that name).",
    u"Файл %1 в папке данных не является обычным файлом (%2): он не был прочитан, и данные показаны без "
    u"него. Поставьте на его место сам файл (или удалите это имя)."
};
inline constexpr TLocalizedText SKindLink { u"a symbolic link", u"символическая ссылка" };
inline constexpr TLocalizedText SKindLinkToNothing { u"a symbolic link that leads to no file",
    u"символическая ссылка, которая не ведёт ни к какому файлу" };
inline constexpr TLocalizedText SKindFifo { u"a FIFO", u"именованный канал FIFO" };
inline constexpr TLocalizedText SKindDevice { u"a device", u"устройство" };
inline constexpr TLocalizedText SNotRegularFilesNotRead {
    u"Some files of the data folder are not regular files (%1 in all): they were not read, and the data "
    u"are shown without them. Put the files themselves in their place (or remove those names).\r\n\r\n%2",
    u"Несколько файлов в папке данных не являются обычными файлами (всего %1): они не были прочитаны, и "
    u"данные показаны без них. Поставьте на их место сами файлы (или удалите эти имена).\r\n\r\n%2"
};
inline constexpr TLocalizedText SNotRegularFilesMore { u"\u2026and %1 more: the log names each.",
    u"\u2026и ещё %1: каждый назван в журнале." };
inline constexpr TLocalizedText SKindFolder { u"a folder", u"папка" };
// On Linux the only kind of name left.
inline constexpr TLocalizedText SKindOther { u"a socket", u"сокет" };
inline constexpr TLocalizedText SKindFile { u"a regular file", u"обычный файл" };
inline constexpr TLocalizedText SBackupsNotFolder {
    u"The backups folder %1 is not a folder of the database folder itself (%2): no backup copies are kept. "
    u"Make it a folder of the database folder, not a link (to keep the copies on another disk, mount that "
    u"disk there).",
    u"Папка резервных копий %1 не является папкой внутри самой папки базы данных (%2): резервные копии не "
    u"сохраняются. Сделайте её обычной папкой внутри папки базы данных, а не ссылкой (чтобы держать копии на "
    u"другом диске, подключите этот диск в эту папку)."
};
inline constexpr TLocalizedText SUnknownTableFilesKept {
    u"Some change files were kept as they are, not folded: they change a table this program does not have "
    u"(%1), or, after such a file, a record it changes. A program that has the table folds them.\r\n\r\n%2",
    u"Некоторые файлы изменений оставлены как есть, без компоновки: они изменяют таблицу, которой нет в "
    u"этой программе (%1), или, после такого файла, запись, которую он изменяет. Их скомпонует программа, в "
    u"которой эта таблица есть.\r\n\r\n%2"
};
inline constexpr TLocalizedText SFilesNotRead {
    u"Some change files could not be read and were kept as they are, not folded (the log says why for "
    u"each):\r\n\r\n%1",
    u"Некоторые файлы изменений не\u00A0удалось прочитать, и\u00A0они оставлены как есть, без компоновки "
    u"(причина для каждого записана в\u00A0журнал):\r\n\r\n%1"
};
inline constexpr TLocalizedText SFilesKeptBehindNotRead {
    u"The later change files of the same tables were kept as they are too, not folded, so that no later "
    u"change is lost to an older one: a compaction that can read the files above folds them all, in "
    u"their order:\r\n\r\n%1",
    u"Более поздние файлы изменений тех\u00A0же таблиц тоже оставлены как есть, без компоновки, чтобы ни "
    u"одно более позднее изменение не\u00A0уступило более раннему: все они будут скомпонованы "
    u"по\u00A0порядку, когда файлы выше удастся прочитать:\r\n\r\n%1"
};
inline constexpr TLocalizedText SNewerVersionFile {
    u"The change file %1 was written by a newer version of the program (%2; this one is %3): nothing was "
    u"compacted. Compact the database with the newer version, or update the program on this computer.",
    u"Файл изменений %1 записан более новой версией программы (%2; эта версия\u00A0— %3): компоновка "
    u"не\u00A0выполнялась. Скомпонуйте базу данных в\u00A0новой версии или обновите программу на\u00A0этом "
    u"компьютере."
};
inline constexpr TLocalizedText SNewerVersionLoaded {
    u"The database holds changes written by a newer version of the program (%1; this one is %2): nothing "
    u"was compacted. Compact the database with the newer version, or update the program on this computer.",
    u"В\u00A0базе данных есть изменения, записанные более новой версией программы (%1; эта версия\u00A0— "
    u"%2): "
    u"компоновка не\u00A0выполнялась. Скомпонуйте базу данных в\u00A0новой версии или обновите программу "
    u"на\u00A0этом компьютере."
};
inline constexpr TLocalizedText STransactionCountDiffers {
    u"Nothing was compacted: TransactionCount=%1 was given, but the number of change files in the data "
    u"folder is %2.",
    u"Компоновка не\u00A0выполнялась: задано TransactionCount=%1, а\u00A0файлов изменений в\u00A0папке "
    u"данных\u00A0— %2."
};
inline constexpr TLocalizedText SInvalidJournal { u"Invalid file structure: %1",
    u"Нарушена структура файла: %1" };
inline constexpr TLocalizedText SCompoundFailed { u"The database could not be compacted.\r\n\r\n%1",
    u"Не удалось скомпоновать базу данных.\r\n\r\n%1" };

// The largest journal read.
constexpr int64_t MaxJournalSize = 64 * 1024 * 1024;
// Temporary files older than this are swept.
constexpr qint64 TemporaryFileMaxAgeMSecs = 3600 * 1000;

TFileSystem& FS()
{
    return DefaultFileSystem();
}

// A version as the program writes it ("8.01").
QString VersionText(int AMajor, int AMinor)
{
    return QStringLiteral("%1.%2").arg(AMajor).arg(AMinor, 2, 10, QLatin1Char('0'));
}

// The names of the data folder's files AFileNames as a message lists them:
// a line a file, the first NotRegularNamesShown, then how many more.
QString DataFileLines(const QStringList& AFileNames)
{
    QStringList lines;
    for (qsizetype i = 0; i < AFileNames.size() && i < NotRegularNamesShown; ++i)
        lines << ShownDataPath(AFileNames[i]);
    if (AFileNames.size() > NotRegularNamesShown)
        lines << FormatLocalizedString(
            SNotRegularFilesMore, { QString::number(AFileNames.size() - NotRegularNamesShown) });
    return lines.join(QStringLiteral("\r\n"));
}

QString MachineID()
{
    return ApplicationSession() ? ApplicationSession()->MachineID() : QString();
}

bool RunsSilently()
{
    return ApplicationSession() && ApplicationSession()->Silent();
}

QString NoticeSource()
{
    return QStringLiteral("Quorvin.8.01.QelDataBase.") + MachineID();
}

QString FileNameOnly(const QString& AFileName)
{
    return AFileName.mid(AFileName.lastIndexOf(u'/') + 1);
}

QString DateText(TDateTime ADate)
{
    return ADate == 0 ? QString() : DateTimeToQDate(ADate).toString(FormatSettings().ShortDateFormat);
}

// Whether the text is of printable ASCII only.
bool IsPrintableAscii(QStringView AText)
{
    for (const QChar c : AText)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

// A name a journal may hold: a plain file name of the data folder. One
// that holds a NUL names no file (the system would take it for the name
// up to the NUL: another file).
bool IsPlainFileName(const QString& AName)
{
    // A backslash is a character of a name like any other here.
    return !AName.isEmpty() && !AName.contains(u'/') && !AName.contains(QChar(u'\0')) && AName != u"."
        && AName != u"..";
}

TCompoundHooks DefaultCompoundHooks()
{
    TCompoundHooks hooks;
    hooks.CompoundStartFormExecute = [](bool, bool&, bool&) { return true; };
    hooks.BringApplicationToFront = [] {};
    hooks.ModalLevel = [] { return 0; };
    hooks.Step = [](const QString&) {};
    return hooks;
}

void CompoundStep(const QString& AStep)
{
    if (const auto& step = CompoundHooks().Step)
        step(AStep);
}

void DeleteQuietly(const QString& AFileName) noexcept
{
    try {
        FS().DeleteFile(AFileName);
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("DeleteFile ") + ShownDataPath(AFileName), E);
    }
}

void DeleteQuietly(TOpenFolder& AFolder, const QString& AName) noexcept
{
    try {
        AFolder.DeleteFile(AName);
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("DeleteFile ") + ShownDataPath(AFolder.FileName(AName)), E);
    }
}

// The data folder at ADataPath held open, every link in its path followed
// (a reader's look); nullptr when it does not exist.
std::unique_ptr<TOpenFolder> OpenDataFolderToRead(const QString& ADataPath)
{
    return FS().OpenFolder(ADataPath, QString());
}

// The holder's data folder when the file AFileName lies in it (its renames
// and deletions go through that folder); nullptr otherwise.
TOpenFolder* HeldFolderOf(TCompoundLock* AHolder, const QString& AFileName)
{
    const auto withSlash = [](const QString& APath) { return APath.endsWith(u'/') ? APath : APath + u'/'; };
    if (!AHolder || !AHolder->Held()
        || withSlash(TFileSystem::FolderOf(AFileName)) != withSlash(AHolder->DataPath()))
        return nullptr;
    return &AHolder->Folder();
}

// Stops a holder whose journal is gone or another's: another holder took
// its locker over.
[[noreturn]] void JournalLost(const QString& AName, const QString& AWhy)
{
    WriteLogWarning(QStringLiteral("Compound.JournalLost %1 (%2)").arg(ShownDataPath(AName), AWhy));
    throw ECompoundLockerLost(
        QStringLiteral("The compaction journal %1 was taken over by another computer (%2)")
            .arg(ShownDataPath(AName), AWhy));
}

// Puts a journal moved aside back under its name, unless a file of that
// name appeared meanwhile: then it stays aside, where every reader and the
// next holder still find it.
void PutJournalBack(TOpenFolder& AFolder, const QString& AAside, const QString& AName) noexcept
{
    try {
        if (AFolder.RenameFileNoReplace(AAside, AName))
            AFolder.SyncFolder();
        else
            WriteLogWarning(QStringLiteral("Compound.Journal.LeftAside ") + ShownDataPath(AAside));
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("Compound.Journal.LeftAside ") + ShownDataPath(AAside), E);
    }
}

// Moves the journal file of AJournal to AAside (a plain rename: whatever
// holds the name at that moment moves, and nothing can take its place
// between the look and what follows), then reads it. Returns when it holds
// AJournal's bytes; otherwise it goes back and the holder stops, as it does
// when the file is gone.
void TakeJournalAside(TOpenFolder& AFolder, const TCompoundJournal& AJournal, const QString& AAside)
{
    try {
        AFolder.RenameFile(AJournal.Name, AAside);
    } catch (const EInOutError&) {
        if (AFolder.FileExists(AJournal.Name))
            throw;
        JournalLost(AJournal.Name, QStringLiteral("gone"));
    }
    QByteArray bytes;
    try {
        bytes = AFolder.ReadFile(AAside, MaxJournalSize);
    } catch (...) {
        PutJournalBack(AFolder, AAside, AJournal.Name);
        throw;
    }
    if (bytes == AJournal.Bytes)
        return;
    PutJournalBack(AFolder, AAside, AJournal.Name);
    JournalLost(AJournal.Name, QStringLiteral("another's"));
}

// Removes the journal file of AJournal when it still holds what AJournal
// was read or written as; raises (ECompoundLockerLost) otherwise.
void RemoveOwnJournal(TOpenFolder& AFolder, const TCompoundJournal& AJournal, TCompoundLock& ALock)
{
    const QString aside = CompoundJournalAsideName(ALock.Session());
    TakeJournalAside(AFolder, AJournal, aside);
    if (!AFolder.DeleteFile(aside))
        JournalLost(AJournal.Name, QStringLiteral("gone"));
    AFolder.SyncFolder();
}

// After the commit, the leftover journals the new one carries on go: the
// one the commit moved aside, then those aside already. One that cannot go
// stays: it names only files the new journal names too.
void RemoveCarriedJournals(const std::vector<TCompoundJournal>& ALeft, TCompoundLock& ALock) noexcept
{
    for (const bool moved : { true, false })
        for (const TCompoundJournal& old : ALeft) {
            if ((old.Name == CompoundJournalName) != moved)
                continue;
            try {
                TOpenFolder& folder = ALock.Folder();
                if (moved) {
                    folder.DeleteFile(CompoundJournalAsideName(ALock.Session()));
                    folder.SyncFolder();
                } else {
                    ALock.CheckHeld();
                    RemoveOwnJournal(folder, old, ALock);
                }
            } catch (const std::exception& E) {
                WriteLogException(QStringLiteral("Compound.Journal.Carried ") + ShownDataPath(old.Name), E);
            }
        }
}

// Renames the staged files left over their targets and deletes the folded
// transaction files, oldest first; removes the journal when none of them is
// left (only while it is still this one). A failed rename raises (the
// journal stays). All of it in the folder the locker was taken in, the
// one the journal was read from.
bool FinishCompoundJournal(const TCompoundJournal& AJournal, TCompoundLock& ALock, bool AProgress)
{
    TOpenFolder& folder = ALock.Folder();
    bool renamed = false;
    for (const TCompoundJournalFile& file : AJournal.Files)
        if (folder.FileExists(file.Staged)) {
            ALock.CheckHeld();
            folder.RenameFile(file.Staged, file.Target);
            renamed = true;
            CompoundStep(QStringLiteral("Renamed ") + file.Target);
        }
    if (renamed)
        folder.SyncFolder();
    WriteLog(QStringLiteral("DeleteTransactionFiles"));
    QStringList remaining;
    const int count = int(AJournal.Folded.size());
    for (int i = 0; i < count; ++i) {
        const QString& name = AJournal.Folded.at(i);
        if (AProgress)
            TProgress::SetProgress(GetLocalizedString(SClearTransactions), i + 1, count);
        ALock.CheckHeld();
        try {
            folder.DeleteFile(name);
        } catch (const std::exception& E) {
            WriteLogException(QStringLiteral("DeleteTransactionFile ") + ShownDataPath(name), E);
            remaining.append(name);
            continue;
        }
        CompoundStep(QStringLiteral("Deleted ") + name);
    }
    if (count > 0)
        folder.SyncFolder();
    if (!remaining.isEmpty()) {
        WriteLogWarning(QStringLiteral("Compound.Journal.Kept ") + QString::number(remaining.size()));
        return false;
    }
    ALock.CheckHeld();
    CompoundStep(QStringLiteral("RemovingJournal"));
    RemoveOwnJournal(folder, AJournal, ALock);
    return true;
}

} // namespace

TCompoundHooks& CompoundHooks()
{
    static TCompoundHooks hooks = DefaultCompoundHooks();
    return hooks;
}

void ResetCompoundHooks()
{
    CompoundHooks() = DefaultCompoundHooks();
}

// ---------------------------------------------------------------------------
// Locker

QString CompoundLocker()
{
    return QStringLiteral("Locker") + MachineID();
}

QString CompoundLockerList(TOpenFolder& AFolder)
{
    QStringList shown = AFolder.ListFolder(QStringLiteral("Locker*"));
    for (QString& name : shown)
        name = ShownDataPath(name);
    return StringsToCommaText(shown);
}

QString CompoundLockerList(const QString& ADataPath)
{
    const std::unique_ptr<TOpenFolder> folder = OpenDataFolderToRead(ADataPath);
    return folder ? CompoundLockerList(*folder) : QString();
}

QString CompoundLocalLockFileName(const QString& ADataPath)
{
    return LocalLockFileName(ADataPath, QStringLiteral("compound"));
}

TCompoundLockerTimes& CompoundLockerTimes()
{
    static TCompoundLockerTimes times;
    return times;
}

QDateTime CompoundFolderTime(TOpenFolder& AFolder)
{
    // A name of its own each time (a temporary file's name, swept when left
    // behind): two programs of one machine identifier never share it.
    QString probe;
    std::unique_ptr<TWritableFile> file;
    for (int attempt = 0; !file; ++attempt) {
        if (attempt == 16)
            throw EInOutError(QStringLiteral("Cannot create a clock file in ") + ShownPath(AFolder.Path()));
        probe = TFileSystem::TemporaryNameFor(QStringLiteral("Clock") + MachineID());
        file = AFolder.NewWritableFile(probe, true);
    }
    try {
        file->Append((MachineID() + u'\n').toUtf8());
        file->Close();
    } catch (...) {
        file.reset();
        DeleteQuietly(AFolder, probe);
        throw;
    }
    file.reset();
    const TFileSystem::TFileStatus status = AFolder.FileStatus(probe);
    DeleteQuietly(AFolder, probe);
    if (status.Size < 0)
        throw EInOutError(
            QStringLiteral("Cannot read the time of ") + ShownDataPath(AFolder.FileName(probe)));
    return QDateTime::fromMSecsSinceEpoch(status.ModifiedMSecs);
}

QDateTime CompoundFolderTime(const QString& ADataPath)
{
    const std::unique_ptr<TOpenFolder> folder = OpenDataFolderToRead(ADataPath);
    if (!folder)
        throw EInOutError(QStringLiteral("Cannot create a clock file in ") + ShownPath(ADataPath));
    return CompoundFolderTime(*folder);
}

namespace {

// The largest locker read: a few short lines.
constexpr int64_t MaxLockerSize = 4096;

// Who took a locker, as its lines after the first say (all empty or 0 in
// a locker of an older program, which holds the machine identifier only).
struct TLockerOwner
{
    QString Session; // random, one per hold
    QString Host; // for the people reading the folder
    QString Boot; // this computer's boot identifier
    QString PidNamespace; // the process identifiers' namespace
    qint64 Process = 0;
    qint64 Started = 0; // the process's start, clock ticks since boot
};

// A locker as read: its text, its modification time and its owner.
struct TLockerFile
{
    QString Name;
    QByteArray Text;
    qint64 Modified = 0; // ms since the epoch
    TLockerOwner Owner;
};

// The start of a small file of /proc; empty when it cannot be read.
QByteArray ReadProcFile(const QByteArray& APath)
{
    const int fd = ::open(APath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    char buffer[4096];
    ssize_t n;
    do
        n = ::read(fd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, qsizetype(n)) : QByteArray();
}

// When a process started (field 22 of /proc/<pid>/stat, clock ticks since
// boot): with its number it names one process of one boot. -1 when it
// cannot be read.
qint64 ProcessStartTime(qint64 APid)
{
    const QByteArray stat = ReadProcFile("/proc/" + QByteArray::number(APid) + "/stat");
    // The command name (field 2, in parentheses) may hold anything.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    constexpr int StartTimeField = 22 - 3; // fields[0] is field 3
    bool ok = false;
    const qint64 value = fields.size() > StartTimeField ? fields[StartTimeField].toLongLong(&ok) : -1;
    return ok ? value : -1;
}

TLockerOwner ThisProcess(const QString& ASession)
{
    TLockerOwner owner;
    owner.Session = ASession;
    owner.Host = QSysInfo::machineHostName();
    owner.Boot = QString::fromLatin1(ReadProcFile("/proc/sys/kernel/random/boot_id").trimmed());
    char link[128];
    const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link);
    if (n > 0)
        owner.PidNamespace = QString::fromLatin1(link, qsizetype(n));
    owner.Process = ::getpid();
    owner.Started = ProcessStartTime(owner.Process);
    return owner;
}

// The locker's text: the machine identifier (what every program of the
// folder writes and reads), then one "Key=Value" line per known value.
QByteArray LockerText(const TLockerOwner& AOwner)
{
    QString text = MachineID() + u'\n';
    const auto line = [&](const char* AKey, QString AValue) {
        AValue.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1F=]")));
        if (!AValue.isEmpty())
            text += QString::fromLatin1(AKey) + u'=' + AValue + u'\n';
    };
    line("Session", AOwner.Session);
    line("Host", AOwner.Host);
    line("Boot", AOwner.Boot);
    line("PidNamespace", AOwner.PidNamespace);
    line("Process", AOwner.Process > 0 ? QString::number(AOwner.Process) : QString());
    line("Started", AOwner.Started > 0 ? QString::number(AOwner.Started) : QString());
    return text.toUtf8();
}

// Reads the owner from a locker's text. Only whole lines count (a line is
// whole with its line end), so a locker read while it is being written
// never names a wrong process.
TLockerOwner ParseLockerOwner(const QByteArray& AText)
{
    TLockerOwner owner;
    const QList<QByteArray> lines = AText.split('\n');
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals);
        const QString value = QString::fromUtf8(line.mid(equals + 1)).trimmed();
        if (key == "Session")
            owner.Session = value;
        else if (key == "Host")
            owner.Host = value;
        else if (key == "Boot")
            owner.Boot = value;
        else if (key == "PidNamespace")
            owner.PidNamespace = value;
        else if (key == "Process")
            owner.Process = std::max<qint64>(0, value.toLongLong());
        else if (key == "Started")
            owner.Started = std::max<qint64>(0, value.toLongLong());
    }
    return owner;
}

// The locker AName of the data folder; nullopt when it is gone (or is no
// regular file: a link in its place is not followed). A locker that cannot
// be read (no right to, too large) is one whose text says nothing.
std::optional<TLockerFile> ReadLocker(TOpenFolder& AFolder, const QString& AName)
{
    TLockerFile locker;
    locker.Name = AName;
    const TFileSystem::TFileStatus status = AFolder.FileStatus(AName);
    if (status.Size < 0)
        return std::nullopt;
    locker.Modified = status.ModifiedMSecs;
    try {
        locker.Text = AFolder.ReadFile(AName, MaxLockerSize);
    } catch (const EInOutError&) {
        if (!AFolder.FileExists(AName))
            return std::nullopt;
    }
    locker.Owner = ParseLockerOwner(locker.Text);
    return locker;
}

// The sessions this process holds now.
std::mutex GHeldSessionsMutex;
QSet<QString> GHeldSessions;

bool SessionHeldHere(const QString& ASession)
{
    std::lock_guard<std::mutex> lock(GHeldSessionsMutex);
    return GHeldSessions.contains(ASession);
}

void SetSessionHeldHere(const QString& ASession, bool AHeld)
{
    std::lock_guard<std::mutex> lock(GHeldSessionsMutex);
    if (AHeld)
        GHeldSessions.insert(ASession);
    else
        GHeldSessions.remove(ASession);
}

// Both named the same boot of one computer and one space of process
// numbers, so that a process number means the same to both.
bool SameProcessSpace(const TLockerOwner& AOwner, const TLockerOwner& AMe)
{
    return !AOwner.Boot.isEmpty() && AOwner.Boot == AMe.Boot && !AOwner.PidNamespace.isEmpty()
        && AOwner.PidNamespace == AMe.PidNamespace && AOwner.Process > 0 && AOwner.Started > 0
        && !AOwner.Session.isEmpty();
}

bool IsThisProcess(const TLockerOwner& AOwner, const TLockerOwner& AMe)
{
    return SameProcessSpace(AOwner, AMe) && AOwner.Process == AMe.Process && AOwner.Started == AMe.Started;
}

// True when the process is provably gone: no process has its number, or
// the one that has it started at another time (the number was reused).
bool ProcessGone(qint64 APid, qint64 AStarted)
{
    if (APid <= 0 || APid > std::numeric_limits<pid_t>::max())
        return false;
    if (::kill(pid_t(APid), 0) != 0 && errno == ESRCH)
        return true;
    const qint64 started = ProcessStartTime(APid);
    return started >= 0 && started != AStarted;
}

// Why the locker's holder is provably over: a hold of this process that
// ended, or a process of this computer that is gone. Empty when that cannot
// be told (another computer, another live program, an older program's
// locker): such a locker goes only once it is stale.
QString LeftoverReason(const TLockerOwner& AOwner, const TLockerOwner& AMe)
{
    if (!SameProcessSpace(AOwner, AMe))
        return QString();
    if (IsThisProcess(AOwner, AMe))
        return SessionHeldHere(AOwner.Session) ? QString() : QStringLiteral("left over by this program");
    if (ProcessGone(AOwner.Process, AOwner.Started))
        return QStringLiteral("left over by process %1, gone").arg(AOwner.Process);
    return QString();
}

// Deletes a locker judged to go, unless it changed since it was judged
// (another program took it meanwhile): false then, and it stays.
bool RemoveLockerIfUnchanged(TOpenFolder& AFolder, const TLockerFile& AJudged)
{
    const std::optional<TLockerFile> now = ReadLocker(AFolder, AJudged.Name);
    if (!now)
        return true;
    if (now->Text != AJudged.Text || now->Modified != AJudged.Modified) {
        WriteLogWarning(QStringLiteral("Compound.LockerChanged ") + ShownDataPath(AJudged.Name));
        return false;
    }
    DeleteQuietly(AFolder, AJudged.Name);
    return true;
}

// Watches lockers dated ahead of the folder's clock, whose age says
// nothing, for AheadWatchTouches touch intervals: true when neither the
// time nor the text of any of them moved meanwhile (no live holder touches
// them); false as soon as one moved or went.
bool LockersStandStill(TOpenFolder& AFolder, const std::vector<const TLockerFile*>& ALockers)
{
    const int interval = std::max(1, CompoundLockerTimes().TouchIntervalMSecs);
    const auto until
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(qint64(interval) * AheadWatchTouches);
    const auto pause = std::chrono::milliseconds(std::max(1, interval / 10));
    // The watch takes a few touch intervals: a caller without a progress
    // window of its own (the journal's undo) gets one meanwhile.
    std::optional<TProgressRun> progress;
    if (!TProgress::Visible())
        progress.emplace(GetLocalizedString(SWatchingLocker));
    for (const TLockerFile* locker : ALockers)
        WriteLog(QStringLiteral("Compound.WatchLocker %1 (dated ahead of the folder's clock)")
                     .arg(ShownDataPath(locker->Name)));
    for (;;) {
        for (const TLockerFile* locker : ALockers) {
            const std::optional<TLockerFile> now = ReadLocker(AFolder, locker->Name);
            if (!now || now->Text != locker->Text || now->Modified != locker->Modified)
                return false;
        }
        if (std::chrono::steady_clock::now() >= until)
            return true;
        TProgress::Ping();
        std::this_thread::sleep_for(pause);
    }
}

// Removes the lockers of others when every one of them is a leftover, stale
// or dated ahead and standing still; false, and none removed, when one is
// live.
bool TakeOverLockers(TOpenFolder& AFolder, const std::vector<TLockerFile>& AOthers, const TLockerOwner& AMe)
{
    std::optional<QDateTime> now;
    QStringList reasons;
    std::vector<const TLockerFile*> ahead;
    for (const TLockerFile& locker : AOthers) {
        QString reason = LeftoverReason(locker.Owner, AMe);
        if (reason.isEmpty()) {
            if (IsThisProcess(locker.Owner, AMe))
                return false; // a hold of this process, live
            if (!now)
                now = CompoundFolderTime(AFolder);
            const qint64 age = now->toMSecsSinceEpoch() - locker.Modified;
            if (age > CompoundLockerTimes().StaleAfterMSecs) {
                reason = QStringLiteral("stale");
            } else if (-age > CompoundLockerTimes().TouchIntervalMSecs) {
                ahead.push_back(&locker);
                reason = QStringLiteral("dated ahead, untouched");
            } else {
                return false;
            }
        }
        reasons.append(reason);
    }
    // Watched last, so that a live locker beside them refuses at once.
    if (!ahead.empty() && !LockersStandStill(AFolder, ahead))
        return false;
    for (size_t i = 0; i < AOthers.size(); ++i) {
        const TLockerFile& locker = AOthers[i];
        WriteLogWarning(QStringLiteral("Compound.TakeOverLocker %1 (%2; %3)")
                            .arg(ShownDataPath(locker.Name), reasons.at(qsizetype(i)),
                                locker.Owner.Host.isEmpty() ? QStringLiteral("no host named")
                                                            : QStringLiteral("host ") + locker.Owner.Host));
        RemoveLockerIfUnchanged(AFolder, locker);
    }
    AFolder.SyncFolder();
    return true;
}

// Creates the locker exclusively with its text, flushed; false when it
// exists. On a failure nothing of it is left (as far as deleting can).
bool CreateLocker(TOpenFolder& AFolder, const QString& AName, const QByteArray& AText)
{
    std::unique_ptr<TWritableFile> file = AFolder.NewWritableFile(AName, true);
    if (!file)
        return false;
    try {
        file->Append(AText);
        file->SetMode(DataFileMode);
        file->Sync();
        file->Close();
        AFolder.SyncFolder();
    } catch (...) {
        file.reset();
        DeleteQuietly(AFolder, AName);
        throw;
    }
    return true;
}

} // namespace

// Touches the locker from a thread of its own until stopped; notes when the
// locker has gone.
struct TCompoundLock::TToucher
{
    TToucher(TOpenFolder& AFolder, const QString& ALocker, int AIntervalMSecs)
        : Folder(AFolder)
        , Locker(ALocker)
        , Thread([this, AIntervalMSecs] { Run(AIntervalMSecs); })
    {
    }
    ~TToucher()
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Stop = true;
        }
        Wake.notify_all();
        Thread.join();
    }
    void Run(int AIntervalMSecs)
    {
        std::unique_lock<std::mutex> lock(Mutex);
        while (!Wake.wait_for(lock, std::chrono::milliseconds(AIntervalMSecs), [this] { return Stop; })) {
            try {
                // Only the time changes: the locker's text stays.
                if (!Folder.TouchFile(Locker)) {
                    Lost = true;
                    return;
                }
            } catch (const std::exception&) {
                // a passing failure: the next round tries again
            }
        }
    }

    TOpenFolder& Folder;
    const QString Locker; // its name in the folder
    std::mutex Mutex;
    std::condition_variable Wake;
    bool Stop = false;
    std::atomic<bool> Lost { false };
    std::thread Thread;
};

TCompoundLock::TCompoundLock(const QString& ADataPath, const QString& ADataBasePath)
    : FDataPath(ADataPath)
{
    if (!ADataBasePath.isEmpty() && ADataPath.startsWith(ADataBasePath)) {
        FRoot = ADataBasePath;
        FRelative = ADataPath.mid(ADataBasePath.size());
    } else {
        FRoot = ADataPath;
    }
}

TCompoundLock::~TCompoundLock()
{
    try {
        Release();
    } catch (...) {
    }
}

TFileKindName FileKindName(TFileKind AKind, bool AFollowed)
{
    switch (AKind) {
    case TFileKind::fkLink:
        return { QLatin1String("link"), GetLocalizedString(AFollowed ? SKindLinkToNothing : SKindLink) };
    case TFileKind::fkFifo:
        return { QLatin1String("fifo"), GetLocalizedString(SKindFifo) };
    case TFileKind::fkDevice:
        return { QLatin1String("device"), GetLocalizedString(SKindDevice) };
    case TFileKind::fkRegular:
        return { QLatin1String("file"), GetLocalizedString(SKindFile) };
    case TFileKind::fkFolder:
        return { QLatin1String("other"), GetLocalizedString(SKindFolder) };
    default:
        return { QLatin1String("other"), GetLocalizedString(SKindOther) };
    }
}

namespace {

// Stops the compaction at the file APath, no regular file.
[[noreturn]] void StopAtNotRegularFile(const QString& APath, TFileKind AKind)
{
    const TFileKindName kind = FileKindName(AKind, false);
    const QString shown = ShownDataPath(APath);
    WriteLogWarning(QStringLiteral("Compound.NotRegularFile %1 (%2)").arg(shown, kind.Tag));
    throw EInOutError(FormatLocalizedString(SNotRegularFile, { shown, kind.Text }));
}

} // namespace

void CompoundNotRegularFile(TOpenFolder& AFolder, const QString& AName, TFileKind AKind)
{
    StopAtNotRegularFile(AFolder.FileName(AName), AKind);
}

void CompoundNotRegularFile(TOpenFolder& AFolder, const TNotRegularEntry& AEntry)
{
    StopAtNotRegularFile(AFolder.FileName(AEntry.Name), AEntry.Kind);
}

namespace {

// The files said to be no regular file in this session, each with its kind.
struct TNotRegularSaid
{
    std::mutex Mutex;
    QSet<QString> Keys;
};

// True the first time it is asked for the key.
bool FirstNotRegularSaid(const QString& AKey)
{
    static TNotRegularSaid said;
    std::lock_guard<std::mutex> lock(said.Mutex);
    if (said.Keys.contains(AKey))
        return false;
    said.Keys.insert(AKey);
    return true;
}

// A file to be named in a message: as shown, and what it leads to.
struct TNotRegularNote
{
    QString Shown;
    TFileKind Kind;
};

// The batches open on a thread and the notes they hold.
struct TNotRegularNotes
{
    int Depth = 0;
    QList<TNotRegularNote> Held;
};

thread_local TNotRegularNotes tNotRegularNotes;

// One message for the notes (none for none).
void ShowNotRegularNotes(const QList<TNotRegularNote>& ANotes)
{
    if (ANotes.isEmpty())
        return;
    QString text;
    if (ANotes.size() == 1) {
        text = FormatLocalizedString(
            SNotRegularFileNotRead, { ANotes[0].Shown, FileKindName(ANotes[0].Kind, true).Text });
    } else {
        // A line a file: "<path> (<kind>)." (each ends with the full stop the
        // message box would give the last one only, so every line reads
        // alike).
        QStringList lines;
        for (qsizetype i = 0; i < ANotes.size() && i < NotRegularNamesShown; ++i)
            lines << ANotes[i].Shown + QStringLiteral(" (") + FileKindName(ANotes[i].Kind, true).Text
                    + QStringLiteral(").");
        if (ANotes.size() > NotRegularNamesShown)
            lines << FormatLocalizedString(
                SNotRegularFilesMore, { QString::number(ANotes.size() - NotRegularNamesShown) });
        text = FormatLocalizedString(
            SNotRegularFilesNotRead, { QString::number(ANotes.size()), lines.join(QStringLiteral("\r\n")) });
    }
    ShowMessageBox(text, QString(), MB_OK | MB_ICONERROR);
}

// Says once a session that the file APath is of the kind AKind, no regular
// file; the message goes to the open batch.
void SayNotRegular(const QString& APath, TFileKind AKind)
{
    if (!FirstNotRegularSaid(APath + u'|' + QString::number(int(AKind))))
        return;
    const QString shown = ShownDataPath(APath);
    WriteLogWarning(
        QStringLiteral("DataBase.NotRegularFile %1 (%2)").arg(shown, FileKindName(AKind, true).Tag));
    if (!RunsSilently())
        tNotRegularNotes.Held.append({ shown, AKind });
}

} // namespace

TNotRegularNotesBatch::TNotRegularNotesBatch()
{
    ++tNotRegularNotes.Depth;
}

TNotRegularNotesBatch::~TNotRegularNotesBatch()
{
    if (--tNotRegularNotes.Depth > 0)
        return;
    QList<TNotRegularNote> held;
    held.swap(tNotRegularNotes.Held);
    try {
        ShowNotRegularNotes(held);
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("DataBase.NotRegularFile"), E);
    } catch (...) {
        WriteLogError(QStringLiteral("DataBase.NotRegularFile"));
    }
}

void NoteNotRegularDataFile(const QString& AFileName)
{
    const TNotRegularNotesBatch batch;
    // The look only tells: one that fails takes nothing from the load.
    TFileKind kind = TFileKind::fkMissing;
    try {
        kind = FS().FileStatus(AFileName).Kind;
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("DataBase.NotRegularFile ") + ShownDataPath(AFileName), E);
        return;
    }
    if (kind == TFileKind::fkMissing || kind == TFileKind::fkRegular)
        return;
    SayNotRegular(AFileName, kind);
}

void NoteNotRegularDataFile(const QString& AFolder, const QList<TNotRegularEntry>& AEntries)
{
    const TNotRegularNotesBatch batch;
    for (const TNotRegularEntry& entry : AEntries)
        SayNotRegular(AFolder + entry.Name, entry.Kind);
}

TFileKind CheckCompoundFileKind(TOpenFolder& AFolder, const QString& AName)
{
    const TFileKind kind = AFolder.FileStatus(AName).Kind;
    if (kind != TFileKind::fkMissing && kind != TFileKind::fkRegular)
        CompoundNotRegularFile(AFolder, AName, kind);
    return kind;
}

void TCompoundLock::CheckFolderInPlace()
{
    if (Folder().IsReachedBy(FDataPath))
        return;
    WriteLogWarning(QStringLiteral("Compound.DataFolderReplaced ") + ShownPath(FDataPath));
    throw EInOutError(FormatLocalizedString(SDataFolderReplaced, { ShownPath(FDataPath) }));
}

TOpenFolder& TCompoundLock::Folder() const
{
    if (!FFolder)
        throw ECompoundLockerLost(QStringLiteral("The compaction locker is not held"));
    return *FFolder;
}

void TCompoundLock::OpenFolder()
{
    try {
        FFolder = FS().OpenFolder(FRoot, FRelative);
    } catch (const EFolderIsLink& E) {
        // A link in place of the data folder (or of a folder of its own
        // below the database folder) is not followed: nothing of the
        // database is deleted or renamed through it. The user is told so
        // in the interface's language; any other failure passes on as it is.
        WriteLogWarning(QStringLiteral("Compound.DataFolderIsLink ") + E.Message());
        throw EInOutError(FormatLocalizedString(SDataFolderIsLink, { ShownPath(FDataPath) }));
    }
    if (!FFolder)
        throw EInOutError(QStringLiteral("The data folder %1 does not exist").arg(ShownPath(FDataPath)));
}

bool TCompoundLock::Take()
{
    if (FHeld)
        return true;
    FLocalLock = TryLocalLock(FDataPath, QStringLiteral("compound"));
    if (!FLocalLock) {
        WriteLogWarning(QStringLiteral("Compound.LocalLockBusy"));
        return false;
    }
    const QString own = CompoundLocker();
    FSession = QUuid::createUuid().toString(QUuid::Id128);
    const TLockerOwner me = ThisProcess(FSession);
    bool written = false;
    bool tookOver = false;
    const auto giveUp = [this] {
        FFolder.reset();
        FLocalLock.reset();
    };
    try {
        // The folder is opened once: every look at the lockers, our own
        // locker and all the holder does go through it.
        OpenFolder();
        TOpenFolder& folder = *FFolder;
        for (int attempt = 0; attempt < 4; ++attempt) {
            // Ours is the locker of our name that holds our session; every
            // other one (also one of our name that another program took) is
            // another's.
            std::optional<TLockerFile> mine;
            std::vector<TLockerFile> others;
            for (const QString& name : folder.ListFolder(QStringLiteral("Locker*")))
                if (std::optional<TLockerFile> locker = ReadLocker(folder, name)) {
                    if (written && name == own && locker->Owner.Session == FSession)
                        mine = std::move(locker);
                    else
                        others.push_back(std::move(*locker));
                }
            if (mine && others.empty()) {
                FToucher = std::make_unique<TToucher>(folder, own, CompoundLockerTimes().TouchIntervalMSecs);
                FCheckedTime = mine->Modified;
                SetSessionHeldHere(FSession, true);
                FHeld = true;
                return true;
            }
            if (!others.empty()) {
                // Leftovers and stale lockers go, once, before ours is written.
                if (!written && !tookOver && TakeOverLockers(folder, others, me)) {
                    tookOver = true;
                    continue;
                }
                // A live locker of another: ours, written a moment ago, goes
                // again, so that a race leaves no locker behind.
                if (mine) {
                    WriteLogWarning(QStringLiteral("Compound.LockerRace ") + CompoundLockerList(folder));
                    DeleteQuietly(folder, own);
                    folder.SyncFolder();
                }
                giveUp();
                return false;
            }
            WriteLog(QStringLiteral("Create locker ") + ShownDataPath(folder.FileName(own)));
            written = CreateLocker(folder, own, LockerText(me)) || written;
        }
    } catch (...) {
        // Ours, when written and still ours, goes again: left behind it
        // would keep the others off until it is stale.
        if (written)
            try {
                const std::optional<TLockerFile> locker = ReadLocker(*FFolder, own);
                if (locker && locker->Owner.Session == FSession)
                    DeleteQuietly(*FFolder, own);
            } catch (...) {
                // left over: this program takes it at once, the others once stale
            }
        giveUp();
        throw;
    }
    giveUp();
    return false;
}

void TCompoundLock::CheckHeld()
{
    if (!FHeld)
        throw ECompoundLockerLost(QStringLiteral("The compaction locker is not held"));
    const QString locker = FFolder->FileName(CompoundLocker());
    bool held = !FToucher->Lost;
    if (held) {
        // Read again only when its time changed since it was last seen
        // ours (the toucher changes it every round; a locker written anew
        // has a time of its own).
        const TFileSystem::TFileStatus status = FFolder->FileStatus(CompoundLocker());
        if (status.Size < 0) {
            held = false;
        } else if (status.ModifiedMSecs != FCheckedTime) {
            const std::optional<TLockerFile> now = ReadLocker(*FFolder, CompoundLocker());
            held = now && now->Owner.Session == FSession;
            if (held)
                FCheckedTime = status.ModifiedMSecs;
        }
    }
    if (!held) {
        WriteLogWarning(QStringLiteral("Compound.LockerLost ") + ShownDataPath(locker));
        throw ECompoundLockerLost(
            QStringLiteral("The compaction locker %1 was taken over by another computer")
                .arg(ShownDataPath(CompoundLocker())));
    }
}

void TCompoundLock::Release()
{
    FToucher.reset();
    if (FHeld) {
        FHeld = false;
        SetSessionHeldHere(FSession, false);
        const QString locker = FFolder->FileName(CompoundLocker());
        try {
            // Another's locker of our name (it took ours over) stays.
            const std::optional<TLockerFile> now = ReadLocker(*FFolder, CompoundLocker());
            if (now && now->Owner.Session == FSession) {
                FFolder->DeleteFile(CompoundLocker());
                FFolder->SyncFolder();
            } else if (now) {
                WriteLogWarning(QStringLiteral("Compound.LockerNotOurs ") + ShownDataPath(locker));
            }
        } catch (const std::exception&) {
            WriteLogError(QStringLiteral("CannotDeleteLocker ") + ShownDataPath(locker));
        }
    }
    FFolder.reset();
    FLocalLock.reset();
}

// ---------------------------------------------------------------------------
// Journal

QString CompoundJournalAsideName(const QString& ASession)
{
    return CompoundJournalName + u'-' + ASession;
}

QByteArray TCompoundJournal::Text() const
{
    TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("CompoundJournal"));
    root->SetDynamicChildren();
    root->WriteStr(QStringLiteral("AppName"), QelAppName());
    root->WriteStr(QStringLiteral("AppVersion"), QelAppVersion());
    if (!Session.isEmpty())
        root->WriteStr(QStringLiteral("Session"), Session);
    for (const TCompoundJournalFile& file : Files) {
        TKnot* knot = root->AddKnot(QStringLiteral("File"));
        knot->WriteStr(QStringLiteral("Staged"), file.Staged);
        knot->WriteStr(QStringLiteral("Target"), file.Target);
        knot->WriteStr(QStringLiteral("Size"),
            file.TargetSize < 0 ? QStringLiteral("none") : QString::number(file.TargetSize));
        knot->WriteStr(QStringLiteral("Time"),
            file.TargetSize < 0 ? QStringLiteral("none") : QString::number(file.TargetTime));
    }
    for (const QString& name : Folded) {
        TKnot* knot = root->AddKnot(QStringLiteral("Folded"));
        knot->WriteStr(QStringLiteral("Name"), name);
        // A name of more than printable ASCII (none the program writes) is
        // kept by its bytes too: text keeps neither a byte that is no UTF-8
        // nor, on every reading, a line break or a space at the ends.
        if (!IsPrintableAscii(name))
            knot->WriteStr(
                QStringLiteral("Bytes"), QString::fromLatin1(EncodeFileName(name).toHex().toUpper()));
    }
    return root->AsText().toUtf8();
}

bool TCompoundJournal::Read(TOpenFolder& AFolder, TCompoundJournal& AJournal, const QString& AName)
{
    AJournal = TCompoundJournal();
    const QString fileName = AFolder.FileName(AName);
    if (!AFolder.FileExists(AName))
        return false;
    QByteArray bytes;
    try {
        bytes = AFolder.ReadFile(AName, MaxJournalSize);
    } catch (const EInOutError&) {
        // Moved or removed by its holder since it was seen (or no regular
        // file put in its place).
        if (!AFolder.FileExists(AName))
            return false;
        throw;
    }
    TOwnedPtr<TKnot> root = TKnot::CreateEx(QString());
    root->LoadFromBuffer(bytes, TTextEncoding::teUtf8, false);
    const auto invalid
        = [&] { return Exception(FormatLocalizedString(SInvalidJournal, { ShownDataPath(fileName) })); };
    if ((root->State() & ksInvalidStructure) || root->Name() != u"CompoundJournal")
        throw invalid();
    AJournal.Session = root->ReadStr(u"Session");
    AJournal.Name = AName;
    AJournal.Bytes = bytes;
    for (TKnot* knot = root->FirstKnot(); knot; knot = knot->NextSiblingKnot()) {
        if (knot->Name() == u"File") {
            TCompoundJournalFile file;
            file.Staged = knot->ReadStr(u"Staged");
            file.Target = knot->ReadStr(u"Target");
            const QString size = knot->ReadStr(u"Size");
            bool ok = true;
            if (size != u"none") {
                file.TargetSize = size.toLongLong(&ok);
                if (ok)
                    file.TargetTime = knot->ReadStr(u"Time").toLongLong(&ok);
            }
            if (!ok || file.TargetSize < -1 || !IsPlainFileName(file.Staged) || !IsPlainFileName(file.Target)
                || !file.Staged.contains(QStringLiteral(".new-"))
                || !file.Target.endsWith(QStringLiteral(".dat")))
                throw invalid();
            AJournal.Files.push_back(file);
        } else if (knot->Name() == u"Folded") {
            QString name = knot->ReadStr(u"Name");
            const QString bytes = knot->ReadStr(u"Bytes");
            if (!bytes.isEmpty()) {
                const QByteArray raw = QByteArray::fromHex(bytes.toLatin1());
                if (raw.toHex().toUpper() != bytes.toLatin1().toUpper())
                    throw invalid();
                name = DecodeFileName(raw);
            }
            if (!IsPlainFileName(name) || !name.endsWith(QStringLiteral(".ts"), Qt::CaseInsensitive))
                throw invalid();
            AJournal.Folded.append(name);
        }
    }
    return true;
}

bool TCompoundJournal::Read(const QString& ADataPath, TCompoundJournal& AJournal, const QString& AName)
{
    const std::unique_ptr<TOpenFolder> folder = OpenDataFolderToRead(ADataPath);
    if (!folder) {
        AJournal = TCompoundJournal();
        return false;
    }
    return Read(*folder, AJournal, AName);
}

bool TCompoundJournal::IsStale(TOpenFolder& AFolder) const
{
    for (const TCompoundJournalFile& file : Files) {
        if (!AFolder.FileExists(file.Staged))
            continue;
        const TFileSystem::TFileStatus target = AFolder.FileStatus(file.Target);
        if (target.Size != file.TargetSize)
            return true;
        if (target.Size >= 0 && target.ModifiedMSecs != file.TargetTime)
            return true;
    }
    return false;
}

bool TCompoundJournal::IsStale(const QString& ADataPath) const
{
    const std::unique_ptr<TOpenFolder> folder = OpenDataFolderToRead(ADataPath);
    return folder && IsStale(*folder);
}

std::vector<TCompoundJournal> ReadCompoundJournals(TOpenFolder& AFolder, bool ASkipUnreadable)
{
    std::vector<TCompoundJournal> journals;
    // False when there is no such file.
    const auto add = [&](const QString& AName) {
        TCompoundJournal journal;
        try {
            if (!TCompoundJournal::Read(AFolder, journal, AName))
                return false;
        } catch (const EInOutError&) {
            throw;
        } catch (const std::exception& E) {
            if (!ASkipUnreadable)
                throw;
            WriteLogException(QStringLiteral("Compound.Journal.Unreadable ") + ShownDataPath(AName), E);
            return true;
        }
        for (const TCompoundJournal& seen : journals)
            if (seen.Bytes == journal.Bytes)
                return true;
        journals.push_back(std::move(journal));
        return true;
    };
    const bool found = add(CompoundJournalName);
    for (const QString& name : AFolder.ListFolder(CompoundJournalAsideName(QStringLiteral("*"))))
        add(name);
    // A journal moves aside and, when it was another's, back: one looked for
    // before it went aside and listed after it came back is found now.
    if (!found)
        add(CompoundJournalName);
    return journals;
}

std::vector<TCompoundJournal> ReadCompoundJournals(const QString& ADataPath, bool ASkipUnreadable)
{
    const std::unique_ptr<TOpenFolder> folder = OpenDataFolderToRead(ADataPath);
    if (!folder)
        return {};
    return ReadCompoundJournals(*folder, ASkipUnreadable);
}

bool HasCompoundJournal(const QString& ADataPath)
{
    return FS().FileExists(ADataPath + CompoundJournalName)
        || !FS().ListFolder(ADataPath, CompoundJournalAsideName(QStringLiteral("*"))).isEmpty();
}

bool CompleteCompoundJournal(TCompoundLock& ALock, std::vector<TCompoundJournal>* ALeft)
{
    TOpenFolder& folder = ALock.Folder();
    bool done = true;
    for (TCompoundJournal& journal : ReadCompoundJournals(folder)) {
        WriteLog(QStringLiteral("Compound.Journal.Complete ") + ShownDataPath(journal.Name));
        if (journal.IsStale(folder)) {
            WriteLogWarning(QStringLiteral("Compound.Journal.Stale ") + ShownDataPath(journal.Name));
            ALock.CheckHeld();
            RemoveOwnJournal(folder, journal, ALock);
            for (const TCompoundJournalFile& file : journal.Files)
                DeleteQuietly(folder, file.Staged);
            continue;
        }
        if (FinishCompoundJournal(journal, ALock, false))
            continue;
        done = false;
        if (ALeft)
            ALeft->push_back(std::move(journal));
    }
    return done;
}

void SweepCompoundTemporaryFiles(TOpenFolder& AFolder)
{
    const qint64 limit
        = QDateTime::currentDateTimeUtc().addMSecs(-TemporaryFileMaxAgeMSecs).toMSecsSinceEpoch();
    for (const QString& mask : { QStringLiteral("*.new-*"), QStringLiteral("*.replacex") })
        for (const QString& name : AFolder.ListFolder(mask)) {
            const TFileSystem::TFileStatus status = AFolder.FileStatus(name);
            if (status.Size >= 0 && status.ModifiedMSecs < limit) {
                WriteLog(QStringLiteral("SweepTemporaryFile ") + ShownDataPath(name));
                DeleteQuietly(AFolder, name);
            }
        }
}

// ---------------------------------------------------------------------------
// Period data files

int RecordCountByPeriod(TQelTable& ATable, bool AEmpty, const TDatePeriod& APeriod)
{
    int count = 0;
    {
        ATable.BeginRead();
        struct TEnd
        {
            TQelTable& Table;
            ~TEnd() { Table.EndRead(); }
        } end { ATable };
        const int records = ATable.RecordCount();
        for (int row = 0; row < records; ++row) {
            ATable.SetCurrentRecordIndex(row);
            const TDateTime date = ATable.CurrentDataFileDate();
            if (date == 0 ? AEmpty : APeriod.Contains(date))
                ++count;
        }
    }
    TProgress::Ping();
    return count;
}

bool NextDataFilePeriod(TQelTable& ATable, TDatePeriod& APeriod)
{
    if (RecordCountByPeriod(ATable, true, APeriod) == 0)
        return false;
    const int count = RecordCountByPeriod(ATable, false, APeriod);
    if (APeriod.Start == 0 && count > 0)
        APeriod.Start = ATable.MinDataFileDate();
    const int max = ATable.MaxRecordsPerFile();
    if (count <= max) {
        APeriod.Finish = 0;
        return true;
    }
    TDateTime end = APeriod.Start;
    int trial = 0;
    do {
        end = QDateToDateTime(DateTimeToQDate(end).addMonths(1));
        trial = RecordCountByPeriod(ATable, false, { APeriod.Start, end });
    } while (trial <= max);
    while (end > APeriod.Start && trial > max) {
        end -= 1;
        trial = RecordCountByPeriod(ATable, false, { APeriod.Start, end });
    }
    APeriod.Finish = trial > max ? APeriod.Start + 1 : std::max(end, APeriod.Start + 1);
    return true;
}

void SplitDataFilesByPeriod(TQelTable& ATable, TCompoundLock* AHolder)
{
    TQelDataFiles* files = ATable.DataFiles();
    files->BeginUpdate();
    for (int i = 0; i < files->Count(); ++i) {
        if (AHolder)
            AHolder->CheckHeld();
        const QString name = files->Files(i)->LocalFileName();
        if (TOpenFolder* held = HeldFolderOf(AHolder, name))
            DeleteQuietly(*held, FileNameOnly(name));
        else
            DeleteQuietly(name);
    }
    files->Clear();
    files->EndUpdate();
    if (files->Path().isEmpty())
        return;
    TDatePeriod period;
    TQelDataFile* file = nullptr;
    while (NextDataFilePeriod(ATable, period)) {
        if (!file) {
            file = files->Add(period.Start);
            file->SetLoaded(true);
        }
        SaveTableToFile(ATable, file, period, AHolder);
        if (period.Finish == 0)
            break;
        period.Start = period.Finish + 1;
        period.Finish = 0;
        file = nullptr;
    }
}

void SaveTableToFile(
    TQelTable& ATable, TQelDataFile* AFile, const TDatePeriod& APeriod, TCompoundLock* AHolder)
{
    const QString target = AFile->LocalFileName();
    const qsizetype dot = target.lastIndexOf(u'.');
    const QString temp
        = (dot > target.lastIndexOf(u'/') ? target.left(dot) : target) + QStringLiteral(".replacex");
    WriteLog(QStringLiteral("SaveTableToFile ") + ShownDataPath(FileNameOnly(target)));
    WriteLog(QStringLiteral("Period ") + DateText(APeriod.Start) + QStringLiteral("...")
        + DateText(APeriod.Finish));
    // A holder writes, compares, renames and deletes in the data folder it
    // holds open, by name, never through the folder's path.
    TOpenFolder* held = HeldFolderOf(AHolder, target);
    if (held)
        ATable.SaveToFile(FileNameOnly(temp), APeriod, nullptr, held);
    else
        ATable.SaveToFile(temp, APeriod);
    const QString folder = TFileSystem::FolderOf(target);
    if (AHolder)
        AHolder->CheckHeld();
    const auto status = [&](const QString& AFileName) {
        return held ? held->FileStatus(FileNameOnly(AFileName)) : FS().FileStatus(AFileName);
    };
    const auto timeText = [](const TFileSystem::TFileStatus& AStatus) {
        return QDateTime::fromMSecsSinceEpoch(AStatus.ModifiedMSecs)
            .toLocalTime()
            .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    };
    const auto moveIntoPlace = [&] {
        if (held) {
            held->RenameFile(FileNameOnly(temp), FileNameOnly(target));
            held->SyncFolder();
        } else {
            FS().RenameFile(temp, target);
            FS().SyncFolder(folder);
        }
    };
    const TFileSystem::TFileStatus old = status(target);
    if (old.Size < 0) {
        WriteLog(QStringLiteral("NewCreated ") + ShownDataPath(FileNameOnly(temp)));
        moveIntoPlace();
    } else if (held ? DataFilesIdentical(*held, FileNameOnly(temp), FileNameOnly(target))
                    : DataFilesIdentical(temp, target)) {
        WriteLog(QStringLiteral("FilesIdentical ") + ShownDataPath(temp));
        if (held)
            held->DeleteFile(FileNameOnly(temp));
        else
            FS().DeleteFile(temp);
    } else {
        WriteLog(QStringLiteral("ReplaceNotIdenticalBy ") + ShownDataPath(FileNameOnly(temp)));
        WriteLog(QStringLiteral("OldChangeDateTime ") + timeText(old));
        WriteLog(QStringLiteral("Size %1 -> %2").arg(old.Size).arg(status(temp).Size));
        // Renamed over the old file: it is never deleted first.
        moveIntoPlace();
    }
    const TFileSystem::TFileStatus now = status(target);
    if (now.Size >= 0)
        WriteLog(QStringLiteral("FileChangeDateTime ") + timeText(now));
}

namespace {

// A period file's format (from its signature; nullptr for none known)
// and, for a known one, its content identifier.
struct TDataFileIdentity
{
    const TQelTableSaveFormatClass* Format = nullptr;
    QString ContentID;
};

TDataFileIdentity IdentifyDataFile(QByteArray ABytes)
{
    QBuffer stream(&ABytes);
    stream.open(QIODevice::ReadOnly);
    TDataFileIdentity identity;
    identity.Format = TableSaveFormats().GetFromStream(stream);
    TProgress::Ping();
    if (!identity.Format)
        return identity;
    if (!identity.Format->GetContentIDFromStream)
        throw Exception(InvalidFileFormatText());
    identity.ContentID = identity.Format->GetContentIDFromStream(stream);
    TProgress::Ping();
    return identity;
}

// See DataFilesIdentical; AReadFile reads a whole file by its name. Each
// file is read once, and let go before the next is read.
bool DataFilesIdenticalAs(
    const std::function<QByteArray(const QString&)>& AReadFile, const QString& AName1, const QString& AName2)
{
    try {
        const TDataFileIdentity first = IdentifyDataFile(AReadFile(AName1));
        if (!first.Format)
            return false;
        const TDataFileIdentity second = IdentifyDataFile(AReadFile(AName2));
        return second.Format == first.Format && second.ContentID == first.ContentID;
    } catch (const std::exception& E) {
        // A file that cannot be read is not the same as one that can.
        WriteLogException(QStringLiteral("DataFilesIdentical"), E);
        return false;
    }
}

} // namespace

bool DataFilesIdentical(const QString& AFileName1, const QString& AFileName2)
{
    return DataFilesIdenticalAs(
        [](const QString& AFileName) { return FS().ReadFile(AFileName, kMaxInflatedSize); }, AFileName1,
        AFileName2);
}

bool DataFilesIdentical(TOpenFolder& AFolder, const QString& AName1, const QString& AName2)
{
    return DataFilesIdenticalAs(
        [&](const QString& AName) { return AFolder.ReadFile(AName, kMaxInflatedSize); }, AName1, AName2);
}

// ---------------------------------------------------------------------------
// The database's side

TOpenFolder* TQelDataBase::CompoundFolder() const
{
    return FCompoundLock && FCompoundLock->Held() ? &FCompoundLock->Folder() : nullptr;
}

TOpenFolder* TQelDataBase::CompoundFolderOf(const QString& AFileName) const
{
    TOpenFolder* folder = CompoundFolder();
    if (!folder || FDataPath.isEmpty() || !AFileName.startsWith(FDataPath)
        || AFileName.indexOf(u'/', FDataPath.size()) >= 0 || AFileName.size() == FDataPath.size())
        return nullptr;
    return folder;
}

bool TQelDataBase::TableFileExists(const QString& AFileName)
{
    TOpenFolder* folder = CompoundFolderOf(AFileName);
    if (!folder) {
        if (FS().FileExists(AFileName))
            return true;
        NoteNotRegularDataFile(AFileName);
        return false;
    }
    return CheckCompoundFileKind(*folder, TFileSystem::FileNameOf(AFileName)) == TFileKind::fkRegular;
}

QString TQelDataBase::TableFileToRead(const QString& AFileName)
{
    NeedLoadedTransactions();
    const QString staged = FJournalStaged.value(AFileName);
    if (!staged.isEmpty()) {
        TOpenFolder* folder = CompoundFolderOf(staged);
        if (folder ? folder->FileExists(TFileSystem::FileNameOf(staged)) : FS().FileExists(staged))
            return staged;
    }
    return AFileName;
}

void TQelDataBase::ApplyCompoundJournal(QStringList& ANames, TOpenFolder* AFolder)
{
    FJournalStaged.clear();
    if (FDataPath.isEmpty())
        return;
    // A compaction looks in the data folder it holds open; a listing in the
    // folder it lists; any other reader opens the folder for the look.
    std::unique_ptr<TOpenFolder> opened;
    TOpenFolder* folder = AFolder ? AFolder : CompoundFolder();
    if (!folder) {
        opened = OpenDataFolderToRead(FDataPath);
        if (!opened)
            return;
        folder = opened.get();
    }
    // A folder that could not be read raises: a listing without the
    // journal could replay files already folded, so none is made.
    const std::vector<TCompoundJournal> journals = ReadCompoundJournals(*folder, true);
    QSet<QString> folded;
    bool applied = false;
    for (const TCompoundJournal& journal : journals) {
        if (journal.IsStale(*folder)) {
            WriteLogWarning(QStringLiteral("Compound.Journal.Stale ") + ShownDataPath(journal.Name));
            continue;
        }
        applied = true;
        // A leftover journal carried on by a later holder names the same
        // table file's staged file of an earlier run, renamed over its
        // target long ago: a staged file that is gone never hides one that
        // remains. Of two that remain, the first journal's (the one in
        // place) counts.
        for (const TCompoundJournalFile& file : journal.Files) {
            const QString target = FDataPath + file.Target;
            const QString staged = FDataPath + file.Staged;
            const auto found = FJournalStaged.constFind(target);
            if (found == FJournalStaged.cend()
                || (!folder->FileExists(FileNameOnly(found.value())) && folder->FileExists(file.Staged)))
                FJournalStaged.insert(target, staged);
        }
        for (const QString& name : journal.Folded)
            folded.insert(name);
    }
    if (!applied)
        return;
    const qsizetype before = ANames.size();
    ANames.removeIf([&](const QString& AName) { return folded.contains(AName); });
    WriteLog(QStringLiteral("Compound.Journal.InEffect %1").arg(before - ANames.size()));
}

void TQelDataBase::CompleteCompoundJournalOnOpen()
{
    if (FDataPath.isEmpty() || !HasCompoundJournal(FDataPath))
        return;
    try {
        TCompoundLock lock(FDataPath, FPath);
        if (!lock.Take()) {
            WriteLog(QStringLiteral("Compound.Journal.LeftForTheLockerHolder"));
            return;
        }
        CompleteCompoundJournal(lock);
        lock.Release();
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("Compound.Journal.Complete"), E);
    }
    ResetLoadedTransactions();
}

namespace {

// The transaction files of the data folder: its "*.ts" files without those
// a committed compaction journal has folded.
QStringList TransactionFilesIn(TOpenFolder& AFolder)
{
    QStringList names = AFolder.ListFolder(QStringLiteral("*.ts"));
    for (const TCompoundJournal& journal : ReadCompoundJournals(AFolder))
        names.removeIf([&](const QString& AName) { return journal.Folded.contains(AName); });
    return names;
}

} // namespace

QStringList TQelDataBase::CurrentTransactionFiles()
{
    if (FDataPath.isEmpty())
        return QStringList();
    const std::unique_ptr<TOpenFolder> folder = OpenDataFolderToRead(FDataPath);
    return folder ? TransactionFilesIn(*folder) : QStringList();
}

TQelDataBase::TUndoFilesResult TQelDataBase::DeleteUndoneTransactionFiles(
    const QStringList& AFileNames, QString& AMissing, QStringList& ADeleted)
{
    ADeleted.clear();
    for (const QString& name : AFileNames)
        if (name.size() <= 3 || !name.endsWith(QLatin1String(".ts")) || name.contains(u'/')
            || name.contains(u'\\') || FDataPath.isEmpty()) {
            AMissing = name;
            return TUndoFilesResult::ufrMissing;
        }
    TCompoundLock lock(FDataPath, FPath);
    if (!lock.Take()) {
        WriteLogWarning(QStringLiteral("UndoActions.CompoundLocked"));
        return TUndoFilesResult::ufrLocked;
    }
    // Looked at and deleted in the data folder the locker was taken in.
    TOpenFolder& folder = lock.Folder();
    const QStringList current = TransactionFilesIn(folder);
    for (const QString& name : AFileNames)
        if (!current.contains(name)) {
            AMissing = name;
            lock.Release();
            return TUndoFilesResult::ufrMissing;
        }
    QStringList newestFirst = AFileNames;
    newestFirst.removeDuplicates();
    std::sort(newestFirst.begin(), newestFirst.end(),
        [](const QString& A, const QString& B) { return QString::compare(A, B, Qt::CaseInsensitive) > 0; });
    for (const QString& name : newestFirst) {
        folder.DeleteFile(name);
        ADeleted.append(name);
        WriteLog(QStringLiteral("UndoActions.Deleted ") + ShownDataPath(name));
    }
    folder.SyncFolder();
    lock.Release();
    return TUndoFilesResult::ufrDone;
}

bool TQelDataBase::Compound(bool AForceSaveAllDataFiles, bool AAcceptFutureTransactions,
    int ANeedTransactionCount, TCompoundOutcome* AOutcome)
{
    WriteLog(QStringLiteral("Compound.Begin"));
    FCompoundFailure.clear();
    const TCompoundOutcome outcome
        = CompoundOutcome(AForceSaveAllDataFiles, AAcceptFutureTransactions, ANeedTransactionCount);
    if (AOutcome)
        *AOutcome = outcome;
    return outcome == TCompoundOutcome::coDone;
}

TCompoundOutcome TQelDataBase::CompoundOutcome(
    bool AForceSaveAllDataFiles, bool AAcceptFutureTransactions, int ANeedTransactionCount)
{
    TCompoundOutcome result = TCompoundOutcome::coFailed;
    TCompoundHooks& hooks = CompoundHooks();
    if (hooks.ModalLevel && hooks.ModalLevel() > 0) {
        WriteLogWarning(QStringLiteral("Application.ModalLevel"));
        return TCompoundOutcome::coRefused;
    }
    int major = 0, minor = 0;
    ParseVersion(QelAppVersion(), major, minor);
    WriteLog(QStringLiteral("CurAppVersion %1 %2").arg(major).arg(minor));
    WriteLog(QStringLiteral("MostNewestLoadedAppVersion %1 %2")
                 .arg(FMostNewestLoadedAppVersionMajor)
                 .arg(FMostNewestLoadedAppVersionMinor));
    if (IsNewerVersion(FMostNewestLoadedAppVersionMajor, FMostNewestLoadedAppVersionMinor, major, minor)) {
        WriteLogWarning(QStringLiteral("MostNewestLoadedAppVersion"));
        if (!AAcceptFutureTransactions) {
            SendInformNotification(NoticeSource(), QStringLiteral("CompoundNewAppVersion.") + FAccount);
            FCompoundFailure = FormatLocalizedString(SNewerVersionLoaded,
                { VersionText(FMostNewestLoadedAppVersionMajor, FMostNewestLoadedAppVersionMinor),
                    VersionText(major, minor) });
            return TCompoundOutcome::coRefused;
        }
    }
    for (const auto& table : FTables)
        if (table->IsInserting() || table->IsEditing()) {
            WriteLogWarning(QStringLiteral("Table.IsEditing ") + table->TableName());
            return TCompoundOutcome::coRefused;
        }
    if (ANeedTransactionCount > 0) {
        const qsizetype found = FS().ListFolder(FDataPath, QStringLiteral("*.ts")).size();
        if (found != ANeedTransactionCount) {
            WriteLogWarning(
                QStringLiteral("Compound.NeedTransactionCount ") + QString::number(ANeedTransactionCount));
            FCompoundFailure = FormatLocalizedString(
                STransactionCountDiffers, { QString::number(ANeedTransactionCount), QString::number(found) });
            return TCompoundOutcome::coRefused;
        }
    }
    if (FLoadedFormatIsDeprecated)
        AForceSaveAllDataFiles = true;
    if (!RunsSilently()) {
        if (hooks.BringApplicationToFront)
            hooks.BringApplicationToFront();
        if (hooks.CompoundStartFormExecute
            && !hooks.CompoundStartFormExecute(true, AForceSaveAllDataFiles, AAcceptFutureTransactions)) {
            WriteLog(QStringLiteral("Compound.UserCancel"));
            return TCompoundOutcome::coRefused;
        }
    }
    FBackupsSkipped = false;
    try {
        result = CompoundEx(AForceSaveAllDataFiles);
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("Compound"), E);
        SendInformNotification(NoticeSource(),
            QStringLiteral("CompoundError.") + FAccount + u'.' + ExceptionMessage(E).left(80));
        result = TCompoundOutcome::coFailed;
        FCompoundFailure = ExceptionMessage(E);
        // The user started the compaction or agreed to it (the prompt
        // above): told why it did not run to its end.
        if (!RunsSilently())
            ShowMessageBox(FormatLocalizedString(SCompoundFailed, { ExceptionMessage(E) }), QString(),
                MB_OK | MB_ICONERROR);
    }
    // A refusal met once the user agreed (a newer version's file): told why,
    // as an error is.
    if (result == TCompoundOutcome::coRefused && !FCompoundFailure.isEmpty() && !RunsSilently())
        ShowMessageBox(FCompoundFailure, QString(), MB_OK | MB_ICONWARNING);
    if (result == TCompoundOutcome::coLockedElsewhere)
        WriteLogWarning(QStringLiteral("Compound.NotRun.LockedElsewhere"));
    // The copies it could not keep (Backups is no folder) are said once.
    if (FBackupsSkipped && !FBackupsSkipShown && !RunsSilently()) {
        FBackupsSkipShown = true;
        ShowMessageBox(
            FormatLocalizedString(SBackupsNotFolder,
                { ShownPath(BackupsPath().chopped(1)), FileKindName(FBackupsSkippedKind, false).Text }),
            QString(), MB_OK | MB_ICONWARNING);
    }
    WriteLog(QStringLiteral("Compound.End"));
    return result;
}

TCompoundOutcome TQelDataBase::CompoundEx(bool AForceSaveAllDataFiles)
{
    WriteLog(QStringLiteral("CompoundEx.Begin"));
    std::optional<TProgressRun> progress;
    progress.emplace(GetLocalizedString(SDataBaseCompound));
    if (TQelTable* users = TableByName(QStringLiteral("Users"))) {
        users->BeginRead();
        users->EndRead();
    }
    // Nothing is done in a folder put in place of the one opened.
    OpenDataFolder();
    TCompoundLock lock(FDataPath, FPath);
    if (!lock.Take()) {
        WriteLogWarning(QStringLiteral("LockExternalCompoundFailed"));
        SendInformNotification(NoticeSource(), QStringLiteral("CompoundExternalLocker.") + FAccount);
        // Nothing was done: the caller is told so.
        return TCompoundOutcome::coLockedElsewhere;
    }
    FCompoundLock = &lock;
    const auto noLock = qScopeGuard([this] { FCompoundLock = nullptr; });
    // The tables are loaded against the listing taken below, never another.
    std::optional<TCounterLock> fixedListing;
    fixedListing.emplace(FListingFixed);
    CompoundStep(QStringLiteral("Locked"));
    QStringList staged; // names in the data folder, until the commit
    TCompoundLeftOut leftOut; // transaction files left unfolded
    bool committed = false;
    // The tables read against a listing cut to the files folded (some were
    // kept): they lack what the kept files change, so once the compaction
    // is over (run to its end or stopped) they are read again from a fresh
    // listing, as a fresh open reads them. The texts of those that could
    // not be.
    std::vector<TQelTable*> readShort;
    // What those of them in use showed before the compaction read them: a
    // table that cannot be read again shows it again, never the short
    // reading (whose records may lack a deletion or an edit a fresh open
    // shows).
    std::vector<std::pair<TQelTable*, TQelTable::TRecordsImage>> shownBefore;
    const auto readAgain = [&]() -> QStringList {
        FCompoundLock = nullptr;
        fixedListing.reset();
        ResetLoadedTransactions();
        QStringList failures;
        const TNotRegularNotesBatch notes;
        for (TQelTable* table : readShort) {
            const auto before = std::find_if(shownBefore.begin(), shownBefore.end(),
                [table](const auto& AShown) { return AShown.first == table; });
            if (!table->Files()->IsAnyLoaded() && before == shownBefore.end())
                continue;
            WriteLog(table->TableName() + QStringLiteral(".ReadAgainAfterCompound"));
            try {
                // One no one refers to now only counts as not loaded: the
                // next reference loads it.
                if (table->RefCount() > 0)
                    table->ReloadFromFiles();
                else
                    table->LoadFromLocalFiles();
                // A reading of the compaction that stopped left the table
                // empty and not loaded: it reads whole now.
                if (table->RefCount() > 0 && !table->Files()->IsAnyLoaded())
                    table->LoadFromLocalFiles();
            } catch (const std::exception& E) {
                WriteLogException(table->TableName() + QStringLiteral(".ReadAgainAfterCompound"), E);
                failures << ExceptionMessage(E);
                if (before != shownBefore.end()) {
                    try {
                        table->PutBackRecordsImage(before->second);
                    } catch (const std::exception& E2) {
                        WriteLogException(table->TableName() + QStringLiteral(".PutBackRecords"), E2);
                    }
                }
            }
        }
        readShort.clear();
        shownBefore.clear();
        return failures;
    };
    try {
        CheckCompoundFilesRegular(lock.Folder());
        // Our locker is taken, so no other compaction runs: a journal left
        // by an interrupted one is completed first, old temporary files go,
        // and then the listing is taken.
        std::vector<TCompoundJournal> left;
        CompleteCompoundJournal(lock, &left);
        QStringList carried;
        for (const TCompoundJournal& old : left)
            for (const QString& name : old.Folded)
                if (!carried.contains(name))
                    carried.append(name);
        SweepCompoundTemporaryFiles(lock.Folder());
        std::vector<TQelTable*> loadedBefore;
        for (const auto& table : FTables)
            if (table->Files()->IsAnyLoaded())
                loadedBefore.push_back(table.get());
        ResetLoadedTransactions();
        NeedLoadedTransactions();

        if (FDataBaseID.isEmpty())
            TakeDataBaseIDFromTableFiles();
        std::vector<TQelTable*> touched;
        const size_t listed = FLoadedTransactions->size();
        if (!ReadListedTransactions(touched, leftOut)) {
            ResetLoadedTransactions();
            return TCompoundOutcome::coRefused;
        }
        const bool cut = FLoadedTransactions->size() < listed;
        // The loaded transactions stay until the commit, so that the tables
        // replay exactly the files read here. Only the tables they touch are
        // rewritten, unless every table file is to be saved anew.
        std::vector<TQelTable*> work = touched;
        if (AForceSaveAllDataFiles) {
            WriteLog(QStringLiteral("ForceSaveAllDataFiles"));
            work.clear();
            for (const auto& table : FTables)
                work.push_back(table.get());
        }
        if (cut) {
            readShort = work;
            for (TQelTable* table : work)
                if (table->RefCount() > 0 && table->Files()->IsAnyLoaded()) {
                    try {
                        shownBefore.emplace_back(table, table->RecordsImage());
                    } catch (const std::exception& E) {
                        WriteLogException(table->TableName() + QStringLiteral(".RecordsImage"), E);
                    }
                }
        }
        LoadCompoundTables(work, loadedBefore);
        TCompoundJournal journal;
        StageCompoundTables(work, touched, lock, journal, staged);

        // The journal names every transaction file folded in: those of an
        // interrupted compaction it could not complete, and those read here.
        journal.Folded = carried;
        for (const TLoadedTransaction& item : *FLoadedTransactions)
            if (!journal.Folded.contains(item.Name))
                journal.Folded.append(item.Name);
        CommitCompoundJournal(journal, lock, left);
        committed = true;
        WriteLog(QStringLiteral("Compound.Commit"));
        lock.Folder().SyncFolder();
        CompoundStep(QStringLiteral("JournalWritten"));
        RemoveCarriedJournals(left, lock);
        ResetLoadedTransactions();

        // The staged files replace their targets and the folded
        // transaction files go; the journal goes last.
        FinishCompoundJournal(journal, lock, true);
    } catch (...) {
        if (!committed)
            for (const QString& name : staged)
                DeleteQuietly(lock.Folder(), name);
        lock.Release();
        ResetLoadedTransactions();
        readAgain();
        throw;
    }
    // "Changer", when there, is dated now (in the folder compacted; a link
    // in its place is not followed).
    try {
        const QString changer = QStringLiteral("Changer");
        if (lock.Folder().FileExists(changer))
            lock.Folder().TouchFile(changer);
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("Changer"), E);
    }
    lock.Release();
    ResetLoadedTransactions();
    const QStringList notReadAgain = readAgain();
    progress.reset();
    if (leftOut.NotRead.isEmpty() && leftOut.HeldBack.isEmpty())
        WriteLog(QStringLiteral("Compound.OK"));
    WriteLog(QStringLiteral("CompoundEx.End"));
    // What the files left out hold is in no table file written here: the
    // compaction did not do its work for their tables, and says so.
    QStringList said;
    if (!leftOut.HeldBack.isEmpty()) {
        QStringList tables;
        for (const QString& name : leftOut.UnknownTables)
            tables << ShownPath(name);
        said << FormatLocalizedString(
            SUnknownTableFilesKept, { tables.join(QStringLiteral(", ")), DataFileLines(leftOut.HeldBack) });
    }
    if (!leftOut.NotRead.isEmpty())
        said << FormatLocalizedString(SFilesNotRead, { DataFileLines(leftOut.NotRead) });
    if (!leftOut.HeldBehindNotRead.isEmpty())
        said << FormatLocalizedString(SFilesKeptBehindNotRead, { DataFileLines(leftOut.HeldBehindNotRead) });
    said << notReadAgain;
    if (!said.isEmpty())
        throw EInOutError(said.join(QStringLiteral("\r\n\r\n")));
    return TCompoundOutcome::coDone;
}

void TQelDataBase::CheckCompoundFilesRegular(TOpenFolder& AFolder)
{
    // What the listing tells is what stops it.
    const TNotRegularEntries notRegular = AFolder.ListNotRegular(QStringLiteral("*.ts"));
    if (!notRegular.isEmpty())
        CompoundNotRegularFile(AFolder, notRegular.first());
    // The period files are only written, over what has their names: a link
    // to a regular file is replaced (what it led to stays as it is), but a
    // folder would stop the compaction half way, and a FIFO, a device or a
    // link that leads to none would be replaced unsaid.
    for (const TNotRegularEntry& entry : AFolder.ListNotRegular(QStringLiteral("*.dax")))
        if (entry.Kind != TFileKind::fkLink
            || FS().FileStatus(AFolder.FileName(entry.Name)).Kind != TFileKind::fkRegular)
            CompoundNotRegularFile(AFolder, entry);
    for (const auto& table : FTables)
        for (int f = 0; f < table->Files()->Count(); ++f) {
            const QString fileName = table->Files()->Files(f)->LocalFileName();
            if (CompoundFolderOf(fileName))
                CheckCompoundFileKind(AFolder, TFileSystem::FileNameOf(fileName));
        }
    CheckCompoundFileKind(AFolder, CompoundJournalName);
}

// Another database's files can only be told apart once the identifier is
// known: a database that has read no table file yet takes it from the first
// table file that names one.
void TQelDataBase::TakeDataBaseIDFromTableFiles()
{
    for (size_t t = 0; t < FTables.size() && FDataBaseID.isEmpty(); ++t)
        for (int f = 0; f < FTables[t]->Files()->Count() && FDataBaseID.isEmpty(); ++f) {
            const QString name = TableFileToRead(FTables[t]->Files()->Files(f)->LocalFileName());
            if (!TableFileExists(name))
                continue;
            TOwnedPtr<TKnot> knot = New<TKnot>();
            bool united = false;
            try {
                ReadTableKnotFileStrict(*knot, name, united, CompoundFolderOf(name));
            } catch (const std::exception&) {
                continue; // the table load reports it
            }
            FDataBaseID = knot->ReadStr(u"DataBaseID");
        }
}

bool TQelDataBase::ReadListedTransactions(std::vector<TQelTable*>& ATouched, TCompoundLeftOut& ALeftOut)
{
    WriteLog(QStringLiteral("Creating *.delete files"));
    int curMajor = 0, curMinor = 0;
    ParseVersion(QelAppVersion(), curMajor, curMinor);
    std::vector<TLoadedTransaction> kept;
    const int listed = int(FLoadedTransactions->size());
    for (int i = 0; i < listed; ++i) {
        TLoadedTransaction& item = (*FLoadedTransactions)[size_t(i)];
        TProgress::SetProgress(GetLocalizedString(SClearTransactions), i + 1, listed);
        if (!item.Transaction) {
            auto transaction = std::make_unique<TQelTransaction>();
            const QString fileName = FDataPath + item.Name;
            // Read in the folder the compaction holds open, where it is
            // deleted once folded.
            TOpenFolder* folder = CompoundFolderOf(fileName);
            try {
                transaction->LoadFromFile(fileName, true, folder);
            } catch (const EKnotPoolShort& E) {
                // Read once the documents read before are freed: the files
                // after it are not folded either, so that none of them is
                // replayed before it.
                WriteLogException(
                    QStringLiteral("Compound.TransactionNotReadNow ") + ShownDataPath(item.Name), E);
                ALeftOut.NotRead.append(item.Name);
                break;
            } catch (const std::exception& E) {
                // Put in place of a listed file since it was listed: a link,
                // a FIFO or a device stops the compaction, as one found
                // before does.
                if (folder)
                    CheckCompoundFileKind(*folder, item.Name);
                WriteLogException(
                    QStringLiteral("Compound.TransactionNotRead ") + ShownDataPath(item.Name), E);
                // Kept unread, whatever its name names: the compaction says
                // so and is no success. One whose name names tables holds
                // back the later changes of those tables (below); one that
                // names none ("{}", the program's own login commits) holds
                // back nothing.
                ALeftOut.NotRead.append(item.Name);
                QStringView charNames;
                if (TransactionCharNamesOf(item.Name, charNames) && !charNames.isEmpty())
                    ALeftOut.NotReadCharNames.append(charNames.toString());
                continue;
            }
            if (!FDataBaseID.isEmpty() && !transaction->DataBaseID().isEmpty()
                && transaction->DataBaseID() != FDataBaseID) {
                WriteLogWarning(
                    QStringLiteral("Compound.TransactionOfAnotherDataBase ") + ShownDataPath(item.Name));
                continue;
            }
            item.Transaction = std::move(transaction);
        }
        if (IsNewerVersion(item.Transaction->CreatedInAppVersionMajor(),
                item.Transaction->CreatedInAppVersionMinor(), curMajor, curMinor)) {
            WriteLogWarning(QStringLiteral("Compound.NewerTransactionFile %1 %2.%3")
                                .arg(ShownDataPath(item.Name),
                                    QString::number(item.Transaction->CreatedInAppVersionMajor()),
                                    QString::number(item.Transaction->CreatedInAppVersionMinor())));
            FCompoundFailure = FormatLocalizedString(SNewerVersionFile,
                { ShownDataPath(item.Name),
                    VersionText(item.Transaction->CreatedInAppVersionMajor(),
                        item.Transaction->CreatedInAppVersionMinor()),
                    VersionText(curMajor, curMinor) });
            return false;
        }
        // The tables and records the file changes ("<table>\n<ID>"), and
        // the names of the tables it changes that this program does not
        // have.
        std::vector<TQelTable*> tables;
        QStringList records;
        QStringList unknown;
        for (TKnot* action = item.Transaction->Data()->FirstKnot(); action;
             action = action->NextSiblingKnot()) {
            // An action is "<table>.<kind>"; any other knot changes no table.
            const qsizetype dot = action->Name().indexOf(u'.');
            if (dot <= 0)
                continue;
            const QString name = action->Name().left(dot);
            if (TQelTable* table = TableByName(name)) {
                if (std::find(tables.begin(), tables.end(), table) == tables.end())
                    tables.push_back(table);
                records.append(table->TableName() + u'\n' + action->ReadStr(u"ID"));
            } else if (!unknown.contains(name)) {
                unknown.append(name);
            }
        }
        // Nothing records which files a table file holds: a file left in
        // the folder is replayed whole over the new table files. So a file
        // with a table this program cannot fold is not folded for its other
        // tables either (they would get its changes twice), nor is a later
        // file that changes a record it changes (replayed after that file,
        // its change would win). Changes of other records do not depend on
        // its: they are folded.
        const auto changesHeld = [&](const QSet<QString>& AHeld) {
            return std::any_of(records.cbegin(), records.cend(),
                [&](const QString& ARecord) { return AHeld.contains(ARecord); });
        };
        const bool after = changesHeld(ALeftOut.HeldRecords);
        // What a file that could not be read changes is not known, only the
        // tables its name names: a later file that changes one of them
        // stays, and so does, after it, a later file that changes a record
        // it changes (the file, read by a later compaction or replayed over
        // the new table files, must come before them).
        const bool behindNotRead = changesHeld(ALeftOut.RecordsBehindNotRead)
            || std::any_of(tables.cbegin(), tables.cend(), [&](const TQelTable* ATable) {
                   return std::any_of(ALeftOut.NotReadCharNames.cbegin(), ALeftOut.NotReadCharNames.cend(),
                       [&](const QString& ACharNames) {
                           return CharNameNamedIn(ACharNames, ATable->CharName());
                       });
               });
        if (!unknown.isEmpty() || after) {
            if (!unknown.isEmpty())
                WriteLogWarning(QStringLiteral("Compound.UnknownTable %1 (%2)")
                                    .arg(ShownDataPath(item.Name), unknown.join(QStringLiteral(", "))));
            else
                WriteLogWarning(QStringLiteral("Compound.KeptAfterUnknownTable ") + ShownDataPath(item.Name));
            for (const QString& name : unknown)
                if (!ALeftOut.UnknownTables.contains(name))
                    ALeftOut.UnknownTables.append(name);
            for (const QString& record : records)
                ALeftOut.HeldRecords.insert(record);
            ALeftOut.HeldBack.append(item.Name);
            continue;
        }
        if (behindNotRead) {
            WriteLogWarning(QStringLiteral("Compound.KeptAfterNotRead ") + ShownDataPath(item.Name));
            for (const QString& record : records)
                ALeftOut.RecordsBehindNotRead.insert(record);
            ALeftOut.HeldBehindNotRead.append(item.Name);
            continue;
        }
        for (TQelTable* table : tables)
            if (std::find(ATouched.begin(), ATouched.end(), table) == ATouched.end())
                ATouched.push_back(table);
        kept.push_back(std::move(item));
    }
    *FLoadedTransactions = std::move(kept);
    return true;
}

void TQelDataBase::LoadCompoundTables(
    const std::vector<TQelTable*>& AWork, const std::vector<TQelTable*>& ALoadedBefore)
{
    WriteLog(QStringLiteral("LoadingTables"));
    QElapsedTimer timer;
    timer.start();
    qint64 total = 0;
    const int workCount = int(AWork.size());
    for (int i = 0; i < workCount; ++i) {
        TQelTable* table = AWork[size_t(i)];
        TProgress::SetProgress(
            FormatLocalizedString(SCompoundTable, { table->TableCaption() }), i + 1, workCount);
        // A silent run (no user to tell) checks first that every table file
        // it is about to rewrite reads whole.
        if (RunsSilently())
            for (int f = 0; f < table->Files()->Count(); ++f) {
                TQelTableFile* file = table->Files()->Files(f);
                const QString name = TableFileToRead(file->LocalFileName());
                // Archives are loaded below for archiving tables.
                if ((file->NeedLoad() || table->Options().Contains(qtoArchiving)) && TableFileExists(name)) {
                    TOwnedPtr<TKnot> knot = New<TKnot>();
                    bool united = false;
                    ReadTableKnotFileStrict(*knot, name, united, CompoundFolderOf(name));
                }
            }
        const bool reload
            = std::find(ALoadedBefore.begin(), ALoadedBefore.end(), table) != ALoadedBefore.end();
        table->IncRefCount();
        try {
            TNotifyLock notify(table);
            if (reload)
                table->LoadFromLocalFiles();
            if (table->Options().Contains(qtoArchiving) && !table->Files()->IsAllLoaded())
                table->NeedArchivesLoaded();
            WriteLog(table->TableName() + u' ' + QString::number(table->RecordCount()));
            total += table->RecordCount();
            notify.End();
        } catch (...) {
            table->DecRefCount();
            throw;
        }
        table->DecRefCount();
    }
    WriteLog(QStringLiteral("TotalRecordCount %1").arg(total));
    WriteLog(QStringLiteral("Time ") + QString::number(double(timer.nsecsElapsed()) / 1e9, 'f', 6)
        + QStringLiteral(" sec"));
}

void TQelDataBase::StageCompoundTables(const std::vector<TQelTable*>& AWork,
    const std::vector<TQelTable*>& ATouched, TCompoundLock& ALock, TCompoundJournal& AJournal,
    QStringList& AStaged)
{
    WriteLog(QStringLiteral("SaveTables"));
    // Every table file is staged before anything else is written: a table
    // that cannot be (a record too long for the readers, written by an
    // older program; a full disk) stops the compaction with no backup copy
    // or period file written (the caller deletes what was staged).
    struct TBackup
    {
        QString Staged; // its name in the data folder
        QString Name; // the table file's name without extension
    };
    std::vector<std::vector<TBackup>> backups(AWork.size());
    const int workCount = int(AWork.size());
    for (int i = 0; i < workCount; ++i) {
        TQelTable* table = AWork[size_t(i)];
        TProgress::SetProgress(
            FormatLocalizedString(SSaveTable, { table->TableCaption() }), i + 1, workCount);
        if (std::find(ATouched.begin(), ATouched.end(), table) == ATouched.end())
            continue;
        for (int f = 0; f < table->Files()->Count(); ++f) {
            TQelTableFile* file = table->Files()->Files(f);
            if (!file->Loaded())
                continue;
            TProgress::Ping();
            WriteLog(table->TableName() + QStringLiteral(".SaveToLocalFile"));
            const QByteArray data = table->KnotFileBytes(file->ArchiveIndex());
            WriteLog(QStringLiteral("FileSize %1").arg(data.size()));
            const QString target = file->LocalFileName();
            // The table files lie in the data folder: staged in the one
            // the locker holds open.
            if (!HeldFolderOf(&ALock, target))
                throw EInOutError(
                    QStringLiteral("The table file %1 is not in the data folder").arg(ShownDataPath(target)));
            TOpenFolder& folder = ALock.Folder();
            TCompoundJournalFile entry;
            entry.Target = FileNameOnly(target);
            const TFileSystem::TFileStatus status = folder.FileStatus(entry.Target);
            entry.TargetSize = status.Size;
            if (entry.TargetSize >= 0)
                entry.TargetTime = status.ModifiedMSecs;
            entry.Staged = folder.WriteFileStaged(entry.Target, data);
            AStaged.append(entry.Staged);
            AJournal.Files.push_back(entry);
            if (FBackupDataFiles)
                backups[size_t(i)].push_back({ entry.Staged, file->Name() });
        }
    }
    // Then the backup copies of the staged files and the period files.
    for (int i = 0; i < workCount; ++i) {
        TQelTable* table = AWork[size_t(i)];
        TProgress::SetProgress(
            FormatLocalizedString(SSaveTable, { table->TableCaption() }), i + 1, workCount);
        for (const TBackup& backup : backups[size_t(i)])
            SaveBackupFile(DataFileBackupName(backup.Name, GMTNow(), QStringLiteral(".dat")),
                ALock.Folder().ReadFile(backup.Staged, KnotFileMaxSize));
        SplitDataFilesByPeriod(*table, &ALock);
    }
}

void TQelDataBase::CommitCompoundJournal(
    TCompoundJournal& AJournal, TCompoundLock& ALock, const std::vector<TCompoundJournal>& ALeft)
{
    AJournal.Session = ALock.Session();
    AJournal.Name = CompoundJournalName;
    AJournal.Bytes = AJournal.Text();
    TOpenFolder& folder = ALock.Folder();
    const QString journalTemp = folder.WriteFileStaged(CompoundJournalName, AJournal.Bytes);
    try {
        ALock.CheckHeld();
        CompoundStep(QStringLiteral("CommittingJournal"));
        // Everything was written in the folder held open: when the data
        // folder's path now leads elsewhere, nothing is committed.
        ALock.CheckFolderInPlace();
        // A leftover journal this one carries on goes aside first, while it
        // is still the one taken up (it stays there, found by every reader,
        // should the commit fail); the rename then never replaces one.
        for (const TCompoundJournal& old : ALeft)
            if (old.Name == CompoundJournalName)
                TakeJournalAside(folder, old, CompoundJournalAsideName(ALock.Session()));
        if (!folder.RenameFileNoReplace(journalTemp, CompoundJournalName)) {
            // A link, a FIFO or a device of the journal's name is no
            // journal, nor another holder's: said as it is.
            CheckCompoundFileKind(folder, CompoundJournalName);
            JournalLost(CompoundJournalName, QStringLiteral("another's in place"));
        }
    } catch (...) {
        DeleteQuietly(folder, journalTemp);
        throw;
    }
}
