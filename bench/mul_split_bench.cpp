// The FFT digit split and merge on their own, in nanoseconds per element:
// words of short products, of mid-size ones (a few thousand words, where
// they weigh most beside the transforms) and of the headline job's largest
// (a million words). The merge reads outputs as a convolution leaves them
// (large values near integers) and writes its words apart from them, or
// in place below them as the product's own buffer does.
#include <benchmark/benchmark.h>

#include <cfenv>
#include <cstdint>
#include <random>
#include <vector>

#include "arith/mul_merge.h"
#include "arith/mul_split.h"
#include "bench_main.h"

namespace {

Index elements_of(int k, Index words) { return (9 * words + k - 1) / k; }

std::vector<std::uint32_t> random_words(Index n) {
  std::mt19937 gen(7);
  std::vector<std::uint32_t> w(static_cast<size_t>(n));
  for (auto& x : w) x = gen() % 1000000000u;
  return w;
}

// Convolution-like outputs: up to about 10^11, within 0.2 of an integer.
std::vector<double> outputs(Index n) {
  std::mt19937 gen(9);
  std::uniform_int_distribution<std::int64_t> big(0, 100000000000);
  std::uniform_real_distribution<double> noise(-0.2, 0.2);
  std::vector<double> out(static_cast<size_t>(n));
  for (auto& x : out) x = static_cast<double>(big(gen)) + noise(gen);
  return out;
}

void per_element(benchmark::State& state, Index elements) {
  state.counters["ns_per_elem"] = benchmark::Counter(
      static_cast<double>(elements) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: digits per element, words.
void BM_split(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const Index words = state.range(1);
  std::fesetround(FE_TOWARDZERO);
  const std::vector<std::uint32_t> w = random_words(words);
  std::vector<double> e(static_cast<size_t>(elements_of(k, words)));
  for (auto _ : state) {
    FFT_SPLIT_FUNCS[k](e.data(), w.data(), words);
    benchmark::ClobberMemory();
  }
  per_element(state, elements_of(k, words));
  std::fesetround(FE_TONEAREST);
}

// Arguments: digits per element, words, in place.
void BM_merge(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const Index words = state.range(1);
  const bool in_place = state.range(2) != 0;
  std::fesetround(FE_TOWARDZERO);
  const Index n = elements_of(k, words);
  const std::vector<double> out = outputs(n);
  std::vector<double> buf(out.size());
  std::vector<std::uint32_t> separate(static_cast<size_t>(words));
  std::uint32_t* dst = in_place ? reinterpret_cast<std::uint32_t*>(buf.data()) : separate.data();
  for (auto _ : state) {
    if (in_place) {
      state.PauseTiming();
      buf = out;
      state.ResumeTiming();
    }
    FFT_MERGE_FUNCS[k](in_place ? buf.data() : out.data(), dst, words);
    benchmark::ClobberMemory();
  }
  per_element(state, n);
  std::fesetround(FE_TONEAREST);
}

void register_all() {
  for (int64_t k = MUL_SPLIT_MIN_DIGITS; k <= MUL_SPLIT_MAX_DIGITS; ++k) {
    for (int64_t words : {40, 100, 3000, 1000000}) {
      benchmark::RegisterBenchmark("split", BM_split)->Args({k, words});
      benchmark::RegisterBenchmark("merge", BM_merge)->Args({k, words, 0});
    }
    benchmark::RegisterBenchmark("merge_in_place", BM_merge)->Args({k, 1000000, 1});
  }
}

}  // namespace

int main(int argc, char** argv) { return bench_main(argc, argv, register_all); }
