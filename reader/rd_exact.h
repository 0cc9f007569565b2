// Values that a result file's records name exactly. A square root is
// stored cut, so its square computed from the stored digits lies a little
// below the integer it stands for, and no error bound can tell that value
// from one truly a little below a digit boundary. The records can: the
// square of sqrt(n) is n, whatever the stored digits, and listing n (or
// 1/n) itself is the only way to list every requested digit right.
#pragma once

#include <cstdint>

#include "arith/mp_number.h"
#include "calc/binfile_format.h"

// p, or 1/p when `reciprocal`.
struct ExactValue {
  std::uint64_t integer;
  bool reciprocal;
};

// The value of a stored square root (of the calculator's or its inverse)
// after transforms that, all counted (those of earlier rewrites
// included), square it. false for every other value.
bool rd_exact_value(const Computation* job, std::uint32_t applied, ExactValue* value);

// What a number holds of the value cut after `digits` digits after the
// point: its top word and that word's exponent, and how many words reach
// from it down to the cut (an integer's: to its units word); the lowest
// of them may be 0 and then are left out. words is 0 when the cut leaves
// 0.
struct ExactHead {
  std::uint32_t top;
  std::int64_t exponent;
  std::int64_t words;
};

// The head without the number layer: a file's number is held against it
// before that layer is set up.
ExactHead rd_exact_head(const ExactValue* value, std::int64_t digits);

// Sets x to the value: an integer whole, a reciprocal cut after `digits`
// digits after the point. x's capacity holds those digits.
void rd_set_exact(MpNumber* x, const ExactValue* value, std::int64_t digits);
