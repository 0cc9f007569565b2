// The multiplication's choice of FFT size and digits per element. The
// digits per element fall as the transforms grow, so that every output of
// the inverse transform stays within a quarter of the integer it stands
// for: measured with our kernels on squares of all-nines operands, the
// worst case at every enabled size of each class stays below 0.25.
#pragma once

#include "arith/fft_plan.h"
#include "platform/sys_types.h"

// Decimal digits per element for a size of the given reals.
Index mul_digits_for_reals(Index reals);

// Fills the plan for a product of the given decimal digits and returns the
// enabled position of the chosen size; -1 for 0 digits.
Index mul_plan(Index digits, FftPlan* plan);
