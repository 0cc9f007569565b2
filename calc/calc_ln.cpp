/*
 * Computes ln n as power·ln base + ln(n/(n-h)), where n-h is a power of ten or two not above n.
 * The logarithm of the base comes from a table of inverse hyperbolic tangents, the remainder from
 * a binary splitting whose leaves build T, Q and P. Both drivers share this path and differ only
 * in their tables. With h = 0 the remainder is skipped, and the splitting relies on that because
 * it divides by h.
 */
#include "calc/calc_ln.h"

#include <cmath>

#include "arith/mp_addsub.h"
#include "arith/mp_mul.h"
#include "arith/util_int.h"
#include "calc/calc_series.h"
#include "calc/util_decimal.h"

// A row {x, c} stands for c·atanh(1/x), and a row with x = 0 ends the table. The rows of
// LN2_TERMS_ALT give 4·atanh(1/6) = 2·ln(7/5) and 2·atanh(1/99) = ln(50/49), which add up to ln 2.
const ArctanTerm LN10_TERMS[] = {{251, 478}, {449, 180}, {4801, -126}, {8749, 206}, {0, 0}};
const ArctanTerm LN2_TERMS[] = {{26, 18}, {4801, -2}, {8749, 8}, {0, 0}};
const ArctanTerm LN10_TERMS_ALT[] = {{31, 46}, {49, 34}, {161, 20}, {0, 0}};
const ArctanTerm LN2_TERMS_ALT[] = {{6, 4}, {99, 2}, {0, 0}};

namespace {

constexpr double LN10 = 2.302585092994046;

struct LnParams {
  std::int64_t h;
  std::int64_t n;
};

// Every factor n·k of the leaf fits a machine word (and h·k, h < n).
void ln_leaf_narrow(Index a, Index b, Index h, Index n, FixedInt* t, FixedInt* q, FixedInt* p) {
  Index k = a + 1;
  Index nk = n * k;
  Index hk = h * k;
  fixint_set_si(q, nk);
  fixint_set_si(p, hk);
  fixint_set_si(t, 1);
  while (k < b) {
    ++k;
    nk += n;
    hk += h;
    fixint_mul_si(t, t, nk);
    // T needs P as it stood before factor k, so P is multiplied last. With a = 0, b = 2, h = 2, n
    // = 12: T = 1·24 + 2 = 26 and Q = 12·24 = 288, which is 1/12 + 2/(2·144).
    fixint_add(t, t, p);
    fixint_mul_si(q, q, nk);
    fixint_mul_si(p, p, hk);
  }
}

void ln_leaf_wide(std::int64_t a, std::int64_t b, std::int64_t h, std::int64_t n, FixedInt* t,
                  FixedInt* q, FixedInt* p) {
  std::int64_t k = a + 1;
  SeriesWide nk;
  SeriesWide hk;
  series_wide_product(&nk, n, k);
  series_wide_product(&hk, h, k);
  series_set_wide(q, &nk);
  series_set_wide(p, &hk);
  fixint_set_si(t, 1);
  while (k < b) {
    ++k;
    // Stepping by n and h keeps the factors equal to n·k and h·k without a new wide product for
    // each term.
    series_wide_add(&nk, n);
    series_wide_add(&hk, h);
    series_mul_wide(t, &nk);
    fixint_add(t, t, p);
    series_mul_wide(q, &nk);
    series_mul_wide(p, &hk);
  }
}

void ln_leaf(std::int64_t a, std::int64_t b, const void* params, int /*full*/) {
  const auto* lp = static_cast<const LnParams*>(params);
  calc_ln_leaf_values(a, b, lp->h, lp->n, &g_leaf_t, &g_leaf_q, &g_leaf_p);
}

void split(std::int64_t a, std::int64_t b, std::int64_t h, std::int64_t n, int full, MpNumber** t,
           MpNumber** q, MpNumber** p) {
  const LnParams params = {h, n};
  // Each term is smaller than the one before by more than n/h.
  SeriesKind kind = {LN_SPLIT_SIZE, SERIES_ORDER_BY_DIGITS, ln_leaf};
  kind.digits_per_term = std::log10(static_cast<double>(n) / static_cast<double>(h));
  SeriesRange r;
  calc_series_split(&kind, a, b, &params, full, &r);
  *t = r.t;
  *q = r.q;
  if (p) *p = r.p;
}

// Terms of the remainder series ln(n/(n-h)) = sum (h/n)^k/k.
std::int64_t remainder_terms(Index digits, const LnSplit& s, std::int64_t n, std::int64_t* shown) {
  const double dpt =
      std::log(static_cast<double>(n) / static_cast<double>(s.h)) / LN10;
  return calc_series_terms(digits, dpt, shown);
}

// ln(n/(n-h)) = h·sum_{k=1..L} h^(k-1)/(k·n^k), as the first phase.
MpNumber* remainder_value(const LnSplit& s, std::int64_t n, std::int64_t terms) {
  calc_multi_term_begin(1, static_cast<std::uint64_t>(terms));
  MpNumber* t;
  MpNumber* q;
  calc_ln_split_tq(0, terms, s.h, n, &t, &q);
  MpNumber* r = mp_new(0);
  mp_div(r, t, q);
  mp_release(t);
  mp_release(q);
  // The series in T/Q starts at h^0, one factor h short of (h/n)^k/k, so h is multiplied in once
  // after the division.
  mp_mul_si(r, r, static_cast<Index>(s.h));
  calc_multi_term_end();
  return r;
}

}  // namespace

// Takes the larger of the highest powers of ten and two not above n, which keeps h/n below 1/2 and
// the remainder series short. For n = 20, 16 beats 10, giving base 2, power 4, h = 4; for n = 12,
// 10 beats 8, giving base 10, power 1, h = 2. An exact power of either base gives h = 0.
LnSplit calc_ln_base(std::int64_t n) {
  const std::uint64_t u = static_cast<std::uint64_t>(n);
  const int order = util_decimal_order(u);
  LnSplit s = {10, order, 0};
  std::int64_t c = static_cast<std::int64_t>(util_ipow(10, static_cast<UIndex>(order)));
  if (n != c) {
    const Index e = util_floor_log2(static_cast<UIndex>(n));
    const std::int64_t two = std::int64_t{1} << e;
    if (two > c) {
      c = two;
      s = {2, e, 0};
    }
  }
  s.h = n - c;
  return s;
}

void calc_ln_leaf_values(std::int64_t a, std::int64_t b, std::int64_t h, std::int64_t n,
                         FixedInt* t, FixedInt* q, FixedInt* p) {
  // A leaf takes term a+1 even for an empty range, so the largest factor to test is n·max(b, a+1).
  const std::int64_t last = b > a + 1 ? b : a + 1;
  if (series_fits_word(n, last)) {
    ln_leaf_narrow(static_cast<Index>(a), static_cast<Index>(b), static_cast<Index>(h),
                   static_cast<Index>(n), t, q, p);
  } else {
    ln_leaf_wide(a, b, h, n, t, q, p);
  }
}

void calc_ln_split_tq(std::int64_t a, std::int64_t b, std::int64_t h, std::int64_t n,
                      MpNumber** t, MpNumber** q) {
  split(a, b, h, n, 0, t, q, nullptr);
}

void calc_ln_split(std::int64_t a, std::int64_t b, std::int64_t h, std::int64_t n, MpNumber** t,
                   MpNumber** q, MpNumber** p) {
  split(a, b, h, n, 1, t, q, p);
}

MpNumber* calc_ln_formula(const ArctanTerm* ln2_table, const ArctanTerm* ln10_table,
                          Computation* job) {
  const Index digits = static_cast<Index>(job->digits);
  const std::int64_t n = static_cast<std::int64_t>(job->argument);
  const LnSplit s = calc_ln_base(n);
  const ArctanTerm* table = s.base == 2 ? ln2_table : ln10_table;
  std::int64_t count = 0;
  std::int64_t widest = 0;
  std::int64_t shown = 0;
  std::int64_t remainder = 0;
  if (s.h != 0) {
    remainder = remainder_terms(digits, s, n, &widest);
    ++count;
  }
  // The count goes on from the remainder series, if there is one, and widest keeps the largest
  // digit coverage among all the series for the report.
  for (const ArctanTerm* row = table; row->x != 0; ++row, ++count) {
    calc_atan_row_terms(digits, row, s.power, &shown);
    if (shown > widest) widest = shown;
  }
  calc_series_report_count(job, count, widest);
  Progress watch;
  calc_multi_begin(&watch);
  MpNumber* r = s.h != 0 ? remainder_value(s, n, remainder) : nullptr;
  // The remainder takes phase 1 when it exists, so the table rows are numbered from 2, otherwise
  // from 1.
  MpNumber* sum = calc_atan_rows(table, +1, digits, s.power, s.h != 0 ? 2 : 1);
  if (s.power > 1) mp_mul_si(sum, sum, static_cast<Index>(s.power));
  if (r) calc_multi_accumulate(&sum, r);
  calc_multi_end(job, &watch);
  return sum;
}

MpNumber* calc_ln(Computation* job) { return calc_ln_formula(LN2_TERMS, LN10_TERMS, job); }

MpNumber* calc_ln_alt(Computation* job) {
  return calc_ln_formula(LN2_TERMS_ALT, LN10_TERMS_ALT, job);
}
