/*
 * Checks word-array multiplication in base 10^9, least significant word first, from single rows up
 * to whole products in memory blocks. Row results are recomputed word by word in wider integers,
 * carrying the quotient upward, while whole products are compared with GMP. The product tests
 * mirror the routine's contract: they cut the exact product to its top words, drop low zeros and
 * compare what is left with the returned length, start and top flag. Generators have fixed seeds,
 * so the round number in a failure message identifies a repeatable case.
 */
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "arith/mant_rows.h"
#include "arith/mul_schoolbook.h"
#include "number_fixture.h"

namespace {

using W = std::vector<std::uint32_t>;

// The rounding mode outlives a test object, so TearDown puts back round-to-nearest for whatever
// runs next in the process.
class RowTest : public ::testing::Test {
 protected:
  void SetUp() override { set_program_fp_mode(); }
  void TearDown() override { std::fesetround(FE_TONEAREST); }
};

TEST_F(RowTest, RowsMatchExactArithmetic) {
  std::mt19937_64 rng(7);
  // A third of the source and destination words come from these extremes, which uniform draws
  // would almost never hit.
  const std::uint32_t edge[] = {0, 1, 999999999, 500000000, 999999998};
  for (int round = 0; round < 400; ++round) {
    Index n = 1 + static_cast<Index>(rng() % 64);
    W src(n), dst(n);
    for (Index i = 0; i < n; ++i) {
      src[i] = rng() % 3 ? static_cast<std::uint32_t>(rng() % MP_BASE) : edge[rng() % 5];
      dst[i] = rng() % 3 ? static_cast<std::uint32_t>(rng() % MP_BASE) : edge[rng() % 5];
    }
    MantCarry w = rng() % 3 ? static_cast<MantCarry>(rng() % MP_BASE) : edge[rng() % 5];
    MantCarry carry = rng() % 2 ? static_cast<MantCarry>(rng() % MP_BASE) : edge[rng() % 5];
    bool add = rng() % 2;
    W out = dst;
    MantCarry got = add ? mant_words_addmul_word(out.data(), src.data(), w, n, carry)
                        : mant_words_mul_word(out.data(), src.data(), w, n, carry);
    // The reference stays below 10^18 even when adding, since (B-1)^2 + 2(B-1) = B^2 - 1, so 64
    // bits suffice and the carry remains below the base.
    std::uint64_t c = carry;
    for (Index i = 0; i < n; ++i) {
      std::uint64_t t = c + static_cast<std::uint64_t>(src[i]) * w + (add ? dst[i] : 0);
      ASSERT_EQ(out[i], t % MP_BASE) << round << " at " << i;
      c = t / MP_BASE;
    }
    ASSERT_EQ(static_cast<std::uint64_t>(got), c) << round;
  }
  std::uint32_t nines = 999999999, out = 7;
  // Largest inputs without an addend: (B-1)(B-1) + (B-1) = (B-1)B, hence word 0 and carry
  // 999999999.
  EXPECT_EQ(mant_words_mul_word(&out, &nines, 999999999, 1, 999999999), 999999999u);
  EXPECT_EQ(out, 0u);
  // In place and one word down, as the small multiplication moves words.
  W row = {5, 6, 7, 8};
  EXPECT_EQ(mant_words_mul_word(row.data(), row.data() + 1, 3, 3, 0), 0u);
  EXPECT_EQ(row, (W{18, 21, 24, 8}));
}

#if VX_64BIT
TEST_F(RowTest, SmallMultiplierRowTakesAnySixtyFourBits) {
  std::mt19937_64 rng(8);
  for (int round = 0; round < 200; ++round) {
    Index n = 1 + static_cast<Index>(rng() % 20);
    W src = random_words(rng, n);
    // The shift varies the multiplier's bit length, down to zero. Starting with a carry below m
    // keeps it there, because (m-1) + (B-1)m = Bm - 1, so the outgoing carry fits 64 bits although
    // the intermediate sum needs 128.
    std::uint64_t m = rng() >> (rng() % 64);
    std::uint64_t carry = m ? rng() % m : 0;
    W out(n);
    std::uint64_t got = mant_words_mul_small(out.data(), src.data(), m, n, carry);
    unsigned __int128 c = carry;
    for (Index i = 0; i < n; ++i) {
      unsigned __int128 t = c + static_cast<unsigned __int128>(src[i]) * m;
      ASSERT_EQ(out[i], static_cast<std::uint32_t>(t % MP_BASE)) << round;
      c = t / MP_BASE;
    }
    ASSERT_EQ(got, static_cast<std::uint64_t>(c)) << round;
  }
}
#endif

TEST(WordsStripLow, SkipsLowZeros) {
  const W w = {0, 0, 4, 0, 5};
  Index len = -1, start = -1;
  // Only zeros below the first nonzero word go: two are skipped, so start is 10 + 2 and the inner
  // zero stays. An all-zero range yields length 0.
  EXPECT_EQ(mant_words_strip_low(w.data(), 5, 10, &len, &start), 3);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(start, 12);
  EXPECT_EQ(mant_words_strip_low(w.data(), 2, 10, &len, &start), 0);
  EXPECT_EQ(len, 0);
}

using SchoolbookTest = NumberTest;

// Products of 1 to 300 words against GMP, cut to a limit, in result blocks
// large enough for the rows and in smaller ones that need a temporary.
TEST_P(SchoolbookTest, ProductsMatchGmp) {
  std::mt19937_64 rng(9);
  MpNumber* a = number(9 * 300);
  MpNumber* b = number(9 * 300);
  int rounds = evict() ? 15 : (VX_64BIT ? 400 : 120);
  for (int round = 0; round < rounds; ++round) {
    Index la = 1 + static_cast<Index>(rng() % 300);
    Index lb = rng() % 4 == 0 ? 1 + static_cast<Index>(rng() % 3) : 1 + static_cast<Index>(rng() % 300);
    bool square = rng() % 8 == 0;
    W wa = random_words(rng, la);
    W wb = random_words(rng, lb);
    set_words(a, wa, 0, 1, static_cast<Index>(rng() % 5));
    set_words(b, wb, 0, 1, static_cast<Index>(rng() % 5));
    MpNumber* bb = square ? a : b;
    Index lbb = square ? la : lb;
    // The limit can exceed the full product length by up to three words, covering the case where
    // nothing is cut.
    Index limit = 1 + static_cast<Index>(rng() % (la + lbb + 3));
    bool small_block = rng() % 3 == 0;
    Index words = small_block ? 1 + static_cast<Index>(rng() % (la + lbb)) : la + lbb;
    if (words < limit && !small_block) words = limit;
    MemBlock* r = mem_block_new(1, 4 * static_cast<UIndex>(evict() ? 140000 : words), 4, 0);
    // The heap may hand out more than was asked for.
    words = static_cast<Index>(mem_block_size(r) / 4);
    evict_others();
    Index len = -1, start = -1;
    Index top = mul_schoolbook(r, limit, a->block, a->len, a->start, bb->block, bb->len, bb->start,
                               &len, &start);
    mpz_t pa, pb;
    mpz_init(pa);
    mpz_init(pb);
    mpz_from_words(pa, wa);
    mpz_from_words(pb, square ? wa : wb);
    mpz_mul(pa, pa, pb);
    W full = words_of_mpz(pa);
    // Padding to la + lbb words makes back() the top position, so 2 x 3 gives {6, 0} and a top
    // flag of 1.
    full.resize(la + lbb, 0);
    ASSERT_EQ(top, full.back() == 0 ? 1 : 0) << round;
    // The tighter of limit and real block size decides. With la 3, lbb 2, top 1, limit 4 and 3
    // words of room, m is 4 and from is 1, leaving words 1 to 3 before low zeros are skipped.
    Index keep = limit < words ? limit : words;
    Index m = la + lbb - top;
    Index from = m - keep > 0 ? m - keep : 0;
    while (full[from] == 0) ++from;
    evict_others();
    ASSERT_EQ(words_of_block(r, len, start), W(full.begin() + from, full.begin() + m))
        << round << " la " << la << " lb " << lbb << " limit " << limit << " words " << words;
    // A block too short for the full product must hold its result from word 0.
    if (words < la + lbb) {
      EXPECT_EQ(start, 0);
    }
    mem_block_free(r, 0);
    mpz_clear(pa);
    mpz_clear(pb);
  }
  mp_release(a);
  mp_release(b);
  expect_swapped();
}

// A zero length must give an empty result even with one block serving as both operands and
// destination. The return value is 2, not the 0 or 1 expected of nonempty products.
TEST_P(SchoolbookTest, EmptyOperandGivesEmptyProduct) {
  MpNumber* a = number(90);
  set_words(a, {3, 4}, 0, 1);
  Index len = -1, start = -1;
  EXPECT_EQ(mul_schoolbook(a->block, 5, a->block, 0, 0, a->block, 2, 0, &len, &start), 2);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(start, 0);
  mp_release(a);
}

VX_NUMBER_SUITE(SchoolbookTest);

}  // namespace
