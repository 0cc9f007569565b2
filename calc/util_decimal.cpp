/*
 * Counts divisions by ten until one digit is left: 999 gives 2.
 */
#include "calc/util_decimal.h"

int util_decimal_order(std::uint64_t a) {
  int i = 0;
  while (i < 19 && a >= 10) {
    a /= 10;
    ++i;
  }
  return i;
}
