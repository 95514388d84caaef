// bench-library: quorvin_engine
//
// Whole-table services over 100,000 client-like records (name, notes,
// phone, a Boolean, an integer and a money amount):
// - the global search for a text that few records hold (every searched
//   field of every record is lower-cased and looked through);
// - XML export of the table into a knot document, and import of that
//   document into an empty table.
// The figures are records per second (items_per_second); the inverse is
// the cost per record. The peer of the search is a plain case-insensitive
// QString::contains over the same texts.
#include "common/cuKnot.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

class TBenchClients : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchClients"); }
    TQelPhoneField* Phone = nullptr;
    TQelBooleanField* Vip = nullptr;
    TQelIntegerField* Visits = nullptr;
    TQelCurrencyField* Balance = nullptr;

protected:
    TBenchClients() = default;
    void CreateFields() override
    {
        AddNameField();
        AddNotesField();
        // Only Phone is given foUseInFacadeSearch here. The other typed columns are added without
        // it.
        Phone = AddPhoneField(QStringLiteral("Phone"), QStringLiteral("Phone"), { foUseInFacadeSearch });
        Vip = AddBooleanField(QStringLiteral("Vip"), QStringLiteral("VIP"));
        Visits = AddIntegerField(QStringLiteral("Visits"), QStringLiteral("Visits"), {}, 0, 100000);
        Balance = AddCurrencyField(QStringLiteral("Balance"), QStringLiteral("Balance"));
    }
};

// Each iteration goes through every record, so this count sets the items processed per iteration,
// and that turns the rate into records per second.
constexpr int RecordCount = 100000;

// The fixed seed 7 makes every call build the same 100,000 records. A name is a last name, a first
// name and a number from 0 to 999. The plain contains test matches names such as "Сидоренко Олег
// 12" and "Сидоренко Олег 120" to "...129": about one name in 30 has that pair, and 11 of the 1000
// numbers fit, so expect about 37 hits.
TOwnedPtr<TBenchClients> MakeClients()
{
    const QStringList last
        = { QStringLiteral("Иванов"), QStringLiteral("Петрова"), QStringLiteral("Сидоренко"),
              QStringLiteral("Кузнецов"), QStringLiteral("Smith"), QStringLiteral("Müller") };
    const QStringList first = { QStringLiteral("Пётр"), QStringLiteral("Анна"), QStringLiteral("Олег"),
        QStringLiteral("John"), QStringLiteral("Мария") };
    std::mt19937 random(7);
    auto table = TQelTable::CreateIndependent<TBenchClients>();
    for (int i = 0; i < RecordCount; ++i) {
        // Each record is Append, then the field values, then Post, so the values are stored in
        // that record.
        table->Append();
        table->Name()->SetValue(last[random() % last.size()] + u' ' + first[random() % first.size()] + u' '
            + QString::number(random() % 1000));
        // Only every third record (i = 0, 3, 6, ...) gets notes. The rest keep an empty Notes
        // value.
        if (i % 3 == 0)
            table->Notes()->SetValue(QStringLiteral("Prefers a quiet room, arrives late, visit %1").arg(i));
        // 1000000 + (0 .. 8999998) gives 1000000 .. 9999998, so the number after "+7 916" always
        // has seven digits.
        table->Phone->SetValue(QStringLiteral("+7 916 %1").arg(1000000 + int(random() % 8999999)));
        table->Vip->SetValue(i % 7 == 0);
        table->Visits->SetValue(int(random() % 50));
        table->Balance->SetValue(Currency::FromInt(int(random() % 100000)));
        table->Post();
    }
    return table;
}

void BM_FacadeSearch(benchmark::State& AState)
{
    auto table = MakeClients();
    size_t hits = 0;
    for (auto _ : AState) {
        TFacadeSearchResultItems items;
        table->FacadeSearch(QStringLiteral("сидоренко олег 12"), QStringLiteral("cbljhtyrj jktu 12"),
            QString(), QString(), items);
        // The hit counts are summed and passed to DoNotOptimize so that the search result stays in
        // use.
        hits += items.size();
    }
    benchmark::DoNotOptimize(hits);
    AState.SetItemsProcessed(AState.iterations() * RecordCount);
}
BENCHMARK(BM_FacadeSearch)->Unit(benchmark::kMillisecond);

void BM_PlainContains(benchmark::State& AState)
{
    auto table = MakeClients();
    // The texts are gathered before the timed loop, so only the contains calls are measured. That
    // is three texts per record, or 300,000 calls per iteration, while the items stay counted as
    // 100,000 records.
    QStringList texts;
    for (int i = 0; i < RecordCount; ++i) {
        // This moves the current record to i, so the Value and AsDisplayText reads that follow
        // return that record's fields.
        table->SetCurrentRecordIndex(i);
        texts << table->Name()->Value() << table->Notes()->Value() << table->Phone->AsDisplayText();
    }
    int hits = 0;
    for (auto _ : AState)
        for (const QString& text : texts)
            hits += text.contains(QStringLiteral("сидоренко олег 12"), Qt::CaseInsensitive) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
    AState.SetItemsProcessed(AState.iterations() * RecordCount);
}
BENCHMARK(BM_PlainContains)->Unit(benchmark::kMillisecond);

void BM_ExportToXML(benchmark::State& AState)
{
    auto table = MakeClients();
    for (auto _ : AState) {
        // A new root knot is made on each iteration, so every export writes into a document
        // created just before it.
        TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Table"));
        table->ExportToXML(knot.get());
        benchmark::DoNotOptimize(knot.get());
    }
    AState.SetItemsProcessed(AState.iterations() * RecordCount);
}
BENCHMARK(BM_ExportToXML)->Unit(benchmark::kMillisecond);

void BM_ImportFromXML(benchmark::State& AState)
{
    auto source = MakeClients();
    // The source is exported once, outside the loop. Every iteration then imports that same knot.
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Table"));
    source->ExportToXML(knot.get());
    for (auto _ : AState) {
        // Building the empty table, and destroying it further down, happens with timing paused.
        // Only ImportFromXML is measured.
        AState.PauseTiming();
        auto table = TQelTable::CreateIndependent<TBenchClients>();
        AState.ResumeTiming();
        table->ImportFromXML(knot.get());
        benchmark::DoNotOptimize(table->RecordCount());
        AState.PauseTiming();
        table.reset();
        AState.ResumeTiming();
    }
    AState.SetItemsProcessed(AState.iterations() * RecordCount);
}
BENCHMARK(BM_ImportFromXML)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
