// Access to the words of a number's block. Heap-backed blocks are always
// resident and are addressed directly; every other block goes through the
// memory manager's lock, so that a number in a swap file is mapped only
// window by window.
#pragma once

#include <cstdint>

#include "arith/mp_number.h"
#include "platform/mem_manager.h"

// Walks of mantissas hold at most this many words per operand at a time.
constexpr Index MP_WINDOW_WORDS = 233022;
// Scans for zero words usually stop within the first few words.
constexpr Index MP_SCAN_WORDS = 128;

constexpr UIndex MEM_ACCESS_RESULT = MEM_ACCESS_WRITE | MEM_ACCESS_FRESH;

inline bool mem_is_direct(const MemBlock* block) {
  return block->store.kind == MEM_STORE_PROCESS_HEAP ||
         block->store.kind == MEM_STORE_PRIVATE_HEAP;
}

std::uint32_t* mem_access_locked(MemBlock* block, Index n, Index index, UIndex flags);
void mem_release_locked(MemBlock* block, void* address);

// n words from block index `index`; null for n = 0. Ended by one release.
inline std::uint32_t* mem_access_words(MemBlock* block, Index n, Index index, UIndex flags) {
  if (!mem_is_direct(block)) return mem_access_locked(block, n, index, flags);
  mem_count_lock(block);
  if (n <= 0) return nullptr;
  return reinterpret_cast<std::uint32_t*>(block->store.address + block->header_offset) + index;
}

inline MemBlock* mem_release_words(MemBlock* block, void* address) {
  if (mem_is_direct(block)) {
    mem_count_unlock(block);
  } else {
    mem_release_locked(block, address);
  }
  return block;
}

// The word at a block index, sign-extended.
inline Index mem_get_word(MemBlock* block, Index index) {
  if (mem_is_direct(block)) {
    return static_cast<std::int32_t>(reinterpret_cast<const std::uint32_t*>(
        block->store.address + block->header_offset)[index]);
  }
  std::uint32_t* p = mem_access_locked(block, 1, index, 0);
  Index w = static_cast<std::int32_t>(*p);
  mem_release_locked(block, p);
  return w;
}

// A window of a mantissa of len words whose lowest word is at block index
// start: positions [pos, pos + span) for span > 0, [pos + span, pos) for
// span < 0, clipped to [0, len). *n (when given) receives the window's
// words; the address is that of its lowest word.
std::uint32_t* mem_access_window(MemBlock* block, Index len, Index start, Index pos, Index span,
                                 UIndex flags, Index* n);
// Ends the previous access and takes the next window.
std::uint32_t* mem_next_window(MemBlock* block, void* previous, Index len, Index start, Index pos,
                               Index span, UIndex flags, Index* n);

inline void mp_release_words(MpNumber* x, void* address) { mem_release_words(x->block, address); }
