#include "calc/calc_pi_series.h"

#include "arith/i128.h"
#include "arith/mp_addsub.h"
#include "arith/mp_mul.h"
#include "arith/mp_newton.h"
#include "calc/calc_series.h"
#include "calc/opt_options.h"

const PiSeries CHUD_SERIES = {-10939058860032000, 6, 5, CHUD_A, CHUD_B, CHUD_DIGITS_PER_TERM};
const PiSeries RAMAN_SERIES = {3073907232, 4, 3, 1103, 26390, RAMAN_DIGITS_PER_TERM};

namespace {

// The factor of q exceeds 32 bits: the 32-bit build takes it as a
// 64-bit operand.
void set_q_factor(FixedInt* x, const PiSeries* series) {
#if VX_64BIT
  fixint_set_si(x, series->q_factor);
#else
  fixint_set_i64(x, series->q_factor);
#endif
}

void mul_k_cubed(FixedInt* x, Index k) {
  fixint_mul_si(x, x, k);
  fixint_mul_si(x, x, k);
  fixint_mul_si(x, x, k);
}

// x = x·q(k).
void mul_q(FixedInt* x, const PiSeries* series, Index k) {
#if VX_64BIT
  fixint_mul_si(x, x, series->q_factor);
#else
  fixint_mul_i64(x, x, series->q_factor);
#endif
  mul_k_cubed(x, k);
}

// x = x·p(k).
void mul_p(FixedInt* x, const PiSeries* series, Index k) {
  fixint_mul_si(x, x, series->p_step * k - 1);
  fixint_mul_si(x, x, series->p_step * k - series->p_far);
  fixint_mul_si(x, x, 2 * k - 1);
}

}  // namespace

// The leaves never approach the FixedInt capacity (three terms at the
// largest index take a few hundred bits), so no overflow flag is read.
void calc_pi_leaf_values(const PiSeries* series, std::int64_t a, std::int64_t b, FixedInt* t,
                         FixedInt* q, FixedInt* p, FixedInt* tmp) {
  const Index first = static_cast<Index>(a);
  set_q_factor(q, series);
  mul_k_cubed(q, first);
  fixint_set_si(p, series->p_step * first - 1);
  fixint_mul_si(p, p, series->p_step * first - series->p_far);
  fixint_mul_si(p, p, 2 * first - 1);
#if VX_64BIT
  // a(k) outgrows 64 bits at the largest indices of the 64-bit build.
  Int128 s;
  i128_mul(&s, a, series->a_step);
  i128_add_i64(&s, &s, series->a_lead);
  Int128 factor = s;
  fixint_mul_i128(t, p, &factor);
#else
  std::int64_t s = a * series->a_step + series->a_lead;
  fixint_mul_i64(t, p, s);
#endif
  for (Index k = first + 1; k < b; ++k) {
    mul_q(q, series, k);
    mul_p(p, series, k);
    mul_q(t, series, k);
#if VX_64BIT
    i128_add_i64(&s, &s, series->a_step);
    factor = s;
    fixint_mul_i128(tmp, p, &factor);
#else
    s += series->a_step;
    fixint_mul_i64(tmp, p, s);
#endif
    fixint_add(t, t, tmp);
  }
}

namespace {

void pi_leaf(std::int64_t a, std::int64_t b, const void* params, int /*full*/) {
  calc_pi_leaf_values(static_cast<const PiSeries*>(params), a, b, &g_leaf_t, &g_leaf_q,
                      &g_leaf_p, &g_leaf_tmp[0]);
}

const SeriesKind PI_SERIES_KIND = {PI_SPLIT_SIZE, SERIES_ORDER_FIXED, pi_leaf};

void split(const PiSeries* series, std::int64_t a, std::int64_t b, int full, MpNumber** t,
           MpNumber** q, MpNumber** p) {
  SeriesRange r;
  calc_series_split(&PI_SERIES_KIND, a, b, series, full, &r);
  *t = r.t;
  *q = r.q;
  if (p) *p = r.p;
}

MpNumber* new_product(const MpNumber* a, const MpNumber* b) {
  MpNumber* r = mp_new(0);
  mp_mul(r, a, b);
  return r;
}

// S = T + a(0)·Q, the whole sum over the common denominator Q; T released.
MpNumber* series_sum(MpNumber* t, const MpNumber* q, Index lead) {
  MpNumber* y = mp_new(0);
  mp_mul_si(y, q, lead);
  MpNumber* s = mp_new(0);
  mp_add(s, t, y);
  mp_release(t);
  mp_release(y);
  return s;
}

// 1/pi = S/(Q·53360·sqrt(640320)); pi is its inverse. The square root
// always comes as an inverse square root of a product with Q or S, so
// both directions cost the same operations.
MpNumber* chud_final(MpNumber* t, MpNumber* q, int inverse) {
  MpNumber* x = series_sum(t, q, CHUD_A);
  MpNumber* y;
  if (!inverse) {
    y = new_product(x, x);
    mp_div_si(x, y, CHUD_C);
    mp_invsqrt(y, x);
    mp_mul(x, y, q);
    mp_release(q);
    mp_mul_si(y, x, CHUD_C / 12);
    mp_release(x);
  } else {
    y = new_product(q, q);
    mp_mul_si(q, y, CHUD_C);
    mp_invsqrt(y, q);
    mp_mul(q, y, x);
    mp_release(x);
    mp_div_si(y, q, CHUD_C / 12);
    mp_release(q);
  }
  // Q and S share the sign (-1)^(N-1).
  mp_abs(y);
  return y;
}

// 1/pi = sqrt(8)·S/(9801·Q); every term is positive.
MpNumber* raman_final(MpNumber* t, MpNumber* q, int inverse) {
  MpNumber* x = series_sum(t, q, RAMAN_SERIES.a_lead);
  MpNumber* y;
  if (!inverse) {
    y = new_product(x, x);
    mp_mul_si(x, y, 8);
    mp_invsqrt(y, x);
    mp_mul(x, y, q);
    mp_release(q);
    mp_mul_si(y, x, 9801);
    mp_release(x);
  } else {
    y = new_product(q, q);
    mp_div_si(q, y, 8);
    mp_invsqrt(y, q);
    mp_mul(q, y, x);
    mp_release(x);
    mp_div_si(y, q, 9801);
    mp_release(q);
  }
  return y;
}

using PiFinalFn = MpNumber* (*)(MpNumber* t, MpNumber* q, int inverse);

MpNumber* pi_driver(Computation* job, const PiSeries* series, PiFinalFn final_step) {
  std::int64_t shown;
  const std::int64_t n =
      calc_series_terms(static_cast<Index>(job->digits), series->digits_per_term, &shown);
  calc_series_report_count(job, n, shown);
  calc_series_phase_begin(static_cast<std::uint64_t>(n - 1));
  MpNumber* t;
  MpNumber* q;
  split(series, 1, n, 0, &t, &q, nullptr);
  calc_series_phase_end(job);
  calc_final_phase_begin();
  MpNumber* r = final_step(t, q, (job->flags & FLAG_INVERSE) != 0);
  calc_final_phase_end(job);
  return r;
}

}  // namespace

void calc_chud_split_tq(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q) {
  split(&CHUD_SERIES, a, b, 0, t, q, nullptr);
}

void calc_chud_split(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q, MpNumber** p) {
  split(&CHUD_SERIES, a, b, 1, t, q, p);
}

void calc_raman_split_tq(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q) {
  split(&RAMAN_SERIES, a, b, 0, t, q, nullptr);
}

void calc_raman_split(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q, MpNumber** p) {
  split(&RAMAN_SERIES, a, b, 1, t, q, p);
}

MpNumber* calc_pi_chudnovsky(Computation* job) { return pi_driver(job, &CHUD_SERIES, chud_final); }

MpNumber* calc_pi_ramanujan(Computation* job) { return pi_driver(job, &RAMAN_SERIES, raman_final); }
