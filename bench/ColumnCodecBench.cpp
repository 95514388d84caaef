// bench-library: quorvin_engine
// Encoding and decoding a column of 1,000,000 cells of each kind; the
// figure is cells per second (items_per_second). Run from a Release build.
// The allocator keeps freed memory between iterations, so that the figures
// show the codec's own cost rather than the kernel's page faults (which
// cost about 50 us each on a virtual machine).
#include "engine/cuSerialize.h"

#include "bench/BenchMain.h"

#include <QBuffer>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <random>

namespace {

constexpr int kCells = 1000000;

// Realistic columns: about a tenth null, small integers, prices with and
// without kopecks, dates of a few years in order, times to the minute,
// texts repeating from a few thousand distinct ones.
struct TData
{
    std::vector<bool> Nulls, Bools;
    std::vector<int32_t> Ints;
    std::vector<double> Floats;
    std::vector<Currency> Currs;
    std::vector<TDateTime> Dates, Times;
    std::vector<QString> Texts;

    TData()
    {
        std::mt19937 rng(42);
        // Draws inclusive on both ends from a generator seeded with 42, so every run encodes the
        // same columns.
        const auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        std::vector<QString> pool;
        for (int i = 0; i < 5000; ++i)
            pool.push_back(QStringLiteral("Гость %1 %2").arg(i).arg(QStringLiteral("Петров")));
        for (int i = 0; i < kCells; ++i) {
            // One null mask, shared by every nullable column written below; about one cell in ten
            // is null.
            Nulls.push_back(rnd(0, 9) == 0);
            Bools.push_back(rnd(0, 3) == 0);
            Ints.push_back(rnd(-1000, 100000));
            // Half the values are whole, half carry two decimals, e.g. 123456 / 100.0 = 1234.56.
            Floats.push_back(rnd(0, 1) ? double(rnd(0, 50000)) : rnd(0, 5000000) / 100.0);
            // Three raw values in four are multiples of 10000, the rest multiples of 100.
            Currs.push_back(Currency::FromRaw(int64_t(rnd(0, 500000)) * (rnd(0, 3) ? 10000 : 100)));
            // Rises by 1/300 a cell, so 300 neighbouring cells share a day and 1,000,000 cells
            // cover about 3,333 days.
            Dates.push_back(43000 + i / 300.0);
            // A whole minute of the day as a fraction, e.g. 720 / 1440 = 0.5.
            Times.push_back(rnd(0, 1439) / 1440.0);
            Texts.push_back(pool[static_cast<size_t>(rnd(0, 4999))]);
        }
    }
};

const TData& Data()
{
    // Built on the first call and then shared by every benchmark, so the million-cell setup is
    // paid once per process.
    static const TData data;
    return data;
}

template <class FWrite> void Encode(benchmark::State& AState, FWrite&& AWrite)
{
    Data(); // made before the clock runs
    QByteArray bytes;
    bytes.reserve(64 * 1024 * 1024); // the output's memory is reused
    for (auto _ : AState) {
        bytes.resize(0);
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        AWrite(out);
        // Keeps the written bytes observable so the encoding cannot be optimised away.
        benchmark::DoNotOptimize(bytes.data());
    }
    // Counting each cell as an item makes items_per_second read as cells per second.
    AState.SetItemsProcessed(AState.iterations() * kCells);
    // Encoded size of the column, from the last iteration.
    AState.counters["bytes"] = static_cast<double>(bytes.size());
}

template <class FWrite, class FRead> void Decode(benchmark::State& AState, FWrite&& AWrite, FRead&& ARead)
{
    // The column is encoded once, before the loop, so only reading is timed.
    QByteArray bytes;
    {
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        AWrite(out);
    }
    for (auto _ : AState) {
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        auto result = ARead(in);
        benchmark::DoNotOptimize(result);
    }
    AState.SetItemsProcessed(AState.iterations() * kCells);
}

void WriteBools(QIODevice& d)
{
    WriteBoolColumn(d, Data().Bools);
}
void WriteInts(QIODevice& d)
{
    WriteIntegerColumn(d, Data().Ints, Data().Nulls);
}
void WriteFloats(QIODevice& d)
{
    WriteFloatColumn(d, Data().Floats, Data().Nulls);
}
void WriteCurrs(QIODevice& d)
{
    WriteCurrencyColumn(d, Data().Currs, Data().Nulls);
}
void WriteDates(QIODevice& d)
{
    WriteDateColumn(d, Data().Dates, Data().Nulls);
}
void WriteTimes(QIODevice& d)
{
    WriteTimeColumn(d, Data().Times, Data().Nulls, false);
}
void WriteInline(QIODevice& d)
{
    WriteStringArray(d, Data().Texts);
}

// Filled by WriteIndexed and read back by the indexed decoder, so that decoder works only after a
// write has run; Decode writes before it reads.
QStringList gTable;
void WriteIndexed(QIODevice& d)
{
    // Cleared on each write so repeated encodings do not grow the table.
    gTable.clear();
    // A fresh dictionary per write, so each timed encoding starts knowing no strings.
    TStringDictionary dict;
    WriteIndexedStringColumn(d, Data().Texts, gTable, dict);
}

// Defines and registers an encode and a decode benchmark for one column kind; Read is an
// expression over d, the decoder lambda's parameter.
#define QUORVIN_CODEC_BENCH(Name, Write, Read)                                                               \
    void BM_Encode##Name(benchmark::State& s)                                                                \
    {                                                                                                        \
        Encode(s, Write);                                                                                    \
    }                                                                                                        \
    void BM_Decode##Name(benchmark::State& s)                                                                \
    {                                                                                                        \
        Decode(s, Write, [](QIODevice& d) { return Read; });                                                 \
    }                                                                                                        \
    BENCHMARK(BM_Encode##Name)->Unit(benchmark::kMillisecond);                                               \
    BENCHMARK(BM_Decode##Name)->Unit(benchmark::kMillisecond);

// The Read arguments name d because the macro wraps them in a lambda taking QIODevice& d.
QUORVIN_CODEC_BENCH(Bool, WriteBools, ReadBoolColumn(d))
QUORVIN_CODEC_BENCH(Integer, WriteInts, ReadIntegerColumn(d))
QUORVIN_CODEC_BENCH(Float, WriteFloats, ReadFloatColumn(d))
QUORVIN_CODEC_BENCH(Currency, WriteCurrs, ReadCurrencyColumn(d))
QUORVIN_CODEC_BENCH(Date, WriteDates, ReadDateColumn(d))
QUORVIN_CODEC_BENCH(Time, WriteTimes, ReadTimeColumn(d))
QUORVIN_CODEC_BENCH(InlineString, WriteInline, ReadStringArray(d))
QUORVIN_CODEC_BENCH(IndexedString, WriteIndexed, ReadIndexedStringColumn(d, gTable))

} // namespace

int main(int argc, char** argv)
{
    // Blocks under 32 MiB, such as a decoded column of 1,000,000 doubles (8,000,000 bytes), come
    // from the heap instead of fresh mappings.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Freed heap memory is handed back to the kernel only above 1 GiB, so the next iteration
    // reuses it.
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    // An argument Google Benchmark does not know makes the program return 1.
    return RunBenchmarks(argc, argv);
}
