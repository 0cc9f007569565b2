// Pi by arctangent formulas (Machin, Stormer), and the series of
// atan(1/x) and atanh(1/x) that the logarithms share.
#pragma once

#include <cstdint>

#include "arith/mp_number.h"
#include "calc/binfile_format.h"
#include "calc/calc_series.h"
#include "arith/fixint.h"
#include "platform/sys_types.h"

// coefficient × atan(1/x), or × atanh(1/x) in the logarithm tables; a
// table ends with the row (0, 0).
struct ArctanTerm {
  std::int64_t x;
  std::int64_t coefficient;
};

extern const ArctanTerm MACHIN_TERMS[];
extern const ArctanTerm STORMER_TERMS[];

constexpr std::int64_t ATAN_SPLIT_SIZE = SERIES_SMALL_TERMS_SPLIT_SIZE;

// Exact values of the terms [a, b) (the term at a even when b <= a):
// Q = prod c·(2k+1), P = prod (2k+1), T/Q = sum 1/((2k+1)·c^(k-a+1)).
// With c = -x² over [1, l), 1 + T/Q = x·atan(1/x); with c = +x²,
// x·atanh(1/x).
void calc_atan_leaf_values(std::int64_t a, std::int64_t b, std::int64_t c, FixedInt* t,
                           FixedInt* q, FixedInt* p);

// Splitters over [a, b): right-spine (T, Q) and full (T, Q, P); the
// numbers are new and belong to the caller.
void calc_atan_split_tq(std::int64_t a, std::int64_t b, std::int64_t c, MpNumber** t,
                        MpNumber** q);
void calc_atan_split(std::int64_t a, std::int64_t b, std::int64_t c, MpNumber** t, MpNumber** q,
                     MpNumber** p);

// Terms l of the row's series for `digits` working digits when the result
// takes the row `multiplier` times; *shown (when given) gets the digits
// that l terms cover.
std::int64_t calc_atan_row_terms(Index digits, const ArctanTerm* row, std::int64_t multiplier,
                                 std::int64_t* shown);

// Sum of coefficient·atan(1/x) (sign -1) or coefficient·atanh(1/x)
// (sign +1) over the table, each row as one progress phase from the
// given ordinal on, at the working precision; the terms of each row are
// counted for the result taken `multiplier` times.
MpNumber* calc_atan_rows(const ArctanTerm* table, int sign, Index digits,
                         std::int64_t multiplier, std::uint64_t ordinal);

// Sum of coefficient·atan(1/x) over the table, a multi-term driver.
MpNumber* calc_arctan_formula(const ArctanTerm* table, Computation* job);

MpNumber* calc_pi_machin(Computation* job);
MpNumber* calc_pi_stormer(Computation* job);
