// Decimal magnitudes of machine integers.
#pragma once

#include <cstdint>

// The largest i, at most 19, with 10^i <= a; 0 below 10.
int util_decimal_order(std::uint64_t a);
