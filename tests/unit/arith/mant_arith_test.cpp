/*
 * Runs the mantissa routines on raw word blocks and checks them against hand-worked results or
 * GMP. Words are base 10^9 and lie lowest first. MantFixture places each operand at a chosen start
 * index; the routine under test then writes into a result block capped at a limit of words and
 * reports where the result lies through len and start. A test reads those words back and also
 * checks the returned shift of the top word. With the eviction switch on, blocks pass through swap
 * files between accesses, which expect_swapped confirms at the end of a test.
 */
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "arith/mant_arith.h"
#include "number_fixture.h"
#include "support/child.h"
#include "support/mem_fixture.h"

namespace {

using W = std::vector<std::uint32_t>;
using MantTest = NumberTest;

// Operand blocks of the tests: words placed at a start index.
struct Mant {
  // Borrowed: the MantFixture that made the block frees it, so a Mant must not outlive its
  // fixture.
  MemBlock* block;
  Index len;
  Index start;
};

// Owns the blocks it hands out, operands and results alike, and frees them together when the test
// ends. Blocks made in a case loop therefore pile up until then.
class MantFixture {
 public:
  explicit MantFixture(bool large) : large_(large) {}
  ~MantFixture() {
    for (MemBlock* b : blocks_) mem_block_free(b, 0);
  }
  // Leaves the words below start and the 8 spare words above the operand unwritten, so a result
  // that picked up a neighbouring word would likely differ. An empty operand opens no access and
  // gets len 0 with a real block behind it.
  Mant put(const W& w, Index start = 0) {
    MemBlock* b = block(start + static_cast<Index>(w.size()) + 8);
    if (!w.empty()) {
      std::uint32_t* p = mem_access_words(b, static_cast<Index>(w.size()), start,
                                          MEM_ACCESS_WRITE | MEM_ACCESS_FRESH);
      for (size_t i = 0; i < w.size(); ++i) p[i] = w[i];
      mem_release_words(b, p);
    }
    return Mant{b, static_cast<Index>(w.size()), start};
  }
  MemBlock* block(Index words) {
    // Large mode raises smaller requests to 140,000 words, 560,000 bytes, so even a one-word
    // operand sits in a big block.
    UIndex bytes = 4 * static_cast<UIndex>(large_ && words < 140000 ? 140000 : words);
    MemBlock* b = mem_block_new(1, bytes, 4, 0);
    blocks_.push_back(b);
    return b;
  }

 private:
  bool large_;
  std::vector<MemBlock*> blocks_;
};

W result(MemBlock* r, Index len, Index start) { return words_of_block(r, len, start); }

TEST_P(MantTest, AddAndSubtractCases) {
  MantFixture fx(evict());
  struct Case {
    W a, b;
    // f tells how many words b's top lies below a's top; a negative f puts b higher. With a = {0,
    // 1}, b = {1} and f = 1, b lines up with a's low word, and 10^9 - 1 leaves the single word
    // 999999999.
    Index f, limit;
    bool sub;
    W want;
    // For a sum, ret is 1 when a carry adds a word on top. For a difference it counts the words by
    // which the top sinks below the higher operand's top: {5, 7} - {7} cancels the 7 and returns
    // 1. The sign of order tells which operand was larger, since the difference itself is stored
    // as a magnitude.
    Index ret, order;
  };
  const Case cases[] = {
      {{999999999}, {1}, 0, 5, false, {1}, 1, 0},
      // The sum fills the limit and carries: the lowest word drops.
      {{7, 8, 999999999}, {999999999}, 0, 3, false, {8, 999999998, 1}, 1, 0},
      {{7}, {3}, 3, 3, false, {7}, 0, 0},
      {{7}, {3}, 2, 3, false, {3, 0, 7}, 0, 0},
      {{}, {3, 4}, 1, 3, false, {3, 4}, 0, 0},
      {{5, 7}, {5, 7}, 0, 4, true, {}, 2, 0},
      {{0, 1}, {1}, 1, 4, true, {999999999}, 1, 1},
      {{5}, {1}, 2, 4, true, {999999999, 999999999, 4}, 0, 2},
      {{1}, {0, 5}, -2, 4, true, {999999999, 999999999, 4}, 0, -2},
      {{5, 7}, {7}, 0, 4, true, {5}, 1, 1},
      {{}, {3}, 2, 4, true, {3}, 2, -1},
      {{3}, {}, 0, 4, true, {3}, 0, 1},
  };
  for (const Case& c : cases) {
    Mant a = fx.put(c.a, 3);
    Mant b = fx.put(c.b, 1);
    MemBlock* r = fx.block(c.limit + 1);
    // No case expects 99, so an order that mant_sub failed to set shows up as a mismatch.
    Index len = -1, start = -1, order = 99;
    Index ret = c.sub ? mant_sub(r, c.limit, a.block, a.len, a.start, b.block, b.len, b.start,
                                 c.f, &len, &start, &order)
                      : mant_add(r, c.limit, a.block, a.len, a.start, b.block, b.len, b.start,
                                 c.f, &len, &start);
    EXPECT_EQ(result(r, len, start), c.want) << c.a[0] << " f " << c.f;
    EXPECT_EQ(ret, c.ret) << c.f;
    if (c.sub) {
      EXPECT_EQ(order, c.order) << c.f;
    }
  }
  expect_swapped();
}

// Tops are lined up before comparing, so the highest differing word decides: {3, 9} beats {4, 8}
// on 9 against 8, whatever the low words hold. When the shorter operand runs out first, the longer
// one is greater, as with {5, 7} against {7}.
TEST_P(MantTest, CompareFromTheTop) {
  MantFixture fx(evict());
  struct Case {
    W a, b;
    int sign;
  };
  const Case cases[] = {
      {{5, 7}, {7}, 1}, {{7}, {5, 7}, -1}, {{1, 2}, {1, 2}, 0}, {{}, {}, 0},
      {{}, {1}, -1},    {{3, 9}, {4, 8}, 1},
  };
  for (const Case& c : cases) {
    Mant a = fx.put(c.a, 2);
    Mant b = fx.put(c.b);
    Index got = mant_cmp(a.block, a.len, a.start, b.block, b.len, b.start);
    // Only the sign is compared, so the size of a nonzero result is left open.
    EXPECT_EQ((got > 0) - (got < 0), c.sign);
  }
  expect_swapped();
}

// The return value is the number of words the product gains on top, whether or not low words were
// cut. 999999999 x 2 is 1,999999998, so one word becomes two and 1 is returned.
TEST_P(MantTest, SmallFactorCases) {
  MantFixture fx(evict());
  const MantSmall big = ~MantSmall{0};
  struct Case {
    W a;
    MantSmall n;
    Index limit;
    W want;
    Index ret;
  };
  std::vector<Case> cases = {
      {{999999999}, 2, 3, {999999998, 1}, 1},
      {{999999999, 1}, 7, 2, {999999993, 13}, 0},
      {{1, 2, 3}, 1000000000, 3, {1, 2, 3}, 1},
      {{}, 5, 3, {}, 0},
  };
#if VX_64BIT
  // 2^64 - 1 is 18,446744073,709551615 in words, so the one-word operand grows by three. With
  // limit 3 the lowest word, 290448385, drops while the return value stays 3.
  cases.push_back({{999999999}, big, 5, {290448385, 262807541, 446744055, 18}, 3});
  cases.push_back({{999999999}, big, 3, {262807541, 446744055, 18}, 3});
  // A two-word carry over la = limit - 1 words: the top la - 1 product
  // words stay under the carry words.
  cases.push_back({{4, 5, 6}, big, 4, {0, 0, 0}, 2});
#else
  cases.push_back({{999999999}, big, 3, {705032705, 294967290, 4}, 2});
#endif
  for (Case& c : cases) {
#if VX_64BIT
    // Three zeros mark the row whose expected words are computed here; no nonzero product could
    // have them as its answer.
    if (c.want == W{0, 0, 0}) {
      // 6,000000005,000000004 x (2^64 - 1), cut to four words.
      mpz_t v;
      mpz_init_set_str(v, "6000000005000000004", 10);
      mpz_mul_ui(v, v, 0xFFFFFFFFFFFFFFFFul);
      W all = words_of_mpz(v);
      // The full product has five words, two more than the operand, which matches the expected
      // return of 2. The limit of four drops the lowest.
      c.want = W(all.end() - 4, all.end());
      mpz_clear(v);
    }
#endif
    Mant a = fx.put(c.a, 5);
    MemBlock* r = fx.block(c.limit);
    Index len, start;
    Index ret = mant_mul_small(r, c.limit, a.block, a.len, a.start, c.n, &len, &start);
    W got = result(r, len, start);
    EXPECT_EQ(got, c.want) << c.n << " limit " << c.limit;
    EXPECT_EQ(ret, c.ret) << c.n << " limit " << c.limit;
  }
  // Twice this operand is 1,999999999,999999998. Two words fit, so the lowest is dropped and the
  // carry is still returned.
  Mant a = fx.put({999999999, 999999999}, 0);
  MemBlock* r = fx.block(2);
  Index len, start;
  EXPECT_EQ(mant_double(r, 2, a.block, a.len, a.start, &len, &start), 1);
  EXPECT_EQ(result(r, len, start), (W{999999999, 1}));
  expect_swapped();
}

TEST_P(MantTest, DivisionAndHalvingCases) {
  MantFixture fx(evict());
  // Here ret counts the places by which the quotient's top lies below the dividend's top. 1 /
  // 2000000000 is 500000000 x 10^-18, two places down, so ret is 2. The dividend is cut to the
  // limit first, low zero words are not stored, and a zero divisor gives an empty result.
  struct Case {
    W a;
    MantSmall d;  // 2: halving
    Index limit;
    W want;
    Index ret;
  };
  const Case cases[] = {
      {{1}, 3, 4, {333333333, 333333333, 333333333, 333333333}, 1},
      {{1}, 2, 4, {500000000}, 1},
      {{3}, 2, 4, {500000000, 1}, 0},
      {{4}, 2, 4, {2}, 0},
      {{1, 3}, 2, 1, {1}, 0},
      {{}, 2, 4, {}, 0},
      {{7, 7}, 7, 4, {1, 1}, 0},
      {{5}, 0, 4, {}, 0},
      {{1}, 2000000000, 3, {500000000}, 2},
  };
  for (const Case& c : cases) {
    Mant a = fx.put(c.a, 2);
    MemBlock* r = fx.block(c.limit);
    Index len, start;
    Index ret = c.d == 2 ? mant_halve(r, c.limit, a.block, a.len, a.start, &len, &start)
                         : mant_div_small(r, c.limit, a.block, a.len, a.start, c.d, &len, &start);
    EXPECT_EQ(result(r, len, start), c.want) << c.d << " limit " << c.limit;
    EXPECT_EQ(ret, c.ret) << c.d;
    // An empty quotient has no top word; start + len - 1 would then point below the result.
    if (len > 0) {
      EXPECT_NE(mem_get_word(r, start + len - 1), 0);
    }
  }
  expect_swapped();
}

#if VX_64BIT
// Divisors beyond what r * base + word holds in 64 bits.
TEST_P(MantTest, DivisionByAnySixtyFourBitDivisor) {
  MantFixture fx(evict());
  std::mt19937_64 rng(5);
  for (int round = 0; round < (evict() ? 40 : 200); ++round) {
    W words = random_words(rng, 1 + static_cast<Index>(rng() % 40));
    // The shift binds before the or, which forces one bit between 34 and 63. The divisor is thus
    // at least 2^34: never zero, and always above the word base.
    MantSmall d = rng() | (MantSmall{1} << 63) >> (rng() % 30);
    Index limit = 3 + static_cast<Index>(rng() % 40);
    Mant a = fx.put(words, 1);
    MemBlock* r = fx.block(limit);
    Index len, start;
    Index zeros = mant_div_small(r, limit, a.block, a.len, a.start, d, &len, &start);
    mpz_t v, q, dz;
    mpz_init(v);
    mpz_init(q);
    mpz_init(dz);
    // Only the dividend's top limit words count, so the reference must drop the rest before
    // dividing.
    mpz_from_words(v, W(words.end() - (a.len < limit ? a.len : limit), words.end()));
    mpz_import(dz, 1, -1, sizeof d, 0, 0, &d);
    // The quotient's words from the top, limit of them, lined up with the
    // dividend's top word.
    Index extra = limit + 4;
    // Scaling by base^extra turns fraction words into integer ones. A 64-bit divisor has at most
    // three words, so limit + 4 extra words leave the quotient with at least the limit words taken
    // from its top below.
    mpz_ui_pow_ui(q, MP_BASE, static_cast<unsigned long>(extra));
    mpz_mul(v, v, q);
    mpz_tdiv_q(q, v, dz);
    W all = words_of_mpz(q);
    // Removing the scaling gives the quotient's top position counted from the dividend's lowest
    // kept word. For 1 / 2^34, about 5.8 x 10^-11, qtop is -2, and with alen 1 the expected return
    // is 0 - (-2) = 2.
    Index qtop = static_cast<Index>(all.size()) - 1 - extra;  // relative to A's top position
    Index alen = a.len < limit ? a.len : limit;
    EXPECT_EQ(zeros, alen - 1 - qtop) << round;
    W want(all.end() - limit, all.end());
    // The routine stores no low zero words, so they are trimmed here too. The loop ends at the
    // latest on the quotient's nonzero top word.
    Index low = 0;
    while (want[low] == 0) ++low;
    EXPECT_EQ(result(r, len, start), W(want.begin() + low, want.end())) << round;
    mpz_clear(v);
    mpz_clear(q);
    mpz_clear(dz);
  }
}
#endif

TEST_P(MantTest, StripBothEnds) {
  MantFixture fx(evict());
  W w(600, 0);
  w[300] = 5;
  w[301] = 6;
  Mant a = fx.put(w, 4);
  evict_others();
  Index len, start;
  // Stripping low zeros moves start up with the length: 300 zeros go, leaving 300 words from index
  // 4 + 300. Stripping high zeros only shortens the length, to 302, because the low end stays put.
  mant_strip_low(a.block, a.len, a.start, &len, &start);
  EXPECT_EQ(len, 300);
  EXPECT_EQ(start, 304);
  mant_strip_high(a.block, a.len, a.start, &len);
  EXPECT_EQ(len, 302);
  // These 300 words are all zero, so nothing remains.
  mant_strip_low(a.block, 300, 4, &len, &start);
  EXPECT_EQ(len, 0);
  // A copy limited to two words takes the top two of the 302, at indices 304 and 305, and puts
  // them at the block's start.
  EXPECT_EQ(mant_copy(a.block, 2, a.block, 302, 4), 2);
  EXPECT_EQ(result(a.block, 2, 0), (W{5, 6}));
  expect_swapped();
}

// The result block is an operand block: a product sitting high in its
// block and a sum whose other operand has more low words.
TEST_P(MantTest, ResultInAnOperandsBlock) {
  MantFixture fx(evict());
  Mant a = fx.put({1, 2, 3, 4}, 20);
  Index len, start;
  Index ret = mant_div_small(a.block, 6, a.block, a.len, a.start, 7, &len, &start);
  EXPECT_EQ(ret, 1);
  // 4,000000003,000000002,000000001 / 7
  EXPECT_EQ(result(a.block, len, start),
            (W{714285714, 285714285, 714285714, 428571428, 857142857, 571428571}));
  // b begins at index 0 and the sum needs two words below b's lowest, so b's own words have to
  // move up inside the block while they are being added.
  Mant b = fx.put({2, 9}, 0);
  Mant c = fx.put({1, 1, 1}, 2);
  // [9, 2] + [1, 1, 1] one word lower, into b's own block.
  mant_add(b.block, 5, b.block, b.len, b.start, c.block, c.len, c.start, 0 + 1, &len, &start);
  EXPECT_EQ(result(b.block, len, start), (W{1, 1, 3, 9}));
  // Each word is 1, so its halving leaves nothing in place and hands 500000000 to the word below.
  // The quotient therefore starts one place lower.
  EXPECT_EQ(mant_halve(c.block, 3, c.block, c.len, c.start, &len, &start), 1);
  EXPECT_EQ(result(c.block, len, start), (W{500000000, 500000000, 500000000}));
  expect_swapped();
}

VX_NUMBER_SUITE(MantTest);

// A walk in place inside a block in a swap file reads and writes two views
// at unrelated addresses, which a bulk copy cannot tell apart from two
// buffers: the C library for processors without fast string moves copies
// such views backward when their page offsets agree. The block must not
// reach a swap file between the choice of walk and the walk, whichever
// thread evicts it.
TEST(MantInPlace, SwappedResultBlockUnderEitherCopyRoutine) {
  const std::vector<std::string> envs[] = {{}, {"GLIBC_TUNABLES=glibc.cpu.hwcaps=-ERMS"}};
  const std::string dir = mem_make_temp_dir();
  for (const auto& env : envs) {
    // A fresh process is needed for each setting because the C library reads its tunables at
    // program start.
    const ChildResult r = child_run({child_tool_path("in_place_child"), dir}, "", env);
    EXPECT_EQ(r.exit_code, 0) << (env.empty() ? "" : env[0]) << "\n" << r.out << r.err;
    // The child has to report a swap; otherwise its clean exit would say nothing about swapped
    // blocks.
    EXPECT_NE(r.out.find("swapped 1"), std::string::npos) << r.out;
  }
  EXPECT_TRUE(mem_dir_entries(dir).empty());
  mem_remove_dir(dir);
}

}  // namespace
