// Walks over a mantissa one access window at a time, upward from its low
// end or downward from its top, for readers and for writers alike.
#pragma once

#include <cstdint>

#include "arith/mp_access.h"

struct MantWalk {
  MemBlock* block;
  Index len;    // words of the walked range
  Index start;  // block index of its lowest word
  Index pos;    // upward: where the next window begins; downward: where it ends
  Index left;   // words left in the current window
  std::uint32_t* window;  // address of the current window, for its release
  std::uint32_t* p;       // upward: the next word; downward: one above it
  UIndex flags;           // flags of the next window
  bool down;
  bool held;  // a window is taken and needs its release
};

// A walk of len words from block index start. An upward walk begins at
// position from; a downward walk ends below position from. A writer's
// first window takes flags, later ones MEM_ACCESS_WRITE.
MantWalk mant_walk_up(MemBlock* block, Index len, Index start, Index from, UIndex flags);
MantWalk mant_walk_down(MemBlock* block, Index len, Index start, Index from, UIndex flags);

// Takes the next window when the current one is used up; returns the
// words available at once (0 when the walk is over).
Index mant_walk_next(MantWalk* w);

inline Index mant_walk_avail(MantWalk* w) { return w->left > 0 ? w->left : mant_walk_next(w); }

// The first of the n words about to be used: for a downward walk the
// lowest of them, so that p[n - 1] is the next word down.
inline std::uint32_t* mant_walk_chunk(const MantWalk* w, Index n) {
  return w->down ? w->p - n : w->p;
}

inline void mant_walk_advance(MantWalk* w, Index n) {
  w->p += w->down ? -n : n;
  w->left -= n;
}

void mant_walk_end(MantWalk* w);
