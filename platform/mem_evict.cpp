#include "platform/mem_evict.h"

#include "platform/mem_pool.h"
#include "platform/mem_ranges.h"
#include "platform/mem_store.h"
#include "platform/mem_swap.h"
#include "platform/sys_main.h"
#include "platform/sys_time.h"

namespace {

bool evictable(const MemBlock* b, const MemBlock* spare) {
  return b != spare && !(b->flags & MEM_BLOCK_PINNED) && mem_lock_count(b) == 0 &&
         b->store.kind == MEM_STORE_VIRTUAL;
}

[[noreturn]] void raise_for(std::uint32_t code, const MemBlock* b, UIndex size) {
  const MemHeapStats& s = g_mem.stats[b->heap];
  sys_raise_mem_error(code, b->heap, size, s.resident, s.peak);
}

bool discard(MemBlock* b, UIndex flags) {
  UIndex n = b->store.size;
  if (!mem_store_release(&b->store)) {
    if (flags & MEM_NO_THROW) return false;
    raise_for(MEM_ERR_RELEASE, b, n);
  }
  g_mem.stats[b->heap].resident -= n;
  return true;
}

// Only the written range reaches the file; the rest of a sparse file
// reads as zeros.
int write_to_swap_file(const MemStore& s) {
  int fd = mem_swap_file_create(s.size);
  if (fd < 0) return -1;
  const void* from = reinterpret_cast<const void*>(s.address + s.written_start);
  if (mem_file_write_at(fd, from, s.written_len, s.written_start) != s.written_len) {
    mem_swap_file_close(fd);
    return -1;
  }
  return fd;
}

void count_swapped(MemBlock* b, UIndex n, double start) {
  MemHeapStats& st = g_mem.stats[b->heap];
  st.resident -= n;
  st.write_ms += sys_time_ms() - start;
  st.swap_bytes += n;
  if (st.swap_bytes > st.swap_peak) st.swap_peak = st.swap_bytes;
}

// Once the file holds the data the block keeps it, even when giving the
// address range back fails: its contents are never lost. The range is
// given back through a copy of the store, since the block's own goes
// straight from the range to the file: its owner may read the block's
// size meanwhile without the manager's lock, on the other thread.
bool swap_to_file(MemBlock* b, UIndex flags) {
  UIndex n = b->store.size;
  double start = sys_time_ms();
  int fd = write_to_swap_file(b->store);
  MemStore range = b->store;
  bool released = fd >= 0 && mem_store_release(&range);
  if (fd >= 0) {
    b->store = {MEM_STORE_SWAP_FILE, n, 0, 0, static_cast<UIndex>(fd), 0};
    count_swapped(b, n, start);
  }
  if (released) return true;
  if (flags & MEM_NO_THROW) return false;
  raise_for(MEM_ERR_SWAP_CREATE, b, n);
}

// One pass from the oldest block on; stops once freed reaches wanted.
bool run_pass(MemBlock* spare, UIndex wanted, UIndex flags, bool discarding, UIndex* freed) {
  for (MemBlock* b = g_mem.oldest; b && *freed < wanted; b = b->newer) {
    if (!evictable(b, spare)) continue;
    bool discardable = (b->flags & MEM_BLOCK_DISCARDABLE) != 0;
    if (discardable != discarding) continue;
    UIndex n = b->store.size;
    if (!(discarding ? discard(b, flags) : swap_to_file(b, flags))) return false;
    *freed += n;
  }
  return true;
}

UIndex excess_over_limit(UIndex n) {
  std::uint64_t total = mem_resident_with(n);
  std::uint64_t over = total > g_mem.limit ? total - g_mem.limit : 0;
  return over > UIndex(-1) ? UIndex(-1) : static_cast<UIndex>(over);
}

}  // namespace

std::uint64_t mem_resident_with(std::uint64_t extra) {
  return std::uint64_t(g_mem.stats[0].resident) + g_mem.stats[1].resident + extra;
}

// The guard is held through the swap-file writes, so another thread's
// memory calls wait for them. That is safe and costs little: a memory
// limit turns the side-by-side series off, so under a limit one thread
// does all the work, and without one blocks go to swap files only once
// physical memory runs out.
UIndex mem_swap_out(MemBlock* spare, UIndex bytes, UIndex flags) {
  const MemGuard guard;
  if (bytes == 0 || g_mem.no_swap) return 0;
  UIndex freed = 0;
  if (run_pass(spare, bytes, flags, true, &freed) && freed < bytes)
    run_pass(spare, bytes, flags, false, &freed);
  return freed;
}

bool mem_make_room(MemBlock* spare, UIndex n) {
  UIndex excess = excess_over_limit(n);
  if (excess && mem_swap_out(spare, excess, 0) < excess) return false;
  // Pooled ranges hold address space that costs nothing to give back.
  while (!mem_ranges_fit(n)) {
    if (g_mem.pool) mem_pool_drain();
    else if (mem_swap_out(spare, MEM_GRANULARITY, 0) < MEM_GRANULARITY) return false;
  }
  return true;
}

int mem_can_allocate(int enable, UIndex header_len, UIndex size, UIndex align, UIndex count,
                     int may_swap) {
  const MemGuard guard;
  if (!enable) return 1;
  UIndex h = align ? (header_len + align - 1) & ~(align - 1) : header_len;
  std::uint64_t b64 = std::uint64_t(size) + h;
  if (b64 < MEM_LARGE_BLOCK) return 1;
  if (b64 > UIndex(-1)) return 0;
  UIndex b = static_cast<UIndex>(b64);
  std::uint64_t r = mem_resident_with(b64 * count);
  bool temps = mem_pool_add_temps();
  bool swappable = false;
  if (r > g_mem.limit) {
    if (!may_swap) {
      if (temps) mem_ranges_coalesce();
      return 0;
    }
    std::uint64_t t = mem_ranges_add_swappable();
    swappable = true;
    if (r - (t < r ? t : r) > g_mem.limit) {
      mem_ranges_coalesce();
      return 0;
    }
  }
  int answer = mem_ranges_count_fit(b, count) >= count;
  if (!answer && may_swap && !swappable) {
    mem_ranges_add_swappable();
    swappable = true;
    answer = mem_ranges_count_fit(b, count) >= count;
  }
  if (temps || swappable) mem_ranges_coalesce();
  return answer;
}
