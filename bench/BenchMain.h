// The end of a benchmark's main(): hands the command line to Google
// Benchmark and runs the benchmarks it names.
#pragma once

#include <benchmark/benchmark.h>

// Runs the benchmarks the command line names; an argument Google Benchmark
// does not know fails the run (1).
inline int RunBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
