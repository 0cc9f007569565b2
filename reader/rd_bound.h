// How many digits of a transformed value the file determines. The stored
// value is its computation's digits cut, so it may lie up to one unit of
// the last requested digit below the true value; an inverse or a square
// carries that error on, scaled by the value's magnitude. A listing shows
// only digits that the error cannot change.
#pragma once

#include <cstdint>

#include "arith/mp_number.h"

// A run of this many 9s or 0s that reaches the digit of the error bound
// marks a value on a digit boundary (the square of a stored square root,
// the inverse square of a stored inverse root): the boundary is listed.
// A shorter run is cut off instead, since a true value a little below the
// boundary is as likely as one on it.
constexpr std::int64_t RD_BOUNDARY_RUN = 6;

// The digit position k after the point (k <= 0 in the integer part, 0
// its units) such that the true value lies within 10^-k of x. x is the
// value after the transforms `now`, computed from a stored value whose
// first `requested` digits after the point are those of the computation
// after the transforms `before` (none: the calculator's own value), cut
// below them. INT64_MIN when the error may be as large as the value.
std::int64_t rd_error_digit(const MpNumber* x, std::int64_t requested, std::uint32_t before,
                            std::uint32_t now);

// The decimal digit of x at position p after the point (p <= 0 in the
// integer part); 0 beyond its stored words.
int rd_digit_at(const MpNumber* x, std::int64_t p);

// Fits x (positive or zero) to what an error below 10^-k leaves certain:
// the truncation to the digits before the error's reach, or, on a digit
// boundary, the boundary rounded to. Returns the digits after the point
// to list, at most `requested`, or -1 when not even the integer part is
// certain. x's words are rounded only on a boundary; the caller cuts the
// listing to the returned count.
std::int64_t rd_fit_to_error(MpNumber* x, std::int64_t requested, std::int64_t k);
