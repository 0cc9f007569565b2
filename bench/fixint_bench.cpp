// Per-term operations of a series leaf, ours against GMP's on values of
// the same size.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <random>

#include "arith/fixint.h"

namespace {

// The result points at one static value that each call overwrites. The fixed seed gives the same
// limbs for the same n, and the low bit set in each limb keeps the top one nonzero, so all n limbs
// count.
const FixedInt* random_value(UIndex n) {
  static FixedInt x;
  std::mt19937_64 rng(7);
  for (UIndex i = 0; i < n; ++i) x.limb[i] = static_cast<FixLimb>(rng()) | 1;
  x.n = n;
  x.sign = 1;
  return &x;
}

UIndex limbs(const benchmark::State& state) { return static_cast<UIndex>(state.range(0)); }

void BM_fixint_mul_add_si(benchmark::State& state) {
  const FixedInt* src = random_value(limbs(state));
  static FixedInt x;
  for (auto _ : state) {
    // Starting afresh from src keeps the operand at its set size; without the copy x would grow
    // with each pass. The copy is part of the measured time, as mpz_set is in the GMP version.
    fixint_copy(&x, src);
    benchmark::DoNotOptimize(fixint_mul_si(&x, &x, 1000003));
    benchmark::DoNotOptimize(fixint_add_si(&x, &x, 12345));
  }
}

void BM_gmp_mul_add_si(benchmark::State& state) {
  const FixedInt* src = random_value(limbs(state));
  mpz_t s, m;
  mpz_init(s);
  // Room for 8320 bits up front: 127 limbs of 64 bits take 8128 and the factor 1000003 adds at
  // most 20, so GMP need not reallocate inside the timed loop.
  mpz_init2(m, 64 * 130);
  mpz_import(s, src->n, -1, sizeof(FixLimb), 0, 0, src->limb);
  for (auto _ : state) {
    mpz_set(m, s);
    mpz_mul_si(m, m, 1000003);
    mpz_add_ui(m, m, 12345);
    benchmark::DoNotOptimize(m);
  }
  mpz_clear(m);
  mpz_clear(s);
}

void BM_fixint_add(benchmark::State& state) {
  const FixedInt* src = random_value(limbs(state));
  static FixedInt a, b;
  fixint_copy(&b, src);
  // One limb shorter than a, so the lengths differ: 8 limbs plus 7, for instance.
  b.n -= 1;
  for (auto _ : state) {
    fixint_copy(&a, src);
    benchmark::DoNotOptimize(fixint_add(&a, &a, &b));
  }
}

#if VX_64BIT
void BM_fixint_mul_i128(benchmark::State& state) {
  const FixedInt* src = random_value(limbs(state));
  static FixedInt x;
  for (auto _ : state) {
    fixint_copy(&x, src);
    Int128 m = {0x123456789abcdefull, 0x1234};
    benchmark::DoNotOptimize(fixint_mul_i128(&x, &x, &m));
  }
}
BENCHMARK(BM_fixint_mul_i128)->Arg(8)->Arg(64)->Arg(126);
#endif

BENCHMARK(BM_fixint_mul_add_si)->Arg(8)->Arg(64)->Arg(127);
BENCHMARK(BM_gmp_mul_add_si)->Arg(8)->Arg(64)->Arg(127);
BENCHMARK(BM_fixint_add)->Arg(8)->Arg(64)->Arg(127);

}  // namespace

BENCHMARK_MAIN();
