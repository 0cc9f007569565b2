#include "arith/train_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arith/fft_plan.h"
#include "arith/fft_sizes.h"
#include "arith/mul_fft.h"
#include "arith/mul_spare.h"
#include "arith/train_measure.h"
#include "mul_fixture.h"
#include "platform/sys_ini.h"
#include "tests/support/short_training.h"

using namespace mul_test;

namespace {

constexpr UIndex OLD_LIMIT = UIndex(40) << 20;

Index capacity(Index reals) { return reals * fft_digits_for_reals(reals) / 9; }

bool enabled(const TrainData& t, Index fft_index) {
  return (t.mask[fft_index / 32] >> (fft_index % 32)) & 1;
}

// Whether every enabled size is the one a product of its own capacity
// chooses: no enabled size lies past the top of a digits class, where a
// larger size holds fewer words than a smaller one.
bool every_size_chosen(const TrainData& t) {
  fft_enable_sizes(&t);
  for (Index p = 0; p < g_fft_enabled_count; ++p) {
    FftPlan plan;
    if (fft_plan(9 * capacity(g_fft_enabled[p].reals), &plan) != p) return false;
  }
  return true;
}

// The FFT indexes that a product chooses with every size enabled, from
// the size planned for `digits` digits on.
std::vector<Index> chosen_sizes_from(Index digits) {
  fft_enable_sizes(nullptr);
  std::vector<Index> chosen;
  FftPlan plan;
  for (Index p = fft_plan(digits, &plan), last = -1; p > last;
       last = p, p = fft_plan(plan.reals * plan.digits + 1, &plan))
    chosen.push_back(plan.index);
  return chosen;
}

// A measurement under a lowered scope, on a started memory manager with a
// limit of its own; the scope goes back to the program's afterwards.
class TrainTest : public MulTest {
 protected:
  void SetUp() override {
    set_program_fp_mode();
    swap_dir_ = ::testing::TempDir();
    ASSERT_NE(mem_init(OLD_LIMIT, swap_dir_.c_str()), 0);
    started_ = true;
  }
  void TearDown() override {
    g_train_scope = TRAIN_FULL_SCOPE;
    MulTest::TearDown();
  }
  std::string own_base() const { return "vx_train_run_" + std::to_string(getpid()); }
};

// Products of lengths around every enabled size's capacity up to `most`
// words, and a few short ones around the crossover, against GMP.
void expect_exact_products(const TrainData& t, Index most) {
  std::vector<Index> lengths = {2, 3, 30, 119, 120, 121, 229, 230, 231};
  fft_enable_sizes(&t);
  for (Index p = 0; p < g_fft_enabled_count; p += 7) {
    const Index cap = capacity(g_fft_enabled[p].reals);
    if (cap > most) break;
    for (Index n : {cap - 1, cap, cap + 1, cap + 40}) lengths.push_back(n);
  }
  for (Index n : lengths) {
    if (n < 2) continue;
    const Words a = random_words(n / 2, static_cast<unsigned>(n)), b = nines(n - n / 2);
    EXPECT_TRUE(same_product(check_product(mul_blocks, a, &b, n, n, true))) << n << " words";
  }
}

#if VX_64BIT
// The whole run, shortened only by its scope: every phase and the write
// of the settings file, as -train does them.
TEST_F(TrainTest, ShortRunStoresASoundRecord) {
  g_train_scope = SHORT_TRAINING;
  const std::string base = own_base();
  char path[4096];
  ASSERT_EQ(sys_ini_path(base.c_str(), path, sizeof path), 0);
  std::remove(path);
  TrainData t;
  train_set_defaults(TRAIN_BUILTIN, &t);
  ASSERT_EQ(train_run(&t, base.c_str()), 0);

  EXPECT_EQ(mem_state()->limit, OLD_LIMIT);
  EXPECT_EQ(mul_spare_clear(), 0) << "a spare FFT buffer outlived the run";
  EXPECT_EQ(t.state, UIndex(TRAIN_CUSTOM));
  EXPECT_EQ(t.count, train_count_sizes(t.mask));
  const UIndex crossover = t.xops[TRAIN_XOP_CROSSOVER];
  EXPECT_GE(crossover, 1u);
  EXPECT_LE(crossover, 230u);
  for (Index i : {TRAIN_XOP_FILL, TRAIN_XOP_COPY}) {
    const UIndex limit = t.xops[i];
    EXPECT_TRUE(limit == 0 || limit == 65536 || limit == 131072 || limit == 262144) << limit;
  }
  for (Index k = 0; k < t.count; ++k) EXPECT_GE(t.extra[k], 0) << k;
  EXPECT_TRUE(every_size_chosen(t));
  for (Index index : chosen_sizes_from(SHORT_TRAINING.largest_digits + 1))
    EXPECT_TRUE(enabled(t, index)) << "size " << index << " was not measured";
  EXPECT_TRUE(enabled(t, chosen_sizes_from(TRAIN_FULL_SCOPE.largest_digits).front()));
  TrainData loaded;
  train_set_defaults(TRAIN_BUILTIN, &loaded);
  train_load(&loaded, base.c_str());
  std::remove(path);
  EXPECT_EQ(loaded.state, t.state);
  EXPECT_EQ(std::memcmp(loaded.xops, t.xops, sizeof t.xops), 0);
  EXPECT_EQ(loaded.count, t.count);
  EXPECT_EQ(std::memcmp(loaded.mask, t.mask, sizeof t.mask), 0);
  EXPECT_EQ(std::memcmp(loaded.extra, t.extra, sizeof t.extra[0] * t.count), 0);

  mul_init(MP_BASE, 1000000, 0, 0, &t);
  if (crossover < 230) {
    EXPECT_TRUE(mul_fft_transforms(crossover / 2, crossover - crossover / 2));
  }
  expect_exact_products(t, 60000);
}
#endif

// The size phase alone on a small range, as the emulated build can afford:
// sizes past a class top go everywhere, slower ones only where measured.
TEST_F(TrainTest, SizePhaseClearsOnlyWhatNoProductShouldChoose) {
  g_train_scope = TrainScope{3000, 65536, 1.0};
  TrainData t;
  train_set_defaults(TRAIN_CUSTOM, &t);
  train_measure_fft_sizes(&t);
  EXPECT_EQ(mul_spare_clear(), 0);
  EXPECT_EQ(t.count, train_count_sizes(t.mask));
  EXPECT_TRUE(every_size_chosen(t));
  for (Index index : chosen_sizes_from(3001)) EXPECT_TRUE(enabled(t, index)) << index;
  for (Index k = FFT_SIZE_COUNT; k < 32 * TRAIN_MASK_WORDS; ++k) EXPECT_FALSE(enabled(t, k)) << k;
}

// Records that no training on a sane machine writes, and still every
// product is exact: sizes cleared around each class top, the largest
// extra allowance, and the two ends of the crossover.
TEST_F(TrainTest, OddRecordsKeepProductsExact) {
  TrainData holes;
  train_set_defaults(TRAIN_CUSTOM, &holes);
  for (Index top : {990, 68640, 5018112}) {
    fft_enable_sizes(nullptr);
    const Index p = fft_find_size(top);
    for (Index k = p - 2; k <= p + 3 && k < FFT_SIZE_COUNT; ++k)
      holes.mask[k / 32] &= ~(std::uint32_t(1) << (k % 32));
  }
  holes.count = train_count_sizes(holes.mask);
  TrainData widest = holes;
  for (std::int16_t& e : widest.extra) e = INT16_MAX;
  TrainData low = TRAIN_DEFAULTS, high = TRAIN_DEFAULTS;
  low.xops[TRAIN_XOP_CROSSOVER] = 1;
  high.xops[TRAIN_XOP_CROSSOVER] = 230;
  struct Case {
    const char* name;
    const TrainData* record;
    Index most;
  } cases[] = {{"holes", &holes, VX_64BIT ? 45000 : 6000},
               {"widest extra", &widest, VX_64BIT ? 9000 : 2000},
               {"crossover 1", &low, 3000},
               {"crossover 230", &high, 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mul_init(MP_BASE, 1000000, 0, 0, c.record);
    expect_exact_products(*c.record, c.most);
    mp_cleanup();
  }
}

}  // namespace
