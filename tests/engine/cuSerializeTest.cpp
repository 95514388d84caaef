/*
 * Pins the binary column codec byte for byte and checks how its readers fail on bad input. Varints
 * are bijective base-128, and signed values are zigzag-mapped first. A text is a varint UTF-8
 * length followed by its bytes. Each column block starts with an 8-byte header whose last four
 * bytes are a little-endian flag word, then a varint count, then the payload for its kind. Written
 * and TSource turn write calls into byte arrays and byte arrays back into readable buffers, Raised
 * captures an exception's message, and TGen feeds a seeded round trip in which several blocks
 * share one buffer, so every reader must stop exactly at its block's end.
 */
#include "engine/cuSerialize.h"

#include "common/cuSysUtils.h"
#include "engine/cuTable.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <QTemporaryFile>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

QByteArray Hex(const char* AHex)
{
    return QByteArray::fromHex(AHex);
}

// Runs AWrite over a fresh buffer and returns the bytes written.
QByteArray Written(const std::function<void(QIODevice&)>& AWrite)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    AWrite(buffer);
    return bytes;
}

// A read-only buffer over the bytes.
struct TSource
{
    // Bytes is declared before Buffer, so it is built first and the buffer points at this object's
    // own copy of the data.
    explicit TSource(const QByteArray& ABytes)
        : Bytes(ABytes)
        , Buffer(&Bytes)
    {
        Buffer.open(QIODevice::ReadOnly);
    }
    QByteArray Bytes;
    QBuffer Buffer;
};

// The message of the exception AAction raises, "" when it raises none.
template <class E> QString Raised(const std::function<void()>& AAction)
{
    // Only E is caught; any other exception type escapes and fails the test.
    try {
        AAction();
    } catch (const E& e) {
        return e.Message();
    }
    return {};
}

// Expected Message() texts of the codec's Exception, compared exactly, so any change in wording
// breaks these tests.
const QString kVersion = QStringLiteral("Неизвестная версия формата");
const QString kCorrupted = QStringLiteral("Неизвестная версия формата или поврежденные данные");
const QString kRange = QStringLiteral("Значение вне диапазона");

} // namespace

TEST(cuSerialize, VarIntIsBijectiveNotLeb128)
{
    struct Case
    {
        uint64_t value;
        const char* hex;
    };
    // Each byte but the last carries 7 value bits plus a 0x80 continuation flag, and each
    // continuation also adds 128 to the remainder: 300 = 44 + 128 * (1 + 1) is ac 01, where LEB128
    // would write ac 02. Likewise 16511 = 127 + 128 * (1 + 127) is the largest two-byte value, and
    // 16512 needs three bytes.
    const Case cases[] = {
        { 0, "00" },
        { 127, "7f" },
        { 128, "8000" },
        { 255, "ff00" },
        { 256, "8001" },
        { 300, "ac01" },
        { 16511, "ff7f" },
        { 16512, "808000" },
        { 4294967295u, "fffefefe0e" },
    };
    for (const Case& c : cases) {
        // The 32-bit and 64-bit writers must produce the same bytes for values that fit in 32
        // bits.
        EXPECT_EQ(Written([&](QIODevice& d) { WriteVarUInt(d, static_cast<uint32_t>(c.value)); }), Hex(c.hex))
            << c.value;
        EXPECT_EQ(Written([&](QIODevice& d) { WriteVarUInt64(d, c.value); }), Hex(c.hex)) << c.value;
        TSource s(Hex(c.hex));
        EXPECT_EQ(ReadVarUInt(s.Buffer), c.value) << c.hex;
        EXPECT_TRUE(s.Buffer.atEnd()) << "the reader stops after the varint";
    }
    // UINT64_MAX takes ten bytes ending in 00, because every continuation has already added 128 to
    // what remains.
    const QByteArray max64 = Hex("fffefefefefefefefe00");
    EXPECT_EQ(Written([](QIODevice& d) { WriteVarUInt64(d, UINT64_MAX); }), max64);
    TSource s(max64);
    EXPECT_EQ(ReadVarUInt64(s.Buffer), UINT64_MAX);
}

TEST(cuSerialize, VarIntOutOfRangeRaises)
{
    struct Case
    {
        const char* hex;
        bool is64;
    };
    // A 32-bit varint may have at most five bytes, the fifth at most 0E; a 64-bit one at most ten,
    // the tenth 00. Exceeding those limits, or a value past the maximum within them, raises
    // Exception with kRange.
    const Case cases[] = {
        { "808080808000", false }, // six bytes
        { "ffffffff0e", false }, // passes the fifth-byte test, exceeds 2^32-1
        { "808080800f", false }, // fifth byte above 0E
        { "ffffffffffffffffff00", true }, // ten bytes, exceeds 2^64-1
        { "80808080808080808001", true }, // tenth byte not 00
        { "8080808080808080808000", true }, // eleven bytes
    };
    for (const Case& c : cases) {
        TSource s(Hex(c.hex));
        EXPECT_EQ(
            Raised<Exception>([&] { c.is64 ? (void)ReadVarUInt64(s.Buffer) : (void)ReadVarUInt(s.Buffer); }),
            kRange)
            << c.hex;
    }
    TSource shortVarint(Hex("8080"));
    // Running out of bytes in the middle of a varint is a read error, not a range error.
    EXPECT_THROW(ReadVarUInt(shortVarint.Buffer), EReadError);
}

TEST(cuSerialize, ZigZagAndStrings)
{
    struct Case
    {
        int64_t value;
        const char* hex;
    };
    // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3 before the varint; 90 becomes 180, which is b4 00
    // under the bijective rule.
    for (const Case& c :
        { Case { 0, "00" }, Case { -1, "01" }, Case { 1, "02" }, Case { -2, "03" }, Case { 90, "b400" } }) {
        EXPECT_EQ(Written([&](QIODevice& d) { WriteZigZag(d, static_cast<int32_t>(c.value)); }), Hex(c.hex));
        EXPECT_EQ(Written([&](QIODevice& d) { WriteZigZag64(d, c.value); }), Hex(c.hex));
    }
    // Extremes must round-trip in both widths, so the zigzag mapping may not overflow.
    for (const int32_t v : { INT32_MIN, INT32_MAX, -123456 }) {
        TSource s(Written([&](QIODevice& d) { WriteZigZag(d, v); }));
        EXPECT_EQ(ReadZigZag(s.Buffer), v);
    }
    for (const int64_t v : { INT64_MIN, INT64_MAX, int64_t(-5000000000) }) {
        TSource s(Written([&](QIODevice& d) { WriteZigZag64(d, v); }));
        EXPECT_EQ(ReadZigZag64(s.Buffer), v);
    }
    // An empty text is only its zero length; two Cyrillic letters take four UTF-8 bytes, so 04
    // leads.
    EXPECT_EQ(Written([](QIODevice& d) { WriteUtf8String(d, QString()); }), Hex("00"));
    EXPECT_EQ(Written([](QIODevice& d) { WriteUtf8String(d, QStringLiteral("Да")); }), Hex("04d094d0b0"));
    const QStringList table { QStringLiteral("a"), QString(), QStringLiteral("Ёж 😀") };
    TSource s(Written([&](QIODevice& d) { WriteStringTable(d, table); }));
    // A varint entry count 03, then each entry as a text: 01 61 for a, then 00 for the empty
    // entry.
    EXPECT_EQ(s.Bytes.left(4), Hex("03016100"));
    EXPECT_EQ(ReadStringTable(s.Buffer), table);
}

TEST(cuSerialize, BoolMasks)
{
    std::vector<bool> v(37, false);
    v[0] = v[2] = v[8] = v[36] = true;
    const QByteArray mask = Written([&](QIODevice& d) { WriteBoolMask(d, v); });
    // Bits fill each byte from its lowest bit: cells 0 and 2 make 05, cell 8 makes 01 in the
    // second byte, cell 36 makes 10 in the fifth; 37 cells need ceil(37/8) = 5 bytes.
    EXPECT_EQ(mask, Hex("0501000010"));
    TSource s(mask);
    // The plain mask carries no count, so the reader must be given 37.
    EXPECT_EQ(ReadBoolMask(s.Buffer, 37), v);
    TSource c(Written([&](QIODevice& d) { WriteBoolMaskWithCount(d, v); }));
    // The counted form puts 37 = 0x25 in front of the same mask bytes.
    EXPECT_EQ(c.Bytes.left(1), Hex("25"));
    EXPECT_EQ(ReadBoolMaskWithCount(c.Buffer), v);
}

// The block layouts that stored data depends on, byte for byte.
TEST(cuSerialize, GoldenBlocks)
{
    // Header with a zero flag word. The cases below set 1 for nulls, 2 for all null, 4 for all
    // empty, 8 for indexed text, 10 for whole currency units, 20 for a whole mask, 40 for
    // ascending dates, 80 for seconds. The count 1000 is e8 06 = 104 + 128 * (1 + 6).
    const char* header0 = "0001000000000000";
    // 1000 integer zeros: flags 4, the count, nothing else
    EXPECT_EQ(Written([](QIODevice& d) { WriteIntegerColumn(d, std::vector<int32_t>(1000, 0), {}); }),
        Hex("0001000004000000e806"));
    // 1.0, 2.5, 3.0: the whole mask pays for itself (18 < 24)
    EXPECT_EQ(Written([](QIODevice& d) {
        // After the header: count 03, then the whole mask with its own count (03 05, cells 0 and 2
        // whole), zigzag 1 for 1.0, 2.5 as a raw little-endian double, and zigzag 3 for 3.0.
        WriteFloatColumn(d, { 1.0, 2.5, 3.0 }, {});
    }),
        Hex("0001000020000000"
            "03"
            "0305"
            "02"
            "0000000000000440"
            "06"));
    // dates not ascending: base = rounded average 45293, differences -1, 1, 0
    EXPECT_EQ(Written([](QIODevice& d) {
        // The base is zigzagged too: 45293 * 2 = 90586 gives da c2 04, and the differences -1, 1,
        // 0 zigzag to 01 02 00.
        WriteDateColumn(d, { 45292, 45294, 45293 }, {});
    }),
        Hex("0001000000000000"
            "03"
            "dac204"
            "010200"));
    // ascending: base = the first day, differences 0, 0, 4
    EXPECT_EQ(Written([](QIODevice& d) {
        // With flag 40 each date is stored as its difference from the previous one, so 45292,
        // 45292, 45296 give 0, 0, 4, zigzagged to 00 00 08.
        WriteDateColumn(d, { 45292, 45292, 45296 }, {});
    }),
        Hex("0001000040000000"
            "03"
            "d8c204"
            "000008"));
    // minutes: 12:00 -> 00, 11:59 -> 01, 13:30 -> 180 -> B4 00
    EXPECT_EQ(Written([](QIODevice& d) {
        // The bytes read as zigzag minutes from noon, so 11:59 is -1 -> 01 and 13:30 is +90 ->
        // 180.
        WriteTimeColumn(
            d, { EncodeTime(12, 0, 0, 0), EncodeTime(11, 59, 0, 0), EncodeTime(13, 30, 0, 0) }, {}, false);
    }),
        QByteArray(Hex(header0)
            + Hex("03"
                  "0001b400")));
    // seconds flag, milliseconds dropped: 12:00:01.999 -> 1 -> 02
    EXPECT_EQ(Written([](QIODevice& d) { WriteTimeColumn(d, { EncodeTime(12, 0, 1, 999) }, {}, true); }),
        Hex("0001000080000000"
            "01"
            "02"));
    // three equal texts: one table entry, its index three times
    QStringList table { QStringLiteral("x") };
    // The dictionary maps each text to its table index; the writer appends new texts to both, so a
    // later column can reuse them.
    TStringDictionary dict { { QStringLiteral("x"), 0 } };
    const std::vector<QString> same(3, QStringLiteral("Иван"));
    // Index 1 is the newly appended entry, written once per cell as a varint.
    EXPECT_EQ(Written([&](QIODevice& d) { WriteIndexedStringColumn(d, same, table, dict); }),
        Hex("0001000008000000"
            "03"
            "010101"));
    EXPECT_EQ(table, QStringList({ QStringLiteral("x"), QStringLiteral("Иван") }));
    // an empty text is entered before the others
    EXPECT_EQ(Written([&](QIODevice& d) {
        // The empty text is entered before y, so it gets index 2 and y gets index 3, written as 03
        // 02 in cell order.
        WriteIndexedStringColumn(d, { QStringLiteral("y"), QString() }, table, dict);
    }),
        Hex("0001000008000000"
            "02"
            "0302"));
    EXPECT_EQ(table.at(2), QString());
    EXPECT_EQ(table.at(3), QStringLiteral("y"));
    // nulls: a mask of count bits follows the count; all null stops there
    EXPECT_EQ(Written([](QIODevice& d) {
        // Flag 1, count 03, mask 02 marking cell 1 as null; only non-null cells are written, 5 as
        // 0a and -1 as 01.
        WriteIntegerColumn(d, { 5, 0, -1 }, { false, true, false });
    }),
        Hex("0001000001000000"
            "03"
            "02"
            "0a01"));
    EXPECT_EQ(Written([](QIODevice& d) {
        // Flags 3 (nulls plus all null) with just the count; no mask follows.
        WriteCurrencyColumn(d, { Currency(), Currency() }, { true, true });
    }),
        Hex("0001000003000000"
            "02"));
    // nulls with every other value empty: the mask, then nothing
    EXPECT_EQ(Written([](QIODevice& d) {
        // Flags 5, nulls plus all empty, because the only non-null value is 0.0; the mask 02 is
        // the entire payload.
        WriteFloatColumn(d, { 0.0, 7.5 }, { false, true });
    }),
        Hex("0001000005000000"
            "02"
            "02"));
    // currencies: whole units shrink, all whole sets flag 16
    EXPECT_EQ(Written([](QIODevice& d) {
        // Raw 120000 and -10000 are 12 and -1 whole units, which zigzag to 24 and 1, written 18
        // 01.
        WriteCurrencyColumn(d, { Currency::FromRaw(120000), Currency::FromRaw(-10000) }, {});
    }),
        Hex("0001000010000000"
            "02"
            "1801"));
    // Booleans: flag 4 when all False, else the bit mask
    EXPECT_EQ(Written([](QIODevice& d) {
        // No null flag: the three Booleans are one mask byte with cells 1 and 2 set, 06.
        WriteBoolColumn(d, { false, true, true });
    }),
        Hex("0001000000000000"
            "03"
            "06"));
    EXPECT_EQ(Written([](QIODevice& d) {
        WriteBoolColumn(d, { false, false });
    }),
        Hex("0001000004000000"
            "02"));
    EXPECT_EQ(Written([](QIODevice& d) {
        // Inline texts follow the count directly: 02 61 62 for ab, then 00 for the empty text.
        WriteStringArray(d, { QStringLiteral("ab"), QString() });
    }),
        Hex("0001000000000000"
            "02"
            "02616200"));
    EXPECT_EQ(Written([](QIODevice& d) {
        // When every text is empty, flag 4 is set and nothing is written past the count.
        WriteStringArray(d, { QString(), QString() });
    }),
        Hex("0001000004000000"
            "02"));
    // empty columns: no cells, no flags (dates still write their base)
    EXPECT_EQ(Written([](QIODevice& d) { WriteIntegerColumn(d, {}, {}); }),
        Hex("0001000000000000"
            "00"));
    // The date base 00 is written even with no cells.
    EXPECT_EQ(Written([](QIODevice& d) { WriteDateColumn(d, {}, {}); }),
        Hex("0001000000000000"
            "00"
            "00"));
}

TEST(cuSerialize, WholeMaskOnlyWhenItPays)
{
    // one whole among four: ceil(4/8) + 32 - 5 + 3 = 31 < 32 -> mask
    const QByteArray mixed = Written([](QIODevice& d) {
        // Bytes 4 to 7 are the flag word; 20 there shows the whole mask was chosen.
        WriteFloatColumn(d, { 1.0, 0.5, 0.25, 0.125 }, {});
    });
    EXPECT_EQ(mixed.mid(4, 4), Hex("20000000"));
    // none whole: 1 + 8 + 3 = 12 > 8 -> raw doubles only
    const QByteArray raw = Written([](QIODevice& d) { WriteFloatColumn(d, { 0.5 }, {}); });
    EXPECT_EQ(raw,
        Hex("0001000000000000"
            "01"
            "000000000000e03f"));
    // values beyond 2^63 or not finite are never whole
    const QByteArray big = Written([](QIODevice& d) {
        // Both values stay raw doubles: an 8-byte header, a 1-byte count, then two 8-byte values.
        WriteFloatColumn(d, { 1e19, std::numeric_limits<double>::infinity() }, {});
    });
    EXPECT_EQ(big.mid(4, 4), Hex("00000000"));
    EXPECT_EQ(big.size(), 8 + 1 + 16);
}

// Malformed blocks raise the codec's errors, never crash or over-allocate.
TEST(cuSerialize, MalformedBlocksRaiseTheirErrors)
{
    using TReader = std::function<void(QIODevice&)>;
    // Every reader is wrapped in one signature so a single loop can drive all the cases.
    const TReader readInt = [](QIODevice& d) { ReadIntegerColumn(d); };
    const TReader readFloat = [](QIODevice& d) { ReadFloatColumn(d); };
    const TReader readCurr = [](QIODevice& d) { ReadCurrencyColumn(d); };
    const TReader readBool = [](QIODevice& d) { ReadBoolColumn(d); };
    const TReader readTime = [](QIODevice& d) { ReadTimeColumn(d); };
    const TReader readDate = [](QIODevice& d) { ReadDateColumn(d); };
    const TReader readInline = [](QIODevice& d) { ReadStringArray(d); };
    const QStringList table { QStringLiteral("a"), QStringLiteral("b") };
    // The table has two entries, so index 2 lies outside it.
    const TReader readIndexed = [&](QIODevice& d) { ReadIndexedStringColumn(d, table); };
    // Version, Corrupted and Range are told apart by the Message() of the base Exception;
    // ReadError and ListError by their exception types.
    enum TError { Version, Corrupted, Range, ReadError, ListError };
    struct Case
    {
        const char* name;
        const char* hex;
        TReader read;
        TError error;
    };
    // Traced examples: 80 a2 04 decodes to 0 + 128 * (1 + 34 + 128 * (1 + 4)) = 86400, zigzag
    // +43200 seconds from noon, the next midnight; a1 0a is 33 + 128 * (1 + 10) = 1441, zigzag
    // -721 minutes, one before the previous midnight. A count of 1000 (e8 06) with two value bytes
    // must fail when the bytes run out.
    const Case cases[] = {
        { "version 255",
            "ff00000000000000"
            "00",
            readInt, Version },
        { "version only", "00010000", readInt, ReadError },
        { "all null without has-nulls",
            "0001000002000000"
            "01",
            readInt, Corrupted },
        { "Boolean with nulls",
            "0001000001000000"
            "01"
            "00"
            "00",
            readBool, Corrupted },
        { "inline text with nulls",
            "0001000001000000"
            "01"
            "00"
            "00",
            readInline, Corrupted },
        { "inline text indexed",
            "0001000008000000"
            "01"
            "00",
            readInline, Corrupted },
        { "indexed text not indexed",
            "0001000000000000"
            "01"
            "00",
            readIndexed, Corrupted },
        { "indexed text with nulls",
            "0001000009000000"
            "01"
            "00"
            "00",
            readIndexed, Corrupted },
        { "index outside the table",
            "0001000008000000"
            "02"
            "0002",
            readIndexed, ListError },
        { "count beyond the cap (all null)",
            "0001000003000000"
            "fffefefe0e",
            readInt, Range },
        { "count of six bytes",
            "0001000000000000"
            "808080808000",
            readInt, Range },
        { "count beyond the bytes",
            "0001000000000000"
            "e806"
            "0202",
            readInt, ReadError },
        { "null mask cut short",
            "0001000001000000"
            "e806"
            "00",
            readInt, ReadError },
        { "value varint too long",
            "0001000000000000"
            "01"
            "ffffffff0e",
            readInt, Range },
        { "raw double cut short",
            "0001000000000000"
            "01"
            "00000000",
            readFloat, ReadError },
        { "whole mask count differs",
            "0001000020000000"
            "02"
            "0101"
            "0202",
            readFloat, Corrupted },
        { "whole currency overflows",
            "0001000010000000"
            "01"
            "fefefefefefefefefe00",
            readCurr, Range },
        { "time seconds past midnight",
            "0001000080000000"
            "01"
            "80a204",
            readTime, Range },
        { "time minutes before midnight",
            "0001000000000000"
            "01"
            "a10a",
            readTime, Range },
        { "date base cut short",
            "0001000000000000"
            "01",
            readDate, ReadError },
        { "Boolean mask cut short",
            "0001000000000000"
            "09"
            "ff",
            readBool, ReadError },
        { "text longer than the block",
            "0001000000000000"
            "01"
            "0561",
            readInline, ReadError },
        { "huge text length",
            "0001000000000000"
            "01"
            "fffefefe0e",
            readInline, ReadError },
    };
    for (const Case& c : cases) {
        TSource s(Hex(c.hex));
        try {
            // A reader that returns normally fails the case; the catch clauses try EReadError and
            // EListError before the base Exception.
            c.read(s.Buffer);
            ADD_FAILURE() << c.name << ": nothing raised";
        } catch (const EReadError&) {
            EXPECT_EQ(c.error, ReadError) << c.name;
        } catch (const EListError&) {
            EXPECT_EQ(c.error, ListError) << c.name;
        } catch (const Exception& e) {
            const QString expected = c.error == Version ? kVersion
                : c.error == Corrupted                  ? kCorrupted
                                                        : kRange;
            EXPECT_EQ(e.Message(), expected) << c.name;
        }
    }
    // A table claiming five entries but holding a single empty text runs out of bytes.
    TSource table2(Hex("05"
                       "00"));
    EXPECT_THROW(ReadStringTable(table2.Buffer), EReadError);
}

TEST(cuSerialize, WritersCheckNullsAgainstValues)
{
    // Two values with one null flag is a list error.
    EXPECT_THROW(Written([](QIODevice& d) { WriteIntegerColumn(d, { 1, 2 }, { true }); }), EListError);
    // A NaN date is refused with the range message.
    EXPECT_EQ(
        Raised<Exception>([] { Written([](QIODevice& d) { WriteDateColumn(d, { NAN }, {}); }); }), kRange);
}

namespace {

// Seeded generators of columns with nulls, empties and edge values.
struct TGen
{
    // Seeded, so each seed reproduces the same columns on every run.
    std::mt19937_64 Rng;
    explicit TGen(uint64_t ASeed)
        : Rng(ASeed)
    {
    }

    // Inclusive at both ends.
    int Int(int ALo, int AHi) { return std::uniform_int_distribution<int>(ALo, AHi)(Rng); }
    bool Chance(int APercent) { return Int(0, 99) < APercent; }
    // Half the draws give 10 to 300 cells and the rest give 0, 1 or 2 to 9, so empty and
    // single-cell blocks come up often.
    int Count()
    {
        switch (Int(0, 5)) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return Int(2, 9);
        default:
            return Int(10, 300);
        }
    }
    // none, some, or all null
    std::vector<bool> Nulls(int ACount)
    {
        // A quarter of the draws give no null vector, a quarter mark every cell null, and the rest
        // mark about 30 % of cells.
        switch (Int(0, 3)) {
        case 0:
            return {};
        case 1:
            return std::vector<bool>(static_cast<size_t>(ACount), true);
        default: {
            std::vector<bool> n(static_cast<size_t>(ACount));
            for (size_t i = 0; i < n.size(); ++i)
                n[i] = Chance(30);
            return n;
        }
        }
    }
    // mostly zeros now and then, so the empty flags come up
    bool Zeros() { return Chance(15); }
    QString Text()
    {
        // std::size counts the closing NUL, so index size - 2 is the last real character.
        static const char16_t alphabet[] = u"abcXYZ019 .АБВяЁё€";
        QString s;
        // A quarter of the texts are empty; the rest have 1 to 12 characters.
        const int n = Int(0, 3) == 0 ? 0 : Int(1, 12);
        for (int i = 0; i < n; ++i) {
            // About 5 % of characters are an emoji of two UTF-16 units, to exercise surrogate
            // pairs.
            if (Chance(5))
                s += QString::fromUtf8("😀");
            else
                s += QChar(alphabet[Int(0, static_cast<int>(std::size(alphabet)) - 2)]);
        }
        return s;
    }
};

template <class T>
void ExpectNullsKept(const TColumnValues<T>& ARead, const std::vector<bool>& ANulls, size_t ACount)
{
    // A column written without nulls reads back with an empty Nulls vector, not a vector of false
    // entries; Values still has one entry per cell, null cells included.
    if (ANulls.empty())
        EXPECT_TRUE(ARead.Nulls.empty());
    else
        EXPECT_EQ(ARead.Nulls, ANulls);
    EXPECT_EQ(ARead.Values.size(), ACount);
}

uint64_t Bits(double d)
{
    // Comparing bit patterns lets NaN match itself, which == never does, and keeps the sign of
    // zero apart.
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}

} // namespace

// Every kind makes the trip through a block: values of non-null cells come
// back (as the kind keeps them), null cells read as defaults. Several blocks
// share one buffer, so each reader must stop exactly at its block's end.
TEST(cuSerialize, SeededRoundTripOfEveryKind)
{
    // Sixty fixed seeds keep failures reproducible, and SCOPED_TRACE tags each failure with its
    // seed.
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        TGen g(seed);
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const int n = g.Count();
        const std::vector<bool> nulls = g.Nulls(n);
        // With no null vector, no cell counts as null.
        const auto isNull = [&](size_t i) { return !nulls.empty() && nulls[i]; };
        // When set, every value column holds its empty value, so the all-empty flags are
        // exercised.
        const bool zeros = g.Zeros();

        std::vector<bool> bools(static_cast<size_t>(n));
        std::vector<int32_t> ints(static_cast<size_t>(n));
        std::vector<double> floats(static_cast<size_t>(n));
        std::vector<Currency> currs(static_cast<size_t>(n));
        std::vector<TDateTime> dates(static_cast<size_t>(n)), times(static_cast<size_t>(n));
        std::vector<QString> texts(static_cast<size_t>(n)), idTexts(static_cast<size_t>(n));
        // Doubles the float codec must keep exactly or treat as whole: both signed zeros, values
        // past 2^63, a value above 2^53, infinity, NaN and the smallest denormal.
        const double specials[] = { 0.0, -0.0, 1e300, -1e19, 9007199254740993.0,
            std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 5e-324 };
        // Currency extremes; INT64_MAX / 10000 * 10000 is the largest raw value that is a whole
        // number of units.
        const int64_t currSpecials[] = { INT64_MIN, INT64_MAX, INT64_MAX / 10000 * 10000, -10000, 1 };
        const bool ascending = g.Chance(40);
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
            bools[i] = !zeros && g.Chance(50);
            ints[i] = zeros    ? 0
                : g.Chance(10) ? (g.Chance(50) ? INT32_MIN : INT32_MAX)
                               : g.Int(-100000, 100000);
            floats[i] = zeros  ? 0.0
                : g.Chance(10) ? specials[g.Int(0, 7)]
                : g.Chance(50) ? double(g.Int(-1000000, 1000000))
                               : g.Int(-1000000, 1000000) / 64.0;
            // Multiples of 10000 are whole units and multiples of 7 mostly are not, so both
            // currency encodings appear.
            currs[i] = zeros ? Currency()
                : g.Chance(10)
                ? Currency::FromRaw(currSpecials[g.Int(0, 4)])
                : Currency::FromRaw(int64_t(g.Int(-1000000, 1000000)) * (g.Chance(50) ? 10000 : 7));
            // i / 3 keeps days rising or repeating, which makes an ascending column whose
            // fractions the reader drops.
            dates[i] = ascending ? 40000 + double(i) / 3 : g.Int(-700000, 2900000) + g.Int(0, 999) / 1000.0;
            // Times span -10 to 10 days plus a millisecond fraction; only the time of day is
            // expected back.
            times[i] = g.Int(-10, 10) + g.Int(0, 86400000 - 1) / MSecsPerDay;
            texts[i] = zeros ? QString() : g.Text();
            idTexts[i] = zeros ? QString() : g.Text();
        }
        const bool seconds = g.Chance(50);
        QStringList table;
        TStringDictionary dict;
        QByteArray bytes;
        {
            QBuffer out(&bytes);
            out.open(QIODevice::WriteOnly);
            // The Boolean and inline text writers take no null vector.
            WriteBoolColumn(out, bools);
            WriteIntegerColumn(out, ints, nulls);
            WriteFloatColumn(out, floats, nulls);
            WriteCurrencyColumn(out, currs, nulls);
            WriteDateColumn(out, dates, nulls);
            WriteTimeColumn(out, times, nulls, seconds);
            WriteStringArray(out, texts);
            WriteIndexedStringColumn(out, idTexts, table, dict);
            // Both indexed columns extend the same table and dictionary, so the second reuses
            // entries from the first.
            WriteIndexedStringColumn(out, texts, table, dict);
        }
        ASSERT_EQ(table.size(), dict.size());
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);

        const auto b = ReadBoolColumn(in);
        EXPECT_EQ(b.Values, bools);
        EXPECT_TRUE(b.Nulls.empty());

        const auto ri = ReadIntegerColumn(in);
        ExpectNullsKept(ri, nulls, ints.size());
        // Null cells read back as the kind's default, 0 here.
        for (size_t i = 0; i < ints.size(); ++i)
            EXPECT_EQ(ri.Values[i], isNull(i) ? 0 : ints[i]) << i;

        const auto rf = ReadFloatColumn(in);
        ExpectNullsKept(rf, nulls, floats.size());
        for (size_t i = 0; i < floats.size(); ++i) {
            if (isNull(i))
                EXPECT_EQ(rf.Values[i], 0.0);
            else if (floats[i] == 0.0)
                EXPECT_EQ(rf.Values[i], 0.0); // -0.0 is whole and comes back as 0
            else
                EXPECT_EQ(Bits(rf.Values[i]), Bits(floats[i])) << floats[i];
        }

        const auto rc = ReadCurrencyColumn(in);
        ExpectNullsKept(rc, nulls, currs.size());
        for (size_t i = 0; i < currs.size(); ++i)
            EXPECT_EQ(rc.Values[i].Raw(), isNull(i) ? 0 : currs[i].Raw()) << i;

        const auto rd = ReadDateColumn(in);
        ExpectNullsKept(rd, nulls, dates.size());
        // Dates keep whole days only; trunc drops the fraction toward zero, for negative days too.
        for (size_t i = 0; i < dates.size(); ++i)
            EXPECT_EQ(rd.Values[i], isNull(i) ? 0.0 : std::trunc(dates[i])) << i;

        const auto rt = ReadTimeColumn(in);
        ExpectNullsKept(rt, nulls, times.size());
        for (size_t i = 0; i < times.size(); ++i) {
            int h = 0, m = 0, s = 0, ms = 0;
            DecodeTime(times[i], h, m, s, ms);
            // The expected value is the time of day to the minute, or to the second when the
            // seconds flag was written.
            const TDateTime expected = isNull(i) ? 0.0 : EncodeTime(h, m, seconds ? s : 0, 0);
            EXPECT_EQ(rt.Values[i], expected) << i;
        }

        const auto rs = ReadStringArray(in);
        EXPECT_EQ(rs.Values, texts);
        EXPECT_TRUE(rs.Nulls.empty());
        EXPECT_EQ(ReadIndexedStringColumn(in, table).Values, idTexts);
        EXPECT_EQ(ReadIndexedStringColumn(in, table).Values, texts);
        // Each reader consumed exactly its own block's bytes, so nothing is left over.
        EXPECT_TRUE(in.atEnd());
    }
}

// The reader's look-ahead must leave a file positioned right after the
// block, also when a block is larger than the look-ahead window.
TEST(cuSerialize, ReadsBlocksBackToBackFromAFile)
{
    // 100000 cells make the block larger than the reader's look-ahead window; i * 7919 varies the
    // values so varint lengths differ.
    std::vector<int32_t> big(100000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<int32_t>(i * 7919);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    WriteIntegerColumn(file, big, {});
    WriteUtf8String(file, QStringLiteral("после"));
    WriteStringArray(file, { QStringLiteral("a") });
    // Back to the start; each read must leave the file positioned exactly at the next item.
    file.seek(0);
    EXPECT_EQ(ReadIntegerColumn(file).Values, big);
    EXPECT_EQ(ReadUtf8String(file), QStringLiteral("после"));
    EXPECT_EQ(ReadStringArray(file).Values, std::vector<QString> { QStringLiteral("a") });
    EXPECT_TRUE(file.atEnd());
}

// Texts are written as Qt's own UTF-8 conversion gives them, lone
// surrogates included, and one text's broken pair never leaks into the next.
TEST(cuSerialize, Utf8LikeQt)
{
    // A high surrogate with nothing after it.
    const QString lone = QString(QChar(0xD83D));
    // Also a lone low surrogate after a, a proper pair, and 400 two-byte letters whose 800-byte
    // length needs a two-byte varint.
    const std::vector<QString> texts
        = { lone, QStringLiteral("a") + QChar(0xDE00), QString::fromUtf8("😀"), QString(400, QChar(0x0416)) };
    QByteArray expected;
    for (const QString& t : texts) {
        const QByteArray u = t.toUtf8();
        // The expected form is each text's toUtf8() bytes behind a varint of their length.
        expected += Written([&](QIODevice& d) { WriteVarUInt(d, static_cast<uint32_t>(u.size())); }) + u;
    }
    // mid(9) skips the 8-byte header and the one-byte count 04.
    EXPECT_EQ(Written([&](QIODevice& d) { WriteStringArray(d, texts); }).mid(9), expected);
}
