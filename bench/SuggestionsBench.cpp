// bench-library: quorvin_card
//
// Input suggestions from the built-in dictionaries: the cities that match
// what has been typed so far, per keystroke, over a generated list of all
// cities of the real shape (88,241 rows in 89 regions, as the dictionaries
// benchmark), searched without a region (the all-cities dictionary, both
// passes: names that start with the text, then names that hold it later);
// and one lookup of the process-wide cache among 10,000 keys.
#include "bench/GeneratedNames.h"
#include "card/unSuggestions.h"
#include "model/unDict.h"
#include "model/unGen.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr int CityCount = 88241;
constexpr int RegionCount = 89;
constexpr int CacheKeys = 10000;

// The generated lists, written once into a temporary folder.
class TGeneratedLists
{
public:
    TGeneratedLists()
    {
        std::mt19937 random(20240601);
        QStringList regions;
        for (int r = 1; r <= RegionCount; ++r)
            regions.append(
                QStringLiteral("%1;%2 область").arg(r, 2, 10, QLatin1Char('0')).arg(RandomName(random)));
        std::uniform_int_distribution<int> region(1, RegionCount);
        QStringList cities;
        for (int i = 0; i < CityCount; ++i) {
            const QString name = RandomName(random) + QLatin1Char(' ') + RandomName(random);
            cities.append(QStringLiteral("%1;%2").arg(region(random), 2, 10, QLatin1Char('0')).arg(name));
            if (i == CityCount / 2)
                FTyped = name;
        }
        WriteList(FDir.filePath(QStringLiteral("dict_region.csv")), regions);
        WriteList(FDir.filePath(QStringLiteral("dict_city.csv")), cities);
        WriteList(FDir.filePath(QStringLiteral("dict_country.csv")), { QStringLiteral("RUS;Россия;Russia") });
    }
    QString Path() const { return FDir.path(); }
    // A city name from the middle of the list: what the user types.
    const QString& Typed() const { return FTyped; }

private:
    QTemporaryDir FDir;
    QString FTyped;
};

TGeneratedLists& Lists()
{
    static TGeneratedLists lists;
    return lists;
}

class TBenchSuggestions : public TInternalSuggestions
{
public:
    using TInternalSuggestions::DoCity;
};

void BM_LocalCitiesPerKeystroke(benchmark::State& AState)
{
    SetDictResourceRoot(Lists().Path());
    AllCitiesDict(); // loaded before the measurement
    TBenchSuggestions provider;
    const QString typed = Lists().Typed().left(6);
    int keystrokes = 0;
    for (auto _ : AState) {
        for (qsizetype length = 1; length <= typed.size(); ++length) {
            TSuggestionStrings list;
            provider.DoCity(QStringLiteral("Россия"), QString(), typed.left(length), list);
            benchmark::DoNotOptimize(list.Count());
            ++keystrokes;
        }
    }
    AState.counters["keystrokes/s"] = benchmark::Counter(double(keystrokes), benchmark::Counter::kIsRate);
    AState.SetLabel(QStringLiteral("typing \"%1\"").arg(typed).toStdString());
    SetDictResourceRoot(QString());
}
BENCHMARK(BM_LocalCitiesPerKeystroke)->Unit(benchmark::kMillisecond);

void BM_CacheLookupAmong10000Keys(benchmark::State& AState)
{
    SetDictResourceRoot(Lists().Path());
    FinalizeSuggestions();
    TInternalSuggestions provider;
    QStringList keys;
    for (int i = 0; i < CacheKeys; ++i) {
        keys.append(QStringLiteral("Страна %1").arg(i));
        provider.Country(keys.last());
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, CacheKeys - 1);
    for (auto _ : AState) {
        provider.Country(keys.at(pick(random)));
        benchmark::DoNotOptimize(provider.Suggestions().Count());
    }
    FinalizeSuggestions();
    SetDictResourceRoot(QString());
}
BENCHMARK(BM_CacheLookupAmong10000Keys);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FinalizeSuggestions();
    FreeDictionaries();
    return 0;
}
