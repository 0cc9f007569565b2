/*
 * Splits unsigned 128-bit division by a nonzero divisor into quotient and remainder.
 */
#include "arith/i128.h"

#if VX_64BIT

void i128_div_u64(Int128* dst, const Int128* src, std::uint64_t d) {
  // dst may be src, which is read first.
  i128_store(dst, i128_bits(src) / d);
}

std::uint64_t i128_mod_u64(const Int128* src, std::uint64_t d) {
  return static_cast<std::uint64_t>(i128_bits(src) % d);
}

#endif
