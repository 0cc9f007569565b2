/*
 * Keeps the unused parts of the reserved address range as an address-ordered list in g_mem and
 * carves placements out of it. A placement maps the top of the best-fitting entry through the
 * caller's callback; if that fails, the list is rebuilt from the blocks and views in use and tried
 * once more. Returned ranges merge with entries they touch. Fit questions may first add temporary
 * entries for pooled or swappable memory, which stay listed until a coalesce or rebuild drops
 * them.
 */
#include "platform/mem_ranges.h"

#include <cstdlib>

#include "platform/mem_pool.h"
#include "platform/mem_store.h"
#include "platform/mem_vm.h"

namespace {

void note_new_entry(MemRange* e) {
  if (!g_mem.largest_range || e->size > g_mem.largest_range->size) g_mem.largest_range = e;
  if (!g_mem.smallest_range || e->size < g_mem.smallest_range->size) g_mem.smallest_range = e;
}

struct Span {
  UIndex base;
  UIndex size;
};

int compare_spans(const void* a, const void* b) {
  UIndex x = static_cast<const Span*>(a)->base, y = static_cast<const Span*>(b)->base;
  return x < y ? -1 : x > y ? 1 : 0;
}

UIndex count_used() {
  UIndex n = 0;
  for (MemBlock* b = g_mem.oldest; b; b = b->newer) n += b->store.kind == MEM_STORE_VIRTUAL;
  for (MemView* v = g_mem.views; v; v = v->next) ++n;
  return n;
}

// The array must have room for count_used() entries. A swapped block has no address here; its
// mapped views stand for it.
void collect_used(Span* spans) {
  UIndex n = 0;
  for (MemBlock* b = g_mem.oldest; b; b = b->newer)
    if (b->store.kind == MEM_STORE_VIRTUAL) spans[n++] = {b->store.address, b->store.size};
  for (MemView* v = g_mem.views; v; v = v->next) spans[n++] = {v->base, v->size};
}

bool add_free_gap(UIndex from, UIndex to) {
  return from >= to || mem_range_insert(nullptr, from, to - from, 0) != nullptr;
}

MemRange* best_fit(UIndex n) {
  MemRange* best = nullptr;
  for (MemRange* e = g_mem.ranges_high; e; e = e->next)
    if (e->size >= n && (!best || e->size < best->size)) best = e;
  return best;
}

UIndex try_place(UIndex n, MemMapAtFn map_at, void* ctx) {
  MemRange* e = best_fit(n);
  if (!e) return 0;
  // Taking the top leaves the entry's base and list position unchanged: 0x50000 bytes at 0x100000,
  // asked for 0x20000, give 0x130000 and keep 0x30000.
  UIndex address = e->base + e->size - n;
  if (!map_at(address, n, ctx)) return 0;
  e->size -= n;
  if (e->size == 0) {
    // Tested before the removal, which frees e and clears these pointers.
    bool extreme = e == g_mem.largest_range || e == g_mem.smallest_range;
    mem_range_remove(e);
    if (extreme) mem_ranges_find_extremes();
  }
  return address;
}

// A run: an entry and the lower entries that each end where the previous
// one begins. Returns the run's total and the entry below it.
std::uint64_t run_total(MemRange* e, MemRange** after) {
  std::uint64_t total = e->size;
  while (e->next && e->next->base + e->next->size == e->base) {
    e = e->next;
    total += e->size;
  }
  *after = e->next;
  return total;
}

// Rounded up in 64 bits, saturating: sizes near the top of the address
// width must not wrap to small numbers.
std::uint64_t granules_of(UIndex b) {
  std::uint64_t g = g_mem.granularity;
  std::uint64_t n = (std::uint64_t(b) + g - 1) & ~(g - 1);
  // With granularity 65536, 65537 becomes 131072; a 64-bit value of all ones wraps to 0, which is
  // below b, and yields all ones.
  return n < b ? ~std::uint64_t(0) : n;
}

}  // namespace

// The mask needs a granularity that is a power of two.
UIndex mem_round_granule(UIndex n) { return (n + g_mem.granularity - 1) & ~(g_mem.granularity - 1); }

// The new entry goes directly below above, or on top when above is null; the caller picks the spot
// that keeps address order.
MemRange* mem_range_insert(MemRange* above, UIndex base, UIndex size, UIndex flags) {
  auto* e = static_cast<MemRange*>(std::malloc(sizeof(MemRange)));
  if (!e) return nullptr;
  *e = {above, above ? above->next : g_mem.ranges_high, flags, size, base};
  if (e->prev) e->prev->next = e; else g_mem.ranges_high = e;
  if (e->next) e->next->prev = e; else g_mem.ranges_low = e;
  note_new_entry(e);
  return e;
}

void mem_range_remove(MemRange* e) {
  if (e->prev) e->prev->next = e->next; else g_mem.ranges_high = e->next;
  if (e->next) e->next->prev = e->prev; else g_mem.ranges_low = e->prev;
  // No successor is chosen here, so a caller that keeps other entries must run
  // mem_ranges_find_extremes.
  if (g_mem.largest_range == e) g_mem.largest_range = nullptr;
  if (g_mem.smallest_range == e) g_mem.smallest_range = nullptr;
  std::free(e);
}

void mem_ranges_find_extremes() {
  g_mem.largest_range = g_mem.smallest_range = nullptr;
  for (MemRange* e = g_mem.ranges_low; e; e = e->prev) {
    if (!g_mem.largest_range || e->size > g_mem.largest_range->size) g_mem.largest_range = e;
    if (!g_mem.smallest_range || e->size < g_mem.smallest_range->size) g_mem.smallest_range = e;
  }
}

void mem_ranges_free_all() {
  while (g_mem.ranges_high) mem_range_remove(g_mem.ranges_high);
}

void mem_ranges_coalesce() {
  MemRange* e = g_mem.ranges_high;
  while (e) {
    MemRange* lower = e->next;
    if (e->flags & MEM_RANGE_TEMPORARY) {
      mem_range_remove(e);
    } else {
      e->flags = 0;
      // Going downward, higher has already absorbed what touched it from above, so one pass joins
      // a chain of any length.
      MemRange* higher = e->prev;
      if (higher && e->base + e->size == higher->base) {
        e->size += higher->size;
        mem_range_remove(higher);
      }
    }
    e = lower;
  }
  mem_ranges_find_extremes();
}

// Pooled ranges go back first: whatever no block or view holds is free.
bool mem_ranges_rebuild() {
  mem_pool_drain();
  mem_ranges_free_all();
  UIndex n = count_used();
  // One spare element keeps the request above zero bytes, for which malloc may return null.
  auto* spans = static_cast<Span*>(std::malloc((n + 1) * sizeof(Span)));
  if (!spans) return false;
  collect_used(spans);
  std::qsort(spans, n, sizeof(Span), compare_spans);
  UIndex p = g_mem.min_address;
  bool ok = true;
  for (UIndex i = 0; i < n && ok; ++i) {
    ok = add_free_gap(p, spans[i].base);
    // p only moves up, so a span ending below it cannot reopen covered space. Ascending gaps also
    // let add_free_gap insert each one on top.
    if (spans[i].base + spans[i].size > p) p = spans[i].base + spans[i].size;
  }
  ok = ok && add_free_gap(p, g_mem.max_address);
  std::free(spans);
  return ok;
}

UIndex mem_ranges_place(UIndex n, MemMapAtFn map_at, void* ctx) {
  UIndex address = try_place(n, map_at, ctx);
  if (address) return address;
  mem_vm_compact_heaps();
  if (!mem_ranges_rebuild()) return 0;
  return try_place(n, map_at, ctx);
}

bool mem_ranges_give_back(UIndex a, UIndex n) {
  MemRange* e = g_mem.ranges_low;
  for (; e; e = e->prev) {
    if (e->base == a + n) {
      e->base = a;
      e->size += n;
      // The grown entry may now touch its other neighbour as well; coalescing joins them.
      mem_ranges_coalesce();
      return true;
    }
    if (e->base + e->size == a) {
      e->size += n;
      mem_ranges_coalesce();
      return true;
    }
    if (e->base > a) break;
  }
  // Here e is the first entry above the range, or null when there is none.
  return mem_range_insert(e, a, n, 0) != nullptr;
}

bool mem_ranges_fit(UIndex b) {
  if (!g_mem.largest_range) return false;
  if (b < g_mem.largest_range->size) return true;
  std::uint64_t need = granules_of(b);
  MemRange* e = g_mem.ranges_high;
  while (e) {
    // Adjacent entries count together although not merged: two of 65536 bytes satisfy a need of
    // 131072.
    if (run_total(e, &e) >= need) return true;
  }
  return false;
}

UIndex mem_ranges_count_fit(UIndex b, UIndex count) {
  if (!g_mem.largest_range) return 0;
  if (std::uint64_t(b) * count < g_mem.largest_range->size) return count;
  std::uint64_t unit = granules_of(b);
  std::uint64_t sum = 0;
  MemRange* e = g_mem.ranges_high;
  while (e) {
    // Divided run by run, since no block can span two runs: runs of 5 and 3 granules hold three
    // 2-granule blocks, not four.
    sum += run_total(e, &e) / unit;
    if (sum >= count) return count;
  }
  return static_cast<UIndex>(sum);
}

MemRange* mem_range_add_temp(UIndex base, UIndex size) {
  MemRange* e = g_mem.ranges_low;
  while (e && e->base < base) e = e->prev;
  return mem_range_insert(e, base, size, MEM_RANGE_TEMPORARY);
}

std::uint64_t mem_ranges_add_swappable() {
  if (g_mem.no_swap) return 0;
  std::uint64_t total = 0;
  for (MemBlock* b = g_mem.oldest; b; b = b->newer) {
    if ((b->flags & MEM_BLOCK_PINNED) || mem_lock_count(b) || b->store.kind != MEM_STORE_VIRTUAL) continue;
    // Out of memory ends the walk; the total covers just the entries added so far.
    if (!mem_range_add_temp(b->store.address, b->store.size)) break;
    total += b->store.size;
  }
  return total;
}
