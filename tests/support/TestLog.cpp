/*
 * Writes the global log into a temporary folder; Lines reads it back from the offset Clear last
 * recorded, and the destructor frees the global log.
 */
#include "support/TestLog.h"

#include "common/cuLog.h"

#include <QFile>

TTestLog::TTestLog()
{
    FFileName = TLog::CreateMajor(FFolder.filePath(QStringLiteral("test.txt")), 0, 0).FileName();
}

TTestLog::~TTestLog()
{
    FreeGlobalLog();
}

QStringList TTestLog::Lines() const
{
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    data = data.mid(qMax<qint64>(FStart, 3));
    QStringList lines;
    // Lines are split on CRLF with empty ones dropped, and section keeps each line's fields from
    // the third on.
    for (const QString& line : QString::fromUtf8(data).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        lines.append(line.section(QLatin1Char(';'), 2));
    return lines;
}

void TTestLog::Clear()
{
    FStart = QFile(FFileName).size();
}
