// The memory manager: lockable blocks on two heaps, large blocks in placed
// virtual memory or in swap files, a memory limit with eviction, and
// per-heap statistics. Every entry may be called from any thread: one
// recursive lock (MemGuard) serialises them.
#pragma once

#include "platform/sys_types.h"

// Storage kinds of a MemStore.
enum : std::int64_t {
  MEM_STORE_NONE = 0,          // discarded, or released
  MEM_STORE_PROCESS_HEAP = 1,  // the process's default heap
  MEM_STORE_PRIVATE_HEAP = 2,  // the manager's own growable heap
  MEM_STORE_VIRTUAL = 3,       // committed memory placed in the reserved range
  MEM_STORE_SWAP_FILE = 4,     // a sparse swap file, addressable only through a view
};

// Flags; each operation reads its own bits.
constexpr UIndex MEM_BLOCK_PINNED = 1;       // creation: never discarded nor swapped
constexpr UIndex MEM_BLOCK_DISCARDABLE = 2;  // creation: contents may be thrown away
constexpr UIndex MEM_ACCESS_WRITE = 4;       // lock: the range will be written
constexpr UIndex MEM_ACCESS_FRESH = 8;       // lock, unlock: old contents of no interest
constexpr UIndex MEM_NO_THROW = 0x10;        // any call: null result instead of a fatal error

// Lock length meaning "to the end of the block".
constexpr UIndex MEM_TO_END = ~UIndex(0);

constexpr UIndex MEM_LARGE_BLOCK = 524256;    // 0x7FFE0, not 512 KiB
constexpr UIndex MEM_PIN_BOUND = 65536;       // smaller blocks are always pinned
constexpr UIndex MEM_MIN_LIMIT = 33554432;    // 32 MiB
constexpr UIndex MEM_GRANULARITY = 65536;     // placement and view granularity
constexpr UIndex MEM_PRIVATE_HEAP_INITIAL = 6291456;

struct MemStore {
  std::int64_t kind;
  UIndex size;           // usable bytes
  UIndex written_start;  // written range of kinds 3 and 4; empty when
  UIndex written_len;    // written_len is 0
  UIndex address;        // kinds 1-3: first usable byte; kind 4: file descriptor
  UIndex shift;          // kinds 1-2: distance back to the heap allocation
};

struct MemBlock {
  MemBlock* older;  // recently-used list, toward the least recently locked
  MemBlock* newer;
  UIndex heap;           // 0 or 1
  UIndex flags;          // MEM_BLOCK_PINNED, MEM_BLOCK_DISCARDABLE
  UIndex header_offset;  // offset of the block's usable range in its store
  UIndex locks;
  MemStore self_store;  // the descriptor's own memory
  MemStore store;       // the data
};

// The lock count of a block changes atomically: the word access of a heap
// block (arith/mp_access.h) counts without taking the manager's lock, and
// two threads may read one number at once.
inline void mem_count_lock(MemBlock* b) { __atomic_add_fetch(&b->locks, 1, __ATOMIC_RELAXED); }
inline void mem_count_unlock(MemBlock* b) { __atomic_sub_fetch(&b->locks, 1, __ATOMIC_RELAXED); }
inline UIndex mem_lock_count(const MemBlock* b) { return __atomic_load_n(&b->locks, __ATOMIC_RELAXED); }

// Swap byte counters are 64-bit in both builds: a 32-bit build may keep
// more than 4 GiB in swap files.
struct MemHeapStats {
  UIndex resident;  // heap and virtual stores, plus mapped swap-file views
  UIndex peak;
  double write_ms;  // unmapping views and writing evicted blocks
  double read_ms;   // mapping views
  std::uint64_t swap_bytes;
  std::uint64_t swap_peak;
};

constexpr UIndex MEM_RANGE_TEMPORARY = 1;

// One entry of the free-range list, in address order.
struct MemRange {
  MemRange* prev;  // toward higher addresses
  MemRange* next;  // toward lower addresses
  UIndex flags;
  UIndex size;
  UIndex base;
};

struct MemView;

// A committed range kept after its block was freed, in address order.
struct MemPoolRange {
  MemPoolRange* next;  // toward higher addresses
  UIndex base;
  UIndex size;
};

constexpr int MEM_SWAP_DIR_CHARS = 264;

struct MemState {
  MemBlock* newest;
  MemBlock* oldest;
  UIndex no_swap;
  // The figures that callers read through mem_state, in this order.
  UIndex total_virtual;
  UIndex avail_phys;
  UIndex limit;
  MemHeapStats stats[2];
  // Placement: the reserved address range and its granularity.
  UIndex granularity;
  UIndex min_address;
  UIndex max_address;
  UIndex volume_flags;
  MemRange* ranges_high;
  MemRange* ranges_low;
  MemRange* largest_range;
  MemRange* smallest_range;
  MemView* views;      // swap-file views currently mapped
  MemPoolRange* pool;  // committed ranges of freed blocks, lowest first
  UIndex pool_bytes;
  UIndex evict_all;    // test switch: evict every unlocked block at each lock
  char swap_dir[MEM_SWAP_DIR_CHARS];
};

extern MemState g_mem;

// Held by every entry below for its whole run, so that two threads may
// create, lock and free blocks side by side. It is recursive, since
// entries call one another. Between two entries another thread's eviction
// may discard any unlocked discardable block, a new one included: a
// caller that must not lose one between its creation and its first lock
// holds a guard across both.
struct MemGuard {
  MemGuard();
  ~MemGuard();
  MemGuard(const MemGuard&) = delete;
  MemGuard& operator=(const MemGuard&) = delete;
};

// limit 0: the available physical memory. swap_dir null: no swap files;
// empty: the current directory. Returns 0 when the manager cannot start.
// The environment variable VX_MEM_EVICT_ALL=1 turns the eviction test
// switch on.
int mem_init(UIndex limit, const char* swap_dir);
// Frees every block, oldest first; no swap file remains afterwards.
void mem_shutdown();

// Returns the previous limit; the new one is at least MEM_MIN_LIMIT.
UIndex mem_set_limit(UIndex limit);
const MemState* mem_state();
// Starts the statistics afresh for work that follows other work: peaks
// from what is held now, swap times from 0. Committed pages kept for
// reuse are given back first, since the report must not show less than
// the process holds.
void mem_reset_stats();

MemBlock* mem_block_new(UIndex heap, UIndex size, UIndex align, UIndex flags);
// Offset 0 of the block is the first header byte; offset header_len lies
// on a multiple of align (align 0 or a power of two).
MemBlock* mem_block_new_with_header(UIndex heap, UIndex header_len, UIndex size, UIndex align,
                                    UIndex flags);
UIndex mem_block_size(const MemBlock* block);

// A lock of length 0 returns null and still needs its unlock.
void* mem_lock(MemBlock* block, UIndex len, UIndex offset, UIndex flags);
MemBlock* mem_unlock(MemBlock* block, void* address, UIndex flags);
void mem_block_free(MemBlock* block, UIndex flags);

// Buffers addressable for their whole life.
void* mem_alloc(UIndex heap, UIndex size, UIndex align);
void mem_free(void* buffer);

// Whether count blocks of that shape would fit, ahead of time.
int mem_can_allocate(int enable, UIndex header_len, UIndex size, UIndex align, UIndex count,
                     int may_swap);

// Evicts unlocked blocks, oldest first, sparing one; returns the bytes freed.
UIndex mem_swap_out(MemBlock* spare, UIndex bytes, UIndex flags);

// The eviction test switch, also settable from tests directly.
void mem_set_evict_all(int on);
