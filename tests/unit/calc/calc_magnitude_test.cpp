/*
 * Checks the decimal order that calc_value_magnitude predicts for a constant, root or logarithm,
 * optionally inverted, squared or both. Results come back as a low and high bound with a state,
 * and the bounds are compared only for positive values. Zero and undefined inputs are checked by
 * state alone.
 */
#include "calc/calc_magnitude.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>

#include "calc/opt_options.h"

namespace {

// The power of ten of the leading digit of each value, its inverse and
// its square; near a power of ten both neighbours. Either rounding mode:
// the programs round toward zero, the tests to nearest.
TEST(ValueMagnitude, OrderOfEachKindUnderTransforms) {
  struct Case {
    Index kind;
    std::uint64_t argument;
    UIndex transforms;
    int low, high;
  };
  constexpr UIndex INV = FLAG_INVERSE;
  constexpr UIndex SQ = FLAG_SQUARE;
  // The bounds differ only where the value nearly touches a power of ten. The root of
  // 999999999999999999 is about 5e-10 below 10^9, closer than neighbouring doubles lie there, so 8
  // to 9 is expected.
  const Case cases[] = {
      {CONST_PI, 0, 0, 0, 0},
      {CONST_PI, 0, INV, -1, -1},
      {CONST_PI, 0, SQ, 0, 0},            // 9.87
      {CONST_PI, 0, INV | SQ, -1, -1},    // 0.101
      {CONST_E, 0, SQ, 0, 0},             // 7.39
      {CONST_GAMMA, 0, 0, -1, -1},        // 0.577
      {CONST_GAMMA, 0, INV, 0, 0},        // 1.73
      {CONST_GAMMA, 0, SQ, -1, -1},       // 0.333
      {CONST_CATALAN, 0, INV, 0, 0},      // 1.09
      {CONST_ZETA, 3, INV | SQ, -1, -1},  // 0.692
      {CONST_SQRT, 101, 0, 1, 1},
      {CONST_SQRT, 101, INV, -2, -2},
      {CONST_SQRT, 99999999, 0, 3, 3},  // 9999.99999499...
      {CONST_SQRT, 99999999, SQ, 7, 7},
      {CONST_SQRT, 999999999999999999u, 0, 8, 9},
      {CONST_SQRT, 999999999999999999u, INV, -10, -9},
      {CONST_SQRT, 999999999999999999u, SQ, 17, 18},
      {CONST_SQRT, 18446744073709551615u, INV, -10, -10},  // 2.3e-10
      {CONST_LN, 22026, 0, 0, 0},                          // 9.99997
      {CONST_LN, 22027, 0, 1, 1},
      {CONST_LN, 2, INV | SQ, 0, 0},  // 2.08
  };
  // The rounding mode outlives the test, so it is saved here and put back after the loops. The
  // checks inside are EXPECT, which do not return early and skip that.
  const int saved = std::fegetround();
  for (int mode : {FE_TONEAREST, FE_TOWARDZERO}) {
    std::fesetround(mode);
    for (const Case& c : cases) {
      const ValueMagnitude m = calc_value_magnitude(c.kind, c.argument, c.transforms);
      EXPECT_EQ(m.state, MAGNITUDE_POSITIVE);
      EXPECT_EQ(m.low, c.low) << c.kind << " " << c.argument << " " << c.transforms;
      EXPECT_EQ(m.high, c.high) << c.kind << " " << c.argument << " " << c.transforms;
    }
  }
  std::fesetround(saved);
}

// ln 1 is 0 and has no leading digit, so it gets its own state, while ln 0 and the kinds 99 and -1
// are unknown.
TEST(ValueMagnitude, ZeroAndUnknownValues) {
  EXPECT_EQ(calc_value_magnitude(CONST_LN, 1, 0).state, MAGNITUDE_ZERO);
  EXPECT_EQ(calc_value_magnitude(99, 0, 0).state, MAGNITUDE_UNKNOWN);
  EXPECT_EQ(calc_value_magnitude(-1, 0, FLAG_INVERSE).state, MAGNITUDE_UNKNOWN);
  EXPECT_EQ(calc_value_magnitude(CONST_LN, 0, 0).state, MAGNITUDE_UNKNOWN);
}

}  // namespace
