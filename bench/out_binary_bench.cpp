// Packing a number's words into the result file, against the bytes per
// second the disk behind it would need to keep up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "arith/mp_access.h"
#include "arith/mp_number.h"
#include "calc/out_binary.h"
#include "platform/mem_manager.h"

namespace {

void BM_out_write_binary_digits(benchmark::State& state) {
  const Index words = static_cast<Index>(state.range(0));
  mem_init(0, "");
  mp_init_params(MP_BASE, words * MP_WORD_DIGITS, 0);
  MpNumber* x = mp_new(words * MP_WORD_DIGITS);
  uint32_t* p = mem_access_words(x->block, words, 0, MEM_ACCESS_RESULT);
  std::mt19937 rng(5);
  for (Index i = 0; i < words; ++i) p[i] = rng() % MP_BASE | 1;
  mem_release_words(x->block, p);
  x->len = words;
  x->sign = 1;
  std::FILE* sink = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    std::rewind(sink);
    benchmark::DoNotOptimize(out_write_binary_digits(sink, x));
  }
  state.SetBytesProcessed(state.iterations() * words * 4);
  std::fclose(sink);
  mp_release(x);
  mp_cleanup();
  mem_shutdown();
}

}  // namespace

BENCHMARK(BM_out_write_binary_digits)->Arg(1 << 12)->Arg(1 << 20)->Arg(1 << 23);

BENCHMARK_MAIN();
