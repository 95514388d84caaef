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

// Puts a symbolic link to ATarget in place of the folder APath in one step
// (renameat2 RENAME_EXCHANGE), as a user racing the program would: the
// folder itself goes on under APath + ".real". False when it cannot.
bool ExchangeFolderForLink(const QString& APath, const QString& ATarget);

// Lets GoogleTest print QString values in failure messages.
void PrintTo(const QString& s, std::ostream* os);
