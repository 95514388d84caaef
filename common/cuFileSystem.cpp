#include "common/cuFileSystem.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>
#include <unicode/uspoof.h>
#include <unicode/utf16.h>
#include <unistd.h>

namespace {

const TLocalizedText SFolderNotMade { u"Cannot create the folder \"%1\".",
    u"Не удалось создать папку \"%1\"." };
const TLocalizedText SFolderNotMadeFile { u"Cannot create the folder \"%1\": \"%2\" is a file, not a folder.",
    u"Не удалось создать папку \"%1\": \"%2\" — это файл, а не папка." };
const TLocalizedText SFolderNotMadeNotFolder { u"Cannot create the folder \"%1\": \"%2\" is not a folder.",
    u"Не удалось создать папку \"%1\": \"%2\" — не папка." };
const TLocalizedText SFolderNotMadeReason { u"Cannot create the folder \"%1\": %2.",
    u"Не удалось создать папку \"%1\": %2." };
const TLocalizedText SFolderNotOpened { u"Cannot open the folder \"%1\": %2.",
    u"Не удалось открыть папку \"%1\": %2." };
// The reasons a folder's making or opening meets most.
const TLocalizedText SReasonNoRights { u"permission denied", u"нет прав доступа" };
const TLocalizedText SReasonMissing { u"there is no such folder or file", u"такой папки или файла нет" };
const TLocalizedText SReasonNotFolder { u"a name on the path is not a folder",
    u"одно из имён на этом пути\u00A0— не папка" };
const TLocalizedText SReasonReadOnly { u"the file system is read-only",
    u"файловая система доступна только для чтения" };
const TLocalizedText SReasonNoSpace { u"no space left on the disk", u"на диске нет свободного места" };
const TLocalizedText SReasonQuota { u"the disk quota is used up", u"дисковая квота исчерпана" };
const TLocalizedText SReasonNameTooLong { u"the name is too long", u"слишком длинное имя" };
const TLocalizedText SReasonLinkLoop { u"a symbolic link on the path leads to no folder (a loop of links)",
    u"символическая ссылка на этом пути не ведёт ни к какой папке (ссылки по кругу)" };
// And the reasons other operations on files meet most.
const TLocalizedText SReasonInputOutput { u"input/output error", u"ошибка ввода-вывода" };
const TLocalizedText SReasonStale {
    u"stale file handle (the file or folder was changed on the share's server)",
    u"устаревший дескриптор файла (файл или папка изменены на сервере общей папки)"
};
const TLocalizedText SReasonIsFolder { u"it is a folder", u"это папка" };
const TLocalizedText SReasonNotEmpty { u"the folder is not empty", u"папка не пуста" };
const TLocalizedText SReasonBusy { u"the file or folder is in use", u"файл или папка заняты" };
const TLocalizedText SReasonOtherDevice { u"the names lie on different file systems",
    u"имена находятся в разных файловых системах" };
const TLocalizedText SReasonTooManyOpen { u"too many open files", u"открыто слишком много файлов" };
const TLocalizedText SReasonInvalid { u"invalid argument", u"недопустимый аргумент" };
// And the reasons a file system, a share or a device gives less often.
const TLocalizedText SReasonNoLocks {
    u"no locks are available (the file system or the share's server does not lock files)",
    u"блокировки недоступны (файловая система или сервер общей папки не блокирует файлы)"
};
const TLocalizedText SReasonTryAgain { u"the file or folder is temporarily unavailable (try again later)",
    u"файл или папка временно недоступны (повторите попытку позже)" };
const TLocalizedText SReasonNoDeviceOrAddress { u"no such device or address",
    u"нет такого устройства или адреса" };
const TLocalizedText SReasonNoDevice { u"no such device", u"нет такого устройства" };
const TLocalizedText SReasonRunning { u"the file is in use by a running program",
    u"файл используется запущенной программой" };
const TLocalizedText SReasonFileTooLarge {
    u"the file is too large for the file system or the limits set on it",
    u"файл слишком большой для этой файловой системы или установленных ограничений"
};
const TLocalizedText SReasonOverflow { u"a size or value is too large to be held",
    u"размер или значение слишком велики" };
const TLocalizedText SReasonNoMemory { u"not enough memory", u"недостаточно памяти" };
const TLocalizedText SReasonInterrupted { u"the operation was interrupted", u"операция прервана" };
const TLocalizedText SReasonCanceled { u"the operation was canceled", u"операция отменена" };
const TLocalizedText SReasonTimedOut { u"the connection timed out (the server does not answer)",
    u"время ожидания соединения истекло (сервер не отвечает)" };
const TLocalizedText SReasonRefused { u"the connection was refused", u"в соединении отказано" };
const TLocalizedText SReasonReset { u"the connection was reset", u"соединение сброшено" };
const TLocalizedText SReasonAborted { u"the connection was aborted", u"соединение прервано" };
const TLocalizedText SReasonNotConnected {
    u"the connection is lost (the share or the file system is disconnected)",
    u"соединение потеряно (общая папка или файловая система отключена)"
};
const TLocalizedText SReasonLinkSevered { u"the link to the server is severed",
    u"связь с сервером разорвана" };
const TLocalizedText SReasonCommunication { u"communication error on send", u"ошибка связи при передаче" };
const TLocalizedText SReasonRemoteIO { u"input/output error on the server",
    u"ошибка ввода-вывода на сервере" };
const TLocalizedText SReasonHostDown { u"the server is down", u"сервер не работает" };
const TLocalizedText SReasonHostUnreachable { u"the server cannot be reached", u"сервер недоступен" };
const TLocalizedText SReasonNetworkDown { u"the network is down", u"сеть не работает" };
const TLocalizedText SReasonNetworkUnreachable { u"the network cannot be reached", u"сеть недоступна" };
const TLocalizedText SReasonNotSupported { u"the file system does not support the operation",
    u"файловая система не поддерживает эту операцию" };
const TLocalizedText SReasonNotImplemented { u"the system does not support the operation",
    u"система не поддерживает эту операцию" };
const TLocalizedText SReasonExists { u"the name already exists", u"такое имя уже есть" };
const TLocalizedText SReasonTooManyLinks {
    u"the folder holds too many folders, or the file has too many names",
    u"в папке слишком много вложенных папок или у файла слишком много имён"
};
const TLocalizedText SReasonBadDescriptor { u"bad file descriptor", u"недопустимый дескриптор файла" };
const TLocalizedText SReasonBrokenPipe { u"the other side closed the pipe or connection",
    u"другая сторона закрыла канал или соединение" };
const TLocalizedText SReasonDeadlock { u"a deadlock: two programs wait for each other",
    u"взаимная блокировка: две программы ждут друг друга" };
const TLocalizedText SReasonBadCharacter { u"the name holds a character the file system does not take",
    u"в имени есть символ, который файловая система не принимает" };
const TLocalizedText SReasonChecksum { u"the data on the disk is damaged (a checksum does not match)",
    u"данные на диске повреждены (не совпадает контрольная сумма)" };
const TLocalizedText SReasonDamaged { u"the file system is damaged", u"файловая система повреждена" };
const TLocalizedText SReasonNoMedium { u"no medium (the disk was removed)", u"нет носителя (диск извлечён)" };
const TLocalizedText SReasonNoKey { u"the key the file is encrypted with is not available",
    u"ключ, которым зашифрован файл, недоступен" };
const TLocalizedText SReasonKeyExpired { u"the sign-in to the share has expired: sign in to it again",
    u"истёк срок действия входа в общую папку: войдите в неё снова" };
// Any other reason, by its number ("%1").
const TLocalizedText SReasonSystemError { u"system error %1", u"системная ошибка %1" };
// An open that follows no link meets one in the file's place.
const TLocalizedText SReasonIsLink { u"it is a symbolic link (not followed)",
    u"это символическая ссылка (по ссылкам программа не переходит)" };
// What a delete of a tree (DeleteFolderTree) says of a name it could not
// delete.
const TLocalizedText SDeleteFailed { u"\"%1\" cannot be deleted: %2", u"Не удается удалить \"%1\": %2" };
const TLocalizedText SDeleteTooDeep { u"\"%1\" cannot be deleted: it lies too deep",
    u"Не удается удалить \"%1\": папка лежит слишком глубоко" };
const TLocalizedText SDeleteKeepsChanging {
    u"The folder \"%1\" keeps changing while it is deleted (names are put in it meanwhile): the delete "
    u"stopped, and the folder is left with what is in it",
    u"Папка \"%1\" всё время меняется, пока она удаляется (в неё тем временем кладут новые имена): "
    u"удаление остановлено, папка осталась со всем, что в ней есть"
};

// What the system could not do on a file or folder: "%1" the name as a
// message shows it (ShownPath), "%2" the reason (FileErrorReason).
const TLocalizedText SNameNotUsed { u"Cannot use file name \"%1\": %2",
    u"Не удалось использовать имя файла \"%1\": %2" };
const TLocalizedText SFileNotOpened { u"Cannot open file \"%1\": %2", u"Не удалось открыть файл \"%1\": %2" };
const TLocalizedText SFileNotRead { u"Cannot read file \"%1\": %2", u"Не удалось прочитать файл \"%1\": %2" };
const TLocalizedText SFileNotWritten { u"Cannot write file \"%1\": %2",
    u"Не удалось записать файл \"%1\": %2" };
const TLocalizedText SFileNotFlushed { u"Cannot flush file \"%1\": %2",
    u"Не удалось сохранить на диск файл \"%1\": %2" };
const TLocalizedText SFileModeNotSet { u"Cannot set the mode of file \"%1\": %2",
    u"Не удалось задать права доступа к файлу \"%1\": %2" };
const TLocalizedText SFileNotClosed { u"Cannot close file \"%1\": %2",
    u"Не удалось закрыть файл \"%1\": %2" };
const TLocalizedText SFileNotCreated { u"Cannot create file \"%1\": %2",
    u"Не удалось создать файл \"%1\": %2" };
const TLocalizedText SFileNotDeleted { u"Cannot delete file \"%1\": %2",
    u"Не удалось удалить файл \"%1\": %2" };
const TLocalizedText SFileNotRenamed { u"Cannot rename file to \"%1\": %2",
    u"Не удалось переименовать файл в \"%1\": %2" };
// The reason a rename that never replaces gives where the file system has
// neither such a rename nor hard links (its link answers EPERM, which would
// read as a lack of rights).
const TLocalizedText SReasonNoRenameNorLink {
    u"the file system of the database folder supports neither renaming without replacing nor hard links",
    u"файловая система папки базы не поддерживает ни переименование файлов без замены, ни жёсткие ссылки"
};
const TLocalizedText SFileNotLinked { u"Cannot link file to \"%1\": %2",
    u"Не удалось дать файлу второе имя \"%1\": %2" };
const TLocalizedText SFileNotTouched { u"Cannot touch file \"%1\": %2",
    u"Не удалось обновить время изменения файла \"%1\": %2" };
const TLocalizedText SFileNotExamined { u"Cannot examine file \"%1\": %2",
    u"Не удалось получить сведения о файле \"%1\": %2" };
const TLocalizedText SLockFileNotOpened { u"Cannot open lock file \"%1\": %2",
    u"Не удалось открыть файл блокировки \"%1\": %2" };
const TLocalizedText SFileNotLocked { u"Cannot lock file \"%1\": %2",
    u"Не удалось заблокировать файл \"%1\": %2" };
const TLocalizedText SFolderNotCreated { u"Cannot create folder \"%1\": %2",
    u"Не удалось создать папку \"%1\": %2" };
const TLocalizedText SFolderModeNotSet { u"Cannot set the mode of folder \"%1\": %2",
    u"Не удалось задать права доступа к папке \"%1\": %2" };
const TLocalizedText SFolderNotDeleted { u"Cannot delete folder \"%1\": %2",
    u"Не удалось удалить папку \"%1\": %2" };
const TLocalizedText SFolderNotFlushed { u"Cannot flush folder \"%1\": %2",
    u"Не удалось сохранить на диск папку \"%1\": %2" };
const TLocalizedText SFolderNotExamined { u"Cannot examine folder \"%1\": %2",
    u"Не удалось получить сведения о папке \"%1\": %2" };
const TLocalizedText SFolderNotListed { u"Cannot list folder \"%1\": %2",
    u"Не удалось прочитать список файлов папки \"%1\": %2" };
// A name that is no regular file (a FIFO, a device, a folder).
const TLocalizedText SReadNotRegular { u"Cannot read file \"%1\": not a regular file",
    u"Не удалось прочитать файл \"%1\": это не обычный файл" };
const TLocalizedText SCreateNotRegular { u"Cannot create file \"%1\": not a regular file",
    u"Не удалось создать файл \"%1\": это не обычный файл" };
const TLocalizedText SFileTooLarge { u"File \"%1\" is too large (%2 bytes)",
    u"Файл \"%1\" слишком велик (%2 байт)" };
const TLocalizedText SFileGrewTooLarge { u"File \"%1\" is too large", u"Файл \"%1\" слишком велик" };
const TLocalizedText SFolderIsLink { u"Cannot open folder \"%1\": it is a symbolic link (not followed)",
    u"Не удалось открыть папку \"%1\": это символическая ссылка (по ссылкам программа не переходит)" };
const TLocalizedText SFolderPathNamesDots { u"Cannot open folder \"%1\" in \"%2\": it names \"%3\"",
    u"Не удалось открыть папку \"%1\" в \"%2\": в пути есть имя \"%3\"" };
const TLocalizedText SNotNameInFolder { u"\"%1\" is not a file name in the folder \"%2\"",
    u"\"%1\" — не имя файла в папке \"%2\"" };
const TLocalizedText SMovedToOtherFileSystem {
    u"Cannot move file to \"%1\": another file system holds the folder",
    u"Не удалось переместить файл в \"%1\": папка находится в другой файловой системе"
};
const TLocalizedText STemporaryNotCreated { u"Cannot create a temporary file for \"%1\"",
    u"Не удалось создать временный файл для \"%1\"" };

// The failures name a file as a message shows it (ShownPath), and are said
// in the interface's language: their texts reach the user's messages (a
// start, a compaction, a box). They are raised in any thread: the language
// is only read, never chosen here (before it is chosen they are English).
[[noreturn]] void RaiseOSError(const TLocalizedText& AWhat, const QString& AFileName, int AErrno)
{
    throw EFileError(
        FormatPickedString(AWhat, { ShownPath(AFileName), FileErrorReason(AErrno) }), AFileName, AErrno);
}

// A folder that cannot be opened: said in the interface's language, as a
// folder that cannot be made is (the failure reaches the user's messages:
// a start, a compaction).
[[noreturn]] void RaiseFolderNotOpened(const QString& AFolder, int AErrno)
{
    throw EFileError(FolderNotOpenedMessage(AFolder, AErrno), AFolder, AErrno);
}

// Whether a name or path holds a NUL. The system reads a name only up to
// its first NUL: given to it, such a name would act on the file its first
// part names. No file has such a name, and none is ever given on.
bool HoldsNul(QStringView AFileName)
{
    return AFileName.contains(QChar(u'\0'));
}

// The bytes of a name or path for the system; raises (EINVAL) for one
// that holds a NUL.
QByteArray Native(const QString& AFileName)
{
    if (HoldsNul(AFileName))
        RaiseOSError(SNameNotUsed, AFileName, EINVAL);
    return EncodeFileName(AFileName);
}

class TPosixWritableFile : public TWritableFile
{
public:
    TPosixWritableFile(int AFd, QString AFileName)
        : FFd(AFd)
        , FFileName(std::move(AFileName))
    {
    }
    ~TPosixWritableFile() override
    {
        if (FFd >= 0)
            ::close(FFd);
    }

    void Append(QByteArrayView AData) override
    {
        const char* p = AData.data();
        qsizetype left = AData.size();
        while (left > 0) {
            const ssize_t n = ::write(FFd, p, size_t(left));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                RaiseOSError(SFileNotWritten, FFileName, errno);
            }
            p += n;
            left -= n;
        }
    }

    void Sync() override
    {
        if (::fsync(FFd) != 0)
            RaiseOSError(SFileNotFlushed, FFileName, errno);
    }

    void SetMode(uint32_t AMode) override
    {
        if (::fchmod(FFd, mode_t(AMode)) != 0)
            RaiseOSError(SFileModeNotSet, FFileName, errno);
    }

    void Close() override
    {
        const int fd = FFd;
        FFd = -1;
        if (fd >= 0 && ::close(fd) != 0)
            RaiseOSError(SFileNotClosed, FFileName, errno);
    }

private:
    int FFd;
    QString FFileName;
};

class TPosixSequentialFile : public TSequentialFile
{
public:
    TPosixSequentialFile(int AFd, QString AFileName)
        : FFd(AFd)
        , FFileName(std::move(AFileName))
    {
    }
    ~TPosixSequentialFile() override { ::close(FFd); }

    int64_t Read(char* AData, int64_t AMaxSize) override
    {
        for (;;) {
            const ssize_t n = ::read(FFd, AData, size_t(AMaxSize));
            if (n >= 0)
                return int64_t(n);
            if (errno != EINTR)
                RaiseOSError(SFileNotRead, FFileName, errno);
        }
    }

private:
    int FFd;
    QString FFileName;
};

class TPosixFileLock : public TFileLock
{
public:
    explicit TPosixFileLock(int AFd)
        : FFd(AFd)
    {
    }
    ~TPosixFileLock() override
    {
        ::flock(FFd, LOCK_UN);
        ::close(FFd);
    }

private:
    int FFd;
};

// Closes a descriptor when it goes.
struct TDescriptor
{
    int Fd = -1;
    TDescriptor() = default;
    explicit TDescriptor(int AFd)
        : Fd(AFd)
    {
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    ~TDescriptor()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    void Reset(int AFd)
    {
        if (Fd >= 0)
            ::close(Fd);
        Fd = AFd;
    }
};

// Opens the name AName of the folder ADir (AT_FDCWD: the name is a path)
// with AFlags, which hold O_NONBLOCK: a FIFO without a writer (or a
// reader), or a device, would make a plain open wait for ever. A regular
// file under a lease (a write lease for a read, any lease for a write: the
// kernel NFS server's delegations, Samba's kernel oplocks) refuses such an
// open at once (EWOULDBLOCK) where a plain one waits for the lease to be
// broken: then the name is opened as a path alone (O_PATH, which breaks no
// lease and waits for nothing; a link followed only when AFlags follow
// one), kept only when it is a regular file, and that very file (the inode
// the path opening holds, so nothing put in place of the name meanwhile) is
// opened again through /proc/self/fd without O_NONBLOCK, waiting for the
// lease as a plain open does. Returns the descriptor; -1 with errno set
// when an open fails, or with ANotRegular set when the name that refused
// is no regular file.
int OpenWithoutWaiting(int ADir, const QByteArray& AName, int AFlags, mode_t AMode, bool& ANotRegular)
{
    ANotRegular = false;
    int fd;
    do
        fd = ::openat(ADir, AName.constData(), AFlags, AMode);
    while (fd < 0 && errno == EINTR);
    // An exclusive creation never meets a lease (a file of the name exists,
    // or it is created): it is never opened again.
    if (fd >= 0 || (errno != EWOULDBLOCK && errno != EAGAIN) || (AFlags & O_EXCL))
        return fd;
    const int refused = errno;
    TDescriptor path;
    do
        path.Reset(::openat(ADir, AName.constData(), O_PATH | O_CLOEXEC | (AFlags & O_NOFOLLOW)));
    while (path.Fd < 0 && errno == EINTR);
    if (path.Fd < 0)
        return -1;
    struct stat st
    {
    };
    if (::fstat(path.Fd, &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        ANotRegular = true;
        errno = refused;
        return -1;
    }
    // The name exists and is the file: neither created nor refused as
    // existing again.
    const int reopen = AFlags & ~(O_NONBLOCK | O_NOFOLLOW | O_CREAT | O_EXCL);
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(path.Fd);
    do
        fd = ::open(proc.constData(), reopen);
    while (fd < 0 && errno == EINTR);
    // Without /proc the refusal stands.
    if (fd < 0 && errno == ENOENT)
        errno = refused;
    return fd;
}

// What an open for reading or for writing says of a failure: of the
// system, and of a name that is no regular file.
struct TOpenTexts
{
    const TLocalizedText& Failed;
    const TLocalizedText& NotRegular;
};
const TOpenTexts ReadTexts { SFileNotRead, SReadNotRegular };
const TOpenTexts CreateTexts { SFileNotCreated, SCreateNotRegular };

// The failure of an open of the name AName of the folder ADir (AT_FDCWD:
// a path), with AFollow a link in its place followed: without, ELOOP says
// that the name itself is a symbolic link (or that a loop of links is on
// its path, as FileErrorReason says).
[[noreturn]] void RaiseNotOpened(const TLocalizedText& AWhat, int ADir, const QByteArray& AName, bool AFollow,
    const QString& AShown, int AErrno)
{
    struct stat st
    {
    };
    if (!AFollow && AErrno == ELOOP && ::fstatat(ADir, AName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(st.st_mode))
        throw EFileError(FormatPickedString(AWhat, { ShownPath(AShown), PickLocalizedString(SReasonIsLink) }),
            AShown, AErrno);
    RaiseOSError(AWhat, AShown, AErrno);
}

// The failure of a name that is no regular file.
EInOutError NotRegularFile(const TOpenTexts& ATexts, const QString& AShown)
{
    return EInOutError(FormatPickedString(ATexts.NotRegular, { ShownPath(AShown) }));
}

// Keeps the descriptor AFd opened without waiting (OpenWithoutWaiting) only
// when it is a regular file, and makes it wait from then on as a plain one
// does; returns the file's size. ATexts (a read's, a creation's) and AShown
// say a failure.
int64_t KeepRegularFile(int AFd, const TOpenTexts& ATexts, const QString& AShown)
{
    struct stat st
    {
    };
    if (::fstat(AFd, &st) != 0)
        RaiseOSError(ATexts.Failed, AShown, errno);
    if (!S_ISREG(st.st_mode))
        throw NotRegularFile(ATexts, AShown);
    const int status = ::fcntl(AFd, F_GETFL);
    if (status < 0 || ::fcntl(AFd, F_SETFL, status & ~O_NONBLOCK) != 0)
        RaiseOSError(ATexts.Failed, AShown, errno);
    return int64_t(st.st_size);
}

// Opens the file AName of the folder ADir (AT_FDCWD: the name is a path) for
// reading without waiting (OpenWithoutWaiting). Only a regular file is kept;
// its descriptor then reads (and waits) as a plain one. Without AFollow a
// link in the file's place raises. ASize gets the file's size; AShown names
// it in the failure.
int OpenRegularForReading(
    int ADir, const QByteArray& AName, bool AFollow, const QString& AShown, int64_t& ASize)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (AFollow ? 0 : O_NOFOLLOW);
    bool refused = false;
    TDescriptor file(OpenWithoutWaiting(ADir, AName, flags, 0, refused));
    if (refused)
        throw NotRegularFile(ReadTexts, AShown);
    if (file.Fd < 0)
        RaiseNotOpened(SFileNotOpened, ADir, AName, AFollow, AShown, errno);
    ASize = KeepRegularFile(file.Fd, ReadTexts, AShown);
    const int fd = file.Fd;
    file.Fd = -1;
    return fd;
}

// The rest of an open regular file of ASize bytes (when opened); see
// TFileSystem::ReadFile.
QByteArray ReadOpenFile(int AFd, int64_t ASize, int64_t AMaxSize, const QString& AFileName)
{
    if (ASize > AMaxSize)
        throw EInOutError(FileTooLargeMessage(ShownPath(AFileName), ASize));
    QByteArray data;
    data.resize(qsizetype(ASize));
    qsizetype done = 0;
    // The file may grow or shrink while it is read: read what is there, up
    // to the cap.
    for (;;) {
        if (done == data.size()) {
            if (done >= AMaxSize) {
                char probe;
                const ssize_t more = ::read(AFd, &probe, 1);
                if (more > 0)
                    throw EInOutError(FormatPickedString(SFileGrewTooLarge, { ShownPath(AFileName) }));
                if (more == 0)
                    break;
                if (errno == EINTR)
                    continue;
                RaiseOSError(SFileNotRead, AFileName, errno);
            }
            // At the size the file had: look for more before making room
            // for it (most files end here, and a buffer grown for nothing
            // costs more than reading a small file).
            char probe[4096];
            const ssize_t more = ::read(AFd, probe, size_t(std::min<int64_t>(sizeof probe, AMaxSize - done)));
            if (more == 0)
                break;
            if (more < 0) {
                if (errno == EINTR)
                    continue;
                RaiseOSError(SFileNotRead, AFileName, errno);
            }
            data.resize(qsizetype(std::min<int64_t>(AMaxSize, int64_t(data.size()) + 65536)));
            memcpy(data.data() + done, probe, size_t(more));
            done += more;
            continue;
        }
        const ssize_t n = ::read(AFd, data.data() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseOSError(SFileNotRead, AFileName, errno);
        }
        if (n == 0)
            break;
        done += n;
    }
    data.resize(done);
    return data;
}

// Opens the file AName of the folder ADir (AT_FDCWD: a path) for writing
// (see TFileSystem::NewWritableFile), never following a link in its place
// and without waiting: a FIFO in place of an existing file is refused, not
// waited on for a reader. -1 when AExclusive and the name is taken.
int OpenForWriting(int ADir, const QByteArray& AName, bool AExclusive, uint32_t AMode, const QString& AShown)
{
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY
        | (AExclusive ? O_EXCL : O_TRUNC);
    bool refused = false;
    TDescriptor file(OpenWithoutWaiting(ADir, AName, flags, mode_t(AMode), refused));
    if (refused)
        throw NotRegularFile(CreateTexts, AShown);
    if (file.Fd < 0) {
        if (AExclusive && errno == EEXIST)
            return -1;
        RaiseNotOpened(SFileNotCreated, ADir, AName, false, AShown, errno);
    }
    KeepRegularFile(file.Fd, CreateTexts, AShown);
    const int fd = file.Fd;
    file.Fd = -1;
    return fd;
}

// Deletes the name in the folder ADir (AT_FDCWD: the name is a path);
// AShown names it in the failure.
bool UnlinkAt(int ADir, const QByteArray& AName, const QString& AShown)
{
    if (::unlinkat(ADir, AName.constData(), 0) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    RaiseOSError(SFileNotDeleted, AShown, errno);
}

// Renames AFrom in AFromDir to ATo in AToDir when that name is free (see
// TFileSystem::RenameFileNoReplace): RenameWithoutReplacing over the
// system's own calls. AShown names the target in the failure. With
// ALookFirst, where the file system has neither RENAME_NOREPLACE nor a hard
// link for the name (a folder, a share without links), the target's name is
// looked at (no link followed) and the name renamed when it is free, as a
// plain rename does (a name made in between is replaced).
bool RenameNoReplaceAt(int AFromDir, const QByteArray& AFrom, int AToDir, const QByteArray& ATo,
    const QString& AShown, bool ALookFirst = false)
{
    const auto answer = [](int AResult) { return AResult == 0 ? 0 : errno; };
    TNoReplaceRenameSteps steps;
    steps.Rename = [&] {
        return answer(::renameat2(AFromDir, AFrom.constData(), AToDir, ATo.constData(), RENAME_NOREPLACE));
    };
    steps.Link = [&] { return answer(::linkat(AFromDir, AFrom.constData(), AToDir, ATo.constData(), 0)); };
    // A name looked at, no link followed: false when it is missing.
    const auto look = [&](int ADir, const QByteArray& AName, struct stat& AStat) {
        if (::fstatat(ADir, AName.constData(), &AStat, AT_SYMLINK_NOFOLLOW) == 0)
            return true;
        if (errno != ENOENT)
            RaiseOSError(SFileNotRenamed, AShown, errno);
        return false;
    };
    steps.SameFile = [&] {
        struct stat from
        {
        };
        struct stat to
        {
        };
        return look(AFromDir, AFrom, from) && look(AToDir, ATo, to) && from.st_dev == to.st_dev
            && from.st_ino == to.st_ino;
    };
    steps.RemoveSource = [&] { ::unlinkat(AFromDir, AFrom.constData(), 0); };
    steps.TargetTaken = [&] {
        struct stat st
        {
        };
        return look(AToDir, ATo, st);
    };
    steps.PlainRename
        = [&] { return answer(::renameat(AFromDir, AFrom.constData(), AToDir, ATo.constData())); };
    return RenameWithoutReplacing(steps, AShown, ALookFirst);
}

// Gives AExisting in AFromDir the second name ANewName in AToDir (AT_FDCWD:
// a path), a link in AExisting's place not followed (see
// TFileSystem::LinkFile); AShown names the new name in the failure.
bool LinkAt(
    int AFromDir, const QByteArray& AExisting, int AToDir, const QByteArray& ANewName, const QString& AShown)
{
    if (::linkat(AFromDir, AExisting.constData(), AToDir, ANewName.constData(), 0) == 0)
        return true;
    switch (errno) {
    case EEXIST: // the name is taken
    case EPERM: // no hard links on this file system (FAT, some network shares)
    case EXDEV: // another device
    case EMLINK:
    case ENOSYS:
    case EOPNOTSUPP:
        return false;
    default:
        RaiseOSError(SFileNotLinked, AShown, errno);
    }
}

// What a name whose mode (lstat) is AMode is.
TFileKind KindOf(mode_t AMode)
{
    if (S_ISREG(AMode))
        return TFileKind::fkRegular;
    if (S_ISLNK(AMode))
        return TFileKind::fkLink;
    if (S_ISFIFO(AMode))
        return TFileKind::fkFifo;
    if (S_ISCHR(AMode) || S_ISBLK(AMode))
        return TFileKind::fkDevice;
    if (S_ISDIR(AMode))
        return TFileKind::fkFolder;
    return TFileKind::fkOther;
}

// What the directory entry's type tells of a name that is no regular file
// (fkMissing: it does not tell, or tells a link to be followed).
TFileKind KindOfEntry(unsigned char AType, bool AFollowLinks)
{
    switch (AType) {
    case DT_DIR:
        return TFileKind::fkFolder;
    case DT_FIFO:
        return TFileKind::fkFifo;
    case DT_CHR:
    case DT_BLK:
        return TFileKind::fkDevice;
    case DT_SOCK:
        return TFileKind::fkOther;
    case DT_LNK:
        return AFollowLinks ? TFileKind::fkMissing : TFileKind::fkLink;
    default:
        return TFileKind::fkMissing;
    }
}

// The length of the UTF-8 sequence that starts at AData (at most ASize bytes
// there), or 0 when the bytes there are no UTF-8 (a stray continuation byte,
// an overlong form, a surrogate, a code point past U+10FFFF, a cut sequence).
int Utf8SequenceLength(const unsigned char* AData, size_t ASize)
{
    const unsigned char lead = AData[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (size_t(length) > ASize || AData[1] < low || AData[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (AData[i] < 0x80 || AData[i] > 0xBF)
            return 0;
    return length;
}

// The names of the open folder that match the mask (see
// TFileSystem::ListFolder), the regular files' and the others' with what
// they are, each sorted; closes ADir. With AFollowLinks a link to a regular
// file counts as the file (as a folder's path is followed), and a link's
// kind is that of what it leads to; without, a link is a link, not what it
// leads to: it is no regular file, and nothing is looked up through it (a
// folder held open). A name the directory entry does not tell enough of is
// looked at by the name the folder holds: once, and once more without
// following a link when what it leads to is not there; one gone by then is
// left out. Each name is DecodeFileName's.
TFileSystem::TFolderListing ListEntries(DIR* ADir, const QString& AMask, bool AFollowLinks)
{
    TFileSystem::TFolderListing result;
    const TFileMask mask(AMask);
    // A name of plain ASCII (the usual one) is matched before it is made a
    // string: most names of a data folder are not the ones asked for.
    char16_t ascii[NAME_MAX + 1];
    while (const dirent* entry = ::readdir(ADir)) {
        const char* raw = entry->d_name;
        size_t length = 0;
        while (length <= NAME_MAX && raw[length] != 0 && static_cast<unsigned char>(raw[length]) < 0x80) {
            ascii[length] = char16_t(raw[length]);
            ++length;
        }
        QString name;
        if (length <= NAME_MAX && raw[length] == 0) {
            const QStringView view(ascii, qsizetype(length));
            if (view == u"." || view == u".." || !mask.Matches(view))
                continue;
            name = view.toString();
        } else {
            name = DecodeFileName(QByteArrayView(raw, qsizetype(strlen(raw))));
            if (!mask.Matches(name))
                continue;
        }
        if (entry->d_type == DT_REG) {
            result.Regular.append(name);
            continue;
        }
        TFileKind kind = KindOfEntry(entry->d_type, AFollowLinks);
        if (kind == TFileKind::fkMissing) {
            struct stat st
            {
            };
            if (::fstatat(::dirfd(ADir), raw, &st, AFollowLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0)
                kind = KindOf(st.st_mode);
            // Followed, a link that leads to no file (or round a loop of
            // links) is there all the same.
            else if (AFollowLinks && ::fstatat(::dirfd(ADir), raw, &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(st.st_mode))
                kind = TFileKind::fkLink;
        }
        if (kind == TFileKind::fkRegular)
            result.Regular.append(name);
        else if (kind != TFileKind::fkMissing)
            result.NotRegular.append({ name, ShownDataPath(name), kind });
    }
    ::closedir(ADir);
    result.Regular.sort();
    std::sort(result.NotRegular.begin(), result.NotRegular.end(),
        [](const TNotRegularEntry& A, const TNotRegularEntry& B) { return A.Name < B.Name; });
    return result;
}

// Flushes the entries of the open folder AFd (AShown: its path, for the
// failure). Some file systems cannot flush a folder; the entries are as
// durable as they can be made there.
void SyncDescriptor(int AFd, const QString& AShown)
{
    if (::fsync(AFd) == 0)
        return;
    const int error = errno;
    if (error != EINVAL && error != EROFS)
        RaiseOSError(SFolderNotFlushed, AShown, error);
}

// A name of a file in a folder itself, as the system writes it; raises for
// one that is not.
QByteArray NativeEntryName(const QString& AName, const QString& AFolder)
{
    if (AName.isEmpty() || AName == u"." || AName == u".." || AName.contains(u'/') || HoldsNul(AName))
        throw EInOutError(FormatPickedString(SNotNameInFolder, { ShownPath(AName), ShownPath(AFolder) }));
    return Native(AName);
}

// Opens the folder AName of the open folder ADir without following a link
// (APath: its path, for the failure). -1 when there is no such name; raises
// EFolderIsLink for a symbolic link, EInOutError for anything else that
// cannot be opened as a folder.
int OpenSubfolder(int ADir, const QByteArray& AName, const QString& APath)
{
    int fd;
    do
        fd = ::openat(ADir, AName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0)
        return fd;
    const int error = errno;
    if (error == ENOENT)
        return -1;
    // ELOOP or ENOTDIR: a link (not followed), or not a folder.
    struct stat st
    {
    };
    if ((error == ELOOP || error == ENOTDIR)
        && ::fstatat(ADir, AName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        throw EFolderIsLink(FormatPickedString(SFolderIsLink, { ShownPath(APath) }));
    RaiseFolderNotOpened(APath, error);
}

class TPosixOpenFolder : public TOpenFolder
{
public:
    TPosixOpenFolder(int AFd, QString APath)
        : TOpenFolder(std::move(APath))
        , FFolder(AFd)
    {
    }

    QStringList ListFolder(const QString& AMask) override { return List(AMask).Regular; }

    TNotRegularEntries ListNotRegular(const QString& AMask) override { return List(AMask).NotRegular; }

    bool DeleteFile(const QString& AName) override
    {
        return UnlinkAt(FFolder.Fd, NativeEntryName(AName, Path()), FileName(AName));
    }

    bool RenameFileNoReplace(const QString& AFrom, const QString& ATo) override
    {
        return RenameNoReplaceAt(FFolder.Fd, NativeEntryName(AFrom, Path()), FFolder.Fd,
            NativeEntryName(ATo, Path()), FileName(ATo));
    }

    void RenameFile(const QString& AFrom, const QString& ATo) override
    {
        const QByteArray from = NativeEntryName(AFrom, Path());
        const QByteArray to = NativeEntryName(ATo, Path());
        if (::renameat(FFolder.Fd, from.constData(), FFolder.Fd, to.constData()) != 0)
            RaiseOSError(SFileNotRenamed, FileName(ATo), errno);
    }

    QByteArray ReadFile(const QString& AName, int64_t AMaxSize) override
    {
        const QByteArray name = NativeEntryName(AName, Path());
        int64_t size = 0;
        const TDescriptor file(OpenRegularForReading(FFolder.Fd, name, false, FileName(AName), size));
        return ReadOpenFile(file.Fd, size, AMaxSize, FileName(AName));
    }

    std::unique_ptr<TSequentialFile> NewSequentialFile(const QString& AName) override
    {
        const QByteArray name = NativeEntryName(AName, Path());
        int64_t size = 0;
        const int fd = OpenRegularForReading(FFolder.Fd, name, false, FileName(AName), size);
        return std::make_unique<TPosixSequentialFile>(fd, FileName(AName));
    }

    std::unique_ptr<TWritableFile> NewWritableFile(
        const QString& AName, bool AExclusive, uint32_t AMode) override
    {
        const int fd
            = OpenForWriting(FFolder.Fd, NativeEntryName(AName, Path()), AExclusive, AMode, FileName(AName));
        if (fd < 0)
            return nullptr;
        return std::make_unique<TPosixWritableFile>(fd, FileName(AName));
    }

    TFileSystem::TFileStatus FileStatus(const QString& AName) override
    {
        TFileSystem::TFileStatus status;
        struct stat st
        {
        };
        if (!LookAt(AName, st))
            return status;
        status.Kind = KindOf(st.st_mode);
        if (status.Kind != TFileKind::fkRegular)
            return status;
        status.Size = int64_t(st.st_size);
        status.ModifiedMSecs = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        return status;
    }

    bool IsSameFile(const QString& AName, const QString& AOther) override
    {
        struct stat one
        {
        };
        struct stat other
        {
        };
        return LookAt(AName, one) && LookAt(AOther, other) && one.st_dev == other.st_dev
            && one.st_ino == other.st_ino;
    }

    bool TouchFile(const QString& AName) override
    {
        if (::utimensat(FFolder.Fd, NativeEntryName(AName, Path()).constData(), nullptr, AT_SYMLINK_NOFOLLOW)
            == 0)
            return true;
        if (errno == ENOENT)
            return false;
        RaiseOSError(SFileNotTouched, FileName(AName), errno);
    }

    bool LinkFile(const QString& AExisting, const QString& ANewName) override
    {
        return LinkAt(
            AT_FDCWD, Native(AExisting), FFolder.Fd, NativeEntryName(ANewName, Path()), FileName(ANewName));
    }

    bool LinkFileFrom(TOpenFolder& AFrom, const QString& AName, const QString& ANewName) override
    {
        auto* from = dynamic_cast<TPosixOpenFolder*>(&AFrom);
        if (!from)
            return false;
        return LinkAt(from->FFolder.Fd, NativeEntryName(AName, AFrom.Path()), FFolder.Fd,
            NativeEntryName(ANewName, Path()), FileName(ANewName));
    }

    TFileSystem::TFolderListing ListFolderKinds(const QString& AMask) override { return List(AMask); }

    std::unique_ptr<TOpenFolder> OpenFolder(const QString& AName) override
    {
        TDescriptor folder(OpenSubfolder(FFolder.Fd, NativeEntryName(AName, Path()), FileName(AName)));
        if (folder.Fd < 0)
            return nullptr;
        auto opened = std::make_unique<TPosixOpenFolder>(folder.Fd, FileName(AName));
        folder.Fd = -1;
        return opened;
    }

    bool MakeFolder(const QString& AName, uint32_t AMode) override
    {
        const QByteArray name = NativeEntryName(AName, Path());
        // Kept aside before the folder is made: the folder made is always
        // opened again, even when the process has no other descriptor left
        // (it would be left with the mode the umask gave it, the group
        // perhaps kept out of it, and taken by the next call as made by
        // another).
        TDescriptor spare(::fcntl(FFolder.Fd, F_DUPFD_CLOEXEC, 0));
        if (spare.Fd < 0)
            RaiseOSError(SFolderNotCreated, FileName(AName), errno);
        if (::mkdirat(FFolder.Fd, name.constData(), mode_t(AMode & 0777)) != 0) {
            if (errno == EEXIST)
                return false;
            RaiseOSError(SFolderNotCreated, FileName(AName), errno);
        }
        // The bits the umask took away are given back through the folder
        // just made, never through a link put in its place; the setgid bit
        // the kernel gave it from this folder stays.
        TDescriptor made(OpenMadeFolder(name));
        if (made.Fd < 0 && (errno == EMFILE || errno == ENFILE)) {
            spare.Reset(-1);
            made.Reset(OpenMadeFolder(name));
        }
        struct stat st
        {
        };
        // A link, a file or nothing in its place: another member moved the
        // folder made away, and it is theirs now; it is neither changed nor
        // removed (there is no telling it from another).
        if (made.Fd < 0 || ::fstat(made.Fd, &st) != 0)
            RaiseOSError(SFolderModeNotSet, FileName(AName), errno);
        const mode_t mode = mode_t(AMode & 0777) | (st.st_mode & S_ISGID);
        if ((st.st_mode & 07777) == mode || ::fchmod(made.Fd, mode) == 0)
            return true;
        const int error = errno;
        // Removed again while its name leads to that very folder (the same
        // device and inode), never to one another member put in its place.
        struct stat named
        {
        };
        if (::fstatat(FFolder.Fd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_dev == st.st_dev && named.st_ino == st.st_ino)
            ::unlinkat(FFolder.Fd, name.constData(), AT_REMOVEDIR);
        RaiseOSError(SFolderModeNotSet, FileName(AName), error);
    }

    bool DeleteFolder(const QString& AName) override
    {
        if (::unlinkat(FFolder.Fd, NativeEntryName(AName, Path()).constData(), AT_REMOVEDIR) == 0)
            return true;
        if (errno == ENOENT)
            return false;
        RaiseOSError(SFolderNotDeleted, FileName(AName), errno);
    }

    bool MoveFileNoReplace(const QString& AFrom, TOpenFolder& ATarget, const QString& ATo) override
    {
        auto* target = dynamic_cast<TPosixOpenFolder*>(&ATarget);
        if (!target)
            throw EInOutError(
                FormatPickedString(SMovedToOtherFileSystem, { ShownPath(ATarget.FileName(ATo)) }));
        return RenameNoReplaceAt(FFolder.Fd, NativeEntryName(AFrom, Path()), target->FFolder.Fd,
            NativeEntryName(ATo, ATarget.Path()), ATarget.FileName(ATo), true);
    }

    void SyncFolder() override { SyncDescriptor(FFolder.Fd, Path()); }

    bool IsReachedBy(const QString& APath) override
    {
        struct stat held
        {
        };
        if (::fstat(FFolder.Fd, &held) != 0)
            RaiseOSError(SFolderNotExamined, Path(), errno);
        struct stat named
        {
        };
        return !HoldsNul(APath) && ::stat(Native(APath).constData(), &named) == 0
            && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
    }

    TFileIdentity Identity() override
    {
        struct stat held
        {
        };
        if (::fstat(FFolder.Fd, &held) != 0)
            RaiseOSError(SFolderNotExamined, Path(), errno);
        return { uint64_t(held.st_dev), uint64_t(held.st_ino) };
    }

private:
    // The name itself (a link not followed) looked at into AStat: false
    // when there is no such name; raises when it cannot be looked at (a
    // failure is no answer that it is gone).
    bool LookAt(const QString& AName, struct stat& AStat)
    {
        if (::fstatat(FFolder.Fd, NativeEntryName(AName, Path()).constData(), &AStat, AT_SYMLINK_NOFOLLOW)
            == 0)
            return true;
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        RaiseOSError(SFileNotExamined, FileName(AName), errno);
    }

    // Opens the folder AName just made, no link followed; -1 (errno set)
    // when it cannot.
    int OpenMadeFolder(const QByteArray& AName) const
    {
        int fd;
        do
            fd = ::openat(FFolder.Fd, AName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        return fd;
    }

    // The names that match the mask, links not followed.
    TFileSystem::TFolderListing List(const QString& AMask)
    {
        // A descriptor of its own: a listing starts at the first entry.
        const int fd = ::openat(FFolder.Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!dir) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            RaiseOSError(SFolderNotListed, Path(), error);
        }
        return ListEntries(dir, AMask, false);
    }

    TDescriptor FFolder;
};

TPosixFileSystem& PosixFileSystem()
{
    static TPosixFileSystem fileSystem;
    return fileSystem;
}

std::atomic<TFileSystem*> GInstalledFileSystem { nullptr };

} // namespace

// ---------------------------------------------------------------------------
// Composite operations

QString TFileSystem::FileNameOf(const QString& AFileName)
{
    return AFileName.mid(AFileName.lastIndexOf(u'/') + 1);
}

QString TFileSystem::FolderOf(const QString& AFileName)
{
    const qsizetype slash = AFileName.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return AFileName.left(slash);
}

namespace {

// The names of a path as written, from the root ("." and empty ones left
// out, ".." kept): a relative path is taken from the current folder.
QStringList AbsoluteParts(const QString& APath)
{
    QStringList parts = (APath.startsWith(u'/') ? APath : QDir::currentPath() + u'/' + APath)
                            .split(u'/', Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts;
}

// The path of the first ACount names of AParts.
QString JoinedPath(const QStringList& AParts, qsizetype ACount)
{
    return u'/' + AParts.mid(0, ACount).join(u'/');
}

// The path as the system resolves it, in two: AResolved, the deepest part
// of it that the system resolves (every link and ".." in it taken as the
// system takes them: "link/.." is the folder above the one the link leads
// to), and ARest, the names after it as written. False for an empty path.
bool SplitResolved(const QString& APath, QString& AResolved, QStringList& ARest)
{
    // Qt and the system would resolve the path only up to a NUL.
    if (APath.isEmpty() || HoldsNul(APath))
        return false;
    const QStringList parts = AbsoluteParts(APath);
    for (qsizetype count = parts.size(); count >= 0; --count) {
        AResolved = RealPath(JoinedPath(parts, count));
        if (AResolved.isEmpty())
            continue;
        ARest = parts.mid(count);
        return true;
    }
    return false;
}

// A resolved path (no link in it) and one more name of a path that does
// not exist yet: ".." is the folder above, as it is above a folder made
// there (no link).
QString AppendedPath(const QString& APath, const QString& APart)
{
    if (APart == u"..") {
        const qsizetype slash = APath.lastIndexOf(u'/');
        return slash <= 0 ? QStringLiteral("/") : APath.left(slash);
    }
    return APath.endsWith(u'/') ? APath + APart : APath + u'/' + APart;
}

} // namespace

QString RealPath(const QString& APath)
{
    if (APath.isEmpty() || HoldsNul(APath))
        return {};
    char* resolved = ::realpath(Native(APath).constData(), nullptr);
    if (!resolved)
        return {};
    const QString result = DecodeFileName(resolved);
    ::free(resolved);
    return result;
}

QString ResolvedPath(const QString& APath)
{
    QString path;
    QStringList rest;
    if (!SplitResolved(APath, path, rest))
        return {};
    for (const QString& part : rest)
        path = AppendedPath(path, part);
    return path;
}

namespace {

// ARoot resolved and AFolder's resolved path below it ("" for ARoot
// itself); false when the folder does not lie in ARoot.
bool ResolveInside(const QString& AFolder, const QString& ARoot, QString& AResolvedRoot, QString& ARelative)
{
    QString root;
    QStringList missing;
    if (!SplitResolved(ARoot, root, missing) || !missing.isEmpty())
        return false;
    const QString folder = ResolvedPath(AFolder);
    if (folder.isEmpty())
        return false;
    AResolvedRoot = root;
    if (folder == root) {
        ARelative.clear();
        return true;
    }
    // The root "/" ends with its separator already.
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (!folder.startsWith(prefix))
        return false;
    ARelative = folder.mid(prefix.size());
    return true;
}

} // namespace

bool IsFolderInside(const QString& AFolder, const QString& ARoot)
{
    QString root, relative;
    return ResolveInside(AFolder, ARoot, root, relative);
}

bool OpenFolderInside(TFileSystem& AFileSystem, const QString& AFolder, const QString& ARoot,
    std::unique_ptr<TOpenFolder>& AOpened)
{
    AOpened.reset();
    QString root, relative;
    if (!ResolveInside(AFolder, ARoot, root, relative))
        return false;
    AOpened = AFileSystem.OpenFolder(root, relative);
    return true;
}

namespace {

// The folders of ARelative ("a/b") opened from AFolder one at a time
// without following a link, with AMake each missing one made in the one
// above it first (one made meanwhile by another is taken as it is);
// without, nullptr when one is missing.
std::unique_ptr<TOpenFolder> OpenFoldersBelow(
    std::unique_ptr<TOpenFolder> AFolder, const QString& ARelative, bool AMake, uint32_t AMode)
{
    for (const QString& part : ARelative.split(u'/', Qt::SkipEmptyParts)) {
        std::unique_ptr<TOpenFolder> next = AFolder->OpenFolder(part);
        if (!next) {
            if (!AMake)
                return nullptr;
            AFolder->MakeFolder(part, AMode);
            next = AFolder->OpenFolder(part);
            if (!next)
                RaiseFolderNotOpened(AFolder->FileName(part), ENOENT);
        }
        AFolder = std::move(next);
    }
    return AFolder;
}

} // namespace

bool MakeFolderInside(TFileSystem& AFileSystem, const QString& AFolder, const QString& ARoot,
    std::unique_ptr<TOpenFolder>& AOpened, uint32_t AMode)
{
    AOpened.reset();
    QString root, relative;
    if (!ResolveInside(AFolder, ARoot, root, relative))
        return false;
    // The usual call: the folder is there.
    std::unique_ptr<TOpenFolder> folder = AFileSystem.OpenFolder(root, relative);
    if (!folder) {
        folder = AFileSystem.OpenFolder(root, QString());
        if (!folder)
            RaiseFolderNotOpened(root, ENOENT);
        folder = OpenFoldersBelow(std::move(folder), relative, true, AMode);
    }
    AOpened = std::move(folder);
    return true;
}

bool OpenFolderInside(std::unique_ptr<TOpenFolder> ARootFolder, const QString& AFolder, const QString& ARoot,
    bool AMake, std::unique_ptr<TOpenFolder>& AOpened, uint32_t AMode)
{
    AOpened.reset();
    QString root, relative;
    if (!ARootFolder || !ResolveInside(AFolder, ARoot, root, relative))
        return false;
    AOpened = OpenFoldersBelow(std::move(ARootFolder), relative, AMake, AMode);
    return true;
}

namespace {

// Folders deeper than this below the one a delete starts from are not
// entered: each level holds a descriptor and a frame of the walk.
constexpr int MaxDeleteDepth = 256;
// How often one name is looked at again when it changed its kind, or a
// folder emptied again that was not empty when it was to be removed.
constexpr int MaxDeleteTurns = 4;
// How often that is done in one delete in all: names changed again and
// again at every level cannot make it endless.
constexpr int MaxDeleteTurnsInAll = 64;
// How many names more than it counted at its start one delete handles:
// names put in meanwhile, by a member who keeps adding them too.
constexpr int64_t MaxDeleteNamesAdded = 100;

// One delete of a tree (DeleteFolderTree).
struct TTreeDelete
{
    QStringList* Failed;
    int TurnsLeft = MaxDeleteTurnsInAll;
    // The names it may still handle (what it counted, and a margin).
    int64_t NamesLeft = 0;
    // Set once the names ran out: every level stops.
    bool Stopped = false;

    void Note(const QString& AText)
    {
        if (Failed && !Failed->contains(AText))
            Failed->append(AText);
    }

    // Counts one more name handled in AFolder; false, and the delete
    // stopped, when that is one too many.
    bool TakeName(const TOpenFolder& AFolder)
    {
        if (Stopped)
            return false;
        if (NamesLeft-- > 0)
            return true;
        Stopped = true;
        Note(FormatLocalizedString(SDeleteKeepsChanging, { ShownPath(AFolder.Path()) }));
        return false;
    }
};

// The names in the folder AName of the folder held open and in every
// folder in it (links not followed, at most MaxDeleteDepth levels), each
// folder listed once; what cannot be opened or listed counts as empty.
int64_t CountTree(TOpenFolder& AFolder, const QString& AName, int ADepth)
{
    if (ADepth >= MaxDeleteDepth)
        return 0;
    std::unique_ptr<TOpenFolder> folder;
    TFileSystem::TFolderListing listing;
    try {
        folder = AFolder.OpenFolder(AName);
        if (!folder)
            return 0;
        listing = folder->ListFolderKinds(QStringLiteral("*"));
    } catch (const EInOutError&) {
        return 0;
    }
    int64_t count = listing.Regular.size() + listing.NotRegular.size();
    for (const TNotRegularEntry& entry : std::as_const(listing.NotRegular))
        if (entry.Kind == TFileKind::fkFolder)
            count += CountTree(*folder, entry.Name, ADepth + 1);
    return count;
}

bool DeleteEntry(
    TOpenFolder& AFolder, const QString& AName, TFileKind AKind, int ADepth, TTreeDelete& ADelete);

// Deletes every name of the folder held open; true when all went.
bool EmptyFolder(TOpenFolder& AFolder, int ADepth, TTreeDelete& ADelete)
{
    TFileSystem::TFolderListing listing;
    try {
        listing = AFolder.ListFolderKinds(QStringLiteral("*"));
    } catch (const EInOutError& E) {
        ADelete.Note(DeleteFailureText(E));
        return false;
    }
    bool whole = true;
    for (const QString& name : std::as_const(listing.Regular)) {
        if (!ADelete.TakeName(AFolder))
            return false;
        whole = DeleteEntry(AFolder, name, TFileKind::fkRegular, ADepth, ADelete) && whole;
    }
    for (const TNotRegularEntry& entry : std::as_const(listing.NotRegular)) {
        if (!ADelete.TakeName(AFolder))
            return false;
        whole = DeleteEntry(AFolder, entry.Name, entry.Kind, ADepth, ADelete) && whole;
    }
    return whole;
}

// Deletes the name of the folder held open, taken to be of the kind AKind
// (from the listing), and all in it when it is a folder; true when it is
// gone (or was gone already). A failure is noted once, where it happens: a
// folder that keeps what could not be deleted in it is not removed.
bool DeleteEntry(
    TOpenFolder& AFolder, const QString& AName, TFileKind AKind, int ADepth, TTreeDelete& ADelete)
{
    TFileKind kind = AKind;
    QString failure;
    for (int turn = 0;; ++turn) {
        if (turn > 0) {
            if (turn >= MaxDeleteTurns || ADelete.TurnsLeft <= 0)
                break;
            --ADelete.TurnsLeft;
            // What the name is now, the name itself (a link not followed);
            // a name that cannot be looked at is not known to be gone.
            TFileKind now = kind;
            try {
                now = AFolder.FileStatus(AName).Kind;
            } catch (const EInOutError& E) {
                failure = DeleteFailureText(E);
                break;
            }
            if (now == TFileKind::fkMissing)
                return true;
            // The same kind as at the failure: the failure stands.
            if (now == kind && now != TFileKind::fkFolder)
                break;
            kind = now;
        }
        try {
            if (kind != TFileKind::fkFolder) {
                AFolder.DeleteFile(AName);
                return true;
            }
            if (ADepth >= MaxDeleteDepth) {
                failure = FormatLocalizedString(SDeleteTooDeep, { ShownPath(AFolder.FileName(AName)) });
                break;
            }
            std::unique_ptr<TOpenFolder> folder = AFolder.OpenFolder(AName);
            if (!folder)
                return true;
            const bool whole = EmptyFolder(*folder, ADepth + 1, ADelete);
            folder.reset();
            if (!whole)
                return false;
            AFolder.DeleteFolder(AName);
            return true;
        } catch (const EInOutError& E) {
            // Looked at again: a link or a file put in place of a folder,
            // a folder in place of a file, a name put in a folder that was
            // being emptied.
            failure = DeleteFailureText(E);
        }
    }
    ADelete.Note(failure);
    return false;
}

} // namespace

bool DeleteFolderTree(TOpenFolder& AFolder, const QString& AName, QStringList* AFailed)
{
    TTreeDelete run { AFailed };
    TFileKind kind;
    try {
        kind = AFolder.FileStatus(AName).Kind;
    } catch (const EInOutError& E) {
        run.Note(DeleteFailureText(E));
        return false;
    }
    run.NamesLeft = (kind == TFileKind::fkFolder ? CountTree(AFolder, AName, 0) : 0) + MaxDeleteNamesAdded;
    return kind != TFileKind::fkMissing && DeleteEntry(AFolder, AName, kind, 0, run);
}

QString DeleteFailureText(const std::exception& AFailure)
{
    if (const auto* failure = dynamic_cast<const EFileError*>(&AFailure))
        return FormatLocalizedString(SDeleteFailed, { ShownPath(failure->FileName()), failure->Reason() });
    return ExceptionMessage(AFailure);
}

QString TOpenFolder::FileName(const QString& AName) const
{
    return FPath.endsWith(u'/') ? FPath + AName : FPath + u'/' + AName;
}

namespace {

// Writes AData to a new file under a temporary name for ATarget
// (TFileSystem::TemporaryNameFor; another name while one is taken, 16 at
// most), gives it AMode, flushes and closes it; returns its name. ANewFile
// creates a file exclusively (nullptr when the name is taken), ADelete
// removes one: a file that fails is removed again (left for compaction to
// sweep when even that fails). AShown names the target in the failure.
QString WriteTemporaryFile(const QString& ATarget, const QString& AShown, QByteArrayView AData,
    uint32_t AMode, const std::function<std::unique_ptr<TWritableFile>(const QString&)>& ANewFile,
    const std::function<void(const QString&)>& ADelete)
{
    std::unique_ptr<TWritableFile> file;
    QString tempName;
    for (int attempt = 0; !file; ++attempt) {
        if (attempt == 16)
            throw EInOutError(FormatPickedString(STemporaryNotCreated, { ShownPath(AShown) }));
        tempName = TFileSystem::TemporaryNameFor(ATarget);
        file = ANewFile(tempName);
    }
    try {
        file->Append(AData);
        file->SetMode(AMode);
        file->Sync();
        file->Close();
    } catch (...) {
        file.reset();
        try {
            ADelete(tempName);
        } catch (...) {
            // Left for compaction to sweep.
        }
        throw;
    }
    return tempName;
}

} // namespace

QString TOpenFolder::WriteFileStaged(const QString& AName, QByteArrayView AData)
{
    return WriteTemporaryFile(
        AName, FileName(AName), AData, DataFileMode,
        [this](const QString& ATemp) { return NewWritableFile(ATemp, true); },
        [this](const QString& ATemp) { DeleteFile(ATemp); });
}

bool TOpenFolder::LinkFile(const QString&, const QString&)
{
    return false;
}

bool TOpenFolder::LinkFileFrom(TOpenFolder&, const QString&, const QString&)
{
    return false;
}

bool TOpenFolder::WriteFileNoReplace(const QString& AName, QByteArrayView AData)
{
    const auto discard = [this](const QString& AStaged) noexcept {
        try {
            DeleteFile(AStaged);
        } catch (...) {
            // Left for compaction to sweep.
        }
    };
    const QString tempName = WriteFileStaged(AName, AData);
    bool renamed = false;
    try {
        renamed = RenameFileNoReplace(tempName, AName);
    } catch (...) {
        discard(tempName);
        throw;
    }
    if (!renamed) {
        discard(tempName);
        return false;
    }
    try {
        SyncFolder();
    } catch (...) {
        // The new name was never flushed and may not outlive a crash: the
        // write is undone, so that it fails as a whole. Should even that
        // fail, the file stays whole under its name (the caller can see it).
        discard(AName);
        throw;
    }
    return true;
}

bool RenameWithoutReplacing(const TNoReplaceRenameSteps& ASteps, const QString& AShown, bool ALookFirst)
{
    int error = ASteps.Rename();
    if (error == 0)
        return true;
    if (error == EEXIST)
        return false;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        RaiseOSError(SFileNotRenamed, AShown, error);
    // A file system without RENAME_NOREPLACE (the NFS client, 9p, FUSE
    // without it): a hard link never replaces.
    error = ASteps.Link();
    // EEXIST is no proof that the name is another's: a server that made the
    // link and whose answer was lost finds the name when the request comes
    // again. Where the name is the source's very file, the link was made:
    // taken for taken, the change would be written again under another name.
    if (error == EEXIST && ASteps.SameFile())
        error = 0;
    if (error == 0) {
        try {
            ASteps.RemoveSource();
        } catch (const std::exception&) {
            // The file is whole under its new name; a staged name left
            // beside it is swept by compaction.
        }
        return true;
    }
    if (error == EEXIST)
        return false;
    const bool noLinks = error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
    if (noLinks && !ALookFirst)
        throw EFileError(FormatPickedString(SFileNotRenamed,
                             { ShownPath(AShown), PickLocalizedString(SReasonNoRenameNorLink) }),
            AShown, error, &SReasonNoRenameNorLink);
    if (!ALookFirst || (!noLinks && error != EMLINK))
        RaiseOSError(SFileNotRenamed, AShown, error);
    if (ASteps.TargetTaken())
        return false;
    error = ASteps.PlainRename();
    if (error != 0)
        RaiseOSError(SFileNotRenamed, AShown, error);
    return true;
}

QString EFileError::Reason() const
{
    return FReason ? PickLocalizedString(*FReason) : FileErrorReason(FError);
}

void TOpenFolder::WriteFileAtomic(const QString& AName, QByteArrayView AData, bool ASyncFolder)
{
    const QString tempName = WriteFileStaged(AName, AData);
    try {
        RenameFile(tempName, AName);
    } catch (...) {
        try {
            DeleteFile(tempName);
        } catch (...) {
            // Left for compaction to sweep.
        }
        throw;
    }
    if (ASyncFolder)
        SyncFolder();
}

void OpenRegularFileForReading(QFile& AFile, const QString& AFileName)
{
    int64_t size = 0;
    const int fd = OpenRegularForReading(AT_FDCWD, Native(AFileName), true, AFileName, size);
    if (!AFile.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        // Qt's reason (no errno is at hand), in a sentence of the interface.
        throw EInOutError(FormatPickedString(SFileNotOpened, { ShownPath(AFileName), AFile.errorString() }));
    }
}

QString TFileSystem::TemporaryNameFor(const QString& AFileName)
{
    const qsizetype slash = AFileName.lastIndexOf(u'/');
    qsizetype dot = AFileName.lastIndexOf(u'.');
    if (dot <= slash)
        dot = AFileName.size();
    const uint32_t random = QRandomGenerator::global()->generate() & 0xFFFFFFu;
    return AFileName.left(dot) + QStringLiteral(".new-")
        + QStringLiteral("%1").arg(random, 6, 16, QLatin1Char('0')).toUpper();
}

QString TFileSystem::WriteTemporary(const QString& AFileName, QByteArrayView AData, uint32_t AMode)
{
    return WriteTemporaryFile(
        AFileName, AFileName, AData, AMode,
        [this, AMode](const QString& ATemp) { return NewWritableFile(ATemp, true, AMode); },
        [this](const QString& ATemp) { DiscardTemporary(ATemp); });
}

void TFileSystem::DiscardTemporary(const QString& ATempName) noexcept
{
    try {
        DeleteFile(ATempName);
    } catch (...) {
        // Left for compaction to sweep.
    }
}

QString TFileSystem::WriteFileStaged(const QString& AFileName, QByteArrayView AData)
{
    return WriteTemporary(AFileName, AData);
}

void TFileSystem::WriteFileAtomic(
    const QString& AFileName, QByteArrayView AData, uint32_t AMode, bool ASyncFolder)
{
    const QString tempName = WriteTemporary(AFileName, AData, AMode);
    try {
        RenameFile(tempName, AFileName);
    } catch (...) {
        DiscardTemporary(tempName);
        throw;
    }
    if (ASyncFolder)
        SyncFolder(FolderOf(AFileName));
}

bool TFileSystem::LinkFile(const QString&, const QString&)
{
    return false;
}

TFileSystem::TFolderListing TFileSystem::ListFolderKinds(const QString& AFolder, const QString& AMask)
{
    return { ListFolder(AFolder, AMask), {} };
}

TFileSystem::TFileStatus TFileSystem::FileStatus(const QString& AFileName)
{
    TFileStatus status;
    status.Size = FileSize(AFileName);
    if (status.Size >= 0) {
        status.Kind = TFileKind::fkRegular;
        const QDateTime time = FileModificationTime(AFileName);
        status.ModifiedMSecs = time.isValid() ? time.toMSecsSinceEpoch() : 0;
    }
    return status;
}

bool TFileSystem::CreateFileExclusive(const QString& AFileName, QByteArrayView AData)
{
    std::unique_ptr<TWritableFile> file = NewWritableFile(AFileName, true);
    if (!file)
        return false;
    file->Append(AData);
    file->SetMode(DataFileMode);
    file->Sync();
    file->Close();
    SyncFolder(FolderOf(AFileName));
    return true;
}

// ---------------------------------------------------------------------------
// POSIX

QByteArray TPosixFileSystem::ReadFile(const QString& AFileName, int64_t AMaxSize)
{
    int64_t size = 0;
    const TDescriptor file(OpenRegularForReading(AT_FDCWD, Native(AFileName), true, AFileName, size));
    return ReadOpenFile(file.Fd, size, AMaxSize, AFileName);
}

std::unique_ptr<TSequentialFile> TPosixFileSystem::NewSequentialFile(const QString& AFileName)
{
    int64_t size = 0;
    const int fd = OpenRegularForReading(AT_FDCWD, Native(AFileName), true, AFileName, size);
    return std::make_unique<TPosixSequentialFile>(fd, AFileName);
}

std::unique_ptr<TWritableFile> TPosixFileSystem::NewWritableFile(
    const QString& AFileName, bool AExclusive, uint32_t AMode)
{
    const int fd = OpenForWriting(AT_FDCWD, Native(AFileName), AExclusive, AMode, AFileName);
    if (fd < 0)
        return nullptr;
    return std::make_unique<TPosixWritableFile>(fd, AFileName);
}

void TPosixFileSystem::RenameFile(const QString& AFrom, const QString& ATo)
{
    if (::rename(Native(AFrom).constData(), Native(ATo).constData()) != 0)
        RaiseOSError(SFileNotRenamed, ATo, errno);
}

bool TPosixFileSystem::RenameFileNoReplace(const QString& AFrom, const QString& ATo)
{
    return RenameNoReplaceAt(AT_FDCWD, Native(AFrom), AT_FDCWD, Native(ATo), ATo);
}

bool TPosixFileSystem::LinkFile(const QString& AExisting, const QString& ANewName)
{
    return LinkAt(AT_FDCWD, Native(AExisting), AT_FDCWD, Native(ANewName), ANewName);
}

void TPosixFileSystem::SyncFolder(const QString& AFolder)
{
    const TDescriptor folder(::open(Native(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Fd < 0)
        RaiseFolderNotOpened(AFolder, errno);
    SyncDescriptor(folder.Fd, AFolder);
}

bool TPosixFileSystem::DeleteFile(const QString& AFileName)
{
    return UnlinkAt(AT_FDCWD, Native(AFileName), AFileName);
}

bool TPosixFileSystem::FileExists(const QString& AFileName)
{
    struct stat st
    {
    };
    return !HoldsNul(AFileName) && ::stat(Native(AFileName).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool TPosixFileSystem::IsSymbolicLink(const QString& AFileName)
{
    struct stat st
    {
    };
    return !HoldsNul(AFileName) && ::lstat(Native(AFileName).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

int64_t TPosixFileSystem::FileSize(const QString& AFileName)
{
    struct stat st
    {
    };
    if (HoldsNul(AFileName) || ::stat(Native(AFileName).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return int64_t(st.st_size);
}

QDateTime TPosixFileSystem::FileModificationTime(const QString& AFileName)
{
    struct stat st
    {
    };
    if (HoldsNul(AFileName) || ::stat(Native(AFileName).constData(), &st) != 0)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

TFileSystem::TFileStatus TPosixFileSystem::FileStatus(const QString& AFileName)
{
    TFileStatus status;
    if (HoldsNul(AFileName))
        return status;
    const QByteArray name = Native(AFileName);
    struct stat st
    {
    };
    if (::stat(name.constData(), &st) != 0) {
        // A link that leads to no file (or round a loop of links) is there
        // all the same.
        if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            status.Kind = TFileKind::fkLink;
        return status;
    }
    status.Kind = KindOf(st.st_mode);
    if (status.Kind != TFileKind::fkRegular)
        return status;
    status.Size = int64_t(st.st_size);
    status.ModifiedMSecs = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return status;
}

bool TPosixFileSystem::TouchFile(const QString& AFileName)
{
    if (::utimensat(AT_FDCWD, Native(AFileName).constData(), nullptr, 0) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    RaiseOSError(SFileNotTouched, AFileName, errno);
}

QStringList TPosixFileSystem::ListFolder(const QString& AFolder, const QString& AMask)
{
    return ListFolderKinds(AFolder, AMask).Regular;
}

TFileSystem::TFolderListing TPosixFileSystem::ListFolderKinds(const QString& AFolder, const QString& AMask)
{
    if (HoldsNul(AFolder))
        return {};
    DIR* dir = ::opendir(Native(AFolder).constData());
    if (!dir)
        return {};
    return ListEntries(dir, AMask, true);
}

namespace {

// Makes the folder AName (its parent exists) with the mode AMode; with
// ASetMode the bits the umask took away are given back through the folder
// just made (never through a link put in its place), keeping the setgid
// bit the kernel gave it from its parent: mkdir(AMode) never gives more than
// AMode, so the folder is never wider even for a moment. A folder whose mode
// cannot be set is removed again. A folder made meanwhile by another is
// left as it is. On failure errno tells why.
bool MakeOneFolder(const QByteArray& AName, uint32_t AMode, bool ASetMode)
{
    struct stat st
    {
    };
    if (::mkdir(AName.constData(), mode_t(AMode)) != 0) {
        if (errno != EEXIST)
            return false;
        if (::stat(AName.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        errno = EEXIST;
        return false;
    }
    if (!ASetMode)
        return true;
    const TDescriptor folder(::open(AName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.Fd < 0 || ::fstat(folder.Fd, &st) != 0)
        return false;
    const mode_t mode = mode_t(AMode & 0777) | (st.st_mode & S_ISGID);
    if ((st.st_mode & 07777) == mode || ::fchmod(folder.Fd, mode) == 0)
        return true;
    const int error = errno;
    ::rmdir(AName.constData());
    errno = error;
    return false;
}

// The mode of a folder about to be made at the resolved path, and whether
// it holds whatever the umask (MakeOneFolder's ASetMode).
struct TMadeFolderMode
{
    uint32_t Mode;
    bool Exact;
};

// Makes the missing folders of APath where the system resolves it: from
// its deepest part that the system resolves (SplitResolved), each folder
// the rest of the path names in turn, a ".." going back to the folder
// above. AModeOf gives each one's mode from its resolved path. False, with
// errno telling why, when a folder cannot be made or something that is no
// folder is in the way.
bool MakeFoldersWhereResolved(
    const QString& APath, const std::function<TMadeFolderMode(const QString&)>& AModeOf)
{
    struct stat st
    {
    };
    // The usual call: the folder is there already (the system resolves the
    // path to a folder), nothing to resolve or make.
    if (!APath.isEmpty() && !HoldsNul(APath) && ::stat(Native(APath).constData(), &st) == 0
        && S_ISDIR(st.st_mode))
        return true;
    QString path;
    QStringList rest;
    if (!SplitResolved(APath, path, rest)) {
        errno = HoldsNul(APath) ? EINVAL : ENOENT;
        return false;
    }
    if (::stat(Native(path).constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = rest.isEmpty() ? EEXIST : ENOTDIR;
        return false;
    }
    for (const QString& part : rest) {
        path = AppendedPath(path, part);
        if (part == u"..")
            continue;
        const TMadeFolderMode mode = AModeOf(path);
        if (!MakeOneFolder(Native(path), mode.Mode, mode.Exact))
            return false;
    }
    return true;
}

} // namespace

bool TPosixFileSystem::MakeFolder(const QString& AFolder, uint32_t AMode, const QString& AWithin)
{
    // AWithin resolved as the folders made are: compared by where they are
    // (once, when a folder is made).
    std::optional<QString> resolvedWithin;
    return MakeFoldersWhereResolved(AFolder, [&](const QString& AMade) {
        if (!resolvedWithin)
            resolvedWithin = AWithin.isEmpty() ? QString() : ResolvedPath(AWithin);
        const QString& within = *resolvedWithin;
        const bool inside
            = within.isEmpty() || within == u"/" || AMade == within || AMade.startsWith(within + u'/');
        return TMadeFolderMode { inside ? AMode : 0777, inside };
    });
}

bool MakeFolderPath(const QString& AFolder, uint32_t AMode)
{
    std::optional<QString> folder;
    return MakeFoldersWhereResolved(AFolder, [&](const QString& AMade) {
        if (!folder)
            folder = ResolvedPath(AFolder);
        return TMadeFolderMode { AMade == *folder ? AMode : 0777, false };
    });
}

QString NameInTheWay(const QString& AFolder, bool* AIsFile)
{
    if (AIsFile)
        *AIsFile = false;
    // The path taken as the system takes it, a name at a time.
    const QStringList parts = AbsoluteParts(AFolder);
    for (qsizetype count = 1; count <= parts.size(); ++count) {
        const QString path = JoinedPath(parts, count);
        if (HoldsNul(path))
            break;
        const QByteArray native = Native(path);
        struct stat st
        {
        };
        if (::stat(native.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            if (AIsFile)
                *AIsFile = S_ISREG(st.st_mode);
            return path;
        }
        // A link that leads to nothing, or round a loop of links, is in the
        // way too.
        if ((errno == ENOENT || errno == ELOOP) && ::lstat(native.constData(), &st) == 0)
            return path;
        break;
    }
    return QString();
}

QString FolderNotMadeMessage(const QString& AFolder, int AError)
{
    const QString shown = ShownPath(AFolder);
    bool isFile = false;
    const QString inTheWay = NameInTheWay(AFolder, &isFile);
    if (!inTheWay.isEmpty())
        return FormatLocalizedString(
            isFile ? SFolderNotMadeFile : SFolderNotMadeNotFolder, { shown, ShownPath(inTheWay) });
    if (AError != 0)
        return FormatLocalizedString(SFolderNotMadeReason, { shown, FileErrorReason(AError) });
    return FormatLocalizedString(SFolderNotMade, { shown });
}

QString FolderNotOpenedMessage(const QString& AFolder, int AError)
{
    return FormatPickedString(SFolderNotOpened, { ShownPath(AFolder), FileErrorReason(AError) });
}

QString FileTooLargeMessage(const QString& AShown, int64_t ASize)
{
    return FormatPickedString(SFileTooLarge, { AShown, QString::number(ASize) });
}

QString FileErrorSentence(int AError)
{
    QString reason = FileErrorReason(AError);
    if (!reason.isEmpty())
        reason[0] = reason[0].toUpper();
    return reason;
}

QString FileErrorReason(int AError)
{
    switch (AError) {
    case EACCES:
    case EPERM:
        return PickLocalizedString(SReasonNoRights);
    case ENOENT:
        return PickLocalizedString(SReasonMissing);
    case ENOTDIR:
        return PickLocalizedString(SReasonNotFolder);
    case EROFS:
        return PickLocalizedString(SReasonReadOnly);
    case ENOSPC:
        return PickLocalizedString(SReasonNoSpace);
    case EDQUOT:
        return PickLocalizedString(SReasonQuota);
    case ENAMETOOLONG:
        return PickLocalizedString(SReasonNameTooLong);
    case ELOOP:
        return PickLocalizedString(SReasonLinkLoop);
    case EIO:
        return PickLocalizedString(SReasonInputOutput);
    case ESTALE:
        return PickLocalizedString(SReasonStale);
    case EISDIR:
        return PickLocalizedString(SReasonIsFolder);
    case ENOTEMPTY:
        return PickLocalizedString(SReasonNotEmpty);
    case EBUSY:
        return PickLocalizedString(SReasonBusy);
    case EXDEV:
        return PickLocalizedString(SReasonOtherDevice);
    case EMFILE:
    case ENFILE:
        return PickLocalizedString(SReasonTooManyOpen);
    case EINVAL:
        return PickLocalizedString(SReasonInvalid);
    case ENOLCK:
        return PickLocalizedString(SReasonNoLocks);
    case EAGAIN: // EWOULDBLOCK too
        return PickLocalizedString(SReasonTryAgain);
    case ENXIO:
        return PickLocalizedString(SReasonNoDeviceOrAddress);
    case ENODEV:
        return PickLocalizedString(SReasonNoDevice);
    case ETXTBSY:
        return PickLocalizedString(SReasonRunning);
    case EFBIG:
        return PickLocalizedString(SReasonFileTooLarge);
    case EOVERFLOW:
        return PickLocalizedString(SReasonOverflow);
    case ENOMEM:
    case ENOBUFS:
        return PickLocalizedString(SReasonNoMemory);
    case EINTR:
        return PickLocalizedString(SReasonInterrupted);
    case ECANCELED:
        return PickLocalizedString(SReasonCanceled);
    case ETIMEDOUT:
        return PickLocalizedString(SReasonTimedOut);
    case ECONNREFUSED:
        return PickLocalizedString(SReasonRefused);
    case ECONNRESET:
        return PickLocalizedString(SReasonReset);
    case ECONNABORTED:
        return PickLocalizedString(SReasonAborted);
    case ENOTCONN:
        return PickLocalizedString(SReasonNotConnected);
    case ENOLINK:
        return PickLocalizedString(SReasonLinkSevered);
    case ECOMM:
        return PickLocalizedString(SReasonCommunication);
    case EREMOTEIO:
        return PickLocalizedString(SReasonRemoteIO);
    case EHOSTDOWN:
        return PickLocalizedString(SReasonHostDown);
    case EHOSTUNREACH:
        return PickLocalizedString(SReasonHostUnreachable);
    case ENETDOWN:
        return PickLocalizedString(SReasonNetworkDown);
    case ENETUNREACH:
        return PickLocalizedString(SReasonNetworkUnreachable);
    case EOPNOTSUPP: // ENOTSUP too
        return PickLocalizedString(SReasonNotSupported);
    case ENOSYS:
        return PickLocalizedString(SReasonNotImplemented);
    case EEXIST:
        return PickLocalizedString(SReasonExists);
    case EMLINK:
        return PickLocalizedString(SReasonTooManyLinks);
    case EBADF:
        return PickLocalizedString(SReasonBadDescriptor);
    case EPIPE:
        return PickLocalizedString(SReasonBrokenPipe);
    case EDEADLK:
        return PickLocalizedString(SReasonDeadlock);
    case EILSEQ:
        return PickLocalizedString(SReasonBadCharacter);
    case EBADMSG: // a checksum of the file system's that does not match
        return PickLocalizedString(SReasonChecksum);
    case EUCLEAN: // the file system found itself damaged
        return PickLocalizedString(SReasonDamaged);
    case ENOMEDIUM:
        return PickLocalizedString(SReasonNoMedium);
    case ENOKEY:
        return PickLocalizedString(SReasonNoKey);
    case EKEYEXPIRED:
        return PickLocalizedString(SReasonKeyExpired);
    default: {
        // The system's own text is English whatever the language: under
        // English it is said as the system says it, under any other
        // language by its number.
        if (PickLocalizedString(SReasonSystemError) == SReasonSystemError.Column(0))
            return QString::fromLocal8Bit(strerror(AError));
        return FormatPickedString(SReasonSystemError, { QString::number(AError) });
    }
    }
}

std::unique_ptr<TFileLock> TPosixFileSystem::LockFile(const QString& AFileName, bool AWait)
{
    const int fd = ::open(
        Native(AFileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode_t(DataFileMode));
    if (fd < 0)
        RaiseOSError(SLockFileNotOpened, AFileName, errno);
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | (AWait ? 0 : LOCK_NB));
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return nullptr;
        RaiseOSError(SFileNotLocked, AFileName, error);
    }
    return std::make_unique<TPosixFileLock>(fd);
}

std::unique_ptr<TOpenFolder> TPosixFileSystem::OpenFolder(const QString& ARoot, const QString& ARelative)
{
    const QStringList parts = ARelative.split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts)
        if (part == u"." || part == u"..")
            throw EInOutError(FormatPickedString(
                SFolderPathNamesDots, { ShownPath(ARelative), ShownPath(ARoot), ShownPath(part) }));
    QString path = ARoot;
    TDescriptor folder;
    do
        folder.Reset(::open(Native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (folder.Fd < 0 && errno == EINTR);
    if (folder.Fd < 0) {
        if (errno == ENOENT)
            return nullptr;
        RaiseFolderNotOpened(path, errno);
    }
    for (const QString& part : parts) {
        path = path.endsWith(u'/') ? path + part : path + u'/' + part;
        const int next = OpenSubfolder(folder.Fd, Native(part), path);
        if (next < 0)
            return nullptr;
        folder.Reset(next);
    }
    auto opened = std::make_unique<TPosixOpenFolder>(folder.Fd, path);
    folder.Fd = -1;
    return opened;
}

// ---------------------------------------------------------------------------

QString DecodeFileName(QByteArrayView ABytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(ABytes.data());
    const size_t size = size_t(ABytes.size());
    QString name;
    name.reserve(qsizetype(size));
    size_t at = 0;
    while (at < size) {
        const int length = Utf8SequenceLength(data + at, size - at);
        if (length == 0) {
            name += QChar(char16_t(0xDC00 + data[at]));
            ++at;
            continue;
        }
        // Decoded by hand: a decoder of Qt's drops a leading byte-order mark.
        char32_t code = length == 1 ? data[at] : data[at] & (0xFF >> (length + 1));
        for (int i = 1; i < length; ++i)
            code = (code << 6) | (data[at + size_t(i)] & 0x3F);
        if (code > 0xFFFF) {
            name += QChar(QChar::highSurrogate(code));
            name += QChar(QChar::lowSurrogate(code));
        } else {
            name += QChar(char16_t(code));
        }
        at += size_t(length);
    }
    return name;
}

QByteArray EncodeFileName(QStringView AName)
{
    // The usual name holds no byte of its own: one conversion.
    const auto isByte = [](QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; };
    if (std::none_of(AName.begin(), AName.end(), isByte))
        return AName.toUtf8();
    QByteArray bytes;
    qsizetype run = 0; // the start of the text not yet converted
    for (qsizetype i = 0; i < AName.size(); ++i) {
        // A lone one only: the low half of a pair is part of its character.
        if (!isByte(AName[i]) || (i > 0 && AName[i - 1].isHighSurrogate()))
            continue;
        bytes += AName.mid(run, i - run).toUtf8();
        bytes += char(AName[i].unicode() - 0xDC00);
        run = i + 1;
    }
    bytes += AName.mid(run).toUtf8();
    return bytes;
}

namespace {

// Whether a character is one of Unicode's default-ignorable code points:
// drawn as nothing where it is not understood.
bool IsDefaultIgnorable(char32_t ACode)
{
    return ACode == 0x00AD || ACode == 0x034F || ACode == 0x061C || (ACode >= 0x115F && ACode <= 0x1160)
        || (ACode >= 0x17B4 && ACode <= 0x17B5) || (ACode >= 0x180B && ACode <= 0x180F)
        || (ACode >= 0x200B && ACode <= 0x200F) || (ACode >= 0x202A && ACode <= 0x202E)
        || (ACode >= 0x2060 && ACode <= 0x206F) || ACode == 0x3164 || (ACode >= 0xFE00 && ACode <= 0xFE0F)
        || ACode == 0xFEFF || ACode == 0xFFA0 || (ACode >= 0xFFF0 && ACode <= 0xFFF8)
        || (ACode >= 0x1BCA0 && ACode <= 0x1BCA3) || (ACode >= 0x1D173 && ACode <= 0x1D17A)
        || (ACode >= 0xE0000 && ACode <= 0xE0FFF);
}

// Whether the character is drawn as another, or as a blank, while it is
// none of those ShownPath escapes by their kind: the Braille blank, and a
// character that Unicode's composed form (NFC) turns into another (a
// canonical singleton such as U+2126 OHM SIGN for U+03A9, U+037E GREEK
// QUESTION MARK for ";", or one excluded from composition such as U+0958).
bool IsDrawnAsAnother(char32_t ACode)
{
    if (ACode == 0x2800)
        return true;
    if (QChar::decompositionTag(ACode) != QChar::Canonical)
        return false;
    const QString alone = QString::fromUcs4(&ACode, 1);
    return alone.normalized(QString::NormalizationForm_C) != alone;
}

// What Unicode's own data says of a character, for ShownPath (bits).
constexpr uint8_t ckKnown = 0x01; // the rest is filled in
constexpr uint8_t ckDrawnAsAscii = 0x02; // drawn as ASCII wherever it stands: escaped
constexpr uint8_t ckForeignAsAscii
    = 0x04; // a letter of another alphabet drawn as ASCII: escaped in a word with a Latin letter
constexpr uint8_t ckLatinLetter = 0x08;
constexpr uint8_t ckWord = 0x10; // a letter, mark or digit: a part of a word
constexpr uint8_t ckMark = 0x20;
constexpr uint8_t ckDotless = 0x40; // a letter that a dot above draws as another (a dotless i or j)
constexpr uint8_t ckDotAbove = 0x80; // a mark drawn as a dot above

// The library's data ShownPath reads: made once, never closed (a log line
// may name a file while the process ends). The spoof checker is used only
// through ICU's functions that take it as const, which may run in several
// threads at once.
struct TUnicodeData
{
    const USpoofChecker* Checker = nullptr;
    const UNormalizer2* Compatible = nullptr; // NFKC
    const USet* Recommended = nullptr; // the characters recommended for identifiers
};

const TUnicodeData& UnicodeData()
{
    static const TUnicodeData data = [] {
        TUnicodeData made;
        UErrorCode error = U_ZERO_ERROR;
        USpoofChecker* checker = uspoof_open(&error);
        if (U_SUCCESS(error))
            made.Checker = checker;
        error = U_ZERO_ERROR;
        const UNormalizer2* compatible = unorm2_getNFKCInstance(&error);
        if (U_SUCCESS(error))
            made.Compatible = compatible;
        error = U_ZERO_ERROR;
        const USet* recommended = uspoof_getRecommendedSet(&error);
        if (U_SUCCESS(error))
            made.Recommended = recommended;
        return made;
    }();
    return data;
}

// The text a function of ICU makes of the character: AMake(input, length,
// output, capacity, error) gives the length it needs. Empty on a failure.
template <typename TMake> std::u16string MadeOf(char32_t ACode, TMake AMake)
{
    UChar input[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(input, length, UChar32(ACode));
    std::u16string made(32, u'\0');
    UErrorCode error = U_ZERO_ERROR;
    int32_t needed = AMake(input, length, made.data(), int32_t(made.size()), &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        made.assign(size_t(needed), u'\0');
        error = U_ZERO_ERROR;
        needed = AMake(input, length, made.data(), int32_t(made.size()), &error);
    }
    if (U_FAILURE(error) || needed < 0)
        return {};
    made.resize(size_t(needed));
    return made;
}

bool IsPrintableAscii(char16_t AUnit)
{
    return AUnit >= 0x20 && AUnit < 0x7F;
}

// The typography of everyday names that fonts draw as itself, although its
// compatibility form or its skeleton is ASCII: number sign, dashes, quotes,
// ellipsis, trade mark, degree, multiplication sign, superscript digits,
// and the dotless i of Turkish names (a dot put on it is still escaped).
// Unicode's data has no mark for "drawn as the same glyph", so it is named.
constexpr char32_t kTypographyDrawnAsItself[] = { 0x00AB, 0x00B0, 0x00B2, 0x00B3, 0x00B9, 0x00BB, 0x00D7,
    0x0131, 0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x201E, 0x2026, 0x2070, 0x2074, 0x2075, 0x2076,
    0x2077, 0x2078, 0x2079, 0x2116, 0x2122 };
static_assert(std::is_sorted(std::begin(kTypographyDrawnAsItself), std::end(kTypographyDrawnAsItself)));

bool IsTypographyDrawnAsItself(char32_t ACode)
{
    return std::binary_search(
        std::begin(kTypographyDrawnAsItself), std::end(kTypographyDrawnAsItself), ACode);
}

// A letter of another alphabet drawn exactly as a Latin one that Unicode's
// confusable data leaves out: the Cyrillic QA U+051A, drawn as "Q" (only its
// small form U+051B is listed).
constexpr char32_t kForeignDrawnAsLatin[] = { 0x051A };

bool IsForeignDrawnAsLatin(char32_t ACode)
{
    return std::find(std::begin(kForeignDrawnAsLatin), std::end(kForeignDrawnAsLatin), ACode)
        != std::end(kForeignDrawnAsLatin);
}

// Whether a dot above draws the letter as another one: one that Unicode
// names dotless (U+0131, U+0237) where the letter its name gives without
// "DOTLESS" has a dot (is soft-dotted), or one whose skeleton is such a
// letter (a Greek iota's is "i").
bool IsDotless(char32_t ACode, const std::u16string& ASkeleton)
{
    if (u_hasBinaryProperty(UChar32(ACode), UCHAR_SOFT_DOTTED))
        return false;
    if (ASkeleton.size() == 1 && u_hasBinaryProperty(UChar32(ASkeleton[0]), UCHAR_SOFT_DOTTED))
        return true;
    char name[128];
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length
        = u_charName(UChar32(ACode), U_UNICODE_CHAR_NAME, name, int32_t(sizeof name), &error);
    if (U_FAILURE(error) || length <= 0 || length >= int32_t(sizeof name))
        return false;
    std::string dotted(name, size_t(length));
    const size_t at = dotted.find("DOTLESS ");
    if (at == std::string::npos)
        return false;
    dotted.erase(at, 8);
    error = U_ZERO_ERROR;
    const UChar32 twin = u_charFromName(U_UNICODE_CHAR_NAME, dotted.c_str(), &error);
    return U_SUCCESS(error) && u_hasBinaryProperty(twin, UCHAR_SOFT_DOTTED);
}

// The bits of a character other than ASCII, from ICU's data: its
// compatibility form (NFKC), its skeleton (the confusable data of Unicode's
// security mechanisms), its category, script and properties.
uint8_t ClassifiedCharacter(char32_t ACode)
{
    const TUnicodeData& data = UnicodeData();
    const UChar32 code = UChar32(ACode);
    uint8_t kind = ckKnown;
    const uint32_t category = U_GET_GC_MASK(code);
    const bool letter = (category & U_GC_L_MASK) != 0;
    if (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK))
        kind |= ckWord;
    if (category & U_GC_M_MASK)
        kind |= ckMark;
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(code, &error);
    if (letter && script == USCRIPT_LATIN)
        kind |= ckLatinLetter;
    const bool foreign = letter && script != USCRIPT_LATIN && script != USCRIPT_COMMON
        && script != USCRIPT_INHERITED && script != USCRIPT_UNKNOWN;
    // Without the data every character counts as one drawn as ASCII.
    std::u16string skeleton = u"?";
    if (data.Checker)
        skeleton = MadeOf(ACode,
            [&](const UChar* AIn, int32_t ALength, UChar* AOut, int32_t ACapacity, UErrorCode* AError) {
                return uspoof_getSkeleton(data.Checker, 0, AIn, ALength, AOut, ACapacity, AError);
            });
    std::u16string compatible;
    if (data.Compatible)
        compatible = MadeOf(ACode,
            [&](const UChar* AIn, int32_t ALength, UChar* AOut, int32_t ACapacity, UErrorCode* AError) {
                return unorm2_normalize(data.Compatible, AIn, ALength, AOut, ACapacity, AError);
            });
    const bool drawnAsItself = IsTypographyDrawnAsItself(ACode);
    const bool compatibleAscii
        = !drawnAsItself && std::any_of(compatible.begin(), compatible.end(), IsPrintableAscii);
    const bool skeletonAscii = !drawnAsItself && !skeleton.empty()
        && std::all_of(skeleton.begin(), skeleton.end(), IsPrintableAscii);
    // A modifier letter of no alphabet that Unicode does not recommend in a
    // name is drawn as a mark or a stroke (U+02CD as "_").
    const bool strayModifier = (category & U_GC_LM_MASK) && script == USCRIPT_COMMON
        && !(data.Recommended && uset_contains(data.Recommended, code));
    if (compatibleAscii || strayModifier || (skeletonAscii && !foreign))
        kind |= ckDrawnAsAscii;
    else if (skeletonAscii || (foreign && IsForeignDrawnAsLatin(ACode)))
        kind |= ckForeignAsAscii;
    if (letter && IsDotless(ACode, skeleton))
        kind |= ckDotless;
    if ((category & U_GC_M_MASK) && skeleton == u"\u0307")
        kind |= ckDotAbove;
    return kind;
}

// ClassifiedCharacter, kept for the Basic Multilingual Plane (the bits are
// the same whoever fills them in first).
std::atomic<uint8_t> GCharacterKinds[0x10000];

uint8_t KindOf(char32_t ACode)
{
    if (ACode < 0x80) {
        const char16_t u = char16_t(ACode);
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'))
            return uint8_t(ckKnown | ckWord | ckLatinLetter);
        return u >= u'0' && u <= u'9' ? uint8_t(ckKnown | ckWord) : ckKnown;
    }
    if (ACode >= 0x10000)
        return ClassifiedCharacter(ACode);
    uint8_t kind = GCharacterKinds[ACode].load(std::memory_order_relaxed);
    if (kind == 0) {
        kind = ClassifiedCharacter(ACode);
        GCharacterKinds[ACode].store(kind, std::memory_order_relaxed);
    }
    return kind;
}

// The character at AAt of AText (a whole one: a pair of surrogates gives
// its code, a lone surrogate itself) and its length in units.
char32_t CharacterAt(QStringView AText, qsizetype AAt, int& AWidth)
{
    const char16_t u = AText[AAt].unicode();
    AWidth = 1;
    if (QChar::isHighSurrogate(u) && AAt + 1 < AText.size()
        && QChar::isLowSurrogate(AText[AAt + 1].unicode())) {
        AWidth = 2;
        return QChar::surrogateToUcs4(u, AText[AAt + 1].unicode());
    }
    return u;
}

uint8_t KindAt(QStringView AText, qsizetype AAt, int& AWidth)
{
    const char32_t code = CharacterAt(AText, AAt, AWidth);
    return AWidth == 1 && QChar::isSurrogate(code) ? ckKnown : KindOf(code);
}

// Whether the word (a run of letters, marks and digits) that begins at
// AFrom holds a Latin letter.
bool WordHoldsLatin(QStringView AText, qsizetype AFrom)
{
    int width = 1;
    for (qsizetype i = AFrom; i < AText.size(); i += width) {
        const uint8_t kind = KindAt(AText, i, width);
        if (!(kind & ckWord))
            return false;
        if (kind & ckLatinLetter)
            return true;
    }
    return false;
}

// Whether ShownPath escapes the character by its kind (a whole one, not a
// surrogate); AEscapeMarks says whether a combining mark is escaped here.
bool IsShownEscaped(char32_t ACode, bool AEscapeMarks)
{
    if (ACode >= 0x20 && ACode < 0x7F)
        return false;
    if (IsDefaultIgnorable(ACode) || IsDrawnAsAnother(ACode))
        return true;
    switch (QChar::category(ACode)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Separator_Space:
        return true;
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return AEscapeMarks;
    default:
        return false;
    }
}

// Whether the space at AAt is escaped: one that begins or ends a name of
// the path (with the spaces that follow or precede it there) or follows
// another space.
bool IsSpaceEscaped(QStringView APath, qsizetype AAt)
{
    const QChar separator = QDir::separator();
    if (AAt == 0 || APath[AAt - 1] == u' ' || APath[AAt - 1] == separator)
        return true;
    qsizetype end = AAt;
    while (end < APath.size() && APath[end] == u' ')
        ++end;
    return end == APath.size() || APath[end] == separator;
}

QString Hex(char32_t ACode, int AWidth)
{
    return QString::number(uint(ACode), 16).toUpper().rightJustified(AWidth, QLatin1Char('0'));
}

// ShownPath; with ALastNameStrict, every character of the path's last name
// that is not printable ASCII escaped too (ShownDataPath).
QString ShownText(const QString& APath, bool ALastNameStrict)
{
    const QString path = QDir::toNativeSeparators(APath);
    bool plain = true;
    for (qsizetype i = 0; i < path.size() && plain; ++i) {
        const char16_t u = path[i].unicode();
        plain = u >= 0x20 && u < 0x7F && u != u'\\' && !(u == u' ' && IsSpaceEscaped(path, i));
    }
    if (plain)
        return path;
    const qsizetype strictFrom = ALastNameStrict ? path.lastIndexOf(QDir::separator()) + 1 : path.size();
    const bool notComposed = path.normalized(QString::NormalizationForm_C) != path;
    QString shown;
    shown.reserve(path.size() + 8);
    bool inWord = false;
    bool wordLatin = false;
    bool onDotless = false; // the letter the marks that follow are drawn on is shown dotless
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        int width = 1;
        const char32_t code = CharacterAt(path, i, width);
        const uint8_t kind = KindAt(path, i, width);
        if (!(kind & ckWord))
            inWord = false;
        else if (!inWord) {
            inWord = true;
            wordLatin = WordHoldsLatin(path, i);
        }
        // A mark is drawn on what is shown before it: on an ASCII character
        // (also the last of an escape, or the quote before the name) it
        // makes another ASCII name of the same look.
        const bool afterAscii = shown.isEmpty() || shown.back().unicode() < 0x80;
        bool kept = false;
        if (u == u'\\')
            shown += QLatin1String("\\\\");
        else if (u == u'\n')
            shown += QLatin1String("\\n");
        else if (u == u'\r')
            shown += QLatin1String("\\r");
        else if (u == u'\t')
            shown += QLatin1String("\\t");
        else if (u == u' ' && IsSpaceEscaped(path, i))
            shown += QLatin1String("\\u0020");
        else if (u >= 0xDC80 && u <= 0xDCFF) // a byte that is no UTF-8
            shown += QLatin1String("\\x") + Hex(u - 0xDC00, 2);
        else if (width == 1 && QChar::isSurrogate(u))
            shown += QLatin1String("\\u") + Hex(u, 4);
        else if (!IsShownEscaped(code, notComposed || afterAscii) && !(i >= strictFrom && code >= 0x80)
            && !(kind & ckDrawnAsAscii) && !((kind & ckForeignAsAscii) && wordLatin)
            && !((kind & ckDotAbove) && onDotless)) {
            shown += QStringView(path).mid(i, width);
            kept = true;
        } else if (code <= 0xFFFF)
            shown += QLatin1String("\\u") + Hex(code, 4);
        else
            shown += QLatin1String("\\U") + Hex(code, 8);
        if (!(kind & ckMark))
            onDotless = kept && (kind & ckDotless);
        i += width - 1;
    }
    return shown;
}

} // namespace

QString ShownPath(const QString& APath)
{
    return ShownText(APath, false);
}

QString ShownDataPath(const QString& APath)
{
    return ShownText(APath, true);
}

TFileSystem& DefaultFileSystem()
{
    TFileSystem* installed = GInstalledFileSystem.load(std::memory_order_acquire);
    return installed ? *installed : PosixFileSystem();
}

TFileSystem* SetDefaultFileSystem(TFileSystem* AFileSystem)
{
    TFileSystem* previous = GInstalledFileSystem.exchange(AFileSystem, std::memory_order_acq_rel);
    return previous ? previous : &PosixFileSystem();
}
