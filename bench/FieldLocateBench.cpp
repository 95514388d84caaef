// bench-library: quorvin_engine
//
// Locating a record by its identifier, the path of Locate: the ID field's
// bucket index (IndexOfID from row 0), against the linear search the field
// falls back to without the index, and against a QHash from identifier to
// row as the peer. Each lookup finds a present identifier chosen at random.
#include "engine/cuTable.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelIDs.h"
#include "engine/unQelTable.h"

#include <QHash>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <random>

namespace {

// A table with no fields beyond those it inherits; the constructor is protected, so the object
// factory is made a friend to let CreateIndependent build it.
class TBenchTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchTable"); }

protected:
    TBenchTable() = default;
};

// IDs[i] is the identifier stored in row i, which is why every benchmark checks that the row found
// equals i.
struct TFixture
{
    TOwnedPtr<TBenchTable> Table;
    std::vector<TID> IDs;
};

// One table per size, filled once with generated identifiers.
TFixture& Fixture(int ACount)
{
    // One fixture per row count, built on first use and kept until the process ends, so all three
    // benchmarks at one size search the same table.
    static std::map<int, std::unique_ptr<TFixture>> fixtures;
    auto& slot = fixtures[ACount];
    if (!slot) {
        slot = std::make_unique<TFixture>();
        slot->Table = TQelTable::CreateIndependent<TBenchTable>();
        TBenchTable* table = slot->Table.get();
        // Notifications are held while the rows are filled and released once at the end.
        table->LockNotifies();
        table->ColumnStore()->AddRecords(ACount);
        slot->IDs.reserve(size_t(ACount));
        for (int i = 0; i < ACount; ++i) {
            // Each row is made current before its ID is set, since SetValue writes the current
            // record.
            table->SetCurrentRecordIndex(i);
            slot->IDs.push_back(GenerateUniqueID());
            table->ID()->SetValue(slot->IDs.back());
        }
        table->UnlockNotifies(false);
    }
    return *slot;
}

void BM_LocateByIDIndexed(benchmark::State& state)
{
    TFixture& f = Fixture(int(state.range(0)));
    f.Table->ID()->SetAllowIndexes(true);
    // This first lookup builds the bucket index, so the timed loop measures lookups only, not the
    // index's construction.
    f.Table->ID()->IndexOfID(f.IDs.front(), 0); // builds the index
    std::mt19937 random(1);
    std::uniform_int_distribution<size_t> pick(0, f.IDs.size() - 1);
    for (auto _ : state) {
        const size_t i = pick(random);
        const int row = f.Table->ID()->IndexOfID(f.IDs[i], 0);
        // Holds as long as the generated identifiers are unique, since a duplicate would be found
        // at its earlier row.
        if (row != int(i))
            state.SkipWithError("wrong row");
        benchmark::DoNotOptimize(row);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LocateByIDLinear(benchmark::State& state)
{
    TFixture& f = Fixture(int(state.range(0)));
    f.Table->ID()->SetAllowIndexes(false);
    std::mt19937 random(1);
    std::uniform_int_distribution<size_t> pick(0, f.IDs.size() - 1);
    for (auto _ : state) {
        const size_t i = pick(random);
        const int row = f.Table->ID()->IndexOfID(f.IDs[i], 0);
        if (row != int(i))
            state.SkipWithError("wrong row");
        benchmark::DoNotOptimize(row);
    }
    // The fixture is shared with the indexed benchmark, so indexing is allowed again before
    // leaving.
    f.Table->ID()->SetAllowIndexes(true);
    state.SetItemsProcessed(state.iterations());
}

void BM_LocateByIDQHashPeer(benchmark::State& state)
{
    TFixture& f = Fixture(int(state.range(0)));
    // The hash is built outside the timed loop; the default -1 never equals a valid row, so a
    // missing key is reported as an error.
    QHash<QString, int> hash;
    hash.reserve(qsizetype(f.IDs.size()));
    for (size_t i = 0; i < f.IDs.size(); ++i)
        hash.insert(f.IDs[i], int(i));
    std::mt19937 random(1);
    std::uniform_int_distribution<size_t> pick(0, f.IDs.size() - 1);
    for (auto _ : state) {
        const size_t i = pick(random);
        const int row = hash.value(f.IDs[i], -1);
        if (row != int(i))
            state.SkipWithError("wrong row");
        benchmark::DoNotOptimize(row);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Each benchmark runs at 100,000 and 1,000,000 rows, and each size has a fixture of its own.
BENCHMARK(BM_LocateByIDIndexed)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocateByIDLinear)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocateByIDQHashPeer)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
