// Products and quotients of numbers. The result is never an operand.
#pragma once

#include "arith/mp_number.h"
#include "arith/mul_flags.h"

// r = a x b at r's precision, steered by the multiply flags; a null r
// only frees every cached transform.
void mp_mul_ex(MpNumber* r, const MpNumber* a, const MpNumber* b, UIndex flags);
void mp_mul(MpNumber* r, const MpNumber* a, const MpNumber* b);
// r = a / b; a zero operand gives zero.
void mp_div(MpNumber* r, const MpNumber* a, const MpNumber* b);
