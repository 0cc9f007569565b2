// Plain against non-temporal fill and copy over sizes around the caches;
// the training run makes the same comparison to choose the limits.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/mem_ops.h"

namespace {

void BM_fill(benchmark::State& state) {
  const UIndex size = static_cast<UIndex>(state.range(0));
  std::vector<unsigned char> buf(size + 1);
  mem_set_nt_limits(state.range(1) ? 1 : 0, 0);
  for (auto _ : state) {
    mem_fill(buf.data() + 1, 0, size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  mem_set_nt_limits(0, 0);
}

void BM_copy(benchmark::State& state) {
  const UIndex size = static_cast<UIndex>(state.range(0));
  std::vector<unsigned char> src(size, 1), dst(size);
  mem_set_nt_limits(0, state.range(1) ? 1 : 0);
  for (auto _ : state) {
    mem_copy(dst.data(), src.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  mem_set_nt_limits(0, 0);
}

BENCHMARK(BM_fill)->ArgsProduct({{1 << 16, 1 << 20, 1 << 25}, {0, 1}});
BENCHMARK(BM_copy)->ArgsProduct({{1 << 16, 1 << 20, 1 << 25}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
