// Square roots of integers and the golden mean by Newton iteration, or
// their inverses under the inverse flag: one root routine of the number
// layer with a progress callback, then a small adjustment.
#pragma once

#include "arith/mp_number.h"
#include "calc/binfile_format.h"
#include "platform/progress.h"

// Digits the roots are computed with beyond the job's. A Newton result
// may be off by a few units of its last word; without the guard, a root
// with runs of 17 nines or zeros (sqrt(10^18 + 1) is 10^9 + 5 10^-10 -
// 1.25 10^-28 + ...) printed its last digit one too high. The result is
// cut back to the job's digits.
constexpr Index ROOT_GUARD_DIGITS = 18;

// Progress of the root drivers; its total is 100, so the callback's
// value shows as the percentage.
extern Progress g_root_progress;

// The root routines' callback: shows the share of the final precision
// reached so far.
void calc_root_progress(UIndex percent);

// sqrt(n) through the inverse square root; 1/sqrt(n) under the inverse.
MpNumber* calc_sqrt(Computation* job);
// sqrt(n) by the coupled iteration; sqrt(n)/n under the inverse.
MpNumber* calc_sqrt_alt(Computation* job);
// (sqrt(5) + 1)/2, or (sqrt(5) - 1)/2 under the inverse.
MpNumber* calc_phi(Computation* job);
MpNumber* calc_phi_alt(Computation* job);
