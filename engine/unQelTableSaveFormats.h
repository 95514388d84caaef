// The binary table formats: a table's records written into a period data
// file (".dax") and read back. Four formats exist, each named by the 8-byte
// signature in front of its body; only "By columns v3" is written by the
// program, the other three stay readable (and writable, for tests and tools).
//
// Every body starts with the key text in plain (the database identifier, or
// empty when the table has qtoDoNotEncrypt or no database identifier), is
// compressed with zlib and, under a non-empty key, enciphered with AES
// (engine/cuCryptoUtils.h) keyed by that text.
//
// Readers decode at once (no column is left deferred), bound everything
// they read by the bytes present (a count that does not fit raises
// "Invalid file structure" before anything is allocated; inflated blocks are
// capped at 2 GiB) and raise Exception with the texts "Invalid file
// structure", "Too many records" and "Invalid file format", the column
// codec's own texts, the localized "File belongs to another database", or
// the stream's and zlib's errors for data cut short. A reader that fails
// part-way leaves the records it appended before the failing one.
//
// Not thread-safe: a format object works on one table on the user interface
// thread; the class operations (content identifiers) keep no state.
#pragma once

#include "engine/unQelTableDescriptors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

class QIODevice;

// Signatures.
constexpr quint64 ByRowsFormatVersion = 0x06216586;
constexpr quint64 ByColumnsFormatVersion = 0x71A43CD1;
constexpr quint64 ByColumnsV2FormatVersion = 0x32763CD1;
constexpr quint64 ByColumnsV3FormatVersion = 0x33765844;

// The texts of the readers' errors (not translated).
QString InvalidFileStructureText(); // "Invalid file structure"
QString TooManyRecordsText(); // "Too many records"
QString InvalidFileFormatText(); // "Invalid file format"

// "By rows": the header as a knot text, then per record the field index,
// a type code and the value written by the field itself.
class TQelByRowsTableSaveFormat : public TQelTableSaveFormat
{
public:
    explicit TQelByRowsTableSaveFormat(TQelTable* ATable)
        : TQelTableSaveFormat(ATable)
    {
    }
    static const TQelTableSaveFormatClass* FormatClass();
    static QString GetContentIDFromStream(QIODevice& AStream);

    QString ClassName() const override { return QStringLiteral("TQelByRowsTableSaveFormat"); }
    quint64 GetVersion() const override { return ByRowsFormatVersion; }
    QString GetDescription() const override { return QStringLiteral("By rows"); }
    void LoadFromStream(
        QIODevice& AStream, int& ACreatedInAppVersionMajor, int& ACreatedInAppVersionMinor) override;
    void SaveToStream(QIODevice& AStream, const TDatePeriod& APeriod) override;
};

// "By columns": the header as a knot text, then one column per stored field,
// texts as indexes into one string table of the file.
class TQelByColumnsTableSaveFormat : public TQelTableSaveFormat
{
public:
    explicit TQelByColumnsTableSaveFormat(TQelTable* ATable)
        : TQelTableSaveFormat(ATable)
    {
    }
    static const TQelTableSaveFormatClass* FormatClass();
    static QString GetContentIDFromStream(QIODevice& AStream);

    QString ClassName() const override { return QStringLiteral("TQelByColumnsTableSaveFormat"); }
    quint64 GetVersion() const override { return ByColumnsFormatVersion; }
    QString GetDescription() const override { return QStringLiteral("By columns"); }
    void LoadFromStream(
        QIODevice& AStream, int& ACreatedInAppVersionMajor, int& ACreatedInAppVersionMinor) override;
    void SaveToStream(QIODevice& AStream, const TDatePeriod& APeriod) override;
};

// A format with a 16-byte digest (the first half of a SHA-256) in front of
// its payload; readers check it ("Invalid file structure" when it differs).
class TQelCRCCheckingTableSaveFormat : public TQelTableSaveFormat
{
public:
    using TQelTableSaveFormat::TQelTableSaveFormat;
};

// "By columns v2": a header record and per stored field its own column and
// string table; the whole payload enciphered with an IV taken from its
// digest.
class TQelByColumnsV2TableSaveFormat : public TQelCRCCheckingTableSaveFormat
{
public:
    explicit TQelByColumnsV2TableSaveFormat(TQelTable* ATable)
        : TQelCRCCheckingTableSaveFormat(ATable)
    {
    }
    static const TQelTableSaveFormatClass* FormatClass();
    static QString GetContentIDFromStream(QIODevice& AStream);

    QString ClassName() const override { return QStringLiteral("TQelByColumnsV2TableSaveFormat"); }
    quint64 GetVersion() const override { return ByColumnsV2FormatVersion; }
    QString GetDescription() const override { return QStringLiteral("By columns v2"); }
    void LoadFromStream(
        QIODevice& AStream, int& ACreatedInAppVersionMajor, int& ACreatedInAppVersionMinor) override;
    void SaveToStream(QIODevice& AStream, const TDatePeriod& APeriod) override;
};

// "By columns v3", the written format: the key in plain, a digest of the
// rest, then blocks (header, one per stored field) each enciphered with an
// IV derived from its own content, so equal records give equal bytes.
class TQelByColumnsV3TableSaveFormat : public TQelCRCCheckingTableSaveFormat
{
public:
    explicit TQelByColumnsV3TableSaveFormat(TQelTable* ATable)
        : TQelCRCCheckingTableSaveFormat(ATable)
    {
    }
    static const TQelTableSaveFormatClass* FormatClass();
    static QString GetContentIDFromStream(QIODevice& AStream);

    QString ClassName() const override { return QStringLiteral("TQelByColumnsV3TableSaveFormat"); }
    quint64 GetVersion() const override { return ByColumnsV3FormatVersion; }
    QString GetDescription() const override { return QStringLiteral("By columns v3"); }
    void LoadFromStream(
        QIODevice& AStream, int& ACreatedInAppVersionMajor, int& ACreatedInAppVersionMinor) override;
    void SaveToStream(QIODevice& AStream, const TDatePeriod& APeriod) override;
};

// Registers the four formats in the process-wide registry, in the order
// By rows, By columns, v2, v3; a second call adds nothing.
void RegisterTableSaveFormats();

// Whether the current record of ATable belongs to a file of APeriod: both
// bounds 0 takes every record; otherwise a record with a data-file date
// inside the period (inclusive, 0 bounds open), or a record without a date
// when the period is open-ended (Finish 0).
bool CurrentRecordInPeriod(TQelTable& ATable, const TDatePeriod& APeriod);

// The standard comma text of a list: items joined by ",", an item that is
// empty or holds a character up to space, a comma or a double quote written
// in double quotes with inner quotes doubled; and its reverse (items also
// end at blanks outside quotes).
QString StringsToCommaText(const QStringList& AItems);
QStringList CommaTextToStrings(const QString& AText);
