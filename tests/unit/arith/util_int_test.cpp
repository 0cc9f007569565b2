/*
 * Checks the integer square root, power and base-2 logarithm on whole machine words, first at
 * hand-picked edges and then on random words with GMP giving the expected values.
 */
#include "arith/util_int.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <random>

namespace {

constexpr UIndex WORD_MAX = ~UIndex{0};
constexpr unsigned WORD_BITS = 8 * sizeof(UIndex);

TEST(UtilInt, KnownValues) {
  struct Case {
    UIndex a, root;
  };
  // The last root is the tight one: in 64 bits, 2^32 squared is one more than WORD_MAX, so the
  // answer must be 2^32 - 1.
  const Case roots[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1},
                        {4, 2}, {8, 2}, {9, 3}, {WORD_MAX, (UIndex{1} << (WORD_BITS / 2)) - 1}};
  for (const Case& c : roots) EXPECT_EQ(util_isqrt(c.a), c.root) << c.a;

  EXPECT_EQ(util_ipow(10, 0), 1u);
  EXPECT_EQ(util_ipow(10, 9), 1000000000u);
#if VX_64BIT
  EXPECT_EQ(util_ipow(10, 19), 10000000000000000000u);
#endif
  EXPECT_EQ(util_ipow(0, 0), 1u);
  // Powers wrap modulo the word size, so 2^WORD_BITS leaves 0.
  EXPECT_EQ(util_ipow(2, WORD_BITS), 0u);

  const UIndex logs[][2] = {{1, 0}, {2, 1}, {1023, 9}, {1024, 10}, {WORD_MAX, WORD_BITS - 1}};
  for (const auto& c : logs) EXPECT_EQ(util_floor_log2(c[0]), static_cast<Index>(c[1])) << c[0];
}

TEST(UtilInt, RandomWordsMatchGmp) {
  std::mt19937_64 rng(113);
  mpz_t m, e;
  mpz_init(m);
  mpz_init(e);
  for (int round = 0; round < 20000; ++round) {
    // The random shift spreads the values over all bit lengths; unshifted words would almost all
    // be near the maximum.
    const UIndex a = static_cast<UIndex>(rng()) >> (rng() % WORD_BITS);
    mpz_set_ui(m, a);
    mpz_sqrt(e, m);
    ASSERT_EQ(util_isqrt(a), mpz_get_ui(e)) << a;
    if (a != 0) {
      ASSERT_EQ(util_floor_log2(a), static_cast<Index>(mpz_sizeinbase(m, 2)) - 1) << a;
    }

    const UIndex b = rng() % 70;
    mpz_pow_ui(e, m, b);
    // Reduces GMP's full power to its low word, to match the wrapping.
    mpz_fdiv_r_2exp(e, e, WORD_BITS);
    ASSERT_EQ(util_ipow(a, b), mpz_get_ui(e)) << a << "^" << b;
  }
  mpz_clear(m);
  mpz_clear(e);
}

}  // namespace
