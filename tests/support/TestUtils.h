// Small helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Path of a file under tests/data.
QString TestDataPath(const QString& name);

// Whole content of a file; empty when it cannot be read.
QByteArray ReadWholeFile(const QString& path);

// Writes the bytes to the file, replacing it; false on failure.
bool WriteWholeFile(const QString& path, const QByteArray& data);

// Lets GoogleTest print QString values in failure messages.
void PrintTo(const QString& s, std::ostream* os);
