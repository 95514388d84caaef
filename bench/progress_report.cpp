// bench-library: quorvin_common
// The cost of reporting every item of a long loop to an open progress run
// (SetProgress and Ping per item, no window yet) against the bare loop.
#include "common/cuProgress.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

void BM_BareLoop(benchmark::State& state)
{
    unsigned sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(sum += static_cast<unsigned>(i));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_BareLoop);

void BM_ProgressPerItem(benchmark::State& state)
{
    TProgressRun run(QStringLiteral("Bench"));
    unsigned sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            benchmark::DoNotOptimize(sum += static_cast<unsigned>(i));
            TProgress::SetProgress(i, 1000);
            if (!TProgress::Ping())
                break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ProgressPerItem);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
