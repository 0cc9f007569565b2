// e by binary splitting of sum 1/n! (method 0) and of the alternating
// sum (-1)^n/n!, whose value is 1/e (method 1).
#pragma once

#include <cstdint>

#include "arith/mp_number.h"
#include "calc/binfile_format.h"
#include "calc/calc_series.h"

constexpr std::int64_t E_SPLIT_SIZE = 5;

// Largest start index of a leaf of 2, 3 or 4 terms whose closed forms
// stay within a signed machine word.
#if VX_64BIT
constexpr std::int64_t E_NARROW_LIMIT[5] = {0, 0, 3037000498, 2097150, 55106};
#else
constexpr std::int64_t E_NARROW_LIMIT[5] = {0, 0, 46339, 1288, 212};
#endif

// Terms n with n! >= 10^digits; *covered (when given) receives the digits
// that n terms cover.
std::int64_t calc_e_terms(Index digits, std::int64_t* covered);

// Right-spine splitters over [a, b): T/Q sums 1/((a+1)...(k+1)) for k in
// [a, b), and the same with every factor negated.
void calc_e_split(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q);
void calc_e_alt_split(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q);

// Leaves of 1 to 4 terms starting at a.
void calc_e_leaf(std::int64_t a, std::int64_t r, MpNumber** t, MpNumber** q);
void calc_e_alt_leaf(std::int64_t a, std::int64_t r, MpNumber** t, MpNumber** q);

MpNumber* calc_e_series(Computation* job);
MpNumber* calc_e_alt(Computation* job);
