// Conversion of FFT outputs, each a sum of digit products, back into
// 9-digit words: every output is rounded to its nearest integer and the
// carries are propagated. The inverse of arith/mul_split.h, with its
// element sizes and tables.
#pragma once

#include <cstdint>

#include "arith/mul_split.h"
#include "platform/sys_types.h"

// Rounds FFT outputs to integers with carries and writes exactly count
// words, dropping what lies above them; returns the doubles consumed.
// dst may lie in the same buffer below the doubles still to be read.
using MulMergeFn = Index (*)(const double* src, std::uint32_t* dst, Index count);

// Merges count words, a multiple of MUL_CUT_WORDS, from carry 0 as a
// MulMergeFn does, and returns the carry out of the top word (in units of
// the word above it) instead of dropping it.
using MulMergeLowFn = std::uint64_t (*)(const double* src, std::uint32_t* dst, Index count);

// Indexed by the digits per element; entries without a routine are null.
extern const MulMergeFn FFT_MERGE_FUNCS[MUL_SPLIT_TABLE_SIZE];
extern const MulMergeLowFn FFT_MERGE_LOW_FUNCS[MUL_SPLIT_TABLE_SIZE];

// The largest distance of an FFT output from its nearest integer that a
// merge accepts; a build with assertions checks it in every merge. Outputs
// farther away than this are a sign that the digits per element are too
// many for the transform length and that the product may be wrong.
constexpr double MUL_ROUND_MARGIN = 0.25;

#if VX_64BIT
Index mul_merge_2(const double* src, std::uint32_t* dst, Index count);
#endif
Index mul_merge_3(const double* src, std::uint32_t* dst, Index count);
Index mul_merge_4(const double* src, std::uint32_t* dst, Index count);
Index mul_merge_5(const double* src, std::uint32_t* dst, Index count);
Index mul_merge_6(const double* src, std::uint32_t* dst, Index count);

// The largest distance of src[0 .. n) from the nearest integers; for
// measuring how close a transform comes to the margin.
double mul_round_error(const double* src, Index n);

// True when the byte ranges [a, a + a_bytes) and [b, b + b_bytes) meet:
// a merge into words that overlap its outputs is a merge in place.
bool mul_overlapping(const void* a, Index a_bytes, const void* b, Index b_bytes);
