#include "TestUtils.h"

#include <QFile>
#include <cstdio>
#include <fcntl.h>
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
    return f.write(data) == data.size();
}

bool ExchangeFolderForLink(const QString& APath, const QString& ATarget)
{
    const QString real = APath + QStringLiteral(".real");
    if (!QFile::link(ATarget, real))
        return false;
    return ::renameat2(AT_FDCWD, QFile::encodeName(APath).constData(), AT_FDCWD,
               QFile::encodeName(real).constData(), RENAME_EXCHANGE)
        == 0;
}

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
