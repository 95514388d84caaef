// The column codec: one column of a table as a compact, self-describing
// byte block, and the primitive encoders (bijective varints, zigzag, UTF-8
// strings, bit masks, string tables) that the binary table formats share.
//
// Stateless and thread-safe as long as each device is used by one thread
// (the texts of its errors follow the interface's language, chosen at start).
//
// Errors: every failure raises. Malformed data raises Exception with one of
// the texts below; a stream that ends early raises EReadError ("Stream read
// error"); a device that takes fewer bytes than written raises EWriteError;
// an index outside the string table raises EListError. After a failed read
// the device's position is unspecified and the outputs are not filled. A
// writer checks its values before it writes; only a failing device can
// leave part of a block written (blocks reach the device in pieces).
//
// Readers expect a random-access device (QBuffer, QFile): every count read
// is checked against the bytes left before anything is allocated.
#pragma once

#include "common/cuCurrency.h"
#include "common/cuDateUtils.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class QIODevice;

// The texts of the codec's errors, in the interface's language.
QString SerializeUnknownVersionText(); // "Unknown format version"
QString SerializeCorruptedText(); // "... or damaged data"
QString SerializeValueOutOfRangeText(); // "Value out of range"

// Version written at offset 0 of every column block.
constexpr int32_t ColumnBlockVersion = 256;

// Flags of a column block header.
enum TColumnBlockFlag : uint32_t {
    cbfHasNulls = 1, // a null mask of count bits follows the count
    cbfAllNull = 2, // every cell is null; nothing follows the count
    cbfAllEmpty = 4, // every non-null cell holds its kind's empty value
    cbfIndexed = 8, // texts are indexes into an outside string table
    cbfAllWhole = 16, // every non-null number is written as a whole number
    cbfWholeMask = 32, // a mask tells which numbers are written whole
    cbfAscending = 64, // dates are differences from the previous one
    cbfSeconds = 128, // times count seconds (otherwise minutes)
};

// The largest number of cells a column block may hold, in both directions:
// blocks that are all null or all empty carry no bytes per cell, so this
// bounds what a damaged count can make a reader allocate.
constexpr int MaxColumnCellCount = 1 << 24;

// Primitive encoders. Readers take bytes from the device's position.
void WriteVarUInt(QIODevice& AStream, uint32_t AValue);
uint32_t ReadVarUInt(QIODevice& AStream);
void WriteVarUInt64(QIODevice& AStream, uint64_t AValue);
uint64_t ReadVarUInt64(QIODevice& AStream);
void WriteZigZag(QIODevice& AStream, int32_t AValue);
int32_t ReadZigZag(QIODevice& AStream);
void WriteZigZag64(QIODevice& AStream, int64_t AValue);
int64_t ReadZigZag64(QIODevice& AStream);
// Varint byte count of the UTF-8 form, then the bytes.
void WriteUtf8String(QIODevice& AStream, const QString& AValue);
QString ReadUtf8String(QIODevice& AStream);
// ceil(n/8) bytes, element i in bit (i AND 7) of byte (i SHR 3).
void WriteBoolMask(QIODevice& AStream, const std::vector<bool>& AValues);
std::vector<bool> ReadBoolMask(QIODevice& AStream, int ACount);
// Varint n, then the mask.
void WriteBoolMaskWithCount(QIODevice& AStream, const std::vector<bool>& AValues);
std::vector<bool> ReadBoolMaskWithCount(QIODevice& AStream);
// Varint count, then each string.
void WriteStringTable(QIODevice& AStream, const QStringList& AStrings);
QStringList ReadStringTable(QIODevice& AStream);

// A decoded column: one value per cell, and the null flags (empty when the
// block had no null mask; every flag True when it was all null). Null cells
// hold the kind's default value.
template <class T> struct TColumnValues
{
    std::vector<T> Values;
    std::vector<bool> Nulls;
};

// Texts to their positions in a string table; shared by the columns of one
// table file. Case-sensitive.
using TStringDictionary = QHash<QString, int>;

// Column writers. ANulls is empty (no nulls) or has one flag per value
// (True = null); any other length raises EListError.
void WriteBoolColumn(QIODevice& AStream, const std::vector<bool>& AValues);
void WriteIntegerColumn(
    QIODevice& AStream, const std::vector<int32_t>& AValues, const std::vector<bool>& ANulls);
void WriteFloatColumn(
    QIODevice& AStream, const std::vector<double>& AValues, const std::vector<bool>& ANulls);
void WriteCurrencyColumn(
    QIODevice& AStream, const std::vector<Currency>& AValues, const std::vector<bool>& ANulls);
// Whole days are kept (the day number, truncated).
void WriteDateColumn(
    QIODevice& AStream, const std::vector<TDateTime>& AValues, const std::vector<bool>& ANulls);
// The time of day is kept, to the second with ASeconds, else to the minute.
void WriteTimeColumn(QIODevice& AStream, const std::vector<TDateTime>& AValues,
    const std::vector<bool>& ANulls, bool ASeconds);
// Texts written into the block.
void WriteStringArray(QIODevice& AStream, const std::vector<QString>& ATexts);
// Texts written as positions in AStringTable; new texts are appended to the
// table and entered in ADictionary.
void WriteIndexedStringColumn(QIODevice& AStream, const std::vector<QString>& ATexts,
    QStringList& AStringTable, TStringDictionary& ADictionary);

// Column readers.
TColumnValues<bool> ReadBoolColumn(QIODevice& AStream);
TColumnValues<int32_t> ReadIntegerColumn(QIODevice& AStream);
TColumnValues<double> ReadFloatColumn(QIODevice& AStream);
TColumnValues<Currency> ReadCurrencyColumn(QIODevice& AStream);
TColumnValues<TDateTime> ReadDateColumn(QIODevice& AStream);
TColumnValues<TDateTime> ReadTimeColumn(QIODevice& AStream);
TColumnValues<QString> ReadStringArray(QIODevice& AStream);
TColumnValues<QString> ReadIndexedStringColumn(QIODevice& AStream, const QStringList& AStringTable);
