/*
 * Small file and folder helpers for the tests; failures come back as an empty array or false.
 */
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <ftw.h>
#include <ostream>

QString TestDataPath(const QString& name)
{
    return qEnvironmentVariable("QUORVIN_TEST_DATA") + QLatin1Char('/') + name;
}

QByteArray ReadWholeFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool WriteWholeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write yields false and leaves the file truncated.
    return f.write(data) == data.size();
}

bool MakeOwnFolder(const QString& path)
{
    // mkpath succeeds on an existing folder too, so that folder is still set to 0700.
    return QDir().mkpath(path)
        && QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

void RemoveTreeBytes(const QByteArray& APath)
{
    if (APath.isEmpty())
        return;
    // Returning 0 keeps the walk going past any failed remove; the FTW_DEPTH flag hands each
    // folder over after its contents.
    const auto remove = [](const char* AName, const struct stat*, int, FTW*) {
        ::remove(AName);
        return 0;
    };
    ::nftw(APath.constData(), remove, 16, FTW_DEPTH | FTW_PHYS);
}
