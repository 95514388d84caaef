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

// Makes the folder (when missing) one only this user may enter (0700), as
// a runtime folder ($XDG_RUNTIME_DIR) must be for the program to keep its
// per-computer locks there; false on failure.
bool MakeOwnFolder(const QString& path);

// Removes the folder APath (its bytes) and all it holds, names that are no
// UTF-8 too (which QDir, and so QTemporaryDir, passes by); a link is
// removed, never followed. Nothing when it is not there.
void RemoveTreeBytes(const QByteArray& APath);

// Lets GoogleTest print QString values in failure messages.
void PrintTo(const QString& s, std::ostream* os);
