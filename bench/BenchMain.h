// The end of a benchmark's main(): hands the command line to Google
// Benchmark and runs the benchmarks it names; and the fixtures that a
// file's benchmarks share, freed when they have run.
#pragma once

#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <vector>

// What frees the shared fixtures made so far, in the order they were made.
inline std::vector<std::function<void()>>& BenchFixtureFrees()
{
    static std::vector<std::function<void()>> frees;
    return frees;
}

// Frees the shared fixtures, the last made first. RunBenchmarks does it
// before it returns, so that fixtures holding widgets or tables go while
// the application object and what main() set up still exist.
inline void FreeBenchFixtures()
{
    std::vector<std::function<void()>>& frees = BenchFixtureFrees();
    while (!frees.empty()) {
        std::function<void()> free = std::move(frees.back());
        frees.pop_back();
        free();
    }
}

// The fixture of type T the benchmarks of a file share: made on first use,
// freed by FreeBenchFixtures (never at the program's exit, after main()).
template <class T> T& BenchFixture()
{
    static std::unique_ptr<T> fixture;
    if (!fixture) {
        fixture = std::make_unique<T>();
        BenchFixtureFrees().push_back([] { fixture.reset(); });
    }
    return *fixture;
}

// Runs the benchmarks the command line names, then frees the shared
// fixtures; an argument Google Benchmark does not know fails the run (1).
inline int RunBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    FreeBenchFixtures();
    benchmark::Shutdown();
    return 0;
}
