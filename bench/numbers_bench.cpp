// Row products and the schoolbook multiplication, beside GMP's mpn_mul on
// operands of the same number of bits.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cfenv>
#include <cstdint>
#include <random>
#include <vector>

#include "arith/mant_rows.h"
#include "arith/mp_access.h"
#include "arith/mp_number.h"
#include "arith/mul_schoolbook.h"
#include "platform/mem_manager.h"
#if !VX_64BIT
#include <fpu_control.h>
#endif

namespace {

void program_fp_mode() {
  // The mode stays set for the thread after the benchmark returns, since nothing here restores it.
  std::fesetround(FE_TOWARDZERO);
#if !VX_64BIT
  fpu_control_t cw;
  _FPU_GETCW(cw);
  // Clears the x87 precision field, then sets it to extended, whatever precision was in force
  // before.
  cw = static_cast<fpu_control_t>((cw & ~_FPU_EXTENDED) | _FPU_EXTENDED);
  _FPU_SETCW(cw);
#endif
}

std::vector<std::uint32_t> random_words(Index n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint32_t> w(n);
  for (auto& x : w) x = rng() % MP_BASE;
  // Needs n of at least 1. An odd last word cannot be zero.
  w[n - 1] |= 1;
  return w;
}

void BM_RowMulWord(benchmark::State& state) {
  program_fp_mode();
  Index n = state.range(0);
  auto src = random_words(n, 1);
  std::vector<std::uint32_t> dst(n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mant_words_mul_word(dst.data(), src.data(), 987654321, n, 0));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// dst is not reset between passes, so each pass adds the row to the sums the last one left.
void BM_RowAddmulWord(benchmark::State& state) {
  program_fp_mode();
  Index n = state.range(0);
  auto src = random_words(n, 2);
  auto dst = random_words(n, 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mant_words_addmul_word(dst.data(), src.data(), 987654321, n, 0));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// GMP's row kernel over limbs holding the same bits as n decimal words.
Index limbs_for_words(Index n) {
  // A word below 10^9 holds log2(10^9), about 29.897 bits, and the count of limbs is rounded up.
  // With 64-bit limbs, 64 words are 1913.4 bits and give 30 limbs.
  return static_cast<Index>((n * 29.897352853986263 + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS);
}

void BM_GmpAddmul1(benchmark::State& state) {
  Index n = limbs_for_words(state.range(0));
  std::vector<mp_limb_t> src(n, 0x9E3779B97F4A7C15u), dst(n, 0x1234567u);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mpn_addmul_1(dst.data(), src.data(), n, 0x9E3779B9u));
    benchmark::ClobberMemory();
  }
  // Items are the decimal words asked for, not limbs, so the rate compares directly with that of
  // BM_RowAddmulWord.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Schoolbook(benchmark::State& state) {
  program_fp_mode();
  mem_init(0, nullptr);
  Index n = state.range(0);
  MemBlock* a = mem_block_new(1, 4 * n, 4, 0);
  MemBlock* b = mem_block_new(1, 4 * n, 4, 0);
  // The sizes are in bytes at 4 per word, so the result has room for the 2n words a product of two
  // n-word operands can fill.
  MemBlock* r = mem_block_new(1, 8 * n, 4, 0);
  for (MemBlock* blk : {a, b}) {
    // Different seeds give different operands, so this times a general product and not a square.
    auto w = random_words(n, blk == a ? 4 : 5);
    std::uint32_t* p = mem_access_words(blk, n, 0, MEM_ACCESS_RESULT);
    for (Index i = 0; i < n; ++i) p[i] = w[i];
    mem_release_words(blk, p);
  }
  for (auto _ : state) {
    Index len, start;
    benchmark::DoNotOptimize(mul_schoolbook(r, 2 * n, a, n, 0, b, n, 0, &len, &start));
  }
  // The schoolbook method does n * n word products a pass: 100 words count as 10000 items.
  state.SetItemsProcessed(state.iterations() * n * n);
  mem_shutdown();
}

void BM_GmpMul(benchmark::State& state) {
  Index n = limbs_for_words(state.range(0));
  // mpn_mul writes the full 2n limbs and does not allow the result to overlap an operand, hence
  // the separate r.
  std::vector<mp_limb_t> a(n), b(n), r(2 * n);
  std::mt19937_64 rng(6);
  for (Index i = 0; i < n; ++i) {
    a[i] = static_cast<mp_limb_t>(rng());
    b[i] = static_cast<mp_limb_t>(rng());
  }
  for (auto _ : state) {
    mpn_mul(r.data(), a.data(), n, b.data(), n);
    benchmark::ClobberMemory();
  }
  // Counted in decimal word products, as in BM_Schoolbook, although GMP works on fewer, wider
  // limbs.
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

}  // namespace

BENCHMARK(BM_RowMulWord)->Arg(64)->Arg(1000);
BENCHMARK(BM_RowAddmulWord)->Arg(64)->Arg(1000);
BENCHMARK(BM_GmpAddmul1)->Arg(64)->Arg(1000);
BENCHMARK(BM_Schoolbook)->Arg(100)->Arg(1000);
BENCHMARK(BM_GmpMul)->Arg(100)->Arg(1000);

BENCHMARK_MAIN();
