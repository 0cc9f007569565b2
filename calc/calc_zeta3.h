// Apery's constant zeta(3) by two Amdeberhan-Zeilberger series, each
// summed by binary splitting with exact leaves.
#pragma once

#include <cstdint>

#include "arith/mp_number.h"
#include "calc/binfile_format.h"

// log10 of 110592 and of 1024: the terms of the two series shrink by
// these factors.
constexpr double ZETA3_AZ_DIGITS_PER_TERM = 5.043723712126762;
constexpr double ZETA3_ALT_DIGITS_PER_TERM = 3.010299956639812;

// Ranges this long or longer are halved: leaves take up to 4 terms.
constexpr std::int64_t ZETA3_SPLIT_SIZE = 5;

// Splitters over [a, b): right-spine (T, Q) and full (T, Q, P); the
// numbers are new and belong to the caller. For k in the range,
//   method 0: P(k) = -k^5 (2k-1)^3,
//             Q(k) = 24 (3k+1)(3k+2)(4k+1)^3 (4k+3)^3,
//             A(k) = 126392k^5 + 412708k^4 + 531578k^3 + 336367k^2 + 104000k + 12463;
//   method 1: P(k) = -k^5, Q(k) = 32 (2k+1)^5, A(k) = 205k^2 + 250k + 77;
// T/Q = sum_k A(k)·prod_{j=a..k} P(j)/Q(j), the first term even when b <= a.
void calc_zeta3_az_split_tq(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q);
void calc_zeta3_az_split(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q,
                         MpNumber** p);
void calc_zeta3_alt_split_tq(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q);
void calc_zeta3_alt_split(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q,
                          MpNumber** p);

// zeta(3) = (12463 + T/Q)/10368 by method 0, (77 + T/Q)/64 by method 1.
MpNumber* calc_zeta3_az(Computation* job);
MpNumber* calc_zeta3_az_alt(Computation* job);
