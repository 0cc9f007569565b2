#include "arith/util_int.h"

namespace {

constexpr unsigned WORD_BITS = 8 * sizeof(UIndex);

}  // namespace

Index util_floor_log2(UIndex a) {
  if (a == 0) return -1;
  return 63 - __builtin_clzll(a);
}

UIndex util_ipow(UIndex a, UIndex b) {
  UIndex result = 1;
  for (; b != 0; b >>= 1) {
    if (b & 1) result *= a;
    a *= a;
  }
  return result;
}

// Digit by digit from the top: (r + c)^2 - r^2 = (2r + c)·c never
// exceeds the word, since the root has half the word's bits.
UIndex util_isqrt(UIndex a) {
  UIndex r = 0;
  for (unsigned k = WORD_BITS / 2; k-- != 0;) {
    const UIndex c = UIndex{1} << k;
    const UIndex t = (2 * r + c) << k;
    if (a >= t) {
      r += c;
      a -= t;
    }
  }
  return r;
}
