// How many digits of a transformed value the file determines. The stored
// value is its computation's digits cut, so it may lie up to one unit of
// the last requested digit below the true value; an inverse or a square
// carries that error on, scaled by the value's magnitude. A listing shows
// only digits that the error cannot change; a value that lies on a digit
// boundary cannot be told from one just below it, so none is rounded.
#pragma once

#include <cstdint>

#include "arith/mp_number.h"

// The digit position k after the point (k <= 0 in the integer part, 0
// its units) such that the true value lies within 10^-k of x. x is the
// value after the transforms `now`, computed from a stored value whose
// first `requested` digits after the point are those of the computation
// after the transforms `before` (none: the calculator's own value). The
// calculator's value is cut below them; a transformed one below digit
// `stored_cut` (at least `requested`), since a rewrite keeps every digit
// that its transforms computed. INT64_MIN when the error may be as large
// as the value.
std::int64_t rd_error_digit(const MpNumber* x, std::int64_t requested, std::uint32_t before,
                            std::uint32_t now, std::int64_t stored_cut);

// Where a stored value x was cut, as far as its words tell: below its
// lowest stored digit, and not above digit `requested`, since its lower
// digits may have been zeros that were left out.
std::int64_t rd_stored_cut(const MpNumber* x, std::int64_t requested);

// The decimal digit of x at position p after the point (p <= 0 in the
// integer part); 0 beyond its stored words.
int rd_digit_at(const MpNumber* x, std::int64_t p);

// The digits after the point of x (positive or zero) that an error below
// 10^-k leaves certain: at most `requested`, none of the digits that the
// error reaches, and none of a run of 9s or 0s in front of them, through
// which it may carry or borrow, nor the digit ahead of that run. -1 when
// not even the integer part is certain.
std::int64_t rd_fit_to_error(const MpNumber* x, std::int64_t requested, std::int64_t k);
