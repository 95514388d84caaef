#include "common/cuLocalLocks.h"

#include "common/cuFileSystem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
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

QString LocalLockFolder()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QDir::tempPath() + QStringLiteral("/quorvin-%1").arg(::getuid());
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    return folder;
}

QString LocalLockFileName(const QString& AFolder, const QString& AKind)
{
    const QString canonical = QFileInfo(AFolder).canonicalFilePath();
    return LocalLockFolder() + QStringLiteral("/quorvin-") + LocalLockName(canonical.isEmpty() ? AFolder : canonical)
        + u'.' + AKind + QStringLiteral(".lock");
}

std::unique_ptr<TFileLock> TryLocalLock(const QString& AFolder, const QString& AKind)
{
    return DefaultFileSystem().LockFile(LocalLockFileName(AFolder, AKind), false);
}
