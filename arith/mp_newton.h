// Reciprocal, quotient and roots by Newton iteration: a double seed, the
// working precision doubled from step to step on a fixed schedule, the
// correction products at half precision, and the transform of the running
// approximation reused within a step through cache slot 0. The result is
// never an operand; roots of x <= 0 and reciprocals of 0 give zero.
#pragma once

#include "arith/mp_number.h"

// Progress of the square-root routines, in percent.
using MpProgressFn = void (*)(UIndex percent);

void mp_inv(MpNumber* r, const MpNumber* x);
// x != 0.
void mp_inv_newton(MpNumber* r, const MpNumber* x);
// b != 0: the reciprocal of b to half precision, then one correction.
void mp_div_newton(MpNumber* r, const MpNumber* a, const MpNumber* b);

// Through the inverse square root when x is short against the result,
// else by the coupled iteration.
void mp_sqrt(MpNumber* r, const MpNumber* x);
void mp_sqrt_coupled(MpNumber* r, const MpNumber* x, MpProgressFn progress);
void mp_sqrt_via_invsqrt(MpNumber* r, const MpNumber* x, MpProgressFn progress);
void mp_invsqrt(MpNumber* r, const MpNumber* x);
void mp_invsqrt_progress(MpNumber* r, const MpNumber* x, MpProgressFn progress);
// r = x^(-1/4).
void mp_inv_root4(MpNumber* r, const MpNumber* x);
