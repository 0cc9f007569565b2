// FFT buffers kept between products for the next product of the same
// shape. A fresh buffer costs the kernel a cleared page, and in a virtual
// machine a further fault, for every page; a kept one is already mapped.
// Spares are discardable and unlocked, so memory pressure throws them away
// like cached transforms.
#pragma once

#include "platform/mem_manager.h"
#include "platform/sys_types.h"

constexpr int MUL_SPARE_BUFFERS = 2;

// A spare of exactly this shape (head words, reals), locked whole for
// writing with fresh contents and its address in *base; null when there is
// none. Spares of another shape are freed, so that they never stand beside
// the new buffer.
MemBlock* mul_spare_take(Index head, Index reals, void** base);
// Keeps an unlocked buffer of that shape, or frees it when every place is
// taken.
void mul_spare_keep(MemBlock* block, Index head, Index reals);
// Frees every spare; 1 when there was one.
Index mul_spare_clear();
// Forgets the spares without freeing: for a set-up after the memory
// manager has started afresh.
void mul_spare_reset();
