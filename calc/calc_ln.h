// Natural logarithms of integers: ln n = m·ln B + ln(n/B^m), with B^m the
// larger of the largest power of 10 and of 2 not above n, ln B from an
// arctanh formula and the remainder from one more series.
#pragma once

#include <cstdint>

#include "arith/fixint.h"
#include "arith/mp_number.h"
#include "calc/binfile_format.h"
#include "calc/calc_series.h"
#include "calc/calc_arctan.h"

// coefficient × atanh(1/x) rows; each table sums to ln 10 or ln 2.
extern const ArctanTerm LN10_TERMS[];
extern const ArctanTerm LN2_TERMS[];
extern const ArctanTerm LN10_TERMS_ALT[];
extern const ArctanTerm LN2_TERMS_ALT[];

constexpr std::int64_t LN_SPLIT_SIZE = SERIES_SMALL_TERMS_SPLIT_SIZE;

// How ln n is split: n = c + h with c = base^power.
struct LnSplit {
  std::int64_t base;  // 10 or 2
  std::int64_t power;
  std::int64_t h;
};

LnSplit calc_ln_base(std::int64_t n);

// Exact values of the remainder terms k = a+1 .. b (the first one even
// when b <= a): Q = prod n·k, P = prod h·k,
// T/Q = sum h^(k-a-1)/(k·n^(k-a)).
void calc_ln_leaf_values(std::int64_t a, std::int64_t b, std::int64_t h, std::int64_t n,
                         FixedInt* t, FixedInt* q, FixedInt* p);

// Remainder splitters over [a, b): right-spine (T, Q) and full (T, Q, P);
// over [0, L) the sum is T/Q = sum_{k=1..L} h^(k-1)/(k·n^k).
void calc_ln_split_tq(std::int64_t a, std::int64_t b, std::int64_t h, std::int64_t n,
                      MpNumber** t, MpNumber** q);
void calc_ln_split(std::int64_t a, std::int64_t b, std::int64_t h, std::int64_t n, MpNumber** t,
                   MpNumber** q, MpNumber** p);

// ln n for n = the job's argument (at least 2) with the given tables of
// ln 2 and ln 10, a multi-term driver.
MpNumber* calc_ln_formula(const ArctanTerm* ln2_table, const ArctanTerm* ln10_table,
                          Computation* job);

// Method 0, also the entry of Euler's constant; method 1.
MpNumber* calc_ln(Computation* job);
MpNumber* calc_ln_alt(Computation* job);
