// e by binary splitting (the series, then the one division) at 1 and 10
// million digits, in milliseconds per evaluation, beside MPFR's exp(1) at
// the same precision.
#include <benchmark/benchmark.h>
#include <mpfr.h>

#include <cfenv>

#include "arith/fft_config.h"
#include "arith/mp_addsub.h"
#include "arith/mp_mul.h"
#include "arith/mul_dispatch.h"
#include "arith/train_data.h"
#include "calc/calc_e.h"
#include "platform/mem_manager.h"

namespace {

// Arguments: working digits.
void BM_vxn_e(benchmark::State& state) {
  const Index digits = state.range(0);
  // The rounding mode is set before the arithmetic is initialised and put back to nearest at the
  // end, so that the MPFR benchmark does not inherit it.
  std::fesetround(FE_TOWARDZERO);
  mem_init(0, "");
  TrainData train = TRAIN_DEFAULTS;
  mul_init(MP_BASE, digits, MP_CACHE_DIGITS, 0, &train);
  fft_configure(fft_cpu_has_sse3(), 1);
  const std::int64_t n = calc_e_terms(digits + SERIES_GUARD_DIGITS, nullptr);
  for (auto _ : state) {
    MpNumber* t;
    MpNumber* q;
    calc_e_split(1, n, &t, &q);
    MpNumber* x = mp_new(0);
    mp_div(x, t, q);
    // T/Q stands for e - 2, about 0.718, so adding 2 completes e. The sum goes into t, whose old
    // value is no longer needed after the division.
    mp_add_si(t, x, 2);
    benchmark::DoNotOptimize(t->len);
    mp_release(x);
    mp_release(q);
    mp_release(t);
  }
  mp_cleanup();
  mem_shutdown();
  std::fesetround(FE_TONEAREST);
}

void BM_mpfr_e(benchmark::State& state) {
  mpfr_t e;
  // Bits per decimal digit times the digits, plus 64 spare bits: 1000000 digits give 3321992 bits.
  mpfr_init2(e, static_cast<mpfr_prec_t>(state.range(0) * 3.3219280948873623) + 64);
  for (auto _ : state) {
    mpfr_set_ui(e, 1, MPFR_RNDN);
    mpfr_exp(e, e, MPFR_RNDN);
    benchmark::DoNotOptimize(e);
    // MPFR keeps constants such as log 2 between calls; dropping them makes each iteration pay for
    // them again.
    mpfr_free_cache();
  }
  mpfr_clear(e);
}

BENCHMARK(BM_vxn_e)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mpfr_e)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
