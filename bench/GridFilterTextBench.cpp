// bench-library: quorvin_lists
//
// The text rule of the grid filter over 100,000 names: a three-word query,
// case-insensitive, every keyboard layout tried, none of the values long
// enough to be refused by length alone. The figure is values per second
// (items_per_second); its inverse is the cost per value. The peer is a plain
// case-insensitive QString::contains of the whole query over the same texts.
#include "engine/unQelFieldFactories.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "lists/unGridFilters.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

class TBenchGuests : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchGuests"); }
    TQelStringField* Name = nullptr;

protected:
    TBenchGuests() = default;
    void CreateFields() override { Name = AddStringField(QStringLiteral("Name"), QString()); }
};

constexpr int ValueCount = 100000;

QStringList MakeNames()
{
    const QStringList last
        = { QStringLiteral("Иванов"), QStringLiteral("Петрова"), QStringLiteral("Сидоренко"),
              QStringLiteral("Кузнецов"), QStringLiteral("Smith"), QStringLiteral("Müller") };
    const QStringList first = { QStringLiteral("Пётр"), QStringLiteral("Анна"), QStringLiteral("Олег"),
        QStringLiteral("John"), QStringLiteral("Мария") };
    std::mt19937 random(7);
    QStringList names;
    for (int i = 0; i < ValueCount; ++i)
        names.append(last[random() % last.size()] + QLatin1Char(' ') + first[random() % first.size()]
            + QLatin1Char(' ') + QString::number(random() % 1000));
    return names;
}

void BM_GridFilterTextRule(benchmark::State& AState)
{
    auto table = TQelTable::CreateIndependent<TBenchGuests>();
    const QStringList names = MakeNames();
    for (const QString& name : names) {
        table->Append();
        table->Name->SetValue(name);
        table->Post();
    }
    auto filters = New<TGridFilters>();
    filters->SetTable(table.get());
    auto filter = TGridFilter::CreateEx<TStringGridFilter>(gfkUser);
    filter->SetField(table->Name);
    filter->SetOptions({ sgfoContainsAllWords });
    filter->SetText(QStringLiteral("петр иван 12"));
    filters->Append(std::move(filter));
    int passed = 0;
    for (auto _ : AState) {
        for (int i = 0; i < ValueCount; ++i) {
            table->SetCurrentRecordIndex(i);
            passed += filters->CurrentAccepted() ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(passed);
    AState.SetItemsProcessed(AState.iterations() * ValueCount);
}
BENCHMARK(BM_GridFilterTextRule)->Unit(benchmark::kMillisecond);

void BM_PlainContains(benchmark::State& AState)
{
    const QStringList names = MakeNames();
    const QString query = QStringLiteral("петр иван 12");
    int passed = 0;
    for (auto _ : AState)
        for (const QString& name : names)
            passed += name.contains(query, Qt::CaseInsensitive) ? 1 : 0;
    benchmark::DoNotOptimize(passed);
    AState.SetItemsProcessed(AState.iterations() * ValueCount);
}
BENCHMARK(BM_PlainContains)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
