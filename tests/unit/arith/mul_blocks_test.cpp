#include <gtest/gtest.h>

#include <tuple>

#include "arith/fft_driver.h"
#include "arith/fft_sizes.h"
#include "arith/mul_cache.h"
#include "arith/mul_dispatch.h"
#include "arith/mul_fft.h"
#include "arith/mul_flags.h"
#include "arith/mul_karatsuba.h"
#include "arith/mul_merge.h"
#include "arith/mul_spare.h"
#include "arith/mul_split.h"
#include "arith/fft_plan.h"
#include "mul_fixture.h"
#include "platform/sys_thread.h"

using namespace mul_test;

namespace {

constexpr Index BIG = 1 << 30;
constexpr UIndex A_STORE_1 = MUL_A_STORE | (1 << MUL_A_SLOT_SHIFT);
constexpr UIndex A_CACHED_1 = MUL_A_CACHED | (1 << MUL_A_SLOT_SHIFT);
constexpr UIndex B_STORE_2 = MUL_B_STORE | (2 << MUL_B_SLOT_SHIFT);
constexpr UIndex B_CACHED_2 = MUL_B_CACHED | (2 << MUL_B_SLOT_SHIFT);

class MulBlocks : public MulTest {};

// Operands of many shapes through the dispatcher: schoolbook below the
// crossover, the FFT classes above it, results cut by the limit and by a
// result block too small for the whole product (assembled in place).
TEST_F(MulBlocks, ProductsOfEveryLengthClass) {
  start(VX_64BIT ? 3000000 : 400000, TRAIN_DEFAULTS);
  struct Shape {
    Index la, lb;
  };
  std::vector<Shape> shapes = {{1, 1},     {16, 17},   {17, 17},   {40, 3},   {150, 149},
                               {700, 500}, {3000, 2},  {4000, 3500}, {21000, 19000}};
  if (VX_64BIT) shapes.push_back({200000, 130000});
  for (const Shape& s : shapes) {
    Words a = random_words(s.la, static_cast<unsigned>(s.la));
    Words b = random_words(s.lb, static_cast<unsigned>(s.lb + 1));
    a.back() |= 1;
    b.back() |= 1;
    Index n = s.la + s.lb;
    for (Index r_cap : {n + 2, n / 2}) {
      for (Index limit : {n, n / 2 + 1}) {
        EXPECT_TRUE(same_product(check_product(mul_blocks, a, &b, limit, r_cap, true)))
            << s.la << " x " << s.lb << ", block " << r_cap << ", limit " << limit;
        EXPECT_TRUE(same_product(check_product(mul_blocks, a, nullptr, limit, r_cap, true)))
            << s.la << " squared, block " << r_cap << ", limit " << limit;
      }
    }
  }
}

// Products just above a size's capacity go to that size with the excess
// words peeled and added back by rows; below the next smaller size's
// capacity nothing is peeled.
TEST_F(MulBlocks, PeeledProductsAreExact) {
  start(1000000, all_sizes(0, 7));
  for (Index pos : {30, 120, 160, 250}) {
    if (pos + 1 >= g_fft_enabled_count) continue;
    Index reals = g_fft_enabled[pos].reals;
    Index cap = reals * fft_digits_for_reals(reals) / 9;
    for (Index over : {1, 4, 7}) {
      Index n = cap + over;
      for (Index la : {n / 2, n - 9}) {
        Words a = nines(la), b = random_words(n - la, static_cast<unsigned>(over));
        for (Index r_cap : {n, n / 2}) {
          EXPECT_TRUE(same_product(check_product(mul_fft, a, &b, n, r_cap)))
              << "size " << reals << " reals, " << la << " x " << n - la << ", block " << r_cap;
        }
      }
    }
  }
}

// A product beyond the largest enabled size's capacity is peeled by more
// words than the buffer's head holds; with a small result block it must
// still come out whole.
TEST_F(MulBlocks, LargePeelThroughSeparateBlock) {
  TrainData t = all_sizes(0, 0);
  for (std::uint32_t& w : t.mask) w = 0;
  Index largest = -1;
  for (Index i = 0; i < FFT_SIZE_COUNT && largest < 0; ++i)
    if (2 * fft_size_at(i) == 1152) largest = i;
  ASSERT_GE(largest, 1);
  for (Index i : {largest - 1, largest}) t.mask[i / 32] |= 1u << (i % 32);
  t.count = train_count_sizes(t.mask);
  start(100000, t);
  Index n = 1152 * fft_digits_for_reals(1152) / 9 + 40;
  Words a = random_words(n / 2, 7), b = random_words(n - n / 2, 8);
  for (Index r_cap : {n + 1, n - 30, n / 2}) {
    EXPECT_TRUE(same_product(check_product(mul_fft, a, &b, n, r_cap)));
    EXPECT_TRUE(same_product(check_product(mul_fft, a, nullptr, n, r_cap)));
  }
}

// An operand's forward transform in aligned storage.
struct Transformed {
  std::vector<double> store;
  double* data;
};

Transformed transformed(const Words& w, const FftPlan& plan) {
  Transformed t{std::vector<double>(plan.reals + 16), nullptr};
  auto addr = reinterpret_cast<std::uintptr_t>(t.store.data());
  t.data = t.store.data() + ((128 - addr % 128) % 128) / 8;
  Index e = FFT_SPLIT_FUNCS[plan.digits](t.data, w.data(), static_cast<Index>(w.size()));
  for (Index i = e; i < plan.reals; ++i) t.data[i] = 0.0;
  fft_forward(t.data, plan.index);
  return t;
}

// The largest distance from an integer of the inverse-transform outputs
// of a product (a square without b), as the merge sees them.
double product_round_error(const Words& a, const Words* b, const FftPlan& plan) {
  Transformed ta = transformed(a, plan);
  if (b) {
    Transformed tb = transformed(*b, plan);
    fft_pointwise(ta.data, ta.data, tb.data, plan.index);
  } else {
    fft_pointwise(ta.data, ta.data, ta.data, plan.index);
  }
  fft_inverse(ta.data, plan.index);
  return mul_round_error(ta.data, plan.reals);
}

// A hand-edited settings file may hold negative extra words: they count
// as none, also for a product beyond the largest size, whose buffer head
// they size. Empty operands never reach a transform.
// A buffer kept from one product serves the next one of the same shape
// with the first product's values still in it: shorter operands leave
// stale elements above their own, which must not reach the product. The
// cache's clearing hands every kept buffer back.
TEST_F(MulBlocks, KeptBuffersServeLaterProductsOfTheSameShape) {
  start(1000000, all_sizes(34, 0));
  const UIndex before = mem_state()->stats[1].resident;
  Words a = nines(19500), b = nines(18500);
  Words c = random_words(19300, 3), d = random_words(18300, 4);
  FftPlan first, second;
  fft_plan(9 * 38000, &first);
  fft_plan(9 * 37600, &second);
  ASSERT_EQ(first.index, second.index);
  EXPECT_TRUE(same_product(check_product(mul_blocks, a, &b, BIG, 40000)));
  EXPECT_TRUE(same_product(check_product(mul_blocks, c, &d, BIG, 40000)));
  EXPECT_TRUE(same_product(check_product(mul_blocks, a, nullptr, BIG, 40000)));
  EXPECT_TRUE(same_product(check_product(mul_blocks, d, nullptr, BIG, 40000)));
  EXPECT_GT(mem_state()->stats[1].resident, before);
  mul_cache_clear();
  EXPECT_EQ(mem_state()->stats[1].resident, before);
}

TEST_F(MulBlocks, NegativeExtraAndEmptyOperands) {
  TrainData t = all_sizes(0, -5);
  for (std::uint32_t& w : t.mask) w = 0;
  for (Index i : {Index{100}, Index{101}}) t.mask[i / 32] |= 1u << (i % 32);
  t.count = train_count_sizes(t.mask);
  start(100000, t);
  for (Index i = 0; i < t.count; ++i) EXPECT_EQ(g_params.extra[i], 0);
  Index cap = 2 * fft_size_at(101) * fft_digits_for_reals(2 * fft_size_at(101)) / 9;
  Words a = random_words(cap / 2 + 3, 1), b = random_words(cap / 2 + 4, 2);
  EXPECT_TRUE(same_product(check_product(mul_fft, a, &b, BIG, cap / 2)));
  MemBlock* ba = block_of(a);
  MemBlock* r = mem_block_new(1, 400, 4, 0);
  Index len = -1, first = -1;
  EXPECT_EQ(mul_fft(r, BIG, ba, 0, 0, ba, 40, 0, 0, &len, &first), 40);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(mul_blocks(r, BIG, ba, 50, 0, ba, 0, 0, 0, &len, &first), 50);
  EXPECT_EQ(len, 0);
  mem_block_free(r, 0);
  mem_block_free(ba, 0);
}

// All-nines operands filling the largest size of each class of digits
// per element, where the outputs lie farthest from zero: squares and
// products of unequal lengths (which came closer to the margin than
// squares at the former class tops) stay within it, and are exact.
TEST_F(MulBlocks, AllNinesProductsAtTheTopOfEachClass) {
  start(VX_64BIT ? 30000000 : 1000000, all_sizes(0, 0));
  std::vector<Index> tops = {990, 68640};
  if (VX_64BIT) tops.push_back(5018112);
  for (Index reals : tops) {
    Index cap = reals * fft_digits_for_reals(reals) / 9;
    FftPlan plan;
    fft_plan(9 * cap, &plan);
    ASSERT_EQ(plan.reals, reals);
    Words a = nines(cap / 2);
    EXPECT_LE(product_round_error(a, nullptr, plan), MUL_ROUND_MARGIN) << reals << " reals";
    EXPECT_TRUE(same_product(check_product(mul_fft, a, nullptr, BIG, cap + 1)))
        << reals << " reals";
    for (double share : {0.515, 0.54}) {
      const Index la = static_cast<Index>(static_cast<double>(cap) * share);
      Words x = nines(la), y = nines(cap - la);
      EXPECT_LE(product_round_error(x, &y, plan), MUL_ROUND_MARGIN)
          << reals << " reals, " << la << " and " << cap - la << " words";
      EXPECT_TRUE(same_product(check_product(mul_fft, x, &y, BIG, cap + 1)))
          << reals << " reals, " << la << " and " << cap - la << " words";
    }
  }
}

// Every size of the 6- and 5-digit classes keeps the margin, not only
// the largest: the distances do not grow steadily with the size.
TEST_F(MulBlocks, EverySmallSizeKeepsTheMargin) {
  start(1000000, all_sizes(0, 0));
  const Index last = 68640;
  for (Index pos = 0; pos < g_fft_enabled_count && g_fft_enabled[pos].reals <= last; ++pos) {
    Index reals = g_fft_enabled[pos].reals;
    FftPlan plan{0, 0, g_fft_enabled[pos].index, reals, fft_digits_for_reals(reals), 0, 0, 0};
    Index words = reals * plan.digits / 9 / 2;
    if (words == 0) continue;
    EXPECT_LE(product_round_error(nines(words), nullptr, plan), MUL_ROUND_MARGIN)
        << reals << " reals";
  }
}

// The kernel sets and the second thread change nothing in the words.
TEST_F(MulBlocks, KernelSetsAndThreadsAgree) {
  start(1000000, TRAIN_DEFAULTS);
  for (Index n : {Index{4000}, VX_64BIT ? Index{90000} : Index{12000}}) {
    Words a = random_words(n / 2, 3), b = random_words(n - n / 2, 4);
    for (int sse3 : {0, 1}) {
      for (int threads : {0, 1}) {
        fft_configure(sse3 && fft_cpu_has_sse3(), threads);
        EXPECT_TRUE(same_product(check_product(mul_blocks, a, &b, BIG, n)))
            << n << " words, sse3 " << sse3 << ", threads " << threads;
      }
    }
  }
}

// The enabled sizes just below reals and at or just above it.
std::vector<Index> sizes_beside(Index reals) {
  Index below = -1, above = -1;
  for (Index pos = 0; pos < g_fft_enabled_count; ++pos) {
    const Index r = g_fft_enabled[pos].reals;
    if (r < reals) below = pos;
    if (r >= reals && above < 0) above = pos;
  }
  std::vector<Index> out;
  for (Index pos : {below, above})
    if (pos >= 0) out.push_back(g_fft_enabled[pos].reals);
  return out;
}

// Products of sizes just below and above the thresholds of the worker's
// split and merge come out the same with and without the worker, into R
// and assembled in place behind the doubles: random operands, and all-nines
// squares, whose low half carries through a run of words 999999999 that
// the high half gets from carry 0 at the cut.
// One case per threshold and side, so that the emulated build runs them
// side by side.
class MulBlocksThreshold : public MulTest,
                           public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(MulBlocksThreshold, WorkerSplitAndMergeGiveTheSameProduct) {
  start(VX_64BIT ? 3000000 : 1000000, all_sizes(0, 0));
  const Index threshold =
      std::get<0>(GetParam()) == 0 ? MUL_MERGE_THREAD_MIN_REALS : MUL_SPLIT_THREAD_MIN_REALS;
  const std::vector<Index> beside = sizes_beside(threshold);
  const std::size_t side = static_cast<std::size_t>(std::get<1>(GetParam()));
  if (side >= beside.size()) GTEST_SKIP() << "no size on this side of " << threshold;
  const Index reals = beside[side];
  const Index cap = reals * fft_digits_for_reals(reals) / 9;
  const Index m = cap / 2 % 20 == 0 ? cap / 2 - 1 : cap / 2;
  Words a = random_words(m, 5), b = random_words(cap - m, 6);
  for (int threads : {0, 1}) {
    fft_configure(0, threads);
    for (Index r_cap : {2 * m + 1, m}) {
      EXPECT_TRUE(same_product(check_product(mul_fft, a, &b, BIG, r_cap)))
          << reals << " reals, threads " << threads << ", block " << r_cap;
      EXPECT_TRUE(same_product(check_product(mul_fft, nines(m), nullptr, BIG, r_cap)))
          << reals << " reals, nines, threads " << threads << ", block " << r_cap;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(MergeAndSplit, MulBlocksThreshold,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(0, 1)));

class MulCache : public MulTest {
 protected:
  // Operands that live in blocks for the whole test, as numbers do.
  struct Operand {
    Words w;
    MemBlock* block;
  };
  Operand operand(Index n, unsigned seed) {
    Words w = random_words(n, seed);
    w.back() |= 1;
    return Operand{w, block_of(w)};
  }
  Product multiply(const Operand& a, const Operand& b, UIndex flags, Index r_cap) {
    MemBlock* r = mem_block_new(1, 4 * static_cast<UIndex>(r_cap), 4, 0);
    Index len, start;
    Index top = mul_blocks(r, BIG, a.block, static_cast<Index>(a.w.size()), 0, b.block,
                           static_cast<Index>(b.w.size()), 0, flags, &len, &start);
    Product p{read_words(r, len, start), top};
    mem_block_free(r, 0);
    return p;
  }
  void drop(Operand* o) { mem_block_free(o->block, 0); }
};


// A transform kept in a slot serves later products with the same operand
// and gives the same words as a fresh one; the test switch that evicts
// every unlocked block makes the manager discard it, and the product
// transforms afresh.
TEST_F(MulCache, StoredTransformsServeLaterProducts) {
  for (int evict : {0, 1}) {
    start(1000000, TRAIN_DEFAULTS);
    mem_set_evict_all(evict);
    for (Index n : {Index{3000}, VX_64BIT ? Index{40000} : Index{9000}}) {
      Operand x = operand(n, 1), y = operand(n, 2), z = operand(n - 7, 3);
      EXPECT_TRUE(same_product(multiply(x, y, A_STORE_1 | B_STORE_2, 2 * n),
                               expected_product(x.w, y.w, BIG)));
      MemBlock* kept_x = g_mul_slots[1].block;
      ASSERT_NE(kept_x, nullptr);
      ASSERT_NE(g_mul_slots[2].block, nullptr);
      EXPECT_TRUE(same_product(multiply(x, z, A_CACHED_1, 2 * n), expected_product(x.w, z.w, BIG)));
      EXPECT_TRUE(same_product(multiply(z, y, B_CACHED_2, 2 * n), expected_product(z.w, y.w, BIG)));
      // Both cached: no transform is made at all.
      EXPECT_TRUE(same_product(multiply(x, y, A_CACHED_1 | B_CACHED_2, 2 * n),
                               expected_product(x.w, y.w, BIG)));
      EXPECT_EQ(g_mul_slots[1].block, kept_x);
      // A square stores nothing for B.
      mul_cache_clear();
      EXPECT_TRUE(same_product(multiply(x, x, A_STORE_1 | B_STORE_2, 2 * n),
                               expected_product(x.w, x.w, BIG)));
      EXPECT_NE(g_mul_slots[1].block, nullptr);
      EXPECT_EQ(g_mul_slots[2].block, nullptr);
      EXPECT_TRUE(same_product(multiply(x, x, A_CACHED_1, 2 * n), expected_product(x.w, x.w, BIG)));
      mul_cache_clear();
      drop(&x);
      drop(&y);
      drop(&z);
    }
    TearDown();
  }
}

// Two threads multiply side by side, as the halves of a series do, each
// with its own cached transforms and spare buffers. With every lock
// evicting every unlocked block, each thread's eviction throws away the
// other's buffers between any two of its calls, and a third thread
// evicts without pause: a buffer must never be lost between its creation
// and its first lock, and every product stays exact. The buffers are
// large enough to be evictable at all.
TEST_F(MulCache, ThreadsEvictingEachOtherKeepEveryProduct) {
  start(2000000, TRAIN_DEFAULTS);
  mem_set_evict_all(1);
  constexpr Index n = 20000;
  struct Job {
    decltype(this) test;
    Operand x, y;
    Product want_xy, want_xx;
    int wrong;
  };
  auto job = [&](unsigned seed) {
    Job j{this, operand(n, seed), operand(n - 5, seed + 1), {}, {}, 0};
    j.want_xy = expected_product(j.x.w, j.y.w, BIG);
    j.want_xx = expected_product(j.x.w, j.x.w, BIG);
    return j;
  };
  Job jobs[2] = {job(1), job(3)};
  const SysThreadFn multiply = [](void* arg) {
    auto* j = static_cast<Job*>(arg);
    for (int round = 0; round < (VX_64BIT ? 20 : 8); ++round) {
      j->wrong += !same_product(j->test->multiply(j->x, j->y, A_STORE_1 | B_STORE_2, 2 * n),
                                j->want_xy);
      j->wrong += !same_product(j->test->multiply(j->x, j->y, A_CACHED_1 | B_CACHED_2, 2 * n),
                                j->want_xy);
      j->wrong += !same_product(j->test->multiply(j->x, j->x, A_CACHED_1, 2 * n), j->want_xx);
    }
    // A parked thread would keep its transforms and spares out of reach.
    mul_cache_clear();
    mul_spare_clear();
    return 0;
  };
  const SysThreadFn evict = [](void* arg) {
    while (!__atomic_load_n(static_cast<int*>(arg), __ATOMIC_RELAXED))
      mem_swap_out(nullptr, MEM_TO_END, 0);
    return 0;
  };
  int done = 0;
  SysThread* evictor = sys_thread_start(evict, &done);
  SysThread* other = sys_thread_start(multiply, &jobs[0]);
  ASSERT_NE(evictor, nullptr);
  ASSERT_NE(other, nullptr);
  multiply(&jobs[1]);
  sys_thread_join(other);
  __atomic_store_n(&done, 1, __ATOMIC_RELAXED);
  sys_thread_join(evictor);
  for (Job& j : jobs) {
    EXPECT_EQ(j.wrong, 0);
    drop(&j.x);
    drop(&j.y);
  }
}

TEST_F(MulCache, NocacheNeverStores) {
  start(1000000, TRAIN_DEFAULTS, 1);
  Operand x = operand(3000, 1), y = operand(3000, 2);
  EXPECT_TRUE(same_product(multiply(x, y, A_STORE_1 | B_STORE_2, 6000), expected_product(x.w, y.w, BIG)));
  for (const MulCacheSlot& s : g_mul_slots) EXPECT_EQ(s.block, nullptr);
  Index la, lb;
  EXPECT_EQ(mul_cache_fit(nullptr, 3000, x.block, 3000, 0, y.block, 3000, 0, A_CACHED_1, &la, &lb),
            0);
  drop(&x);
  drop(&y);
}

// Products longer than fft_max_words are split by Karatsuba down to
// products one FFT holds: balanced, unbalanced, with a long operand
// against a short one, with zero low halves, and squares.
TEST_F(MulBlocks, KaratsubaAboveTheLongestFft) {
  start(100000, TRAIN_DEFAULTS);
  g_params.fft_max_words = 120;
  struct Case {
    Words a, b;
    bool square;
  };
  Words zero_low = random_words(400, 9);
  for (Index i = 0; i < 200; ++i) zero_low[i] = 0;
  zero_low[0] = 5;
  Words half_zero = random_words(333, 10);
  for (Index i = 0; i < 167; ++i) half_zero[i] = 0;
  std::vector<Case> cases = {
      {random_words(400, 1), random_words(400, 2), false},
      {random_words(401, 3), random_words(150, 4), false},
      {random_words(900, 5), random_words(40, 6), false},
      {zero_low, random_words(390, 7), false},
      {half_zero, half_zero, false},
      {random_words(513, 8), {}, true},
      {half_zero, {}, true},
      {nines(500), nines(499), false},
  };
  for (Case& c : cases) {
    c.a.back() |= 1;
    if (!c.square) c.b.back() |= 1;
    const Words& b = c.square ? c.a : c.b;
    Index n = static_cast<Index>(c.a.size() + b.size());
    for (Index limit : {n, n / 3}) {
      for (Index r_cap : {n, n / 2}) {
        EXPECT_TRUE(
            same_product(check_product(mul_blocks, c.a, c.square ? nullptr : &c.b, limit, r_cap, true)))
            << c.a.size() << " x " << b.size() << ", limit " << limit << ", block " << r_cap;
      }
    }
  }
}

// A product of two numbers of the working length goes by three products of
// half its length, so that its memory stays below the two transform
// buffers that one FFT of the whole length would take.
TEST_F(MulBlocks, WorkingLengthProductsStayBelowTwoFullLengthBuffers) {
  const Index digits = 400000;
  start(digits, TRAIN_DEFAULTS);
  Words a = random_words(digits / 9, 11), b = random_words(digits / 9, 12);
  a.back() |= 1;
  b.back() |= 1;
  const Index n = static_cast<Index>(a.size() + b.size());
  EXPECT_TRUE(same_product(check_product(mul_blocks, a, &b, n, n)));
  FftPlan plan;
  fft_plan(2 * digits, &plan);
  const MemState* m = mem_state();
  EXPECT_LT(m->stats[0].peak + m->stats[1].peak, 2 * 8 * static_cast<UIndex>(plan.reals));
}

// Karatsuba beside the peak of its heap: its temporaries raise the peak.
UIndex g_karatsuba_rise = 0;
Index karatsuba_rise(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b,
                     Index lb, Index sb, UIndex /*flags*/, Index* len, Index* start) {
  const UIndex before = mem_state()->stats[1].peak;
  const Index top = mul_karatsuba_entry(r, limit, a, la, sa, b, lb, sb, len, start);
  g_karatsuba_rise = mem_state()->stats[1].peak - before;
  return top;
}

// A record that enables only the smallest sizes leaves nearly every
// product to Karatsuba. Its halves end at the crossover, where the
// schoolbook rows take over without temporaries, not at products of a
// few words: a million digits of pi took minutes instead of seconds.
TEST_F(MulBlocks, KaratsubaHalvesEndAtTheCrossover) {
  TrainData tiny = all_sizes(34, 0);
  for (std::uint32_t& w : tiny.mask) w = 0;
  tiny.mask[0] = 7;
  tiny.count = train_count_sizes(tiny.mask);
  start(100000, tiny);
  ASSERT_LT(g_params.fft_max_words, 34);
  Words a = random_words(16, 1), b = random_words(17, 2);
  EXPECT_TRUE(same_product(check_product(karatsuba_rise, a, &b, BIG, 40)));
  EXPECT_EQ(g_karatsuba_rise, 0u);
  Words x = random_words(3000, 3), y = random_words(2900, 4);
  EXPECT_TRUE(same_product(check_product(mul_blocks, x, &y, BIG, 5900)));
  EXPECT_TRUE(same_product(check_product(mul_blocks, x, nullptr, BIG, 6000)));
}

TEST_F(MulBlocks, KaratsubaEmptiesTheCache) {
  start(100000, TRAIN_DEFAULTS);
  Words a = random_words(300, 1), b = random_words(300, 2);
  run_product(mul_blocks, a, &b, BIG, 600, A_STORE_1);
  ASSERT_NE(g_mul_slots[1].block, nullptr);
  g_params.fft_max_words = 120;
  EXPECT_TRUE(same_product(check_product(mul_blocks, a, &b, BIG, 600)));
  EXPECT_EQ(g_mul_slots[1].block, nullptr);
}

#if VX_64BIT
// Under the smallest memory limit the FFT buffers of a long product do not
// fit even when unlocked blocks may go to swap files: Karatsuba splits it
// until they do, and the transform cache is left empty.
TEST_F(MulBlocks, KaratsubaWhenTheFftDoesNotFit) {
  start(20000000, TRAIN_DEFAULTS, 0, MEM_MIN_LIMIT);
  Words a = random_words(600000, 1), b = random_words(600000, 2);
  a.back() |= 1;
  b.back() |= 1;
  EXPECT_TRUE(same_product(check_product(mul_blocks, a, &b, BIG, 1200000, false, A_STORE_1)));
  EXPECT_EQ(g_mul_slots[1].block, nullptr);
}

// When the buffers fit only after unlocked blocks go to swap files, the
// FFT runs but neither stores nor reuses transforms.
TEST_F(MulBlocks, NoCacheUseWhenTheFftFitsOnlyBySwapping) {
  start(20000000, TRAIN_DEFAULTS, 0, MEM_MIN_LIMIT);
  Words a = random_words(120000, 1), b = random_words(120000, 2);
  a.back() |= 1;
  b.back() |= 1;
  EXPECT_TRUE(same_product(check_product(mul_blocks, a, &b, BIG, 240000, false, A_STORE_1)));
  EXPECT_NE(g_mul_slots[1].block, nullptr);
  mul_cache_clear();
  MemBlock* filler[3];
  for (MemBlock*& f : filler) {
    f = mem_block_new(1, 7 << 20, 4, 0);
    mem_unlock(f, mem_lock(f, MEM_TO_END, 0, MEM_ACCESS_WRITE), 0);
  }
  EXPECT_TRUE(same_product(check_product(mul_blocks, a, &b, BIG, 240000, false, A_STORE_1)));
  EXPECT_EQ(g_mul_slots[1].block, nullptr);
  for (MemBlock* f : filler) mem_block_free(f, 0);
}
#endif

TEST_F(MulBlocks, PlaceWordsFillsGapsWithZeros) {
  start(1000, TRAIN_DEFAULTS);
  MemBlock* src = block_of({7, 8, 9}, 2);
  MemBlock* r = block_of(Words(10, 0xffffffffu));
  // The source's stored words stand at positions 4, 5, 6 (top 7).
  mul_place_words(r, 1, src, 7, 3, 2, 8, 2);
  EXPECT_EQ(read_words(r, 10, 0), (Words{0xffffffffu, 0, 0, 7, 8, 9, 0, 0, 0, 0xffffffffu}));
  mem_block_free(r, 0);
  mem_block_free(src, 0);
}

}  // namespace
