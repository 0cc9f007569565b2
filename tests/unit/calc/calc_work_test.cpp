/*
 * Table checks of three small calculations: the integer digits of a constant or its inverse, the
 * decimal order of a 64-bit integer, and the memory figure shown for a given limit.
 */
#include "calc/calc_work.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "calc/opt_options.h"
#include "calc/util_decimal.h"

namespace {

TEST(IntegerDigits, OfEachKindAndItsInverse) {
  struct Case {
    Index kind;
    std::uint64_t argument;
    UIndex flags;
    int digits;
  };
  // The root of 99 is 9.95 and that of 101 is 10.05, so the second digit appears between them.
  // e^10 is about 22026.47, so ln 22026 stays just below 10 and ln 22027 passes it.
  const Case cases[] = {
      {CONST_PI, 0, 0, 1},
      {CONST_PI, 0, FLAG_INVERSE, 1},
      {CONST_E, 0, 0, 1},
      {CONST_E, 0, FLAG_INVERSE, 1},
      {CONST_PHI, 0, 0, 1},
      {CONST_GAMMA, 0, FLAG_INVERSE, 1},
      {CONST_CATALAN, 0, 0, 1},
      {CONST_ZETA, 3, 0, 1},
      {CONST_SQRT, 2, 0, 1},
      {CONST_SQRT, 99, 0, 1},
      {CONST_SQRT, 101, 0, 2},
      {CONST_SQRT, 999999, 0, 3},
      {CONST_SQRT, 18446744073709551557u, 0, 10},
      {CONST_LN, 2, 0, 1},
      {CONST_LN, 22026, 0, 1},
      {CONST_LN, 22027, 0, 2},
      {CONST_LN, 10, FLAG_INVERSE, 1},
      {CONST_LN, 1, FLAG_INVERSE, 1},
      {99, 0, FLAG_INVERSE, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calc_integer_digits(c.kind, c.argument, c.flags), c.digits)
        << c.kind << " " << c.argument << " " << c.flags;
  }
}

TEST(IntegerDigits, DecimalOrderAtPowersOfTen) {
  EXPECT_EQ(util_decimal_order(0), 0);
  EXPECT_EQ(util_decimal_order(9), 0);
  EXPECT_EQ(util_decimal_order(10), 1);
  EXPECT_EQ(util_decimal_order(999999999999999999u), 17);
  EXPECT_EQ(util_decimal_order(1000000000000000000u), 18);
  // 10^19 does not fit a signed 64-bit integer, so this order comes out right only with unsigned
  // arithmetic.
  EXPECT_EQ(util_decimal_order(10000000000000000000u), 19);
  EXPECT_EQ(util_decimal_order(UINT64_MAX), 19);
}

TEST(ShownMemory, FollowsTheLimitWithinWhatTheMachineHas) {
  constexpr UIndex MIB = 1048576;
  struct Case {
    UIndex limit, total, avail, shown;
  };
  // A zero limit shows the available memory. A limit of 10 is raised to 32, or to 20 when only 20
  // are available; 3000 is cut to the total of 2000, but 50 stays although 40 are available.
  const Case cases[] = {
      {0, 2000 * MIB, 100 * MIB, 100 * MIB},      {10 * MIB, 2000 * MIB, 100 * MIB, 32 * MIB},
      {10 * MIB, 2000 * MIB, 20 * MIB, 20 * MIB}, {64 * MIB, 2000 * MIB, 100 * MIB, 64 * MIB},
      {50 * MIB, 2000 * MIB, 40 * MIB, 50 * MIB}, {3000 * MIB, 2000 * MIB, 100 * MIB, 2000 * MIB},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calc_shown_memory(c.limit, c.total, c.avail), c.shown) << c.limit / MIB;
  }
}

}  // namespace
