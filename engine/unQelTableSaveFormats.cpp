/*
 * Reads and writes a table's records in four file layouts: one by rows and three by columns (by
 * columns, v2, v3). A registry maps a leading 64-bit little-endian version number to a format
 * class. Saving walks the rows of a date period under a read guard, writes a header (database
 * identifier, table name, program name and version, field list), then the field data, compresses
 * it with zlib and, when the table yields a key, enciphers it with that key. Loading reads the key
 * text, deciphers and inflates, applies the header to check or adopt the database identifier and
 * to resolve fields by name, then adds records under a load guard. Each format also derives a
 * content identifier by hashing the stored bytes that follow its header.
 */
#include "engine/unQelTableSaveFormats.h"

#include "common/cuFileSystem.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuUtils.h"
#include "engine/cuCryptoUtils.h"
#include "engine/cuSerialize.h"
#include "engine/cuStreams.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelTransactions.h"

#include <QBuffer>
#include <QtEndian>
#include <functional>

// Message of the exception Check raises whenever a length, count, digest or end-of-data test on
// file bytes fails.
QString InvalidFileStructureText()
{
    return QStringLiteral("Invalid file structure");
}

// Raised by CheckRecordCount when a header's record count reaches 2^31 and so cannot be held in an
// int.
QString TooManyRecordsText()
{
    return QStringLiteral("Too many records");
}

// Raised by GetContentIDFromFile when the file's leading version maps to another format, or this
// format has no content-identifier reader.
QString InvalidFileFormatText()
{
    return QStringLiteral("Invalid file format");
}

namespace {

// Raised by ApplyHeader when the file's identifier differs from the non-empty identifier of the
// table's database; it holds English and Russian text for GetLocalizedString.
inline constexpr TLocalizedText SFileBelongsToAnotherDataBase { u"File belongs to another database",
    u"Файл принадлежит другой базе данных" };

// Bodies are handled in memory; this bounds what one file may make a reader
// hold (a table file is far smaller).
constexpr int64_t MaxBodySize = kMaxInflatedSize;

// Marked noreturn, so code after a call to it needs no value to return.
[[noreturn]] void RaiseInvalidStructure()
{
    throw Exception(InvalidFileStructureText());
}

// All structural tests on file bytes go through here, so a failed length or count test surfaces as
// one Exception instead of a read past the data.
void Check(bool ACondition)
{
    if (!ACondition)
        RaiseInvalidStructure();
}

// --- Fixed-size integers (little-endian).

template <class T> void WriteFixed(QIODevice& AStream, T AValue)
{
    // Encodes T in little-endian order whatever the host order is; for example qint32 258 becomes
    // the bytes 02 01 00 00.
    char bytes[sizeof(T)];
    qToLittleEndian<T>(AValue, bytes);
    WriteExact(AStream, bytes, sizeof(T));
}

template <class T> T ReadFixed(QIODevice& AStream)
{
    // Reads sizeof(T) bytes through ReadExact and decodes them little-endian, the inverse of
    // WriteFixed.
    char bytes[sizeof(T)];
    ReadExact(AStream, bytes, sizeof(T));
    return qFromLittleEndian<T>(bytes);
}

int64_t Left(QIODevice& AStream)
{
    // Bytes still readable from the position; lengths taken from a file are compared with this
    // before a buffer is allocated, so a corrupt count cannot make a reader allocate beyond the
    // data.
    return AStream.bytesAvailable();
}

// str32: a signed 32-bit byte count, then the UTF-8 bytes.
void WriteStr32(QIODevice& AStream, const QString& AText)
{
    // The count is in UTF-8 bytes, not characters: a three-letter Cyrillic word writes 6, then six
    // bytes.
    const QByteArray bytes = AText.toUtf8();
    WriteFixed<qint32>(AStream, qint32(bytes.size()));
    WriteExact(AStream, bytes.constData(), bytes.size());
}

QString ReadStr32(QIODevice& AStream)
{
    const qint32 count = ReadFixed<qint32>(AStream);
    // A negative count, or one larger than what remains, is rejected before the buffer is
    // allocated.
    Check(count >= 0 && count <= Left(AStream));
    QByteArray bytes(count, Qt::Uninitialized);
    ReadExact(AStream, bytes.data(), count);
    return QString::fromUtf8(bytes);
}

// The bytes from the stream's position to its end.
QByteArray ReadRest(QIODevice& AStream)
{
    // Bounded by MaxBodySize before allocation; everything left becomes the result and the stream
    // ends up at its end.
    Check(Left(AStream) <= MaxBodySize);
    QByteArray bytes(qsizetype(Left(AStream)), Qt::Uninitialized);
    ReadExact(AStream, bytes.data(), bytes.size());
    return bytes;
}

QByteArray ReadBytes(QIODevice& AStream, int64_t ACount)
{
    // A zero count yields an empty array; a negative one or one beyond the remaining bytes is a
    // structural error.
    Check(ACount >= 0 && ACount <= Left(AStream));
    QByteArray bytes(qsizetype(ACount), Qt::Uninitialized);
    ReadExact(AStream, bytes.data(), ACount);
    return bytes;
}

// --- zlib, in memory.

QByteArray Deflate(const QByteArray& AData)
{
    // Empty input gives empty output without calling CompressStream, so an empty part is stored as
    // zero bytes and Inflate maps it back to empty.
    if (AData.isEmpty())
        return QByteArray();
    // QBuffer takes a pointer to a modifiable array, hence the local copy of the const input.
    QByteArray source = AData;
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    QByteArray result;
    QBuffer out(&result);
    out.open(QIODevice::WriteOnly);
    CompressStream(in, out);
    return result;
}

QByteArray Inflate(const QByteArray& AData)
{
    // Empty input stays empty; otherwise DecompressStream is given kMaxInflatedSize as its limit
    // on output.
    if (AData.isEmpty())
        return QByteArray();
    QByteArray source = AData;
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    QByteArray result;
    QBuffer out(&result);
    out.open(QIODevice::WriteOnly);
    DecompressStream(in, out, kMaxInflatedSize);
    return result;
}

// --- Ciphers.

QByteArray Encipher(const QByteArray& APlain, const QString& AKey, const TCipherIV& AIV, bool AWriteIV)
{
    QByteArray plain = APlain;
    QBuffer in(&plain);
    in.open(QIODevice::ReadOnly);
    QByteArray result;
    QBuffer out(&result);
    out.open(QIODevice::WriteOnly);
    // AWriteIV decides whether EncryptStream puts the IV in front of the cipher text; the by-rows,
    // by-columns and v2 writers ask for it, while v3 stores its IV in the block itself.
    EncryptStream(in, out, AKey, AWriteIV, AIV);
    return result;
}

// AIV given: the bytes are cipher text only; otherwise the IV is their first
// 16 bytes.
QByteArray Decipher(const QByteArray& ACipher, const QString& AKey, const std::optional<TCipherIV>& AIV)
{
    QByteArray cipher = ACipher;
    QBuffer in(&cipher);
    in.open(QIODevice::ReadOnly);
    QByteArray result;
    QBuffer out(&result);
    out.open(QIODevice::WriteOnly);
    DecryptStream(in, out, AKey, AIV);
    return result;
}

TCipherIV IVFrom(const QByteArray& ABytes, int AOffset)
{
    // Copies CipherBlockSize bytes from AOffset into an IV; callers pass a hash result or a v3
    // block already checked to hold at least CipherBlockSize bytes.
    TCipherIV iv {};
    for (int i = 0; i < CipherBlockSize; ++i)
        iv[size_t(i)] = uint8_t(ABytes.at(AOffset + i));
    return iv;
}

// --- Tables.

QString KeyOf(TQelTable& ATable)
{
    // The key is the database identifier; an empty key means the payload is not enciphered, which
    // happens with qtoDoNotEncrypt, with no database, or with an empty identifier.
    if (ATable.Options().Contains(qtoDoNotEncrypt) || !ATable.DataBase())
        return QString();
    return ATable.DataBase()->DataBaseID();
}

QString DataBaseIDOf(TQelTable& ATable)
{
    // Unlike KeyOf this ignores qtoDoNotEncrypt, so an unenciphered file still records which
    // database it belongs to.
    return ATable.DataBase() ? ATable.DataBase()->DataBaseID() : QString();
}

bool IsStored(const TQelField* AField)
{
    // A field is written or read only when it exists, holds data and lacks foNoStore; a nullptr
    // from a header name the table lacks counts as not stored, so its data is skipped on load.
    return AField && AField->IsDataField() && !AField->HasOption(foNoStore);
}

// The stored data fields in field-list order ("ID" first).
std::vector<TQelField*> StoredFields(TQelTable& ATable)
{
    std::vector<TQelField*> result;
    for (int i = 0; i < ATable.DataFieldCount(); ++i)
        if (IsStored(ATable.DataFields(i)))
            result.push_back(ATable.DataFields(i));
    return result;
}

QStringList NamesOf(const std::vector<TQelField*>& AFields)
{
    QStringList names;
    for (TQelField* field : AFields)
        names.append(field->FieldName());
    return names;
}

// The rows written for the period, in table order.
std::vector<int> RowsToWrite(TQelTable& ATable, const TDatePeriod& APeriod)
{
    // The current record is moved to each row because CurrentRecordInPeriod reads the date of the
    // current record; the cursor is left on the last row examined, and an empty table gives an
    // empty list.
    std::vector<int> rows;
    const int count = ATable.RecordCount();
    rows.reserve(size_t(count));
    for (int row = 0; row < count; ++row) {
        ATable.SetCurrentRecordIndex(row);
        if (CurrentRecordInPeriod(ATable, APeriod))
            rows.push_back(row);
    }
    return rows;
}

std::vector<bool> RowFlags(TQelTable& ATable, const std::vector<int>& ARows)
{
    // One flag per table row, true for rows being written; for example 5 records with rows {1, 3}
    // give false, true, false, true, false.
    std::vector<bool> flags(size_t(ATable.RecordCount()), false);
    for (int row : ARows)
        flags[size_t(row)] = true;
    return flags;
}

// The read bracket of the table for a scope; the cursor row comes back.
class TReadGuard
{
public:
    // BeginRead here and EndRead in the destructor bracket each save, also when a writer throws.
    explicit TReadGuard(TQelTable& ATable)
        : FTable(ATable)
    {
        FTable.BeginRead();
    }
    ~TReadGuard() { FTable.EndRead(); }
    // A copy would call EndRead twice for one BeginRead.
    TReadGuard(const TReadGuard&) = delete;
    TReadGuard& operator=(const TReadGuard&) = delete;

private:
    TQelTable& FTable;
};

// Loading raised and notifications held while a reader appends records, so
// that reading writes no transactions, journal entries or defaults.
class TLoadGuard
{
public:
    // Notifications are locked before loading begins and released after it ends, in reverse order.
    explicit TLoadGuard(TQelTable& ATable)
        : FTable(ATable)
    {
        FTable.LockNotifies();
        FTable.BeginLoading();
    }
    ~TLoadGuard()
    {
        FTable.EndLoading();
        try {
            FTable.UnlockNotifies(true);
        } catch (...) {
        }
    }
    TLoadGuard(const TLoadGuard&) = delete;
    TLoadGuard& operator=(const TLoadGuard&) = delete;

private:
    TQelTable& FTable;
};

// --- Headers.

struct THeader
{
    QString DataBaseID;
    QString TableName;
    QString AppName;
    QString AppVersion;
    QString Fields;
    // Only filled from v2 and v3 header records; in the two older formats the count follows the
    // knot header text in the main block.
    qint64 RecordCount = 0;
};

// The header of the two older formats: a knot element named after the
// table, without indents or line breaks.
QString KnotHeaderText(TQelTable& ATable, const QStringList& AFieldNames)
{
    // The DataBaseID entry is only written when the identifier is not empty, so ApplyHeader skips
    // its check on load.
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(ATable.TableName());
    const QString dataBaseID = DataBaseIDOf(ATable);
    if (!dataBaseID.isEmpty())
        knot->WriteStr(QStringLiteral("DataBaseID"), dataBaseID);
    knot->WriteStr(QStringLiteral("AppName"), QelAppName());
    knot->WriteStr(QStringLiteral("AppVersion"), QelAppVersion());
    knot->WriteStr(QStringLiteral("Fields"), StringsToCommaText(AFieldNames));
    knot->SetTreeStyle(nsNoIndents | nsNoReturns);
    return knot->AsText();
}

THeader ParseKnotHeader(const QString& AText)
{
    // The element name carries the table name; text the knot cannot parse sets ksInvalidStructure
    // and is rejected by Check.
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(QString());
    knot->SetAsText(AText);
    Check(!(knot->State() & ksInvalidStructure));
    THeader header;
    header.DataBaseID = knot->ReadStr(u"DataBaseID");
    header.TableName = knot->Name();
    header.AppName = knot->ReadStr(u"AppName");
    header.AppVersion = knot->ReadStr(u"AppVersion");
    header.Fields = knot->ReadStr(u"Fields");
    return header;
}

THeader RecordHeader(TQelTable& ATable, const QStringList& AFieldNames, qint64 ARecordCount)
{
    THeader header;
    // The field list is the comma text of the stored field names, read back by CommaTextToStrings.
    header.DataBaseID = DataBaseIDOf(ATable);
    header.TableName = ATable.TableName();
    header.AppName = QelAppName();
    header.AppVersion = QelAppVersion();
    header.Fields = StringsToCommaText(AFieldNames);
    header.RecordCount = ARecordCount;
    return header;
}

// The header record of v2 and v3: five texts and the record count.
QByteArray WriteHeaderRecord(const THeader& AHeader)
{
    // The order of the five strings and the zig-zag count is the layout on file and must match
    // ReadHeaderRecord.
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    WriteUtf8String(stream, AHeader.DataBaseID);
    WriteUtf8String(stream, AHeader.TableName);
    WriteUtf8String(stream, AHeader.AppName);
    WriteUtf8String(stream, AHeader.AppVersion);
    WriteUtf8String(stream, AHeader.Fields);
    WriteZigZag64(stream, AHeader.RecordCount);
    return bytes;
}

THeader ReadHeaderRecord(const QByteArray& ABytes)
{
    // Reads in WriteHeaderRecord's order; bytes after the count are ignored, and the count itself
    // is validated later by CheckRecordCount.
    QByteArray bytes = ABytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    THeader header;
    header.DataBaseID = ReadUtf8String(stream);
    header.TableName = ReadUtf8String(stream);
    header.AppName = ReadUtf8String(stream);
    header.AppVersion = ReadUtf8String(stream);
    header.Fields = ReadUtf8String(stream);
    header.RecordCount = ReadZigZag64(stream);
    return header;
}

void CheckRecordCount(qint64 ACount)
{
    // Negative counts are structural errors and counts from 2^31 upwards get their own message:
    // 2147483647 passes, 2147483648 raises Too many records.
    Check(ACount >= 0);
    if (ACount >= (qint64(1) << 31))
        throw Exception(TooManyRecordsText());
}

// Applies a header to the table: the database identifier (adopted or
// checked), the program version, and the listed fields resolved by name
// (nullptr for a name the table does not have).
std::vector<TQelField*> ApplyHeader(TQelTable& ATable, const THeader& AHeader, int& AMajor, int& AMinor)
{
    // No check happens when the file has no identifier or the table has no database; a database
    // with no identifier yet takes the file's, so the first load binds it.
    if (TQelDataBase* dataBase = ATable.DataBase(); dataBase && !AHeader.DataBaseID.isEmpty()) {
        if (dataBase->DataBaseID().isEmpty())
            dataBase->SetDataBaseID(AHeader.DataBaseID);
        else if (dataBase->DataBaseID() != AHeader.DataBaseID)
            throw Exception(GetLocalizedString(SFileBelongsToAnotherDataBase));
    }
    // An unparseable version string reports 0.0 rather than failing the load.
    if (!ParseVersion(AHeader.AppVersion, AMajor, AMinor)) {
        AMajor = 0;
        AMinor = 0;
    }
    std::vector<TQelField*> fields;
    // Fields are resolved by name and keep the file's order, so column order and by-rows indexes
    // follow the file even if the table's own field order differs.
    for (const QString& name : CommaTextToStrings(AHeader.Fields))
        fields.push_back(ATable.FieldByName(name));
    return fields;
}

// --- Records of the column formats.

// One listed field's stored data: its column bytes and the string table
// they index; absent when the file holds no column for it.
struct TFieldColumn
{
    // False lets the v2 and v3 readers report an empty field entry; AppendColumnRecords rejects
    // that only for fields the table stores.
    bool Present = false;
    QByteArray Column;
    QStringList Strings;
};

// Decodes the columns given by ANextColumn (called once per listed field,
// in order; it checks the framing) and appends one record per identifier.
void AppendColumnRecords(TQelTable& ATable, const std::vector<TQelField*>& AFields, qint64 ARecordCount,
    const std::function<TFieldColumn(int AIndex)>& ANextColumn)
{
    // With zero records this returns before ANextColumn is called, so no column bytes are read;
    // the v3 writer writes no field blocks then, and the v2 reader checks the end only for a
    // positive count.
    if (ARecordCount == 0)
        return;
    // The first listed field must be the table's ID field, because its column supplies each
    // record's identifier.
    Check(!AFields.empty() && AFields[0] == static_cast<TQelField*>(ATable.ID()));
    std::vector<std::vector<Variant>> values(AFields.size());
    for (size_t i = 0; i < AFields.size(); ++i) {
        // ANextColumn is called for every listed field, stored or not, so the stream also moves
        // past columns this table does not use.
        TFieldColumn column = ANextColumn(int(i));
        if (!IsStored(AFields[i]))
            continue;
        Check(column.Present);
        QBuffer stream(&column.Column);
        stream.open(QIODevice::ReadOnly);
        // Each decoded column must hold one value per record: with 3 records anything but 3 values
        // is a structural error.
        AFields[i]->ReadColumn(stream, column.Strings, values[i], {});
        Check(qint64(values[i].size()) == ARecordCount);
    }
    // All columns are decoded before the load guard is taken, so a malformed column is rejected
    // before any record is added.
    TLoadGuard loading(ATable);
    const bool singleRecord = ATable.Options().Contains(qtoSingleRecordTable);
    for (qint64 row = 0; row < ARecordCount; ++row) {
        const Variant& id = values[0][size_t(row)];
        // A single-record table reuses its one record for each row, so later rows overwrite
        // earlier ones; otherwise each row is appended with the ID column's value, a null ID
        // giving a default TID.
        if (singleRecord && ATable.RecordCount() > 0) {
            ATable.SetCurrentRecordIndex(0);
            ATable.Edit();
        } else {
            ATable.AppendWithID(id.IsNull() ? TID() : id.AsString());
        }
        try {
            // Starting at 1 skips the ID column already used, and the ID test covers the ID listed
            // again later; null values are not set, leaving the field as Append or Edit left it.
            for (size_t i = 1; i < AFields.size(); ++i)
                if (IsStored(AFields[i]) && AFields[i] != static_cast<TQelField*>(ATable.ID())
                    && !values[i][size_t(row)].IsNull())
                    AFields[i]->SetAsVariant(values[i][size_t(row)]);
            ATable.Post();
        } catch (...) {
            // Cancel undoes this row's Append or Edit before the exception is rethrown; rows
            // already posted stay in the table.
            ATable.Cancel();
            throw;
        }
    }
}

// A column and a string table written by a field (its own, or a shared one).
QByteArray WriteFieldColumn(
    TQelField* AField, const std::vector<bool>& AFlags, TStringDictionary& ADictionary, QStringList& AStrings)
{
    // The field writes its values for the flagged rows; its strings go to AStrings through
    // ADictionary, which the by-columns writer shares across fields and v2 and v3 create per
    // field.
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    AField->WriteColumn(stream, AFlags, ADictionary, AStrings);
    return bytes;
}

QByteArray WriteStrings(const QStringList& AStrings)
{
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    WriteStringTable(stream, AStrings);
    return bytes;
}

QStringList ReadStrings(QByteArray ABytes)
{
    // An empty array, which Inflate returns for an empty block, means no strings and skips
    // ReadStringTable.
    if (ABytes.isEmpty())
        return QStringList();
    QBuffer stream(&ABytes);
    stream.open(QIODevice::ReadOnly);
    return ReadStringTable(stream);
}

// --- Blocks of the older formats: a count, then that many compressed bytes.

QByteArray ReadInt32Block(QIODevice& AStream)
{
    // Used by the by-rows format, whose block counts are fixed 4-byte little-endian integers.
    const qint32 count = ReadFixed<qint32>(AStream);
    Check(count >= 0 && count <= Left(AStream));
    return ReadBytes(AStream, count);
}

QByteArray ReadZigZagBlock(QIODevice& AStream)
{
    // Used by the by-columns and v2 formats, whose block counts are zig-zag encoded.
    const int32_t count = ReadZigZag(AStream);
    Check(count >= 0 && count <= Left(AStream));
    return ReadBytes(AStream, count);
}

void WriteZigZagBlock(QIODevice& AStream, const QByteArray& APlain)
{
    // The count written is the compressed size; empty input writes a zero count and no bytes.
    const QByteArray compressed = Deflate(APlain);
    WriteZigZag(AStream, int32_t(compressed.size()));
    WriteExact(AStream, compressed.constData(), compressed.size());
}

// The payload of the two older formats after the key: deciphered with the
// IV in front when the key is not empty.
QByteArray OldPayload(QIODevice& AStream, const QString& AKey)
{
    // All remaining bytes are taken, so the payload must be the last thing in the stream.
    QByteArray rest = ReadRest(AStream);
    if (AKey.isEmpty())
        return rest;
    return Decipher(rest, AKey, std::nullopt);
}

void WriteOldPayload(QIODevice& AStream, const QString& AKey, const QByteArray& APayload)
{
    // The IV comes from DefaultDataFileIV and is written in front of the cipher text, which the
    // nullopt IV in OldPayload relies on.
    if (AKey.isEmpty())
        WriteExact(AStream, APayload.constData(), APayload.size());
    else {
        const QByteArray cipher = Encipher(APayload, AKey, DefaultDataFileIV(), true);
        WriteExact(AStream, cipher.constData(), cipher.size());
    }
}

// The two blocks of an older format's payload, inflated; the payload must be
// used up.
void ReadTwoBlocks(QByteArray APayload, bool AInt32Counts, QByteArray& AMain, QByteArray& AStrings)
{
    // AInt32Counts picks fixed 4-byte counts (by rows) or zig-zag counts (by columns); bytes after
    // the second block are an error, and inflation happens only once both blocks are framed.
    QBuffer payload(&APayload);
    payload.open(QIODevice::ReadOnly);
    const QByteArray main = AInt32Counts ? ReadInt32Block(payload) : ReadZigZagBlock(payload);
    const QByteArray strings = AInt32Counts ? ReadInt32Block(payload) : ReadZigZagBlock(payload);
    Check(payload.atEnd());
    AMain = Inflate(main);
    AStrings = Inflate(strings);
}

// A file of an older format opened for reading: the key in front read, the
// two blocks inflated, and the main block's stream past the header text that
// leads it. AReadText reads the format's texts.
struct TTwoBlocksFile
{
    // The key text is read before the payload because deciphering needs it; the header text is
    // then read from the inflated main block, leaving Stream at the record count.
    template <class TReadText> TTwoBlocksFile(QIODevice& AStream, bool AByRows, TReadText AReadText)
    {
        const QString key = AReadText(AStream);
        ReadTwoBlocks(OldPayload(AStream, key), AByRows, Main, StringData);
        Stream.setBuffer(&Main);
        Stream.open(QIODevice::ReadOnly);
        HeaderText = AReadText(Stream);
    }

    // Main is declared before Stream, so members are destroyed in reverse order and Main outlives
    // the QBuffer that points to it.
    QByteArray Main;
    QByteArray StringData;
    QBuffer Stream;
    QString HeaderText;
};

// --- By rows.

// Type codes of the by-rows format.
constexpr int RowCodeSameAsPrevious = 2;

// Skips the value of a type code that no field reads.
void SkipRowValue(QIODevice& AStream, int ATypeCode)
{
    // Codes 8, 16, 32 and 64 skip 1, 2, 4 and 8 bytes; 108, 116 and 132 first read a 1-, 2- or
    // 4-byte length and skip that many bytes; any other code is taken to have no bytes.
    int64_t size = 0;
    switch (ATypeCode) {
    case 8:
        size = 1;
        break;
    case 16:
        size = 2;
        break;
    case 32:
        size = 4;
        break;
    case 64:
        size = 8;
        break;
    case 108:
        size = ReadFixed<quint8>(AStream);
        break;
    case 116:
        size = ReadFixed<quint16>(AStream);
        break;
    case 132:
        size = ReadFixed<quint32>(AStream);
        break;
    default:
        return;
    }
    // The skip length is checked against the remaining bytes before seeking.
    Check(size <= Left(AStream));
    AStream.seek(AStream.pos() + size);
}

QStringList ReadStr32List(QByteArray ABytes)
{
    QStringList result;
    if (ABytes.isEmpty())
        return result;
    QBuffer stream(&ABytes);
    stream.open(QIODevice::ReadOnly);
    const qint32 count = ReadFixed<qint32>(stream);
    // Each entry takes at least its 4-byte length, so a count of 10 needs at least 40 remaining
    // bytes; the 64-bit product keeps a large count from overflowing the test.
    Check(count >= 0 && int64_t(count) * 4 <= Left(stream));
    result.reserve(count);
    for (qint32 i = 0; i < count; ++i)
        result.append(ReadStr32(stream));
    return result;
}

// --- v3 blocks.

// zz64 count + zlib of each part.
QByteArray Parts(const std::vector<QByteArray>& AParts)
{
    // Each part is deflated alone; an empty part writes a zero count that ReadParts inflates back
    // to empty, so the number of parts survives a round trip.
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    for (const QByteArray& part : AParts) {
        const QByteArray compressed = Deflate(part);
        WriteZigZag64(stream, compressed.size());
        WriteExact(stream, compressed.constData(), compressed.size());
    }
    return bytes;
}

std::vector<QByteArray> ReadParts(QByteArray AContent)
{
    // Reads count and byte pairs until the content ends, so the number of parts is what the writer
    // put there; callers check it (one for the header, zero or two for a field).
    std::vector<QByteArray> parts;
    QBuffer stream(&AContent);
    stream.open(QIODevice::ReadOnly);
    while (!stream.atEnd()) {
        const int64_t count = ReadZigZag64(stream);
        Check(count >= 0 && count <= Left(stream));
        parts.push_back(Inflate(ReadBytes(stream, count)));
    }
    return parts;
}

void WriteV3Block(QIODevice& AStream, const QString& AKey, const QByteArray& APlain)
{
    // The IV is the first CipherBlockSize bytes of the plain block's hash, so the same block under
    // the same key gives the same stored bytes; it is written ahead of the bytes, even without a
    // key, and the length counts both.
    const TCipherIV iv = IVFrom(HashBytes(APlain), 0);
    const QByteArray bytes = AKey.isEmpty() ? APlain : Encipher(APlain, AKey, iv, false);
    WriteZigZag64(AStream, int64_t(CipherBlockSize) + bytes.size());
    WriteExact(AStream, iv.data(), CipherBlockSize);
    WriteExact(AStream, bytes.constData(), bytes.size());
}

// The stored block (its length and bytes) as it lies in the file.
QByteArray ReadV3StoredBlock(QIODevice& AStream)
{
    // A stored block shorter than an IV is rejected; the returned bytes still begin with the IV.
    const int64_t length = ReadZigZag64(AStream);
    Check(length >= CipherBlockSize && length <= Left(AStream));
    return ReadBytes(AStream, length);
}

QByteArray V3BlockContent(const QByteArray& AStored, const QString& AKey)
{
    // Drops the IV prefix; with a key, that prefix is the IV used to decipher the rest.
    const QByteArray bytes = AStored.mid(CipherBlockSize);
    if (AKey.isEmpty())
        return bytes;
    return Decipher(bytes, AKey, IVFrom(AStored, 0));
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers

bool CurrentRecordInPeriod(TQelTable& ATable, const TDatePeriod& APeriod)
{
    // Start and Finish both zero mean no filter; a record with a zero data-file date is kept only
    // when Finish is zero, otherwise TDatePeriod::Contains decides.
    if (APeriod.Start == 0 && APeriod.Finish == 0)
        return true;
    const TDateTime date = ATable.CurrentDataFileDate();
    if (date == 0)
        return APeriod.Finish == 0;
    return APeriod.Contains(date);
}

QString StringsToCommaText(const QStringList& AItems)
{
    // An item is quoted when empty or when it holds a blank or control character, a comma or a
    // quote, and inner quotes are doubled: items a, b c and an empty one give a,"b c","".
    QString result;
    for (qsizetype i = 0; i < AItems.size(); ++i) {
        if (i > 0)
            result += u',';
        const QString& item = AItems.at(i);
        bool quote = item.isEmpty();
        for (QChar c : item)
            if (c.unicode() <= u' ' || c == u',' || c == u'"') {
                quote = true;
                break;
            }
        if (quote) {
            QString quoted = item;
            quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            result += u'"' + quoted + u'"';
        } else
            result += item;
    }
    return result;
}

// Blanks (codes 1 to 32) around items are skipped; an unquoted item ends at a blank or comma, a
// quoted one at a lone quote, a doubled quote giving one; a trailing comma adds an empty item, so
// a,b, gives a, b and an empty string, and empty text gives an empty list.
QStringList CommaTextToStrings(const QString& AText)
{
    QStringList result;
    const qsizetype n = AText.size();
    qsizetype p = 0;
    auto blank
        = [&](qsizetype i) { return i < n && AText.at(i).unicode() >= 1 && AText.at(i).unicode() <= u' '; };
    while (blank(p))
        ++p;
    while (p < n) {
        QString item;
        if (AText.at(p) == u'"') {
            ++p;
            while (p < n) {
                if (AText.at(p) == u'"') {
                    if (p + 1 < n && AText.at(p + 1) == u'"') {
                        item += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += AText.at(p++);
            }
        } else {
            const qsizetype start = p;
            while (p < n && AText.at(p).unicode() > u' ' && AText.at(p) != u',')
                ++p;
            item = AText.mid(start, p - start);
        }
        result.append(item);
        while (blank(p))
            ++p;
        if (p < n && AText.at(p) == u',') {
            if (p + 1 == n)
                result.append(QString());
            do
                ++p;
            while (blank(p));
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Registry

const TQelTableSaveFormatClass* TQelTableSaveFormats::GetFromStream(QIODevice& AStream) const
{
    // Consumes the 8-byte little-endian version number, leaving the stream at the format's own
    // data; FindByVersion decides the result for an unknown version.
    return FindByVersion(ReadFixed<quint64>(AStream));
}

const TQelTableSaveFormatClass* TQelTableSaveFormats::GetFromFile(const QString& AFileName) const
{
    // The file is read into memory with MaxBodySize as the limit, although only its first 8 bytes
    // are looked at.
    QByteArray bytes = DefaultFileSystem().ReadFile(AFileName, MaxBodySize);
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    return GetFromStream(stream);
}

QString TQelTableSaveFormatClass::GetContentIDFromFile(const QString& AFileName) const
{
    QByteArray bytes = DefaultFileSystem().ReadFile(AFileName, MaxBodySize);
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    // The stream goes through GetFromStream first, so GetContentIDFromStream starts right after
    // the version number.
    if (TableSaveFormats().GetFromStream(stream) != this || !GetContentIDFromStream)
        throw Exception(InvalidFileFormatText());
    return GetContentIDFromStream(stream);
}

const TQelTableSaveFormatClass* TQelByRowsTableSaveFormat::FormatClass()
{
    // A function-local static gives each format one class object whose address the registry
    // compares; it holds the name, a factory, the version read by GetFromStream, a display name
    // and the content-identifier reader.
    static const TQelTableSaveFormatClass cls { QStringLiteral("TQelByRowsTableSaveFormat"),
        [](TQelTable* ATable) -> std::unique_ptr<TQelTableSaveFormat> {
            return std::make_unique<TQelByRowsTableSaveFormat>(ATable);
        },
        ByRowsFormatVersion, QStringLiteral("By rows"), &TQelByRowsTableSaveFormat::GetContentIDFromStream };
    return &cls;
}

const TQelTableSaveFormatClass* TQelByColumnsTableSaveFormat::FormatClass()
{
    // Built like the by-rows class, with ByColumnsFormatVersion.
    static const TQelTableSaveFormatClass cls { QStringLiteral("TQelByColumnsTableSaveFormat"),
        [](TQelTable* ATable) -> std::unique_ptr<TQelTableSaveFormat> {
            return std::make_unique<TQelByColumnsTableSaveFormat>(ATable);
        },
        ByColumnsFormatVersion, QStringLiteral("By columns"),
        &TQelByColumnsTableSaveFormat::GetContentIDFromStream };
    return &cls;
}

const TQelTableSaveFormatClass* TQelByColumnsV2TableSaveFormat::FormatClass()
{
    // Built like the by-rows class, with ByColumnsV2FormatVersion.
    static const TQelTableSaveFormatClass cls { QStringLiteral("TQelByColumnsV2TableSaveFormat"),
        [](TQelTable* ATable) -> std::unique_ptr<TQelTableSaveFormat> {
            return std::make_unique<TQelByColumnsV2TableSaveFormat>(ATable);
        },
        ByColumnsV2FormatVersion, QStringLiteral("By columns v2"),
        &TQelByColumnsV2TableSaveFormat::GetContentIDFromStream };
    return &cls;
}

const TQelTableSaveFormatClass* TQelByColumnsV3TableSaveFormat::FormatClass()
{
    // Built like the by-rows class, with ByColumnsV3FormatVersion.
    static const TQelTableSaveFormatClass cls { QStringLiteral("TQelByColumnsV3TableSaveFormat"),
        [](TQelTable* ATable) -> std::unique_ptr<TQelTableSaveFormat> {
            return std::make_unique<TQelByColumnsV3TableSaveFormat>(ATable);
        },
        ByColumnsV3FormatVersion, QStringLiteral("By columns v3"),
        &TQelByColumnsV3TableSaveFormat::GetContentIDFromStream };
    return &cls;
}

void RegisterTableSaveFormats()
{
    // Each class is added only when the registry lacks that pointer, so repeated calls add no
    // duplicates; the array order is the order of addition.
    const TQelTableSaveFormatClass* classes[]
        = { TQelByRowsTableSaveFormat::FormatClass(), TQelByColumnsTableSaveFormat::FormatClass(),
              TQelByColumnsV2TableSaveFormat::FormatClass(), TQelByColumnsV3TableSaveFormat::FormatClass() };
    TQelTableSaveFormats& formats = TableSaveFormats();
    for (const TQelTableSaveFormatClass* cls : classes) {
        bool registered = false;
        for (int i = 0; i < formats.Count(); ++i)
            registered = registered || formats.Items(i) == cls;
        if (!registered)
            formats.Add(cls);
    }
}

// ---------------------------------------------------------------------------
// By rows

void TQelByRowsTableSaveFormat::SaveToStream(QIODevice& AStream, const TDatePeriod& APeriod)
{
    TQelTable& table = *FTable;
    const QString key = KeyOf(table);
    // Every field is listed in the header, stored or not, so a record's field index is the table's
    // field order; the 16-bit field count cannot exceed 65535.
    const int fieldCount = table.FieldCount();
    if (fieldCount > 0xFFFF)
        throw Exception(QStringLiteral("Too many fields"));
    QStringList names;
    for (int i = 0; i < fieldCount; ++i)
        names.append(table.Fields(i)->FieldName());
    // 255 fields use 1-byte indexes and 256 use 2-byte ones; the reader derives the same width
    // from the count on file.
    const bool wideIndexes = fieldCount >= 256;

    QByteArray data;
    QBuffer dataStream(&data);
    dataStream.open(QIODevice::WriteOnly);
    QStringList strings;
    TStringDictionary dictionary;
    {
        TReadGuard read(table);
        // Main block: str32 header text, 8-byte record count, 16-bit field count, then per record
        // a 16-bit value count and that many index, code and value entries.
        WriteStr32(dataStream, KnotHeaderText(table, names));
        const std::vector<int> rows = RowsToWrite(table, APeriod);
        WriteFixed<qint64>(dataStream, qint64(rows.size()));
        WriteFixed<quint16>(dataStream, quint16(fieldCount));
        QByteArray record;
        QBuffer recordStream(&record);
        QByteArray value;
        QBuffer valueStream(&value);
        // Minus one until a record is written, so the first record never uses the same-as-previous
        // code.
        int previous = -1;
        for (int row : rows) {
            table.SetCurrentRecordIndex(row);
            record.clear();
            recordStream.open(QIODevice::WriteOnly | QIODevice::Truncate);
            quint16 count = 0;
            for (int i = 0; i < fieldCount; ++i) {
                TQelField* field = table.Fields(i);
                // Null values and false booleans are left out; on load those fields stay as Append
                // or Edit left them.
                if (!IsStored(field) || field->IsNull())
                    continue;
                if (auto* boolean = dynamic_cast<TQelBooleanField*>(field); boolean && !boolean->Value())
                    continue;
                // The code stays same-as-previous with no value bytes when the field equals its
                // value in the previous written row; otherwise WriteRowValue sets the code and
                // writes the bytes, adding strings to the shared table through dictionary.
                int code = RowCodeSameAsPrevious;
                value.clear();
                if (previous < 0 || !field->SameValueAs(previous)) {
                    valueStream.open(QIODevice::WriteOnly | QIODevice::Truncate);
                    field->WriteRowValue(valueStream, strings, code, dictionary);
                    valueStream.close();
                }
                if (wideIndexes)
                    WriteFixed<quint16>(recordStream, quint16(i));
                else
                    WriteFixed<quint8>(recordStream, quint8(i));
                WriteFixed<quint8>(recordStream, quint8(code));
                WriteExact(recordStream, value.constData(), value.size());
                ++count;
            }
            recordStream.close();
            // For example a record with two written fields puts 2, then its two entries.
            WriteFixed<quint16>(dataStream, count);
            WriteExact(dataStream, record.constData(), record.size());
            previous = row;
        }
    }
    dataStream.close();

    QByteArray stringData;
    QBuffer stringStream(&stringData);
    stringStream.open(QIODevice::WriteOnly);
    // String table: a 4-byte count, then str32 texts, read back by ReadStr32List.
    WriteFixed<qint32>(stringStream, qint32(strings.size()));
    for (const QString& text : strings)
        WriteStr32(stringStream, text);
    stringStream.close();

    QByteArray payload;
    QBuffer payloadStream(&payload);
    payloadStream.open(QIODevice::WriteOnly);
    // Each block is deflated and preceded by its 4-byte compressed size, the layout ReadInt32Block
    // expects.
    for (const QByteArray* part : { &data, &stringData }) {
        const QByteArray compressed = Deflate(*part);
        WriteFixed<qint32>(payloadStream, qint32(compressed.size()));
        WriteExact(payloadStream, compressed.constData(), compressed.size());
    }
    payloadStream.close();

    // The key text goes ahead of the payload, so the reader knows whether to decipher and with
    // what.
    WriteStr32(AStream, key);
    WriteOldPayload(AStream, key, payload);
}

void TQelByRowsTableSaveFormat::LoadFromStream(
    QIODevice& AStream, int& ACreatedInAppVersionMajor, int& ACreatedInAppVersionMinor)
{
    TQelTable& table = *FTable;
    // true selects 4-byte block counts; ReadStr32 reads both the key and the header text.
    TTwoBlocksFile file(AStream, true, ReadStr32);
    const QStringList strings = ReadStr32List(file.StringData);
    QBuffer& stream = file.Stream;
    const std::vector<TQelField*> fields = ApplyHeader(
        table, ParseKnotHeader(file.HeaderText), ACreatedInAppVersionMajor, ACreatedInAppVersionMinor);
    const qint64 recordCount = ReadFixed<qint64>(stream);
    CheckRecordCount(recordCount);
    // The index width follows the writer's field count, not this table's, so files from a table
    // with another field set still parse.
    const int totalFieldCount = ReadFixed<quint16>(stream);
    const bool wideIndexes = totalFieldCount >= 256;
    // Every record takes at least its two-byte value count.
    Check(recordCount * 2 <= Left(stream));

    TLoadGuard loading(table);
    const bool singleRecord = table.Options().Contains(qtoSingleRecordTable);
    int previous = -1;
    for (qint64 r = 0; r < recordCount; ++r) {
        const int valueCount = ReadFixed<quint16>(stream);
        // Each entry takes at least two bytes (index and code), so a value count needing more than
        // what remains is rejected.
        Check(int64_t(valueCount) * 2 <= Left(stream));
        if (singleRecord && table.RecordCount() > 0) {
            table.SetCurrentRecordIndex(0);
            table.Edit();
        } else
            table.Append();
        try {
            for (int v = 0; v < valueCount; ++v) {
                const int index = wideIndexes ? ReadFixed<quint16>(stream) : ReadFixed<quint8>(stream);
                const int code = ReadFixed<quint8>(stream);
                // Indexes past the header's field list are rejected; fields the table lacks
                // resolve to nullptr and their values are skipped.
                Check(index < int(fields.size()));
                TQelField* field = fields[size_t(index)];
                const bool usable = IsStored(field);
                if (code == RowCodeSameAsPrevious) {
                    // Same-as-previous needs a record loaded earlier in this call; with previous
                    // at minus one the file is invalid.
                    Check(previous >= 0);
                    if (usable)
                        field->CopyValueFrom(previous);
                } else if (usable)
                    field->ReadRowValue(stream, code, strings);
                else
                    SkipRowValue(stream, code);
            }
            table.Post();
        } catch (...) {
            table.Cancel();
            throw;
        }
        // The table index of the record just posted, which CopyValueFrom uses for the next
        // record's same-as-previous values.
        previous = table.CurrentRecordIndex();
    }
}

namespace {

// The content identifier of a two-block file: the hash of the main block
// after its leading text, then the hash of the strings block.
QString TwoBlocksContentID(TTwoBlocksFile& AFile)
{
    // The file's Stream is already past the header text, so the database identifier and program
    // version do not affect the result; the counts, records and strings do.
    QBuffer strings(&AFile.StringData);
    strings.open(QIODevice::ReadOnly);
    return HashStreamHex(AFile.Stream) + HashStreamHex(strings);
}

} // namespace

QString TQelByRowsTableSaveFormat::GetContentIDFromStream(QIODevice& AStream)
{
    TTwoBlocksFile file(AStream, true, ReadStr32);
    return TwoBlocksContentID(file);
}

// ---------------------------------------------------------------------------
// By columns

namespace {

// The body of a by-columns file, written while the table is read-guarded:
// AWrite gets the stream, the stored fields, the records of the period and
// their flags.
template <class TWrite>
QByteArray WriteColumnsBody(TQelTable& ATable, const TDatePeriod& APeriod, TWrite AWrite)
{
    // The field list is taken before the read guard, and AWrite runs inside it, so all columns see
    // the same rows and flags.
    const std::vector<TQelField*> fields = StoredFields(ATable);
    QByteArray body;
    QBuffer stream(&body);
    stream.open(QIODevice::WriteOnly);
    {
        TReadGuard read(ATable);
        const std::vector<int> rows = RowsToWrite(ATable, APeriod);
        AWrite(stream, fields, rows, RowFlags(ATable, rows));
    }
    stream.close();
    return body;
}

} // namespace

void TQelByColumnsTableSaveFormat::SaveToStream(QIODevice& AStream, const TDatePeriod& APeriod)
{
    TQelTable& table = *FTable;
    const QString key = KeyOf(table);
    QStringList strings;
    TStringDictionary dictionary;
    const QByteArray main = WriteColumnsBody(table, APeriod,
        [&](QIODevice& AMain, const std::vector<TQelField*>& AFields, const std::vector<int>& ARows,
            const std::vector<bool>& AFlags) {
            // Main block: header text, zig-zag record count, then per stored field an 8-byte
            // length and the column bytes; one string table and dictionary serve all columns.
            WriteUtf8String(AMain, KnotHeaderText(table, NamesOf(AFields)));
            WriteZigZag64(AMain, int64_t(ARows.size()));
            for (TQelField* field : AFields) {
                const QByteArray column = WriteFieldColumn(field, AFlags, dictionary, strings);
                WriteFixed<qint64>(AMain, column.size());
                WriteExact(AMain, column.constData(), column.size());
            }
        });

    QByteArray payload;
    QBuffer payloadStream(&payload);
    payloadStream.open(QIODevice::WriteOnly);
    WriteZigZagBlock(payloadStream, main);
    WriteZigZagBlock(payloadStream, WriteStrings(strings));
    payloadStream.close();

    // The key uses WriteUtf8String here, not str32 as in by rows, matching ReadUtf8String in the
    // reader.
    WriteUtf8String(AStream, key);
    WriteOldPayload(AStream, key, payload);
}

void TQelByColumnsTableSaveFormat::LoadFromStream(
    QIODevice& AStream, int& ACreatedInAppVersionMajor, int& ACreatedInAppVersionMinor)
{
    TQelTable& table = *FTable;
    TTwoBlocksFile file(AStream, false, ReadUtf8String);
    const QStringList strings = ReadStrings(file.StringData);
    QBuffer& stream = file.Stream;
    const std::vector<TQelField*> fields = ApplyHeader(
        table, ParseKnotHeader(file.HeaderText), ACreatedInAppVersionMajor, ACreatedInAppVersionMinor);
    const qint64 recordCount = ReadZigZag64(stream);
    CheckRecordCount(recordCount);
    AppendColumnRecords(table, fields, recordCount, [&](int AIndex) {
        const qint64 length = ReadFixed<qint64>(stream);
        // The ID column must not be empty while other columns may be; each column gets the one
        // shared string table.
        Check(AIndex == 0 ? length > 0 : length >= 0);
        TFieldColumn column;
        column.Column = ReadBytes(stream, length);
        column.Strings = strings;
        column.Present = true;
        return column;
    });
}

QString TQelByColumnsTableSaveFormat::GetContentIDFromStream(QIODevice& AStream)
{
    TTwoBlocksFile file(AStream, false, ReadUtf8String);
    return TwoBlocksContentID(file);
}

// ---------------------------------------------------------------------------
// By columns v2

void TQelByColumnsV2TableSaveFormat::SaveToStream(QIODevice& AStream, const TDatePeriod& APeriod)
{
    TQelTable& table = *FTable;
    const QString key = KeyOf(table);
    const QByteArray body = WriteColumnsBody(table, APeriod,
        [&](QIODevice& ABody, const std::vector<TQelField*>& AFields, const std::vector<int>& ARows,
            const std::vector<bool>& AFlags) {
            // Header record in its own compressed block, then per stored field an 8-byte length
            // and either nothing or two compressed blocks, column then string table; each field
            // has its own strings and dictionary.
            WriteZigZagBlock(
                ABody, WriteHeaderRecord(RecordHeader(table, NamesOf(AFields), qint64(ARows.size()))));
            for (TQelField* field : AFields) {
                QStringList strings;
                TStringDictionary dictionary;
                const QByteArray column = WriteFieldColumn(field, AFlags, dictionary, strings);
                QByteArray fieldData;
                if (!column.isEmpty() || !strings.isEmpty()) {
                    QBuffer fieldStream(&fieldData);
                    fieldStream.open(QIODevice::WriteOnly);
                    WriteZigZagBlock(fieldStream, column);
                    WriteZigZagBlock(fieldStream, WriteStrings(strings));
                }
                // A field that wrote no column and no strings gets a zero length and no bytes.
                WriteFixed<qint64>(ABody, fieldData.size());
                WriteExact(ABody, fieldData.constData(), fieldData.size());
            }
        });
    // The first CipherBlockSize bytes of the body's hash lead the payload as a digest, and the
    // next CipherBlockSize bytes become the IV, so the IV follows the content.
    const QByteArray digest = HashBytes(body);
    const QByteArray payload = digest.left(CipherBlockSize) + body;

    WriteUtf8String(AStream, key);
    // With a key the digest is enciphered with the body and the IV is written in front, which
    // V2Payload reads back through OldPayload.
    if (key.isEmpty())
        WriteExact(AStream, payload.constData(), payload.size());
    else {
        const QByteArray cipher = Encipher(payload, key, IVFrom(digest, CipherBlockSize), true);
        WriteExact(AStream, cipher.constData(), cipher.size());
    }
}

namespace {

// The v2 payload after the key, deciphered, with its digest checked; the
// stream is left after the digest.
QByteArray V2Payload(QIODevice& AStream, const QString& AKey)
{
    // The digest is recomputed over everything after its CipherBlockSize bytes and compared; a
    // body that does not match is a structural error.
    QByteArray payload = OldPayload(AStream, AKey);
    Check(payload.size() >= CipherBlockSize);
    Check(HashBytes(payload.mid(CipherBlockSize)).left(CipherBlockSize) == payload.left(CipherBlockSize));
    return payload;
}

} // namespace

void TQelByColumnsV2TableSaveFormat::LoadFromStream(
    QIODevice& AStream, int& ACreatedInAppVersionMajor, int& ACreatedInAppVersionMinor)
{
    TQelTable& table = *FTable;
    const QString key = ReadUtf8String(AStream);
    QByteArray payload = V2Payload(AStream, key);
    QBuffer stream(&payload);
    stream.open(QIODevice::ReadOnly);
    // Skips the digest; the header block follows it.
    stream.seek(CipherBlockSize);
    const THeader header = ReadHeaderRecord(Inflate(ReadZigZagBlock(stream)));
    const std::vector<TQelField*> fields
        = ApplyHeader(table, header, ACreatedInAppVersionMajor, ACreatedInAppVersionMinor);
    CheckRecordCount(header.RecordCount);
    AppendColumnRecords(table, fields, header.RecordCount, [&](int AIndex) {
        const qint64 length = ReadFixed<qint64>(stream);
        Check(AIndex == 0 ? length > 0 : length >= 0);
        QByteArray fieldData = ReadBytes(stream, length);
        TFieldColumn column;
        // An empty entry leaves Present false, which AppendColumnRecords accepts only for fields
        // the table does not store.
        if (!fieldData.isEmpty()) {
            QBuffer fieldStream(&fieldData);
            fieldStream.open(QIODevice::ReadOnly);
            column.Column = Inflate(ReadZigZagBlock(fieldStream));
            column.Strings = ReadStrings(Inflate(ReadZigZagBlock(fieldStream)));
            Check(fieldStream.atEnd());
            column.Present = true;
        }
        return column;
    });
    // With zero records the field entries are never read, so the end check applies only when
    // records were loaded.
    if (header.RecordCount > 0)
        Check(stream.atEnd());
}

QString TQelByColumnsV2TableSaveFormat::GetContentIDFromStream(QIODevice& AStream)
{
    // Skips the key and the header block without comparing the digest; the identifier is the hash
    // of the field entries that follow.
    const QString key = ReadUtf8String(AStream);
    QByteArray payload = OldPayload(AStream, key);
    QBuffer stream(&payload);
    stream.open(QIODevice::ReadOnly);
    Check(payload.size() >= CipherBlockSize);
    stream.seek(CipherBlockSize);
    ReadZigZagBlock(stream);
    return HashStreamHex(stream);
}

// ---------------------------------------------------------------------------
// By columns v3

void TQelByColumnsV3TableSaveFormat::SaveToStream(QIODevice& AStream, const TDatePeriod& APeriod)
{
    TQelTable& table = *FTable;
    const QString key = KeyOf(table);
    // Each block has its own IV and cipher; the header is a one-part block and each field block
    // holds two parts, or none when the field wrote nothing; no field blocks follow when no rows
    // are written.
    const QByteArray blocks = WriteColumnsBody(table, APeriod,
        [&](QIODevice& ABlocks, const std::vector<TQelField*>& AFields, const std::vector<int>& ARows,
            const std::vector<bool>& AFlags) {
            WriteV3Block(ABlocks, key,
                Parts({ WriteHeaderRecord(RecordHeader(table, NamesOf(AFields), qint64(ARows.size()))) }));
            if (!ARows.empty())
                for (TQelField* field : AFields) {
                    QStringList strings;
                    TStringDictionary dictionary;
                    const QByteArray column = WriteFieldColumn(field, AFlags, dictionary, strings);
                    if (column.isEmpty() && strings.isEmpty())
                        WriteV3Block(ABlocks, key, QByteArray());
                    else
                        WriteV3Block(ABlocks, key, Parts({ column, WriteStrings(strings) }));
                }
        });
    WriteUtf8String(AStream, key);
    // The file holds the key, the first CipherBlockSize bytes of the hash of the blocks as stored
    // (after enciphering), then the blocks.
    const QByteArray digest = HashBytes(blocks).left(CipherBlockSize);
    WriteExact(AStream, digest.constData(), digest.size());
    WriteExact(AStream, blocks.constData(), blocks.size());
}

void TQelByColumnsV3TableSaveFormat::LoadFromStream(
    QIODevice& AStream, int& ACreatedInAppVersionMajor, int& ACreatedInAppVersionMinor)
{
    TQelTable& table = *FTable;
    const QString key = ReadUtf8String(AStream);
    // The digest covers the stored blocks, so it is checked before anything is deciphered or
    // inflated.
    const QByteArray digest = ReadBytes(AStream, CipherBlockSize);
    QByteArray blocks = ReadRest(AStream);
    Check(HashBytes(blocks).left(CipherBlockSize) == digest);
    QBuffer stream(&blocks);
    stream.open(QIODevice::ReadOnly);
    const std::vector<QByteArray> headerParts = ReadParts(V3BlockContent(ReadV3StoredBlock(stream), key));
    // The header block must hold exactly one part.
    Check(headerParts.size() == 1);
    const THeader header = ReadHeaderRecord(headerParts[0]);
    const std::vector<TQelField*> fields
        = ApplyHeader(table, header, ACreatedInAppVersionMajor, ACreatedInAppVersionMinor);
    CheckRecordCount(header.RecordCount);
    // The index is unused: v3 field blocks simply follow one another, each framed by its own
    // length.
    AppendColumnRecords(table, fields, header.RecordCount, [&](int) {
        const std::vector<QByteArray> parts = ReadParts(V3BlockContent(ReadV3StoredBlock(stream), key));
        // Zero parts mark a field that wrote nothing; two parts are the column and its string
        // table; any other count is invalid.
        Check(parts.empty() || parts.size() == 2);
        TFieldColumn column;
        if (parts.size() == 2) {
            column.Column = parts[0];
            column.Strings = ReadStrings(parts[1]);
            column.Present = true;
        }
        return column;
    });
    // Every block must be used up; with zero records only the header block may be present.
    Check(stream.atEnd());
}

QString TQelByColumnsV3TableSaveFormat::GetContentIDFromStream(QIODevice& AStream)
{
    // Skips the key, the digest and the header block without checking or deciphering them; the
    // identifier is the hash of the stored field blocks, enciphered form included.
    ReadUtf8String(AStream);
    ReadBytes(AStream, CipherBlockSize);
    ReadV3StoredBlock(AStream);
    return HashStreamHex(AStream);
}
