/*
 * Converts machine integers, wide and fixed-size integers, doubles and digit text to and from the
 * number format, and checks the exact words, exponent and sign that result. Words are base 10^9,
 * lowest first, and the exponent is the place of the top word, so 10^9 is the word 1 with exponent
 * 1. ConvertTest sets a number, lets evict_others push it out where eviction is on, and only then
 * reads it back. The integer conversions are also checked for what they leave behind in their
 * argument, and the digit text helpers are tested without numbers.
 */
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "arith/fixint.h"
#include "arith/mp_convert.h"
#include "number_fixture.h"

namespace {

using W = std::vector<std::uint32_t>;

// With the eviction switch on, each number is read back from its swap file.
class ConvertTest : public NumberTest {
 protected:
  // Evicts before reading, so the words compared are those that survived a swap. It also requires
  // the result to begin at index 0 of its block, which FixedIntegersMatchGmp relies on when it
  // reads the top word.
  void expect_number(const MpNumber* x, const W& words, Index exponent, Index sign) {
    evict_others();
    EXPECT_EQ(words_of(x), words);
    EXPECT_EQ(x->exponent, exponent);
    EXPECT_EQ(x->sign, sign);
    EXPECT_EQ(x->start, 0);
  }
};

TEST_P(ConvertTest, MachineIntegers) {
  struct Case {
    Index value;
    Index prec_digits;
    W words;
    Index exponent;
    Index sign;
  };
  // Low zero words are not stored: 1000000000 keeps just the word 1 and shows its size in the
  // exponent. Even a precision of one digit keeps three words, so 1234567890123456789 arrives
  // whole.
  const Case cases[] = {
      {0, 9, {}, 0, 0},
      {-7, 9, {7}, 0, -1},
      {1000000000, 9, {1}, 1, 1},
      {999999999, 9, {999999999}, 0, 1},
      {1000000007, 1, {7, 1}, 1, 1},
#if VX_64BIT
      {2000000000000000000, 9, {2}, 2, 1},
      {1234567890123456789, 1, {123456789, 234567890, 1}, 2, 1},
      {-9223372036854775807, 30, {854775807, 223372036, 9}, 2, -1},
#else
      {-2147483647, 9, {147483647, 2}, 1, -1},
#endif
  };
  MpNumber* x = number(30);
  for (const Case& c : cases) {
    mp_set_precision(x, c.prec_digits);
    mp_set_si(x, c.value);
    expect_number(x, c.words, c.exponent, c.sign);
  }
  mp_release(x);
  expect_swapped();
}

TEST_P(ConvertTest, WideIntegersAreConsumed) {
  MpNumber* x = number(9);
#if VX_64BIT
  // 10^27: one word 1 three places up; the argument keeps the top word.
  Int128 v;
  v.hi = 54210108;
  v.lo = 11515845246265065472u;
  mp_set_i128(x, &v);
  expect_number(x, {1}, 3, 1);
  EXPECT_EQ(v.lo, 1u);
  EXPECT_EQ(v.hi, 0);
  // -(2^127 - 1) keeps its top three words in a result of precision 9.
  v.hi = INT64_MIN;
  // hi and lo form -2^127 + 1 in two's complement. The magnitude has five words,
  // 170,141183460,469231731,687303715,884105727, of which the lowest two are cut. What stays in v
  // is the top word without its sign.
  v.lo = 1;
  mp_set_i128(x, &v);
  expect_number(x, {469231731, 141183460, 170}, 4, -1);
  EXPECT_EQ(v.lo, 170u);
#else
  // The zero in the middle of 1,000000000,000000007 has to stay; only zeros at the low end may go.
  mp_set_i64(x, -1000000000000000007LL);
  expect_number(x, {7, 0, 1}, 2, -1);
#endif
  mp_release(x);
  expect_swapped();
}

TEST_P(ConvertTest, FixedIntegersMatchGmp) {
  std::mt19937_64 rng(3);
  MpNumber* x = number(3000);
  for (int round = 0; round < 50; ++round) {
    FixedInt f;
    f.n = 1 + rng() % 100;
    for (UIndex i = 0; i < f.n; ++i) f.limb[i] = static_cast<FixLimb>(rng());
    // A nonzero top limb keeps f.n the true length of the integer.
    if (f.limb[f.n - 1] == 0) f.limb[f.n - 1] = 1;
    f.sign = rng() % 2 ? 1 : -1;
    // A result of keep words has two words beyond its digits, hence keep - 2 below. 100 limbs of
    // 64 bits need about 215 words, so the range covers both cut and complete results.
    Index keep = 3 + static_cast<Index>(rng() % 300);
    mp_set_precision(x, (keep - 2) * MP_WORD_DIGITS);
    Ref want;
    ref_init(&want);
    // The reference must be taken before mp_set_fixint, which uses up the limbs of f.
    mpz_import(want.mag, f.n, -1, sizeof(FixLimb), 0, 0, f.limb);
    want.sign = static_cast<int>(f.sign);
    ref_truncate(&want, keep);
    mp_set_fixint(x, &f);
    evict_others();
    ASSERT_TRUE(same_value(x, &want)) << round;
    // After the conversion f holds only the last quotient, the number's top word.
    EXPECT_EQ(fixint_get_si(&f), static_cast<Index>(mem_get_word(x->block, x->len - 1)));
    ref_clear(&want);
  }
  FixedInt zero;
  fixint_set_si(&zero, 0);
  mp_set_fixint(x, &zero);
  expect_number(x, {}, 0, 0);
  mp_release(x);
  expect_swapped();
}

TEST_P(ConvertTest, Doubles) {
  struct Case {
    double value;
    // e shifts by whole words, a factor of 10^(9e). 2^-70 is about 8.47032947254300 x 10^-22; with
    // e = 2 it becomes 0.000847032,947254300, giving the words 847032 and 947254300 at exponent
    // -1. At most two words are kept, so 1.23456789012345 loses its digits after 1.234567890.
    Index e;
    W words;
    Index exponent;
    Index sign;
  };
  const Case cases[] = {
      {0.0, 0, {}, 0, 0},
      {1.0, 0, {1}, 0, 1},
      {-2.5, 0, {500000000, 2}, 0, -1},
      {1.23456789012345, 0, {234567890, 1}, 0, 1},
      {0.375, 0, {375000000}, -1, 1},
      {0.5, -3, {500000000}, -4, 1},
      {123456789012345.0, 0, {789012345, 123456}, 1, 1},
      {0x1p-70, 2, {947254300, 847032}, -1, 1},
      {3.14159265358979e100, 0, {415926535, 31}, 11, 1},
  };
  MpNumber* x = number(30);
  for (const Case& c : cases) {
    // The AGM start values come in without a word exponent.
    if (c.e == 0) {
      mp_set_double(x, c.value);
    } else {
      mp_set_double_exp(x, c.value, c.e);
    }
    expect_number(x, c.words, c.exponent, c.sign);
  }
  mp_release(x);
  expect_swapped();
}

// The value equals the returned double times 10^(9 x shift). The word 1 at exponent 40 is 10^360,
// too big for a double, and comes back as 1e288 with shift 8, since 288 + 72 = 360. The shifts
// expected here are 0, 8 and -8, so they stay even.
TEST_P(ConvertTest, ToDoubleShiftsByAnEvenPower) {
  struct Case {
    W words;
    Index exponent;
    Index sign;
    double want;
    Index shift;
  };
  const Case cases[] = {
      {{}, 0, 0, 0.0, 0},
      {{500000000, 2}, 0, -1, -2.5, 0},
      {{1}, 40, 1, 1e288, 8},
      {{1}, 41, 1, 1e297, 8},
      {{1}, -40, 1, 1e-288, -8},
      {{1}, -41, 1, 1e-297, -8},
      {{12, 34, 56, 78}, 1, 1, 78000000056.0, 0},
      {{987654321, 123456789}, 2, 1, 1.234567899876543e26, 0},
  };
  MpNumber* x = number(60);
  for (const Case& c : cases) {
    set_words(x, c.words, c.exponent, c.sign);
    evict_others();
    // No case expects 99, so a shift left unwritten is caught, also where 0 is wanted.
    Index s = 99;
    double r = mp_to_double(x, &s);
    EXPECT_EQ(s, c.shift) << c.exponent;
    EXPECT_DOUBLE_EQ(r, c.want) << c.exponent;
    EXPECT_EQ(x->exponent, c.exponent);
  }
  set_words(x, {1}, 5, 1);
  // The shift pointer may be null; 10^45 fits a double without one.
  EXPECT_DOUBLE_EQ(mp_to_double(x, nullptr), 1e45);
  mp_release(x);
  expect_swapped();
}

// The width is a minimum filled with leading zeros: 5 at width 9 gives 000000005, while 123 at
// width 2 is not cut. Zero and negative widths add nothing.
TEST(DigitText, FormatWord) {
  struct Case {
    std::uint64_t value;
    Index width;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "0"},          {5, 9, "000000005"},         {123, 2, "123"},
      {0, 3, "000"},        {999999999, 9, "999999999"}, {18446744073709551615u, 0, "18446744073709551615"},
      {42, -1, "42"},
  };
  for (const Case& c : cases) {
    char buffer[40];
    // Filling the buffer with x makes a missing terminator visible in the string comparison.
    std::memset(buffer, 'x', sizeof buffer);
    Index n = mp_format_word(c.value, c.width, buffer);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(n, static_cast<Index>(std::strlen(c.text)));
  }
}

// A max of 0 sets no cap on the digits read. A run shorter than width is scaled as if zeros
// followed: 123 at width 5 yields 12300, though only 3 characters are counted.
TEST(DigitText, ParseDigitRun) {
  struct Case {
    const char* text;
    Index max, width;
    Index read;
    std::uint64_t value;
  };
  const Case cases[] = {
      {"123a", 0, 5, 3, 12300}, {"987", 2, 2, 2, 98}, {"x1", 0, 3, 0, 0},
      {"000000001", 9, 9, 9, 1}, {"5", 0, 0, 1, 5},
  };
  for (const Case& c : cases) {
    // Starting from 7 proves that 0 is stored even when no digit is found. A null pointer must
    // give the same count.
    std::uint64_t v = 7;
    EXPECT_EQ(mp_parse_digit_run(c.text, c.max, c.width, &v), c.read) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(mp_parse_digit_run(c.text, c.max, c.width, nullptr), c.read);
  }
}

VX_NUMBER_SUITE(ConvertTest);

}  // namespace
