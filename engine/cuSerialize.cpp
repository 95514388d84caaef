/*
 * Reads and writes a compact binary form of single values and of table columns over QIODevice
 * streams. Primitives over the buffered TStreamReader and TStreamWriter encode varints, zig-zag
 * integers, UTF-8 texts, bit masks and little-endian raw words. Each column block starts with a
 * version word, a flag word, a cell count and an optional null mask. Typed bodies follow: the
 * numbers shared by floats and currencies, day deltas for dates, and centred minutes or seconds
 * for times. The public functions each wrap one operation in WriteBlock or ReadBlock. Readers
 * check counts against the remaining bytes before they allocate, and raise localized exceptions
 * for unknown versions, damaged data or out-of-range values.
 */
#include "engine/cuSerialize.h"

#include "common/cuLocalization.h"
#include "engine/cuStreams.h"
#include "engine/cuTable.h"

#include <QIODevice>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
// Each message is an English and Russian pair, resolved through GetLocalizedString when raised.
inline constexpr TLocalizedText SUnknownVersion { u"Unknown format version", u"Неизвестная версия формата" };
inline constexpr TLocalizedText SCorrupted { u"Unknown format version or damaged data",
    u"Неизвестная версия формата или поврежденные данные" };
inline constexpr TLocalizedText SValueOutOfRange { u"Value out of range", u"Значение вне диапазона" };
} // namespace

QString SerializeUnknownVersionText()
{
    return GetLocalizedString(SUnknownVersion);
}

QString SerializeCorruptedText()
{
    return GetLocalizedString(SCorrupted);
}

QString SerializeValueOutOfRangeText()
{
    return GetLocalizedString(SValueOutOfRange);
}

namespace {

[[noreturn]] void RaiseUnknownVersion()
{
    throw Exception(SerializeUnknownVersionText());
}

[[noreturn]] void RaiseCorrupted()
{
    throw Exception(SerializeCorruptedText());
}

[[noreturn]] void RaiseOutOfRange()
{
    throw Exception(SerializeValueOutOfRangeText());
}

// ---- primitives over the buffered reader and writer ----

void PutVarUInt64(TStreamWriter& W, uint64_t v)
{
    // Each continuation byte carries 7 bits plus its top bit, and the rest is reduced by one. For
    // example, 300 becomes 172 and then 1, and 128 becomes 128 and then 0, so every value has
    // exactly one encoding.
    while (v >= 128) {
        W.WriteByte(static_cast<uint8_t>((v & 127) | 128));
        v = (v >> 7) - 1;
    }
    W.WriteByte(static_cast<uint8_t>(v));
}

// Reads a varint of at most AMaxBytes bytes whose value is at most AMax.
// Each byte adds its whole value (top bit included) at its shift, so the
// sum can pass 64 bits before the limit check: it is kept in 128 bits.
uint64_t GetVarUIntLimited(TStreamReader& R, int AMaxBytes, uint64_t AMax)
{
    unsigned __int128 sum = 0;
    int shift = 0;
    for (int i = 0;; ++i) {
        // The byte limit is checked before each read, so a run of continuation bytes raises out of
        // range instead of reading on.
        if (i == AMaxBytes)
            RaiseOutOfRange();
        const uint8_t b = R.ReadByte();
        sum += static_cast<unsigned __int128>(b) << shift;
        if (b < 128)
            break;
        shift += 7;
    }
    if (sum > AMax)
        RaiseOutOfRange();
    return static_cast<uint64_t>(sum);
}

uint32_t GetVarUInt(TStreamReader& R)
{
    // Five bytes suffice for any 32-bit value in this encoding, and the sum must also fit 32 bits.
    return static_cast<uint32_t>(GetVarUIntLimited(R, 5, std::numeric_limits<uint32_t>::max()));
}

uint64_t GetVarUInt64(TStreamReader& R)
{
    // Ten bytes reach a shift of 63; the 128-bit sum lets the final limit test catch overflow.
    return GetVarUIntLimited(R, 10, std::numeric_limits<uint64_t>::max());
}

inline uint32_t ZigZag32(int32_t x)
{
    // Small magnitudes map to small codes, for example 0 to 0, -1 to 1, 1 to 2 and -2 to 3.
    return (static_cast<uint32_t>(x) << 1) ^ static_cast<uint32_t>(x >> 31);
}

inline int32_t UnZigZag32(uint32_t u)
{
    return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1)));
}

inline uint64_t ZigZag64(int64_t x)
{
    return (static_cast<uint64_t>(x) << 1) ^ static_cast<uint64_t>(x >> 63);
}

inline int64_t UnZigZag64(uint64_t u)
{
    return static_cast<int64_t>((u >> 1) ^ (0ull - (u & 1)));
}

void PutZigZag(TStreamWriter& W, int32_t v)
{
    PutVarUInt64(W, ZigZag32(v));
}

int32_t GetZigZag(TStreamReader& R)
{
    return UnZigZag32(GetVarUInt(R));
}

void PutZigZag64(TStreamWriter& W, int64_t v)
{
    PutVarUInt64(W, ZigZag64(v));
}

int64_t GetZigZag64(TStreamReader& R)
{
    return UnZigZag64(GetVarUInt64(R));
}

// UTF-8 of a text without surrogates into AOut (3 bytes per code unit at
// most); False when the text holds a surrogate.
bool EncodeBmpUtf8(const QString& s, char* AOut, int64_t& ASize)
{
    char* o = AOut;
    for (const QChar qc : s) {
        const char16_t c = qc.unicode();
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        } else {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    ASize = o - AOut;
    return true;
}

void PutUtf8String(TStreamWriter& W, const QString& s)
{
    // short texts without surrogates are encoded on the stack; the others
    // as Qt converts them
    constexpr qsizetype kStack = 1024;
    // Texts of at most 341 code units fit the 1024-byte buffer even at 3 bytes per unit; a
    // surrogate makes EncodeBmpUtf8 fail and falls through to toUtf8.
    if (s.size() * 3 <= kStack) {
        char buf[kStack];
        int64_t n = 0;
        if (EncodeBmpUtf8(s, buf, n)) {
            PutVarUInt64(W, static_cast<uint32_t>(n));
            W.Write(buf, n);
            return;
        }
    }
    const QByteArray utf8 = s.toUtf8();
    PutVarUInt64(W, static_cast<uint32_t>(utf8.size()));
    W.Write(utf8.constData(), utf8.size());
}

// Checks that ANeeded bytes are still there before they are allocated for.
void RequireBytes(const TStreamReader& R, int64_t ANeeded)
{
    if (ANeeded > R.Remaining())
        RaiseReadError();
}

QString GetUtf8String(TStreamReader& R)
{
    const uint32_t n = GetVarUInt(R);
    if (n == 0)
        return {};
    // The length is checked against the remaining bytes before the QByteArray is allocated.
    RequireBytes(R, n);
    // When TakeContiguous yields a pointer, the text is built from it directly; otherwise the
    // bytes are copied out through Read.
    if (const char* p = R.TakeContiguous(n))
        return QString::fromUtf8(p, static_cast<qsizetype>(n));
    QByteArray utf8(static_cast<qsizetype>(n), Qt::Uninitialized);
    R.Read(utf8.data(), n);
    return QString::fromUtf8(utf8);
}

void PutBoolMask(TStreamWriter& W, const std::vector<bool>& v)
{
    const size_t n = v.size();
    uint8_t b = 0;
    // Bit i&7 of byte i/8 holds cell i, lowest bit first. For example, {true, false, true} is one
    // byte of value 5.
    for (size_t i = 0; i < n; ++i) {
        if (v[i])
            b |= static_cast<uint8_t>(1u << (i & 7));
        if ((i & 7) == 7) {
            W.WriteByte(b);
            b = 0;
        }
    }
    // A final partial byte is written only when the count is not a multiple of 8; an empty vector
    // writes nothing.
    if (n & 7)
        W.WriteByte(b);
}

std::vector<bool> GetBoolMask(TStreamReader& R, int64_t n)
{
    // The bytes are checked first, so a forged count cannot make the vector allocate beyond the
    // input.
    RequireBytes(R, (n + 7) / 8);
    std::vector<bool> v(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; i += 8) {
        const uint8_t b = R.ReadByte();
        const int64_t end = std::min<int64_t>(n, i + 8);
        for (int64_t k = i; k < end; ++k)
            v[static_cast<size_t>(k)] = (b >> (k & 7)) & 1;
    }
    return v;
}

void PutBoolMaskWithCount(TStreamWriter& W, const std::vector<bool>& v)
{
    PutVarUInt64(W, static_cast<uint32_t>(v.size()));
    PutBoolMask(W, v);
}

std::vector<bool> GetBoolMaskWithCount(TStreamReader& R)
{
    const uint32_t n = GetVarUInt(R);
    return GetBoolMask(R, n);
}

void PutRaw64(TStreamWriter& W, uint64_t v)
{
    // Little-endian, lowest byte first, whatever the platform's byte order.
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    W.Write(b, 8);
}

uint64_t GetRaw64(TStreamReader& R)
{
    uint8_t b[8];
    R.Read(b, 8);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return v;
}

void PutRaw32(TStreamWriter& W, uint32_t v)
{
    uint8_t b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    W.Write(b, 4);
}

uint32_t GetRaw32(TStreamReader& R)
{
    uint8_t b[4];
    R.Read(b, 4);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(b[i]) << (8 * i);
    return v;
}

inline uint64_t DoubleBits(double d)
{
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}

inline double BitsDouble(uint64_t u)
{
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// ---- column blocks ----

// What the writer decided about the nulls of a column.
struct TNullInfo
{
    // HasNulls means a null vector was given; AllNull means it was given and marks every cell;
    // NonNull counts the cells with values.
    bool HasNulls = false;
    bool AllNull = false;
    int64_t NonNull = 0;
};

int CheckedCount(size_t ACount)
{
    if (ACount > static_cast<size_t>(MaxColumnCellCount))
        RaiseOutOfRange();
    return static_cast<int>(ACount);
}

TNullInfo InspectNulls(size_t ACount, const std::vector<bool>& ANulls)
{
    TNullInfo info;
    // An empty null vector means no nulls; otherwise it must have one flag per cell.
    if (!ANulls.empty() && ANulls.size() != ACount)
        throw EListError(QStringLiteral("List count out of bounds (%1)").arg(ANulls.size()));
    info.HasNulls = !ANulls.empty();
    int64_t nulls = 0;
    for (const bool b : ANulls)
        nulls += b;
    info.NonNull = static_cast<int64_t>(ACount) - nulls;
    info.AllNull = info.HasNulls && info.NonNull == 0;
    return info;
}

inline bool IsNull(const std::vector<bool>& ANulls, size_t i)
{
    return !ANulls.empty() && ANulls[i];
}

uint32_t NullFlags(const TNullInfo& AInfo)
{
    return (AInfo.HasNulls ? cbfHasNulls : 0u) | (AInfo.AllNull ? cbfAllNull : 0u);
}

// Header, cell count; then the null mask unless every cell is null.
// Returns False when the body stops after the count (all null).
bool PutBlockStart(TStreamWriter& W, uint32_t AFlags, int ACount, const std::vector<bool>& ANulls)
{
    // Layout: version word, flag word, count varint, then a null mask only when some cells are
    // null and not all of them are.
    PutRaw32(W, static_cast<uint32_t>(ColumnBlockVersion));
    PutRaw32(W, AFlags);
    PutVarUInt64(W, static_cast<uint32_t>(ACount));
    if (AFlags & cbfAllNull)
        return false;
    if (AFlags & cbfHasNulls)
        PutBoolMask(W, ANulls);
    return true;
}

// The start of a block as read: flags, count, nulls.
struct TBlockStart
{
    uint32_t Flags = 0;
    int Count = 0;
    std::vector<bool> Nulls;
    int64_t NonNull = 0;
    bool Has(uint32_t AFlag) const { return (Flags & AFlag) != 0; }
};

TBlockStart GetBlockStart(TStreamReader& R)
{
    TBlockStart s;
    if (static_cast<int32_t>(GetRaw32(R)) != ColumnBlockVersion)
        RaiseUnknownVersion();
    s.Flags = GetRaw32(R);
    // AllNull without HasNulls is never written, so it marks damaged data.
    if (s.Has(cbfAllNull) && !s.Has(cbfHasNulls))
        RaiseCorrupted();
    const uint32_t count = GetVarUInt(R);
    // The count is bounded before it sizes the null vector or any value vector.
    if (count > static_cast<uint32_t>(MaxColumnCellCount))
        RaiseOutOfRange();
    s.Count = static_cast<int>(count);
    if (s.Has(cbfAllNull)) {
        s.Nulls.assign(count, true);
        s.NonNull = 0;
    } else if (s.Has(cbfHasNulls)) {
        s.Nulls = GetBoolMask(R, count);
        int64_t nulls = 0;
        for (const bool b : s.Nulls)
            nulls += b;
        s.NonNull = count - nulls;
    } else {
        s.NonNull = count;
    }
    return s;
}

// True when the values follow (neither all null nor all empty); then at
// least one byte per non-null value must still be there.
bool ValuesFollow(const TStreamReader& R, const TBlockStart& s)
{
    if (s.Has(cbfAllNull) || s.Has(cbfAllEmpty))
        return false;
    // Every value takes at least one byte, so NonNull bytes must remain before the readers resize
    // their vectors.
    RequireBytes(R, s.NonNull);
    return true;
}

// Runs AWrite over the buffered writer and hands the bytes to the device.
template <class F> void WriteBlock(QIODevice& AStream, F&& AWrite)
{
    // The writer buffers the output, and Flush hands the whole block to the device in one go.
    TStreamWriter W(AStream);
    AWrite(W);
    W.Flush();
}

template <class F> auto ReadBlock(QIODevice& AStream, F&& ARead)
{
    TStreamReader R(AStream);
    auto result = ARead(R);
    R.Finish();
    return result;
}

// Floats and currencies share the whole-number rules. AWhole tells whether a
// value is whole and gives its integer; ARaw gives the 8 raw bytes.
template <class T, class FWhole, class FRaw>
void PutNumbers(TStreamWriter& W, const std::vector<T>& AValues, const std::vector<bool>& ANulls,
    FWhole&& AWhole, FRaw&& ARaw)
{
    const int count = CheckedCount(AValues.size());
    const TNullInfo info = InspectNulls(AValues.size(), ANulls);
    uint32_t flags = NullFlags(info);
    bool allEmpty = false;
    // one flag per non-null value: whole or not
    std::vector<bool> wholeMask;
    if (!info.AllNull) {
        wholeMask.reserve(static_cast<size_t>(info.NonNull));
        // A column with no cells is never marked all empty, so an empty block keeps no AllEmpty
        // flag.
        allEmpty = count > 0;
        int64_t a = 0;
        for (size_t i = 0; i < AValues.size(); ++i) {
            if (IsNull(ANulls, i))
                continue;
            int64_t integer = 0;
            const bool whole = AWhole(AValues[i], integer);
            wholeMask.push_back(whole);
            a += whole;
            // All empty means every non-null value is whole and zero; then nothing follows the
            // block start.
            if (!whole || integer != 0)
                allEmpty = false;
        }
        const int64_t b = info.NonNull;
        if (allEmpty)
            flags |= cbfAllEmpty;
        else if (a > 0 && a == b)
            flags |= cbfAllWhole;
        else if ((b + 7) / 8 + 8 * b - 5 * a + 3 < 8 * b)
            flags |= cbfWholeMask;
    }
    if (!PutBlockStart(W, flags, count, ANulls) || allEmpty)
        return;
    if (flags & cbfWholeMask)
        PutBoolMaskWithCount(W, wholeMask);
    // without a mask every value is written whole (AllWhole) or raw
    size_t k = 0;
    for (size_t i = 0; i < AValues.size(); ++i) {
        if (IsNull(ANulls, i))
            continue;
        int64_t integer = 0;
        // AWhole runs again to recover the integer. Without AllWhole or WholeMask, every value
        // goes raw even when it is whole.
        if (wholeMask[k++] && (flags & (cbfAllWhole | cbfWholeMask)) && AWhole(AValues[i], integer))
            PutZigZag64(W, integer);
        else
            PutRaw64(W, ARaw(AValues[i]));
    }
}

template <class T, class FFromWhole, class FFromRaw>
TColumnValues<T> GetNumbers(TStreamReader& R, FFromWhole&& AFromWhole, FFromRaw&& AFromRaw)
{
    TBlockStart s = GetBlockStart(R);
    TColumnValues<T> result;
    if (ValuesFollow(R, s)) {
        std::vector<bool> wholeMask;
        if (s.Has(cbfWholeMask)) {
            wholeMask = GetBoolMaskWithCount(R);
            // The mask must cover exactly the non-null cells; then NonNull value bytes must still
            // follow it.
            if (static_cast<int64_t>(wholeMask.size()) != s.NonNull)
                RaiseCorrupted();
            RequireBytes(R, s.NonNull);
        }
        const bool allWhole = s.Has(cbfAllWhole);
        result.Values.resize(static_cast<size_t>(s.Count));
        size_t k = 0;
        for (size_t i = 0; i < result.Values.size(); ++i) {
            if (IsNull(s.Nulls, i))
                continue;
            // With neither flag every value is raw, because the mask stays empty.
            if (allWhole || (!wholeMask.empty() && wholeMask[k]))
                result.Values[i] = AFromWhole(GetZigZag64(R));
            else
                result.Values[i] = AFromRaw(GetRaw64(R));
            ++k;
        }
    } else {
        // All-null and all-empty blocks still give Count default values, zero for numbers.
        result.Values.resize(static_cast<size_t>(s.Count));
    }
    result.Nulls = std::move(s.Nulls);
    return result;
}

// The milliseconds of the day of a date-time, rounded to the millisecond;
// a time that rounds up to midnight is midnight. 0 for non-finite values.
int64_t MSecOfDay(TDateTime v)
{
    if (!std::isfinite(v))
        return 0;
    // The absolute fraction is used, so -1.25 and 1.25 both give 6 hours, 21600000 ms.
    const int64_t ms = static_cast<int64_t>(std::nearbyint(std::fabs(v - std::trunc(v)) * MSecsPerDay));
    // A fraction that rounds to a whole day wraps to midnight instead of giving 24:00.
    return ms >= static_cast<int64_t>(MSecsPerDay) ? 0 : ms;
}

// The truncated day number; "Значение вне диапазона" when it does not fit.
int64_t DayNumber(TDateTime v)
{
    // The truncated value must fit in 64 bits before the conversion.
    if (!IsWholeInt64(std::trunc(v)))
        RaiseOutOfRange();
    return static_cast<int64_t>(std::trunc(v));
}

} // namespace

// ---- public primitives ----

void WriteVarUInt(QIODevice& AStream, uint32_t AValue)
{
    WriteBlock(AStream, [&](TStreamWriter& W) { PutVarUInt64(W, AValue); });
}

uint32_t ReadVarUInt(QIODevice& AStream)
{
    return ReadBlock(AStream, [](TStreamReader& R) { return GetVarUInt(R); });
}

void WriteVarUInt64(QIODevice& AStream, uint64_t AValue)
{
    WriteBlock(AStream, [&](TStreamWriter& W) { PutVarUInt64(W, AValue); });
}

uint64_t ReadVarUInt64(QIODevice& AStream)
{
    return ReadBlock(AStream, [](TStreamReader& R) { return GetVarUInt64(R); });
}

void WriteZigZag(QIODevice& AStream, int32_t AValue)
{
    WriteBlock(AStream, [&](TStreamWriter& W) { PutZigZag(W, AValue); });
}

int32_t ReadZigZag(QIODevice& AStream)
{
    return ReadBlock(AStream, [](TStreamReader& R) { return GetZigZag(R); });
}

void WriteZigZag64(QIODevice& AStream, int64_t AValue)
{
    WriteBlock(AStream, [&](TStreamWriter& W) { PutZigZag64(W, AValue); });
}

int64_t ReadZigZag64(QIODevice& AStream)
{
    return ReadBlock(AStream, [](TStreamReader& R) { return GetZigZag64(R); });
}

void WriteUtf8String(QIODevice& AStream, const QString& AValue)
{
    WriteBlock(AStream, [&](TStreamWriter& W) { PutUtf8String(W, AValue); });
}

QString ReadUtf8String(QIODevice& AStream)
{
    return ReadBlock(AStream, [](TStreamReader& R) { return GetUtf8String(R); });
}

void WriteBoolMask(QIODevice& AStream, const std::vector<bool>& AValues)
{
    WriteBlock(AStream, [&](TStreamWriter& W) { PutBoolMask(W, AValues); });
}

std::vector<bool> ReadBoolMask(QIODevice& AStream, int ACount)
{
    // A negative count is rejected here, before it can reach GetBoolMask.
    if (ACount < 0)
        throw EListError(QStringLiteral("List count out of bounds (%1)").arg(ACount));
    return ReadBlock(AStream, [&](TStreamReader& R) { return GetBoolMask(R, ACount); });
}

void WriteBoolMaskWithCount(QIODevice& AStream, const std::vector<bool>& AValues)
{
    // The count is written as a 32-bit varint, so larger vectors are refused before anything is
    // written.
    if (AValues.size() > std::numeric_limits<uint32_t>::max())
        RaiseOutOfRange();
    WriteBlock(AStream, [&](TStreamWriter& W) { PutBoolMaskWithCount(W, AValues); });
}

std::vector<bool> ReadBoolMaskWithCount(QIODevice& AStream)
{
    return ReadBlock(AStream, [](TStreamReader& R) { return GetBoolMaskWithCount(R); });
}

void WriteStringTable(QIODevice& AStream, const QStringList& AStrings)
{
    WriteBlock(AStream, [&](TStreamWriter& W) {
        PutVarUInt64(W, static_cast<uint32_t>(AStrings.size()));
        for (const QString& s : AStrings)
            PutUtf8String(W, s);
    });
}

QStringList ReadStringTable(QIODevice& AStream)
{
    return ReadBlock(AStream, [](TStreamReader& R) {
        const uint32_t n = GetVarUInt(R);
        // Each string has at least its length byte, so n bytes must remain before the list is
        // reserved.
        RequireBytes(R, n); // at least one byte per string
        QStringList list;
        list.reserve(static_cast<qsizetype>(n));
        for (uint32_t i = 0; i < n; ++i)
            list.append(GetUtf8String(R));
        return list;
    });
}

// ---- column writers ----

void WriteBoolColumn(QIODevice& AStream, const std::vector<bool>& AValues)
{
    const int count = CheckedCount(AValues.size());
    WriteBlock(AStream, [&](TStreamWriter& W) {
        bool allFalse = true;
        for (const bool b : AValues)
            if (b) {
                allFalse = false;
                break;
            }
        // Booleans have no nulls; when every value is false, or there are no cells, only the block
        // start is written.
        static const std::vector<bool> noNulls;
        if (!PutBlockStart(W, allFalse ? cbfAllEmpty : 0u, count, noNulls) || allFalse)
            return;
        PutBoolMask(W, AValues);
    });
}

void WriteIntegerColumn(
    QIODevice& AStream, const std::vector<int32_t>& AValues, const std::vector<bool>& ANulls)
{
    const int count = CheckedCount(AValues.size());
    const TNullInfo info = InspectNulls(AValues.size(), ANulls);
    WriteBlock(AStream, [&](TStreamWriter& W) {
        uint32_t flags = NullFlags(info);
        bool allEmpty = false;
        if (!info.AllNull) {
            // All empty needs at least one cell and every non-null value zero; the flag then
            // stands for the zero values.
            allEmpty = count > 0;
            for (size_t i = 0; i < AValues.size() && allEmpty; ++i)
                if (!IsNull(ANulls, i) && AValues[i] != 0)
                    allEmpty = false;
            if (allEmpty)
                flags |= cbfAllEmpty;
        }
        if (!PutBlockStart(W, flags, count, ANulls) || allEmpty)
            return;
        for (size_t i = 0; i < AValues.size(); ++i)
            if (!IsNull(ANulls, i))
                PutZigZag(W, AValues[i]);
    });
}

void WriteFloatColumn(QIODevice& AStream, const std::vector<double>& AValues, const std::vector<bool>& ANulls)
{
    WriteBlock(AStream, [&](TStreamWriter& W) {
        PutNumbers(
            W, AValues, ANulls,
            [](double v, int64_t& whole) {
                // whole only when finite and within the 64-bit range, so
                // that the conversion is defined (NaN fails both tests)
                if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
                    return false;
                whole = static_cast<int64_t>(v);
                return static_cast<double>(whole) == v;
            },
            [](double v) { return DoubleBits(v); });
    });
}

void WriteCurrencyColumn(
    QIODevice& AStream, const std::vector<Currency>& AValues, const std::vector<bool>& ANulls)
{
    WriteBlock(AStream, [&](TStreamWriter& W) {
        PutNumbers(
            W, AValues, ANulls,
            [](const Currency& v, int64_t& whole) {
                if (v.Raw() % 10000 != 0)
                    return false;
                whole = v.Raw() / 10000;
                return true;
            },
            [](const Currency& v) { return static_cast<uint64_t>(v.Raw()); });
    });
}

void WriteDateColumn(
    QIODevice& AStream, const std::vector<TDateTime>& AValues, const std::vector<bool>& ANulls)
{
    const int count = CheckedCount(AValues.size());
    const TNullInfo info = InspectNulls(AValues.size(), ANulls);
    WriteBlock(AStream, [&](TStreamWriter& W) {
        uint32_t flags = NullFlags(info);
        bool ascending = false;
        // The first pass only classifies the column. Non-decreasing values set the Ascending flag;
        // equal neighbours keep it.
        if (!info.AllNull && info.NonNull > 0) {
            ascending = true;
            bool first = true;
            TDateTime prev = 0;
            for (size_t i = 0; i < AValues.size(); ++i) {
                if (IsNull(ANulls, i))
                    continue;
                // Every date is range-checked here, so a bad one raises before the block start is
                // written.
                DayNumber(AValues[i]); // raises before anything is written
                if (!first && AValues[i] < prev)
                    ascending = false;
                prev = AValues[i];
                first = false;
            }
            if (ascending)
                flags |= cbfAscending;
        }
        if (!PutBlockStart(W, flags, count, ANulls))
            return;
        int64_t base = 0;
        if (ascending) {
            // Ascending columns take the first day as base and write each day as the delta from
            // the one before. For example, 45000, 45002 and 45010 give base 45000 and deltas 0, 2
            // and 8.
            for (size_t i = 0; i < AValues.size(); ++i)
                if (!IsNull(ANulls, i)) {
                    base = DayNumber(AValues[i]);
                    break;
                }
        } else if (info.NonNull > 0) {
            double sum = 0;
            for (size_t i = 0; i < AValues.size(); ++i)
                if (!IsNull(ANulls, i))
                    sum += AValues[i];
            // Otherwise the base is the rounded mean of the raw date-times, and each day is
            // written as its difference from that fixed base.
            const double average = std::nearbyint(sum / static_cast<double>(info.NonNull));
            if (!IsWholeInt64(average))
                RaiseOutOfRange();
            base = static_cast<int64_t>(average);
        }
        PutZigZag64(W, base);
        for (size_t i = 0; i < AValues.size(); ++i) {
            if (IsNull(ANulls, i))
                continue;
            const int64_t day = DayNumber(AValues[i]);
            // differences wrap like the reader's sums, so any pair of day
            // numbers makes the trip
            PutZigZag64(W, static_cast<int64_t>(static_cast<uint64_t>(day) - static_cast<uint64_t>(base)));
            if (ascending)
                base = day;
        }
    });
}

void WriteTimeColumn(
    QIODevice& AStream, const std::vector<TDateTime>& AValues, const std::vector<bool>& ANulls, bool ASeconds)
{
    const int count = CheckedCount(AValues.size());
    const TNullInfo info = InspectNulls(AValues.size(), ANulls);
    WriteBlock(AStream, [&](TStreamWriter& W) {
        // The Seconds flag records the precision for the reader; with it a value is a second of
        // the day, without it a minute.
        const uint32_t flags = NullFlags(info) | (ASeconds ? cbfSeconds : 0u);
        if (!PutBlockStart(W, flags, count, ANulls))
            return;
        for (size_t i = 0; i < AValues.size(); ++i) {
            if (IsNull(ANulls, i))
                continue;
            const int64_t ms = MSecOfDay(AValues[i]);
            const int32_t v
                = ASeconds ? static_cast<int32_t>(ms / 1000) - 43200 : static_cast<int32_t>(ms / 60000) - 720;
            PutZigZag(W, v);
        }
    });
}

void WriteStringArray(QIODevice& AStream, const std::vector<QString>& ATexts)
{
    const int count = CheckedCount(ATexts.size());
    WriteBlock(AStream, [&](TStreamWriter& W) {
        bool allEmpty = count > 0;
        for (size_t i = 0; i < ATexts.size() && allEmpty; ++i)
            if (!ATexts[i].isEmpty())
                allEmpty = false;
        static const std::vector<bool> noNulls;
        if (!PutBlockStart(W, allEmpty ? cbfAllEmpty : 0u, count, noNulls) || allEmpty)
            return;
        for (const QString& s : ATexts)
            PutUtf8String(W, s);
    });
}

void WriteIndexedStringColumn(QIODevice& AStream, const std::vector<QString>& ATexts,
    QStringList& AStringTable, TStringDictionary& ADictionary)
{
    const int count = CheckedCount(ATexts.size());
    WriteBlock(AStream, [&](TStreamWriter& W) {
        bool allEmpty = count > 0;
        bool hasEmpty = false;
        for (const QString& s : ATexts) {
            if (s.isEmpty())
                hasEmpty = true;
            else
                allEmpty = false;
        }
        static const std::vector<bool> noNulls;
        if (!PutBlockStart(W, cbfIndexed | (allEmpty ? cbfAllEmpty : 0u), count, noNulls) || allEmpty)
            return;
        // Looks a text up in the shared dictionary, or appends it to AStringTable under the next
        // index. Table and dictionary must stay in step across calls, since their indices are what
        // get written.
        const auto indexOf = [&](const QString& s) {
            auto it = ADictionary.constFind(s);
            if (it != ADictionary.constEnd())
                return it.value();
            const int index = static_cast<int>(AStringTable.size());
            AStringTable.append(s);
            ADictionary.insert(s, index);
            return index;
        };
        // Any empty text gets its index before the other texts of this column are looked up.
        if (hasEmpty)
            indexOf(QString());
        for (const QString& s : ATexts)
            PutVarUInt64(W, static_cast<uint32_t>(indexOf(s)));
    });
}

// ---- column readers ----

TColumnValues<bool> ReadBoolColumn(QIODevice& AStream)
{
    return ReadBlock(AStream, [](TStreamReader& R) {
        TBlockStart s = GetBlockStart(R);
        // Boolean blocks never carry nulls, so a null flag marks damaged data.
        if (s.Has(cbfHasNulls))
            RaiseCorrupted();
        TColumnValues<bool> result;
        if (s.Has(cbfAllEmpty))
            result.Values.assign(static_cast<size_t>(s.Count), false);
        else
            result.Values = GetBoolMask(R, s.Count);
        return result;
    });
}

TColumnValues<int32_t> ReadIntegerColumn(QIODevice& AStream)
{
    return ReadBlock(AStream, [](TStreamReader& R) {
        TBlockStart s = GetBlockStart(R);
        TColumnValues<int32_t> result;
        const bool follow = ValuesFollow(R, s);
        result.Values.resize(static_cast<size_t>(s.Count));
        if (follow)
            for (size_t i = 0; i < result.Values.size(); ++i)
                if (!IsNull(s.Nulls, i))
                    result.Values[i] = GetZigZag(R);
        result.Nulls = std::move(s.Nulls);
        return result;
    });
}

TColumnValues<double> ReadFloatColumn(QIODevice& AStream)
{
    return ReadBlock(AStream, [](TStreamReader& R) {
        return GetNumbers<double>(
            R, [](int64_t w) { return static_cast<double>(w); },
            [](uint64_t raw) { return BitsDouble(raw); });
    });
}

TColumnValues<Currency> ReadCurrencyColumn(QIODevice& AStream)
{
    return ReadBlock(AStream, [](TStreamReader& R) {
        return GetNumbers<Currency>(
            R,
            [](int64_t w) {
                // The whole number is scaled by 10000, so its magnitude must not exceed max/10000
                // or the product would overflow.
                constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 10000;
                if (w > limit || w < -limit)
                    RaiseOutOfRange();
                return Currency::FromRaw(w * 10000);
            },
            [](uint64_t raw) { return Currency::FromRaw(static_cast<int64_t>(raw)); });
    });
}

TColumnValues<TDateTime> ReadDateColumn(QIODevice& AStream)
{
    return ReadBlock(AStream, [](TStreamReader& R) {
        TBlockStart s = GetBlockStart(R);
        TColumnValues<TDateTime> result;
        result.Values.resize(static_cast<size_t>(s.Count));
        if (!s.Has(cbfAllNull)) {
            // The base comes first, even when there are no non-null cells, matching the writer,
            // which always writes it unless every cell is null.
            uint64_t base = static_cast<uint64_t>(GetZigZag64(R));
            RequireBytes(R, s.NonNull);
            const bool ascending = s.Has(cbfAscending);
            for (size_t i = 0; i < result.Values.size(); ++i) {
                if (IsNull(s.Nulls, i))
                    continue;
                // Unsigned sums wrap exactly like the writer's differences, so every day number
                // comes back unchanged. Only the day survives; the time of day is not written for
                // dates.
                const uint64_t day = base + static_cast<uint64_t>(GetZigZag64(R));
                result.Values[i] = static_cast<double>(static_cast<int64_t>(day));
                if (ascending)
                    base = day;
            }
        }
        result.Nulls = std::move(s.Nulls);
        return result;
    });
}

TColumnValues<TDateTime> ReadTimeColumn(QIODevice& AStream)
{
    return ReadBlock(AStream, [](TStreamReader& R) {
        TBlockStart s = GetBlockStart(R);
        TColumnValues<TDateTime> result;
        result.Values.resize(static_cast<size_t>(s.Count));
        if (!s.Has(cbfAllNull)) {
            RequireBytes(R, s.NonNull);
            const bool seconds = s.Has(cbfSeconds);
            for (size_t i = 0; i < result.Values.size(); ++i) {
                if (IsNull(s.Nulls, i))
                    continue;
                const int64_t v = GetZigZag(R);
                int h, m, sec;
                if (seconds) {
                    const int64_t t = v + 43200;
                    // Codes outside one day, 0 to 86399 seconds or 0 to 1439 minutes after
                    // uncentring, are rejected before EncodeTime.
                    if (t < 0 || t >= 86400)
                        RaiseOutOfRange();
                    h = static_cast<int>(t / 3600);
                    m = static_cast<int>(t / 60 % 60);
                    sec = static_cast<int>(t % 60);
                } else {
                    const int64_t t = v + 720;
                    if (t < 0 || t >= 1440)
                        RaiseOutOfRange();
                    h = static_cast<int>(t / 60);
                    m = static_cast<int>(t % 60);
                    sec = 0;
                }
                result.Values[i] = EncodeTime(h, m, sec, 0);
            }
        }
        result.Nulls = std::move(s.Nulls);
        return result;
    });
}

TColumnValues<QString> ReadStringArray(QIODevice& AStream)
{
    return ReadBlock(AStream, [](TStreamReader& R) {
        TBlockStart s = GetBlockStart(R);
        // Plain string arrays have no nulls and no indexes; either flag marks damaged data.
        if (s.Has(cbfHasNulls) || s.Has(cbfIndexed))
            RaiseCorrupted();
        TColumnValues<QString> result;
        const bool follow = ValuesFollow(R, s);
        result.Values.resize(static_cast<size_t>(s.Count));
        if (follow)
            for (QString& v : result.Values)
                v = GetUtf8String(R);
        return result;
    });
}

TColumnValues<QString> ReadIndexedStringColumn(QIODevice& AStream, const QStringList& AStringTable)
{
    return ReadBlock(AStream, [&](TStreamReader& R) {
        TBlockStart s = GetBlockStart(R);
        if (s.Has(cbfHasNulls) || !s.Has(cbfIndexed))
            RaiseCorrupted();
        TColumnValues<QString> result;
        const bool follow = ValuesFollow(R, s);
        result.Values.resize(static_cast<size_t>(s.Count));
        if (follow)
            for (QString& v : result.Values) {
                const uint32_t index = GetVarUInt(R);
                // Each index must fall inside the string table the caller passes; otherwise
                // EListError is raised.
                if (index >= static_cast<uint32_t>(AStringTable.size()))
                    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
                v = AStringTable.at(static_cast<qsizetype>(index));
            }
        return result;
    });
}
