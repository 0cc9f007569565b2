/*
 * Computes pi as four series in powers of 16, all run to the same term count. Each row is split
 * into T and Q from k = 1 on, scaled by its coefficient and divided once, and the row values are
 * accumulated in table order. The k = 0 terms of all four series are gathered in one fraction that
 * the last row carries into its own division. Leaves pass their results through the shared
 * g_leaf_t, g_leaf_q and g_leaf_p.
 */
#include "calc/calc_bbp.h"

#include <cstdlib>

#include "arith/mp_addsub.h"
#include "arith/mp_mul.h"
#include "calc/calc_series.h"

const BbpRow BBP_PI_TERMS[BBP_PI_ROWS] = {
    {1, 4, 0, 0}, {4, -2, 0, 0}, {5, -1, 0, 0}, {6, -1, 47, 15}};

namespace {

constexpr double LOG10_16 = 1.2041199826559248;

// The largest weight of a series in the sum.
constexpr double BBP_WEIGHT = 4;

// Every factor 16·(8k + offset) of the leaf fits a machine word.
void bbp_leaf_narrow(Index a, Index b, Index offset, FixedInt* t, FixedInt* q, FixedInt* p) {
  // For a = 1, b = 3, offset = 1 the start is P = 9, Q = 144, T = 1; k = 2 brings d = 17, s = 272,
  // T = 272 + 9 = 281, Q = 39168, and 281/39168 equals 1/(16·9) + 1/(256·17).
  Index d = 8 * a + offset;
  Index s = 16 * d;
  fixint_set_si(p, d);
  fixint_set_si(q, s);
  fixint_set_si(t, 1);
  for (Index k = a + 1; k < b; ++k) {
    d += 8;
    s += 128;
    fixint_mul_si(t, t, s);
    // P is added before it takes the factor d of this k; the other order would add the wrong term.
    fixint_add(t, t, p);
    fixint_mul_si(q, q, s);
    fixint_mul_si(p, p, d);
  }
}

void bbp_leaf_wide(std::int64_t a, std::int64_t b, std::int64_t offset, FixedInt* t, FixedInt* q,
                   FixedInt* p) {
  SeriesWide d;
  SeriesWide s;
  series_wide_product(&d, 8, a);
  series_wide_add(&d, offset);
  // s is 16·d throughout, built as 128·a + 16·offset and stepped by 128 while d steps by 8.
  series_wide_product(&s, 128, a);
  series_wide_add(&s, 16 * offset);
  series_set_wide(p, &d);
  series_set_wide(q, &s);
  fixint_set_si(t, 1);
  for (std::int64_t k = a + 1; k < b; ++k) {
    series_wide_add(&d, 8);
    series_wide_add(&s, 128);
    series_mul_wide(t, &s);
    fixint_add(t, t, p);
    series_mul_wide(q, &s);
    series_mul_wide(p, &d);
  }
}

void bbp_leaf(std::int64_t a, std::int64_t b, const void* params, int /*full*/) {
  calc_bbp_leaf_values(a, b, *static_cast<const std::int64_t*>(params), &g_leaf_t, &g_leaf_q,
                       &g_leaf_p);
}

// Each term is smaller than the one before by more than 16.
SeriesKind bbp_kind() {
  SeriesKind kind = {BBP_SPLIT_SIZE, SERIES_ORDER_FIXED, bbp_leaf};
  kind.digits_per_term = LOG10_16;
  return kind;
}

// One record serves all rows, since the digits per term do not depend on the offset.
const SeriesKind BBP_SERIES_KIND = bbp_kind();

void split(std::int64_t a, std::int64_t b, std::int64_t offset, int full, MpNumber** t,
           MpNumber** q, MpNumber** p) {
  SeriesRange r;
  calc_series_split(&BBP_SERIES_KIND, a, b, &offset, full, &r);
  *t = r.t;
  *q = r.q;
  // The (T, Q) splitter passes null for p, so r.p is read only for a full split.
  if (p) *p = r.p;
}

// coefficient·T/Q + numerator/denominator over [1, l), as one phase.
MpNumber* row_value(const BbpRow* row, std::int64_t l, std::uint64_t ordinal) {
  calc_multi_term_begin(ordinal, static_cast<std::uint64_t>(l - 1));
  MpNumber* t;
  MpNumber* q;
  calc_bbp_split_tq(1, l, row->offset, &t, &q);
  MpNumber* v = mp_new(0);
  // A zero numerator means the row has no fraction, and its zero denominator must not reach the
  // other branch.
  if (row->numerator == 0) {
    MpNumber* x = mp_new(0);
    mp_mul_si(x, t, static_cast<Index>(row->coefficient));
    mp_div(v, x, q);
    mp_release(x);
  } else {
    // (c·d·T + n·Q) / (d·Q): one division for the series and the fraction.
    MpNumber* x = mp_new(0);
    MpNumber* y = mp_new(0);
    // The last row gives x = -15·T and y = 47·Q, then divides their sum by 15·Q, which is 47/15 -
    // T/Q.
    mp_mul_si(x, t, static_cast<Index>(row->coefficient * row->denominator));
    mp_mul_si(y, q, static_cast<Index>(row->numerator));
    mp_add(v, x, y);
    mp_mul_si(x, q, static_cast<Index>(row->denominator));
    mp_div(y, v, x);
    // The quotient moves into v, the number returned, and y is released with the old numerator.
    mp_swap(v, y);
    mp_release(y);
    mp_release(x);
  }
  mp_release(t);
  mp_release(q);
  calc_multi_term_end();
  return v;
}

}  // namespace

void calc_bbp_leaf_values(std::int64_t a, std::int64_t b, std::int64_t offset, FixedInt* t,
                          FixedInt* q, FixedInt* p) {
  const std::int64_t last = b > a ? b - 1 : a;
  // 128·(last + 1) bounds the largest factor 128·last + 16·offset as long as the offset is at most
  // 8; the table's largest is 6.
  if (series_fits_word(128, last + 1)) {
    bbp_leaf_narrow(static_cast<Index>(a), static_cast<Index>(b), static_cast<Index>(offset), t,
                    q, p);
  } else {
    bbp_leaf_wide(a, b, offset, t, q, p);
  }
}

void calc_bbp_split_tq(std::int64_t a, std::int64_t b, std::int64_t offset, MpNumber** t,
                       MpNumber** q) {
  split(a, b, offset, 0, t, q, nullptr);
}

void calc_bbp_split(std::int64_t a, std::int64_t b, std::int64_t offset, MpNumber** t,
                    MpNumber** q, MpNumber** p) {
  split(a, b, offset, 1, t, q, p);
}

MpNumber* calc_pi_bbp(Computation* job) {
  std::int64_t shown;
  // The count is taken for the weight 4, the largest coefficient in size, so it also suffices for
  // the three lighter rows.
  const std::int64_t l =
      calc_series_terms_weighted(static_cast<Index>(job->digits), LOG10_16, BBP_WEIGHT, &shown);
  calc_series_report_count(job, BBP_PI_ROWS, shown);
  Progress watch;
  calc_multi_begin(&watch);
  MpNumber* sum = nullptr;
  for (int i = 0; i < BBP_PI_ROWS; ++i) {
    // Signs are already in the row values through their coefficients, so the rows are simply
    // added; phase ordinals start at 1.
    MpNumber* v = row_value(&BBP_PI_TERMS[i], l, static_cast<std::uint64_t>(i + 1));
    if (sum) {
      calc_multi_accumulate(&sum, v);
    } else {
      sum = v;
    }
  }
  calc_multi_end(job, &watch);
  return sum;
}
