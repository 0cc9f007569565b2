// The arctanh rows of ln 2 (the series and the division of each) at one
// million digits, on one thread and on two, in milliseconds per
// evaluation, beside MPFR's log 2 at the same precision. In process, so
// that changes to the splitting engine are timed without the program's
// start-up and output.
#include <benchmark/benchmark.h>
#include <mpfr.h>

#include <cfenv>

#include "arith/fft_config.h"
#include "arith/mp_addsub.h"
#include "arith/mul_dispatch.h"
#include "arith/train_data.h"
#include "calc/calc_arctan.h"
#include "calc/calc_ln.h"
#include "calc/calc_series.h"
#include "platform/mem_manager.h"

namespace {

// Arguments: working digits, two threads.
void BM_vxn_ln2_rows(benchmark::State& state) {
  const Index digits = state.range(0);
  const int threads = static_cast<int>(state.range(1));
  std::fesetround(FE_TOWARDZERO);
  mem_init(0, "");
  TrainData train = TRAIN_DEFAULTS;
  mul_init(MP_BASE, digits, MP_CACHE_DIGITS, 0, &train);
  fft_configure(fft_cpu_has_sse3(), threads);
  g_series_side_by_side = threads;
  for (auto _ : state) {
    MpNumber* sum = calc_atan_rows(LN2_TERMS, +1, digits, 1, 1);
    benchmark::DoNotOptimize(sum->len);
    mp_release(sum);
  }
  g_series_side_by_side = 0;
  mp_cleanup();
  mem_shutdown();
  std::fesetround(FE_TONEAREST);
}

void BM_mpfr_log2(benchmark::State& state) {
  mpfr_t x;
  mpfr_init2(x, static_cast<mpfr_prec_t>(state.range(0) * 3.3219280948873623) + 64);
  for (auto _ : state) {
    mpfr_const_log2(x, MPFR_RNDN);
    benchmark::DoNotOptimize(x);
    mpfr_free_cache();
  }
  mpfr_clear(x);
}

BENCHMARK(BM_vxn_ln2_rows)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_mpfr_log2)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
