// bench-library: quorvin_card_base
// The attached-file store: CopyFileEncode and CopyFileDecode of a 1 MB and a
// 100 MB file in both store modes (0 encoded, 1 plain), as MB/s
// ("bytes_per_second"), and the peak resident memory of the process after a
// 100 MB encode ("peak_rss_mb") with what the encode added to it
// ("encode_growth_mb"; the copy is streamed, so a few megabytes). The files hold random bytes (the worst case
// of the compression). Run from a Release build.
#include "BenchDataBase.h"
#include "BenchMain.h"
#include "card/base/unFiles.h"
#include "engine/unQelNumericFields.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <sys/resource.h>

namespace {

struct TBenchStore : TBenchDataBase
{
    TBenchStore() { QDir().mkpath(Dir.filePath(QStringLiteral("ClientsFiles"))); }
    void SetMode(int AMode)
    {
        Gen->BeginUpdate();
        Gen->First();
        Gen->Edit();
        Gen->AttachedFiles.StoreMode->SetValue(AMode);
        Gen->Post();
        Gen->EndUpdate();
    }
    // A file of random bytes, written a megabyte at a time.
    QString Source(int64_t ASize)
    {
        const QString name = Dir.filePath(QStringLiteral("source-%1.bin").arg(ASize));
        if (QFile::exists(name))
            return name;
        QFile file(name);
        file.open(QIODevice::WriteOnly);
        QByteArray piece(1 << 20, Qt::Uninitialized);
        for (int64_t done = 0; done < ASize; done += piece.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(piece.data()), piece.size() / 4);
            file.write(piece.constData(), std::min<int64_t>(piece.size(), ASize - done));
        }
        return name;
    }
    QString Stored() const { return Dir.filePath(QStringLiteral("ClientsFiles/r-file.bin")); }
};

TBenchStore& Store()
{
    static TBenchStore store;
    return store;
}

void BM_EncodePeakMemory(benchmark::State& AState)
{
    TBenchStore& store = Store();
    store.SetMode(0);
    const QString source = store.Source(100 << 20);
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : AState)
        CopyFileEncode(*store.Base, false, source, store.Stored(), false);
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    AState.counters["peak_rss_mb"] = double(after.ru_maxrss) / 1024.0;
    AState.counters["encode_growth_mb"] = double(after.ru_maxrss - before.ru_maxrss) / 1024.0;
}

void BM_Encode(benchmark::State& AState)
{
    TBenchStore& store = Store();
    const int64_t size = AState.range(0) << 20;
    store.SetMode(int(AState.range(1)));
    const QString source = store.Source(size);
    for (auto _ : AState)
        CopyFileEncode(*store.Base, false, source, store.Stored(), false);
    AState.SetBytesProcessed(AState.iterations() * size);
}

void BM_Decode(benchmark::State& AState)
{
    TBenchStore& store = Store();
    const int64_t size = AState.range(0) << 20;
    store.SetMode(int(AState.range(1)));
    CopyFileEncode(*store.Base, false, store.Source(size), store.Stored(), false);
    const QString out = store.Dir.filePath(QStringLiteral("decoded.bin"));
    for (auto _ : AState)
        CopyFileDecode(*store.Base, store.Stored(), out);
    AState.SetBytesProcessed(AState.iterations() * size);
}

} // namespace

BENCHMARK(BM_EncodePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Encode)->ArgsProduct({ { 1, 100 }, { 0, 1 } })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->ArgsProduct({ { 1, 100 }, { 0, 1 } })->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return RunBenchmarks(argc, argv);
}
