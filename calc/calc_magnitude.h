// The size of the values the programs compute, from what a job record
// says of them: the calculator counts the integer digits of its result by
// it, and the reader checks that a stored number has the size that its
// records imply.
#pragma once

#include <cstdint>

#include "platform/sys_types.h"

// A double near the constant of a kind and argument, before any
// inverse; 0 for a kind without a value and for ln 1.
double calc_constant_estimate(Index kind, std::uint64_t argument);

enum : int {
  MAGNITUDE_UNKNOWN = 0,  // a kind the programs do not compute
  MAGNITUDE_ZERO = 1,
  MAGNITUDE_POSITIVE = 2,
};

// The decimal order of a positive value (the power of ten of its
// leading digit: 0 for 3.14, -1 for 0.57) lies from low to high. They
// differ only within rounding of a power of ten, where both the estimate
// and a computed value may lie on either side of it (sqrt(10^18 - 1)).
struct ValueMagnitude {
  int state;
  int low;
  int high;
};

// The magnitude of the constant of a kind and argument under the
// transforms FLAG_INVERSE and FLAG_SQUARE.
ValueMagnitude calc_value_magnitude(Index kind, std::uint64_t argument, UIndex transforms);
