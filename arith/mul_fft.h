// Products of two mantissas through one floating-point FFT of an enabled
// size, with the low words that exceed the size's capacity peeled off and
// added back by row multiplications.
#pragma once

#include <cstdint>

#include "platform/mem_manager.h"
#include "platform/sys_types.h"

// Products of at least this many words are checked against the memory
// budget before an FFT starts (one more than an access window).
constexpr Index FFT_MEMCHECK_WORDS = 233023;

// From these reals on, with threads allowed, a worker splits half of each
// operand's words, and merges half of the product's words. Measured with
// fresh threads (about 90 us a start) and again with parked ones (about
// 1 us): below them the gain was lost in the noise of a busy machine.
constexpr Index MUL_SPLIT_THREAD_MIN_REALS = Index(1) << 18;
constexpr Index MUL_MERGE_THREAD_MIN_REALS = Index(1) << 17;

// R receives the top limit words of A x B (limited further by R's size)
// without their low zero words; returns 1 when the la + lb word product's
// top word is 0. Operands are used unclipped; flags are the multiply flags.
Index mul_fft(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b, Index lb,
              Index sb, UIndex flags, Index* len, Index* start);

// Whether mul_fft takes a transform for operands of these lengths without
// flags; otherwise it hands the product to the schoolbook routine.
int mul_fft_transforms(Index la, Index lb);

// row[0 .. n) += src[0 .. n) * w, the carry running on while it lasts and
// the position is below row_len.
void mul_add_row(std::uint32_t* row, Index row_len, const std::uint32_t* src, Index n,
                 std::uint32_t w);

// Whether the buffers of an FFT product of n words would fit in memory:
// two for a square, three otherwise; may_swap counts what evicting
// unlocked blocks would free.
int mul_fft_memory_fits(Index n, bool square, int may_swap);
