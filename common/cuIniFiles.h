// Settings files in the ini format: sections in square brackets and lines
// "key=value".
//
// Rules: section and key names compare case-insensitively; values are read
// trimmed, with one pair of enclosing quotes (double or single) removed; a
// line whose first non-blank character is ";" is a comment; there are no
// escapes. Every line the object does not change - comments, blank lines,
// unknown sections and keys, text before the first section - is kept byte
// for byte. Text is UTF-8 (a leading byte-order mark is kept).
//
// Every read looks at the file as it is on disk now, and every write reads
// the file, changes the one line and saves it at once: the new text goes to
// a temporary file in the same folder, is synced and renamed over the old
// file, so a reader never sees a partial file. A missing or unreadable file
// reads as empty: every read answers its default.
//
// Not thread-safe: one object is used on one thread. Two objects (or two
// processes) on one file do not lose each other's keys unless they write at
// the very same moment (the last rename wins).
#pragma once

#include "common/cuDateUtils.h"
#include "common/cuSysUtils.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// A write could not be done: a name or value that the format cannot hold,
// or a file that cannot be saved (the message names the file).
QUORVIN_DECLARE_EXCEPTION(EIniFileException, Exception)

class TIniFile
{
public:
    explicit TIniFile(const QString& AFileName);
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const QString& FileName() const { return FFileName; }
    // The mode the saved file gets: 0660 (shared data files) unless set
    // (0600 for a private settings file).
    uint32_t FileMode() const { return FFileMode; }
    void SetFileMode(uint32_t AMode) { FFileMode = AMode; }

    // The value, or ADefault when the section or the key is absent.
    QString ReadString(const QString& ASection, const QString& AIdent, const QString& ADefault) const;
    // Decimal, or hexadecimal with "$" or "0x"; ADefault for anything else.
    int ReadInteger(const QString& ASection, const QString& AIdent, int ADefault) const;
    // An integer value; any value other than 0 is true; ADefault when not a number.
    bool ReadBool(const QString& ASection, const QString& AIdent, bool ADefault) const;
    // "." as the decimal separator (a "," is accepted too).
    double ReadFloat(const QString& ASection, const QString& AIdent, double ADefault) const;
    // The form WriteDateTime writes ("yyyy.mm.dd hh:nn:ss.zzz"), a date
    // "yyyy.mm.dd" or "dd.mm.yyyy" with an optional time, or a plain number
    // of days; ADefault for anything else.
    TDateTime ReadDateTime(const QString& ASection, const QString& AIdent, TDateTime ADefault) const;

    // Writes "key=value" and saves the file at once. An existing key keeps
    // its place (its first occurrence is replaced); a new key goes after
    // the last key line of its section; a new section goes to the end.
    // Raises EIniFileException for a section name that is empty or holds
    // "]", a key that is empty, holds "=" or begins with ";" or "[", any
    // line break in the three texts, and when the file cannot be saved (the
    // old file is then unchanged).
    void WriteString(const QString& ASection, const QString& AIdent, const QString& AValue);
    void WriteInteger(const QString& ASection, const QString& AIdent, int AValue);
    // "1" or "0".
    void WriteBool(const QString& ASection, const QString& AIdent, bool AValue);
    void WriteFloat(const QString& ASection, const QString& AIdent, double AValue);
    void WriteDateTime(const QString& ASection, const QString& AIdent, TDateTime AValue);

    bool SectionExists(const QString& ASection) const;
    bool ValueExists(const QString& ASection, const QString& AIdent) const;
    // The key names of a section in file order (each once, first spelling).
    QStringList ReadSection(const QString& ASection) const;
    // The section names in file order (each once, first spelling).
    QStringList ReadSections() const;
    // "key=value" for each key of the section (values as ReadString gives them).
    QStringList ReadSectionValues(const QString& ASection) const;

    // Remove the key's lines / the section's header and its lines and save.
    // Nothing is written when there is nothing to remove.
    void DeleteKey(const QString& ASection, const QString& AIdent);
    void EraseSection(const QString& ASection);

    // Writes are saved at once; kept for callers written for buffered files.
    void UpdateFile() { }

private:
    QString FFileName;
    uint32_t FFileMode = 0660;
};
