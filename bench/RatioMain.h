// What the benchmark programs with a ratio table share: the time of a run in nanoseconds, and
// the main that runs the benchmarks through a reporter and prints its table after them.
#pragma once

#include <benchmark/benchmark.h>

namespace bench {

// The factor from the run's time unit to nanoseconds.
inline double NanosecondsPer(benchmark::TimeUnit u) {
    switch (u) {
    case benchmark::kNanosecond: return 1.0;
    case benchmark::kMicrosecond: return 1e3;
    case benchmark::kMillisecond: return 1e6;
    default: return 1e9;
    }
}

// Runs the benchmarks named on the command line through a Reporter (a ConsoleReporter with a
// PrintRatios() const), then prints its ratios.
template <class Reporter>
int RunBenchmarksAndPrintRatios(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
