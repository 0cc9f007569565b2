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

// Sets x to the value: an integer whole, a reciprocal cut after `digits`
// digits after the point. x's capacity holds those digits.
void rd_set_exact(MpNumber* x, const ExactValue* value, std::int64_t digits);
