#include "calc/calc_magnitude.h"

#include <cmath>

#include "calc/opt_options.h"

namespace {

// Distance in decimal orders within which a value counts as near a power
// of ten: far wider than the error of the estimate, far narrower than the
// gap between any other value and its nearest power of ten.
constexpr double NEAR_POWER = 1e-9;

}  // namespace

double calc_constant_estimate(Index kind, std::uint64_t argument) {
  switch (kind) {
    case CONST_PI:
      return 3.141592653589793;
    case CONST_E:
      return 2.718281828459045;
    case CONST_SQRT:
      return std::sqrt(static_cast<double>(argument));
    case CONST_PHI:
      return 1.618033988749895;
    case CONST_LN:
      return std::log(static_cast<double>(argument));
    case CONST_ZETA:
      return 1.2020569031595942;
    case CONST_CATALAN:
      return 0.915965594177219;
    case CONST_GAMMA:
      return 0.5772156649015329;
    default:
      return 0;
  }
}

ValueMagnitude calc_value_magnitude(Index kind, std::uint64_t argument, UIndex transforms) {
  if (kind < CONST_PI || kind > CONST_GAMMA) return {MAGNITUDE_UNKNOWN, 0, 0};
  const double v = calc_constant_estimate(kind, argument);
  if (v == 0) return {MAGNITUDE_ZERO, 0, 0};
  if (!(v > 0) || !std::isfinite(v)) return {MAGNITUDE_UNKNOWN, 0, 0};
  double order = std::log10(v);
  if (transforms & FLAG_INVERSE) order = -order;
  if (transforms & FLAG_SQUARE) order *= 2;
  return {MAGNITUDE_POSITIVE, static_cast<int>(std::floor(order - NEAR_POWER)),
          static_cast<int>(std::floor(order + NEAR_POWER))};
}
