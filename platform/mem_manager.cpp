/*
 * Hands out memory blocks and keeps the books on them: one list from oldest to newest use, and
 * resident and swap-file totals for each heap. A block is created, locked to get an address,
 * unlocked and freed; while unlocked it may be moved to a swap file or discarded, so an address
 * holds only between mem_lock and mem_unlock. A lock moves the block to the newest end, and
 * eviction starts at the oldest. Calls that change the list or the totals hold one guard, and
 * mem_init must come before them.
 */
#include "platform/mem_manager.h"

#include <cstdlib>
#include <cstring>

#include "platform/mem_evict.h"
#include "platform/mem_pool.h"
#include "platform/mem_ranges.h"
#include "platform/mem_store.h"
#include "platform/mem_swap.h"
#include "platform/mem_vm.h"
#include "platform/sys_lock.h"
#include "platform/sys_main.h"
#include "platform/sys_time.h"

MemState g_mem;

namespace {

// Must be a lock that its holder may take again: mem_shutdown holds it while calling
// mem_block_free, and mem_alloc while calling mem_lock.
SysLock g_mem_lock;

UIndex align_up(UIndex x, UIndex a) { return a == 0 ? x : (x + a - 1) & ~(a - 1); }

void count_resident(UIndex heap, UIndex bytes) {
  MemHeapStats& s = g_mem.stats[heap];
  s.resident += bytes;
  if (s.resident > s.peak) s.peak = s.resident;
  mem_pool_trim(0);
}

void count_store(UIndex heap, const MemStore& store) {
  if (store.kind != MEM_STORE_SWAP_FILE) {
    count_resident(heap, store.size);
    return;
  }
  MemHeapStats& s = g_mem.stats[heap];
  s.swap_bytes += store.size;
  if (s.swap_bytes > s.swap_peak) s.swap_peak = s.swap_bytes;
}

// A block of kind MEM_STORE_NONE was discarded by eviction, which has already taken its bytes off.
void uncount_store(UIndex heap, const MemStore& store) {
  if (store.kind == MEM_STORE_SWAP_FILE)
    g_mem.stats[heap].swap_bytes -= store.size;
  else if (store.kind != MEM_STORE_NONE)
    g_mem.stats[heap].resident -= store.size;
}

[[noreturn]] void raise_error(std::uint32_t code, UIndex heap, UIndex size) {
  sys_raise_mem_error(code, heap, size, g_mem.stats[heap].resident, g_mem.stats[heap].peak);
}

void link_newest(MemBlock* b) {
  b->older = g_mem.newest;
  b->newer = nullptr;
  if (g_mem.newest) g_mem.newest->newer = b;
  g_mem.newest = b;
  if (!g_mem.oldest) g_mem.oldest = b;
}

void unlink_block(MemBlock* b) {
  if (b->older) b->older->newer = b->newer; else g_mem.oldest = b->newer;
  if (b->newer) b->newer->older = b->older; else g_mem.newest = b->older;
}

// Small blocks go to a heap that eviction passes over. A large one gets an address range if the
// pool or eviction makes room; failing that, a block that may be swapped starts out in a swap
// file, while a pinned one still tries for a range.
std::int64_t choose_kind(MemBlock* b, UIndex total) {
  if (b->heap == 0) return MEM_STORE_PROCESS_HEAP;
  if (total < MEM_LARGE_BLOCK) return MEM_STORE_PRIVATE_HEAP;
  bool resident_only = (b->flags & MEM_BLOCK_PINNED) || g_mem.no_swap;
  if (mem_pool_fits(total) || mem_make_room(b, total)) return MEM_STORE_VIRTUAL;
  return resident_only ? MEM_STORE_VIRTUAL : MEM_STORE_SWAP_FILE;
}

MemBlock* new_descriptor(UIndex flags) {
  auto* b = static_cast<MemBlock*>(std::calloc(1, sizeof(MemBlock)));
  if (!b) {
    if (flags & MEM_NO_THROW) return nullptr;
    raise_error(MEM_ERR_ALLOC, 0, sizeof(MemBlock));
  }
  b->self_store = {MEM_STORE_PROCESS_HEAP, sizeof(MemBlock), 0, 0, reinterpret_cast<UIndex>(b), 0};
  return b;
}

bool copy_swap_dir(const char* dir) {
  std::size_t len = std::strlen(dir);
  if (len >= sizeof g_mem.swap_dir) return false;
  std::memcpy(g_mem.swap_dir, dir, len + 1);
  g_mem.volume_flags = mem_volume_flags(dir);
  // The low bits of the clock: the milliseconds since the epoch do not fit
  // an unsigned int.
  std::srand(static_cast<unsigned>(static_cast<std::uint64_t>(sys_time_ms())));
  return true;
}

bool evict_all_requested() {
  const char* e = std::getenv("VX_MEM_EVICT_ALL");
  return e && e[0] == '1' && e[1] == 0;
}

void* lock_swap_file(MemBlock* b, UIndex len, UIndex offset, UIndex flags) {
  mem_make_room(b, len);
  double start = sys_time_ms();
  void* p = mem_store_map(&b->store, len, offset, flags);
  if (p) {
    g_mem.stats[b->heap].read_ms += sys_time_ms() - start;
    // The view's own size is counted, not len, because mem_unlock has only the address and takes
    // off what mem_view_size gives for it.
    count_resident(b->heap, mem_view_size(&b->store, p));
  }
  return p;
}

}  // namespace

MemGuard::MemGuard() { sys_lock(&g_mem_lock); }

MemGuard::~MemGuard() { sys_unlock(&g_mem_lock); }

int mem_init(UIndex limit, const char* swap_dir) {
  const MemGuard guard;
  // Wipes the block list as well, so no block may be alive at this point.
  std::memset(&g_mem, 0, sizeof g_mem);
  g_mem.no_swap = swap_dir == nullptr;
  g_mem.evict_all = evict_all_requested();
  if (swap_dir && !copy_swap_dir(swap_dir)) return 0;
  if (!mem_vm_reserve()) return 0;
  if (!mem_ranges_rebuild()) {
    mem_ranges_free_all();
    mem_vm_unreserve();
    return 0;
  }
  g_mem.total_virtual = mem_vm_total_virtual();
  g_mem.avail_phys = mem_vm_avail_phys();
  // Comes after avail_phys is filled in, since a limit of 0 falls back to it.
  mem_set_limit(limit);
  sys_set_fatal_detail(mem_swap_fatal_detail);
  return 1;
}

void mem_shutdown() {
  // Blocks are freed with flags 0 so that a failure raises an error; a quiet return would leave
  // the same block at the front and the loop would not end.
  const MemGuard guard;
  while (g_mem.oldest) mem_block_free(g_mem.oldest, 0);
  if (!mem_pool_drain()) raise_error(MEM_ERR_RELEASE, 1, 0);
  mem_ranges_free_all();
  while (g_mem.views) {
    MemView* v = g_mem.views;
    g_mem.views = v->next;
    std::free(v);
  }
  mem_vm_unreserve();
  sys_set_fatal_detail(nullptr);
}

// Linux has no working-set quota to set; the limit is enforced by
// eviction alone.
UIndex mem_set_limit(UIndex limit) {
  const MemGuard guard;
  UIndex old = g_mem.limit;
  UIndex next = limit ? limit : g_mem.avail_phys;
  g_mem.limit = next < MEM_MIN_LIMIT ? MEM_MIN_LIMIT : next;
  mem_pool_trim(0);
  return old;
}

const MemState* mem_state() { return &g_mem; }

void mem_reset_stats() {
  const MemGuard guard;
  if (!mem_pool_drain()) raise_error(MEM_ERR_RELEASE, 1, 0);
  for (MemHeapStats& s : g_mem.stats) {
    s.peak = s.resident;
    s.swap_peak = s.swap_bytes;
    s.read_ms = 0;
    s.write_ms = 0;
  }
}

void mem_set_evict_all(int on) { g_mem.evict_all = on != 0; }

MemBlock* mem_block_new(UIndex heap, UIndex size, UIndex align, UIndex flags) {
  return mem_block_new_with_header(heap, 0, size, align, flags);
}

MemBlock* mem_block_new_with_header(UIndex heap, UIndex header_len, UIndex size, UIndex align,
                                    UIndex flags) {
  const MemGuard guard;
  MemBlock* b = new_descriptor(flags);
  if (!b) return nullptr;
  // The header is placed right before the aligned data. With header_len 8 and align 64, head is 64
  // and header_offset 56: offset 0 of the block is byte 56 of the store, and the data starts at
  // byte 64.
  UIndex head = align_up(header_len, align);
  UIndex total = size + head;
  b->header_offset = head - header_len;
  link_newest(b);
  b->heap = heap;
  // Blocks below MEM_PIN_BOUND are pinned whatever the caller asked. choose_kind reads heap and
  // flags, so both are set first.
  b->flags = (flags | (total < MEM_PIN_BOUND ? MEM_BLOCK_PINNED : 0)) & 3;
  // A total below size means the sum wrapped; then nothing is acquired and the failure path below
  // runs.
  bool ok = total >= size && mem_store_acquire(total, align, choose_kind(b, total), &b->store);
  if (ok) {
    count_store(heap, b->store);
    return b;
  }
  unlink_block(b);
  std::free(b);
  if (flags & MEM_NO_THROW) return nullptr;
  raise_error(MEM_ERR_ALLOC, heap, total);
}

UIndex mem_block_size(const MemBlock* block) { return block->store.size - block->header_offset; }

void* mem_lock(MemBlock* block, UIndex len, UIndex offset, UIndex flags) {
  const MemGuard guard;
  if (g_mem.evict_all) mem_swap_out(block, MEM_TO_END, 0);
  UIndex at = offset + block->header_offset;
  // For an offset past the end this wraps; the test below ends such a call before anything is
  // mapped.
  UIndex rest = block->store.size - at;
  if (len > rest) len = rest;
  if (block->store.kind == MEM_STORE_NONE) {
    if (flags & MEM_NO_THROW) return nullptr;
    raise_error(MEM_ERR_DISCARDED, block->heap, len);
  }
  // An offset past the end would address memory the block does not own.
  if (at > block->store.size) {
    if (flags & MEM_NO_THROW) return nullptr;
    raise_error(MEM_ERR_LOCK, block->heap, len);
  }
  void* p = block->store.kind == MEM_STORE_SWAP_FILE ? lock_swap_file(block, len, at, flags)
                                                     : mem_store_map(&block->store, len, at, flags);
  // A null for a length of 0 is not an error, and the lock is still counted.
  if (!p && len != 0) {
    if (flags & MEM_NO_THROW) return nullptr;
    raise_error(MEM_ERR_LOCK, block->heap, len);
  }
  unlink_block(block);
  link_newest(block);
  mem_count_lock(block);
  return p;
}

MemBlock* mem_unlock(MemBlock* block, void* address, UIndex flags) {
  const MemGuard guard;
  if (block->store.kind != MEM_STORE_SWAP_FILE) {
    mem_store_unmap(&block->store, address, flags);
    mem_count_unlock(block);
    return block;
  }
  // Asked before the unmap, after which the address no longer stands for a view.
  UIndex view = mem_view_size(&block->store, address);
  double start = sys_time_ms();
  if (!mem_store_unmap(&block->store, address, flags)) {
    if (flags & MEM_NO_THROW) return nullptr;
    raise_error(MEM_ERR_UNLOCK, block->heap, view);
  }
  mem_count_unlock(block);
  g_mem.stats[block->heap].resident -= view;
  g_mem.stats[block->heap].write_ms += sys_time_ms() - start;
  return block;
}

void mem_block_free(MemBlock* block, UIndex flags) {
  const MemGuard guard;
  // The copy keeps kind and size for the totals after the store is freed. When that fails under
  // MEM_NO_THROW, the block stays listed and counted.
  MemStore store = block->store;
  if (store.kind != MEM_STORE_NONE && !mem_store_free(&block->store)) {
    if (flags & MEM_NO_THROW) return;
    raise_error(MEM_ERR_RELEASE, block->heap, store.size);
  }
  uncount_store(block->heap, store);
  mem_pool_trim(0);
  unlink_block(block);
  std::free(block);
}

void* mem_alloc(UIndex heap, UIndex size, UIndex align) {
  const MemGuard guard;
  // Flags 0 makes a failure raise, so b and p need no null test. The block stays locked until
  // mem_free, which keeps eviction away and the address fixed.
  MemBlock* b = mem_block_new_with_header(heap, sizeof(MemBlock*), size, align, 0);
  void* p = mem_lock(b, MEM_TO_END, 0, MEM_ACCESS_WRITE | MEM_ACCESS_FRESH);
  auto* header = static_cast<MemBlock**>(p);
  *header = b;
  return header + 1;
}

void mem_free(void* buffer) {
  const MemGuard guard;
  // Steps back to the block pointer that mem_alloc stored just before the data, so only an address
  // from mem_alloc may come here, and not null.
  MemBlock** header = static_cast<MemBlock**>(buffer) - 1;
  MemBlock* b = *header;
  mem_unlock(b, header, MEM_ACCESS_FRESH);
  mem_block_free(b, 0);
}
