// The reader's transforms of a stored value, its inverse and its square,
// and the precision and rounding at which the result is listed.
#pragma once

#include <cstdint>

#include "arith/mp_number.h"
#include "calc/binfile_format.h"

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

// Sets x's precision so that a listing shows `digits` digits after the
// point, whatever the integer part of the value (after a transform it may
// have more or fewer digits than the stored value's).
void rd_set_listing_precision(MpNumber* x, std::int64_t digits);

// x replaced by the value that the records name exactly after the
// transforms `applied`, at its listing precision: every requested digit.
// false, x unchanged, when they name no exact value.
bool rd_take_exact(MpNumber* x, const Computation* job, std::uint32_t applied);

// The digits after the point of a computed transformed value (the stored
// value had the transforms `before` and was cut below digit `stored_cut`,
// this run applied `now`) that the file determines, at most the requested
// ones; -1 when it does not determine its integer part.
std::int64_t rd_determined_digits(const MpNumber* x, const Computation* job, std::uint32_t before,
                                  std::uint32_t now, std::int64_t stored_cut);

// A transformed value (the stored value had the transforms `before` and
// was cut below digit `stored_cut`, this run applied `now`) at its listing
// precision: the exact value that the records name, or else the computed
// value cut to the digits after the point that the file determines.
// Returns those digits, at most the requested ones, or -1 when the file
// does not determine its integer part.
std::int64_t rd_fit_for_listing(MpNumber* x, const Computation* job, std::uint32_t before,
                                std::uint32_t now, std::int64_t stored_cut);
