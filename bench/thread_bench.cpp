// Cost of handing one job to a worker and waiting for it: an empty job,
// started and joined back to back, and the same after the calling thread
// has worked alone for a while, as between two phases of a product (the
// argument is that time in microseconds).
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/sys_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

int empty_job(void*) { return 0; }

void busy_for(std::chrono::microseconds span) {
  const Clock::time_point end = Clock::now() + span;
  while (Clock::now() < end) {
  }
}

void time_start_join(benchmark::State& state) {
  const Clock::time_point t0 = Clock::now();
  SysThread* t = sys_thread_start(empty_job, nullptr);
  sys_thread_join(t);
  state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  if (!t) state.SkipWithError("no thread");
}

void BM_StartJoin(benchmark::State& state) {
  for (auto _ : state) time_start_join(state);
}
BENCHMARK(BM_StartJoin)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_StartJoinAfterGap(benchmark::State& state) {
  const std::chrono::microseconds gap(state.range(0));
  for (auto _ : state) {
    busy_for(gap);
    time_start_join(state);
  }
}
BENCHMARK(BM_StartJoinAfterGap)
    ->Arg(5)
    ->Arg(20)
    ->Arg(50)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
