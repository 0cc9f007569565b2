// The reader's transforms of a stored value, its inverse and its square,
// and the precision and rounding at which the result is listed.
#pragma once

#include <cstdint>

#include "arith/mp_number.h"
#include "calc/binfile_format.h"

// Digits beyond the requested ones at which a transformed value is
// rounded to nearest before its listing: enough that a listing is the
// true digits cut (it differs only where that many 9s follow the last
// shown digit), few enough to lie within what the stored digits
// determine, so that a value that is exact (the square of a square root)
// comes out exact.
constexpr Index RD_ROUND_GUARD = 4;

// Each returns a new number at the number layer's maximum precision and
// releases x. x is not 0 for rd_inverse.
MpNumber* rd_inverse(MpNumber* x);
MpNumber* rd_square(MpNumber* x);

// false when a transform in `changed` has no value for x: the inverse of
// 0.
bool rd_transforms_defined(const MpNumber* x, UIndex changed);
// Applies the transforms in `changed`, FLAG_INVERSE first, then
// FLAG_SQUARE, to a value for which they are defined.
void rd_apply_transforms(MpNumber** x, UIndex changed);

// Digits after the point of the computation the file records.
std::int64_t rd_requested_digits(const Computation* job);

// Sets x's precision so that a listing shows the requested digits after
// the point, whatever the integer part of the value (after a transform it
// may have more or fewer digits than the stored value's).
void rd_set_listing_precision(MpNumber* x, const Computation* job);

// A transformed value rounded RD_ROUND_GUARD digits below the requested
// ones, at its listing precision.
void rd_round_for_listing(MpNumber* x, const Computation* job);
