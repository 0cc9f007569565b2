// Pi by the AGM iterations and the quartic iteration: the iteration
// counts, and pi and 1/pi by every method against MPFR at every count of
// a range, around every count an estimate promises, and at a million
// digits.
#include "calc/calc_pi_agm.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "calc/opt_options.h"
#include "unit/calc/digit_counts.h"
#include "unit/calc/driver_digits.h"

namespace {

struct CountCase {
  Index method;
  std::uint64_t digits;  // working digits
  std::int64_t count;
  std::int64_t shown;
};

TEST(AgmCount, IterationsAndPromisedDigits) {
  const CountCase cases[] = {
      {PI_AGM1, 100, 6, 171},
      {PI_AGM2, 100, 3, 171},
      {PI_AGM3, 100, 6, 171},
      {PI_BORWEIN, 100, 3, 171},
      {PI_AGM1, 1000001, 19, 1430645},
      {PI_AGM2, 1000001, 16, 1430645},
      {PI_AGM3, 1000001, 19, 1430645},
      {PI_BORWEIN, 1000001, 10, 2861297},
      {PI_AGM1, 10, 3, 19},
      {PI_AGM2, 10, 1, 40},
      {PI_BORWEIN, 10, 2, 40},
      // One digit asked for: a single quadratic iteration promises 3
      // digits and delivers fewer.
      {PI_AGM1, 2, 2, 8},
      {PI_AGM3, 2, 2, 8},
      {PI_AGM2, 2, 1, 40},
      {PI_BORWEIN, 2, 1, 8},
      {PI_AGM1, (std::uint64_t{1} << 40) + 1, 39, 1500147665698},
      {PI_AGM2, (std::uint64_t{1} << 40) + 1, 36, 1500147665698},
      {PI_BORWEIN, (std::uint64_t{1} << 40) + 1, 20, 3000295331409},
  };
  for (const CountCase& c : cases) {
    std::int64_t shown = 0;
    EXPECT_EQ(calc_agm_iterations(c.method, c.digits, &shown), c.count)
        << "method " << c.method << " at " << c.digits;
    EXPECT_EQ(shown, c.shown) << "method " << c.method << " at " << c.digits;
  }
}

struct MarginCase {
  Index method;
  int quartic;
  std::int64_t first;   // the i of the first iteration
  std::int64_t margin;  // digits the iterations may fall short of E(i)
};

const MarginCase MARGINS[] = {
    {PI_AGM1, 0, 1, 3},
    {PI_AGM2, 0, 4, 4},
    {PI_AGM3, 0, 1, 3},
    {PI_BORWEIN, 1, 1, 3},
};

// E(i) - margin working digits is the most that i iterations take on.
TEST(AgmCount, EstimateMustPassTheDigitsByTheMargin) {
  for (const MarginCase& m : MARGINS) {
    for (std::int64_t i = m.first + 1; i <= (m.quartic ? 20 : 39); ++i) {
      const std::int64_t e = calc_agm_estimate(m.quartic, i);
      const std::int64_t shown_count = i - m.first + 1;
      EXPECT_EQ(calc_agm_iterations(m.method, static_cast<std::uint64_t>(e - m.margin), nullptr),
                shown_count)
          << "method " << m.method << " i " << i;
      EXPECT_EQ(
          calc_agm_iterations(m.method, static_cast<std::uint64_t>(e - m.margin + 1), nullptr),
          shown_count + 1)
          << "method " << m.method << " i " << i;
    }
  }
}

const Index METHODS[] = {PI_AGM1, PI_AGM2, PI_AGM3, PI_BORWEIN};

class AgmRun : public DriverRun {
 protected:
  // floor(10^n pi), or floor(10^n/pi), for every n up to max.
  static std::string oracle(long max, bool inverse) {
    mpfr_t x;
    mpfr_init2(x, oracle_bits(max));
    mpfr_const_pi(x, MPFR_RNDN);
    if (inverse) mpfr_ui_div(x, 1, x, MPFR_RNDN);
    std::string text = mpfr_scaled_digits(x, max);
    mpfr_clear(x);
    return text;
  }
  void expect_counts(const std::vector<Index>& methods, const std::vector<long>& counts) {
    long max = 0;
    for (long n : counts) max = n > max ? n : max;
    const std::string want[2] = {oracle(max, false), oracle(max, true)};
    for (Index method : methods) {
      for (int inverse = 0; inverse < 2; ++inverse) {
        for (long n : counts) {
          Computation job;
          const std::string got = run({CONST_PI, method, 0, inverse != 0}, n, &job);
          ASSERT_EQ(got, digits_prefix(want[inverse], max, n))
              << "method " << method << (inverse ? " 1/pi" : " pi") << " at " << n << " digits";
        }
      }
    }
  }
};

TEST_F(AgmRun, EveryDigitCountMatchesMpfr) {
  // In the 32-bit build every count where the iteration counts change
  // fastest, then a stride.
  expect_counts({METHODS, METHODS + 4}, dense_digit_counts(1000, {60, 67, 11}));
}

// The largest estimate whose neighbourhood is run; qemu-i386 is slow.
constexpr std::int64_t ESTIMATE_MAX = VX_64BIT ? 100000 : 12000;

// Requested counts from each estimate down to the largest that its
// iterations take on (working digits e - margin: one integer digit
// beside e - margin - 1 requested ones), where a count that stops too
// early shows first.
TEST_F(AgmRun, CountsAroundEveryEstimateMatchMpfr) {
  for (const MarginCase& m : MARGINS) {
    std::set<long> counts;
    for (std::int64_t i = m.first; calc_agm_estimate(m.quartic, i) <= ESTIMATE_MAX; ++i) {
      const long e = static_cast<long>(calc_agm_estimate(m.quartic, i));
      for (long n = e - m.margin - 1; n <= e; ++n) {
        if (n >= 1) counts.insert(n);
      }
    }
    SCOPED_TRACE(m.method);
    expect_counts({m.method}, {counts.begin(), counts.end()});
  }
}

#if VX_64BIT
// The counts that once printed a wrong last digit.
TEST_F(AgmRun, FaultCountsMatchMpfr) {
  expect_counts({PI_AGM1, PI_AGM3}, {2788, 5582, 44701, 715318});
  expect_counts({PI_BORWEIN}, {2788, 44701, 715318});
  expect_counts({PI_AGM2}, {39, 83, 170, 344, 693, 1390, 1391, 2788, 5582});
}

class AgmMillion : public AgmRun, public ::testing::WithParamInterface<Index> {};

TEST_P(AgmMillion, MillionDigitsMatchMpfr) { expect_counts({GetParam()}, {1000000}); }

INSTANTIATE_TEST_SUITE_P(Methods, AgmMillion, ::testing::ValuesIn(METHODS));
#endif

}  // namespace
