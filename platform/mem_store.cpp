/*
 * Gets, maps and frees the bytes behind a block, choosing the method by the store's kind. Heap
 * stores and placed virtual memory have an address from the start, while a swap file holds only a
 * descriptor and gets an address for each lock, through a view linked into g_mem.views until its
 * unlock. Freed virtual memory goes to a pool that the next acquire asks first. Along the way one
 * interval per store records which bytes were locked for writing.
 */
#include "platform/mem_store.h"

#include <cstdlib>
#include <malloc.h>

#include "platform/mem_pool.h"
#include "platform/mem_ranges.h"
#include "platform/mem_swap.h"
#include "platform/mem_vm.h"

namespace {

constexpr UIndex PAGE = 4096;

struct ViewRequest {
  int fd;
  std::uint64_t offset;
  bool writable;
};

bool commit_at(UIndex address, UIndex n, void*) { return mem_vm_commit(address, n); }

bool map_view_at(UIndex address, UIndex n, void* ctx) {
  auto* r = static_cast<ViewRequest*>(ctx);
  return mem_vm_map_file(address, n, r->fd, r->offset, r->writable);
}

// The C library's heap serves both heap kinds: it already grows on demand.
bool acquire_heap(UIndex size, UIndex align, std::int64_t kind, MemStore* s) {
  // Padding of align - 1 bytes leaves room to round the address up; align must be a power of two
  // or 0. With align 64 and malloc returning 0x1010, the store starts at 0x1040 with shift 0x30,
  // which mem_store_release subtracts to get back the pointer that free needs.
  UIndex request = align ? size + align - 1 : size;
  if (request < size) return false;
  void* p = std::malloc(request ? request : 1);
  if (!p) return false;
  UIndex a = reinterpret_cast<UIndex>(p);
  UIndex address = align ? (a + align - 1) & ~(align - 1) : a;
  *s = {kind, malloc_usable_size(p) - (address - a), 0, 0, address, address - a};
  return true;
}

bool acquire_virtual(UIndex size, MemStore* s) {
  UIndex n = mem_round_granule(size);
  if (n < size) return false;
  // New address space is placed only when the pool has no range to offer; commit_at then makes the
  // chosen addresses readable and writable.
  UIndex address = mem_pool_take(n);
  if (!address) {
    mem_pool_trim(n);
    address = mem_ranges_place(n, commit_at, nullptr);
  }
  if (!address) return false;
  *s = {MEM_STORE_VIRTUAL, n, 0, 0, address, 0};
  return true;
}

// The address field carries the file descriptor here, so it must be cast back to int and never be
// used as a pointer.
bool acquire_swap_file(UIndex size, MemStore* s) {
  UIndex n = mem_round_granule(size);
  if (n < size) return false;
  int fd = mem_swap_file_create(n);
  if (fd < 0) return false;
  *s = {MEM_STORE_SWAP_FILE, n, 0, 0, static_cast<UIndex>(fd), 0};
  return true;
}

// Matches an address anywhere inside a view, not just the one the lock returned.
MemView* find_view(UIndex address) {
  for (MemView* v = g_mem.views; v; v = v->next)
    if (address >= v->base && address < v->base + v->size) return v;
  return nullptr;
}

// The view must be on the list: the walk has no end test.
void forget_view(MemView* view) {
  MemView** p = &g_mem.views;
  while (*p != view) p = &(*p)->next;
  *p = view->next;
  std::free(view);
}

void* map_view(MemStore* s, UIndex len, UIndex offset, UIndex flags) {
  // Allocated before the mapping, so that a failure here leaves nothing to unmap.
  auto* v = static_cast<MemView*>(std::malloc(sizeof(MemView)));
  if (!v) return nullptr;
  UIndex g = g_mem.granularity;
  // The mapping must start on a granule, so the offset is rounded down and the difference added to
  // the returned address. With a granularity of 0x10000, offset 0x12345 and len 0x100 map one
  // granule from 0x10000 and return base + 0x2345.
  UIndex start = offset & ~(g - 1);
  UIndex n = mem_round_granule(offset + len - start);
  ViewRequest r{static_cast<int>(s->address), start, (flags & MEM_ACCESS_WRITE) != 0};
  UIndex base = mem_ranges_place(n, map_view_at, &r);
  if (!base) {
    std::free(v);
    return nullptr;
  }
  UIndex address = base + (offset & (g - 1));
  *v = {g_mem.views, base, n, r.fd, start, address, len};
  g_mem.views = v;
  return reinterpret_cast<void*>(address);
}

// Only whole pages inside the ended lock are dropped: the rest of the view
// may hold bytes the caller still wants.
void discard_locked_pages(const MemView* v) {
  // The start rounds up and the end down. A lock of 0x3000 bytes at base + 0x1800 drops only
  // 0x2000 to 0x4000; one of 0x1000 bytes there holds no whole page and drops nothing.
  UIndex from = (v->lock_address + PAGE - 1) & ~(PAGE - 1);
  UIndex to = (v->lock_address + v->lock_len) & ~(PAGE - 1);
  if (to > from) mem_vm_discard_file(v->fd, v->file_offset + (from - v->base), to - from);
}

bool unmap_view(void* address, UIndex flags) {
  MemView* v = find_view(reinterpret_cast<UIndex>(address));
  if (!v) return false;
  if (flags & MEM_ACCESS_FRESH) discard_locked_pages(v);
  // The range is listed as free only after its mapping has been replaced. The record goes last,
  // since the steps before read it, and goes even if they fail.
  bool ok = mem_vm_give_back(v->base, v->size) && mem_ranges_give_back(v->base, v->size);
  forget_view(v);
  return ok;
}

}  // namespace

bool mem_store_acquire(UIndex size, UIndex align, std::int64_t kind, MemStore* store) {
  switch (kind) {
    case MEM_STORE_PROCESS_HEAP:
    case MEM_STORE_PRIVATE_HEAP: return acquire_heap(size, align, kind, store);
    case MEM_STORE_VIRTUAL: return acquire_virtual(size, store);
    case MEM_STORE_SWAP_FILE: return acquire_swap_file(size, store);
    default: return false;
  }
}

bool mem_store_release(MemStore* s) {
  bool ok = true;
  switch (s->kind) {
    case MEM_STORE_PROCESS_HEAP:
    case MEM_STORE_PRIVATE_HEAP: std::free(reinterpret_cast<void*>(s->address - s->shift)); break;
    case MEM_STORE_VIRTUAL:
      ok = mem_vm_give_back(s->address, s->size) && mem_ranges_give_back(s->address, s->size);
      break;
    case MEM_STORE_SWAP_FILE: mem_swap_file_close(static_cast<int>(s->address)); break;
    default: break;
  }
  *s = MemStore{};
  return ok;
}

bool mem_store_free(MemStore* s) {
  if (s->kind != MEM_STORE_VIRTUAL) return mem_store_release(s);
  bool ok = mem_pool_put(s->address, s->size);
  *s = MemStore{};
  return ok;
}

void mem_dirty_extend(MemStore* s, UIndex len, UIndex offset) {
  // A length of 0 means nothing is recorded, so the old start is ignored.
  if (s->written_len == 0) {
    s->written_start = offset;
    s->written_len = len;
    return;
  }
  // One interval covers both writes and the gap between them: 100 bytes at 0 and then 50 at 400
  // give 0 to 450.
  UIndex lo = offset < s->written_start ? offset : s->written_start;
  UIndex hi_old = s->written_start + s->written_len;
  UIndex hi = offset + len > hi_old ? offset + len : hi_old;
  s->written_start = lo;
  s->written_len = hi - lo;
}

void* mem_store_map(MemStore* s, UIndex len, UIndex offset, UIndex flags) {
  if (s->kind == MEM_STORE_VIRTUAL || s->kind == MEM_STORE_SWAP_FILE) {
    // This comes before the length test, so a fresh lock of length 0 still clears the record.
    if (flags & MEM_ACCESS_FRESH) s->written_len = 0;
    if (len == 0) return nullptr;
    if (flags & MEM_ACCESS_WRITE) mem_dirty_extend(s, len, offset);
  }
  if (len == 0) return nullptr;
  if (s->kind == MEM_STORE_SWAP_FILE) return map_view(s, len, offset, flags);
  if (s->kind == MEM_STORE_VIRTUAL && (flags & MEM_ACCESS_WRITE) && (flags & MEM_ACCESS_FRESH))
    mem_vm_populate(s->address + offset, len);
  return reinterpret_cast<void*>(s->address + offset);
}

bool mem_store_unmap(MemStore* s, void* address, UIndex flags) {
  if (s->kind != MEM_STORE_SWAP_FILE) return true;
  // A null address with the fresh flag clears the written interval without unmapping anything, and
  // succeeds.
  if (flags & MEM_ACCESS_FRESH) s->written_len = 0;
  return address == nullptr || unmap_view(address, flags);
}

UIndex mem_view_size(const MemStore* s, const void* address) {
  if (s->kind != MEM_STORE_SWAP_FILE || !address) return 0;
  const MemView* v = find_view(reinterpret_cast<UIndex>(address));
  // Counts to the end of the whole mapped view, which can lie beyond the locked length: 0x2345
  // bytes into a view of 0x10000 leaves 0xDCBB.
  return v ? v->base + v->size - reinterpret_cast<UIndex>(address) : 0;
}
