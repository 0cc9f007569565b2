// The storage behind a block: heap allocations, placed virtual memory and
// swap files with their views.
#pragma once

#include "platform/mem_manager.h"

// One mapped view of a swap file, from a lock to its unlock.
struct MemView {
  MemView* next;
  UIndex base;  // placed address, a granularity multiple
  UIndex size;
  int fd;
  std::uint64_t file_offset;
  UIndex lock_address;  // what the lock returned, and its length
  UIndex lock_len;
};

bool mem_store_acquire(UIndex size, UIndex align, std::int64_t kind, MemStore* store);
// Clears the record in every case; false when something could not be released.
bool mem_store_release(MemStore* store);
// As release, but placed virtual memory stays committed in the pool for
// the next large block.
bool mem_store_free(MemStore* store);
// offset counts from the start of the store; null for len 0 or a failure.
void* mem_store_map(MemStore* store, UIndex len, UIndex offset, UIndex flags);
bool mem_store_unmap(MemStore* store, void* address, UIndex flags);
// Bytes from the address to the end of the swap-file view holding it; 0
// for other stores or an address in no view.
UIndex mem_view_size(const MemStore* store, const void* address);
void mem_dirty_extend(MemStore* store, UIndex len, UIndex offset);
