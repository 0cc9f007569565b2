#include "calc/calc_gamma.h"

#include <cmath>

#include "arith/fixint.h"
#include "arith/mp_addsub.h"
#include "arith/mp_mul.h"
#include "arith/mul_flags.h"
#include "calc/calc_ln.h"
#include "calc/calc_series.h"
#include "calc/opt_options.h"
#include "calc/report.h"
#include "platform/progress.h"
#include "platform/ui_tty.h"

namespace {

// The parameter n as the leaves take it and as the precision of a range
// follows it.
struct BmParams {
  SeriesWide n2;
  double n;
};

// The extra values of a range, after T = Tv, Q and P.
enum : int { BM_DH = 0, BM_TU = 1, BM_CH = 2 };

FixedInt* leaf_extra(int which) { return &g_leaf_tmp[SERIES_EXTRA_FIRST_TMP + which]; }

// Terms k = a+1..b (the first one even for an empty range). n² and j²
// outgrow 64 bits in the 64-bit build; in the 32-bit build j passes 2^31
// near its digit limit, so every factor is taken as a 64-bit one there.
void bm_leaf(std::int64_t a, std::int64_t b, const void* params, int /*full*/) {
  const SeriesWide* n2 = &static_cast<const BmParams*>(params)->n2;
  FixedInt* dh = leaf_extra(BM_DH);
  FixedInt* tu = leaf_extra(BM_TU);
  FixedInt* ch = leaf_extra(BM_CH);
  FixedInt* tmp = &g_leaf_tmp[0];
  std::int64_t k = a + 1;
  SeriesWide s;
  series_wide_product(&s, k, k);
  calc_leaf_set_i64(dh, k);
  series_set_wide(&g_leaf_q, &s);
  series_set_wide(&g_leaf_t, n2);
  series_set_wide(tu, n2);
  series_set_wide(&g_leaf_p, n2);
  fixint_set_si(ch, 1);
  while (k < b) {
    series_wide_add(&s, 2 * k + 1);
    ++k;
    series_mul_wide(&g_leaf_p, n2);
    series_mul_wide(&g_leaf_q, &s);
    series_mul_wide(&g_leaf_t, &s);
    fixint_add(&g_leaf_t, &g_leaf_t, &g_leaf_p);
    series_mul_wide(tu, &s);
    fixint_mul(tmp, &g_leaf_p, ch);
    fixint_add(tu, tu, tmp);
    calc_leaf_mul_i64(tu, k);
    fixint_mul(tmp, &g_leaf_p, dh);
    fixint_add(tu, tu, tmp);
    calc_leaf_mul_i64(ch, k);
    fixint_add(ch, ch, dh);
    calc_leaf_mul_i64(dh, k);
  }
}

constexpr UIndex slot_a(int slot) { return static_cast<UIndex>(slot) << MUL_A_SLOT_SHIFT; }
constexpr UIndex slot_b(int slot) { return static_cast<UIndex>(slot) << MUL_B_SLOT_SHIFT; }

// P1 is kept in slot 0, Q2 in slot 1, Dh2 in slot 2: each is transformed
// once for its three products (two in a right-spine range).
//   Dh = Dh1·Dh2, Q = Q1·Q2, P = P1·P2, Tv = Tv1·Q2 + P1·Tv2,
//   Ch = Ch1·Dh2 + Ch2·Dh1, Tu = Dh2·(Q2·Tu1 + Ch1·P1·Tv2) + Dh1·P1·Tu2.
void bm_combine(SeriesRange* left, SeriesRange* right, int full, SeriesRange* out) {
  MpNumber* dh1 = left->extra[BM_DH];
  MpNumber* tu1 = left->extra[BM_TU];
  MpNumber* ch1 = left->extra[BM_CH];
  MpNumber* dh2 = right->extra[BM_DH];
  MpNumber* tu2 = right->extra[BM_TU];
  MpNumber* ch2 = right->extra[BM_CH];
  out->extra[BM_DH] = calc_product(dh1, dh2, MUL_B_STORE | slot_b(2));
  MpNumber* u = calc_product(left->p, right->t, MUL_A_STORE | slot_a(0));
  mp_release(right->t);
  out->p = nullptr;
  if (full) {
    out->p = calc_product(left->p, right->p, MUL_A_CACHED | slot_a(0));
    mp_release(right->p);
  }
  MpNumber* x = calc_product(left->t, right->q, MUL_B_STORE | slot_b(1));
  mp_release(left->t);
  out->t = calc_new_sum_of(x, u);
  mp_add(out->t, x, u);
  mp_release(x);
  out->q = calc_product(left->q, right->q, MUL_B_CACHED | slot_b(1));
  mp_release(left->q);
  out->extra[BM_CH] = nullptr;
  if (full) {
    MpNumber* f = calc_product(ch2, dh1, 0);
    mp_release(ch2);
    MpNumber* h = calc_product(ch1, dh2, MUL_B_CACHED | slot_b(2));
    out->extra[BM_CH] = calc_sum_released(h, f);
  }
  MpNumber* w = calc_product(u, ch1, 0);
  mp_release(ch1);
  mp_release(u);
  MpNumber* y = calc_product(right->q, tu1, MUL_A_CACHED | slot_a(1));
  mp_release(right->q);
  mp_release(tu1);
  MpNumber* z = calc_sum_released(y, w);
  MpNumber* v = calc_product(dh2, z, MUL_A_CACHED | slot_a(2));
  mp_release(dh2);
  mp_release(z);
  MpNumber* g = calc_product(dh1, left->p, MUL_B_CACHED | slot_b(0));
  mp_release(dh1);
  mp_release(left->p);
  MpNumber* t = calc_product(g, tu2, 0);
  mp_release(tu2);
  mp_release(g);
  calc_drop_cache();
  out->extra[BM_TU] = calc_sum_released(v, t);
  // Dh and Ch scale by one power of the base, Tv, Q and P by another,
  // and Tu by both.
  MpNumber* const harmonic[] = {out->extra[BM_DH], out->extra[BM_CH], out->extra[BM_TU]};
  calc_rescale_group(harmonic, 3);
  MpNumber* const terms[] = {out->t, out->q, out->p, out->extra[BM_TU]};
  calc_rescale_group(terms, 4);
}

constexpr double LN10 = 2.302585092994046;
constexpr double LN_2PI = 1.8378770664093453;

// ln x! by Stirling's series, within 1e-4 for every x >= 1.
double log_factorial(double x) {
  if (x < 1) return 0;
  return x * std::log(x) - x + 0.5 * (LN_2PI + std::log(x)) + 1 / (12 * x);
}

// log10 of the term at k relative to the one at origin: the product of
// n²/j² over j = origin+1..k.
double log10_term(double n, std::int64_t origin, std::int64_t k) {
  const double o = static_cast<double>(origin);
  const double x = static_cast<double>(k);
  return 2 * ((x - o) * std::log(n) - log_factorial(x) + log_factorial(o)) / LN10;
}

// The terms grow up to k = n and shrink beyond. From 1.5n on each term
// is at most 4/9 of the one before, so a range starting at a holds less
// than twice its first term, against a sum of at least the largest term.
double bm_shrunk_digits(std::int64_t origin, std::int64_t a, const void* params) {
  const double n = static_cast<const BmParams*>(params)->n;
  if (static_cast<double>(a) < 1.5 * n) return 0;
  const double top = n > static_cast<double>(origin) ? n : static_cast<double>(origin);
  return log10_term(n, origin, static_cast<std::int64_t>(top)) - log10_term(n, origin, a) - 1;
}

SeriesKind bm_kind() {
  SeriesKind kind = {BM_SPLIT_SIZE, SERIES_ORDER_FIXED, bm_leaf};
  kind.shrunk_digits = bm_shrunk_digits;
  kind.combine = bm_combine;
  kind.extra_spine = 2;
  kind.extra_full = 3;
  return kind;
}

const SeriesKind BM_KIND = bm_kind();

void split(std::int64_t a, std::int64_t b, std::uint64_t n, int full, SeriesRange* r) {
  BmParams params;
  series_wide_product(&params.n2, static_cast<std::int64_t>(n), static_cast<std::int64_t>(n));
  params.n = static_cast<double>(n);
  calc_series_split(&BM_KIND, a, b, &params, full, r);
}

// The smallest integer not below x.
std::int64_t ceil_count(double x) { return static_cast<std::int64_t>(std::ceil(x)); }

}  // namespace

void calc_bm_params(Index digits, std::int64_t* n, std::int64_t* terms, std::int64_t* shown) {
  *n = ceil_count(static_cast<double>(digits + SERIES_GUARD_DIGITS) * BM_N_PER_DIGIT);
  *terms = ceil_count(static_cast<double>(*n) * BM_TERMS_PER_N);
  const double per_n = std::trunc(static_cast<double>(*terms) / BM_TERMS_PER_N);
  *shown = static_cast<std::int64_t>(per_n / BM_N_PER_DIGIT);
}

void calc_bm_split_4(std::int64_t a, std::int64_t b, std::uint64_t n, MpNumber** tv, MpNumber** q,
                     MpNumber** dh, MpNumber** tu) {
  SeriesRange r;
  split(a, b, n, 0, &r);
  *tv = r.t;
  *q = r.q;
  *dh = r.extra[BM_DH];
  *tu = r.extra[BM_TU];
}

void calc_bm_split(std::int64_t a, std::int64_t b, std::uint64_t n, MpNumber** tv, MpNumber** q,
                   MpNumber** dh, MpNumber** tu, MpNumber** ch, MpNumber** p) {
  SeriesRange r;
  split(a, b, n, 1, &r);
  *tv = r.t;
  *q = r.q;
  *dh = r.extra[BM_DH];
  *tu = r.extra[BM_TU];
  *ch = r.extra[BM_CH];
  *p = r.p;
}

namespace {

// U/V = Tu / ((Q + Tv)·Dh); every value released.
MpNumber* ratio_of_sums(SeriesRange* r) {
  MpNumber* x = mp_new(0);
  mp_add(x, r->q, r->t);
  mp_release(r->t);
  mp_release(r->q);
  MpNumber* y = mp_new(0);
  mp_mul(y, x, r->extra[BM_DH]);
  mp_release(r->extra[BM_DH]);
  mp_div(x, r->extra[BM_TU], y);
  mp_release(r->extra[BM_TU]);
  mp_release(y);
  return x;
}

// ln n by the logarithm driver on a copy of the job record, which keeps
// that driver's statistics; the computation line names it "ln(n)".
MpNumber* log_of_parameter(const Computation* job, std::int64_t n) {
  Computation copy = *job;
  copy.kind = CONST_LN;
  copy.method = 0;
  copy.argument = 0;
  report_print_stats(stdout, &copy, REPORT_COMPUTATION);
  copy.argument = static_cast<std::uint64_t>(n);
  return calc_ln(&copy);
}

}  // namespace

MpNumber* calc_gamma_brent_mcmillan(Computation* job) {
  std::int64_t n, terms, shown;
  calc_bm_params(static_cast<Index>(job->digits), &n, &terms, &shown);
  calc_series_report_count(job, terms, shown);
  calc_series_phase_begin(static_cast<std::uint64_t>(terms));
  SeriesRange r;
  split(0, terms, static_cast<std::uint64_t>(n), 0, &r);
  calc_series_phase_end(job);
  calc_final_phase_begin();
  MpNumber* x = ratio_of_sums(&r);
  calc_final_phase_end(job);
  ui_newline_if_tty();
  if (!ui_stdout_is_tty()) report_print_stats(stdout, job, REPORT_NEWLINE);
  Progress watch;
  progress_begin(&watch, PROGRESS_SILENT, 0, 0, 0);
  MpNumber* ln = log_of_parameter(job, n);
  MpNumber* g = mp_new(0);
  mp_sub(g, x, ln);
  mp_release(x);
  mp_release(ln);
  job->final_time += progress_end(&watch, 0);
  return g;
}
