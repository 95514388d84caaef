// bench-library: quorvin_common
// Evaluation cost of the formula language: 1,000,000 evaluations of a small
// comparison formula with two links, reported per evaluation and per node.
// Run from a Release build: build/release/bench/FormulaBench
#include "common/cuFormula.h"
#include "common/cuFormulaFunctions.h"

#include <benchmark/benchmark.h>

namespace {

int CountNodes(TNode* node)
{
    int n = 1;
    for (TNode* sub = node->FirstSub(); sub; sub = sub->NextSibling())
        n += CountNodes(sub);
    return n;
}

void RunFormula(benchmark::State& state, const QString& text)
{
    double nights = 4;
    double price = 2500;
    TOwnedPtr<TFormula> f = New<TFormula>();
    f->SetOnGetLinkByName([&](TFormula*, const QString& name, void*& link) {
        if (name == QStringLiteral("Ночей"))
            link = &nights;
        else if (name == QStringLiteral("Цена"))
            link = &price;
    });
    f->SetOnGetLinkValue([](TFormula*, void* link, TFormulaValue& value) {
        value = TFormulaValue::FromReal(*static_cast<double*>(link));
    });
    f->SetFormula(text);
    if (!f->Error().isEmpty()) {
        state.SkipWithError(f->Error().toStdString().c_str());
        return;
    }
    const int nodes = CountNodes(f->Expression());
    for (auto _ : state)
        benchmark::DoNotOptimize(f->CalcValue());
    state.counters["nodes"] = nodes;
    // seconds per node, printed with an SI prefix ("25n" is 25 ns)
    state.counters["per_node"] = benchmark::Counter(
        double(state.iterations()) * nodes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 3 nodes: a comparison of a link with a number.
void BM_CompareLink(benchmark::State& state)
{
    RunFormula(state, QStringLiteral("{Ночей}>3"));
}
BENCHMARK(BM_CompareLink)->Iterations(1000000);

// 9 nodes: a comparison inside ЕСЛИ with arithmetic on both sides.
void BM_IfCompare(benchmark::State& state)
{
    RunFormula(state, QStringLiteral("ЕСЛИ({Ночей}*{Цена}>=10000;{Цена}*0.9;{Цена})"));
}
BENCHMARK(BM_IfCompare)->Iterations(1000000);

// Text comparison: "=" compares the texts of both sides.
void BM_TextEqual(benchmark::State& state)
{
    RunFormula(state, QStringLiteral("{Ночей}=4"));
}
BENCHMARK(BM_TextEqual)->Iterations(1000000);

} // namespace

BENCHMARK_MAIN();
