/*
 * Locks word ranges of blocks and clips mantissa windows to the number's length, turning word
 * counts and indexes into the byte values mem_lock takes.
 */
#include "arith/mp_access.h"

std::uint32_t* mem_access_locked(MemBlock* block, Index n, Index index, UIndex flags) {
  return static_cast<std::uint32_t*>(mem_lock(block, 4 * static_cast<UIndex>(n < 0 ? 0 : n),
                                              4 * static_cast<UIndex>(index), flags));
}

void mem_release_locked(MemBlock* block, void* address) { mem_unlock(block, address, 0); }

std::uint32_t* mem_access_window(MemBlock* block, Index len, Index start, Index pos, Index span,
                                 UIndex flags, Index* n) {
  // A downward span becomes an upward one before clipping: pos 100 with span -128 gives pos -28
  // and span 128, then pos 0 and span 100.
  if (span < 0) {
    pos += span;
    span = -span;
  }
  if (pos < 0) {
    span += pos;
    pos = 0;
  }
  if (pos > len) {
    pos = len;
    span = 0;
  }
  Index count = len - pos < span ? len - pos : span;
  if (count < 0) count = 0;
  // On a directly addressed block even an empty window counts a lock, so it needs its release too.
  std::uint32_t* p = mem_access_words(block, count, start + pos, flags);
  if (n) *n = p ? count : 0;
  return p;
}

std::uint32_t* mem_next_window(MemBlock* block, void* previous, Index len, Index start, Index pos,
                               Index span, UIndex flags, Index* n) {
  mem_release_words(block, previous);
  return mem_access_window(block, len, start, pos, span, flags, n);
}
