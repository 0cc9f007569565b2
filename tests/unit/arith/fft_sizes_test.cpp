/*
 * Checks the fixed table of FFT lengths, the list of lengths in use and the planning that searches
 * this list. A mask in a TrainData record picks table entries; fft_enable_sizes turns them into
 * the global g_fft_enabled, and fft_find_size and fft_plan return positions in that list, while
 * p.index is an index into the table. Lengths count complex elements, and reals are twice as many.
 * Because the list is global, each test that searches it sets it first, and a test that narrows it
 * ends with every size enabled again.
 */
#include "arith/fft_sizes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>

#include "arith/fft_plan.h"
#include "arith/train_data.h"

namespace {

bool is_2d(Index i) { return (FFT_SIZES[i] & FFT_SIZE_2D) != 0; }

// Folds each entry, as twice its length plus the 2-D flag, into an FNV-1a style hash, so a changed
// length, kind or order shows up in one number. The 5 by 5 entry goes in as 2 * 25 + 1 = 51.
std::uint64_t table_checksum() {
  std::uint64_t h = 14695981039346656037ull;
  for (Index i = 0; i < FFT_SIZE_COUNT; ++i) {
    h ^= static_cast<std::uint64_t>(fft_size_at(i)) * 2 + (is_2d(i) ? 1 : 0);
    h *= 1099511628211ull;
  }
  return h;
}

// The sample rows pin single entries; the loop then checks the rule for the whole table. A 1-D
// length divides 720720. A 2-D length is the square of a divisor and does not itself divide
// 720720: 25 is 2-D because 720720 holds the factor 5 once, while 16 = 4 * 4 divides it and stays
// 1-D.
TEST(FftSizes, TableFollowsTheSizeRule) {
  struct Row {
    Index index;
    Index n;
    Index side;  // 0 for a 1-D entry
  };
  const Row rows[] = {{0, 1, 0},
                      {15, 16, 0},
                      {21, 25, 5},
                      {148, 1092, 0},
                      {149, 1320, 0},
                      {306, 108900, 330},
                      {307, 144144, 0},
                      {341, 720720, 0},
                      {388, 10732176, 3276},
                      {389, 15681600, 3960},
                      {420, 130873600, 11440}};
  for (const Row& r : rows) {
    EXPECT_EQ(fft_size_at(r.index), r.n) << r.index;
    EXPECT_EQ(is_2d(r.index), r.side != 0) << r.index;
    Index cols = 0, rows_out = 0;
    EXPECT_EQ(fft_shape(r.index, &cols, &rows_out), r.index);
    EXPECT_EQ(cols, r.side ? r.side : r.n) << r.index;
    EXPECT_EQ(rows_out, r.side ? r.side : 1) << r.index;
  }
  Index ones = 0;
  for (Index i = 0; i < FFT_SIZE_COUNT; ++i) {
    const Index n = fft_size_at(i);
    if (i > 0) {
      EXPECT_LT(fft_size_at(i - 1), n) << i;
    }
    Index side = 0;
    fft_shape(i, &side, nullptr);
    if (is_2d(i)) {
      EXPECT_EQ(side * side, n) << i;
      EXPECT_EQ(720720 % side, 0) << i;
      EXPECT_NE(720720 % n, 0) << i;
    } else {
      EXPECT_EQ(720720 % n, 0) << i;
      ++ones;
    }
  }
  EXPECT_EQ(fft_size_at(-1), FFT_SIZE_COUNT);
#if VX_64BIT
  EXPECT_EQ(FFT_SIZE_COUNT, 448);
  // 720720 has 240 divisors, so the rule alone does not fix the table; the count of 233 catches a
  // 1-D entry that is lost or added.
  EXPECT_EQ(ones, 233);
  const Row big[] = {{438, 1073217600, 32760}, {439, 2029052025, 45045}, {447, 8116208100, 90090}};
  for (const Row& r : big) {
    EXPECT_EQ(fft_size_at(r.index), r.n);
    EXPECT_TRUE(is_2d(r.index));
  }
  EXPECT_EQ(fft_size_at(448), 8116208100);
  EXPECT_EQ(fft_size_at(1000000), 8116208100);
  EXPECT_EQ(table_checksum(), 3441147042415067880u);
#else
  EXPECT_EQ(FFT_SIZE_COUNT, 421);
  EXPECT_EQ(ones, 233);
  EXPECT_EQ(fft_size_at(421), 130873600);
  EXPECT_EQ(fft_size_at(1000000), 130873600);
  EXPECT_EQ(table_checksum(), 16835653587233948371u);
#endif
}

TEST(FftSizes, ShapeAcceptsNullPointers) {
  Index cols = 0;
  EXPECT_EQ(fft_shape(341, &cols, nullptr), 341);
  EXPECT_EQ(cols, 720720);
  Index rows = 0;
  EXPECT_EQ(fft_shape(21, nullptr, &rows), 21);
  EXPECT_EQ(rows, 5);
}

// Sets bit k % 32 of word k / 32 for each table index k: 5 and 9 give word 0 the value 0x220. The
// count is stored as given, not taken from the bits, so a test can make the two disagree.
TrainData record_with(Index count, std::initializer_list<Index> bits) {
  TrainData t{};
  t.count = count;
  for (Index k : bits) t.mask[k / 32] |= std::uint32_t(1) << (k % 32);
  return t;
}

TEST(FftEnableSizes, MaskSelectsSizesInOrder) {
  fft_enable_sizes(nullptr);
  EXPECT_EQ(g_fft_enabled_count, FFT_SIZE_COUNT);
  EXPECT_EQ(g_fft_enabled[21].reals, 50);
  EXPECT_EQ(g_fft_enabled[21].index, 21);

  TrainData two = record_with(2, {5, 9});
  fft_enable_sizes(&two);
  EXPECT_EQ(g_fft_enabled_count, 2);
  EXPECT_EQ(g_fft_enabled[0].reals, 12);
  EXPECT_EQ(g_fft_enabled[0].index, 5);
  EXPECT_EQ(g_fft_enabled[1].reals, 20);
  EXPECT_EQ(g_fft_enabled[1].index, 9);

  two.count = 0;  // a count of 0 enables everything
  fft_enable_sizes(&two);
  EXPECT_EQ(g_fft_enabled_count, FFT_SIZE_COUNT);

  fft_enable_sizes(&TRAIN_DEFAULTS);
  EXPECT_EQ(g_fft_enabled_count, TRAIN_DEFAULTS.count);
  EXPECT_EQ(g_fft_enabled_count, VX_64BIT ? 275 : 248);
  EXPECT_EQ(g_fft_enabled[TRAIN_DEFAULTS.count - 1].index, FFT_SIZE_COUNT - 1);
  fft_enable_sizes(nullptr);
}

// A record whose count exceeds its set bits, or with bits beyond the table,
// never makes the table read past its end or enable a size not asked for.
TEST(FftEnableSizes, CountBeyondSetBitsUsesOnlySetBits) {
  // Word 0 ends up as 0xFFFFFFF8 and the other words are all ones, so just the table indices 0 to
  // 2 are off.
  TrainData rec = record_with(2 * FFT_SIZE_COUNT, {3});
  for (Index w = 0; w < TRAIN_MASK_WORDS; ++w) rec.mask[w] |= w == 0 ? 0xFFFFFFF0u : 0xFFFFFFFFu;
  fft_enable_sizes(&rec);
  const Index expected = FFT_SIZE_COUNT - 3;
  ASSERT_EQ(g_fft_enabled_count, expected);
  EXPECT_EQ(g_fft_enabled[0].index, 3);
  EXPECT_EQ(g_fft_enabled[expected - 1].index, FFT_SIZE_COUNT - 1);

  const TrainData none = record_with(5, {});
  fft_enable_sizes(&none);
  EXPECT_EQ(g_fft_enabled_count, FFT_SIZE_COUNT);
}

// Reports a missing length as a non-fatal failure and returns 0, because the fatal ASSERT macros
// need a function returning void.
Index index_of_size(Index n) {
  for (Index k = 0; k < FFT_SIZE_COUNT; ++k)
    if (fft_size_at(k) == n) return k;
  ADD_FAILURE() << "no FFT size " << n;
  return 0;
}

// A mask of the smallest and the largest size once sent a 2,000-digit pi
// into a transform of billions of elements. The sizes in use end at the
// first step of eight times or more; a first size too large for the
// schoolbook rows below it gives way to every size.
TEST(FftEnableSizes, WideStepsEndTheSizesInUse) {
  const Index last = FFT_SIZE_COUNT - 1;
  struct Case {
    const char* name;
    std::initializer_list<Index> sizes;
    // How many of the sizes stay. 10 to 80 is a step of exactly eight and ends the list after two,
    // while 12 to 84 is a step of seven and goes on.
    Index kept;  // 0: every size
  } cases[] = {
      {"smallest and largest", {1, fft_size_at(last)}, 1},
      {"steps below eight", {6, 10, 12, 84, 560}, 5},
      {"a step of eight", {6, 10, 80, 84}, 2},
      {"a step beyond eight", {6, 10, 88}, 2},
      {"first size at the limit", {4095, 4225}, 2},
      {"first size beyond the limit", {4225, 4290}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrainData rec{};
    for (Index n : c.sizes) {
      const Index k = n == fft_size_at(last) ? last : index_of_size(n);
      rec.mask[k / 32] |= std::uint32_t(1) << (k % 32);
    }
    rec.count = train_count_sizes(rec.mask);
    fft_enable_sizes(&rec);
    const Index kept = c.kept > 0 ? c.kept : FFT_SIZE_COUNT;
    ASSERT_EQ(g_fft_enabled_count, kept);
    const Index first = *c.sizes.begin();
    EXPECT_EQ(g_fft_enabled[0].reals, 2 * (c.kept > 0 ? first : 1));
    // 2,000 words need at most 4,500 reals.
    FftPlan p;
    fft_plan(9 * 2000, &p);
    EXPECT_LE(p.reals, 16000);
  }
  fft_enable_sizes(nullptr);
}

// fft_find_size counts reals: 1092 elements hold 2184, and one real more moves on to the next
// entry. Past the largest size the last position comes back, so the result alone does not tell
// whether the request fits.
TEST(FftFindSize, SmallestEnabledSizeLargeEnough) {
  fft_enable_sizes(nullptr);
  EXPECT_EQ(fft_find_size(0), 0);
  EXPECT_EQ(fft_find_size(2), 0);  // N = 1 has 2 reals
  EXPECT_EQ(fft_find_size(3), 1);  // N = 2 has 4
  EXPECT_EQ(fft_find_size(5), 2);
  EXPECT_EQ(fft_find_size(2184), 148);
  EXPECT_EQ(fft_find_size(2185), 149);
  EXPECT_EQ(fft_find_size(2 * fft_size_at(FFT_SIZE_COUNT - 1)), FFT_SIZE_COUNT - 1);
  EXPECT_EQ(fft_find_size(2 * fft_size_at(FFT_SIZE_COUNT - 1) + 1), FFT_SIZE_COUNT - 1);
}

TEST(FftPlan, ChoosesSizeAndDigitsPerElement) {
  fft_enable_sizes(nullptr);
  const Index max_reals = 2 * fft_size_at(FFT_SIZE_COUNT - 1);
  const Index per_element_last = VX_64BIT ? 2 : 3;
  FftPlan p;
  // No digits means no plan: the result is -1 and the chosen size is 0, but the limits are still
  // filled in.
  EXPECT_EQ(fft_plan(0, &p), -1);
  EXPECT_EQ(p.max_reals, max_reals);
  EXPECT_EQ(p.max_digits, per_element_last * max_reals);
  EXPECT_EQ(p.index, 0);
  EXPECT_EQ(p.reals, 0);
  EXPECT_EQ(p.digits, 0);

  // The 6-digit class ends at 990 reals (5,940 product digits).
  const Index top6 = fft_plan(5940, &p);
  EXPECT_EQ(p.reals, 990);
  EXPECT_EQ(p.digits, 6);
  EXPECT_EQ(p.prev_index, g_fft_enabled[top6 - 1].index);
  EXPECT_EQ(p.prev_digits, 6);

  // One digit more needs 1,189 elements of 5 digits: the smallest size
  // that holds them, whose predecessor is too small.
  EXPECT_GT(fft_plan(5941, &p), top6);
  EXPECT_EQ(p.digits, 5);
  EXPECT_GE(p.reals, 1189);
  EXPECT_LT(p.prev_reals, 1189);
  EXPECT_EQ(p.prev_digits, 5);

  EXPECT_EQ(fft_plan(1, &p), 0);
  EXPECT_EQ(p.reals, 2);
  EXPECT_EQ(p.prev_index, 0);
  EXPECT_EQ(p.prev_reals, 0);
  EXPECT_EQ(p.prev_digits, 0);

  // Products of 1, 10 and 100 million digit operands.
  EXPECT_EQ(g_fft_enabled[fft_plan(2000000, &p)].index, 320);
  EXPECT_EQ(p.digits, 4);
  EXPECT_EQ(g_fft_enabled[fft_plan(20000000, &p)].index, 365);
  EXPECT_EQ(p.digits, 4);
  fft_plan(200000000, &p);
  EXPECT_EQ(p.index, 402);
  EXPECT_EQ(p.digits, 3);

  // Beyond the largest size: the largest.
  EXPECT_EQ(fft_plan(std::numeric_limits<Index>::max() / 2, &p), FFT_SIZE_COUNT - 1);
  EXPECT_EQ(p.reals, max_reals);
  EXPECT_EQ(p.digits, per_element_last);
}

TEST(FftPlan, UsesOnlyEnabledSizes) {
  const TrainData two = record_with(2, {5, 9});
  fft_enable_sizes(&two);
  FftPlan p;
  EXPECT_EQ(fft_plan(6 * 12, &p), 0);
  EXPECT_EQ(p.index, 5);
  EXPECT_EQ(p.prev_reals, 0);
  // 72 digits fill 12 reals at 6 digits each; 78 need 13 reals, and the next enabled size has 20,
  // although the table has lengths in between.
  EXPECT_EQ(fft_plan(6 * 13, &p), 1);
  EXPECT_EQ(p.index, 9);
  EXPECT_EQ(p.prev_index, 5);
  EXPECT_EQ(p.prev_reals, 12);
  EXPECT_EQ(p.max_reals, 20);
  fft_enable_sizes(nullptr);
}

}  // namespace
