/*
 * Drives the block manager through its calls and checks the results against the counters and the
 * recently used list in the global g_mem. Blocks are created on heap 0 or 1, locked to get a
 * pointer, unlocked and freed, and the tests look at storage kind, alignment, lock counts and list
 * order on the way. Most tests share MemFixture, whose manager starts at the minimum limit; the
 * last one needs no manager and reads memory figures.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/mem_evict.h"
#include "platform/mem_manager.h"
#include "platform/mem_ranges.h"
#include "platform/mem_store.h"
#include "platform/mem_vm.h"
#include "support/mem_fixture.h"

namespace {

constexpr UIndex MIB = UIndex(1) << 20;

using MemManager = MemFixture;

UIndex addr(const void* p) { return reinterpret_cast<UIndex>(p); }

struct KindCase {
  UIndex heap;
  UIndex size;
  UIndex flags;
  std::int64_t kind;
  UIndex block_flags;
};

// On heap 1 a request of 524256 bytes is the first to get virtual memory, while heap 0 keeps even
// 4 MiB on the process heap. Heap 0 pins blocks below 65536 bytes by itself. Access bits such as
// MEM_ACCESS_WRITE are not kept in the block's flags.
TEST_F(MemManager, StorageKindAndPinningFollowTheSizeBounds) {
  const KindCase cases[] = {
      {1, 524255, 0, MEM_STORE_PRIVATE_HEAP, 0},
      {1, 524256, 0, MEM_STORE_VIRTUAL, 0},
      {0, 4 * MIB, 0, MEM_STORE_PROCESS_HEAP, 0},
      {0, 65535, 0, MEM_STORE_PROCESS_HEAP, MEM_BLOCK_PINNED},
      {0, 65536, 0, MEM_STORE_PROCESS_HEAP, 0},
      {1, 65536, MEM_BLOCK_PINNED, MEM_STORE_PRIVATE_HEAP, MEM_BLOCK_PINNED},
      {1, MIB, MEM_BLOCK_DISCARDABLE | MEM_ACCESS_WRITE, MEM_STORE_VIRTUAL, MEM_BLOCK_DISCARDABLE},
  };
  for (const auto& c : cases) {
    MemBlock* b = mem_block_new(c.heap, c.size, 0, c.flags);
    EXPECT_EQ(b->store.kind, c.kind) << c.size;
    EXPECT_EQ(b->flags, c.block_flags) << c.size;
    EXPECT_GE(mem_block_size(b), c.size);
    EXPECT_EQ(g_mem.stats[c.heap].resident, b->store.size);
    mem_block_free(b, 0);
    EXPECT_EQ(g_mem.stats[c.heap].resident, 0u);
  }
  // The blocks lived one at a time, so the peak is the largest single one.
  EXPECT_EQ(g_mem.stats[1].peak, MIB);
}

struct HeaderCase {
  UIndex heap;
  UIndex header;
  UIndex align;
  UIndex size;
  UIndex offset;
};

// The gap goes before the header so that the data behind it is aligned: a 12-byte header with
// alignment 128 starts at 116 and ends at 128. Lock positions count from the header, so locking at
// c.header yields the data.
TEST_F(MemManager, DataAfterTheHeaderLiesOnTheAlignment) {
  const HeaderCase cases[] = {
      {1, 12, 128, 1000, 116},  {0, 12, 128, 1000, 116}, {1, 12, 128, 2 * MIB, 116},
      {0, 8, 0, 100, 0},        {1, 0, 4, 40, 0},        {0, sizeof(void*), 64, 1, 64 - sizeof(void*)},
  };
  for (const auto& c : cases) {
    MemBlock* b = mem_block_new_with_header(c.heap, c.header, c.size, c.align, 0);
    EXPECT_EQ(b->header_offset, c.offset);
    EXPECT_EQ(mem_block_size(b), b->store.size - c.offset);
    void* data = mem_lock(b, MEM_TO_END, c.header, MEM_ACCESS_WRITE);
    EXPECT_EQ(c.align ? addr(data) % c.align : 0, 0u) << c.header << " " << c.align;
    std::memset(data, 0x5A, c.size);
    mem_unlock(b, data, 0);
    mem_block_free(b, 0);
  }
}

TEST_F(MemManager, LockLengthIsCutToTheRestOfTheBlock) {
  MemBlock* b = mem_block_new(1, 1000, 0, 0);
  UIndex size = mem_block_size(b);
  auto* base = static_cast<char*>(mem_lock(b, MEM_TO_END, 0, 0));
  void* mid = mem_lock(b, MEM_TO_END, 300, 0);
  void* longer = mem_lock(b, size * 2, 300, MEM_ACCESS_WRITE);
  EXPECT_EQ(mid, base + 300);
  EXPECT_EQ(longer, base + 300);
  EXPECT_EQ(b->locks, 3u);
  // A lock of no bytes, or one starting right at the end, returns null but still counts, so it
  // needs its own unlock with null. Past the end the lock fails and counts nothing.
  EXPECT_EQ(mem_lock(b, 0, 10, 0), nullptr);
  EXPECT_EQ(mem_lock(b, MEM_TO_END, size, 0), nullptr);
  EXPECT_EQ(b->locks, 5u);
  void* ends[] = {nullptr, nullptr, longer, mid, base};
  for (void* p : ends) mem_unlock(b, p, 0);
  EXPECT_EQ(b->locks, 0u);
  EXPECT_EQ(mem_lock(b, 10, size + 1, MEM_NO_THROW), nullptr);
  EXPECT_EQ(b->locks, 0u);
  mem_block_free(b, 0);
}

TEST_F(MemManager, LimitHasA32MiBFloorAndReturnsThePrevious) {
  EXPECT_EQ(mem_set_limit(1000), MEM_MIN_LIMIT);
  EXPECT_EQ(g_mem.limit, 33554432u);
  EXPECT_EQ(mem_set_limit(100 * MIB), 33554432u);
  // Zero asks for the available physical memory as the limit, still subject to the floor.
  EXPECT_EQ(mem_set_limit(0), 100 * MIB);
  EXPECT_EQ(g_mem.limit, std::max(g_mem.avail_phys, MEM_MIN_LIMIT));
  EXPECT_GT(mem_state()->total_virtual, 0u);
}

TEST_F(MemManager, AllocBuffersAreAlignedAndFreedWithTheirBlock) {
  std::vector<void*> buffers;
  for (UIndex align : {0u, 8u, 128u, 4096u}) {
    for (UIndex heap : {0u, 1u}) {
      void* p = mem_alloc(heap, 3000, align);
      EXPECT_EQ(align ? addr(p) % align : 0, 0u);
      // The slot just before the buffer holds its block, which is how mem_free needs no more than
      // the pointer. The block stays locked while the buffer is in use.
      EXPECT_EQ(static_cast<MemBlock**>(p)[-1]->locks, 1u);
      std::memset(p, 1, 3000);
      buffers.push_back(p);
    }
  }
  void* big = mem_alloc(1, 32 * MIB, 128);
  EXPECT_EQ(addr(big) % 128, 0u);
  for (void* p : buffers) mem_free(p);
  mem_free(big);
  EXPECT_EQ(g_mem.oldest, nullptr);
  EXPECT_EQ(g_mem.stats[0].resident + g_mem.stats[1].resident, 0u);
}

TEST_F(MemManager, FailedCreationUnderNoThrowLeavesNoBlock) {
  MemBlock* keep = mem_block_new(0, 10, 0, 0);
  // Sizes this close to the top of the range wrap when a header or padding is added: 256 + (max -
  // 100) would come out as 155.
  EXPECT_EQ(mem_block_new(1, UIndex(-1) - 100, 0, MEM_NO_THROW), nullptr);
  EXPECT_EQ(mem_block_new_with_header(1, 256, UIndex(-1) - 100, 256, MEM_NO_THROW), nullptr);
  EXPECT_EQ(g_mem.oldest, keep);
  EXPECT_EQ(g_mem.newest, keep);
  mem_block_free(keep, 0);
}

TEST_F(MemManager, RecentlyUsedListOrdersBlocksByLastLock) {
  MemBlock* a = mem_block_new(0, 10, 0, 0);
  MemBlock* b = mem_block_new(0, 10, 0, 0);
  MemBlock* c = mem_block_new(0, 10, 0, 0);
  mem_unlock(a, mem_lock(a, 4, 0, 0), 0);
  EXPECT_EQ(g_mem.oldest, b);
  EXPECT_EQ(g_mem.newest, a);
  EXPECT_EQ(b->newer, c);
  EXPECT_EQ(c->newer, a);
  // The three blocks are never freed here; the shutdown has to empty the list itself.
  mem_shutdown();
  EXPECT_EQ(g_mem.oldest, nullptr);
  ASSERT_TRUE(mem_init(MEM_MIN_LIMIT, swap_dir.c_str()));
}

// The value is in kB, so 2048 becomes 2048 * 1024 = 2097152 bytes. Without a MemAvailable line the
// result is 0, with no fallback to MemTotal.
TEST(MemFigures, AvailableMemoryComesFromMemAvailable) {
  EXPECT_EQ(mem_vm_parse_meminfo("MemTotal:       16000 kB\nMemFree:  10 kB\n"
                                 "MemAvailable:    2048 kB\nBuffers: 1 kB\n"),
            2097152u);
  EXPECT_EQ(mem_vm_parse_meminfo("MemTotal: 16000 kB\n"), 0u);
  EXPECT_GT(mem_vm_avail_phys(), 0u);
}

}  // namespace
