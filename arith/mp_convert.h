// Numbers from machine values and back, and the two digit-text routines
// that the conversions share with the decimal writers.
#pragma once

#include <cstdint>

#include "arith/fixint.h"
#include "arith/i128.h"
#include "arith/mp_number.h"

// Setters overwrite the value (start 0), keep at most prec_words words
// (the lowest dropped) and never allocate.
void mp_set_si(MpNumber* x, Index n);
// The argument is consumed: made non-negative and divided down, it is
// left holding the value of x's top word.
#if VX_64BIT
void mp_set_i128(MpNumber* x, Int128* v);
#else
void mp_set_i64(MpNumber* x, std::int64_t v);
#endif
void mp_set_fixint(MpNumber* x, FixedInt* f);
void mp_set_double(MpNumber* x, double value);
// x = value * base^e, to 10 to 15 significant digits.
void mp_set_double_exp(MpNumber* x, double value, Index e);
// x ~ r * base^s with s even (s may be null); x is not changed.
double mp_to_double(const MpNumber* x, Index* s);

// Decimal text of value zero-padded to at least width digits (width at
// most 32), then a NUL; returns the digits written.
Index mp_format_word(std::uint64_t value, Index width, char* buffer);
// Reads decimal digits (at most max when max > 0), then scales the value
// by 10 for every digit short of width; returns the digits read.
Index mp_parse_digit_run(const char* text, Index max, Index width, std::uint64_t* value);
