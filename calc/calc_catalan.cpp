#include "calc/calc_catalan.h"

#include <cmath>

#include "arith/fixint.h"
#include "arith/mp_addsub.h"
#include "arith/mp_mul.h"
#include "calc/calc_series.h"
#include "platform/progress.h"

const HuventRow BBP_CATALAN_TERMS[HUVENT_ROWS] = {
    {1, -4, 2, 2, 1, 3, 4},    {2, -4, -2, -1, 2, 3, 4},  {3, -4, 1, 1, 9, 3, 4},
    {1, -64, 8, 8, 1, -1, 32}, {2, -64, 4, 1, 1, -1, 32}, {3, -64, 1, 1, 9, -1, 32},
};

namespace {

constexpr double LN10 = 2.302585092994046;
constexpr Index LUPAS_LEAD = 19;
constexpr Index LUPAS_DENOMINATOR = 18;

// x = the polynomial with coefficients c (highest first) at k, by
// Horner's rule.
void set_poly(FixedInt* x, const Index* c, int terms, Index k) {
  fixint_set_si(x, c[0]);
  for (int i = 1; i < terms; ++i) {
    fixint_mul_si(x, x, k);
    fixint_add_si_fwd(x, x, c[i]);
  }
}

// The Lupas term ratio num(k)/den(k) factors as
//   -32k^3 (2k-1) c(k+1) / ((4k+1)^2 (4k+3)^2 c(k)),  c(k) = 40k^2 - 24k + 3,
// and the quadratics telescope: 1 + sum_k prod_{j<=k} num(j)/den(j) is
// (1/19) sum_{k>=0} A(k) prod_{j<=k} p(j)/q(j) with A(k) = c(k+1),
// p(j) = -32j^3 (2j-1), q(j) = (4j+1)^2 (4j+3)^2. Its products grow by a
// third fewer digits per term than those of num and den.
constexpr Index LUPAS_A[] = {40, 56, 19};

// 2k - 1, 4k + 1 and 4k + 3 pass 2^31 near the 32-bit build's digit
// limit, where k itself is still a machine word.
void lupas_mul_p(FixedInt* x, Index k) {
  fixint_mul_si(x, x, -32);
  for (int i = 0; i < 3; ++i) fixint_mul_si(x, x, k);
  calc_leaf_mul_i64(x, 2 * static_cast<std::int64_t>(k) - 1);
}

void lupas_mul_q(FixedInt* x, Index k) {
  const std::int64_t four_k = 4 * static_cast<std::int64_t>(k);
  calc_leaf_mul_i64(x, four_k + 1);
  calc_leaf_mul_i64(x, four_k + 1);
  calc_leaf_mul_i64(x, four_k + 3);
  calc_leaf_mul_i64(x, four_k + 3);
}

// T = A(a)·p(a), Q = q(a), P = p(a); then for each further k
// Q = Q·q(k), P = P·p(k), T = T·q(k) + A(k)·P.
void lupas_leaf(std::int64_t a, std::int64_t b, const void* /*params*/, int /*full*/) {
  const Index first = static_cast<Index>(a);
  fixint_set_si(&g_leaf_q, 1);
  lupas_mul_q(&g_leaf_q, first);
  fixint_set_si(&g_leaf_p, 1);
  lupas_mul_p(&g_leaf_p, first);
  set_poly(&g_leaf_tmp[0], LUPAS_A, 3, first);
  fixint_mul(&g_leaf_t, &g_leaf_tmp[0], &g_leaf_p);
  for (Index k = first + 1; k < b; ++k) {
    lupas_mul_q(&g_leaf_q, k);
    lupas_mul_p(&g_leaf_p, k);
    lupas_mul_q(&g_leaf_t, k);
    set_poly(&g_leaf_tmp[0], LUPAS_A, 3, k);
    fixint_mul(&g_leaf_tmp[1], &g_leaf_tmp[0], &g_leaf_p);
    fixint_add(&g_leaf_t, &g_leaf_t, &g_leaf_tmp[1]);
  }
}

const SeriesKind LUPAS_KIND = {LUPAS_SPLIT_SIZE, SERIES_ORDER_BY_DIGITS, lupas_leaf,
                               LUPAS_DIGITS_PER_TERM};

// A row's series: its terms shrink by the digits of |m| each.
struct RowSeries {
  SeriesKind kind;
  std::int64_t b;
  Index m;
};

// x = x·p·p: p passes 2^31 in the 32-bit build and p² passes 2^63 in
// the 64-bit build, so p is taken twice and its square never formed.
void mul_square(FixedInt* x, std::int64_t p) {
  calc_leaf_mul_i64(x, p);
  calc_leaf_mul_i64(x, p);
}

void huvent_leaf(std::int64_t a, std::int64_t e, const void* params, int /*full*/) {
  const auto* row = static_cast<const RowSeries*>(params);
  std::int64_t p = 4 * a + row->b;
  calc_leaf_set_i64(&g_leaf_p, p);
  calc_leaf_mul_i64(&g_leaf_p, p);
  fixint_mul_si(&g_leaf_q, &g_leaf_p, row->m);
  fixint_set_si(&g_leaf_t, 1);
  for (std::int64_t k = a + 1; k < e; ++k) {
    p += 4;
    mul_square(&g_leaf_t, p);
    fixint_mul_si(&g_leaf_t, &g_leaf_t, row->m);
    fixint_add(&g_leaf_t, &g_leaf_t, &g_leaf_p);
    mul_square(&g_leaf_q, p);
    fixint_mul_si(&g_leaf_q, &g_leaf_q, row->m);
    mul_square(&g_leaf_p, p);
  }
}

RowSeries row_series(std::int64_t b, std::int64_t m) {
  const double dpt = std::log(std::fabs(static_cast<double>(m))) / LN10;
  return {{HUVENT_SPLIT_SIZE, SERIES_ORDER_BY_DIGITS, huvent_leaf, dpt}, b, static_cast<Index>(m)};
}

void take(const SeriesRange& r, MpNumber** t, MpNumber** q, MpNumber** p) {
  *t = r.t;
  *q = r.q;
  if (p) *p = r.p;
}

// x·v into a new number of the working precision.
MpNumber* new_times(const MpNumber* x, Index v) {
  MpNumber* r = mp_new(0);
  mp_mul_si(r, x, v);
  return r;
}

// (o/u)·(r·T/Q + s/t) = (o·r·t·u·T + o·u·s·Q) / (u·u·t·Q); T and Q released.
MpNumber* row_value(const HuventRow* row, MpNumber* t, MpNumber* q) {
  MpNumber* x = new_times(t, static_cast<Index>(row->o * row->r * row->t * row->u));
  MpNumber* y = new_times(q, static_cast<Index>(row->o * row->u * row->s));
  mp_release(t);
  mp_add(x, x, y);
  mp_mul_si(y, q, static_cast<Index>(row->u * row->u * row->t));
  mp_release(q);
  MpNumber* v = mp_new(0);
  mp_div(v, x, y);
  mp_release(x);
  mp_release(y);
  return v;
}

}  // namespace

void calc_lupas_split_tq(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q) {
  SeriesRange r;
  calc_series_split(&LUPAS_KIND, a, b, nullptr, 0, &r);
  take(r, t, q, nullptr);
}

void calc_lupas_split(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q, MpNumber** p) {
  SeriesRange r;
  calc_series_split(&LUPAS_KIND, a, b, nullptr, 1, &r);
  take(r, t, q, p);
}

void calc_huvent_split_tq(std::int64_t a, std::int64_t e, std::int64_t b, std::int64_t m,
                          MpNumber** t, MpNumber** q) {
  const RowSeries row = row_series(b, m);
  SeriesRange r;
  calc_series_split(&row.kind, a, e, &row, 0, &r);
  take(r, t, q, nullptr);
}

void calc_huvent_split(std::int64_t a, std::int64_t e, std::int64_t b, std::int64_t m,
                       MpNumber** t, MpNumber** q, MpNumber** p) {
  const RowSeries row = row_series(b, m);
  SeriesRange r;
  calc_series_split(&row.kind, a, e, &row, 1, &r);
  take(r, t, q, p);
}

// G = (19 + T/Q)/18.
MpNumber* calc_catalan_lupas(Computation* job) {
  SeriesRange r;
  calc_series_run(job, &LUPAS_KIND, nullptr, LUPAS_DIGITS_PER_TERM, &r);
  calc_final_phase_begin();
  MpNumber* g = mp_new(0);
  mp_div(g, r.t, r.q);
  mp_release(r.q);
  mp_release(r.t);
  mp_add_si(g, g, LUPAS_LEAD);
  mp_div_si(g, g, LUPAS_DENOMINATOR);
  calc_final_phase_end(job);
  return g;
}

// The six rows one after the other, each its own progress phase.
MpNumber* calc_catalan_huvent(Computation* job) {
  std::int64_t shown;
  const Index digits = static_cast<Index>(job->digits);
  calc_series_terms(digits, HUVENT_DIGITS_PER_TERM, &shown);
  job->init_time = 0;
  job->final_time = 0;
  calc_series_report_count(job, HUVENT_ROWS, shown);
  Progress watch;
  calc_multi_begin(&watch);
  MpNumber* sum = nullptr;
  for (int i = 0; i < HUVENT_ROWS; ++i) {
    const HuventRow* row = &BBP_CATALAN_TERMS[i];
    const std::int64_t l = calc_series_terms(digits, row_series(row->b, row->m).kind.digits_per_term, nullptr);
    calc_multi_term_begin(static_cast<std::uint64_t>(i + 1), static_cast<std::uint64_t>(l - 1));
    MpNumber* t;
    MpNumber* q;
    calc_huvent_split_tq(1, l, row->b, row->m, &t, &q);
    MpNumber* v = row_value(row, t, q);
    calc_multi_term_end();
    if (sum) {
      calc_multi_accumulate(&sum, v);
    } else {
      sum = v;
    }
  }
  calc_multi_end(job, &watch);
  return sum;
}
