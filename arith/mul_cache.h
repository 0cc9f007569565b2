// The transform cache: up to four forward transforms of operands, kept in
// discardable FFT buffers for later products with the same operand.
#pragma once

#include "platform/mem_manager.h"
#include "platform/sys_types.h"

struct MulCacheSlot {
  Index fft_index;
  Index reals;  // 0: the slot is empty
  Index length;   // operand words that went into the transform
  Index skipped;  // low operand words peeled, left out of it
  Index digits;   // decimal digits per element
  Index head;     // 32-bit words reserved in front of the transform data
  MemBlock* block;
};

constexpr int MUL_CACHE_SLOTS = 4;
// Each thread keeps its own transforms: two series ranges may be multiplied
// side by side.
extern thread_local MulCacheSlot g_mul_slots[MUL_CACHE_SLOTS];

inline Index mul_slot_capacity(const MulCacheSlot& s) { return s.reals * s.digits / 9; }

// Frees a slot's buffer, if any, and marks the slot empty.
void mul_cache_empty(MulCacheSlot* slot);
// Forgets every slot and spare buffer without freeing: for a set-up after
// the memory manager has started afresh.
void mul_cache_reset();

// Empties the slots that MUL_A_STORE and MUL_B_STORE name; 1 when one was
// emptied.
Index mul_cache_drop_targets(UIndex flags);
// Empties all slots, slot 3 first, and frees the spare buffers; 1 when
// any slot was emptied.
Index mul_cache_clear();

// For a half-precision product: whether a cached transform of A or B can
// serve it, and the operand lengths (top words) to use then.
Index mul_cache_fit(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b,
                    Index lb, Index sb, UIndex flags, Index* la_fit, Index* lb_fit);
