// Apery's constant: the range values of both series against GMP, also at
// indices whose factors pass 32 or 64 bits, and zeta(3) by both methods
// against MPFR for every digit count of a range.
#include "calc/calc_zeta3.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <string>

#include "calc/opt_options.h"
#include "unit/calc/constant_run.h"

namespace {

// The factors straight from the definition of each method.
void p_of(mpz_t out, int method, std::int64_t k) {
  Mpz f;
  mpz_from_i64(out, k);
  mpz_pow_ui(out, out, 5);
  if (method == 0) {
    mpz_from_i64(f.v, 2 * k - 1);
    mpz_pow_ui(f.v, f.v, 3);
    mpz_mul(out, out, f.v);
  }
  mpz_neg(out, out);
}

void q_of(mpz_t out, int method, std::int64_t k) {
  Mpz f;
  if (method == 1) {
    mpz_from_i64(out, 2 * k + 1);
    mpz_pow_ui(out, out, 5);
    mpz_mul_ui(out, out, 32);
    return;
  }
  mpz_set_ui(out, 24);
  for (std::int64_t v : {3 * k + 1, 3 * k + 2}) {
    mpz_from_i64(f.v, v);
    mpz_mul(out, out, f.v);
  }
  for (std::int64_t v : {4 * k + 1, 4 * k + 3}) {
    mpz_from_i64(f.v, v);
    mpz_pow_ui(f.v, f.v, 3);
    mpz_mul(out, out, f.v);
  }
}

void a_of(mpz_t out, int method, std::int64_t k) {
  static const long az[] = {126392, 412708, 531578, 336367, 104000, 12463};
  static const long alt[] = {205, 250, 77};
  const long* c = method == 0 ? az : alt;
  const int terms = method == 0 ? 6 : 3;
  Mpz kk;
  mpz_from_i64(kk.v, k);
  mpz_set_si(out, c[0]);
  for (int i = 1; i < terms; ++i) {
    mpz_mul(out, out, kk.v);
    mpz_add_ui(out, out, static_cast<unsigned long>(c[i]));
  }
}

// T = sum_k A(k)·prod_{j<=k} P(j)·prod_{j>k} Q(j), Q and P the products,
// over [a, b) or the first index alone for an empty range.
void expected(int method, std::int64_t a, std::int64_t b, mpz_t t, mpz_t q, mpz_t p) {
  const std::int64_t end = b > a ? b : a + 1;
  Mpz f, term;
  mpz_set_ui(t, 0);
  mpz_set_ui(q, 1);
  mpz_set_ui(p, 1);
  for (std::int64_t k = a; k < end; ++k) {
    q_of(f.v, method, k);
    mpz_mul(t, t, f.v);
    mpz_mul(q, q, f.v);
    p_of(f.v, method, k);
    mpz_mul(p, p, f.v);
    a_of(term.v, method, k);
    mpz_mul(term.v, term.v, p);
    mpz_add(t, t, term.v);
  }
}

using FullFn = void (*)(std::int64_t, std::int64_t, MpNumber**, MpNumber**, MpNumber**);
using SpineFn = void (*)(std::int64_t, std::int64_t, MpNumber**, MpNumber**);

struct SplitCase {
  const char* name;
  int method;
  std::int64_t a;
  std::int64_t b;
};

// The largest index of each method at the build's digit limit, and in the
// 32-bit build the index where 72k + 24 passes 2^31.
#if VX_64BIT
constexpr std::int64_t AZ_TOP = 218000000000;
constexpr std::int64_t ALT_TOP = 365000000000;
#else
constexpr std::int64_t AZ_TOP = 212900000;
constexpr std::int64_t ALT_TOP = 356700000;
#endif
constexpr std::int64_t AZ_FACTOR_32 = 29826161;

class Zeta3Run : public ConstantRun {};

// Below the working precision every range is exact, however it is split.
TEST_F(Zeta3Run, SplittersAreExactAndCountEveryTerm) {
  layer(20000);
  const SplitCase cases[] = {
      {"az empty range", 0, 1, 1},
      {"az one leaf", 0, 1, 5},
      {"az", 0, 1, 60},
      {"az past 32 bits", 0, AZ_FACTOR_32 - 9, AZ_FACTOR_32 + 9},
      {"az top", 0, AZ_TOP, AZ_TOP + 13},
      {"alt empty range", 1, 1, 1},
      {"alt", 1, 3, 71},
      {"alt top", 1, ALT_TOP, ALT_TOP + 13},
  };
  const FullFn full[2] = {calc_zeta3_az_split, calc_zeta3_alt_split};
  const SpineFn spine[2] = {calc_zeta3_az_split_tq, calc_zeta3_alt_split_tq};
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mpz et, eq, ep;
    expected(c.method, c.a, c.b, et.v, eq.v, ep.v);
    MpNumber* t;
    MpNumber* q;
    MpNumber* p;
    g_term_count = 0;
    full[c.method](c.a, c.b, &t, &q, &p);
    EXPECT_EQ(g_term_count, static_cast<std::uint64_t>(c.b - c.a));
    EXPECT_EQ(number_string(t), mpz_string(et.v));
    EXPECT_EQ(number_string(q), mpz_string(eq.v));
    EXPECT_EQ(number_string(p), mpz_string(ep.v));
    mp_release(t);
    mp_release(q);
    mp_release(p);
    spine[c.method](c.a, c.b, &t, &q);
    EXPECT_EQ(number_string(t), mpz_string(et.v));
    EXPECT_EQ(number_string(q), mpz_string(eq.v));
    mp_release(t);
    mp_release(q);
  }
}

void mpfr_zeta3(mpfr_t x) { mpfr_zeta_ui(x, 3, MPFR_RNDN); }

const ConstantMethod METHODS[] = {{"az", calc_zeta3_az, 0}, {"az alt", calc_zeta3_az_alt, 1}};

// Without the guard digits in the count, method 1 was wrong at 19, 20
// and 32 requested digits.
TEST_F(Zeta3Run, EveryDigitCountMatchesMpfr) {
  expect_digits_at(METHODS, CONST_ZETA, mpfr_fraction_of(mpfr_zeta3, 600),
                   dense_digit_counts(600, CONSTANT_SAMPLE, {19, 20, 32}));
}

TEST_F(Zeta3Run, TwentyThousandDigitsMatchMpfr) {
  expect_digits_at(METHODS, CONST_ZETA, mpfr_fraction_of(mpfr_zeta3, 20000), {20000});
}

// The counts cover the working digits and the guard: 101 working digits
// and 10 more need 23 and 37 terms, where 101 alone would take 21 and 34.
TEST_F(Zeta3Run, CountLinesCoverTheGuard) {
  struct CountCase {
    const ConstantMethod* method;
    std::uint64_t count;
    std::uint64_t shown;
  };
  const CountCase cases[] = {{&METHODS[0], 23, 116}, {&METHODS[1], 37, 111}};
  for (const CountCase& c : cases) {
    Computation job;
    ::testing::internal::CaptureStdout();
    run(c.method->driver, CONST_ZETA, c.method->method, 100, &job);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(job.count, c.count) << c.method->name;
    EXPECT_EQ(job.shown_digits, c.shown) << c.method->name;
    EXPECT_EQ(out.rfind("Series size : " + std::to_string(c.count) + "  (" +
                            std::to_string(c.shown) + " digits)\n",
                        0),
              0u)
        << out;
  }
}

}  // namespace
