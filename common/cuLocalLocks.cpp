#include "common/cuLocalLocks.h"

#include "common/cuFileSystem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MaxPlainLockNameBytes = 150;

} // namespace

QString LocalLockName(const QString& APath)
{
    QString name = APath;
    name.remove(u'/');
    name.remove(u'\\');
    name.remove(u':');
    if (name.toUtf8().size() <= MaxPlainLockNameBytes)
        return name;
    // The first 150 bytes of whole characters (a surrogate pair is one).
    QString head;
    int bytes = 0;
    for (int i = 0; i < name.size(); ++i) {
        const int step = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const int size = int(name.mid(i, step).toUtf8().size());
        if (bytes + size > MaxPlainLockNameBytes)
            break;
        head += name.mid(i, step);
        bytes += size;
        i += step - 1;
    }
    const QByteArray digest = QCryptographicHash::hash(APath.toUtf8(), QCryptographicHash::Sha256);
    return head + u'-' + QString::fromLatin1(digest.toHex());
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
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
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

QString LocalLockFileName(const QString& AFolder, const QString& AKind)
{
    const QString canonical = QFileInfo(AFolder).canonicalFilePath();
    return LocalLockFolder() + QStringLiteral("/quorvin-")
        + LocalLockName(canonical.isEmpty() ? AFolder : canonical) + u'.' + AKind + QStringLiteral(".lock");
}

std::unique_ptr<TFileLock> TryLocalLock(const QString& AFolder, const QString& AKind)
{
    return DefaultFileSystem().LockFile(LocalLockFileName(AFolder, AKind), false);
}
