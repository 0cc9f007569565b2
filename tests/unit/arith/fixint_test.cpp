/*
 * Tests the fixed-capacity signed integers against GMP on random operands and then against
 * hand-worked edge cases. Gen draws the operands, a GMP function computes the exact result, and
 * matches compares sign, limbs and overflow flag with what the operation returned. The exact
 * result is computed first, because an operation is also run in place, writing over its operand.
 * Builds with 64-bit limbs take the wide factor as an Int128, the others as a 64-bit integer.
 */
#include "arith/fixint.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include "support/gmp_oracle.h"

namespace {

constexpr Index SMALL_MAX = std::numeric_limits<Index>::max();
constexpr Index SMALL_MIN = std::numeric_limits<Index>::min();
constexpr FixLimb ONES = ~FixLimb{0};
constexpr unsigned long CAPACITY_BITS = FIXINT_MAX_LIMBS * FIXINT_LIMB_BITS;
const int ROUNDS = 3000;

// Checks x against the exact value e: without overflow x is e in normal
// form and the flag is 0; beyond the capacity x holds the low limbs of
// |e| in all 128 limbs, with e's sign, and the flag is 1.
::testing::AssertionResult matches(const FixedInt* x, int flag, const mpz_t e) {
  Mpz mag, got;
  mpz_abs(mag.v, e);
  const bool overflow = mpz_sgn(e) != 0 && mpz_sizeinbase(mag.v, 2) > CAPACITY_BITS;
  if (flag != (overflow ? 1 : 0))
    return ::testing::AssertionFailure()
           << "flag " << flag << " for " << mpz_get_str(nullptr, 16, e);
  if (x->sign != mpz_sgn(e)) return ::testing::AssertionFailure() << "sign " << x->sign;
  // An overflowed result is cut to the low 128 limbs and may have zero limbs on top, so the
  // normal-form check belongs to the other branch alone.
  if (overflow) {
    if (x->n != FIXINT_MAX_LIMBS) return ::testing::AssertionFailure() << "n " << x->n;
    mpz_tdiv_r_2exp(mag.v, mag.v, CAPACITY_BITS);
  } else if (x->n != 0 && x->limb[x->n - 1] == 0) {
    return ::testing::AssertionFailure() << "zero top limb, n " << x->n;
  }
  mpz_from_limbs(got.v, x->limb, x->n);
  if (mpz_cmp(got.v, mag.v) != 0)
    return ::testing::AssertionFailure() << "magnitude " << mpz_get_str(nullptr, 16, got.v)
                                         << " expected " << mpz_get_str(nullptr, 16, mag.v);
  return ::testing::AssertionSuccess();
}

// Draws operands from a fixed seed, so a failing round comes back with the same values on the next
// run.
struct Gen {
  std::mt19937_64 rng{2113};

  FixLimb limb() {
    switch (rng() % 6) {
      case 0:
        return ONES;
      case 1:
        return 0;
      case 2:
        return 1;
      default:
        return static_cast<FixLimb>(rng());
    }
  }

  // Limb counts favour the ends, where carries leave the value or hit
  // the capacity; limbs favour all ones and zero, where carries run far.
  UIndex count() {
    switch (rng() % 4) {
      case 0:
        return 1 + rng() % 3;
      case 1:
        return FIXINT_MAX_LIMBS - rng() % 3;
      default:
        return 1 + rng() % FIXINT_MAX_LIMBS;
    }
  }

  // Needs n of at least 1. The top limb is drawn again until it is not zero, which keeps the
  // normal form. One value in 16 becomes zero with its old limbs left in place, so an operation
  // that reads limbs beyond the count can be caught.
  void fixint(FixedInt* x, UIndex n) {
    for (UIndex i = 0; i < n; ++i) x->limb[i] = limb();
    while (x->limb[n - 1] == 0) x->limb[n - 1] = static_cast<FixLimb>(rng());
    x->n = n;
    x->sign = rng() % 2 ? 1 : -1;
    if (rng() % 16 == 0) x->n = x->sign = 0;
  }

  void fixint(FixedInt* x) { fixint(x, count()); }

  Index small() {
    static const Index EDGES[] = {
        0, 1, -1, 2, -2, 3, SMALL_MAX, SMALL_MIN, SMALL_MIN + 1, -SMALL_MAX + 5};
    switch (rng() % 4) {
      case 0:
        return EDGES[rng() % (sizeof EDGES / sizeof EDGES[0])];
      case 1:
        return static_cast<Index>(rng() % 1000) - 500;
      default:
        return static_cast<Index>(rng());
    }
  }

  std::int64_t wide() {
    static const std::int64_t EDGES[] = {
        0, 1, -1, INT64_MAX, INT64_MIN, 0x100000000ll, -0x100000000ll, 0xFFFFFFFFll};
    if (rng() % 4 == 0) return EDGES[rng() % (sizeof EDGES / sizeof EDGES[0])];
    return static_cast<std::int64_t>(rng()) >> (rng() % 64);
  }
};

// Every operation with a separate result and in place; the in-place run
// starts from a copy so that the operand stays available to the oracle.
struct SmallOp {
  const char* name;
  int (*op)(FixedInt*, const FixedInt*, Index);
  void (*oracle)(mpz_t, const mpz_t, const mpz_t);
};

const SmallOp SMALL_OPS[] = {
    {"add_si", fixint_add_si, mpz_add},
    {"mul_si", fixint_mul_si, mpz_mul},
};

TEST(FixedIntOracle, SmallOperandOperationsMatchGmp) {
  Gen gen;
  static FixedInt x, dst;
  Mpz mx, mv, e;
  for (const SmallOp& op : SMALL_OPS) {
    for (int round = 0; round < ROUNDS; ++round) {
      gen.fixint(&x);
      const Index v = gen.small();
      // The operands go to GMP before the calls, because the second call overwrites x. That call
      // also relies on the first one having left x alone.
      mpz_from_fixint(mx.v, &x);
      mpz_from_i64(mv.v, v);
      op.oracle(e.v, mx.v, mv.v);
      const int flag = op.op(&dst, &x, v);
      ASSERT_TRUE(matches(&dst, flag, e.v)) << op.name << " by " << v;
      const int in_place = op.op(&x, &x, v);
      ASSERT_TRUE(matches(&x, in_place, e.v)) << op.name << " in place by " << v;
    }
  }
}

TEST(FixedIntOracle, DivisionAndComparisonMatchGmp) {
  Gen gen;
  static FixedInt x, q;
  Mpz mx, md, eq, er, got;
  for (int round = 0; round < ROUNDS; ++round) {
    // Every eighth round asks for one limb, so that the comparison and fixint_get_si meet values
    // of the divisor's own size.
    gen.fixint(&x, round % 8 == 0 ? 1 : gen.count());
    Index d = gen.small();
    if (d == 0) d = 7;
    mpz_from_fixint(mx.v, &x);
    mpz_from_i64(md.v, d);
    mpz_tdiv_qr(eq.v, er.v, mx.v, md.v);

    const int cmp = mpz_cmp(mx.v, md.v);
    ASSERT_EQ(fixint_cmp_si(&x, d), (cmp > 0) - (cmp < 0)) << d;
    if (x.n <= 1 && x.limb[0] <= static_cast<FixLimb>(SMALL_MAX)) {
      ASSERT_EQ(mpz_cmp_si(mx.v, fixint_get_si(&x)), 0);
    }

    // The remainder takes the dividend's sign and is smaller in magnitude than the divisor, so it
    // fits an Index even for SMALL_MIN. The quotient cannot outgrow x, hence the fixed flag of 0.
    const Index r = fixint_divrem_si(&q, &x, d);
    mpz_from_i64(got.v, r);
    ASSERT_EQ(mpz_cmp(got.v, er.v), 0) << "remainder by " << d;
    ASSERT_TRUE(matches(&q, 0, eq.v)) << "quotient by " << d;
    ASSERT_EQ(fixint_divrem_si(&x, &x, d), r) << "in place by " << d;
    ASSERT_TRUE(matches(&x, 0, eq.v)) << "in-place quotient by " << d;
  }
}

TEST(FixedIntOracle, AdditionAndProductOfTwoMatchGmp) {
  Gen gen;
  static FixedInt a, b, dst, alias;
  Mpz ma, mb, e;
  for (int round = 0; round < ROUNDS; ++round) {
    // A third of the products fit, the rest mostly overflow.
    const bool fits = round % 3 == 0;
    // With na at most 64 and na + nb at most 128 limbs the product fits the capacity. The limit of
    // 64 also covers the rounds where b becomes a copy of a: 64 + 64 limbs are just enough.
    const UIndex na = fits ? 1 + gen.rng() % 64 : gen.count();
    const UIndex nb =
        fits ? 1 + gen.rng() % (FIXINT_MAX_LIMBS - na) : (round % 4 == 0 ? na : gen.count());
    gen.fixint(&a, na);
    gen.fixint(&b, nb);
    // Equal operands double or, with the sign turned, cancel to zero in every limb, which must
    // leave a count of 0.
    if (round % 8 == 0) {
      fixint_copy(&b, &a);
      if (round % 16 == 0) fixint_negate(&b);
    }
    mpz_from_fixint(ma.v, &a);
    mpz_from_fixint(mb.v, &b);
    struct {
      const char* name;
      int (*op)(FixedInt*, const FixedInt*, const FixedInt*);
      void (*oracle)(mpz_t, const mpz_t, const mpz_t);
    } const ops[] = {{"add", fixint_add, mpz_add}, {"mul", fixint_mul, mpz_mul}};
    for (const auto& op : ops) {
      op.oracle(e.v, ma.v, mb.v);
      ASSERT_TRUE(matches(&dst, op.op(&dst, &a, &b), e.v)) << op.name;
      fixint_copy(&alias, &a);
      ASSERT_TRUE(matches(&alias, op.op(&alias, &alias, &b), e.v)) << op.name << " into a";
      fixint_copy(&alias, &b);
      ASSERT_TRUE(matches(&alias, op.op(&alias, &a, &alias), e.v)) << op.name << " into b";
    }
    mpz_mul(e.v, ma.v, ma.v);
    fixint_copy(&alias, &a);
    ASSERT_TRUE(matches(&alias, fixint_mul(&alias, &alias, &alias), e.v)) << "square in place";
  }
}

#if VX_64BIT

TEST(FixedIntOracle, WideFactorMatchesGmp) {
  Gen gen;
  static FixedInt x, dst, set;
  Mpz mx, mm, e;
  for (int round = 0; round < ROUNDS; ++round) {
    gen.fixint(&x);
    Int128 m;
    i128_mul(&m, gen.wide(), gen.wide());
    // A zero low word gives a factor whose lower limb adds nothing, a zero high word one that fits
    // a single limb. Every 35th round clears both and the factor is 0.
    if (round % 5 == 0) m.lo = 0;
    if (round % 7 == 0) m.hi = 0;
    mpz_from_fixint(mx.v, &x);
    mpz_from_i128(mm.v, &m);
    mpz_mul(e.v, mx.v, mm.v);

    // fixint_mul_i128 replaces the factor by its absolute value, as the check below shows, so each
    // call gets a fresh copy of m.
    Int128 copy = m;
    fixint_set_i128(&set, &copy);
    ASSERT_TRUE(matches(&set, 0, mm.v));
    copy = m;
    ASSERT_TRUE(matches(&dst, fixint_mul_i128(&dst, &x, &copy), e.v));
    mpz_abs(mm.v, mm.v);
    Mpz left;
    mpz_from_i128(left.v, &copy);
    ASSERT_EQ(mpz_cmp(left.v, mm.v), 0) << "the factor is left non-negative";
    copy = m;
    ASSERT_TRUE(matches(&x, fixint_mul_i128(&x, &x, &copy), e.v)) << "in place";
  }
}

#else

TEST(FixedIntOracle, WideFactorMatchesGmp) {
  Gen gen;
  static FixedInt x, dst, set;
  Mpz mx, mm, e;
  for (int round = 0; round < ROUNDS; ++round) {
    gen.fixint(&x);
    const std::int64_t m = gen.wide();
    mpz_from_fixint(mx.v, &x);
    mpz_from_i64(mm.v, m);
    mpz_mul(e.v, mx.v, mm.v);
    // The factor goes by value here, so it needs no copies.
    fixint_set_i64(&set, m);
    ASSERT_TRUE(matches(&set, 0, mm.v)) << m;
    ASSERT_TRUE(matches(&dst, fixint_mul_i64(&dst, &x, m), e.v)) << m;
    ASSERT_TRUE(matches(&x, fixint_mul_i64(&x, &x, m), e.v)) << "in place " << m;
  }
}

#endif

void set_all_ones(FixedInt* x, UIndex n, Index sign) {
  for (UIndex i = 0; i < n; ++i) x->limb[i] = ONES;
  x->n = n;
  x->sign = sign;
}

TEST(FixedIntEdges, SmallestSmallValueKeepsItsMagnitude) {
  FixedInt x;
  fixint_set_si(&x, SMALL_MIN);
  EXPECT_EQ(x.n, 1u);
  EXPECT_EQ(x.sign, -1);
  // The magnitude of SMALL_MIN is 2^(w-1) for limbs of w bits, one more than SMALL_MAX; it fits a
  // limb but not a positive Index.
  EXPECT_EQ(x.limb[0], FixLimb{1} << (FIXINT_LIMB_BITS - 1));
  EXPECT_EQ(fixint_get_si(&x), SMALL_MIN);
  EXPECT_EQ(fixint_cmp_si(&x, SMALL_MIN), 0);
  EXPECT_EQ(fixint_cmp_si(&x, SMALL_MIN + 1), -1);
}

TEST(FixedIntEdges, CarryThroughAllOnesGrowsOrOverflows) {
  static FixedInt x;
  // Adding 1 to 128 limbs of ones carries out of the top. No limb is left for the carry, so the
  // flag is 1 and the limbs wrap to zero while count and sign stay.
  set_all_ones(&x, FIXINT_MAX_LIMBS, 1);
  EXPECT_EQ(fixint_add_si(&x, &x, 1), 1);
  EXPECT_EQ(x.n, FIXINT_MAX_LIMBS);
  EXPECT_EQ(x.sign, 1);
  for (UIndex i = 0; i < FIXINT_MAX_LIMBS; ++i) ASSERT_EQ(x.limb[i], 0u) << i;

  set_all_ones(&x, 1, 1);
  EXPECT_EQ(fixint_add_si(&x, &x, 1), 0);
  EXPECT_EQ(x.n, 2u);
  EXPECT_EQ(x.limb[0], 0u);
  EXPECT_EQ(x.limb[1], 1u);

  // Both signs are negative, so the magnitudes add: -(2^(3w) - 1) - 1 = -2^(3w), which needs a
  // fourth limb.
  set_all_ones(&x, 3, -1);
  EXPECT_EQ(fixint_add_si(&x, &x, -1), 0);
  EXPECT_EQ(x.n, 4u);
  EXPECT_EQ(x.sign, -1);
  EXPECT_EQ(x.limb[3], 1u);
}

TEST(FixedIntEdges, MixedSignSumsTakeTheLargerSign) {
  struct Case {
    Index a, b, sum;
  };
  const Case cases[] = {{5, -3, 2}, {3, -5, -2}, {-5, 5, 0}, {-5, 3, -2}, {0, -4, -4}, {4, 0, 4}};
  for (const Case& c : cases) {
    FixedInt a, b, s;
    fixint_set_si(&a, c.a);
    fixint_set_si(&b, c.b);
    EXPECT_EQ(fixint_add_si(&s, &a, c.b), 0);
    EXPECT_EQ(fixint_get_si(&s), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(fixint_sign(&s), (c.sum > 0) - (c.sum < 0));
    EXPECT_EQ(s.n, c.sum == 0 ? 0u : 1u);
    EXPECT_EQ(fixint_add(&s, &a, &b), 0);
    EXPECT_EQ(fixint_get_si(&s), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(fixint_sign(&s), (c.sum > 0) - (c.sum < 0));
  }
}

TEST(FixedIntEdges, DivisionRemainderFollowsTheDividend) {
  struct Case {
    Index x, d, q, r;
  };
  // The quotient is cut toward zero and x = q * d + r holds: -3 * 2 - 1 = -7. The last row fixes
  // the answer for a zero divisor, quotient 0 and remainder 0.
  const Case cases[] = {{-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1},
                        {1, 2, 0, 1},    {0, 5, 0, 0},   {9, 0, 0, 0}};
  for (const Case& c : cases) {
    FixedInt x, q;
    fixint_set_si(&x, c.x);
    EXPECT_EQ(fixint_divrem_si(&q, &x, c.d), c.r) << c.x << " / " << c.d;
    EXPECT_EQ(fixint_get_si(&q), c.q) << c.x << " / " << c.d;
    EXPECT_EQ(fixint_sign(&q), (c.q > 0) - (c.q < 0));
  }
  FixedInt x, q;
  // 3 * 2^w + 12345 divided by 1000 leaves a zero in the upper quotient limb, because 3 is less
  // than 1000, so the count must drop to 1.
  x.n = 2;
  x.sign = 1;
  x.limb[0] = 12345;
  x.limb[1] = 3;
  EXPECT_EQ(fixint_divrem_si(&q, &x, 1000), ((FixWide{3} << FIXINT_LIMB_BITS) + 12345) % 1000);
  EXPECT_EQ(q.n, 1u);
}

TEST(FixedIntEdges, WideFactorCarryWithZeroLowWordAppendsBothLimbs) {
  FixedInt x, dst;
  x.n = 1;
  x.sign = 1;
  x.limb[0] = FixLimb{1} << (FIXINT_LIMB_BITS - 1);
  // 2^(w-1) × 2^(w+1): the carry is (0, 1), both limbs are stored.
#if VX_64BIT
  Int128 m = {0, 2};
  EXPECT_EQ(fixint_mul_i128(&dst, &x, &m), 0);
#else
  EXPECT_EQ(fixint_mul_i64(&dst, &x, std::int64_t{2} << 32), 0);
#endif
  // 2^(2w) is a one above two zero limbs. Leaving the upper carry limb out because the lower one
  // is zero would give a wrong count and lose the value.
  ASSERT_EQ(dst.n, 3u);
  EXPECT_EQ(dst.limb[0], 0u);
  EXPECT_EQ(dst.limb[1], 0u);
  EXPECT_EQ(dst.limb[2], 1u);
}

TEST(FixedIntEdges, DigitEstimateIsAtMostOneShort) {
  static FixedInt x;
  Mpz m;
  for (UIndex n = 1; n <= FIXINT_MAX_LIMBS; ++n) {
    // All ones is the largest value of n limbs. One limb of 64 bits holds 18446744073709551615, 20
    // digits, so the estimate may be 19 or 20; a buffer sized by it needs room for one digit more.
    set_all_ones(&x, n, 1);
    mpz_from_fixint(m.v, &x);
    char* text = mpz_get_str(nullptr, 10, m.v);
    const Index digits = static_cast<Index>(std::strlen(text));
    std::free(text);
    const Index estimate = fixint_digits_estimate(&x);
    EXPECT_GE(estimate + 1, digits) << n;
    EXPECT_LE(estimate, digits) << n;
  }
  x.n = 0;
  EXPECT_EQ(fixint_digits_estimate(&x), 0);
}

TEST(FixedIntKernels, LimbProductCountsItsLimbs) {
  const FixLimb a[] = {ONES, ONES};
  const FixLimb b[] = {ONES, ONES, ONES};
  FixLimb dst[5];
  EXPECT_EQ(fixint_limbs_mul(dst, a, 0, b, 3), 0u);
  EXPECT_EQ(fixint_limbs_mul(dst, a, 2, b, 3), 5u);
  const FixLimb one[] = {1};
  // 1 * b leaves the fourth limb zero, and the returned count leaves it out.
  EXPECT_EQ(fixint_limbs_mul(dst, one, 1, b, 3), 3u);
  Mpz ma, mb, e, got;
  mpz_from_limbs(ma.v, a, 2);
  mpz_from_limbs(mb.v, b, 3);
  mpz_mul(e.v, ma.v, mb.v);
  fixint_limbs_mul(dst, a, 2, b, 3);
  mpz_from_limbs(got.v, dst, 5);
  EXPECT_EQ(mpz_cmp(got.v, e.v), 0);
}

}  // namespace
