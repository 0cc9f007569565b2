// The floating-point mode of the arithmetic.
#pragma once

// x87 with a 64-bit significand, x87 and SSE rounding toward zero: the
// digit extraction and the row products rely on truncating conversions.
// The mode stays for the rest of the run.
void sys_set_arith_fp_mode();
