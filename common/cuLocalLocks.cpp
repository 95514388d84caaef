#include "common/cuLocalLocks.h"

#include "common/cuFileSystem.h"
#include "common/cuUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The readable part of a lock name: at most this many UTF-8 bytes of the
// folder's own name.
constexpr int MaxReadableLockNameBytes = 64;

// The first AMaxBytes bytes of AText as a file name holds them
// (EncodeFileName), of whole characters (a surrogate pair is one).
QString Utf8Head(const QString& AText, int AMaxBytes)
{
    QString head;
    int bytes = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const qsizetype step = AText.at(i).isHighSurrogate() && i + 1 < AText.size() ? 2 : 1;
        const QString character = AText.mid(i, step);
        const int size = int(EncodeFileName(character).size());
        if (bytes + size > AMaxBytes)
            break;
        head += character;
        bytes += size;
        i += step - 1;
    }
    return head;
}

} // namespace

QString LocalLockName(const QString& APath)
{
    // Separators at the end name the same folder.
    QString path = APath;
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')))
        path.chop(1);
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    QString folder = path.mid(slash + 1);
    folder.remove(u':');
    // The path's own bytes (its UTF-8, a byte that is no UTF-8 as that
    // byte): two paths never give one digest.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(EncodeFileName(path), QCryptographicHash::Sha256).toHex());
    folder = Utf8Head(folder, MaxReadableLockNameBytes);
    return folder.isEmpty() ? digest : folder + u'-' + digest;
}

namespace {

// AFolder made when missing (mode 0700) and kept only when it is a real
// folder of this user: a name in a shared folder may have been taken first
// by someone else, or be a link to elsewhere.
bool MakePrivateFolder(const QString& AFolder)
{
    const QByteArray path = QFile::encodeName(AFolder);
    ::mkdir(path.constData(), 0700);
    struct stat info
    {
    };
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    return ::chmod(path.constData(), 0700) == 0;
}

} // namespace

QString LocalLockFolder()
{
    return LocalLockFolder(QStringLiteral("/run/user/%1").arg(::getuid()));
}

QString LocalLockFolder(const QString& ASystemRuntime)
{
    // The runtime folder only when it is this user's and closed to others:
    // in one that others may write to, they could take the lock files'
    // names first.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (IsPrivateRuntimeFolder(runtime))
        return runtime;
    // Started without the variable (cron, su, sudo -u): the folder the
    // desktop's programs of this user have it point to.
    if (IsPrivateRuntimeFolder(ASystemRuntime))
        return ASystemRuntime;
    const QString temporary = QDir::tempPath() + QStringLiteral("/quorvin-%1").arg(::getuid());
    if (MakePrivateFolder(temporary))
        return temporary;
    // The temporary name is someone else's: the user's own cache folder.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(cache);
    const QString own = cache + QStringLiteral("/quorvin-locks");
    MakePrivateFolder(own);
    return own;
}

QString LocalLockPath(const QString& AFolder)
{
    // By its bytes: a byte that is no UTF-8 names that very byte.
    const QString resolved = RealPath(AFolder);
    return resolved.isEmpty() ? AFolder : resolved;
}

QString LocalLockFileName(const QString& AFolder, const QString& AKind)
{
    return LocalLockFolder() + QStringLiteral("/quorvin-") + LocalLockName(LocalLockPath(AFolder)) + u'.'
        + AKind + QStringLiteral(".lock");
}

QString LocalLockIdentityFileName(const QString& AFolder, const QString& AKind)
{
    struct stat info
    {
    };
    if (AFolder.contains(QChar(u'\0')) || ::stat(EncodeFileName(AFolder).constData(), &info) != 0)
        return QString();
    return LocalLockFolder()
        + QStringLiteral("/quorvin-folder-%1-%2.")
              .arg(quint64(info.st_dev), 0, 16)
              .arg(quint64(info.st_ino), 0, 16)
        + AKind + QStringLiteral(".lock");
}

namespace {

// The two locks of a folder, held together.
class TLocalLock : public TFileLock
{
public:
    TLocalLock(std::unique_ptr<TFileLock> APathLock, std::unique_ptr<TFileLock> AIdentityLock)
        : FPathLock(std::move(APathLock))
        , FIdentityLock(std::move(AIdentityLock))
    {
    }

private:
    std::unique_ptr<TFileLock> FPathLock;
    std::unique_ptr<TFileLock> FIdentityLock;
};

} // namespace

std::unique_ptr<TFileLock> TryLocalLock(const QString& AFolder, const QString& AKind)
{
    TFileSystem& fs = DefaultFileSystem();
    std::unique_ptr<TFileLock> pathLock = fs.LockFile(LocalLockFileName(AFolder, AKind), false);
    if (!pathLock)
        return nullptr;
    const QString identity = LocalLockIdentityFileName(AFolder, AKind);
    std::unique_ptr<TFileLock> identityLock;
    if (!identity.isEmpty()) {
        identityLock = fs.LockFile(identity, false);
        if (!identityLock)
            return nullptr;
    }
    return std::make_unique<TLocalLock>(std::move(pathLock), std::move(identityLock));
}
