// Pi by the Chudnovsky and Ramanujan series for 1/pi, evaluated by
// binary splitting with exact leaves; both give 1/pi instead under the
// inverse flag by rearranging the final step.
#pragma once

#include <cstdint>

#include "arith/fixint.h"
#include "platform/sys_types.h"

constexpr std::int64_t CHUD_A = 13591409;
constexpr std::int64_t CHUD_B = 545140134;
constexpr Index CHUD_C = 640320;
constexpr double CHUD_DIGITS_PER_TERM = 14.181647462725477;
constexpr double RAMAN_DIGITS_PER_TERM = 7.9825407783902;

// Ranges this long or longer are halved: leaves take up to 3 terms.
constexpr std::int64_t PI_SPLIT_SIZE = 4;

// One hypergeometric series: for k >= 1
//   q(k) = q_factor·k³,
//   p(k) = (p_step·k − 1)(p_step·k − p_far)(2k − 1),
//   a(k) = a_lead + a_step·k,
// and the sum is a(0) + sum over k of a(k)·prod_{j<=k} p(j)/q(j).
struct PiSeries {
  std::int64_t q_factor;
  Index p_step;
  Index p_far;
  std::int64_t a_lead;
  std::int64_t a_step;
  double digits_per_term;
};

extern const PiSeries CHUD_SERIES;
extern const PiSeries RAMAN_SERIES;

// Exact T, Q and P of the terms [a, b) (the term at a even when b <= a):
// Q = prod q(k), P = prod p(k), T/Q = sum_k a(k)·prod_{j=a..k} p(j)/q(j).
// tmp is scratch.
void calc_pi_leaf_values(const PiSeries* series, std::int64_t a, std::int64_t b, FixedInt* t,
                         FixedInt* q, FixedInt* p, FixedInt* tmp);

struct MpNumber;
struct Computation;

// Splitters over [a, b): right-spine (T, Q) and full (T, Q, P); the
// numbers are new and belong to the caller.
void calc_chud_split_tq(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q);
void calc_chud_split(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q, MpNumber** p);
void calc_raman_split_tq(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q);
void calc_raman_split(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q, MpNumber** p);

// Pi, or 1/pi under the inverse flag, at the job's working precision.
MpNumber* calc_pi_chudnovsky(Computation* job);
MpNumber* calc_pi_ramanujan(Computation* job);
