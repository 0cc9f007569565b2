/*
 * Computes sums of coefficient · atan(1/x) or atanh(1/x) by binary splitting, one table row after
 * another. For each row the term count is derived from the digits, the splitter turns the terms
 * from k = 1 on into T/Q, and one division followed by small-number steps makes the row's value,
 * which is added to the running sum. The leaves leave their results in the shared g_leaf_t,
 * g_leaf_q and g_leaf_p, through either a one-word or a wide version of the same recurrence.
 */
#include "calc/calc_arctan.h"

#include <cmath>
#include <cstdlib>

#include "arith/mp_addsub.h"
#include "arith/mp_mul.h"
#include "calc/calc_series.h"

// The loops over a table stop at x = 0, so the closing row is required.
const ArctanTerm MACHIN_TERMS[] = {{5, 16}, {239, -4}, {0, 0}};
const ArctanTerm STORMER_TERMS[] = {{57, 176}, {239, 28}, {682, -48}, {12943, 96}, {0, 0}};

namespace {

constexpr double LN10 = 2.302585092994046;

// Every factor c·(2k+1) of the leaf fits a machine word.
void atan_leaf_narrow(Index a, Index b, Index c, FixedInt* t, FixedInt* q, FixedInt* p) {
  // For a = 1, b = 3, c = -25 the start is T = 1, Q = -75, P = 3; k = 2 brings r = -125, T = -125
  // + 3 = -122, Q = 9375, P = 15, and -122/9375 equals 1/(3·-25) + 1/(5·625).
  Index r = c * (2 * a + 1);
  fixint_set_si(t, 1);
  fixint_set_si(q, r);
  fixint_set_si(p, 2 * a + 1);
  for (Index k = a + 1; k < b; ++k) {
    r += 2 * c;
    fixint_mul_si(t, t, r);
    // P must still lack the factor of k here: over the new Q it then leaves exactly the term
    // 1/((2k+1)·c^(k-a+1)).
    fixint_add(t, t, p);
    fixint_mul_si(q, q, r);
    fixint_mul_si(p, p, 2 * k + 1);
  }
}

// The same recurrence as the narrow leaf, with c·(2k+1) and 2k+1 each stepped by addition in a
// wide value.
void atan_leaf_wide(std::int64_t a, std::int64_t b, std::int64_t c, FixedInt* t, FixedInt* q,
                    FixedInt* p) {
  SeriesWide r;
  SeriesWide odd;
  series_wide_product(&r, c, 2 * a + 1);
  series_wide_product(&odd, 1, 2 * a + 1);
  fixint_set_si(t, 1);
  series_set_wide(q, &r);
  series_set_wide(p, &odd);
  for (std::int64_t k = a + 1; k < b; ++k) {
    series_wide_add(&r, 2 * c);
    series_wide_add(&odd, 2);
    series_mul_wide(t, &r);
    fixint_add(t, t, p);
    series_mul_wide(q, &r);
    series_mul_wide(p, &odd);
  }
}

void atan_leaf(std::int64_t a, std::int64_t b, const void* params, int /*full*/) {
  calc_atan_leaf_values(a, b, *static_cast<const std::int64_t*>(params), &g_leaf_t, &g_leaf_q,
                        &g_leaf_p);
}

// Each term is smaller than the one before by more than |c|.
SeriesKind atan_kind(std::int64_t c) {
  SeriesKind kind = {ATAN_SPLIT_SIZE, SERIES_ORDER_BY_DIGITS, atan_leaf};
  // c is negative for arctangents, hence the absolute value; c = -25 gives about 1.4 digits per
  // term.
  kind.digits_per_term = std::log10(std::fabs(static_cast<double>(c)));
  return kind;
}

}  // namespace

void calc_atan_leaf_values(std::int64_t a, std::int64_t b, std::int64_t c, FixedInt* t,
                           FixedInt* q, FixedInt* p) {
  // The factors grow with k, so testing the last term covers the range. An empty range still
  // yields the term at a, which is then the last.
  const std::int64_t last = b > a ? b - 1 : a;
  if (series_fits_word(c, 2 * last + 1)) {
    atan_leaf_narrow(static_cast<Index>(a), static_cast<Index>(b), static_cast<Index>(c), t, q, p);
  } else {
    atan_leaf_wide(a, b, c, t, q, p);
  }
}

void calc_atan_split_tq(std::int64_t a, std::int64_t b, std::int64_t c, MpNumber** t,
                        MpNumber** q) {
  const SeriesKind kind = atan_kind(c);
  // The leaf reads c back through this pointer, which stays valid for the whole split.
  SeriesRange r;
  calc_series_split(&kind, a, b, &c, 0, &r);
  *t = r.t;
  *q = r.q;
}

void calc_atan_split(std::int64_t a, std::int64_t b, std::int64_t c, MpNumber** t, MpNumber** q,
                     MpNumber** p) {
  const SeriesKind kind = atan_kind(c);
  SeriesRange r;
  calc_series_split(&kind, a, b, &c, 1, &r);
  *t = r.t;
  *q = r.q;
  *p = r.p;
}

std::int64_t calc_atan_row_terms(Index digits, const ArctanTerm* row, std::int64_t multiplier,
                                 std::int64_t* shown) {
  const double x = static_cast<double>(row->x);
  // The weight is the size of the row's leading factor: 16/5 = 3.2 for the first Machin row taken
  // once.
  const double weight = static_cast<double>(std::llabs(row->coefficient)) *
                        static_cast<double>(multiplier) / x;
  return calc_series_terms_weighted(digits, 2 * std::log(x) / LN10, weight, shown);
}

namespace {

// coefficient·(1 + T/Q)/x of one row, as one progress phase.
MpNumber* row_value(const ArctanTerm* row, int sign, std::int64_t l, std::uint64_t ordinal) {
  // The range [1, l) holds l - 1 terms; the k = 0 term is the 1 added after the division.
  calc_multi_term_begin(ordinal, static_cast<std::uint64_t>(l - 1));
  MpNumber* t;
  MpNumber* q;
  calc_atan_split_tq(1, l, sign * row->x * row->x, &t, &q);
  MpNumber* v = mp_new(0);
  mp_div(v, t, q);
  mp_release(t);
  mp_release(q);
  mp_add_si(v, v, 1);
  // For x = 5 the two terms traced in the leaf give 1 - 0.013013 = 0.986987, and a fifth of that
  // is 0.197397, close to atan(1/5).
  mp_div_si(v, v, static_cast<Index>(row->x));
  mp_mul_si(v, v, static_cast<Index>(row->coefficient));
  calc_multi_term_end();
  return v;
}

}  // namespace

MpNumber* calc_atan_rows(const ArctanTerm* table, int sign, Index digits,
                         std::int64_t multiplier, std::uint64_t ordinal) {
  MpNumber* sum = nullptr;
  for (const ArctanTerm* row = table; row->x != 0; ++row, ++ordinal) {
    const std::int64_t l = calc_atan_row_terms(digits, row, multiplier, nullptr);
    MpNumber* v = row_value(row, sign, l, ordinal);
    if (sum) {
      calc_multi_accumulate(&sum, v);
    } else {
      sum = v;
    }
  }
  return sum;
}

MpNumber* calc_arctan_formula(const ArctanTerm* table, Computation* job) {
  const Index digits = static_cast<Index>(job->digits);
  std::int64_t rows = 0;
  std::int64_t widest = 0;
  // This pass only counts rows and finds the largest digit count covered, for the report;
  // calc_atan_rows derives the term counts again with the same multiplier of 1.
  for (const ArctanTerm* row = table; row->x != 0; ++row, ++rows) {
    std::int64_t shown;
    calc_atan_row_terms(digits, row, 1, &shown);
    if (shown > widest) widest = shown;
  }
  calc_series_report_count(job, rows, widest);
  Progress watch;
  calc_multi_begin(&watch);
  MpNumber* sum = calc_atan_rows(table, -1, digits, 1, 1);
  calc_multi_end(job, &watch);
  return sum;
}

MpNumber* calc_pi_machin(Computation* job) { return calc_arctan_formula(MACHIN_TERMS, job); }

MpNumber* calc_pi_stormer(Computation* job) { return calc_arctan_formula(STORMER_TERMS, job); }
