/*
 * Checks how numbers get their precision, storage and digit counts, and how word windows are cut
 * from a mantissa. The fixture starts the memory manager before the number parameters and ends
 * them in reverse order. Numbers come from mp_new and go back through mp_release, which keeps the
 * small ones for reuse but not the larger ones. The later tests fill a number with set_words,
 * lowest word first, and read it through mp_digit_count or locked windows.
 */
#include <gtest/gtest.h>

#include <vector>

#include "arith/mp_access.h"
#include "arith/mp_number.h"
#include "number_fixture.h"

namespace {

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(mem_init(0, nullptr), 0);
    mp_init_params(MP_BASE, 100000, MP_CACHE_DIGITS);
  }
  void TearDown() override {
    mp_cleanup();
    mem_shutdown();
  }
};

TEST_F(LifecycleTest, ParametersFollowTheDigits) {
  EXPECT_EQ(g_params.base, MP_BASE);
  EXPECT_EQ(g_params.word_digits, 9);
  // 100000 digits take 11112 words of nine digits, rounded up, plus 2 extra words.
  EXPECT_EQ(g_params.max_words, 11114);
  EXPECT_EQ(g_params.cache_words, 136);
  mp_init_params(MP_BASE, 100000, 0);
  EXPECT_EQ(g_params.cache_words, 0);
}

TEST_F(LifecycleTest, OutOfRangePrecisionsMeanTheLargest) {
  for (Index digits : {Index{0}, Index{-5}, Index{100001}}) {
    MpNumber* x = mp_new(digits);
    EXPECT_EQ(x->prec_digits, 100000) << digits;
    EXPECT_EQ(x->prec_words, 11114) << digits;
    EXPECT_EQ(x->capacity, 11118) << digits;
    mp_set_precision(x, 18);
    EXPECT_EQ(x->prec_words, 4);
    mp_set_precision(x, digits);
    EXPECT_EQ(x->prec_digits, 100000);
    mp_release(x);
  }
}

TEST_F(LifecycleTest, SmallNumbersAreRecycledLastInFirstOut) {
  MpNumber* a = mp_new(1170);
  MpNumber* b = mp_new(5);
  EXPECT_EQ(a->capacity, 136);
  // Five digits need only 3 + 4 = 7 words, but a number small enough for the cache gets the full
  // 136, so that it can later serve a request for 1170 digits.
  EXPECT_EQ(b->capacity, 136);
  EXPECT_EQ(a->block->heap, 0u);
  // 1171 digits take 131 + 2 + 4 = 137 words, one more than cache_words, so this number is not
  // kept on release.
  MpNumber* big = mp_new(1171);
  EXPECT_EQ(big->capacity, 137);
  EXPECT_EQ(big->block->heap, 1u);
  mp_release(big);
  EXPECT_EQ(g_params.free_list, nullptr);
  // Stale values that mp_new has to reset when it hands the number out again.
  a->len = 1;
  a->sign = 1;
  a->exponent = 4;
  mp_release(a);
  mp_release(b);
  MpNumber* c = mp_new(100);
  MpNumber* d = mp_new(1170);
  EXPECT_EQ(c, b);
  EXPECT_EQ(d, a);
  EXPECT_EQ(d->prec_digits, 1170);
  EXPECT_EQ(d->prec_words, 132);
  EXPECT_EQ(d->len, 0);
  EXPECT_EQ(d->sign, 0);
  EXPECT_EQ(d->exponent, 0);
  mp_release(c);
  mp_release(d);
  mp_cache_clear();
  EXPECT_EQ(g_params.free_list, nullptr);
}

TEST_F(LifecycleTest, WithoutCacheDigitsNothingIsRecycled) {
  mp_cleanup();
  mp_init_params(MP_BASE, 100000, 0);
  MpNumber* x = mp_new(1);
  EXPECT_EQ(x->prec_words, 3);
  EXPECT_EQ(x->capacity, 7);
  EXPECT_EQ(x->block->heap, 1u);
  mp_release(x);
  EXPECT_EQ(g_params.free_list, nullptr);
}

TEST_F(LifecycleTest, SwapKeepsTheLinks) {
  MpNumber* a = mp_new(1171);
  MpNumber* b = mp_new(9);
  // The links stay with each structure while block, capacity and sign change places.
  MpNumber* link_a = a->next;
  MpNumber* link_b = b->next;
  MemBlock* block_a = a->block;
  a->sign = -1;
  mp_swap(a, b);
  EXPECT_EQ(a->next, link_a);
  EXPECT_EQ(b->next, link_b);
  EXPECT_EQ(b->block, block_a);
  EXPECT_EQ(b->capacity, 137);
  EXPECT_EQ(b->sign, -1);
  EXPECT_EQ(a->capacity, 136);
  mp_negate(b);
  EXPECT_EQ(b->sign, 1);
  mp_negate(b);
  mp_abs(b);
  EXPECT_EQ(b->sign, 1);
  mp_release(a);
  mp_release(b);
}

TEST_F(LifecycleTest, DigitCounts) {
  struct Case {
    std::vector<std::uint32_t> words;
    Index exponent;
    // For 7 at exponent 3, which is 7 * 10^27, the magnitude is 9 * (3 + 1) = 36 digits, and the
    // integer count drops the 8 leading zeros to give 28. For 1200 at exponent -1, which is
    // 0.0000012, the span is the 7 places down to the last non-zero digit.
    Index span, words_kind, magnitude, integer;
  };
  const Case cases[] = {
      {{}, 0, 0, 0, 0, 0},
      {{500000000}, -1, 1, 9, 9, 1},
      {{456789012, 123}, 1, 12, 18, 18, 12},
      {{1200}, 0, 4, 9, 9, 4},
      {{1200}, -1, 7, 9, 9, 1},
      {{7}, 3, 1, 9, 36, 28},
  };
  MpNumber* x = mp_new(50);
  for (const Case& c : cases) {
    set_words(x, c.words, c.exponent, 1);
    EXPECT_EQ(mp_digit_count(x, MP_DIGITS_PRECISION), 50);
    EXPECT_EQ(mp_digit_count(x, 1), 50);
    EXPECT_EQ(mp_digit_count(x, MP_DIGITS_SPAN), c.span) << c.exponent;
    EXPECT_EQ(mp_digit_count(x, MP_DIGITS_WORDS), c.words_kind) << c.exponent;
    EXPECT_EQ(mp_digit_count(x, MP_DIGITS_MAGNITUDE), c.magnitude) << c.exponent;
    EXPECT_EQ(mp_digit_count(x, MP_DIGITS_INTEGER), c.integer) << c.exponent;
  }
  mp_release(x);
}

TEST_F(LifecycleTest, WindowsAreClippedToTheMantissa) {
  struct Case {
    // A positive span runs up from pos, a negative one ends just below it: {10, -4} gives words 6
    // to 9. {-3, 5} covers -3 to 1 and is clipped to words 0 and 1.
    Index pos, span, first, n;
  };
  const Case cases[] = {
      {10, -4, 6, 4}, {18, 5, 18, 2}, {25, 3, 0, 0}, {-3, 5, 0, 2}, {2, -6, 0, 2},
      {0, 20, 0, 20}, {20, -30, 0, 20}, {-5, 3, 0, 0},
  };
  MpNumber* x = mp_new(500);
  std::vector<std::uint32_t> w(20);
  for (Index i = 0; i < 20; ++i) w[i] = static_cast<std::uint32_t>(100 + i);
  set_words(x, w, 0, 1, 7);
  for (const Case& c : cases) {
    Index n = -1;
    Index locks = static_cast<Index>(x->block->locks);
    std::uint32_t* p = mem_access_window(x->block, x->len, x->start, c.pos, c.span, 0, &n);
    EXPECT_EQ(n, c.n) << c.pos << " " << c.span;
    if (c.n > 0) {
      EXPECT_EQ(p[0], 100 + c.first) << c.pos << " " << c.span;
    }
    // Even an empty window takes a lock, so it needs its release too.
    EXPECT_EQ(static_cast<Index>(x->block->locks), locks + 1);
    mp_release_words(x, p);
    EXPECT_EQ(static_cast<Index>(x->block->locks), locks);
  }
  Index n;
  std::uint32_t* p = mem_access_window(x->block, x->len, x->start, 0, 8, 0, &n);
  // Moving on gives up the first window's lock, so the single release below brings the count to 0.
  p = mem_next_window(x->block, p, x->len, x->start, 16, 8, 0, &n);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(p[0], 116u);
  EXPECT_EQ(mem_release_words(x->block, p), x->block);
  EXPECT_EQ(x->block->locks, 0u);
  EXPECT_EQ(mem_get_word(x->block, 7 + 19), 119);
  mp_release(x);
}

}  // namespace
