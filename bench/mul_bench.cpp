// Products and squares of numbers of 100 thousand, 1 and 10 million
// digits through the whole multiplication layer (split, transforms,
// merge), in milliseconds per product, beside GMP's mpz_mul of integers
// of the same decimal size.
// A second group times short products (operands of n words) through the
// schoolbook and through the FFT, to place the crossover of the defaults.
// A third group measures the rounding margin: the largest distance of an
// inverse-transform output from its integer, for all-nines squares at the
// largest size of each class of digits per element.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "arith/fft_config.h"
#include "arith/fft_driver.h"
#include "arith/fft_sizes.h"
#include "arith/mp_access.h"
#include "arith/mp_mul.h"
#include "arith/mul_dispatch.h"
#include "arith/fft_plan.h"
#include "arith/mul_merge.h"
#include "arith/mul_split.h"
#include "arith/train_data.h"
#include "bench_main.h"

namespace {

constexpr Index OPERAND_DIGITS[] = {100000, 1000000, 10000000};

void program_mode() { std::fesetround(FE_TOWARDZERO); }

void fill_random(MpNumber* x, Index digits, unsigned seed) {
  Index n = (digits + 8) / 9;
  std::uint32_t* p = mem_access_words(x->block, n, 0, MEM_ACCESS_WRITE | MEM_ACCESS_FRESH);
  std::mt19937 gen(seed);
  for (Index i = 0; i < n; ++i) p[i] = gen() % 1000000000u;
  p[0] |= 1;
  p[n - 1] |= 1;
  mem_release_words(x->block, p);
  x->len = n;
  x->start = 0;
  x->exponent = n - 1;
  x->sign = 1;
}

// Times products of two random operands of that many digits, or squares,
// through the whole layer set up with that record.
void time_products(benchmark::State& state, Index digits, TrainData train, int threads,
                   bool square) {
  program_mode();
  mem_init(0, "");
  mul_init(MP_BASE, 2 * digits, 0, 0, &train);
  fft_configure(fft_cpu_has_sse3(), threads);
  MpNumber *a = mp_new(digits), *b = mp_new(digits), *r = mp_new(2 * digits);
  fill_random(a, digits, 1);
  fill_random(b, digits, 2);
  const MpNumber* other = square ? a : b;
  for (auto _ : state) {
    mp_mul(r, a, other);
    benchmark::DoNotOptimize(r->len);
  }
  mp_release(a);
  mp_release(b);
  mp_release(r);
  mp_cleanup();
  mem_shutdown();
  std::fesetround(FE_TONEAREST);
}

// Arguments: operand digits, worker thread, square.
void BM_vxn_mul(benchmark::State& state) {
  time_products(state, state.range(0), TRAIN_DEFAULTS, static_cast<int>(state.range(1)),
                state.range(2) != 0);
}

// Arguments: operand digits, square.
void BM_gmp_mul(benchmark::State& state) {
  const auto bits = static_cast<mp_bitcnt_t>(static_cast<double>(state.range(0)) * 3.3219280949);
  gmp_randstate_t rs;
  gmp_randinit_default(rs);
  mpz_t a, b, r;
  mpz_inits(a, b, r, nullptr);
  mpz_urandomb(a, rs, bits);
  mpz_urandomb(b, rs, bits);
  mpz_srcptr other = state.range(1) ? a : b;
  for (auto _ : state) {
    mpz_mul(r, a, other);
    benchmark::DoNotOptimize(r[0]._mp_size);
  }
  mpz_clears(a, b, r, nullptr);
  gmp_randclear(rs);
}

// Arguments: words per operand, 1 for the FFT (crossover 0), 0 for the
// schoolbook (a crossover above every length).
void BM_short_mul(benchmark::State& state) {
  TrainData train = TRAIN_DEFAULTS;
  train.xops[TRAIN_XOP_CROSSOVER] = state.range(1) ? 0 : 1000000;
  time_products(state, 9 * state.range(0), train, 1, false);
}

// Argument: reals of the size; the square of all-nines words filling it.
void BM_round_margin(benchmark::State& state) {
  const Index reals = state.range(0);
  program_mode();
  fft_enable_sizes(nullptr);
  fft_configure(0, 0);
  const Index digits = fft_digits_for_reals(reals);
  FftPlan plan;
  fft_plan(reals * digits, &plan);
  const Index words = reals * digits / 9 / 2;
  auto* w = static_cast<std::uint32_t*>(std::malloc(4 * static_cast<size_t>(words)));
  for (Index i = 0; i < words; ++i) w[i] = 999999999u;
  auto* data = static_cast<double*>(std::aligned_alloc(128, 8 * static_cast<size_t>(reals)));
  double worst = 0.0;
  for (auto _ : state) {
    Index e = FFT_SPLIT_FUNCS[digits](data, w, words);
    std::memset(data + e, 0, 8 * static_cast<size_t>(reals - e));
    fft_forward(data, plan.index);
    fft_pointwise(data, data, data, plan.index);
    fft_inverse(data, plan.index);
    worst = mul_round_error(data, reals);
  }
  state.counters["max_distance"] = worst;
  state.counters["digits"] = static_cast<double>(digits);
  std::free(data);
  std::free(w);
  std::fesetround(FE_TONEAREST);
}

void register_all() {
  for (Index digits : OPERAND_DIGITS) {
    const auto d = static_cast<int64_t>(digits);
    for (int64_t square : {0, 1}) {
      const char* vxn = square ? "vxn_sqr" : "vxn_mul";
      const char* vxn2 = square ? "vxn_sqr_2threads" : "vxn_mul_2threads";
      const char* gmp = square ? "gmp_mpz_sqr" : "gmp_mpz_mul";
      benchmark::RegisterBenchmark(vxn, BM_vxn_mul)
          ->Args({d, 0, square})
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(vxn2, BM_vxn_mul)
          ->Args({d, 1, square})
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(gmp, BM_gmp_mul)
          ->Args({d, square})
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (int64_t words : {17, 25, 35, 50, 70, 100, 140, 200}) {
    benchmark::RegisterBenchmark("short_schoolbook", BM_short_mul)->Args({words, 0});
    benchmark::RegisterBenchmark("short_fft", BM_short_mul)->Args({words, 1});
  }
  for (int64_t reals : {990, 68640, 5018112}) {
    benchmark::RegisterBenchmark("round_margin", BM_round_margin)
        ->Args({reals})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) { return bench_main(argc, argv, register_all); }
