// The main of a benchmark that builds worlds or fonts: it composes the engine
// first, as the programs do (app/composition.h), then runs the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include "app/composition.h"

#define ZELKO_COMPOSED_BENCHMARK_MAIN()                                \
  int main(int argc, char** argv) {                                    \
    zelko::sys::compose_engine();                                      \
    benchmark::Initialize(&argc, argv);                                \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;  \
    benchmark::RunSpecifiedBenchmarks();                               \
    benchmark::Shutdown();                                             \
    return 0;                                                          \
  }
