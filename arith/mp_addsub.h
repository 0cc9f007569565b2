// Sums, differences and small-integer operations on numbers. The result
// may be one of the operands; it keeps at most its own prec_words words.
#pragma once

#include "arith/mp_number.h"

void mp_add(MpNumber* r, const MpNumber* a, const MpNumber* b);
void mp_sub(MpNumber* r, const MpNumber* a, const MpNumber* b);
void mp_mul_si(MpNumber* r, const MpNumber* a, Index n);
// n = 0 gives zero.
void mp_div_si(MpNumber* r, const MpNumber* a, Index n);
void mp_add_si(MpNumber* r, const MpNumber* a, Index n);
