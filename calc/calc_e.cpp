#include "calc/calc_e.h"

#include <cmath>

#include "arith/i128.h"
#include "arith/mp_addsub.h"
#include "arith/mp_convert.h"
#include "arith/mp_mul.h"
#include "calc/opt_options.h"

namespace {

constexpr double LN10 = 2.302585092994046;
constexpr double LOG10_SQRT_2PI = 0.3990899341790575;

// The fixed-point iteration settles within a few steps; the cap only
// keeps a value sitting on an integer boundary from alternating forever.
constexpr int E_TERMS_MAX_STEPS = 64;

// Digits of a number that receives one machine-word product; a wide
// leaf sizes its numbers in multiples of it.
#if VX_64BIT
constexpr Index LEAF_WORD_DIGITS = 20;
#else
constexpr Index LEAF_WORD_DIGITS = 10;
#endif

MpNumber* new_set(Index digits, Index value) {
  MpNumber* x = mp_new(digits);
  mp_set_si(x, value);
  return x;
}

// u·v for factors whose product may exceed a machine word.
MpNumber* new_wide_product(Index digits, std::int64_t u, std::int64_t v) {
  MpNumber* x = mp_new(digits);
#if VX_64BIT
  Int128 w;
  i128_mul(&w, u, v);
  mp_set_i128(x, &w);
#else
  mp_set_i64(x, u * v);
#endif
  return x;
}

void count_leaf(std::int64_t r) { calc_count_terms(static_cast<std::uint64_t>(r)); }

// Closed forms in machine words, for a up to the narrow limit of r.
void e_leaf_narrow(Index a, std::int64_t r, Index* t, Index* q) {
  switch (r) {
    case 1:
      *t = 1;
      *q = a + 1;
      break;
    case 2:
      *t = a + 3;
      *q = (a + 1) * (a + 2);
      break;
    case 3:
      *t = (a + 3) * (a + 3) + 1;
      *q = (a + 1) * (a + 2) * (a + 3);
      break;
    default:
      *t = (a + 4) * ((a + 3) * (a + 3) + 1) + 1;
      *q = (a + 1) * (a + 2) * (a + 3) * (a + 4);
      break;
  }
}

void e_alt_leaf_narrow(Index a, std::int64_t r, Index* t, Index* q) {
  switch (r) {
    case 1:
      *t = 1;
      *q = -(a + 1);
      break;
    case 2:
      *t = -(a + 1);
      *q = (a + 1) * (a + 2);
      break;
    case 3:
      *t = (a + 2) * (a + 2);
      *q = -(a + 1) * (a + 2) * (a + 3);
      break;
    default:
      *t = 1 - (a + 4) * (a + 2) * (a + 2);
      *q = (a + 1) * (a + 2) * (a + 3) * (a + 4);
      break;
  }
}

// Wide leaves: the alternating series passes sign = -1, which negates
// the factors that the two series' closed forms differ by.
void e_leaf_wide(Index a, std::int64_t r, Index sign, MpNumber** t, MpNumber** q) {
  const Index w = LEAF_WORD_DIGITS;
  if (r == 2) {
    *t = new_set(w, sign > 0 ? a + 3 : -(a + 1));
    *q = new_wide_product(2 * w, a + 2, a + 1);
    return;
  }
  if (r == 3) {
    MpNumber* u = new_wide_product(2 * w, a + 3, a + 2);
    *t = mp_new(2 * w + 1);
    mp_add_si(*t, u, sign > 0 ? a + 4 : -a - 2);
    *q = mp_new(3 * w);
    mp_mul_si(*q, u, sign * (a + 1));
    mp_release(u);
    return;
  }
  *q = new_wide_product(4 * w, a + 4, a + 3);
  MpNumber* x = mp_new(5 * w);
  mp_mul_si(x, *q, sign > 0 ? a + 3 : -a - 1);
  *t = mp_new(3 * w + 1);
  mp_add_si(*t, x, sign > 0 ? a + 5 : -a - 3);
  mp_mul_si(x, *q, a + 2);
  mp_mul_si(*q, x, a + 1);
  mp_release(x);
}

void leaf(std::int64_t a, std::int64_t r, Index sign, MpNumber** t, MpNumber** q) {
  if (r == 1 || a <= E_NARROW_LIMIT[r]) {
    Index tv;
    Index qv;
    if (sign > 0) {
      e_leaf_narrow(static_cast<Index>(a), r, &tv, &qv);
    } else {
      e_alt_leaf_narrow(static_cast<Index>(a), r, &tv, &qv);
    }
    *t = new_set(LEAF_WORD_DIGITS, tv);
    *q = new_set(LEAF_WORD_DIGITS, qv);
  } else {
    e_leaf_wide(static_cast<Index>(a), r, sign, t, q);
  }
  count_leaf(r);
}

void split(std::int64_t a, std::int64_t b, Index sign, MpNumber** t, MpNumber** q) {
  if (b - a < E_SPLIT_SIZE) {
    leaf(a, b - a, sign, t, q);
    return;
  }
  const std::int64_t m = a + (b - a) / 2;
  SeriesRange left;
  SeriesRange right;
  SeriesRange out;
  split(a, m, sign, &left.t, &left.q);
  split(m, b, sign, &right.t, &right.q);
  calc_combine_no_p(&left, &right, &out);
  *t = out.t;
  *q = out.q;
}

// Count line, then the series phase over [1, n).
void e_series_phase(Computation* job, Index sign, MpNumber** t, MpNumber** q) {
  std::int64_t shown;
  const std::int64_t n =
      calc_e_terms(static_cast<Index>(job->digits) + SERIES_GUARD_DIGITS, &shown);
  calc_series_report_count(job, n, shown);
  calc_series_phase_begin(static_cast<std::uint64_t>(n - 1));
  split(1, n, sign, t, q);
  calc_series_phase_end(job);
}

}  // namespace

std::int64_t calc_e_terms(Index digits, std::int64_t* covered) {
  const double d0 = digits < 4 ? 4.0 : static_cast<double>(digits);
  const double x = d0 * LN10;
  double d = x / std::log(d0);
  double n = std::ceil(d);
  for (int step = 0; step < E_TERMS_MAX_STEPS; ++step) {
    d = x / (std::log(d) - 1.0);
    const double m = std::ceil(d);
    if (m == n) break;
    n = m;
  }
  if (covered) {
    *covered = static_cast<std::int64_t>(
        std::floor(((n + 0.5) * std::log(n) - n) / LN10 + LOG10_SQRT_2PI));
  }
  return static_cast<std::int64_t>(n);
}

void calc_e_leaf(std::int64_t a, std::int64_t r, MpNumber** t, MpNumber** q) {
  leaf(a, r, 1, t, q);
}

void calc_e_alt_leaf(std::int64_t a, std::int64_t r, MpNumber** t, MpNumber** q) {
  leaf(a, r, -1, t, q);
}

void calc_e_split(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q) {
  split(a, b, 1, t, q);
}

void calc_e_alt_split(std::int64_t a, std::int64_t b, MpNumber** t, MpNumber** q) {
  split(a, b, -1, t, q);
}

// e = 2 + T/Q; its inverse comes from the same sums as Q/(T + 2Q).
MpNumber* calc_e_series(Computation* job) {
  MpNumber* t;
  MpNumber* q;
  e_series_phase(job, 1, &t, &q);
  calc_final_phase_begin();
  MpNumber* x;
  if (job->flags & FLAG_INVERSE) {
    x = calc_new_sum(t);
    mp_add(x, t, q);
    mp_add(t, x, q);
    mp_div(x, q, t);
    mp_release(q);
    mp_swap(t, x);
  } else {
    x = mp_new(0);
    mp_div(x, t, q);
    mp_release(q);
    mp_add_si(t, x, 2);
  }
  mp_release(x);
  calc_final_phase_end(job);
  return t;
}

// T/Q tends to -1/e, so e = -Q/T and 1/e = -T/Q.
MpNumber* calc_e_alt(Computation* job) {
  MpNumber* t;
  MpNumber* q;
  e_series_phase(job, -1, &t, &q);
  calc_final_phase_begin();
  MpNumber* x = mp_new(0);
  if (job->flags & FLAG_INVERSE) {
    mp_div(x, t, q);
  } else {
    mp_div(x, q, t);
  }
  mp_release(t);
  mp_release(q);
  mp_negate(x);
  calc_final_phase_end(job);
  return x;
}
