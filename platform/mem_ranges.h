// The list of free address ranges inside the reserved range: best-fit
// placement at the top of an entry, give-backs that merge, and the fit
// questions asked before blocks are placed.
#pragma once

#include <cstdint>

#include "platform/mem_manager.h"

// Rebuilds the list from what is in use: every virtual-memory store and
// every mapped view. False when an entry cannot be allocated.
bool mem_ranges_rebuild();
void mem_ranges_free_all();

// Inserts {base, size, flags} just below `above` (toward lower addresses),
// or as the highest entry when `above` is null. Null on allocation failure.
MemRange* mem_range_insert(MemRange* above, UIndex base, UIndex size, UIndex flags);
void mem_range_remove(MemRange* entry);
// Drops temporary entries and merges neighbours that touch.
void mem_ranges_coalesce();
void mem_ranges_find_extremes();

// Asks map_at to take n bytes (a granularity multiple) at the top of the
// best-fitting entry; after a refusal the heaps are compacted, the list
// rebuilt and one more try made. Returns the address, or 0.
using MemMapAtFn = bool (*)(UIndex address, UIndex n, void* ctx);
UIndex mem_ranges_place(UIndex n, MemMapAtFn map_at, void* ctx);
// Returns [address, address + n) to the list.
bool mem_ranges_give_back(UIndex address, UIndex n);

// Whether b bytes fit in one entry or one run of touching entries.
bool mem_ranges_fit(UIndex b);
// How many of count blocks of b bytes fit (at most count).
UIndex mem_ranges_count_fit(UIndex b, UIndex count);

// Adds a temporary entry for every unpinned, unlocked virtual-memory
// block; returns their total size (64-bit: a sum of store sizes).
std::uint64_t mem_ranges_add_swappable();
MemRange* mem_range_add_temp(UIndex base, UIndex size);

UIndex mem_round_granule(UIndex n);
