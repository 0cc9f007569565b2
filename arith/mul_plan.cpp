/*
 * Chooses a transform for a product in two steps: the product's length picks the digits per
 * element, and the number of elements this takes picks an enabled size. Both lookups walk one
 * table ordered from short to long, so the first class that fits gives the most digits.
 */
#include "arith/mul_plan.h"

#include "arith/fft_sizes.h"

namespace {

struct DigitClass {
  Index product_digits;  // reals * digits
  Index reals;           // the largest size of the class
  Index digits;
};

// The largest sizes whose all-nines squares stay below 0.25 from an
// integer: 1,152 reals at 6 digits (0.16), 72,072 at 5 (0.16), 5,644,800
// at 4 (0.22) and 384,199,200 at 3 (0.19); the next sizes reach 0.25.
#if VX_64BIT
constexpr DigitClass DIGIT_CLASSES[] = {{6912, 1152, 6},
                                        {360360, 72072, 5},
                                        {22579200, 5644800, 4},
                                        {1152597600, 384199200, 3}};
constexpr Index LAST_DIGITS = 2;
#else
constexpr DigitClass DIGIT_CLASSES[] = {{6912, 1152, 6}, {360360, 72072, 5}, {22579200, 5644800, 4}};
constexpr Index LAST_DIGITS = 3;
#endif

Index digits_for_product(Index n) {
  for (const DigitClass& c : DIGIT_CLASSES)
    if (n <= c.product_digits) return c.digits;
  return LAST_DIGITS;
}

}  // namespace

Index mul_digits_for_reals(Index reals) {
  for (const DigitClass& c : DIGIT_CLASSES)
    if (reals <= c.reals) return c.digits;
  return LAST_DIGITS;
}

Index mul_plan(Index n, FftPlan* plan) {
  *plan = FftPlan{};
  plan->max_reals = g_fft_enabled[g_fft_enabled_count - 1].reals;
  plan->max_digits = LAST_DIGITS * plan->max_reals;
  // An empty product still gets the two limits above; the chosen size stays unset.
  if (n <= 0) return -1;
  const Index c = digits_for_product(n);
  // Rounded up so that leftover digits get an element: 7,000 digits exceed 6,912, so c is 5 and
  // 1,400 reals are needed; 7,001 digits need 1,401.
  const Index p = fft_find_size(n / c + (n % c != 0));
  plan->index = g_fft_enabled[p].index;
  plan->reals = g_fft_enabled[p].reals;
  // Looked up from the size found, since the rounding error depends on the transform's length.
  plan->digits = mul_digits_for_reals(plan->reals);
  if (p > 0) {
    plan->prev_index = g_fft_enabled[p - 1].index;
    plan->prev_reals = g_fft_enabled[p - 1].reals;
    plan->prev_digits = mul_digits_for_reals(plan->prev_reals);
  }
  return p;
}
