// Euler's constant: the six range values of the Brent-McMillan splitters
// against GMP, also at indices and parameters past 32 and 64 bits, and
// gamma against MPFR for every digit count of a range, with its count
// and the logarithm's lines.
#include "calc/calc_gamma.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <string>

#include "calc/opt_options.h"
#include "unit/calc/constant_run.h"

namespace {

struct SixValues {
  Mpz tv, q, dh, tu, ch, p;
};

// From the definitions, over the terms k = a+1..b (k = a+1 alone for an
// empty range): Q = prod j², Dh = prod j, P = n^(2(b-a)),
// Tv = sum_k n^(2(k-a))·prod_{j>k} j², Ch = sum_i Dh/i,
// Tu = sum_k n^(2(k-a))·prod_{j>k} j²·sum_{i<=k} Dh/i.
void expected(std::int64_t a, std::int64_t b, std::uint64_t n, SixValues* v) {
  const std::int64_t end = b > a ? b : a + 1;
  Mpz nn, f, tail, part, h;
  mpz_from_i64(nn.v, static_cast<std::int64_t>(n));
  mpz_mul(nn.v, nn.v, nn.v);
  mpz_set_ui(v->dh.v, 1);
  mpz_set_ui(v->q.v, 1);
  for (std::int64_t j = a + 1; j <= end; ++j) {
    mpz_from_i64(f.v, j);
    mpz_mul(v->dh.v, v->dh.v, f.v);
    mpz_mul(f.v, f.v, f.v);
    mpz_mul(v->q.v, v->q.v, f.v);
  }
  mpz_pow_ui(v->p.v, nn.v, static_cast<unsigned long>(end - a));
  mpz_set_ui(v->tv.v, 0);
  mpz_set_ui(v->tu.v, 0);
  mpz_set_ui(h.v, 0);
  for (std::int64_t k = a + 1; k <= end; ++k) {
    mpz_from_i64(f.v, k);
    mpz_divexact(part.v, v->dh.v, f.v);
    mpz_add(h.v, h.v, part.v);
    mpz_set_ui(tail.v, 1);
    for (std::int64_t j = k + 1; j <= end; ++j) {
      mpz_from_i64(f.v, j);
      mpz_mul(tail.v, tail.v, f.v);
      mpz_mul(tail.v, tail.v, f.v);
    }
    mpz_pow_ui(part.v, nn.v, static_cast<unsigned long>(k - a));
    mpz_mul(part.v, part.v, tail.v);
    mpz_add(v->tv.v, v->tv.v, part.v);
    mpz_addmul(v->tu.v, part.v, h.v);
  }
  mpz_set(v->ch.v, h.v);
}

// Terms and parameters at the build's digit limit: K passes 2^31 in the
// 32-bit build beyond about 1.04e9 digits; in the 64-bit build n² and j²
// pass 2^64.
#if VX_64BIT
constexpr std::int64_t TOP_K = 2272927693584;
constexpr std::uint64_t TOP_N = 632929770923;
#else
constexpr std::int64_t TOP_K = 2219655951;
constexpr std::uint64_t TOP_N = 618095480;
#endif
constexpr std::int64_t K_32 = std::int64_t(1) << 31;

class GammaRun : public ConstantRun {};

TEST_F(GammaRun, SplittersAreExactAcrossTheWordLimits) {
  layer(20000);
  struct SplitCase {
    std::int64_t a, b;
    std::uint64_t n;
  };
  const SplitCase cases[] = {
      {0, 0, 7},          {0, 4, 7},          {0, 60, 12},        {33, 97, 64},
      {K_32 - 12, K_32 + 12, TOP_N}, {TOP_K - 23, TOP_K, TOP_N},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + ".." + std::to_string(c.b) + " n " +
                 std::to_string(c.n));
    SixValues want;
    expected(c.a, c.b, c.n, &want);
    MpNumber *tv, *q, *dh, *tu, *ch, *p;
    g_term_count = 0;
    calc_bm_split(c.a, c.b, c.n, &tv, &q, &dh, &tu, &ch, &p);
    EXPECT_EQ(g_term_count, static_cast<std::uint64_t>(c.b - c.a));
    const MpNumber* got[6] = {tv, q, dh, tu, ch, p};
    const Mpz* ref[6] = {&want.tv, &want.q, &want.dh, &want.tu, &want.ch, &want.p};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(number_string(got[i]), mpz_string(ref[i]->v)) << "value " << i;
      mp_release(const_cast<MpNumber*>(got[i]));
    }
    calc_bm_split_4(c.a, c.b, c.n, &tv, &q, &dh, &tu);
    const MpNumber* spine[4] = {tv, q, dh, tu};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(number_string(spine[i]), mpz_string(ref[i]->v)) << "spine value " << i;
      mp_release(const_cast<MpNumber*>(spine[i]));
    }
  }
}

void mpfr_gamma(mpfr_t x) { mpfr_const_euler(x, MPFR_RNDN); }

const ConstantMethod BRENT_MCMILLAN[] = {{"brent-mcmillan", calc_gamma_brent_mcmillan, 0}};

// Without the guard digits in n, gamma came out one too high in the last
// digit at 9, 25, 47, 52, 63 and 84 requested digits.
TEST_F(GammaRun, EveryDigitCountMatchesMpfr) {
  expect_digits_at(BRENT_MCMILLAN, CONST_GAMMA, mpfr_fraction_of(mpfr_gamma, 600),
                   dense_digit_counts(600, CONSTANT_SAMPLE, {9, 25, 47, 52, 63, 84}));
}

TEST_F(GammaRun, TwentyThousandDigitsMatchMpfr) {
  expect_digits_at(BRENT_MCMILLAN, CONST_GAMMA, mpfr_fraction_of(mpfr_gamma, 20000), {20000});
}

// n and K follow the working digits and the guard: at 1 and at 99
// requested digits (2 and 100 working digits) n = 7 and 64, K = 26 and
// 230; a million working digits take n = 575,653 and K = 2,067,240.
TEST_F(GammaRun, ParametersCoverTheGuard) {
  struct ParamCase {
    Index digits;
    std::int64_t n, terms, shown;
  };
  const ParamCase cases[] = {
      {2, 7, 26, 12}, {100, 64, 230, 111}, {1000000, 575653, 2067240, 1000011}};
  for (const ParamCase& c : cases) {
    std::int64_t n, terms, shown;
    calc_bm_params(c.digits, &n, &terms, &shown);
    EXPECT_EQ(n, c.n) << c.digits;
    EXPECT_EQ(terms, c.terms) << c.digits;
    EXPECT_EQ(shown, c.shown) << c.digits;
  }
}

// The count line, then the logarithm's own computation line, count line
// and time line; the job keeps gamma's count, its final time takes the
// logarithm's too.
TEST_F(GammaRun, LogarithmRunsUnderItsOwnLines) {
  Computation job;
  ::testing::internal::CaptureStdout();
  run(calc_gamma_brent_mcmillan, CONST_GAMMA, 0, 99, &job);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Series size : 230  (111 digits)\n", 0), 0u) << out;
  const std::size_t ln = out.find("\nComputation of Ln(n) to 99 digits\n");
  ASSERT_NE(ln, std::string::npos) << out;
  EXPECT_NE(out.find("Number of terms : ", ln), std::string::npos) << out;
  EXPECT_NE(out.find("Time processing terms : ", ln), std::string::npos) << out;
  EXPECT_EQ(job.kind, CONST_GAMMA);
  EXPECT_EQ(job.count, 230u);
}

}  // namespace
