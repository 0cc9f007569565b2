// Choice of the transform size and of the decimal digits per element for
// a product.
#pragma once

#include "platform/sys_types.h"

struct FftPlan {
  Index max_digits;  // product digits the largest enabled size holds
  Index max_reals;   // reals of the largest enabled size
  Index index;       // FFT index of the chosen size
  Index reals;
  Index digits;      // decimal digits per element at that size
  Index prev_index;  // the same three for the next smaller enabled size,
  Index prev_reals;  // 0 when the chosen size is the smallest
  Index prev_digits;
};

// Decimal digits per element that a size of the given reals carries.
Index fft_digits_for_reals(Index reals);

// Fills the plan for a product of the given decimal digits and returns the
// enabled position of the chosen size; -1 for 0 digits.
Index fft_plan(Index digits, FftPlan* plan);

// Receives the size planned for full-precision products; keeps nothing.
int fft_prepare(Index reals);
