// Small integer utilities on machine words (64-bit in the x86-64 build,
// 32-bit in the 32-bit build).
#pragma once

#include "platform/sys_types.h"

// floor(log2 a) for a >= 1; -1 for 0.
Index util_floor_log2(UIndex a);

// a^b modulo the word size; 1 for b = 0.
UIndex util_ipow(UIndex a, UIndex b);

// floor(sqrt a), exact over the whole word range.
UIndex util_isqrt(UIndex a);
