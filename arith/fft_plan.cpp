#include "arith/fft_plan.h"

#include "arith/fft_sizes.h"

namespace {

// The digits per element fall as the products grow. Each class ends below
// the first size whose all-nines square comes within 0.25 of a half after
// rounding: 1,008 reals at 6 digits, 76,050 at 5, 5,889,312 at 4 and
// 450,900,450 at 3. At the largest sizes kept, 990, 72,072, 5,644,800 and
// 384,199,200 reals, the worst distances measured are 0.19, 0.16, 0.22 and
// 0.19. The 32-bit build stops at 3 digits.
struct DigitStep {
  Index product_digits;  // reals * digits
  Index reals;           // the largest size of the class
  Index digits;
};

#if VX_64BIT
constexpr DigitStep DIGIT_STEPS[] = {
    {5940, 990, 6}, {360360, 72072, 5}, {22579200, 5644800, 4}, {1152597600, 384199200, 3}};
constexpr Index LAST_DIGITS = 2;
#else
constexpr DigitStep DIGIT_STEPS[] = {{5940, 990, 6}, {360360, 72072, 5}, {22579200, 5644800, 4}};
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
