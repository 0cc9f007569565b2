// Pi by the Bailey-Borwein-Plouffe formula: four series in powers of 16.
#pragma once

#include <cstdint>

#include "arith/fixint.h"
#include "arith/mp_number.h"
#include "calc/binfile_format.h"
#include "calc/calc_series.h"

// coefficient·S(offset) + numerator/denominator, with
// S(b) = sum_{k>=1} 1/(16^k·(8k + b)).
struct BbpRow {
  std::int64_t offset;
  std::int64_t coefficient;
  std::int64_t numerator;
  std::int64_t denominator;
};

// pi = 4·S(1) - 2·S(4) - S(5) - S(6) + 47/15, 47/15 being the k = 0 terms.
constexpr int BBP_PI_ROWS = 4;
extern const BbpRow BBP_PI_TERMS[BBP_PI_ROWS];

constexpr std::int64_t BBP_SPLIT_SIZE = SERIES_SMALL_TERMS_SPLIT_SIZE;

// Exact values of the terms [a, b) (the term at a even when b <= a):
// Q = prod 16·(8k+offset), P = prod (8k+offset),
// T/Q = sum 1/(16^(k-a+1)·(8k+offset)).
void calc_bbp_leaf_values(std::int64_t a, std::int64_t b, std::int64_t offset, FixedInt* t,
                          FixedInt* q, FixedInt* p);

// Splitters over [a, b): right-spine (T, Q) and full (T, Q, P); the
// numbers are new and belong to the caller.
void calc_bbp_split_tq(std::int64_t a, std::int64_t b, std::int64_t offset, MpNumber** t,
                       MpNumber** q);
void calc_bbp_split(std::int64_t a, std::int64_t b, std::int64_t offset, MpNumber** t,
                    MpNumber** q, MpNumber** p);

MpNumber* calc_pi_bbp(Computation* job);
