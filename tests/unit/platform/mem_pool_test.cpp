/*
 * Tests the pool that keeps the address ranges of freed virtual blocks for reuse. Blocks are
 * created and freed on heap 1, and the tests follow the bytes as they move between resident,
 * pooled and swapped, using the counters in g_mem. Pooled bytes give way before live blocks are
 * swapped out, and shutdown releases them.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/mem_manager.h"
#include "platform/mem_pool.h"
#include "support/mem_fixture.h"

namespace {

constexpr UIndex MIB = UIndex(1) << 20;

using MemPool = MemFixture;

std::uint64_t committed() { return std::uint64_t(g_mem.stats[1].resident) + g_mem.pool_bytes; }

TEST_F(MemPool, AFreedRangeServesTheNextBlockAndIsNotResident) {
  MemBlock* a = mem_block_new(1, 4 * MIB, 0, 0);
  UIndex address = a->store.address;
  mem_block_free(a, 0);
  EXPECT_EQ(g_mem.stats[1].resident, 0u);
  EXPECT_EQ(g_mem.pool_bytes, 4 * MIB);
  MemBlock* b = mem_block_new(1, MIB, 0, 0);
  // The new block is cut from the upper end of the 4 MiB range, so the lower 3 MiB stay pooled in
  // one piece.
  EXPECT_EQ(b->store.address, address + 3 * MIB);
  EXPECT_EQ(g_mem.pool_bytes, 3 * MIB);
  auto* p = static_cast<unsigned char*>(mem_lock(b, MEM_TO_END, 0, MEM_ACCESS_WRITE));
  std::memset(p, 0x5A, MIB);
  mem_unlock(b, p, 0);
  EXPECT_EQ(g_mem.stats[1].resident, MIB);
  EXPECT_EQ(g_mem.stats[1].peak, 4 * MIB);
}

// A stale pointer into a freed block must fault, not write into the
// memory of the block that reuses its pages.
TEST_F(MemPool, PooledPagesCannotBeTouched) {
  MemBlock* b = mem_block_new(1, MIB, 0, 0);
  auto* p = static_cast<volatile unsigned char*>(mem_lock(b, MEM_TO_END, 0, MEM_ACCESS_WRITE));
  p[0] = 1;
  mem_unlock(b, const_cast<unsigned char*>(p), 0);
  mem_block_free(b, 0);
  ASSERT_EQ(g_mem.pool_bytes, MIB);
  // The write happens in a child process, so the expected fault does not end the test run. Default
  // handling lets the signal show in the wait status, and _exit is reached only if the write went
  // through.
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGSEGV, SIG_DFL);
    p[0] = 2;
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
}

// The pooled 4 MiB cannot hold the 6 MiB block, and keeping both would commit 10 MiB, so the old
// range has to go. At the end 3 MiB are resident and 6 MiB pooled, which equals the new peak of 9.
TEST_F(MemPool, ResidentAndPooledBytesStayWithinThePeak) {
  mem_block_free(mem_block_new(1, 4 * MIB, 0, 0), 0);
  MemBlock* larger = mem_block_new(1, 6 * MIB, 0, 0);
  EXPECT_EQ(g_mem.stats[1].peak, 6 * MIB);
  EXPECT_LE(committed(), 6 * MIB);
  mem_block_new(1, 3 * MIB, 0, 0);
  mem_block_free(larger, 0);
  EXPECT_EQ(committed(), 9 * MIB);
}

TEST_F(MemPool, IsGivenBackBeforeAnythingIsEvicted) {
  std::vector<MemBlock*> all, kept;
  for (int i = 0; i < 24; ++i) all.push_back(mem_block_new(1, MIB, 0, 0));
  for (int i = 0; i < 24; ++i) {
    if (i % 2) mem_block_free(all[i], 0); else kept.push_back(all[i]);
  }
  EXPECT_EQ(g_mem.pool_bytes, 12 * MIB);
  // The 12 kept blocks and this one need 28 MiB. With 12 MiB pooled that would be 40, over the 32
  // MiB limit, so the pool shrinks and nothing is swapped. The next 8 MiB make 36, which takes the
  // whole pool and swapping as well.
  MemBlock* big = mem_block_new(1, 16 * MIB, 0, 0);
  EXPECT_EQ(big->store.kind, MEM_STORE_VIRTUAL);
  EXPECT_LE(committed(), g_mem.limit);
  EXPECT_EQ(g_mem.stats[1].swap_bytes, 0u);
  for (MemBlock* b : kept) EXPECT_EQ(b->store.kind, MEM_STORE_VIRTUAL);
  MemBlock* more = mem_block_new(1, 8 * MIB, 0, 0);
  EXPECT_EQ(g_mem.pool_bytes, 0u);
  EXPECT_GT(g_mem.stats[1].swap_bytes, 0u);
  EXPECT_LE(g_mem.stats[1].resident, g_mem.limit);
  mem_block_free(more, 0);
}

TEST_F(MemPool, EvictionAndALowerLimitLeaveNothingPooled) {
  MemBlock* cached = mem_block_new(1, 8 * MIB, 0, MEM_BLOCK_DISCARDABLE);
  MemBlock* plain = mem_block_new(1, 8 * MIB, 0, 0);
  mem_block_free(mem_block_new(1, 8 * MIB, 0, 0), 0);
  mem_swap_out(nullptr, MEM_TO_END, 0);
  EXPECT_EQ(cached->store.kind, MEM_STORE_NONE);
  EXPECT_EQ(plain->store.kind, MEM_STORE_SWAP_FILE);
  // These are the 8 MiB freed earlier; the ranges of the two evicted blocks do not join the pool.
  EXPECT_EQ(g_mem.pool_bytes, 8 * MIB);
  mem_set_limit(UIndex(-1));
  std::vector<MemBlock*> blocks;
  for (int i = 0; i < 6; ++i) blocks.push_back(mem_block_new(1, 8 * MIB, 0, 0));
  for (MemBlock* b : blocks) mem_block_free(b, 0);
  EXPECT_EQ(g_mem.pool_bytes, 48 * MIB);
  mem_set_limit(MEM_MIN_LIMIT);
  EXPECT_EQ(g_mem.pool_bytes, MEM_MIN_LIMIT);
}

// Starts the manager itself instead of using the fixture, so that g_mem can be examined after the
// shutdown. One block is still live and one range pooled at that point.
TEST(MemPoolEnd, ShutdownGivesEveryRangeBack) {
  ASSERT_TRUE(mem_init(0, nullptr));
  mem_block_new(1, 2 * MIB, 0, 0);
  mem_block_free(mem_block_new(1, 3 * MIB, 0, 0), 0);
  mem_shutdown();
  EXPECT_EQ(g_mem.pool, nullptr);
  EXPECT_EQ(g_mem.pool_bytes, 0u);
}

}  // namespace
