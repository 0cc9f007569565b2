#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "arith/mp_addsub.h"
#include "arith/mp_convert.h"
#include "number_fixture.h"

namespace {

// Rounds with every unlocked block going to a swap file at each lock are
// dear: each access writes and maps files.
#if VX_64BIT
constexpr int ROUNDS = 1500;
constexpr int EVICTING_ROUNDS = 60;
#else
constexpr int ROUNDS = 300;
constexpr int EVICTING_ROUNDS = 20;
#endif

using AddSubTest = NumberTest;

Index digits_for_words(Index words) { return (words - 2) * MP_WORD_DIGITS; }

// A random value in x: up to 300 words, sitting anywhere in its block.
void random_number(std::mt19937_64& rng, MpNumber* x, Index exp_base) {
  if (rng() % 16 == 0) {
    set_words(x, {}, 0, 0);
    return;
  }
  Index n = 1 + static_cast<Index>(rng() % 300);
  Index start = static_cast<Index>(rng() % 40);
  Index exponent = exp_base + static_cast<Index>(rng() % 41) - 20;
  set_words(x, random_words(rng, n), exponent, rng() % 2 ? 1 : -1, start);
}

// The sum of the two operands as the mantissa routines see them: both cut
// below the result's lowest position, then the exact sum cut to the limit.
void ref_sum(Ref* out, const MpNumber* a, const MpNumber* b, int b_sign, Index limit) {
  Ref ra, rb;
  ref_init(&ra);
  ref_init(&rb);
  ref_of(&ra, a);
  ref_of(&rb, b);
  rb.sign *= b_sign;
  if (a->sign != 0 && b->sign != 0) {
    Index top = a->exponent > b->exponent ? a->exponent : b->exponent;
    ref_cut_below(&ra, top - limit + 1);
    ref_cut_below(&rb, top - limit + 1);
  }
  ref_align(&ra, &rb);
  mpz_t sa, sb;
  mpz_init(sa);
  mpz_init(sb);
  mpz_set(sa, ra.mag);
  mpz_set(sb, rb.mag);
  if (ra.sign < 0) mpz_neg(sa, sa);
  if (rb.sign < 0) mpz_neg(sb, sb);
  mpz_add(out->mag, sa, sb);
  out->sign = mpz_sgn(out->mag);
  mpz_abs(out->mag, out->mag);
  out->low = ra.low;
  ref_truncate(out, limit);
  mpz_clear(sa);
  mpz_clear(sb);
  ref_clear(&ra);
  ref_clear(&rb);
}

// a * n or a / n as the small-operand routines see it: a cut to the
// limit, the exact product or quotient cut to the limit.
void ref_small(Ref* out, const MpNumber* a, Index n, bool divide, Index limit) {
  ref_of(out, a);
  ref_truncate(out, limit);
  UIndex m = n < 0 ? 0 - static_cast<UIndex>(n) : static_cast<UIndex>(n);
  mpz_t f;
  mpz_init(f);
  mpz_import(f, 1, -1, sizeof m, 0, 0, &m);
  if (divide) {
    mpz_t p;
    mpz_init(p);
    mpz_ui_pow_ui(p, MP_BASE, static_cast<unsigned long>(limit + 3));
    mpz_mul(out->mag, out->mag, p);
    mpz_tdiv_q(out->mag, out->mag, f);
    out->low -= limit + 3;
    mpz_clear(p);
  } else {
    mpz_mul(out->mag, out->mag, f);
  }
  if (n < 0) out->sign = -out->sign;
  ref_truncate(out, limit);
  mpz_clear(f);
}

enum Alias { SEPARATE, RESULT_IS_A, RESULT_IS_B, SAME_OPERANDS, ALL_SAME };

TEST_P(AddSubTest, SumsAndDifferencesMatchGmp) {
  std::mt19937_64 rng(11);
  MpNumber* x = number(digits_for_words(340));
  MpNumber* y = number(digits_for_words(340));
  MpNumber* z = number(digits_for_words(340));
  int rounds = evict() ? EVICTING_ROUNDS : ROUNDS;
  for (int round = 0; round < rounds; ++round) {
    Alias alias = static_cast<Alias>(rng() % 5);
    int op = static_cast<int>(rng() % 2) ? 1 : -1;
    Index limit = 3 + static_cast<Index>(rng() % 320);
    random_number(rng, x, 0);
    random_number(rng, y, 0);
    // Operands far apart as well as overlapping.
    if (rng() % 4 == 0) y->exponent = x->exponent - static_cast<Index>(rng() % 400) + 200;
    if (y->len == 0) y->exponent = 0;
    MpNumber* a = x;
    MpNumber* b = alias == SAME_OPERANDS || alias == ALL_SAME ? x : y;
    MpNumber* r = alias == RESULT_IS_A || alias == ALL_SAME ? x : alias == RESULT_IS_B ? y : z;
    mp_set_precision(r, digits_for_words(limit));
    Ref want;
    ref_init(&want);
    ref_sum(&want, a, b, op, limit);
    if (op > 0) {
      mp_add(r, a, b);
    } else {
      mp_sub(r, a, b);
    }
    ASSERT_TRUE(same_value(r, &want)) << "round " << round << " alias " << alias << " op " << op
                                      << " limit " << limit;
    ASSERT_LE(r->len, limit);
    ref_clear(&want);
    mp_set_precision(x, digits_for_words(340));
    mp_set_precision(y, digits_for_words(340));
  }
  mp_release(x);
  mp_release(y);
  mp_release(z);
  expect_swapped();
}

TEST_P(AddSubTest, SmallFactorsAndDivisorsMatchGmp) {
  std::mt19937_64 rng(12);
  MpNumber* x = number(digits_for_words(340));
  MpNumber* z = number(digits_for_words(340));
  const Index factors[] = {1, 2, 3, 7, 10, MP_BASE - 1, MP_BASE, MP_BASE + 1, 1000000007,
                           static_cast<Index>(~UIndex(0) >> 1)};
  int rounds = evict() ? EVICTING_ROUNDS : ROUNDS;
  for (int round = 0; round < rounds; ++round) {
    bool divide = rng() % 2;
    bool aliased = rng() % 2;
    Index n = rng() % 3 ? factors[rng() % 10] : static_cast<Index>(rng() >> 1);
    if (rng() % 2) n = -n;
    Index limit = 3 + static_cast<Index>(rng() % 320);
    random_number(rng, x, 0);
    MpNumber* r = aliased ? x : z;
    mp_set_precision(r, digits_for_words(limit));
    Ref want;
    ref_init(&want);
    ref_small(&want, x, n, divide, limit);
    if (divide) {
      mp_div_si(r, x, n);
    } else {
      mp_mul_si(r, x, n);
    }
    ASSERT_TRUE(same_value(r, &want)) << "round " << round << (divide ? " div " : " mul ") << n
                                      << " aliased " << aliased << " limit " << limit;
    ref_clear(&want);
    mp_set_precision(x, digits_for_words(340));
  }
  mp_release(x);
  mp_release(z);
  expect_swapped();
}

struct Words {
  std::vector<std::uint32_t> words;
  Index exponent;
  Index sign;
};

// Hand cases: a op b into a result of 3 words.
TEST_P(AddSubTest, CarriesBorrowsAndZeros) {
  struct Case {
    Words a, b;
    int op;
    Words want;
  };
  const Case cases[] = {
      {{{999999999}, 0, 1}, {{1}, 0, 1}, 1, {{1}, 1, 1}},
      {{{1}, 1, 1}, {{1}, 0, 1}, -1, {{999999999}, 0, 1}},
      {{{5, 7}, 3, 1}, {{5, 7}, 3, -1}, 1, {{}, 0, 0}},
      {{{}, 0, 0}, {{4}, 2, 1}, -1, {{4}, 2, -1}},
      {{{4}, 2, -1}, {{}, 0, 0}, -1, {{4}, 2, -1}},
      {{{}, 0, 0}, {{}, 0, 0}, 1, {{}, 0, 0}},
      // 1 + 10^-36 into three words: the smaller operand falls below.
      {{{1}, 0, 1}, {{1}, -4, 1}, 1, {{1}, 0, 1}},
      {{{1}, 0, 1}, {{1}, -2, 1}, 1, {{1, 0, 1}, 0, 1}},
  };
  MpNumber* a = number(9);
  MpNumber* b = number(9);
  MpNumber* r = number(9);
  for (const Case& c : cases) {
    set_words(a, c.a.words, c.a.exponent, c.a.sign);
    set_words(b, c.b.words, c.b.exponent, c.b.sign);
    if (c.op > 0) {
      mp_add(r, a, b);
    } else {
      mp_sub(r, a, b);
    }
    EXPECT_EQ(words_of(r), c.want.words);
    EXPECT_EQ(r->exponent, c.want.exponent);
    EXPECT_EQ(r->sign, c.want.sign);
  }
  mp_release(a);
  mp_release(b);
  mp_release(r);
  expect_swapped();
}

TEST_P(AddSubTest, SmallOperandCases) {
  MpNumber* a = number(9);
  MpNumber* r = number(9);
  set_words(a, {500000000}, 0, 1);
  mp_mul_si(r, a, 2);
  EXPECT_EQ(words_of(r), std::vector<std::uint32_t>{1});
  EXPECT_EQ(r->exponent, 1);
  mp_mul_si(r, a, -1);
  EXPECT_EQ(r->sign, -1);
  EXPECT_EQ(words_of(r), std::vector<std::uint32_t>{500000000});
  mp_mul_si(r, a, 0);
  EXPECT_EQ(r->sign, 0);
  EXPECT_EQ(r->len, 0);
  set_words(a, {1}, 0, 1);
  mp_div_si(r, a, 2);
  EXPECT_EQ(words_of(r), std::vector<std::uint32_t>{500000000});
  EXPECT_EQ(r->exponent, -1);
  mp_div_si(r, a, 3);
  EXPECT_EQ(words_of(r), std::vector<std::uint32_t>(3, 333333333));
  EXPECT_EQ(r->exponent, -1);
  mp_div_si(r, a, 0);
  EXPECT_EQ(r->sign, 0);
  EXPECT_EQ(r->len, 0);
  EXPECT_EQ(r->exponent, 0);
  // A divisor above the dividend times the base: the first quotient word
  // lies two places down, and no zero top word is left.
  mp_div_si(r, a, 2000000000);
  EXPECT_EQ(words_of(r), std::vector<std::uint32_t>{500000000});
  EXPECT_EQ(r->exponent, -2);
  set_words(a, {12, 34}, 4, -1);
  MpNumber* t = number(9);
  mp_add_si(r, a, -5);
  mp_set_si(t, 5);
  mp_sub(t, a, t);
  EXPECT_EQ(words_of(r), words_of(t));
  EXPECT_EQ(r->exponent, t->exponent);
  EXPECT_EQ(r->sign, t->sign);
  mp_release(t);
  mp_release(a);
  mp_release(r);
  expect_swapped();
}

VX_NUMBER_SUITE(AddSubTest);

constexpr Index LONG_DIGITS = 4800000;

// Carries and borrows that run through 500,000 words, across window
// boundaries, in blocks of placed memory or swap files.
class LongCarryTest : public NumberTest {
 protected:
  void SetUp() override {
    NumberTest::SetUp();
    mp_init_params(MP_BASE, LONG_DIGITS, 0);
  }
};

bool all_words_are(const MpNumber* x, std::uint32_t w) {
  Index n;
  Index pos = 0;
  bool same = true;
  std::uint32_t* p = mem_access_window(x->block, x->len, x->start, 0, MP_WINDOW_WORDS, 0, &n);
  while (n > 0) {
    for (Index i = 0; i < n; ++i) same = same && p[i] == w;
    pos += n;
    p = mem_next_window(x->block, p, x->len, x->start, pos, MP_WINDOW_WORDS, 0, &n);
  }
  mem_release_words(x->block, p);
  return same;
}

TEST_P(LongCarryTest, CarryAndBorrowThroughHalfAMillionWords) {
  const Index n = 500000;
  MpNumber* a = mp_new(LONG_DIGITS);
  MpNumber* one = mp_new(9);
  MpNumber* r = mp_new(LONG_DIGITS);
  set_words(a, std::vector<std::uint32_t>(n, MP_BASE - 1), n - 1, 1);
  mp_set_si(one, 1);
  mp_add(r, a, one);
  EXPECT_EQ(words_of(r), std::vector<std::uint32_t>{1});
  EXPECT_EQ(r->exponent, n);
  mp_sub(a, r, one);
  EXPECT_EQ(a->len, n);
  EXPECT_EQ(a->exponent, n - 1);
  EXPECT_EQ(a->sign, 1);
  EXPECT_TRUE(all_words_are(a, MP_BASE - 1));
  mp_add(a, a, one);
  EXPECT_EQ(words_of(a), std::vector<std::uint32_t>{1});
  EXPECT_EQ(a->exponent, n);
  mp_release(a);
  mp_release(one);
  mp_release(r);
  expect_swapped();
}

// Operands of hundreds of thousands of words at different block indices:
// the windows of operands and result end at different places. The walks
// are the same code in both builds and the 32-bit word kernels are covered
// by the short cases; converting millions of digits under the emulator
// would take minutes, so only the x86-64 build runs this.
#if VX_64BIT
TEST_P(LongCarryTest, WindowedWalksMatchGmp) {
  std::mt19937_64 rng(13);
  MpNumber* x = mp_new(LONG_DIGITS);
  MpNumber* y = mp_new(LONG_DIGITS);
  MpNumber* z = mp_new(LONG_DIGITS);
  int rounds = evict() ? 2 : 4;
  for (int round = 0; round < rounds; ++round) {
    int op = static_cast<int>(rng() % 4);
    Index la = 234000 + static_cast<Index>(rng() % 100000);
    Index lb = rng() % 2 ? 234000 + static_cast<Index>(rng() % 100000)
                       : 1 + static_cast<Index>(rng() % 1000);
    set_words(x, random_words(rng, la), 0, rng() % 2 ? 1 : -1, static_cast<Index>(rng() % 30000));
    set_words(y, random_words(rng, lb), -static_cast<Index>(rng() % 300000), rng() % 2 ? 1 : -1,
              static_cast<Index>(rng() % 30000));
    Index limit = 200000 + static_cast<Index>(rng() % 140000);
    Alias alias = static_cast<Alias>(rng() % 3);
    MpNumber* r = alias == RESULT_IS_A ? x : alias == RESULT_IS_B ? y : z;
    mp_set_precision(r, digits_for_words(limit));
    Index n = static_cast<Index>(rng() % 2000000000) - 1000000000;
    Ref want;
    ref_init(&want);
    switch (op) {
      case 0: ref_sum(&want, x, y, 1, limit); mp_add(r, x, y); break;
      case 1: ref_sum(&want, x, y, -1, limit); mp_sub(r, x, y); break;
      case 2: ref_small(&want, x, n, false, limit); mp_mul_si(r, x, n); break;
      default: ref_small(&want, x, n, true, limit); mp_div_si(r, x, n); break;
    }
    ASSERT_TRUE(same_value(r, &want)) << "round " << round << " op " << op << " alias " << alias;
    ref_clear(&want);
    mp_set_precision(r, LONG_DIGITS);
  }
  mp_release(x);
  mp_release(y);
  mp_release(z);
  expect_swapped();
}
#endif

VX_NUMBER_SUITE(LongCarryTest);

}  // namespace
