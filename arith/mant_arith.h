// Word arithmetic on mantissas held in memory blocks, walked window by
// window. A mantissa is (block, count, start): count words from block
// index start, least significant first, aligned with other operands at its
// top word. A result goes to a block under a word limit; its length and
// start come back through optional out-parameters, and its lowest word is
// never 0. Results are cut to the limit, never rounded. The result block
// may be an operand's block. Every routine accepts empty operands.
#pragma once

#include <cstdint>

#include "platform/mem_manager.h"
#include "platform/sys_types.h"

// Small multipliers and divisors: any 64-bit value on x86-64, below 2^32
// in the 32-bit build.
using MantSmall = UIndex;

// B's top limit words without their low zero words, at R from word 0.
// Returns the length; the result starts at 0.
Index mant_copy(MemBlock* r, Index limit, MemBlock* b, Index count, Index start);

// A + B with B's top word f words below A's top word. Returns the carry
// words added on top (0 or 1). An empty operand adds nothing: the sum is
// then the other operand, returning 0.
Index mant_add(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b, Index lb,
               Index sb, Index f, Index* len, Index* start);

// |A - B| under the same alignment. Returns the top words that cancelled
// (the whole span when A equals B); *order receives the order of A
// against B: f when f is not 0, else the comparison. An empty operand is
// below every other; when it is aligned above the other one its positions
// count as cancelled.
Index mant_sub(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b, Index lb,
               Index sb, Index f, Index* len, Index* start, Index* order);

// Negative, 0 or positive; with equal leading words the shorter is smaller.
Index mant_cmp(MemBlock* a, Index la, Index sa, MemBlock* b, Index lb, Index sb);

// A * n; returns the carry words added on top (0 to 3), also those cut.
Index mant_mul_small(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MantSmall n,
                     Index* len, Index* start);
// 2 * A; returns the carry word added on top (0 or 1).
Index mant_double(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, Index* len,
                  Index* start);
// A / d to limit words, written from word limit - 1 down; returns the
// leading zero words of the quotient that were skipped. d = 0 gives an
// empty result.
Index mant_div_small(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MantSmall d,
                     Index* len, Index* start);
// A / 2, written from word limit - 1 down; returns 1 when A's top word is
// 1 (the result's top word lies one place lower), else 0.
Index mant_halve(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, Index* len,
                 Index* start);

// Drop the zero words at the low end, or at the top.
void mant_strip_low(MemBlock* block, Index count, Index start, Index* len, Index* new_start);
void mant_strip_high(MemBlock* block, Index count, Index start, Index* len);
