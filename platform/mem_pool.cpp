#include "platform/mem_pool.h"

#include <cstdlib>

#include "platform/mem_evict.h"
#include "platform/mem_ranges.h"
#include "platform/mem_vm.h"

namespace {

MemPoolRange* lowest_above(UIndex address, MemPoolRange** below) {
  *below = nullptr;
  MemPoolRange* e = g_mem.pool;
  while (e && e->base < address) {
    *below = e;
    e = e->next;
  }
  return e;
}

void unlink_range(MemPoolRange* e, MemPoolRange* below) {
  if (below) below->next = e->next; else g_mem.pool = e->next;
  std::free(e);
}

// Merges with the neighbours it touches, so that freed pieces of one
// large range serve a large block again.
bool insert_range(UIndex address, UIndex n) {
  MemPoolRange* below;
  MemPoolRange* above = lowest_above(address, &below);
  if (below && below->base + below->size == address) {
    below->size += n;
    if (above && address + n == above->base) {
      below->size += above->size;
      below->next = above->next;
      std::free(above);
    }
    return true;
  }
  if (above && address + n == above->base) {
    above->base = address;
    above->size += n;
    return true;
  }
  auto* e = static_cast<MemPoolRange*>(std::malloc(sizeof(MemPoolRange)));
  if (!e) return false;
  *e = {above, address, n};
  if (below) below->next = e; else g_mem.pool = e;
  return true;
}

bool give_back(UIndex address, UIndex n) {
  return mem_vm_give_back(address, n) && mem_ranges_give_back(address, n);
}

// The smallest range that holds n bytes; of equal ones the highest, as
// placement in the free ranges chooses.
MemPoolRange* best_fit(UIndex n, MemPoolRange** best_below) {
  MemPoolRange* best = nullptr;
  MemPoolRange* below = nullptr;
  *best_below = nullptr;
  for (MemPoolRange* e = g_mem.pool; e; below = e, e = e->next) {
    if (e->size >= n && (!best || e->size <= best->size)) {
      best = e;
      *best_below = below;
    }
  }
  return best;
}

std::uint64_t room_below(std::uint64_t used, std::uint64_t bound) {
  return used < bound ? bound - used : 0;
}

// Besides the limit, the pool stays within heap 1's peak: the report
// gives that peak as the memory used, and pooled pages must not make the
// process hold more than it shows.
std::uint64_t pool_room(UIndex extra) {
  const MemHeapStats& s = g_mem.stats[1];
  std::uint64_t under_limit = room_below(mem_resident_with(extra), g_mem.limit);
  std::uint64_t under_peak = room_below(std::uint64_t(s.resident) + extra, s.peak);
  return under_limit < under_peak ? under_limit : under_peak;
}

}  // namespace

bool mem_pool_put(UIndex address, UIndex n) {
  if (!mem_vm_protect(address, n, false) || !insert_range(address, n)) return give_back(address, n);
  g_mem.pool_bytes += n;
  return true;
}

UIndex mem_pool_take(UIndex n) {
  MemPoolRange* below;
  MemPoolRange* e = best_fit(n, &below);
  if (!e) return 0;
  UIndex address = e->base + e->size - n;
  if (!mem_vm_protect(address, n, true)) return 0;
  e->size -= n;
  if (e->size == 0) unlink_range(e, below);
  g_mem.pool_bytes -= n;
  return address;
}

bool mem_pool_fits(UIndex n) {
  MemPoolRange* below;
  return best_fit(n, &below) != nullptr;
}

// The lowest ranges go first, from their bottom: placement takes the top
// of a range, and what stays keeps the pages placed last.
void mem_pool_trim(UIndex extra) {
  std::uint64_t room = pool_room(extra);
  while (g_mem.pool_bytes > room) {
    MemPoolRange* e = g_mem.pool;
    UIndex excess = mem_round_granule(static_cast<UIndex>(g_mem.pool_bytes - room));
    UIndex n = excess < e->size ? excess : e->size;
    if (!give_back(e->base, n)) return;
    e->base += n;
    e->size -= n;
    g_mem.pool_bytes -= n;
    if (e->size == 0) unlink_range(e, nullptr);
  }
}

bool mem_pool_drain() {
  bool ok = true;
  while (MemPoolRange* e = g_mem.pool) {
    ok = give_back(e->base, e->size) && ok;
    g_mem.pool_bytes -= e->size;
    unlink_range(e, nullptr);
  }
  return ok;
}

bool mem_pool_add_temps() {
  bool added = false;
  for (MemPoolRange* e = g_mem.pool; e; e = e->next) {
    if (!mem_range_add_temp(e->base, e->size)) break;
    added = true;
  }
  return added;
}
