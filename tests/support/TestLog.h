// A global log in a temporary folder whose lines the test reads back.
#pragma once

#include <QStringList>
#include <QTemporaryDir>

class TTestLog
{
public:
    TTestLog();
    ~TTestLog();
    // The lines written since creation or the last Clear, as "L;text"
    // (the time stamp cut off).
    QStringList Lines() const;
    void Clear();

private:
    QTemporaryDir FFolder;
    QString FFileName;
    qint64 FStart = 0;
};
