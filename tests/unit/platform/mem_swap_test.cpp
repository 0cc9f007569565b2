/*
 * Tests how blocks leave memory for the swap file and come back: their contents, the resident and
 * swap counters, and which blocks may go. A block in memory is MEM_STORE_VIRTUAL; eviction turns
 * it into MEM_STORE_SWAP_FILE, or into MEM_STORE_NONE when it is discardable, and a lock of a
 * swapped block then works on a view of its file. MemSwap tests get the manager from the fixture,
 * while MemSwapOff and MemSwapInit call mem_init and mem_shutdown themselves. Locks are paired
 * with unlocks because a locked block can't be evicted.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/mem_manager.h"
#include "platform/mem_store.h"
#include "platform/mem_swap.h"
#include "platform/sys_thread.h"
#include "support/child.h"
#include "support/mem_fixture.h"

namespace {

constexpr UIndex MIB = UIndex(1) << 20;

using MemSwap = MemFixture;

unsigned char pattern(UIndex block, UIndex i) {
  // The block number makes blocks differ, and i >> 9 breaks the 256-byte period of i * 7, so a
  // misplaced page is noticed: in block 0, byte 0 is 0 and byte 4096 is 8.
  return static_cast<unsigned char>((block * 131 + i * 7 + (i >> 9)) & 0xFF);
}

// The block returned is still in memory; a test that wants it in the swap file has to evict it.
MemBlock* swapped_block(UIndex size) {
  MemBlock* b = mem_block_new(1, size, 0, 0);
  EXPECT_EQ(b->store.kind, MEM_STORE_VIRTUAL);
  return b;
}

void evict_everything() { mem_swap_out(nullptr, MEM_TO_END, 0); }

TEST_F(MemSwap, DataSurvivesEvictionUnderTheLimit) {
  constexpr UIndex COUNT = 48;
  std::vector<MemBlock*> blocks;
  for (UIndex k = 0; k < COUNT; ++k) {
    MemBlock* b = mem_block_new(1, MIB, 0, 0);
    auto* p = static_cast<unsigned char*>(mem_lock(b, MEM_TO_END, 0, MEM_ACCESS_WRITE));
    for (UIndex i = 0; i < MIB; ++i) p[i] = pattern(k, i);
    mem_unlock(b, p, 0);
    blocks.push_back(b);
    EXPECT_LE(mem_state()->stats[1].resident, MEM_MIN_LIMIT);
  }
  const MemHeapStats& s = mem_state()->stats[1];
  EXPECT_GT(s.swap_bytes, 0u);
  EXPECT_GE(s.swap_peak, s.swap_bytes);
  EXPECT_LE(s.peak, MEM_MIN_LIMIT + MIB);
  std::vector<UIndex> order(COUNT);
  for (UIndex k = 0; k < COUNT; ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (UIndex k : order) {
    auto* p = static_cast<const unsigned char*>(mem_lock(blocks[k], MIB, 0, 0));
    UIndex bad = 0;
    for (UIndex i = 0; i < MIB; ++i) bad += p[i] != pattern(k, i);
    EXPECT_EQ(bad, 0u) << "block " << k << " kind " << blocks[k]->store.kind;
    mem_unlock(blocks[k], const_cast<unsigned char*>(p), 0);
  }
  // A block counts as resident or as swapped, not both: with 16 MiB in the swap file, 32 of the 48
  // blocks are resident.
  EXPECT_EQ(s.resident, (COUNT - s.swap_bytes / MIB) * MIB);
}

TEST_F(MemSwap, EvictionKeepsOnlyTheWrittenRange) {
  constexpr UIndex FROM = 200000, LEN = 300000;
  MemBlock* b = swapped_block(MIB);
  auto* p = static_cast<unsigned char*>(mem_lock(b, MEM_TO_END, 0, MEM_ACCESS_WRITE));
  std::memset(p, 0xAA, MIB);
  mem_unlock(b, p, 0);
  // MEM_ACCESS_FRESH with a range gives up the contents outside it, so the 0xAA bytes written
  // before are gone once the block has been evicted.
  p = static_cast<unsigned char*>(
      mem_lock(b, LEN, FROM, MEM_ACCESS_WRITE | MEM_ACCESS_FRESH));
  std::memset(p, 0x55, LEN);
  mem_unlock(b, p, 0);
  MemBlock* untouched = swapped_block(MIB);
  evict_everything();
  ASSERT_EQ(b->store.kind, MEM_STORE_SWAP_FILE);
  ASSERT_EQ(untouched->store.kind, MEM_STORE_SWAP_FILE);
  EXPECT_EQ(mem_state()->stats[1].swap_bytes, 2 * MIB);
  p = static_cast<unsigned char*>(mem_lock(b, MEM_TO_END, 0, 0));
  UIndex bad = 0;
  for (UIndex i = 0; i < MIB; ++i) bad += p[i] != (i >= FROM && i < FROM + LEN ? 0x55 : 0);
  EXPECT_EQ(bad, 0u);
  mem_unlock(b, p, 0);
  p = static_cast<unsigned char*>(mem_lock(untouched, MEM_TO_END, 0, 0));
  EXPECT_EQ(std::count(p, p + MIB, 0), static_cast<std::ptrdiff_t>(MIB));
  mem_unlock(untouched, p, 0);
}

TEST_F(MemSwap, ViewsStartOnTheGranularity) {
  MemBlock* b = swapped_block(MIB);
  auto* whole = static_cast<unsigned char*>(mem_lock(b, MEM_TO_END, 0, MEM_ACCESS_WRITE));
  for (UIndex i = 0; i < MIB; ++i) whole[i] = pattern(3, i);
  mem_unlock(b, whole, 0);
  evict_everything();
  ASSERT_EQ(b->store.kind, MEM_STORE_SWAP_FILE);
  UIndex resident = mem_state()->stats[1].resident;
  // Offset 70000 lies 4464 bytes into the granule at 65536. The view starts at the granule, the
  // returned pointer at the requested byte, and 65536 - 4464 = 61072 bytes are counted as resident
  // while it is open.
  auto* p = static_cast<unsigned char*>(mem_lock(b, 10, 70000, MEM_ACCESS_WRITE));
  EXPECT_EQ(reinterpret_cast<UIndex>(p) % 65536, 4464u);
  EXPECT_EQ(mem_view_size(&b->store, p), 65536u - 4464u);
  EXPECT_EQ(mem_state()->stats[1].resident, resident + 65536 - 4464);
  EXPECT_EQ(p[0], pattern(3, 70000));
  EXPECT_EQ(p[-4464], pattern(3, 65536));
  std::memset(p, 0xEE, 10);
  mem_unlock(b, p, 0);
  EXPECT_EQ(mem_state()->stats[1].resident, resident);
  auto* again = static_cast<unsigned char*>(mem_lock(b, MEM_TO_END, 0, 0));
  EXPECT_EQ(again[69999], pattern(3, 69999));
  EXPECT_EQ(again[70000], 0xEE);
  EXPECT_EQ(again[70010], pattern(3, 70010));
  // A lock of zero bytes returns null yet raises the lock count, so it needs its own unlock with
  // null.
  EXPECT_EQ(mem_lock(b, 0, 5, 0), nullptr);
  EXPECT_EQ(b->locks, 2u);
  mem_unlock(b, nullptr, 0);
  mem_unlock(b, again, 0);
  EXPECT_GE(mem_state()->stats[1].read_ms, 0.0);
}

TEST_F(MemSwap, FreshUnlockOfAViewDropsOnlyTheLockedPages) {
  MemBlock* b = swapped_block(MIB);
  evict_everything();
  ASSERT_EQ(b->store.kind, MEM_STORE_SWAP_FILE);
  auto* p = static_cast<unsigned char*>(mem_lock(b, MEM_TO_END, 0, MEM_ACCESS_WRITE));
  std::memset(p, 0x77, MIB);
  mem_unlock(b, p, 0);
  // Locks bytes 5000 to 14999. Just the 4096-byte page at 8192 to 12287 lies wholly inside, so it
  // alone is zeroed; byte 8191 is in the locked range but shares its page with bytes outside and
  // keeps 0x77.
  p = static_cast<unsigned char*>(mem_lock(b, 10000, 5000, MEM_ACCESS_WRITE));
  mem_unlock(b, p, MEM_ACCESS_FRESH);
  p = static_cast<unsigned char*>(mem_lock(b, MEM_TO_END, 0, 0));
  EXPECT_EQ(p[4999], 0x77);
  EXPECT_EQ(p[8191], 0x77);
  EXPECT_EQ(p[15000], 0x77);
  EXPECT_EQ(p[16384], 0x77);
  EXPECT_EQ(p[8192], 0);
  EXPECT_EQ(p[12287], 0);
  mem_unlock(b, p, 0);
}

TEST_F(MemSwap, DiscardableBlocksGoFirstAndLockAsNullUnderNoThrow) {
  MemBlock* kept = swapped_block(MIB);
  MemBlock* cached = mem_block_new(1, MIB, 128, MEM_BLOCK_DISCARDABLE);
  // kept is the older block, yet the discardable one goes, and without using the swap file.
  EXPECT_EQ(mem_swap_out(nullptr, MIB, 0), MIB);
  EXPECT_EQ(cached->store.kind, MEM_STORE_NONE);
  EXPECT_EQ(kept->store.kind, MEM_STORE_VIRTUAL);
  EXPECT_EQ(mem_lock(cached, MEM_TO_END, 0, MEM_NO_THROW), nullptr);
  EXPECT_EQ(cached->locks, 0u);
  EXPECT_EQ(mem_state()->stats[1].resident, MIB);
  EXPECT_EQ(mem_state()->stats[1].swap_bytes, 0u);
  mem_block_free(cached, 0);
  EXPECT_EQ(mem_state()->stats[1].resident, MIB);
}

TEST_F(MemSwap, LockedPinnedAndSparedBlocksStay) {
  MemBlock* locked = swapped_block(MIB);
  MemBlock* pinned = mem_block_new(1, MIB, 0, MEM_BLOCK_PINNED);
  MemBlock* spared = swapped_block(MIB);
  void* p = mem_lock(locked, 1, 0, 0);
  // One locked byte holds the whole block, so nothing is left to evict until the unlock.
  EXPECT_EQ(mem_swap_out(spared, MEM_TO_END, 0), 0u);
  mem_unlock(locked, p, 0);
  EXPECT_EQ(mem_swap_out(spared, MEM_TO_END, 0), MIB);
  EXPECT_EQ(locked->store.kind, MEM_STORE_SWAP_FILE);
  EXPECT_EQ(pinned->store.kind, MEM_STORE_VIRTUAL);
  EXPECT_EQ(spared->store.kind, MEM_STORE_VIRTUAL);
}

TEST_F(MemSwap, SwapCountersGoPast4GiBInBothBuilds) {
  constexpr UIndex GIB = UIndex(1) << 30;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(mem_block_new(1, GIB, 0, 0)->store.kind, MEM_STORE_SWAP_FILE);
  // The factor is widened first: 5 GiB would wrap to 1 GiB in a 32-bit UIndex, and a 32-bit
  // counter would read the 4 GiB below as 0.
  EXPECT_EQ(mem_state()->stats[1].swap_bytes, 5 * std::uint64_t(GIB));
  EXPECT_EQ(mem_state()->stats[1].swap_peak, 5 * std::uint64_t(GIB));
  mem_block_free(g_mem.oldest, 0);
  EXPECT_EQ(mem_state()->stats[1].swap_bytes, 4 * std::uint64_t(GIB));
  EXPECT_EQ(mem_state()->stats[1].swap_peak, 5 * std::uint64_t(GIB));
}

TEST_F(MemSwap, EvictAllSwitchWritesOutEveryOtherBlockAtEachLock) {
  MemBlock* a = swapped_block(MIB);
  MemBlock* b = swapped_block(MIB);
  mem_set_evict_all(1);
  // With the switch on, locking a evicts b although there is room for both.
  auto* p = static_cast<unsigned char*>(mem_lock(a, MEM_TO_END, 0, MEM_ACCESS_WRITE));
  EXPECT_EQ(a->store.kind, MEM_STORE_VIRTUAL);
  EXPECT_EQ(b->store.kind, MEM_STORE_SWAP_FILE);
  p[0] = 9;
  mem_unlock(a, p, 0);
  void* q = mem_lock(b, 1, 0, 0);
  EXPECT_EQ(a->store.kind, MEM_STORE_SWAP_FILE);
  mem_unlock(b, q, 0);
  p = static_cast<unsigned char*>(mem_lock(a, 1, 0, 0));
  EXPECT_EQ(p[0], 9);
  mem_unlock(a, p, 0);
}

// The size of an unlocked block is read without the manager's lock, as a
// product reads its result's capacity, while the other half of a series
// may be sending the block to a swap file: the size never reads as less
// than the block's, at any instant of the move.
TEST_F(MemSwap, SizeHoldsWhileAnotherThreadSwapsTheBlockOut) {
  const SysThreadFn evict = [](void* done) {
    while (!__atomic_load_n(static_cast<int*>(done), __ATOMIC_RELAXED)) evict_everything();
    return 0;
  };
  // The thread reads this variable until it is set, so the join has to come before the function
  // returns.
  int done = 0;
  SysThread* evictor = sys_thread_start(evict, &done);
  ASSERT_NE(evictor, nullptr);
  int short_reads = 0, moved = 0;
  // An instant of a few instructions per move: many moves to meet one.
  for (int round = 0; round < 40000; ++round) {
    MemBlock* b = mem_block_new(1, MIB, 0, 0);
    // Ends on a short read, on the move, or after 100000000 reads, so a block the other thread
    // does not reach can't hang the test.
    for (long spin = 0; spin < 100000000; ++spin) {
      if (mem_block_size(b) < MIB) {
        ++short_reads;
        break;
      }
      if (__atomic_load_n(&b->store.kind, __ATOMIC_RELAXED) == MEM_STORE_SWAP_FILE) {
        ++moved;
        break;
      }
    }
    mem_block_free(b, 0);
  }
  __atomic_store_n(&done, 1, __ATOMIC_RELAXED);
  sys_thread_join(evictor);
  EXPECT_EQ(short_reads, 0);
  // At least one observed move is needed, or the zero above would say nothing.
  EXPECT_GT(moved, 0);
}

TEST(MemSwapOff, WithoutSwapDirectoryNothingIsEvicted) {
  ASSERT_TRUE(mem_init(MEM_MIN_LIMIT, nullptr));
  MemBlock* cached = mem_block_new(1, MIB, 0, MEM_BLOCK_DISCARDABLE);
  std::vector<MemBlock*> blocks;
  for (int i = 0; i < 40; ++i) blocks.push_back(mem_block_new(1, MIB, 0, 0));
  EXPECT_EQ(mem_swap_out(nullptr, MEM_TO_END, 0), 0u);
  EXPECT_EQ(cached->store.kind, MEM_STORE_VIRTUAL);
  for (MemBlock* b : blocks) EXPECT_EQ(b->store.kind, MEM_STORE_VIRTUAL);
  EXPECT_GT(mem_state()->stats[1].resident, MEM_MIN_LIMIT);
  // The 41 blocks above were granted beyond the limit, but this question is answered by the limit
  // itself.
  EXPECT_EQ(mem_can_allocate(1, 0, MIB, 0, 1, 1), 0);
  mem_shutdown();
}

TEST(MemSwapName, JoinsDirectoryAndBoundsTheBuffer) {
  char buf[40];
  // The number is cut to its low 15 bits: 0x12345 becomes 02345, and 0x7fffffff becomes 07fff. A
  // separator is added unless the directory is empty or ends in one.
  EXPECT_TRUE(mem_swap_file_name(buf, sizeof buf, "", 0x12345));
  EXPECT_STREQ(buf, "vxn02345.tmp");
  EXPECT_TRUE(mem_swap_file_name(buf, sizeof buf, "/tmp", 0x7fffffff));
  EXPECT_STREQ(buf, "/tmp/vxn07fff.tmp");
  EXPECT_TRUE(mem_swap_file_name(buf, sizeof buf, "/tmp/", 10));
  EXPECT_STREQ(buf, "/tmp/vxn0000a.tmp");
  std::string longdir(40, 'd');
  EXPECT_FALSE(mem_swap_file_name(buf, sizeof buf, longdir.c_str(), 1));
  // "/tmp/vxn00001.tmp" has 17 characters, so with its terminator it needs 18.
  EXPECT_FALSE(mem_swap_file_name(buf, 17, "/tmp", 1));
}

TEST(MemSwapInit, OverlongSwapDirectoryIsRefused) {
  // MEM_SWAP_DIR_CHARS counts the terminator, so a path of that length is one too long.
  std::string dir(MEM_SWAP_DIR_CHARS, 'd');
  EXPECT_EQ(mem_init(0, dir.c_str()), 0);
  dir.resize(MEM_SWAP_DIR_CHARS - 1);
  ASSERT_EQ(mem_init(0, dir.c_str()), 1);
  mem_shutdown();
}

TEST(MemSwapInit, NetworkPathsAreNotMadeSparse) {
  ASSERT_TRUE(mem_init(0, "//server/share"));
  EXPECT_EQ(g_mem.volume_flags, 0u);
  mem_shutdown();
  ASSERT_TRUE(mem_init(0, "\\\\server\\share"));
  EXPECT_EQ(g_mem.volume_flags, 0u);
  mem_shutdown();
  ASSERT_TRUE(mem_init(0, "/tmp"));
  EXPECT_EQ(g_mem.volume_flags, MEM_VOLUME_SPARSE);
  mem_shutdown();
}

}  // namespace
