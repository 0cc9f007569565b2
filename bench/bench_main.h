// The main of a benchmark program whose benchmarks are registered at run
// time, since their arguments come from the program's own size tables.
#pragma once

#include <benchmark/benchmark.h>

inline int bench_main(int argc, char** argv, void (*register_all)()) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
