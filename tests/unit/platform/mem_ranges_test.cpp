/*
 * Checks the list of free address ranges that blocks are cut from and given back to, and the
 * questions answered from it without changing it. The tests drive it through block calls and
 * inspect the shared state in g_mem, either directly or as snapshots from list_entries. Since a
 * freed block stops in the pool first, free_to_list drains the pool where a test depends on the
 * list's shape. Entries run from the highest address down, and neighbours that touch are merged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/mem_manager.h"
#include "platform/mem_pool.h"
#include "platform/mem_ranges.h"
#include "support/mem_fixture.h"

namespace {

constexpr UIndex MIB = UIndex(1) << 20;

using MemRanges = MemFixture;

struct Entry {
  UIndex base, size, flags;
  bool operator==(const Entry& o) const { return base == o.base && size == o.size && flags == o.flags; }
};

std::vector<Entry> list_entries() {
  std::vector<Entry> v;
  for (MemRange* e = g_mem.ranges_high; e; e = e->next) v.push_back({e->base, e->size, e->flags});
  return v;
}

// Blocks placed one below the other from the top of the reserved range.
std::vector<MemBlock*> stack_blocks(int count) {
  std::vector<MemBlock*> blocks;
  for (int i = 0; i < count; ++i) blocks.push_back(mem_block_new(1, MIB, 0, 0));
  return blocks;
}

// Freed ranges first wait committed in the pool; these tests are about
// the list they go back to.
void free_to_list(MemBlock* b) {
  mem_block_free(b, 0);
  mem_pool_drain();
}

TEST_F(MemRanges, PlacementTakesTheTopOfTheBestFit) {
  ASSERT_EQ(list_entries().size(), 1u);
  std::vector<MemBlock*> b = stack_blocks(3);
  EXPECT_EQ(b[0]->store.address, g_mem.max_address - MIB);
  EXPECT_EQ(b[1]->store.address, g_mem.max_address - 2 * MIB);
  EXPECT_EQ(b[2]->store.address, g_mem.max_address - 3 * MIB);
  EXPECT_EQ(g_mem.ranges_high->size, g_mem.max_address - g_mem.min_address - 3 * MIB);
  mem_block_free(b[1], 0);
  MemBlock* small = mem_block_new(1, 600000, 0, 0);
  // 600000 bytes round up to ten 65536-byte units, 655360, and take the top of the 1 MiB hole,
  // leaving 393216 bytes free below.
  EXPECT_EQ(small->store.address, g_mem.max_address - 2 * MIB + (MIB - 655360));
}

TEST_F(MemRanges, OfTwoEqualRangesTheHigherIsUsed) {
  std::vector<MemBlock*> b = stack_blocks(5);
  free_to_list(b[3]);
  free_to_list(b[1]);
  // The two holes and the large remainder; b[2] and b[4], still in use, keep them apart.
  ASSERT_EQ(list_entries().size(), 3u);
  MemBlock* again = mem_block_new(1, MIB, 0, 0);
  EXPECT_EQ(again->store.address, g_mem.max_address - 2 * MIB);
  EXPECT_EQ(list_entries().size(), 2u);
  EXPECT_EQ(g_mem.smallest_range->size, MIB);
}

TEST_F(MemRanges, GivingBackBetweenTwoFreeEntriesLeavesOne) {
  std::vector<MemBlock*> b = stack_blocks(5);
  free_to_list(b[1]);
  free_to_list(b[3]);
  std::vector<Entry> before = list_entries();
  ASSERT_EQ(before.size(), 3u);
  free_to_list(b[2]);
  std::vector<Entry> after = list_entries();
  ASSERT_EQ(after.size(), 2u);
  // b[2] joins the holes on both sides of it: 1 + 1 + 1 MiB, starting at the address b[3] had.
  EXPECT_EQ(after[0], (Entry{g_mem.max_address - 4 * MIB, 3 * MIB, 0}));
  EXPECT_EQ(g_mem.largest_range, g_mem.ranges_low);
  EXPECT_EQ(g_mem.smallest_range, g_mem.ranges_high);
  free_to_list(b[0]);
  free_to_list(b[4]);
  after = list_entries();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0], (Entry{g_mem.min_address, g_mem.max_address - g_mem.min_address, 0}));
}

TEST_F(MemRanges, RebuildFindsWhatIsFree) {
  std::vector<MemBlock*> b = stack_blocks(4);
  free_to_list(b[1]);
  MemBlock* swapped = b[2];
  // b[3] is spared and 1 MiB is asked for, so b[0], created first, goes to the swap file while
  // b[2] stays in memory.
  mem_swap_out(b[3], MIB, 0);
  ASSERT_EQ(swapped->store.kind, MEM_STORE_VIRTUAL);
  ASSERT_EQ(b[0]->store.kind, MEM_STORE_SWAP_FILE);
  void* view = mem_lock(b[0], MEM_TO_END, 0, 0);
  std::vector<Entry> before = list_entries();
  ASSERT_TRUE(mem_ranges_rebuild());
  EXPECT_EQ(list_entries(), before);
  mem_unlock(b[0], view, 0);
}

TEST_F(MemRanges, CanAllocateLeavesTheListAsItWas) {
  std::vector<MemBlock*> b = stack_blocks(24);
  // Frees six blocks (1, 5, 9, 13, 17, 21), leaving 18 MiB resident; under the 32 MiB limit 14
  // more fit without swapping and 15 do not.
  for (int i = 1; i < 24; i += 4) mem_block_free(b[i], 0);
  std::vector<Entry> before = list_entries();
  MemRange* largest = g_mem.largest_range;
  struct Ask {
    UIndex size, count;
    int may_swap, answer;
  };
  const Ask asks[] = {
      {100, 1000, 0, 1},       {MIB, 2, 0, 1},      {MIB, 20, 0, 0},
      {MIB, 20, 1, 1},         {4 * MIB, 4, 1, 1},  {MIB, 40, 1, 0},
      {MIB, 14, 0, 1},         {MIB, 15, 0, 0},
  };
  for (const Ask& a : asks) {
    EXPECT_EQ(mem_can_allocate(1, 0, a.size, 0, a.count, a.may_swap), a.answer)
        << a.size << " x " << a.count << " swap " << a.may_swap;
    EXPECT_EQ(list_entries(), before);
  }
  EXPECT_EQ(mem_can_allocate(0, 0, MIB, 0, 1000, 0), 1);
  EXPECT_EQ(g_mem.largest_range, largest);
}

TEST_F(MemRanges, CanAllocateCountsEvictableBlocksOnlyWhenAllowedToSwap) {
  std::vector<MemBlock*> b = stack_blocks(20);
  void* locked = mem_lock(b[0], 1, 0, 0);
  MemBlock* pinned = mem_block_new(1, 4 * MIB, 0, MEM_BLOCK_PINNED);
  // 20 + 4 MiB are resident, so just 8 of the 12 blocks would fit without evicting.
  EXPECT_EQ(mem_can_allocate(1, 0, MIB, 0, 12, 0), 0);
  EXPECT_EQ(mem_can_allocate(1, 0, MIB, 0, 12, 1), 1);
  // 24 MiB resident of which 5 MiB can not leave: 32 - 5 = 27 one-MiB blocks.
  EXPECT_EQ(mem_can_allocate(1, 0, MIB, 0, 27, 1), 1);
  EXPECT_EQ(mem_can_allocate(1, 0, MIB, 0, 28, 1), 0);
  mem_unlock(b[0], locked, 0);
  mem_block_free(pinned, 0);
}

// Counts and sums that overflow a 32-bit address width.
TEST_F(MemRanges, FitQuestionsSumInSixtyFourBits) {
  constexpr UIndex GIB = UIndex(1) << 30;
  UIndex span = g_mem.max_address - g_mem.min_address;
  // Four more than can fit. For a span of 3 GiB this is 7, and 7 GiB cut to 32 bits is 3 GiB,
  // which would seem to fit.
  UIndex count = static_cast<UIndex>(span / GIB + 4);
  EXPECT_EQ(mem_ranges_count_fit(GIB, count), span / GIB);
  mem_set_limit(UIndex(-1));
  // The limit is out of the way, so address space decides: 5 GiB cut to 32 bits would pass as 1
  // GiB.
  EXPECT_EQ(mem_can_allocate(1, 0, GIB, 0, 5, 0), VX_64BIT ? 1 : 0);
  EXPECT_FALSE(mem_ranges_fit(UIndex(-1) - 100));
  EXPECT_EQ(mem_ranges_count_fit(UIndex(-1) - 100, 3), 0u);
}

}  // namespace
