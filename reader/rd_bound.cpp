#include "reader/rd_bound.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "arith/mp_access.h"
#include "calc/opt_options.h"

namespace {

using std::int64_t;

// Relative errors beyond this leave no digit worth a bound: the estimate
// of the stored value's magnitude from the transformed one is then off.
constexpr double MAX_RELATIVE_ERROR = 0.01;
// Added to the bound's logarithm: covers the products' and the inverse's
// own errors (many digits below the stored value's), the second-order
// terms and the rounding of these logarithms.
constexpr double LOG_MARGIN = 0.01;

constexpr int64_t NO_DIGIT = std::numeric_limits<int64_t>::min();

// log10 of a positive number, from its top two words.
double log10_of(const MpNumber* x) {
  const Index top = x->start + x->len - 1;
  double m = static_cast<double>(mem_get_word(x->block, top));
  if (x->len > 1) m += static_cast<double>(mem_get_word(x->block, top - 1)) * 1e-9;
  return std::log10(m) + 9.0 * static_cast<double>(x->exponent);
}

// log10 of the value before and after transforms, from the other.
double magnitude_before(double l, std::uint32_t transforms) {
  if (transforms & FLAG_SQUARE) l /= 2;
  return (transforms & FLAG_INVERSE) ? -l : l;
}

double magnitude_after(double l, std::uint32_t transforms) {
  if (transforms & FLAG_SQUARE) l *= 2;
  return (transforms & FLAG_INVERSE) ? -l : l;
}

// A relative error r (as log10 r plus req) after the transforms:
// 1/(x(1 - r)) = (1 + r / (1 - r)) / x and (x(1 + r))^2 = x^2 (1 + 2r + r^2).
double grow(double lr, double req, std::uint32_t transforms) {
  if (transforms & FLAG_INVERSE) lr += std::log10(1 + 2 * std::pow(10.0, lr - req));
  if (transforms & FLAG_SQUARE) lr += std::log10(2 + std::pow(10.0, lr - req));
  return lr;
}

// log10(10^a + 10^b).
double log10_sum(double a, double b) {
  const double hi = std::max(a, b);
  return hi + std::log10(1 + std::pow(10.0, std::min(a, b) - hi));
}

int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The position after the point of x's lowest stored digit: every digit
// beyond it is 0.
int64_t lowest_stored_position(const MpNumber* x) {
  return MP_WORD_DIGITS * (int64_t(x->len) - 1 - int64_t(x->exponent));
}

// Length of the run of 9s or of 0s in x that ends at digit k. A positive
// x's leading digit is not 0 and the digit above it is not 9, so the run
// stops there at the latest.
int64_t boundary_run(const MpNumber* x, int64_t k) {
  const int d = rd_digit_at(x, k);
  if (d != 0 && d != 9) return 0;
  const int64_t lowest = lowest_stored_position(x);
  int64_t run = d == 0 && k > lowest ? k - lowest : 0;
  while (rd_digit_at(x, k - run) == d) ++run;
  return run;
}

}  // namespace

int64_t rd_error_digit(const MpNumber* x, int64_t requested, std::uint32_t before,
                       std::uint32_t now, int64_t stored_cut) {
  if (x->sign == 0) return std::numeric_limits<int64_t>::max();
  const double lx = log10_of(x);
  const double l0 = magnitude_before(lx, before | now);
  // Logarithms of relative errors plus `requested`, which may be far
  // beyond a double's exact integers. The calculator's value is cut below
  // its requested digits, a transformed value that was stored below its
  // own cut.
  const double req = static_cast<double>(requested);
  double lr = -l0;
  if (before != 0) {
    const double cut = -magnitude_after(l0, before) - static_cast<double>(stored_cut - requested);
    lr = log10_sum(grow(lr, req, before), cut);
  }
  lr = grow(lr, req, now);
  const double r = std::pow(10.0, lr - req);
  if (r > MAX_RELATIVE_ERROR) return NO_DIGIT;
  const double lb = lr + lx + std::log10(1 + 2 * r) + LOG_MARGIN;
  const double k = req + std::floor(-lb);
  return k < -static_cast<double>(std::numeric_limits<Index>::max()) ? NO_DIGIT
                                                                     : static_cast<int64_t>(k);
}

int64_t rd_stored_cut(const MpNumber* x, int64_t requested) {
  return x->sign == 0 ? requested : std::max(requested, lowest_stored_position(x));
}

int rd_digit_at(const MpNumber* x, int64_t p) {
  const int64_t w = floor_div(-p, MP_WORD_DIGITS);
  const int64_t index = int64_t(x->start) + x->len - 1 - (int64_t(x->exponent) - w);
  if (x->len == 0 || index < x->start || index >= int64_t(x->start) + x->len) return 0;
  int64_t word = mem_get_word(x->block, static_cast<Index>(index));
  for (int64_t j = -p - MP_WORD_DIGITS * w; j > 0; --j) word /= 10;
  return static_cast<int>(word % 10);
}

int64_t rd_fit_to_error(const MpNumber* x, int64_t requested, int64_t k) {
  if (x->sign == 0) return requested;
  if (k == NO_DIGIT) return -1;
  const int64_t s = std::min(requested, k - 1);
  if (s < 0) return -1;
  const int64_t run = boundary_run(x, k);
  if (run < k - s) return s;
  return k - run - 1 >= 0 ? k - run - 1 : -1;
}
