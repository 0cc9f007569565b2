// Natural logarithms: the choice of base, the remainder series' exact
// ranges against GMP, and ln n by both methods against MPFR, run in one
// process as the calculator runs the drivers.
#include "calc/calc_ln.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "calc/calc_series.h"
#include "calc/opt_options.h"
#include "unit/calc/digit_counts.h"
#include "unit/calc/driver_run.h"

namespace {

// Each expected split satisfies n = base^power + h, with the base that leaves the smaller h. For
// 999 the candidates are 512 and 100, so 2^9 wins with h = 487; for 1000 they are 512 and 1000, so
// 10^3 wins with h = 0.
TEST(LnBase, LargerPowerOfTenOrTwoBelowTheArgument) {
  struct Case {
    std::int64_t n;
    LnSplit want;
  };
  const Case cases[] = {
      {2, {2, 1, 0}},           {3, {2, 1, 1}},          {9, {2, 3, 1}},
      {10, {10, 1, 0}},         {999, {2, 9, 487}},      {1000, {10, 3, 0}},
      {1023, {10, 3, 23}},      {1024, {2, 10, 0}},      {12345, {10, 4, 2345}},
      {2147483647, {2, 30, 1073741823}},
#if VX_64BIT
      {INT64_C(4611686018427387904), {2, 62, 0}},
      {INT64_C(1000000000000000001), {10, 18, 1}},
      {INT64_MAX, {2, 62, INT64_C(4611686018427387903)}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const LnSplit s = calc_ln_base(c.n);
    EXPECT_EQ(s.base, c.want.base);
    EXPECT_EQ(s.power, c.want.power);
    EXPECT_EQ(s.h, c.want.h);
  }
}

// Remainder term k: q(k) = n·k, p(k) = h·k.
void expected_ln_range(std::int64_t a, std::int64_t b, std::int64_t h, std::int64_t n, mpz_t t,
                       mpz_t q, mpz_t p) {
  // Both operands become GMP integers before the product, because n·k can exceed 64 bits. The
  // inner lambda copies factor, so it stays valid after times returns.
  auto times = [](std::int64_t factor) {
    return [factor](mpz_t out, std::int64_t k) {
      Mpz f;
      mpz_from_i64(out, factor);
      mpz_from_i64(f.v, k);
      mpz_mul(out, out, f.v);
    };
  };
  // The range leaves out a and takes in b, so 0 to 32 covers k = 1 to 32. When a equals b the end
  // is raised to a + 1, which keeps it from falling below the start.
  expected_range(a + 1, b > a ? b : a + 1, times(n), times(h), t, q, p);
}

// A range of b - a terms for one argument. In the table below h is the remainder that the base
// choice gives for n, such as 487 for 999, so the pairs are ones a real run can meet.
struct RangeCase {
  const char* name;
  std::int64_t a, b, h, n;
};

// Leaves, ranges across splits, and starts where n·k leaves the machine
// word (the wide factors) in either build.
const RangeCase LN_RANGES[] = {
    {"empty range", 0, 0, 1, 3},
    {"one leaf", 0, 32, 1, 3},
    {"split", 0, 61, 487, 999},
    {"odd start", 13, 90, 2345, 12345},
    {"near the word edge", 2147483600, 2147483660, 1073741823, 2147483647},
#if VX_64BIT
    {"wide from the start", 5, 80, INT64_C(4611686018427387903), INT64_MAX},
    {"wide, large index", INT64_C(3000000000000), INT64_C(3000000000070), 1,
     INT64_C(1000000000000000001)},
#else
    {"indices above 2^31", INT64_C(3000000000), INT64_C(3000000070), 1073741823, 2147483647},
#endif
};

class LnRun : public DriverRun {};

TEST_F(LnRun, RemainderRangesAreExact) {
  // The working size of 20,000 digits is far above what these ranges produce, so the results can
  // be compared as whole integers.
  mul_init(MP_BASE, 20000, MP_CACHE_DIGITS, 0, &TRAIN_DEFAULTS);
  FixedInt t, q, p;
  for (const RangeCase& c : LN_RANGES) {
    SCOPED_TRACE(c.name);
    Mpz et, eq, ep;
    expected_ln_range(c.a, c.b, c.h, c.n, et.v, eq.v, ep.v);
    // Only ranges shorter than LN_SPLIT_SIZE go to the leaf directly; longer ones are checked
    // through the splitters alone.
    if (c.b - c.a < LN_SPLIT_SIZE) {
      calc_ln_leaf_values(c.a, c.b, c.h, c.n, &t, &q, &p);
      EXPECT_EQ(fixint_string(&t), mpz_string(et.v));
      EXPECT_EQ(fixint_string(&q), mpz_string(eq.v));
      EXPECT_EQ(fixint_string(&p), mpz_string(ep.v));
    }
    MpNumber* rt;
    MpNumber* rq;
    MpNumber* rp;
    // The counter is global, so it is cleared before each split to make the count belong to this
    // case: 0 to 61 must add exactly 61.
    g_term_count = 0;
    calc_ln_split(c.a, c.b, c.h, c.n, &rt, &rq, &rp);
    EXPECT_EQ(g_term_count, static_cast<std::uint64_t>(c.b - c.a));
    EXPECT_EQ(number_string(rt), mpz_string(et.v));
    EXPECT_EQ(number_string(rq), mpz_string(eq.v));
    EXPECT_EQ(number_string(rp), mpz_string(ep.v));
    mp_release(rt);
    mp_release(rq);
    mp_release(rp);
    // The variant without P must give the same T and Q. The earlier results are released first
    // because the same pointers are filled again.
    calc_ln_split_tq(c.a, c.b, c.h, c.n, &rt, &rq);
    EXPECT_EQ(number_string(rt), mpz_string(et.v));
    EXPECT_EQ(number_string(rq), mpz_string(eq.v));
    mp_release(rt);
    mp_release(rq);
  }
  mp_cleanup();
}

struct LnMethod {
  const char* name;
  DriverFn driver;
};

const LnMethod LN_METHODS[] = {{"method 0", calc_ln}, {"method 1", calc_ln_alt}};

// The logarithm is taken with 20 digits more than are returned, so its rounding error stays well
// below the digits compared.
std::string mpfr_ln_digits(std::int64_t n, long fraction) {
  mpfr_t x;
  mpfr_init2(x, mpfr_bits_for(fraction + 20));
  mpfr_set_sj(x, n, MPFR_RNDN);
  mpfr_log(x, x, MPFR_RNDN);
  std::string r = mpfr_value_digits(x, fraction);
  mpfr_clear(x);
  return r;
}

// As the calculator counts them: 2 from ln n >= 10.
Index integer_digits(std::int64_t n) { return n > 22026 ? 2 : 1; }

// Requested digits where the value computed with the bare term counts
// lost its last digit (ln 1023 by method 1 at 29 digits), counts near
// a term boundary of the long rows, and a few thousand digits.
const long AWKWARD_COUNTS[] = {1, 2, 9, 28, 29, 30, 63, 64, 100, 421, 1000, 2718};

// ASSERT ends the whole test at the first mismatch, so later arguments and counts are not tried
// after a failure.
TEST_F(LnRun, LogarithmsOfAwkwardArgumentsMatchMpfr) {
  std::vector<std::int64_t> args = {2, 3, 10, 999, 1000, 1023, 1024, 12345, 2147483647};
#if VX_64BIT
  // These arguments sit at the edges of the split: 2^62 has h = 0, the next two have h = 1 over
  // base 2 and base 10, and INT64_MAX has h = 2^62 - 1.
  args.push_back(INT64_C(4611686018427387904));
  args.push_back(INT64_C(4611686018427387905));
  args.push_back(INT64_C(1000000000000000001));
  args.push_back(INT64_MAX);
#endif
  for (std::int64_t n : args) {
    // One reference per argument serves every count, as a shorter result must be its prefix, cut
    // and not rounded. Its length has to be at least the largest entry of AWKWARD_COUNTS, now
    // 2718.
    const std::string want = mpfr_ln_digits(n, 2718);
    const std::size_t int_part = want.size() - 2718;
    for (const LnMethod& m : LN_METHODS) {
      for (long count : AWKWARD_COUNTS) {
        const std::string got = quiet_run(m.driver, CONST_LN, static_cast<std::uint64_t>(n),
                                          integer_digits(n), count);
        ASSERT_EQ(got, want.substr(0, int_part + static_cast<std::size_t>(count)))
            << "ln " << n << " by " << m.name << " at " << count << " digits";
      }
    }
  }
}

TEST_F(LnRun, LnTwoAndTenAtEveryCountMatchMpfr) {
  // Here the argument is the base itself and h is 0, so a mismatch points at the logarithm of the
  // base. Both values, 0.69 and 2.30, count one integer digit, hence the literal 1 below.
  for (std::int64_t n : {2, 10}) {
    const std::string want = mpfr_ln_digits(n, 1000);
    const std::size_t int_part = want.size() - 1000;
    for (const LnMethod& m : LN_METHODS) {
      for (long count : dense_digit_counts(1000, {100, 107, 37})) {
        const std::string got =
            quiet_run(m.driver, CONST_LN, static_cast<std::uint64_t>(n), 1, count);
        ASSERT_EQ(got, want.substr(0, int_part + static_cast<std::size_t>(count)))
            << "ln " << n << " by " << m.name << " at " << count << " digits";
      }
    }
  }
}

#if VX_64BIT
TEST_F(LnRun, LnTwoToAMillionDigitsMatchesMpfr) {
  const long fraction = 1000000;
  mpfr_t x;
  mpfr_init2(x, mpfr_bits_for(fraction));
  mpfr_const_log2(x, MPFR_RNDN);
  const std::string want = mpfr_value_digits(x, fraction);
  mpfr_clear(x);
  const std::string got = quiet_run(calc_ln, CONST_LN, 2, 1, fraction);
  // Equal lengths must hold before std::mismatch runs, since it reads want for as many characters
  // as got has.
  ASSERT_EQ(got.size(), want.size());
  // Comparing inside EXPECT_TRUE keeps two strings of a million digits out of the failure message.
  // The position printed counts from zero and includes the integer digit.
  EXPECT_TRUE(got == want) << "first difference at digit "
                           << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                  got.begin();
}
#endif

}  // namespace
