// Euler's constant gamma by the Brent-McMillan method: with a parameter n,
//   V = sum_{k=0..K} (n^k/k!)^2,  U = sum_{k=1..K} (n^k/k!)^2 H_k,
//   gamma = U/V - ln n,
// V and U from one binary splitting of six values per range, ln n from
// the logarithm driver.
#pragma once

#include <cstdint>

#include "arith/mp_number.h"
#include "calc/binfile_format.h"

// ln 10 / 4: n = ceil(D·ln10/4) makes the method's error e^(-4n) about
// 10^-D.
constexpr double BM_N_PER_DIGIT = 0.5756462732485115;
// The root of a(ln a - 1) = 1: the terms of V past K = a·n fall below
// 10^-D of the sum.
constexpr double BM_TERMS_PER_N = 3.591121476668622;

constexpr std::int64_t BM_SPLIT_SIZE = 5;

// The parameter n and the terms K for D working digits and the guard;
// *shown receives the digits that K terms cover.
void calc_bm_params(Index digits, std::int64_t* n, std::int64_t* terms, std::int64_t* shown);

// Splitters over [a, b), the terms k = a+1..b, with r(k) the product of
// n²/j² over j = a+1..k: Tv/Q = sum r(k), Q = prod j², P = n^(2(b-a)),
// Ch/Dh = H_b - H_a, Dh = prod j, Tu/(Q·Dh) = sum r(k)·(H_k - H_a).
// The right-spine splitter gives no P and no Ch.
void calc_bm_split_4(std::int64_t a, std::int64_t b, std::uint64_t n, MpNumber** tv, MpNumber** q,
                     MpNumber** dh, MpNumber** tu);
void calc_bm_split(std::int64_t a, std::int64_t b, std::uint64_t n, MpNumber** tv, MpNumber** q,
                   MpNumber** dh, MpNumber** tu, MpNumber** ch, MpNumber** p);

MpNumber* calc_gamma_brent_mcmillan(Computation* job);
