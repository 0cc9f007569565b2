/*
 * Computes zeta(3) from two series that differ only in data: a Zeta3Series record holds the factor
 * routines, the polynomial and the closing constants. zeta3_driver passes the record to
 * calc_series_run as opaque parameters, and zeta3_leaf gets it back to sum a short range exactly
 * into the shared g_leaf_t, g_leaf_q and g_leaf_p. The driver then forms T/Q and applies the
 * constants. The public splitters use the same leaf over a range that the caller picks.
 */
#include "calc/calc_zeta3.h"

#include "arith/fixint.h"
#include "arith/mp_addsub.h"
#include "arith/mp_mul.h"
#include "calc/calc_series.h"

namespace {

// One of the two series: its factors, the polynomial A by its
// coefficients from the highest, and the constants of the final value.
struct Zeta3Series {
  // Both routines multiply x in place, by P(k) with its sign and by Q(k).
  void (*mul_p)(FixedInt* x, Index k);
  void (*mul_q)(FixedInt* x, Index k);
  const Index* a_coef;
  int a_terms;
  // A(0), the term k = 0. It stands apart because P(0) = 0 would wipe out every product that
  // contains it, so the sum starts at k = 1.
  Index lead;
  Index denominator;
  double digits_per_term;
  SeriesKind kind;
};

// Multiplies by v one factor at a time, since the power itself may not fit a machine word: 10000^5
// is already 10^20.
void mul_power(FixedInt* x, Index v, int times) {
  for (int i = 0; i < times; ++i) fixint_mul_si(x, x, v);
}

void az_mul_p(FixedInt* x, Index k) {
  mul_power(x, k, 5);
  mul_power(x, 2 * k - 1, 3);
  fixint_negate(x);
}

// 24(3k+1) passes 32 bits long before the other factors do.
void az_mul_q(FixedInt* x, Index k) {
  calc_leaf_mul_i64(x, 72 * static_cast<std::int64_t>(k) + 24);
  fixint_mul_si(x, x, 3 * k + 2);
  mul_power(x, 4 * k + 1, 3);
  mul_power(x, 4 * k + 3, 3);
}

void alt_mul_p(FixedInt* x, Index k) {
  mul_power(x, k, 5);
  fixint_negate(x);
}

void alt_mul_q(FixedInt* x, Index k) {
  fixint_mul_si(x, x, 32);
  mul_power(x, 2 * k + 1, 5);
}

// x = A(k) by Horner's rule.
void set_a(FixedInt* x, const Zeta3Series* s, Index k) {
  fixint_set_si(x, s->a_coef[0]);
  for (int i = 1; i < s->a_terms; ++i) {
    fixint_mul_si(x, x, k);
    fixint_add_si_fwd(x, x, s->a_coef[i]);
  }
}

// T = T + A(k)·P, P already including P(k).
void add_term(const Zeta3Series* s, Index k) {
  set_a(&g_leaf_tmp[0], s, k);
  fixint_mul(&g_leaf_tmp[1], &g_leaf_tmp[0], &g_leaf_p);
  fixint_add(&g_leaf_t, &g_leaf_t, &g_leaf_tmp[1]);
}

// The largest index stays far below 2^31 in the 32-bit build at its
// digit limit, so k is a machine word in both builds.
void zeta3_leaf(std::int64_t a, std::int64_t b, const void* params, int /*full*/) {
  const auto* s = static_cast<const Zeta3Series*>(params);
  const Index first = static_cast<Index>(a);
  fixint_set_si(&g_leaf_q, 1);
  // The first term is set up outside the loop, which is why an empty range still yields term a.
  s->mul_q(&g_leaf_q, first);
  fixint_set_si(&g_leaf_p, 1);
  s->mul_p(&g_leaf_p, first);
  set_a(&g_leaf_tmp[0], s, first);
  fixint_mul(&g_leaf_t, &g_leaf_tmp[0], &g_leaf_p);
  for (Index k = first + 1; k < b; ++k) {
    s->mul_q(&g_leaf_q, k);
    s->mul_p(&g_leaf_p, k);
    // T moves to the new denominator before the next term is added, so T/Q stays the sum so far.
    // In the second series from k = 1, T = -532 and Q = 7776; at k = 2, Q(2) = 100000, P = 32 and
    // A(2) = 1397 give T = -53200000 + 44704 = -53155296 over Q = 777600000.
    s->mul_q(&g_leaf_t, k);
    add_term(s, k);
  }
}

constexpr Index AZ_A[] = {126392, 412708, 531578, 336367, 104000, 12463};
constexpr Index ALT_A[] = {205, 250, 77};

const Zeta3Series AZ_SERIES = {az_mul_p,
                               az_mul_q,
                               AZ_A,
                               6,
                               12463,
                               10368,
                               ZETA3_AZ_DIGITS_PER_TERM,
                               {ZETA3_SPLIT_SIZE, SERIES_ORDER_FIXED, zeta3_leaf, ZETA3_AZ_DIGITS_PER_TERM}};
const Zeta3Series ALT_SERIES = {alt_mul_p,
                                alt_mul_q,
                                ALT_A,
                                3,
                                77,
                                64,
                                ZETA3_ALT_DIGITS_PER_TERM,
                                {ZETA3_SPLIT_SIZE, SERIES_ORDER_BY_DIGITS, zeta3_leaf, ZETA3_ALT_DIGITS_PER_TERM}};

void split(const Zeta3Series* s, std::int64_t a, std::int64_t b, int full, MpNumber** t,
           MpNumber** q, MpNumber** p) {
  SeriesRange r;
  calc_series_split(&s->kind, a, b, s, full, &r);
  *t = r.t;
  *q = r.q;
  // The right-spine splitters pass null here and get no P.
  if (p) *p = r.p;
}

// (lead + T/Q) / denominator; T and Q released.
MpNumber* zeta3_driver(Computation* job, const Zeta3Series* s) {
  SeriesRange r;
  calc_series_run(job, &s->kind, s, s->digits_per_term, &r);
  calc_final_phase_begin();
  MpNumber* x = mp_new(0);
  mp_div(x, r.t, r.q);
  mp_release(r.q);
  mp_release(r.t);
  // One term of the second series shows the scale: T/Q = -532/7776 = -0.068416, and (77 -
  // 0.068416)/64 = 1.202056, close to zeta(3) = 1.2020569.
  mp_add_si(x, x, s->lead);
  mp_div_si(x, x, s->denominator);
  calc_final_phase_end(job);
  return x;
}

}  // namespace

void calc_zeta3_az_split_tq(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q) {
  split(&AZ_SERIES, a, b, 0, t, q, nullptr);
}

void calc_zeta3_az_split(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q,
                         MpNumber** p) {
  split(&AZ_SERIES, a, b, 1, t, q, p);
}

void calc_zeta3_alt_split_tq(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q) {
  split(&ALT_SERIES, a, b, 0, t, q, nullptr);
}

void calc_zeta3_alt_split(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q,
                          MpNumber** p) {
  split(&ALT_SERIES, a, b, 1, t, q, p);
}

MpNumber* calc_zeta3_az(Computation* job) { return zeta3_driver(job, &AZ_SERIES); }

MpNumber* calc_zeta3_az_alt(Computation* job) { return zeta3_driver(job, &ALT_SERIES); }
