// Keeping resident bytes under the limit and address space free: eviction
// of unlocked blocks before a large block is placed or a view is mapped.
#pragma once

#include <cstdint>

#include "platform/mem_manager.h"

// Resident bytes of both heaps plus extra, in 64 bits: the sum overflows
// the address width of a 32-bit build.
std::uint64_t mem_resident_with(std::uint64_t extra);

// Makes room for n bytes under the limit and in the free ranges, evicting
// blocks other than spare. False when it could not (not an error).
bool mem_make_room(MemBlock* spare, UIndex n);
