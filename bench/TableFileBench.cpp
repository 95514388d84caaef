// bench-library: quorvin_engine
// Writing and reading 100,000 orders-like records as a period data file in
// "By columns v3" (enciphered, as a database writes it), beside the knot
// table file of the same records. The counters give the file size in bytes
// ("bytes") and the cost per record (items_per_second). Run from a Release
// build.
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableSaveFormats.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace {

constexpr int kRecords = 100000;

class TOrdersBenchTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TOrdersBenchTable"); }
    TQelRefField* Room = nullptr;
    TQelRefField* Client = nullptr;
    TQelDateField* Arrival = nullptr;
    TQelDateField* Departure = nullptr;
    TQelEnumField* State = nullptr;
    TQelCurrencyField* Price = nullptr;
    TQelCurrencyField* Paid = nullptr;
    TQelIntegerField* Persons = nullptr;
    TQelStringField* Comment = nullptr;
    TQelPhoneField* Phone = nullptr;
    TQelBooleanField* Breakfast = nullptr;

protected:
    TOrdersBenchTable() = default;
    void CreateFields() override
    {
        Room = AddRefField(QStringLiteral("Room"), QString(), nullptr);
        Client = AddRefField(QStringLiteral("Client"), QString(), nullptr);
        Arrival = AddDateField(QStringLiteral("Arrival"), QString());
        Departure = AddDateField(QStringLiteral("Departure"), QString());
        State = AddEnumField(QStringLiteral("State"), QString());
        Price = AddCurrencyField(QStringLiteral("Price"), QString());
        Paid = AddCurrencyField(QStringLiteral("Paid"), QString());
        Persons = TQelField::CreateEx<TQelIntegerField>(this, QStringLiteral("Persons"));
        Comment = AddStringField(QStringLiteral("Comment"), QString());
        Phone = AddPhoneField(QStringLiteral("Phone"), QString());
        Breakfast = AddBooleanField(QStringLiteral("Breakfast"), QString());
        AddCreateDateTimeFields();
    }
};

struct TBenchDataBase
{
    TQelDataBase DataBase;
    TOrdersBenchTable* Table = nullptr;

    TBenchDataBase()
    {
        // The save formats are registered on every construction. The source database and each
        // empty target are built after this, and before any save or format lookup.
        RegisterTableSaveFormats();
        DataBase.SetDataBaseID(QStringLiteral("BenchDataBase000000001"));
        Table = DataBase.CreateTable<TOrdersBenchTable>(QStringLiteral("O"), QStringLiteral("Orders"));
        Table->IncRefCount();
        Table->LockLogging();
    }
    // The fixed seed 7 gives the same records on every run. The loading runs between BeginLoading
    // and EndLoading.
    void Fill()
    {
        std::mt19937 rng(7);
        const auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        Table->BeginLoading();
        for (int i = 0; i < kRecords; ++i) {
            // IDs are "ord" plus seven zero-padded digits, from "ord0000000" to "ord0099999". This
            // keeps their text order the same as their number order.
            Table->AppendWithID(QStringLiteral("ord%1").arg(i, 7, 10, QLatin1Char('0')));
            // Thirty orders share each arrival day: i = 0..29 gives 45000, and i = 99999 gives
            // 48333.
            const TDateTime arrival = 45000 + i / 30;
            Table->Room->SetValue(QStringLiteral("room%1").arg(rnd(1, 80)));
            Table->Client->SetValue(QStringLiteral("client%1").arg(rnd(1, 20000)));
            Table->Arrival->SetValue(arrival);
            // Departure falls between 1 and 14 days after arrival.
            Table->Departure->SetValue(arrival + rnd(1, 14));
            Table->State->SetValue(rnd(0, 4));
            Table->Price->SetValue(Currency::FromInt(rnd(20, 150) * 100));
            // rnd(0, 2) is nonzero for two of its three values, so about two thirds of the orders
            // get a Paid amount.
            if (rnd(0, 2))
                Table->Paid->SetValue(Currency::FromRaw(int64_t(rnd(0, 1500000)) * 100));
            Table->Persons->SetValue(rnd(1, 4));
            // About one order in five gets a comment. The others keep Comment unset.
            if (rnd(0, 4) == 0)
                Table->Comment->SetValue(QStringLiteral("Late arrival, room %1").arg(rnd(1, 200)));
            Table->Phone->SetValue(QStringLiteral("+7 9%1").arg(rnd(10000000, 99999999)));
            Table->Breakfast->SetValue(rnd(0, 1) == 1);
            Table->Post();
        }
        Table->EndLoading();
    }
};

// The source database is created and filled on the first call only and is kept for the whole run.
// All four benchmarks share it, so Fill never falls inside a timed loop. Initializing a
// function-local static runs once, even under concurrent first calls.
TBenchDataBase& Source()
{
    static TBenchDataBase* source = [] {
        auto* s = new TBenchDataBase;
        s->Fill();
        return s;
    }();
    return *source;
}

// This saves the shared source table once into a memory buffer, as BM_WriteV3 does, to give the
// bytes that BM_ReadV3 reads.
QByteArray V3Bytes()
{
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    Source().Table->SaveToStream(stream, {});
    return bytes;
}

// Each iteration saves into a new in-memory buffer, so the file system never enters the timing.
// The size of the last save is reported as "bytes".
void BM_WriteV3(benchmark::State& AState)
{
    TBenchDataBase& source = Source();
    int64_t size = 0;
    for (auto _ : AState) {
        QByteArray bytes;
        QBuffer stream(&bytes);
        stream.open(QIODevice::WriteOnly);
        source.Table->SaveToStream(stream, {});
        size = bytes.size();
    }
    AState.counters["bytes"] = double(size);
    AState.SetItemsProcessed(AState.iterations() * kRecords);
}

// A fresh empty database is built for each iteration with timing paused. The timed part is picking
// the format from the stream and loading it into the new table.
void BM_ReadV3(benchmark::State& AState)
{
    QByteArray bytes = V3Bytes();
    for (auto _ : AState) {
        AState.PauseTiming();
        auto target = std::make_unique<TBenchDataBase>();
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        AState.ResumeTiming();
        const TQelTableSaveFormatClass* format = TableSaveFormats().GetFromStream(stream);
        int major = 0, minor = 0;
        // The object that format->Create returns loads the stream into the target table. major and
        // minor are passed by reference and are not read afterwards.
        format->Create(target->Table)->LoadFromStream(stream, major, minor);
        benchmark::DoNotOptimize(target->Table->RecordCount());
        AState.PauseTiming();
        // The loaded database is destroyed with timing paused, so its teardown is not counted.
        target.reset();
        AState.ResumeTiming();
    }
    AState.counters["bytes"] = double(bytes.size());
    AState.SetItemsProcessed(AState.iterations() * kRecords);
}

// The same file in a temporary directory is overwritten on every iteration. The directory is
// removed when the function returns. SaveKnotFile's return value is kept as the file size.
void BM_WriteKnotFile(benchmark::State& AState)
{
    TBenchDataBase& source = Source();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Orders.dat"));
    int64_t size = 0;
    for (auto _ : AState)
        size = source.Table->SaveKnotFile(file, 0);
    AState.counters["bytes"] = double(size);
    AState.SetItemsProcessed(AState.iterations() * kRecords);
}

// The file is written once, before the loop. Each iteration loads it into a new empty database,
// with setup and teardown kept out of the timing.
void BM_ReadKnotFile(benchmark::State& AState)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Orders.dat"));
    const int64_t size = Source().Table->SaveKnotFile(file, 0);
    for (auto _ : AState) {
        AState.PauseTiming();
        auto target = std::make_unique<TBenchDataBase>();
        AState.ResumeTiming();
        int major = 0, minor = 0;
        target->Table->LoadFromLocalFile(file, 0, major, minor);
        benchmark::DoNotOptimize(target->Table->RecordCount());
        AState.PauseTiming();
        target.reset();
        AState.ResumeTiming();
    }
    AState.counters["bytes"] = double(size);
    AState.SetItemsProcessed(AState.iterations() * kRecords);
}

} // namespace

// All four benchmarks are registered after the namespace, and they run in this order.
BENCHMARK(BM_WriteV3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadV3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteKnotFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKnotFile)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
