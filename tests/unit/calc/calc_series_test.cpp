#include "calc/calc_series.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "arith/mp_convert.h"
#include "arith/mp_mul.h"
#include "arith/fft_config.h"
#include "arith/mul_dispatch.h"
#include "arith/train_data.h"
#include "calc/calc_e.h"
#include "calc/opt_options.h"
#include "unit/arith/number_fixture.h"

namespace {

// The number layer set up for a run of `digits` working digits, as the
// calculator does; stdout is captured so the driver lines stay quiet.
class SeriesRun : public ::testing::Test {
 protected:
  void start(Index digits) {
    set_program_fp_mode();
    swap_dir_ = ::testing::TempDir();
    ASSERT_NE(mem_init(0, swap_dir_.c_str()), 0);
    mul_init(MP_BASE, digits, MP_CACHE_DIGITS, 0, &TRAIN_DEFAULTS);
    started_ = true;
  }
  void TearDown() override {
    if (!started_) return;
    mp_cleanup();
    mem_shutdown();
    std::fesetround(FE_TONEAREST);
  }
  std::string swap_dir_;
  bool started_ = false;
};

// The exact integer value of a number (its words scaled by its exponent).
void mpz_of(mpz_t out, const MpNumber* x) {
  Ref r;
  ref_init(&r);
  ref_of(&r, x);
  mpz_set(out, r.mag);
  if (r.low > 0) {
    mpz_t p;
    mpz_init(p);
    mpz_ui_pow_ui(p, MP_BASE, static_cast<unsigned long>(r.low));
    mpz_mul(out, out, p);
    mpz_clear(p);
  }
  if (r.sign < 0) mpz_neg(out, out);
  ref_clear(&r);
}

::testing::AssertionResult equals(const MpNumber* x, const mpz_t want) {
  mpz_t got;
  mpz_init(got);
  mpz_of(got, x);
  bool same = mpz_cmp(got, want) == 0;
  std::string g = mpz_get_str(nullptr, 10, got);
  mpz_clear(got);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << g << " want " << mpz_get_str(nullptr, 10, want);
}

// T and Q of the e series over [a, a + r) (factors negated for the
// alternating one), straight from the definition.
void e_reference(std::int64_t a, std::int64_t r, int sign, mpz_t t, mpz_t q) {
  mpz_set_ui(q, 1);
  for (std::int64_t i = a + 1; i <= a + r; ++i) {
    mpz_mul_si(q, q, sign * static_cast<long>(i));
  }
  mpz_set_ui(t, 0);
  mpz_t part;
  mpz_init_set_ui(part, 1);
  for (std::int64_t k = a + r - 1; k >= a; --k) {
    // Q / ((a+1)...(k+1)) = (k+2)...(a+r), built from the top down.
    mpz_add(t, t, part);
    mpz_mul_si(part, part, sign * static_cast<long>(k + 1));
  }
  mpz_clear(part);
}

struct LeafCase {
  std::int64_t a;
  std::int64_t r;
};

// Every closed form on both sides of its machine-word limit.
std::vector<LeafCase> leaf_cases() {
  std::vector<LeafCase> cases = {{1, 1}, {1, 4}, {5, 4}, {7, 3}, {2, 2}, {1000000, 1}};
  for (std::int64_t r = 2; r <= 4; ++r) {
    cases.push_back({E_NARROW_LIMIT[r], r});
    cases.push_back({E_NARROW_LIMIT[r] + 1, r});
    cases.push_back({E_NARROW_LIMIT[r] * 7 + 3, r});
  }
#if VX_64BIT
  cases.push_back({3037000498, 2});
  cases.push_back({3037000499, 2});
  cases.push_back({40000000000, 4});
#endif
  return cases;
}

TEST_F(SeriesRun, ELeavesMatchTheirDefinitionOnBothPaths) {
  start(1000);
  mpz_t t;
  mpz_t q;
  mpz_init(t);
  mpz_init(q);
  for (int sign : {1, -1}) {
    for (const LeafCase& c : leaf_cases()) {
      SCOPED_TRACE("a=" + std::to_string(c.a) + " r=" + std::to_string(c.r) +
                   " sign=" + std::to_string(sign));
      MpNumber* mt;
      MpNumber* mq;
      if (sign > 0) {
        calc_e_leaf(c.a, c.r, &mt, &mq);
      } else {
        calc_e_alt_leaf(c.a, c.r, &mt, &mq);
      }
      e_reference(c.a, c.r, sign, t, q);
      EXPECT_TRUE(equals(mt, t));
      EXPECT_TRUE(equals(mq, q));
      mp_release(mt);
      mp_release(mq);
    }
  }
  mpz_clear(t);
  mpz_clear(q);
}

TEST_F(SeriesRun, ESplitIsExactAndCountsEveryTerm) {
  start(2000);
  mpz_t t;
  mpz_t q;
  mpz_init(t);
  mpz_init(q);
  struct Range {
    std::int64_t a, b;
  };
  for (int sign : {1, -1}) {
#if VX_64BIT
    const std::int64_t far = 3037000490;
#else
    const std::int64_t far = 46330;
#endif
    for (Range rg : {Range{1, 9}, Range{1, 5}, Range{1, 200}, Range{far, far + 40}}) {
      SCOPED_TRACE(std::to_string(rg.a) + ".." + std::to_string(rg.b));
      g_term_count = 0;
      MpNumber* mt;
      MpNumber* mq;
      if (sign > 0) {
        calc_e_split(rg.a, rg.b, &mt, &mq);
      } else {
        calc_e_alt_split(rg.a, rg.b, &mt, &mq);
      }
      e_reference(rg.a, rg.b - rg.a, sign, t, q);
      EXPECT_TRUE(equals(mt, t));
      EXPECT_TRUE(equals(mq, q));
      EXPECT_EQ(g_term_count, static_cast<std::uint64_t>(rg.b - rg.a));
      mp_release(mt);
      mp_release(mq);
    }
  }
  mpz_clear(t);
  mpz_clear(q);
}

// A series with a P of its own, to check the two combination orders:
// term k is the product of p(i)/q(i) for i from a to k.
long toy_p(std::int64_t i) { return -static_cast<long>((2 * i + 1) * (i + 7)); }
long toy_q(std::int64_t i) { return static_cast<long>(1000003 * (i + 2) * (2 * i + 9)); }

void toy_leaf(std::int64_t a, std::int64_t b, const void*, int) {
  fixint_set_si(&g_leaf_p, toy_p(a));
  fixint_set_si(&g_leaf_q, toy_q(a));
  fixint_copy(&g_leaf_t, &g_leaf_p);
  for (std::int64_t k = a + 1; k < b; ++k) {
    fixint_mul_si(&g_leaf_t, &g_leaf_t, toy_q(k));
    fixint_mul_si(&g_leaf_p, &g_leaf_p, toy_p(k));
    fixint_add(&g_leaf_t, &g_leaf_t, &g_leaf_p);
    fixint_mul_si(&g_leaf_q, &g_leaf_q, toy_q(k));
  }
}

void toy_reference(std::int64_t a, std::int64_t b, mpz_t t, mpz_t q, mpz_t p) {
  if (b <= a) b = a + 1;  // an empty range still yields its first term
  mpz_set_si(p, toy_p(a));
  mpz_set_si(q, toy_q(a));
  mpz_set(t, p);
  for (std::int64_t k = a + 1; k < b; ++k) {
    mpz_mul_si(t, t, toy_q(k));
    mpz_mul_si(p, p, toy_p(k));
    mpz_add(t, t, p);
    mpz_mul_si(q, q, toy_q(k));
  }
}

const SeriesKind SIDE_BY_SIDE_KIND{16, SERIES_ORDER_FIXED, toy_leaf};

// The values of a long series keep their whole magnitude in the
// exponent: Catalan's constant by Lupas passes 2^31 words from about 300
// million digits. Here the top's left half is scaled by a power of the
// base (which leaves every ratio alone) just far enough that, of the two
// products of the top combination, Q2·T1 passes 2^31 words while P1·T2
// stays below; T/Q of the whole range must not change.
struct FarRun {
  bool scale = false;
  int calls = 0;
  int left_call = -1;
  Index offset = 0;
  std::int64_t gap = 0;
  std::map<const MpNumber*, int> made;
};
FarRun g_far;

void far_combine(SeriesRange* left, SeriesRange* right, int full, SeriesRange* out) {
  const int call = g_far.calls++;
  if (!g_far.scale) {
    // The last combination is the top: its left half came from made[].
    g_far.left_call = g_far.made.count(left->t) ? g_far.made[left->t] : -1;
    const std::int64_t x = std::int64_t{right->q->exponent} + left->t->exponent;
    const std::int64_t y = std::int64_t{left->p->exponent} + right->t->exponent;
    g_far.gap = x - y;
    g_far.offset = static_cast<Index>((std::int64_t{1} << 31) - 3 - y);
  }
  calc_combine_fixed(left, right, full, out);
  g_far.made[out->t] = call;
  if (g_far.scale && call == g_far.left_call) {
    for (MpNumber* v : {out->t, out->q, out->p}) v->exponent += g_far.offset;
  }
}

TEST_F(SeriesRun, RangesBeyondTwoToThe31WordsKeepTheirRatio) {
  start(1000);
  SeriesKind kind{7, SERIES_ORDER_FIXED, toy_leaf};
  kind.combine = far_combine;
  std::string ratio[2];
  for (int scale = 0; scale < 2; ++scale) {
    g_far.scale = scale != 0;
    g_far.calls = 0;
    g_far.made.clear();
    SeriesRange out;
    calc_series_split(&kind, 1, 400, nullptr, 0, &out);
    MpNumber* r = mp_new(0);
    mp_div(r, out.t, out.q);
    ratio[scale] = value_digits(r, 990);
    mp_release(r);
    mp_release(out.t);
    mp_release(out.q);
  }
  ASSERT_GE(g_far.left_call, 0);
  ASSERT_GE(g_far.gap, 4);
  EXPECT_EQ(ratio[1], ratio[0]);
}

TEST_F(SeriesRun, BothCombinationOrdersGiveExactRanges) {
  start(100000);
  mpz_t t;
  mpz_t q;
  mpz_t p;
  mpz_init(t);
  mpz_init(q);
  mpz_init(p);
  struct Range {
    std::int64_t a, b;
  };
  for (int order : {SERIES_ORDER_FIXED, SERIES_ORDER_BY_DIGITS}) {
    const SeriesKind kind{7, order, toy_leaf};
    for (int full : {0, 1}) {
      for (Range rg : {Range{1, 1}, Range{1, 7}, Range{1, 8}, Range{3, 300}, Range{0, 1000}}) {
        SCOPED_TRACE("order " + std::to_string(order) + " full " + std::to_string(full) + " " +
                     std::to_string(rg.a) + ".." + std::to_string(rg.b));
        g_term_count = 0;
        SeriesRange out;
        calc_series_split(&kind, rg.a, rg.b, nullptr, full, &out);
        toy_reference(rg.a, rg.b, t, q, p);
        EXPECT_TRUE(equals(out.t, t));
        EXPECT_TRUE(equals(out.q, q));
        EXPECT_EQ(g_term_count, static_cast<std::uint64_t>(rg.b - rg.a));
        if (full) {
          ASSERT_NE(out.p, nullptr);
          EXPECT_TRUE(equals(out.p, p));
          mp_release(out.p);
        } else {
          EXPECT_EQ(out.p, nullptr);
        }
        mp_release(out.t);
        mp_release(out.q);
      }
    }
  }
  mpz_clear(t);
  mpz_clear(q);
  mpz_clear(p);
}

// T, Q and P of [a, b) by GMP, split in halves like the series.
void toy_reference_split(std::int64_t a, std::int64_t b, mpz_t t, mpz_t q, mpz_t p) {
  if (b - a < 64) {
    toy_reference(a, b, t, q, p);
    return;
  }
  const std::int64_t m = a + (b - a) / 2;
  mpz_t t2, q2, p2;
  mpz_inits(t2, q2, p2, nullptr);
  toy_reference_split(a, m, t, q, p);
  toy_reference_split(m, b, t2, q2, p2);
  mpz_mul(t, t, q2);
  mpz_addmul(t, p, t2);
  mpz_mul(q, q, q2);
  mpz_mul(p, p, p2);
  mpz_clears(t2, q2, p2, nullptr);
}

// With two threads the quarters of a series are made side by side, each
// on its own thread with its own leaf buffers and transforms; every
// term is counted once, and the ranges stay exact.
TEST_F(SeriesRun, SideBySideQuartersGiveExactRanges) {
  start(400000);
  const int multithread = g_fft_multithread;
  g_fft_multithread = 1;
  g_series_side_by_side = 1;
  mpz_t t, q, p;
  mpz_inits(t, q, p, nullptr);
  const std::int64_t a = 1, b = 4 * SERIES_SIDE_BY_SIDE_MIN_TERMS + 3;
  toy_reference_split(a, b, t, q, p);
  for (int full : {0, 1}) {
    SCOPED_TRACE("full " + std::to_string(full));
    ::testing::internal::CaptureStdout();
    calc_series_phase_begin(static_cast<std::uint64_t>(b - a));
    SeriesRange out;
    calc_series_split(&SIDE_BY_SIDE_KIND, a, b, nullptr, full, &out);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(equals(out.t, t));
    EXPECT_TRUE(equals(out.q, q));
    EXPECT_EQ(g_term_count, static_cast<std::uint64_t>(b - a));
    if (full) {
      ASSERT_NE(out.p, nullptr);
      EXPECT_TRUE(equals(out.p, p));
      mp_release(out.p);
    }
    mp_release(out.t);
    mp_release(out.q);
  }
  mpz_clears(t, q, p, nullptr);
  g_series_side_by_side = 0;
  g_fft_multithread = multithread;
}

// |x - want| * 10^digits, as a double, for a value held in an MPFR number.
double scaled_error(const MpNumber* x, const mpfr_t want, Index digits) {
  const mpfr_prec_t bits = static_cast<mpfr_prec_t>((digits + 60) * 3.33);
  mpfr_t got;
  mpfr_t scale;
  mpfr_init2(got, bits);
  mpfr_init2(scale, bits);
  Ref r;
  ref_init(&r);
  ref_of(&r, x);
  mpfr_set_z(got, r.mag, MPFR_RNDN);
  mpfr_ui_pow_ui(scale, MP_BASE, static_cast<unsigned long>(r.low < 0 ? -r.low : r.low), MPFR_RNDN);
  if (r.low < 0) {
    mpfr_div(got, got, scale, MPFR_RNDN);
  } else {
    mpfr_mul(got, got, scale, MPFR_RNDN);
  }
  if (r.sign < 0) mpfr_neg(got, got, MPFR_RNDN);
  mpfr_sub(got, got, want, MPFR_RNDN);
  mpfr_abs(got, got, MPFR_RNDN);
  mpfr_ui_pow_ui(scale, 10, static_cast<unsigned long>(digits), MPFR_RNDN);
  mpfr_mul(got, got, scale, MPFR_RNDN);
  double e = mpfr_get_d(got, MPFR_RNDU);
  ref_clear(&r);
  mpfr_clear(got);
  mpfr_clear(scale);
  return e;
}

// Two series summed the way multi-term drivers do: the values add up at
// the working precision, and one series time line follows, whatever
// standard output is.
// A range's integers keep their whole magnitude in the exponent while
// their words are cut to the working digits; that magnitude passes 2^31
// digits long before the 32-bit build's digit limit (zeta(3) from about
// 155 million digits, pi from about 800 million). Their sum still keeps
// every digit of the addends. Exponents whose digit count passes 2^32 by
// a little, where 32-bit arithmetic wraps to a small count.
TEST_F(SeriesRun, SumsOfIntegersBeyondTwoToThe31DigitsKeepTheirDigits) {
  start(2000);
  std::mt19937_64 rng(31);
  for (Index exponent : {Index{477218588}, Index{477218755}}) {
    SCOPED_TRACE("exponent " + std::to_string(exponent));
    MpNumber* x = mp_new(0);
    MpNumber* y = mp_new(0);
    set_words(x, random_words(rng, 150), exponent, 1);
    set_words(y, random_words(rng, 150), exponent - 40, 1);
    Ref want;
    Ref addend;
    ref_init(&want);
    ref_init(&addend);
    ref_of(&want, x);
    ref_of(&addend, y);
    ref_align(&want, &addend);
    mpz_add(want.mag, want.mag, addend.mag);
    ref_truncate(&want, 1 << 20);
    MpNumber* sum = calc_sum_released(x, y);
    EXPECT_TRUE(same_value(sum, &want));
    mp_release(sum);
    ref_clear(&want);
    ref_clear(&addend);
  }
}

TEST_F(SeriesRun, MultiTermStepsSumAndReportOnce) {
  start(500);
  Computation job{};
  job.kind = CONST_PI;
  job.method = PI_MACHIN;
  job.ticks = 1000.0;
  ::testing::internal::CaptureStdout();
  Progress watch;
  calc_multi_begin(&watch);
  MpNumber* sum = mp_new(0);
  mp_set_si(sum, 0);
  const SeriesKind kind{7, SERIES_ORDER_BY_DIGITS, toy_leaf};
  for (std::uint64_t ordinal = 1; ordinal <= 2; ++ordinal) {
    calc_multi_term_begin(ordinal, 40);
    SeriesRange r;
    calc_series_split(&kind, 1, 41, nullptr, 0, &r);
    MpNumber* value = mp_new(0);
    mp_div(value, r.t, r.q);
    mp_release(r.t);
    mp_release(r.q);
    EXPECT_EQ(g_term_count, 40u);
    calc_multi_term_end();
    calc_multi_accumulate(&sum, value);
  }
  job.count = 2;
  calc_multi_end(&job, &watch);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Time processing terms : ", 0), 0u) << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;

  mpz_t t, q, p;
  mpz_inits(t, q, p, nullptr);
  toy_reference(1, 41, t, q, p);
  mpfr_t want;
  mpfr_init2(want, 2000);
  mpfr_set_z(want, t, MPFR_RNDN);
  mpfr_div_z(want, want, q, MPFR_RNDN);
  mpfr_mul_ui(want, want, 2, MPFR_RNDN);
  EXPECT_LT(scaled_error(sum, want, 495), 1.0);
  mpfr_clear(want);
  mpz_clears(t, q, p, nullptr);
  mp_release(sum);
}

struct EDriverCase {
  Index digits;
  MpNumber* (*driver)(Computation*);
  UIndex flags;
};

TEST_F(SeriesRun, EDriversMatchMpfrWithTheirGuardedCounts) {
  std::vector<EDriverCase> cases = {
      {2, calc_e_series, 0}, {2, calc_e_alt, FLAG_INVERSE},       {1001, calc_e_series, 0},
      {1001, calc_e_alt, 0}, {1001, calc_e_series, FLAG_INVERSE}, {1001, calc_e_alt, FLAG_INVERSE},
  };
  if (VX_64BIT) cases.push_back({20000, calc_e_series, 0});
  for (const EDriverCase& c : cases) {
    SCOPED_TRACE("digits " + std::to_string(c.digits) + " flags " + std::to_string(c.flags));
    if (started_) {
      mp_cleanup();
      mem_shutdown();
    }
    start(c.digits);
    Computation job{};
    job.kind = CONST_E;
    job.flags = static_cast<std::int32_t>(c.flags);
    job.digits = static_cast<std::uint64_t>(c.digits);
    job.ticks = 1000.0;
    ::testing::internal::CaptureStdout();
    MpNumber* x = c.driver(&job);
    ::testing::internal::GetCapturedStdout();
    mpfr_t e;
    mpfr_init2(e, static_cast<mpfr_prec_t>((c.digits + 60) * 3.33));
    mpfr_set_ui(e, 1, MPFR_RNDN);
    mpfr_exp(e, e, MPFR_RNDN);
    if (c.flags & FLAG_INVERSE) mpfr_ui_div(e, 1, e, MPFR_RNDN);
    // The result's own precision reaches past the working digits.
    EXPECT_LT(scaled_error(x, e, c.digits + 5), 1.0);
    std::int64_t n = calc_e_terms(c.digits + SERIES_GUARD_DIGITS, nullptr);
    EXPECT_EQ(job.count, static_cast<std::uint64_t>(n));
    EXPECT_GE(job.shown_digits, static_cast<std::uint64_t>(c.digits + SERIES_GUARD_DIGITS));
    mpfr_clear(e);
    mp_release(x);
  }
}

// Counts are computed as the program runs: rounding toward zero.
class ETerms : public ::testing::Test {
 protected:
  void SetUp() override { set_program_fp_mode(); }
  void TearDown() override { std::fesetround(FE_TONEAREST); }
};

TEST_F(ETerms, SmallCountsAsDocumented) {
  struct Case {
    Index digits;
    std::int64_t n, covered;
  };
  for (Case c : {Case{1, 9, 5}, Case{4, 9, 5}, Case{10, 15, 12}}) {
    std::int64_t covered = 0;
    EXPECT_EQ(calc_e_terms(c.digits, &covered), c.n) << c.digits;
    EXPECT_EQ(covered, c.covered) << c.digits;
  }
}

// n! >= 10^D for the count of D digits, so that the tail after the
// guarded count stays below 10^-(D + 9); and the covered digits are those
// of log10 n!.
TEST_F(ETerms, CountsCoverTheirDigitsByMpfr) {
  std::vector<Index> digits = {5, 11, 20, 100, 481, 999, 1001, 65536, 1000000, 123456789};
#if VX_64BIT
  digits.push_back(Index(1) << 40);
#else
  digits.push_back(Index(1) << 30);
#endif
  mpfr_t f;
  mpfr_init2(f, 128);
  for (Index d : digits) {
    std::int64_t covered = 0;
    const std::int64_t n = calc_e_terms(d, &covered);
    mpfr_set_si(f, n + 1, MPFR_RNDN);
    mpfr_lngamma(f, f, MPFR_RNDD);
    mpfr_div_d(f, f, 2.302585092994046, MPFR_RNDD);
    const double log10_fact = mpfr_get_d(f, MPFR_RNDD);
    EXPECT_GE(log10_fact, static_cast<double>(d)) << d;
    EXPECT_NEAR(static_cast<double>(covered), log10_fact, 1.0) << d;
  }
  mpfr_clear(f);
}

TEST_F(ETerms, SeriesCountCoversTenMoreDigits) {
  struct Case {
    Index digits;
    double dpt;
  };
  for (Case c : {Case{1, 14.181647462725477}, Case{481, 14.181647462725477},
                 Case{1000000, 14.181647462725477}, Case{1000, 7.98}, Case{90, 1.0}}) {
    std::int64_t shown = 0;
    const std::int64_t n = calc_series_terms(c.digits, c.dpt, &shown);
    const double target = static_cast<double>(c.digits + SERIES_GUARD_DIGITS);
    EXPECT_GE(static_cast<double>(n) * c.dpt, target) << c.digits;
    EXPECT_LT(static_cast<double>(n - 1) * c.dpt, target) << c.digits;
    EXPECT_EQ(shown, static_cast<std::int64_t>(static_cast<double>(n) * c.dpt)) << c.digits;
  }
}

}  // namespace
