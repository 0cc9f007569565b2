// Conversion of 9-digit words into FFT elements of k decimal digits
// (k = 2 to 6; 3 to 6 in the 32-bit build), both least significant first;
// arith/mul_merge.h converts back. The digit extraction adds and subtracts
// 1.5 * 2^52 and relies on the program's rounding toward zero; no integer
// division is involved.
#pragma once

#include <cstdint>

#include "platform/sys_types.h"

// Writes ceil(9 * count / k) elements; returns their number (0 for
// count <= 0).
using MulSplitFn = Index (*)(double* dst, const std::uint32_t* src, Index count);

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

// Indexed by the digits per element; entries without a routine are null.
extern const MulSplitFn FFT_SPLIT_FUNCS[MUL_SPLIT_TABLE_SIZE];

#if VX_64BIT
Index mul_split_2(double* dst, const std::uint32_t* src, Index count);
#endif
Index mul_split_3(double* dst, const std::uint32_t* src, Index count);
Index mul_split_4(double* dst, const std::uint32_t* src, Index count);
Index mul_split_5(double* dst, const std::uint32_t* src, Index count);
Index mul_split_6(double* dst, const std::uint32_t* src, Index count);
