// Catalan's constant G by the Lupas series (method 0) and by six series
// of the BBP type with rational weights (method 1), each summed by binary
// splitting with exact leaves.
#pragma once

#include <cstdint>

#include "arith/mp_number.h"
#include "calc/binfile_format.h"
#include "calc/calc_series.h"

// log10 of 4 and of 64.
constexpr double LUPAS_DIGITS_PER_TERM = 0.6020599913279624;
constexpr double HUVENT_DIGITS_PER_TERM = 1.806179973983887;

// Leaves of the Lupas series take up to 3 terms.
constexpr std::int64_t LUPAS_SPLIT_SIZE = 4;
constexpr std::int64_t HUVENT_SPLIT_SIZE = SERIES_SMALL_TERMS_SPLIT_SIZE;

// One row: offset b, base m, weights r, s, t, o, u; it adds
// (o/u)·(r·S + s/t) with S = sum_{k>=1} 1/(m^k (4k+b)^2) and s/t = r/b^2,
// the row's term k = 0.
struct HuventRow {
  std::int64_t b;
  std::int64_t m;
  std::int64_t r;
  std::int64_t s;
  std::int64_t t;
  std::int64_t o;
  std::int64_t u;
};

constexpr int HUVENT_ROWS = 6;
extern const HuventRow BBP_CATALAN_TERMS[HUVENT_ROWS];

// Lupas splitters over [a, b): with p(k) = -32k^3 (2k-1),
// q(k) = (4k+1)^2 (4k+3)^2 and A(k) = 40k^2 + 56k + 19, Q = prod q,
// P = prod p, T/Q = sum_k A(k)·prod_{j=a..k} p(j)/q(j).
void calc_lupas_split_tq(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q);
void calc_lupas_split(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q, MpNumber** p);

// Row splitters over [a, e) for offset b and base m: Q = prod m (4k+b)^2,
// P = prod (4k+b)^2, T/Q = sum_k 1/(m^(k-a+1) (4k+b)^2).
void calc_huvent_split_tq(std::int64_t a, std::int64_t e, std::int64_t b, std::int64_t m,
                          MpNumber** t, MpNumber** q);
void calc_huvent_split(std::int64_t a, std::int64_t e, std::int64_t b, std::int64_t m,
                       MpNumber** t, MpNumber** q, MpNumber** p);

// G = (19 + T/Q)/18 by method 0; the weighted rows by method 1.
MpNumber* calc_catalan_lupas(Computation* job);
MpNumber* calc_catalan_huvent(Computation* job);
