#include "arith/fft_plan.h"

#include "arith/fft_sizes.h"

namespace {

// The digits per element fall as the products grow, so that
// reals * 10^(2 * digits) stays near 2.2e15 and the rounded convolution
// stays exact. The 32-bit build stops at 3 digits.
struct DigitStep {
  Index product_digits;
  Index reals;
  Index digits;
};

#if VX_64BIT
constexpr DigitStep DIGIT_STEPS[] = {
    {13104, 2184, 6}, {1089000, 217800, 5}, {85857408, 21464352, 4}, {6439305600, 2146435200, 3}};
constexpr Index LAST_DIGITS = 2;
#else
constexpr DigitStep DIGIT_STEPS[] = {{13104, 2184, 6}, {1089000, 217800, 5}, {85857408, 21464352, 4}};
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
  if (n == 0) return -1;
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
