// How many digits beyond the requested ones each AGM-type pi method gets
// right, with and without the guard digits the calculator gives it, read
// against MPFR's pi; and the time of each run. The quartic near the top
// of its eleventh iteration (11,445,200 requested digits) is where its
// growing factor 2^(2k+1) has eaten most of the margin. The benchmarks
// run once each:
//   agm_margin_bench --benchmark_filter=Margin
#include <benchmark/benchmark.h>
#include <mpfr.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "arith/fft_config.h"
#include "arith/mp_access.h"
#include "arith/mul_dispatch.h"
#include "arith/train_data.h"
#include "calc/binfile_format.h"
#include "calc/calc_dispatch.h"
#include "calc/opt_options.h"
#include "platform/mem_manager.h"

namespace {

// The fraction digits of pi, cut, at least n of them (kept between runs).
const std::string& pi_fraction(long n) {
  static std::map<long, std::string> texts;
  std::string& text = texts[n];
  if (text.empty()) {
    mpfr_t x;
    mpfr_init2(x, static_cast<mpfr_prec_t>((n + 60) * 3.33));
    mpfr_const_pi(x, MPFR_RNDN);
    mpfr_exp_t exp = 0;
    char* s = mpfr_get_str(nullptr, &exp, 10, static_cast<size_t>(n + 41), x, MPFR_RNDZ);
    text = std::string(s + exp);
    mpfr_free_str(s);
    mpfr_clear(x);
    mpfr_free_cache();
  }
  return text;
}

// Every stored fraction digit of a value between 1 and 10.
std::string fraction_of(const MpNumber* x) {
  std::string text;
  text.reserve(9 * static_cast<std::size_t>(x->len));
  Index n = 0;
  std::uint32_t* w = mem_access_window(x->block, x->len, x->start, 0, MP_WINDOW_WORDS, 0, &n);
  std::vector<std::uint32_t> words;
  while (n > 0) {
    words.insert(words.end(), w, w + n);
    w = mem_next_window(x->block, w, x->len, x->start, static_cast<Index>(words.size()),
                        MP_WINDOW_WORDS, 0, &n);
  }
  mem_release_words(x->block, w);
  char word[16];
  for (std::size_t i = words.size() - 1; i-- > 0;) {
    std::snprintf(word, sizeof word, "%09u", static_cast<unsigned>(words[i]));
    text += word;
  }
  return text;
}

// Arguments: pi method, requested digits, guard (1) or none (0).
void BM_Margin(benchmark::State& state) {
  const Index method = state.range(0);
  const long requested = static_cast<long>(state.range(1));
  const bool guarded = state.range(2) != 0;
  const std::string& want = pi_fraction(requested);
  std::fesetround(FE_TOWARDZERO);
  mem_init(0, "");
  fft_configure(fft_cpu_has_sse3(), 1);
  const CalcDispatchRow* row = calc_find_row(CONST_PI, method);
  long margin = 0;
  for (auto _ : state) {
    Computation job{};
    job.kind = CONST_PI;
    job.method = static_cast<std::int32_t>(method);
    job.int_digits = 1;
    job.ticks = 1000;
    job.digits = static_cast<std::uint64_t>(requested + 1);
    mul_init(MP_BASE, static_cast<Index>(job.digits) + (guarded ? row->guard_digits : 0),
             MP_CACHE_DIGITS, 0, &TRAIN_DEFAULTS);
    MpNumber* x = row->driver(&job);
    state.PauseTiming();
    const std::string got = fraction_of(x);
    std::size_t same = 0;
    while (same < got.size() && same < want.size() && got[same] == want[same]) ++same;
    margin = static_cast<long>(same) - requested;
    mp_release(x);
    mp_cleanup();
    state.ResumeTiming();
  }
  mem_shutdown();
  std::fesetround(FE_TONEAREST);
  state.counters["margin"] = static_cast<double>(margin);
}

void margin_args(benchmark::internal::Benchmark* b) {
  for (Index method : {PI_AGM1, PI_AGM2, PI_AGM3, PI_BORWEIN}) {
    for (int guarded : {0, 1}) b->Args({method, 1000000, guarded});
  }
  for (int guarded : {0, 1}) b->Args({PI_BORWEIN, 11445200, guarded});
}

BENCHMARK(BM_Margin)->Apply(margin_args)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
