// Decimal output of a number of ten million digits to a null stream, in
// the default fancy layout and in the raw layout.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "arith/mp_access.h"
#include "arith/mp_number.h"
#include "calc/out_decimal.h"
#include "platform/mem_manager.h"

namespace {

constexpr Index DIGITS = 10000000;

// Builds the number on the first call and keeps it in the static, so both benchmarks print the
// same digits. The memory and number set-up must precede mp_new.
MpNumber* sample_number() {
  static MpNumber* x = nullptr;
  if (x) return x;
  mem_init(0, ".");
  mp_init_params(MP_BASE, DIGITS + 20, 0);
  x = mp_new(DIGITS + 1);
  // With nine digits per word this gives 1111112 words: the top word, set to 3 below, adds one
  // digit to 1111111 · 9, exactly 10000000.
  const Index words = DIGITS / 9 + 1;
  std::uint32_t* w = mem_access_words(x->block, words, 0, MEM_ACCESS_WRITE | MEM_ACCESS_FRESH);
  std::mt19937 rng(1);
  // The remainder is taken before the OR; as the largest remainder, 999999999, is odd already,
  // setting the low bit cannot reach the base.
  for (Index i = 0; i < words; ++i) w[i] = rng() % MP_BASE | 1;
  w[words - 1] = 3;
  mem_release_words(x->block, w);
  x->len = words;
  x->exponent = 0;
  x->sign = 1;
  return x;
}

void write_all(benchmark::State& state, UIndex flags) {
  MpNumber* x = sample_number();
  std::FILE* null = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    benchmark::DoNotOptimize(out_write_decimal(null, x, 0, INTPTR_MAX, 10, 50, 500, 1, 1, flags));
  }
  std::fclose(null);
  // One byte is counted per digit, so separators do not enter the rate.
  state.SetBytesProcessed(state.iterations() * DIGITS);
}

void BM_out_fancy(benchmark::State& state) { write_all(state, 0); }
void BM_out_raw(benchmark::State& state) { write_all(state, FANCY_RAW); }

BENCHMARK(BM_out_fancy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_out_raw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
