// The pi series: exact leaves and splitters against GMP, and pi and 1/pi
// by both methods for every digit count of a range against MPFR, run in
// one process as the calculator runs the drivers.
#include "calc/calc_pi_series.h"

#include <fcntl.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "arith/mul_dispatch.h"
#include "arith/train_data.h"
#include "calc/binfile_format.h"
#include "calc/calc_series.h"
#include "calc/opt_options.h"
#include "unit/arith/number_fixture.h"
#include "support/gmp_oracle.h"
#include "support/quiet_stdout.h"

namespace {

std::string fixint_text(const FixedInt* x) {
  Mpz z;
  mpz_import(z.v, x->n, -1, sizeof(FixLimb), 0, 0, x->limb);
  if (x->sign < 0) mpz_neg(z.v, z.v);
  char* s = mpz_get_str(nullptr, 10, z.v);
  std::string r(s);
  free(s);
  return r;
}

std::string mpz_text(const mpz_t z) {
  char* s = mpz_get_str(nullptr, 10, z);
  std::string r(s);
  free(s);
  return r;
}

// The factors straight from the series' definition.
void q_of(mpz_t out, const PiSeries* s, std::int64_t k) {
  mpz_from_i64(out, k);
  mpz_pow_ui(out, out, 3);
  Mpz f;
  mpz_from_i64(f.v, s->q_factor);
  mpz_mul(out, out, f.v);
}

void p_of(mpz_t out, const PiSeries* s, std::int64_t k) {
  Mpz f;
  mpz_from_i64(out, s->p_step * k - 1);
  mpz_from_i64(f.v, s->p_step * k - s->p_far);
  mpz_mul(out, out, f.v);
  mpz_from_i64(f.v, 2 * k - 1);
  mpz_mul(out, out, f.v);
}

void a_of(mpz_t out, const PiSeries* s, std::int64_t k) {
  Mpz f;
  mpz_from_i64(out, k);
  mpz_from_i64(f.v, s->a_step);
  mpz_mul(out, out, f.v);
  mpz_from_i64(f.v, s->a_lead);
  mpz_add(out, out, f.v);
}

// T = sum_k a(k)·prod_{j<=k} p(j)·prod_{j>k} q(j) over the range's
// indices (the first one alone for an empty range).
void expected_leaf(const PiSeries* s, std::int64_t a, std::int64_t b, mpz_t t, mpz_t q, mpz_t p) {
  const std::int64_t end = b > a ? b : a + 1;
  Mpz term, f;
  mpz_set_ui(t, 0);
  mpz_set_ui(q, 1);
  mpz_set_ui(p, 1);
  for (std::int64_t k = a; k < end; ++k) {
    q_of(f.v, s, k);
    mpz_mul(q, q, f.v);
    p_of(f.v, s, k);
    mpz_mul(p, p, f.v);
    a_of(term.v, s, k);
    mpz_mul(term.v, term.v, p);
    for (std::int64_t j = k + 1; j < end; ++j) {
      q_of(f.v, s, j);
      mpz_mul(term.v, term.v, f.v);
    }
    mpz_add(t, t, term.v);
  }
}

// The largest index a series reaches at the build's digit limit.
#if VX_64BIT
constexpr std::int64_t TOP_INDEX = 140000000000;
#else
constexpr std::int64_t TOP_INDEX = 135000000;
#endif

struct LeafCase {
  const char* name;
  const PiSeries* series;
  std::int64_t a;
  std::int64_t b;
};

TEST(PiLeaf, ValuesMatchTheSeriesDefinition) {
  const LeafCase cases[] = {
      {"chud empty range", &CHUD_SERIES, 1, 1},
      {"chud one term", &CHUD_SERIES, 1, 2},
      {"chud three terms", &CHUD_SERIES, 1, 4},
      {"chud two terms", &CHUD_SERIES, 35, 37},
      {"chud end of 1m", &CHUD_SERIES, 70512, 70515},
      {"chud top index", &CHUD_SERIES, TOP_INDEX / 2, TOP_INDEX / 2 + 3},
      {"raman empty range", &RAMAN_SERIES, 1, 1},
      {"raman three terms", &RAMAN_SERIES, 1, 4},
      {"raman mid", &RAMAN_SERIES, 125000, 125003},
      {"raman top index", &RAMAN_SERIES, TOP_INDEX, TOP_INDEX + 3},
  };
  FixedInt t, q, p, tmp;
  for (const LeafCase& c : cases) {
    SCOPED_TRACE(c.name);
    calc_pi_leaf_values(c.series, c.a, c.b, &t, &q, &p, &tmp);
    Mpz et, eq, ep;
    expected_leaf(c.series, c.a, c.b, et.v, eq.v, ep.v);
    EXPECT_EQ(fixint_text(&t), mpz_text(et.v));
    EXPECT_EQ(fixint_text(&q), mpz_text(eq.v));
    EXPECT_EQ(fixint_text(&p), mpz_text(ep.v));
  }
}


constexpr long PI_TEXT_DIGITS = 2100;

// Fraction digits of pi and 1/pi, cut: MPFR's value carries 40 digits
// beyond what is compared, so no cut lands on a rounding of its own.
std::string mpfr_fraction(bool inverse) {
  mpfr_t x;
  mpfr_init2(x, static_cast<mpfr_prec_t>((PI_TEXT_DIGITS + 40) * 3.33));
  mpfr_const_pi(x, MPFR_RNDN);
  if (inverse) mpfr_ui_div(x, 1, x, MPFR_RNDN);
  mpfr_exp_t exp = 0;
  char* s = mpfr_get_str(nullptr, &exp, 10, PI_TEXT_DIGITS + 1, x, MPFR_RNDZ);
  std::string text(s);
  mpfr_free_str(s);
  mpfr_clear(x);
  return text.substr(static_cast<std::size_t>(exp));
}

// The first `count` fraction digits of x, cut; a sign marks a negative x.
std::string fraction_digits(const MpNumber* x, long count) {
  Mpz v, scale;
  const bool negative = mpz_of_scaled_number(v.v, x, count) < 0;
  mpz_ui_pow_ui(scale.v, 10, static_cast<unsigned long>(count));
  mpz_tdiv_r(v.v, v.v, scale.v);
  const std::string digits = mpz_text(v.v);
  return (negative ? "-" : "") + std::string(static_cast<std::size_t>(count) - digits.size(), '0') +
         digits;
}

struct Method {
  const char* name;
  MpNumber* (*driver)(Computation*);
};

const Method METHODS[] = {{"Chudnovsky", calc_pi_chudnovsky}, {"Ramanujan", calc_pi_ramanujan}};

class PiRun : public ::testing::Test {
 protected:
  void SetUp() override {
    set_program_fp_mode();
    swap_dir_ = ::testing::TempDir();
    ASSERT_NE(mem_init(0, swap_dir_.c_str()), 0);
  }
  void TearDown() override {
    mem_shutdown();
    std::fesetround(FE_TONEAREST);
  }
  // requested fraction digits of pi (1/pi under inverse): one integer
  // digit either way, as the calculator counts it.
  std::string run(const Method& m, long requested, bool inverse, Computation* job) {
    *job = Computation{};
    job->kind = CONST_PI;
    job->flags = inverse ? static_cast<std::int32_t>(FLAG_INVERSE) : 0;
    job->int_digits = 1;
    job->digits = static_cast<std::uint64_t>(requested) + 1;
    mul_init(MP_BASE, static_cast<Index>(job->digits), MP_CACHE_DIGITS, 0, &TRAIN_DEFAULTS);
    MpNumber* x = m.driver(job);
    std::string digits = fraction_digits(x, requested);
    mp_release(x);
    mp_cleanup();
    return digits;
  }
  std::string swap_dir_;
};

#if VX_64BIT
std::vector<long> digit_counts() {
  std::vector<long> counts;
  for (long n = 1; n <= 2000; ++n) counts.push_back(n);
  return counts;
}
#else
// qemu-i386 is slow: a sample with every count of the first terms, the
// count that once printed a wrong last digit, and a stride beyond.
std::vector<long> digit_counts() {
  std::vector<long> counts;
  for (long n = 1; n <= 200; ++n) counts.push_back(n);
  counts.push_back(481);
  for (long n = 211; n <= 2000; n += 41) counts.push_back(n);
  return counts;
}
#endif

TEST_F(PiRun, EveryDigitCountMatchesMpfr) {
  const std::string want[2] = {mpfr_fraction(false), mpfr_fraction(true)};
  for (const Method& m : METHODS) {
    for (int inverse = 0; inverse < 2; ++inverse) {
      for (long n : digit_counts()) {
        Computation job;
        std::string got;
        {
          QuietStdout quiet;
          got = run(m, n, inverse != 0, &job);
        }
        ASSERT_EQ(got, want[inverse].substr(0, static_cast<std::size_t>(n)))
            << m.name << (inverse ? " 1/pi" : " pi") << " at " << n << " digits";
      }
    }
  }
}


// The exact integer value of a number.
void mpz_of(mpz_t out, const MpNumber* x) {
  Ref r;
  ref_init(&r);
  ref_of(&r, x);
  mpz_set(out, r.mag);
  Mpz scale;
  mpz_ui_pow_ui(scale.v, MP_BASE, static_cast<unsigned long>(r.low < 0 ? -r.low : r.low));
  if (r.low >= 0) {
    mpz_mul(out, out, scale.v);
  } else {
    mpz_tdiv_q(out, out, scale.v);
  }
  if (r.sign < 0) mpz_neg(out, out);
  ref_clear(&r);
}

std::string number_text(const MpNumber* x) {
  Mpz v;
  mpz_of(v.v, x);
  return mpz_text(v.v);
}

using FullSplitFn = void (*)(std::int64_t, std::int64_t, MpNumber**, MpNumber**, MpNumber**);
using SpineSplitFn = void (*)(std::int64_t, std::int64_t, MpNumber**, MpNumber**);

struct SplitCase {
  const char* name;
  const PiSeries* series;
  FullSplitFn full;
  SpineSplitFn spine;
  std::int64_t a;
  std::int64_t b;
};

// Below the working precision every range result is exact, whichever
// splitter and however many halvings.
TEST_F(PiRun, SplittersAreExactAndCountEveryTerm) {
  mul_init(MP_BASE, 20000, MP_CACHE_DIGITS, 0, &TRAIN_DEFAULTS);
  const SplitCase cases[] = {
      {"chud one leaf", &CHUD_SERIES, calc_chud_split, calc_chud_split_tq, 1, 4},
      {"chud", &CHUD_SERIES, calc_chud_split, calc_chud_split_tq, 1, 57},
      {"chud far", &CHUD_SERIES, calc_chud_split, calc_chud_split_tq, 1000000, 1000033},
      {"raman", &RAMAN_SERIES, calc_raman_split, calc_raman_split_tq, 1, 90},
      {"raman odd start", &RAMAN_SERIES, calc_raman_split, calc_raman_split_tq, 7, 38},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mpz et, eq, ep;
    expected_leaf(c.series, c.a, c.b, et.v, eq.v, ep.v);
    MpNumber* t;
    MpNumber* q;
    MpNumber* p;
    g_term_count = 0;
    c.full(c.a, c.b, &t, &q, &p);
    EXPECT_EQ(g_term_count, static_cast<std::uint64_t>(c.b - c.a));
    EXPECT_EQ(number_text(t), mpz_text(et.v));
    EXPECT_EQ(number_text(q), mpz_text(eq.v));
    EXPECT_EQ(number_text(p), mpz_text(ep.v));
    mp_release(t);
    mp_release(q);
    mp_release(p);
    c.spine(c.a, c.b, &t, &q);
    EXPECT_EQ(number_text(t), mpz_text(et.v));
    EXPECT_EQ(number_text(q), mpz_text(eq.v));
    mp_release(t);
    mp_release(q);
  }
  mp_cleanup();
}

}  // namespace
