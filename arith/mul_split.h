// Conversion between 9-digit words and FFT elements of k decimal digits
// (k = 2 to 6; 3 to 6 in the 32-bit build), both least significant first.
// The digit extraction adds and subtracts 1.5 * 2^52 and relies on the
// program's rounding toward zero; no integer division is involved.
#pragma once

#include <cstdint>

#include "platform/sys_types.h"

// Writes ceil(9 * count / k) elements; returns their number (0 for
// count <= 0).
using MulSplitFn = Index (*)(double* dst, const std::uint32_t* src, Index count);
// Rounds FFT outputs to integers with carries and writes exactly count
// words, dropping what lies above them; returns the doubles consumed.
// dst may lie in the same buffer below the doubles still to be read.
using MulMergeFn = Index (*)(const double* src, std::uint32_t* dst, Index count);

#if VX_64BIT
constexpr int MUL_SPLIT_TABLE_SIZE = 12;
constexpr int MUL_SPLIT_MIN_DIGITS = 2;
#else
constexpr int MUL_SPLIT_TABLE_SIZE = 10;
constexpr int MUL_SPLIT_MIN_DIGITS = 3;
#endif
// The largest digits per element with a routine.
constexpr int MUL_SPLIT_MAX_DIGITS = 6;

// Every element size makes whole elements out of this many words, so a
// split or a merge cut at a multiple of it changes no element.
constexpr Index MUL_CUT_WORDS = 20;

// Merges count words, a multiple of MUL_CUT_WORDS, from carry 0 as a
// MulMergeFn does, and returns the carry out of the top word (in units of
// the word above it) instead of dropping it.
using MulMergeLowFn = std::uint64_t (*)(const double* src, std::uint32_t* dst, Index count);

// Indexed by the digits per element; entries without a routine are null.
extern const MulSplitFn FFT_SPLIT_FUNCS[MUL_SPLIT_TABLE_SIZE];
extern const MulMergeFn FFT_MERGE_FUNCS[MUL_SPLIT_TABLE_SIZE];
extern const MulMergeLowFn FFT_MERGE_LOW_FUNCS[MUL_SPLIT_TABLE_SIZE];

// Merges count words as FFT_MERGE_FUNCS[digits] does. With two set, a
// worker thread merges the low half of the words from carry 0 while the
// calling thread merges the high half from carry 0; the low half's carry
// is then added into the high half. dst may lie below src in the same
// buffer, as for a MulMergeFn.
void mul_merge_halves(int digits, double* src, std::uint32_t* dst, Index count, bool two);

// The largest distance of an FFT output from its nearest integer that a
// merge accepts; a debug build asserts it in every merge. Outputs farther
// away than this are a sign that the digits per element are too many for
// the transform length and that the product may be wrong.
constexpr double MUL_ROUND_MARGIN = 0.25;

#if VX_64BIT
Index mul_split_2(double* dst, const std::uint32_t* src, Index count);
Index mul_merge_2(const double* src, std::uint32_t* dst, Index count);
#endif
Index mul_split_3(double* dst, const std::uint32_t* src, Index count);
Index mul_split_4(double* dst, const std::uint32_t* src, Index count);
Index mul_split_5(double* dst, const std::uint32_t* src, Index count);
Index mul_split_6(double* dst, const std::uint32_t* src, Index count);
Index mul_merge_3(const double* src, std::uint32_t* dst, Index count);
Index mul_merge_4(const double* src, std::uint32_t* dst, Index count);
Index mul_merge_5(const double* src, std::uint32_t* dst, Index count);
Index mul_merge_6(const double* src, std::uint32_t* dst, Index count);

// The largest distance of src[0 .. n) from the nearest integers; for
// measuring how close a transform comes to the margin.
double mul_round_error(const double* src, Index n);
