// bench-library: quorvin_lists
//
// The record grid over 100,000 records of an in-memory table, offscreen:
// - BM_GridFill: a full refill (acceptance, nodes, the default sort);
//   target under 200 ms;
// - BM_GridTextFilter: a full refill under a two-word text filter that
//   keeps about a tenth of the records; target under 0.5 s;
// - BM_GridStricterRetest: a stricter text (one more letter) re-tests only
//   the shown nodes;
// - BM_GridPaintScreen: painting one screen of the grid (800 x 600).
// Run from a Release build: build/release/bench/GridFillBench.
#include "bench/BenchMain.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "lists/unGridFilters.h"
#include "lists/unGridSubForm.h"

#include <QApplication>
#include <QPixmap>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace {

// An in-memory table of three fields; its constructor is protected and TObjectFactory is a friend,
// so instances come through CreateIndependent.
class TBenchGridTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchGridTable"); }
    TQelStringField* Title = nullptr;
    TQelIntegerField* Number = nullptr;
    TQelStringField* City = nullptr;

protected:
    TBenchGridTable() = default;
    void CreateFields() override
    {
        Title = AddStringField(QStringLiteral("Title"), QStringLiteral("Title"));
        Number = AddIntegerField(QStringLiteral("Number"), QStringLiteral("Number"), {}, 0, 1000000);
        City = AddStringField(QStringLiteral("City"), QStringLiteral("City"));
        // The default sort by Number is the sort that every refill in BM_GridFill repeats.
        SetSortFieldsByDefault({ Number });
    }
};

constexpr int RecordCount = 100000;

struct TBenchGrid
{
    TOwnedPtr<TBenchGridTable> Table;
    std::unique_ptr<TGridSubForm> Grid;

    TBenchGrid()
    {
        Table = TQelTable::CreateIndependent<TBenchGridTable>();
        const QStringList last = { QStringLiteral("Иванов"), QStringLiteral("Петрова"),
            QStringLiteral("Smith"), QStringLiteral("Кузнецов"), QStringLiteral("Müller"),
            QStringLiteral("Сидоренко"), QStringLiteral("Brown"), QStringLiteral("Орлова"),
            QStringLiteral("Lee"), QStringLiteral("Жуков") };
        const QStringList cities
            = { QStringLiteral("Москва"), QStringLiteral("Казань"), QStringLiteral("Sochi") };
        // A fixed seed builds the same titles, numbers and cities on every run, so the node counts
        // and times of runs compare.
        std::mt19937 random(11);
        // All 100,000 appends sit inside one BeginUpdate/EndUpdate pair; EndUpdate must follow the
        // loop to close it.
        Table->BeginUpdate();
        for (int i = 0; i < RecordCount; ++i) {
            Table->Append();
            // A title is a last name plus the record index: if the draw gives 2, record 42 becomes
            // "Smith 42". The index makes each title unique and gives the word "1" of the filters
            // something to find.
            Table->Title->SetValue(
                last[int(random() % last.size())] + QStringLiteral(" ") + QString::number(i));
            Table->Number->SetValue(int(random() % 1000000));
            Table->City->SetValue(cities[int(random() % cities.size())]);
            Table->Post();
        }
        Table->EndUpdate();
        Grid = std::make_unique<TGridSubForm>();
        Grid->resize(800, 600);
        // The 800 x 600 size is set before show, so BM_GridPaintScreen grabs exactly one screen.
        Grid->Initialize(Table.get(), { gfoWaitForRecordsFilled });
        Grid->show();
        Grid->SetFormShowing(true);
    }
    // Grid is reset first, while the table it was initialized over still exists; the member order
    // would destroy it first anyway, but the explicit reset keeps that order visible.
    ~TBenchGrid() { Grid.reset(); }
};

TBenchGrid& Bench()
{
    // One fixture is shared by all four benchmarks, so each starts by clearing the filters that an
    // earlier one may have left.
    return BenchFixture<TBenchGrid>();
}

void BM_GridFill(benchmark::State& AState)
{
    TBenchGrid& bench = Bench();
    bench.Grid->GridFilters()->Clear();
    for (auto _ : AState)
        bench.Grid->Fill(false);
    AState.counters["nodes"] = bench.Grid->NodeCount();
}
BENCHMARK(BM_GridFill)->Unit(benchmark::kMillisecond);

void BM_GridTextFilter(benchmark::State& AState)
{
    TBenchGrid& bench = Bench();
    bench.Grid->GridFilters()->Clear();
    auto* filter = bench.Grid->GridFilters()->Append(TGridFilter::CreateEx<TStringGridFilter>(gfkUser));
    filter->SetFields({ bench.Table->Title, bench.Table->City });
    filter->SetOptions({ sgfoContainsAllWords });
    // With sgfoContainsAllWords both "smith" and "1" must be found, across Title and City.
    filter->SetText(QStringLiteral("smith 1"));
    for (auto _ : AState)
        bench.Grid->Fill(false);
    AState.counters["nodes"] = bench.Grid->NodeCount();
    // Cleared so that later benchmarks see the whole table again.
    bench.Grid->GridFilters()->Clear();
}
BENCHMARK(BM_GridTextFilter)->Unit(benchmark::kMillisecond);

void BM_GridStricterRetest(benchmark::State& AState)
{
    TBenchGrid& bench = Bench();
    bench.Grid->GridFilters()->Clear();
    auto* filter = bench.Grid->GridFilters()->Append(TGridFilter::CreateEx<TStringGridFilter>(gfkUser));
    filter->SetFields({ bench.Table->Title });
    int nodes = 0;
    for (auto _ : AState) {
        // The untimed steps reset the filter and show the broader "ов" set, so each timed step
        // starts from the same nodes. No Fill call follows: setting the text is what refilters the
        // grid.
        AState.PauseTiming();
        filter->SetText(QString());
        filter->SetText(QStringLiteral("ов"));
        AState.ResumeTiming();
        // One more letter: only the shown nodes are tested again.
        filter->SetText(QStringLiteral("ов 1"));
        // Read inside the loop; only the count after the last iteration is reported.
        nodes = bench.Grid->NodeCount();
    }
    AState.counters["nodes"] = nodes;
    bench.Grid->GridFilters()->Clear();
}
BENCHMARK(BM_GridStricterRetest)->Unit(benchmark::kMillisecond);

void BM_GridPaintScreen(benchmark::State& AState)
{
    TBenchGrid& bench = Bench();
    bench.Grid->GridFilters()->Clear();
    for (auto _ : AState) {
        // grab paints the whole widget into a pixmap; DoNotOptimize keeps the result from being
        // dropped.
        QPixmap pixmap = bench.Grid->grab();
        benchmark::DoNotOptimize(pixmap);
    }
}
BENCHMARK(BM_GridPaintScreen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Offscreen unless the environment names a platform, so no display is needed; QApplication
    // must exist before RunBenchmarks builds the fixture's widgets.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RunBenchmarks(argc, argv);
}
