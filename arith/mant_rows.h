// Word rows on plain addressable arrays: the inner loops of the schoolbook
// product and of the small multiplications.
#pragma once

#include <cstdint>

#include "platform/sys_types.h"

// Words, w and carry below the base. dst may be src or lie below it. x86-64: exact integer arithmetic; 32-bit build: the x87 unit,
// exact under the program's mode (64-bit significand, rounding toward
// zero).
#if VX_64BIT
using MantCarry = std::uint64_t;
#else
using MantCarry = std::uint32_t;
#endif

// dst[i] = (src[i] * w + carry) mod base; returns the outgoing carry.
MantCarry mant_words_mul_word(std::uint32_t* dst, const std::uint32_t* src, MantCarry w, Index count,
                              MantCarry carry);
// dst[i] = (dst[i] + src[i] * w + carry) mod base; returns the outgoing carry.
MantCarry mant_words_addmul_word(std::uint32_t* dst, const std::uint32_t* src, MantCarry w,
                                 Index count, MantCarry carry);

#if VX_64BIT
// Any 64-bit multiplier; the carry stays below n.
std::uint64_t mant_words_mul_small(std::uint32_t* dst, const std::uint32_t* src, std::uint64_t n,
                                   Index count, std::uint64_t carry);
#endif

// Drops the zero words at the low end of array[0 .. count), whose first
// word has the index start; *len and *new_start (when given) receive the
// rest's length and index. Returns the length.
Index mant_words_strip_low(const std::uint32_t* array, Index count, Index start, Index* len,
                           Index* new_start);

// Adds carry to the words p[0 .. count) from the bottom, stopping once it
// is absorbed; returns what passes the top, in units of the word above.
std::uint64_t mant_words_add_carry(std::uint32_t* p, Index count, std::uint64_t carry);
