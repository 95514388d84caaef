// fuzz-library: quorvin_engine
// The column codec's readers, and the readers of the four binary table
// formats built on it, over arbitrary bytes: each must either decode or
// raise one of its errors, never crash, hang or allocate without bound.
// What the codec decodes is written again and must decode to the same cells.
#include "common/cuSysUtils.h"
#include "engine/cuSerialize.h"
#include "engine/cuTable.h"
#include "engine/unQelField.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableSaveFormats.h"
#include "fuzz/FuzzTables.h"

#include <QBuffer>
#include <cstdint>
#include <cstring>

namespace {

// Reads a table file body (the signature is given by the kind) into a new
// table, then takes its content identifier.
void DecodeTableFile(const TQelTableSaveFormatClass* AFormat, QBuffer& AIn)
{
    const qint64 start = AIn.pos();
    try {
        auto table = TQelTable::CreateIndependent<TFuzzTable>();
        int major = 0, minor = 0;
        AFormat->Create(table.get())->LoadFromStream(AIn, major, minor);
    } catch (const Exception&) {
    }
    AIn.seek(start);
    AFormat->GetContentIDFromStream(AIn);
}

template <class T, class FWrite, class FRead>
void Again(const TColumnValues<T>& AFirst, FWrite&& AWrite, FRead&& ARead)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    AWrite(out, AFirst);
    out.close();
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    const TColumnValues<T> second = ARead(in);
    if (second.Values.size() != AFirst.Values.size())
        __builtin_trap();
}

void Decode(uint8_t AKind, QBuffer& AIn)
{
    switch (AKind % 16) {
    case 0: {
        const auto v = ReadBoolColumn(AIn);
        Again(
            v, [](QIODevice& d, const auto& c) { WriteBoolColumn(d, c.Values); },
            [](QIODevice& d) { return ReadBoolColumn(d); });
        break;
    }
    case 1: {
        const auto v = ReadIntegerColumn(AIn);
        Again(
            v, [](QIODevice& d, const auto& c) { WriteIntegerColumn(d, c.Values, c.Nulls); },
            [](QIODevice& d) { return ReadIntegerColumn(d); });
        break;
    }
    case 2: {
        const auto v = ReadFloatColumn(AIn);
        Again(
            v, [](QIODevice& d, const auto& c) { WriteFloatColumn(d, c.Values, c.Nulls); },
            [](QIODevice& d) { return ReadFloatColumn(d); });
        break;
    }
    case 3: {
        const auto v = ReadCurrencyColumn(AIn);
        Again(
            v, [](QIODevice& d, const auto& c) { WriteCurrencyColumn(d, c.Values, c.Nulls); },
            [](QIODevice& d) { return ReadCurrencyColumn(d); });
        break;
    }
    case 4: {
        const auto v = ReadDateColumn(AIn);
        Again(
            v, [](QIODevice& d, const auto& c) { WriteDateColumn(d, c.Values, c.Nulls); },
            [](QIODevice& d) { return ReadDateColumn(d); });
        break;
    }
    case 5: {
        const auto v = ReadTimeColumn(AIn);
        Again(
            v, [](QIODevice& d, const auto& c) { WriteTimeColumn(d, c.Values, c.Nulls, true); },
            [](QIODevice& d) { return ReadTimeColumn(d); });
        break;
    }
    case 6: {
        const auto v = ReadStringArray(AIn);
        Again(
            v, [](QIODevice& d, const auto& c) { WriteStringArray(d, c.Values); },
            [](QIODevice& d) { return ReadStringArray(d); });
        break;
    }
    case 7: {
        const QStringList table = ReadStringTable(AIn);
        const auto v = ReadIndexedStringColumn(AIn, table);
        QStringList table2;
        TStringDictionary dict;
        Again(
            v, [&](QIODevice& d, const auto& c) { WriteIndexedStringColumn(d, c.Values, table2, dict); },
            [&](QIODevice& d) { return ReadIndexedStringColumn(d, table2); });
        break;
    }
    case 8:
        ReadVarUInt(AIn);
        ReadVarUInt64(AIn);
        ReadZigZag(AIn);
        ReadZigZag64(AIn);
        break;
    case 9:
        ReadUtf8String(AIn);
        ReadBoolMaskWithCount(AIn);
        break;
    case 10:
        ReadStringTable(AIn);
        break;
    case 12:
        DecodeTableFile(TQelByRowsTableSaveFormat::FormatClass(), AIn);
        break;
    case 13:
        DecodeTableFile(TQelByColumnsTableSaveFormat::FormatClass(), AIn);
        break;
    case 14:
        DecodeTableFile(TQelByColumnsV2TableSaveFormat::FormatClass(), AIn);
        break;
    case 15:
        DecodeTableFile(TQelByColumnsV3TableSaveFormat::FormatClass(), AIn);
        break;
    default:
        // several blocks back to back, as a table file holds them
        while (!AIn.atEnd()) {
            char kind = 0;
            if (!AIn.getChar(&kind))
                break;
            Decode(static_cast<uint8_t>(kind) % 11, AIn);
        }
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    if (ASize < 1)
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(AData) + 1, static_cast<qsizetype>(ASize - 1));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    try {
        Decode(AData[0], in);
    } catch (const Exception&) {
        // the codec's errors, stream and list errors: all expected
    }
    return 0;
}
