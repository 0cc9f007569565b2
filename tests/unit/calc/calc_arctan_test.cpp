// Pi by the arctangent formulas and by BBP: exact ranges of the
// arctangent, arctanh and BBP series against GMP, and pi by each method
// for every digit count of a range against MPFR, run in one process as
// the calculator runs the drivers.
#include "calc/calc_arctan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "calc/calc_bbp.h"
#include "calc/calc_series.h"
#include "calc/opt_options.h"
#include "unit/calc/digit_counts.h"
#include "unit/calc/driver_run.h"

namespace {

using LeafFn = void (*)(std::int64_t, std::int64_t, std::int64_t, FixedInt*, FixedInt*, FixedInt*);
using FullSplitFn = void (*)(std::int64_t, std::int64_t, std::int64_t, MpNumber**, MpNumber**,
                             MpNumber**);
using SpineSplitFn = void (*)(std::int64_t, std::int64_t, std::int64_t, MpNumber**, MpNumber**);

struct SeriesUnderTest {
  const char* name;
  LeafFn leaf;
  FullSplitFn full;
  SpineSplitFn spine;
  std::int64_t split_size;
  // q(k) = q_mul·(step·k + offset), p(k) = step·k + offset
  std::int64_t step, offset_of_parameter;
};

// Term k: q(k) = c·(2k+1), p(k) = 2k+1 for the arctangent series with
// parameter c; q(k) = 16·(8k+b), p(k) = 8k+b for BBP with offset b.
void expected_series(bool bbp, std::int64_t a, std::int64_t b, std::int64_t param, mpz_t t,
                     mpz_t q, mpz_t p) {
  auto p_of = [bbp, param](mpz_t out, std::int64_t k) {
    Mpz f;
    mpz_from_i64(out, k);
    mpz_mul_ui(out, out, bbp ? 8 : 2);
    mpz_from_i64(f.v, bbp ? param : 1);
    mpz_add(out, out, f.v);
  };
  auto q_of = [bbp, param, p_of](mpz_t out, std::int64_t k) {
    Mpz f;
    p_of(out, k);
    mpz_from_i64(f.v, bbp ? 16 : param);
    mpz_mul(out, out, f.v);
  };
  expected_range(a, b > a ? b - 1 : a, q_of, p_of, t, q, p);
}

struct RangeCase {
  const char* name;
  bool bbp;
  std::int64_t param;  // c = ±x², or BBP's offset
  std::int64_t a, b;
};

// Leaves (the empty range gives the first term), ranges across splits,
// and starts where the per-term factors leave the machine word.
const RangeCase RANGES[] = {
    {"atan empty range", false, -25, 1, 1},
    {"atan leaf", false, -25, 1, 33},
    {"atan split", false, -57121, 1, 80},
    {"atanh split", false, 676, 3, 50},
    {"atanh largest row", false, 167521249, 1, 70},
    {"bbp empty range", true, 1, 1, 1},
    {"bbp leaf", true, 6, 1, 33},
    {"bbp split", true, 4, 1, 100},
    {"bbp odd start", true, 5, 17, 60},
#if VX_64BIT
    {"atan 128-bit factors", false, -167521249, INT64_C(27530000000), INT64_C(27530000070)},
    {"atanh 128-bit factors", false, 76545001, INT64_C(60250000000), INT64_C(60250000050)},
    {"bbp 128-bit factors", true, 6, INT64_C(72057594037927900), INT64_C(72057594037927950)},
    {"bbp large index", true, 1, INT64_C(830000000000), INT64_C(830000000040)},
#else
    {"atan 64-bit factors", false, -25, 6, 40},
    {"atan indices above 2^31", false, -25, INT64_C(3000000000), INT64_C(3000000070)},
    {"atanh indices above 2^31", false, 76545001, INT64_C(2200000000), INT64_C(2200000050)},
    {"bbp 64-bit factors", true, 6, 16777200, 16777260},
    {"bbp indices above 2^31", true, 1, INT64_C(3000000000), INT64_C(3000000040)},
#endif
};

class ArctanRun : public DriverRun {};

TEST_F(ArctanRun, RangesAreExact) {
  mul_init(MP_BASE, 20000, MP_CACHE_DIGITS, 0, &TRAIN_DEFAULTS);
  FixedInt t, q, p;
  for (const RangeCase& c : RANGES) {
    SCOPED_TRACE(c.name);
    Mpz et, eq, ep;
    expected_series(c.bbp, c.a, c.b, c.param, et.v, eq.v, ep.v);
    const LeafFn leaf = c.bbp ? calc_bbp_leaf_values : calc_atan_leaf_values;
    const FullSplitFn full = c.bbp ? calc_bbp_split : calc_atan_split;
    const SpineSplitFn spine = c.bbp ? calc_bbp_split_tq : calc_atan_split_tq;
    if (c.b - c.a < (c.bbp ? BBP_SPLIT_SIZE : ATAN_SPLIT_SIZE)) {
      leaf(c.a, c.b, c.param, &t, &q, &p);
      EXPECT_EQ(fixint_string(&t), mpz_string(et.v));
      EXPECT_EQ(fixint_string(&q), mpz_string(eq.v));
      EXPECT_EQ(fixint_string(&p), mpz_string(ep.v));
    }
    MpNumber* rt;
    MpNumber* rq;
    MpNumber* rp;
    g_term_count = 0;
    full(c.a, c.b, c.param, &rt, &rq, &rp);
    EXPECT_EQ(g_term_count, static_cast<std::uint64_t>(c.b - c.a));
    EXPECT_EQ(number_string(rt), mpz_string(et.v));
    EXPECT_EQ(number_string(rq), mpz_string(eq.v));
    EXPECT_EQ(number_string(rp), mpz_string(ep.v));
    mp_release(rt);
    mp_release(rq);
    mp_release(rp);
    spine(c.a, c.b, c.param, &rt, &rq);
    EXPECT_EQ(number_string(rt), mpz_string(et.v));
    EXPECT_EQ(number_string(rq), mpz_string(eq.v));
    mp_release(rt);
    mp_release(rq);
  }
  mp_cleanup();
}

// The count covers the working digits, the guard and the row's weight:
// 100 working digits and 10 more, plus one for Machin's first row
// (16/5 > 1), need 80 terms of atan(1/5).
TEST(ArctanTerms, CountsIncludeTheGuardAndTheWeight) {
  std::int64_t shown = 0;
  EXPECT_EQ(calc_atan_row_terms(100, &MACHIN_TERMS[0], 1, &shown), 80);
  EXPECT_EQ(shown, 111);
  EXPECT_EQ(calc_atan_row_terms(100, &MACHIN_TERMS[1], 1, &shown), 24);
  EXPECT_EQ(calc_atan_row_terms(100, &STORMER_TERMS[3], 1, &shown), 14);
}

struct PiMethod {
  const char* name;
  DriverFn driver;
};

const PiMethod PI_METHODS[] = {
    {"Machin", calc_pi_machin}, {"Stormer", calc_pi_stormer}, {"BBP", calc_pi_bbp}};

std::string mpfr_pi_digits(long fraction) {
  mpfr_t x;
  mpfr_init2(x, mpfr_bits_for(fraction));
  mpfr_const_pi(x, MPFR_RNDN);
  std::string r = mpfr_value_digits(x, fraction);
  mpfr_clear(x);
  return r;
}

TEST_F(ArctanRun, EveryDigitCountMatchesMpfr) {
  const std::string want = mpfr_pi_digits(1500);
  for (const PiMethod& m : PI_METHODS) {
    // About 200 counts in the 32-bit build: every one of the first terms,
    // a stride, and the counts whose last digit the bare term counts turned.
    for (long n : dense_digit_counts(1500, {120, 127, 17}, {761, 763})) {
      const std::string got = quiet_run(m.driver, CONST_PI, 0, 1, n);
      ASSERT_EQ(got, want.substr(0, static_cast<std::size_t>(n) + 1))
          << m.name << " at " << n << " digits";
    }
  }
}

// One test per method, so that shards run them side by side.
class ArctanLong : public DriverRun, public ::testing::WithParamInterface<PiMethod> {};

TEST_P(ArctanLong, HundredThousandDigitsMatchMpfr) {
  const long n = 100000;
  const std::string want = mpfr_pi_digits(n);
  const std::string got = quiet_run(GetParam().driver, CONST_PI, 0, 1, n);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "first difference at digit "
                           << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                  got.begin();
}

INSTANTIATE_TEST_SUITE_P(Methods, ArctanLong, ::testing::ValuesIn(PI_METHODS),
                         [](const ::testing::TestParamInfo<PiMethod>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
