/*
 * Tests signed 128-bit arithmetic on two 64-bit words against GMP, and only where VX_64BIT is set;
 * other builds get no tests from here. Gen draws operands weighted toward the ends of the words,
 * GMP computes the exact result, wrap128 brings it into range where the operation may wrap, and
 * holds compares the two.
 */
#include "arith/i128.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include "support/gmp_oracle.h"

#if VX_64BIT

namespace {

// Reduces e into the signed 128-bit range, as wrapping arithmetic does.
void wrap128(mpz_t e) {
  Mpz two128, two127;
  mpz_setbit(two128.v, 128);
  mpz_setbit(two127.v, 127);
  // The floor remainder is 0 to 2^128 - 1 for negative e too, so at most one subtraction is left
  // to do: -1 becomes 2^128 - 1 and then -1 again.
  mpz_fdiv_r_2exp(e, e, 128);
  if (mpz_cmp(e, two127.v) >= 0) mpz_sub(e, e, two128.v);
}

::testing::AssertionResult holds(const Int128* x, const mpz_t e) {
  Mpz got;
  mpz_from_i128(got.v, x);
  if (mpz_cmp(got.v, e) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << mpz_get_str(nullptr, 10, got.v) << " expected " << mpz_get_str(nullptr, 10, e);
}

int sgn(int c) { return (c > 0) - (c < 0); }

struct Gen {
  std::mt19937_64 rng{128};
  std::int64_t i64() {
    static const std::int64_t EDGES[] = {0, 1, -1, INT64_MAX, INT64_MIN, 1000000000};
    if (rng() % 4 == 0) return EDGES[rng() % 6];
    return static_cast<std::int64_t>(rng()) >> (rng() % 64);
  }
  Int128 i128() {
    Int128 x{rng(), static_cast<std::int64_t>(rng())};
    switch (rng() % 5) {
      case 0:
        x.hi = 0;
        break;
      case 1:
        x.hi = -1;
        break;
      case 2:
        x.lo = 0;
        break;
      default:
        break;
    }
    return x;
  }
};

TEST(Int128Oracle, OperationsMatchGmp) {
  Gen gen;
  Mpz mx, mv, e;
  for (int round = 0; round < 5000; ++round) {
    const Int128 x = gen.i128();
    const std::int64_t a = gen.i64(), b = gen.i64();
    mpz_from_i128(mx.v, &x);
    Int128 r;

    mpz_set_si(mv.v, a);
    ASSERT_EQ(i128_from_i64(&r, a), a);
    ASSERT_TRUE(holds(&r, mv.v));

    // No wrap is needed: two signed 64-bit factors give at most 2^126 in magnitude.
    mpz_mul_si(e.v, mv.v, b);
    i128_mul(&r, a, b);
    ASSERT_TRUE(holds(&r, e.v)) << a << " * " << b;

    mpz_add(e.v, mx.v, mv.v);
    wrap128(e.v);
    i128_add_i64(&r, &x, a);
    ASSERT_TRUE(holds(&r, e.v)) << "+ " << a;

    ASSERT_EQ(i128_cmp_i64(&x, a), sgn(mpz_cmp(mx.v, mv.v))) << a;
    ASSERT_EQ(i128_sign(&x), mpz_sgn(mx.v));
    ASSERT_EQ(i128_low(&x), x.lo);

    mpz_neg(e.v, mx.v);
    wrap128(e.v);
    i128_neg(&r, &x);
    ASSERT_TRUE(holds(&r, e.v));

    const unsigned count = static_cast<unsigned>(gen.rng() % 140);
    mpz_mul_2exp(e.v, mx.v, count);
    wrap128(e.v);
    i128_shl(&r, &x, count);
    ASSERT_TRUE(holds(&r, e.v)) << "<< " << count;

    // Division is unsigned: the callers pass non-negative values.
    Int128 n = x;
    // Turns a negative high word into a non-negative one without overflow, INT64_MIN into
    // INT64_MAX. The value changes, so mx is loaded anew from n.
    if (n.hi < 0) n.hi = -(n.hi + 1);
    mpz_from_i128(mx.v, &n);
    // The set low bit keeps the random divisor from being 0.
    const std::uint64_t d = round % 3 == 0 ? 1000000000u : (gen.rng() >> (gen.rng() % 64)) | 1;
    mpz_set_ui(mv.v, d);
    mpz_tdiv_q(e.v, mx.v, mv.v);
    i128_div_u64(&r, &n, d);
    ASSERT_TRUE(holds(&r, e.v)) << "/ " << d;
    mpz_tdiv_r(e.v, mx.v, mv.v);
    ASSERT_EQ(i128_mod_u64(&n, d), mpz_get_ui(e.v)) << "mod " << d;
  }
}

TEST(Int128Edges, ComparisonAndShiftAtWordBoundaries) {
  // 2^64 and 2^64 + 5 have the low words 0 and 5, so a comparison of low words alone would call
  // them equal to 0 and 5.
  const Int128 two64 = {0, 1}, minus_one = {~0ull, -1}, two64_5 = {5, 1};
  EXPECT_EQ(i128_cmp_i64(&two64, 0), 1);
  EXPECT_EQ(i128_cmp_i64(&minus_one, -1), 0);
  EXPECT_EQ(i128_cmp_i64(&two64_5, 5), 1);
  EXPECT_EQ(i128_cmp_i64(&minus_one, INT64_MIN), 1);
  // At the ends of the range a wrapped difference would have the wrong sign.
  const Int128 max = {~0ull, INT64_MAX}, min = {0, INT64_MIN};
  EXPECT_EQ(i128_cmp_i64(&max, -1), 1);
  EXPECT_EQ(i128_cmp_i64(&max, INT64_MIN), 1);
  EXPECT_EQ(i128_cmp_i64(&min, 1), -1);
  EXPECT_EQ(i128_cmp_i64(&min, INT64_MAX), -1);

  const Int128 x = {0x123456789ull, 0};
  Int128 r;
  i128_shl(&r, &x, 64);
  EXPECT_EQ(r.lo, 0u);
  EXPECT_EQ(r.hi, 0x123456789ll);
  // Counts of 128 and more clear the value; they are not reduced modulo 128, so 129 does not shift
  // by 1.
  for (unsigned count : {128u, 129u, 1000u}) {
    i128_shl(&r, &minus_one, count);
    EXPECT_EQ(r.lo, 0u);
    EXPECT_EQ(r.hi, 0);
  }
}

}  // namespace

#endif
