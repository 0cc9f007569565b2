// Decimal rounding of a number at a digit position, in place. Digit
// positions within a word run from 0 (its lowest digit) to 8 (its
// highest); u = 10^position. Only the word at the rounding position and,
// with a carry, the words above it are written; the words below are
// dropped by moving the number's start.
#pragma once

#include "arith/mp_number.h"

enum : Index {
  // To nearest by all dropped digits, an exact tie to an even last digit.
  MP_ROUND_NEAREST = 0,
};

// Rounds x to n significant digits, or with relative 1 to n digits after
// the point. Nothing happens when n is negative or nothing would be
// dropped; a value that keeps no digit becomes 0 or one unit at the
// rounding position.
void mp_round_digits(MpNumber* x, Index mode, Index relative, Index n);

// Rounds the mantissa of len words from block index start at the digit
// position of the word `word` positions above its lowest one: that digit,
// the digits below it and all lower words go. Returns the carry out of the
// top word (0 or 1; the mantissa is then the single word 1); *new_len and
// *new_start describe what is left without low zero words (length 0 when
// nothing is).
Index mp_round_at(MemBlock* block, Index len, Index start, Index word, Index digit, Index mode,
                  Index* new_len, Index* new_start);

// Rounding to nearest at digit u of the word at block index b, with a - 1
// words above it and `below` words under it; returns the carry out of the
// top word.
Index mp_round_nearest_at(MemBlock* block, Index a, Index b, Index below, Index u);

// Clears digit u and those below it in the word at b and adds one unit at
// the digit above, carrying through the a - 1 words above; returns 1 when
// the carry leaves the top word, which is then 1 with all others 0.
Index mp_round_up_at(MemBlock* block, Index a, Index b, Index u);

// Clears digit u and those below it in the word at block index `index`.
void mp_truncate_at(MemBlock* block, Index index, Index u);
