// Catalan's constant: the range values of the Lupas series and of the
// BBP-type rows against GMP, also at indices whose factors pass 32 or 64
// bits, and G by both methods against MPFR for every digit count of a
// range, with the console lines of each method.
#include "calc/calc_catalan.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <string>

#include "calc/opt_options.h"
#include "unit/calc/constant_run.h"

namespace {

void poly_of(mpz_t out, const long* c, int terms, std::int64_t k) {
  Mpz kk;
  mpz_from_i64(kk.v, k);
  mpz_set_si(out, c[0]);
  Mpz f;
  for (int i = 1; i < terms; ++i) {
    mpz_mul(out, out, kk.v);
    mpz_set_si(f.v, c[i]);
    mpz_add(out, out, f.v);
  }
}

// Lupas: p(k) = -32k^3 (2k-1), q(k) = (4k+1)^2 (4k+3)^2, A(k) = 40k^2 + 56k + 19.
void lupas_p(mpz_t out, std::int64_t k) {
  Mpz f;
  mpz_from_i64(out, k);
  mpz_pow_ui(out, out, 3);
  mpz_mul_si(out, out, -32);
  mpz_from_i64(f.v, 2 * k - 1);
  mpz_mul(out, out, f.v);
}

void lupas_q(mpz_t out, std::int64_t k) {
  Mpz f;
  mpz_from_i64(out, 4 * k + 1);
  mpz_from_i64(f.v, 4 * k + 3);
  mpz_mul(out, out, f.v);
  mpz_mul(out, out, out);
}

void lupas_a(mpz_t out, std::int64_t k) {
  static const long c[] = {40, 56, 19};
  poly_of(out, c, 3, k);
}

// Q = prod q, P = prod p, T = sum_k A(k)·prod_{j<=k} p(j)·prod_{j>k} q(j).
void lupas_expected(std::int64_t a, std::int64_t b, mpz_t t, mpz_t q, mpz_t p) {
  const std::int64_t end = b > a ? b : a + 1;
  Mpz f, term;
  mpz_set_ui(t, 0);
  mpz_set_ui(q, 1);
  mpz_set_ui(p, 1);
  for (std::int64_t k = a; k < end; ++k) {
    lupas_q(f.v, k);
    mpz_mul(t, t, f.v);
    mpz_mul(q, q, f.v);
    lupas_p(f.v, k);
    mpz_mul(p, p, f.v);
    lupas_a(term.v, k);
    mpz_mul(term.v, term.v, p);
    mpz_add(t, t, term.v);
  }
}

// A row: P = prod (4k+b)^2, Q = prod m (4k+b)^2 and
// T = Q · sum_k 1/(m^(k-a+1) (4k+b)^2), each quotient exact.
void row_expected(std::int64_t a, std::int64_t e, std::int64_t b, std::int64_t m, mpz_t t,
                  mpz_t q, mpz_t p) {
  const std::int64_t end = e > a ? e : a + 1;
  Mpz f, mm, part;
  mpz_from_i64(mm.v, m);
  mpz_set_ui(q, 1);
  mpz_set_ui(p, 1);
  for (std::int64_t k = a; k < end; ++k) {
    mpz_from_i64(f.v, 4 * k + b);
    mpz_mul(f.v, f.v, f.v);
    mpz_mul(p, p, f.v);
    mpz_mul(q, q, f.v);
    mpz_mul(q, q, mm.v);
  }
  mpz_set_ui(t, 0);
  for (std::int64_t k = a; k < end; ++k) {
    mpz_from_i64(f.v, 4 * k + b);
    mpz_mul(f.v, f.v, f.v);
    mpz_pow_ui(part.v, mm.v, static_cast<unsigned long>(k - a + 1));
    mpz_mul(f.v, f.v, part.v);
    ASSERT_TRUE(mpz_divisible_p(q, f.v));
    mpz_divexact(part.v, q, f.v);
    mpz_add(t, t, part.v);
  }
}

// The largest index at the build's digit limit; in the 32-bit build
// 4k + b passes 2^31 at k = 536870912 and 2k - 1 at k = 1073741824, in
// the 64-bit build (4k + b)^2 passes 2^63 at k = 759250125.
#if VX_64BIT
constexpr std::int64_t TOP = 1826000000000;
#else
constexpr std::int64_t TOP = 1783400000;
#endif
constexpr std::int64_t ROW_FACTOR_32 = 536870911;
constexpr std::int64_t ROW_SQUARE_64 = 759250124;
constexpr std::int64_t LUPAS_FACTOR_32 = 1073741824;

class CatalanRun : public ConstantRun {};

struct Values {
  MpNumber* t;
  MpNumber* q;
  MpNumber* p;
};

void expect_values(const Values& v, const mpz_t t, const mpz_t q, const mpz_t p) {
  EXPECT_EQ(number_string(v.t), mpz_string(t));
  EXPECT_EQ(number_string(v.q), mpz_string(q));
  if (v.p) {
    EXPECT_EQ(number_string(v.p), mpz_string(p));
  }
  for (MpNumber* x : {v.t, v.q, v.p}) {
    if (x) mp_release(x);
  }
}

// Below the working precision every range is exact, however it is split.
TEST_F(CatalanRun, LupasSplittersAreExact) {
  layer(20000);
  struct Range {
    std::int64_t a, b;
  };
  for (Range r : {Range{1, 1}, Range{1, 4}, Range{1, 90}, Range{ROW_FACTOR_32 - 5, ROW_FACTOR_32 + 5},
                  Range{LUPAS_FACTOR_32 - 5, LUPAS_FACTOR_32 + 5}, Range{TOP, TOP + 11}}) {
    SCOPED_TRACE(std::to_string(r.a) + ".." + std::to_string(r.b));
    Mpz t, q, p;
    lupas_expected(r.a, r.b, t.v, q.v, p.v);
    Values v{};
    g_term_count = 0;
    calc_lupas_split(r.a, r.b, &v.t, &v.q, &v.p);
    EXPECT_EQ(g_term_count, static_cast<std::uint64_t>(r.b - r.a));
    expect_values(v, t.v, q.v, p.v);
    calc_lupas_split_tq(r.a, r.b, &v.t, &v.q);
    v.p = nullptr;
    expect_values(v, t.v, q.v, p.v);
  }
}

TEST_F(CatalanRun, RowSplittersAreExactAcrossTheWordLimits) {
  layer(20000);
  struct RowCase {
    std::int64_t a, e, b, m;
  };
  const RowCase cases[] = {
      {1, 1, 1, -4},
      {1, 33, 2, -4},
      {1, 120, 3, -64},
      {ROW_FACTOR_32 - 25, ROW_FACTOR_32 + 25, 3, -4},
      {ROW_SQUARE_64 - 25, ROW_SQUARE_64 + 25, 1, -64},
      {TOP, TOP + 40, 2, -4},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + ".." + std::to_string(c.e) + " b " + std::to_string(c.b) +
                 " m " + std::to_string(c.m));
    Mpz t, q, p;
    row_expected(c.a, c.e, c.b, c.m, t.v, q.v, p.v);
    Values v{};
    g_term_count = 0;
    calc_huvent_split(c.a, c.e, c.b, c.m, &v.t, &v.q, &v.p);
    EXPECT_EQ(g_term_count, static_cast<std::uint64_t>(c.e - c.a));
    expect_values(v, t.v, q.v, p.v);
    calc_huvent_split_tq(c.a, c.e, c.b, c.m, &v.t, &v.q);
    v.p = nullptr;
    expect_values(v, t.v, q.v, p.v);
  }
}

void mpfr_catalan(mpfr_t x) { mpfr_const_catalan(x, MPFR_RNDN); }

const ConstantMethod METHODS[] = {{"lupas", calc_catalan_lupas, 0},
                                  {"huvent", calc_catalan_huvent, 1}};

// Without the guard digits in the count, the Lupas series was wrong at
// 213 requested digits.
TEST_F(CatalanRun, EveryDigitCountMatchesMpfr) {
  expect_digits_at(METHODS, CONST_CATALAN, mpfr_fraction_of(mpfr_catalan, 600),
                   dense_digit_counts(600, CONSTANT_SAMPLE, {213}));
}

TEST_F(CatalanRun, TwentyThousandDigitsMatchMpfr) {
  expect_digits_at(METHODS, CONST_CATALAN, mpfr_fraction_of(mpfr_catalan, 20000), {20000});
}

// 101 working digits and the guard: 185 Lupas terms; the rows show 62
// terms of log10 64 digits, whatever their own counts (185 and 62).
TEST_F(CatalanRun, ConsoleLinesOfBothMethods) {
  Computation job;
  ::testing::internal::CaptureStdout();
  run(calc_catalan_lupas, CONST_CATALAN, 0, 100, &job);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Series size : 185  (111 digits)\n", 0), 0u) << out;
  EXPECT_EQ(job.count, 185u);

  ::testing::internal::CaptureStdout();
  run(calc_catalan_huvent, CONST_CATALAN, 1, 100, &job);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Number of terms : 6  (111 digits)\n", 0), 0u) << out;
  EXPECT_EQ(job.count, 6u);
  EXPECT_EQ(job.shown_digits, 111u);
  EXPECT_EQ(job.init_time, 0.0);
  EXPECT_EQ(job.final_time, 0.0);
  EXPECT_NE(out.find("Time processing terms : "), std::string::npos) << out;
}

}  // namespace
