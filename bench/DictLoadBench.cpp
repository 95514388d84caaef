// bench-library: quorvin_model
//
// Loading the list of all cities into AllCitiesDict: a generated list of the
// real shape (88,241 rows "region code;name", UTF-8 with a byte-order mark,
// CR LF, about 2 MB, 89 regions) read, parsed and appended record by record,
// each city naming its region through the region dictionary. The peer is
// the parse alone (lines into a CSV table), which every load pays first;
// the difference is the cost of the table records.
#include "bench/GeneratedNames.h"
#include "common/cuCsv.h"
#include "engine/unQelStringFields.h"
#include "model/unDict.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr int CityCount = 88241;
constexpr int RegionCount = 89;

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
        std::uniform_int_distribution<int> kind(0, 3);
        static const char16_t* const kinds[] = { u"г ", u"с ", u"пос ", u"д " };
        for (int i = 0; i < CityCount; ++i)
            FCities.append(
                QStringLiteral("%1;%2%3 %4")
                    .arg(region(random), 2, 10, QLatin1Char('0'))
                    .arg(QString::fromUtf16(kinds[kind(random)]), RandomName(random), RandomName(random)));
        WriteList(FDir.filePath(QStringLiteral("dict_region.csv")), regions);
        WriteList(FDir.filePath(QStringLiteral("dict_city.csv")), FCities);
    }
    QString Path() const { return FDir.path(); }
    const QStringList& Cities() const { return FCities; }

private:
    QTemporaryDir FDir;
    QStringList FCities;
};

TGeneratedLists& Lists()
{
    static TGeneratedLists lists;
    return lists;
}

void BM_AllCitiesDictLoad(benchmark::State& AState)
{
    SetDictResourceRoot(Lists().Path());
    RegionDict(QString()); // the regions are cached before the cities load
    for (auto _ : AState) {
        TAllCitiesDict* dict = AllCitiesDict();
        benchmark::DoNotOptimize(dict);
        if (dict->RecordCount() != CityCount)
            AState.SkipWithError("wrong row count");
        AState.PauseTiming();
        FreeDictionaries();
        RegionDict(QString());
        AState.ResumeTiming();
    }
    AState.counters["rows/s"]
        = benchmark::Counter(double(CityCount) * double(AState.iterations()), benchmark::Counter::kIsRate);
    SetDictResourceRoot(QString());
}
BENCHMARK(BM_AllCitiesDictLoad)->Unit(benchmark::kMillisecond);

void BM_CityListParseOnly(benchmark::State& AState)
{
    const QByteArray data = [] {
        QFile file(Lists().Path() + QStringLiteral("/dict_city.csv"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    for (auto _ : AState) {
        QStringList lines = DictResourceLines(data);
        TOwnedPtr<TCSVTable> csv = New<TCSVTable>();
        csv->LoadFromStrings(lines, QLatin1Char(';'));
        benchmark::DoNotOptimize(csv->RecordCount());
    }
    AState.counters["rows/s"]
        = benchmark::Counter(double(CityCount) * double(AState.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CityListParseOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
