// The values that a file's records name exactly: which records name one,
// the digits of n and 1/n against GMP's integer division, for divisors
// whose long division needs more than 64 bits per step, and for a
// reciprocal long enough to span several windows of a swapped block, and
// the head of the cut value that a file's number is held against.
#include "reader/rd_exact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "calc/opt_options.h"
#include "unit/arith/number_fixture.h"

namespace {

TEST(ExactValue, OnlySquaresOfStoredRootsAreExact) {
  const struct {
    std::int32_t kind;
    std::int32_t flags;
    std::uint32_t applied;
    std::uint64_t argument;
    bool exact;
    bool reciprocal;
  } cases[] = {
      {CONST_SQRT, 0, FLAG_SQUARE, 2, true, false},
      {CONST_SQRT, 0, FLAG_INVERSE | FLAG_SQUARE, 2, true, true},
      {CONST_SQRT, FLAG_INVERSE, FLAG_SQUARE, 2, true, true},
      {CONST_SQRT, FLAG_INVERSE, FLAG_INVERSE | FLAG_SQUARE, 2, true, false},
      {CONST_SQRT, 0, FLAG_INVERSE, 2, false, false},
      {CONST_SQRT, FLAG_INVERSE, 0, 2, false, false},
      {CONST_PHI, 0, FLAG_SQUARE, 0, false, false},
      {CONST_LN, 0, FLAG_SQUARE, 2, false, false},
      {CONST_SQRT, 0, FLAG_INVERSE | FLAG_SQUARE, 0, false, false},
  };
  for (const auto& c : cases) {
    Computation job{};
    job.kind = c.kind;
    job.flags = c.flags;
    job.argument = c.argument;
    ExactValue v{};
    SCOPED_TRACE(std::to_string(c.kind) + " flags " + std::to_string(c.flags) + " applied " +
                 std::to_string(c.applied));
    EXPECT_EQ(rd_exact_value(&job, c.applied, &v), c.exact);
    if (c.exact) {
      EXPECT_EQ(v.integer, c.argument);
      EXPECT_EQ(v.reciprocal, c.reciprocal);
    }
  }
}

class ExactDigits : public NumberTest {
 protected:
  ExactDigits() { max_digits_ = 2200000; }

  // floor(value * 10^digits) from the number that rd_set_exact made, and
  // from GMP.
  void expect_exact(std::uint64_t p, bool reciprocal, long digits) {
    // The fixture's large number holds fewer digits than the longest
    // reciprocal.
    const Index prec = static_cast<Index>(digits + 30);
    MpNumber* x = prec > LARGE_DIGITS ? mp_new(prec) : number(prec);
    const ExactValue v{p, reciprocal};
    rd_set_exact(x, &v, digits);
    evict_others();
    Mpz want, n;
    mpz_ui_pow_ui(want.v, 10, static_cast<unsigned long>(digits));
    mpz_set_str(n.v, std::to_string(p).c_str(), 10);
    if (reciprocal) {
      mpz_tdiv_q(want.v, want.v, n.v);
    } else {
      mpz_mul(want.v, want.v, n.v);
    }
    SCOPED_TRACE(std::string(reciprocal ? "1/" : "") + std::to_string(p) + " at " +
                 std::to_string(digits) + " digits");
    const std::string got = value_digits(x, digits);
    const std::string expected = mpz_string(want.v);
    const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    EXPECT_TRUE(got == expected) << "digits differ from position "
                                 << (differ.first - got.begin()) << " of " << expected.size();
    const std::vector<std::uint32_t> w = words_of(x);
    // A zero is written as one: no words, no sign.
    EXPECT_EQ(x->sign, w.empty() ? 0 : 1);
    if (!w.empty()) {
      EXPECT_NE(w.front(), 0u);
      EXPECT_NE(w.back(), 0u);
    }
    mp_release(x);
  }
};

const std::uint64_t DIVISORS[] = {2,
                                  3,
                                  7,
                                  8,
                                  200,
                                  999999999,
                                  1000000000,
                                  1000000007,
                                  4294967311u,
                                  18446744073u,
                                  999999999999999999u,
                                  1000000000000000000u,
                                  9223372036854775807u,
                                  18446744073709551557u,
                                  18446744073709551615u};

// The head from GMP: the integer's words, or those of the `digits`
// digits after the point of 1/p, from the top nonzero one down.
ExactHead gmp_head(std::uint64_t p, bool reciprocal, long digits) {
  Mpz v, scale;
  mpz_set_str(v.v, std::to_string(p).c_str(), 10);
  if (!(reciprocal && p > 1)) {
    const std::vector<std::uint32_t> w = words_of_mpz(v.v);
    const std::int64_t n = static_cast<std::int64_t>(w.size());
    return w.empty() ? ExactHead{0, 0, 0} : ExactHead{w.back(), n - 1, n};
  }
  const long fraction = (digits + 8) / 9;
  mpz_ui_pow_ui(scale.v, 10, static_cast<unsigned long>(digits));
  mpz_tdiv_q(v.v, scale.v, v.v);
  mpz_ui_pow_ui(scale.v, 10, static_cast<unsigned long>(9 * fraction - digits));
  mpz_mul(v.v, v.v, scale.v);
  const std::vector<std::uint32_t> w = words_of_mpz(v.v);
  const std::int64_t n = static_cast<std::int64_t>(w.size());
  return w.empty() ? ExactHead{0, 0, 0} : ExactHead{w.back(), n - 1 - fraction, n};
}

TEST(ExactHead, TopWordExponentAndWordsMatchGmp) {
  std::vector<std::uint64_t> divisors(std::begin(DIVISORS), std::end(DIVISORS));
  // The first nonzero digit of 1/p in the last word that the cut keeps,
  // beyond the cut, or in no word that it keeps.
  divisors.insert(divisors.end(),
                  {1, 1000001, 1000000001, 100000000000000001u, 1000000000000000001u});
  for (std::uint64_t p : divisors) {
    for (long digits : {0L, 1L, 6L, 8L, 9L, 10L, 17L, 18L, 19L, 20L, 27L, 28L, 100L, 1001L}) {
      for (bool reciprocal : {true, false}) {
        const ExactValue v{p, reciprocal};
        const ExactHead got = rd_exact_head(&v, digits);
        const ExactHead want = gmp_head(p, reciprocal, digits);
        SCOPED_TRACE(std::string(reciprocal ? "1/" : "") + std::to_string(p) + " at " +
                     std::to_string(digits) + " digits");
        EXPECT_EQ(got.words, want.words);
        if (want.words != 0) {
          EXPECT_EQ(got.top, want.top);
          EXPECT_EQ(got.exponent, want.exponent);
        }
      }
    }
  }
  const ExactValue zero{0, false};
  EXPECT_EQ(rd_exact_head(&zero, 20).words, 0);
}

TEST_P(ExactDigits, IntegersAndReciprocalsMatchGmp) {
  for (std::uint64_t p : DIVISORS) {
    for (long digits : {0L, 1L, 8L, 9L, 10L, 18L, 19L, 20L, 27L, 28L, 100L, 1001L}) {
      expect_exact(p, true, digits);
      if (HasFailure()) return;
    }
    expect_exact(p, false, 50);
  }
  expect_exact(1000001, true, 6);
  expect_exact(1, true, 20);
  expect_exact(0, false, 20);
}

TEST_P(ExactDigits, LongReciprocalsCrossWindows) {
  expect_exact(18446744073709551557u, true, 2100007);
  expect_exact(7, true, 2100000);
  expect_swapped();
}

VX_NUMBER_SUITE(ExactDigits);

}  // namespace
