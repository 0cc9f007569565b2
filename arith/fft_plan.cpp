#include "arith/fft_plan.h"

#include "arith/fft_sizes.h"

namespace {

// The digits per element fall as the products grow. Each class ends at
// the largest size up to which every all-nines product, squares and
// operands split 50:50 to 65:35 alike, stays within 0.25 of an integer
// before rounding: 990 reals at 6 digits, 68,640 at 5 and 5,018,112 at 4.
// Squares alone kept 0.25 up to 72,072 and 5,644,800 reals, but products
// of unequal lengths reach 0.28 and 0.31 there. The 3-digit class ends at
// 384,199,200 reals, where squares measured 0.19. The 32-bit build stops
// at 3 digits.
struct DigitStep {
  Index product_digits;  // reals * digits
  Index reals;           // the largest size of the class
  Index digits;
};

#if VX_64BIT
constexpr DigitStep DIGIT_STEPS[] = {
    {5940, 990, 6}, {343200, 68640, 5}, {20072448, 5018112, 4}, {1152597600, 384199200, 3}};
constexpr Index LAST_DIGITS = 2;
#else
constexpr DigitStep DIGIT_STEPS[] = {{5940, 990, 6}, {343200, 68640, 5}, {20072448, 5018112, 4}};
constexpr Index LAST_DIGITS = 3;
#endif

Index digits_for_product(Index n) {
  for (const DigitStep& s : DIGIT_STEPS)
    if (n <= s.product_digits) return s.digits;
  return LAST_DIGITS;
}

}  // namespace

Index fft_digits_for_reals(Index reals) {
  for (const DigitStep& s : DIGIT_STEPS)
    if (reals <= s.reals) return s.digits;
  return LAST_DIGITS;
}

Index fft_plan(Index n, FftPlan* plan) {
  *plan = FftPlan{};
  plan->max_reals = g_fft_enabled[g_fft_enabled_count - 1].reals;
  plan->max_digits = LAST_DIGITS * plan->max_reals;
  if (n <= 0) return -1;
  const Index c = digits_for_product(n);
  const Index p = fft_find_size(n / c + (n % c != 0));
  plan->index = g_fft_enabled[p].index;
  plan->reals = g_fft_enabled[p].reals;
  plan->digits = fft_digits_for_reals(plan->reals);
  if (p > 0) {
    plan->prev_index = g_fft_enabled[p - 1].index;
    plan->prev_reals = g_fft_enabled[p - 1].reals;
    plan->prev_digits = fft_digits_for_reals(plan->prev_reals);
  }
  return p;
}

int fft_prepare(Index) { return 0; }
