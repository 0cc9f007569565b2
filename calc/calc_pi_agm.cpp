#include "calc/calc_pi_agm.h"

#include <cmath>
#include <cstdio>

#include "arith/mp_addsub.h"
#include "arith/mp_convert.h"
#include "arith/mp_mul.h"
#include "arith/mp_newton.h"
#include "calc/calc_dispatch.h"
#include "calc/opt_options.h"
#include "calc/report.h"
#include "platform/progress.h"
#include "platform/ui_tty.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double LN2 = 0.6931471805599453;
constexpr double LN10 = 2.302585092994046;

// Small exact constants of the start values; the fractions among them
// (halves, quarters, eighths) are exact as doubles.
constexpr Index CONSTANT_DIGITS = 15;
constexpr Index ONE_DIGITS = 20;
constexpr Index WIDE_CONSTANT_DIGITS = VX_64BIT ? 39 : 20;

// The largest power of two a small product takes at once.
constexpr std::int64_t POW2_STEP = VX_64BIT ? 62 : 30;

struct AgmShape {
  int quartic;
  std::int64_t first;   // the first i tested; the count shown is i - first + 1
  std::int64_t margin;  // digits by which the estimate must pass D
};

AgmShape shape_of(Index method) {
  switch (method) {
    case PI_AGM2:
      return {0, 4, 4};
    case PI_BORWEIN:
      return {1, 1, 3};
    default:
      return {0, 1, 3};
  }
}

// r = a 2^e, exact however large e grows (2^41 at the quartic's last
// iterations, beyond a machine word in the 32-bit build).
void mul_pow2(MpNumber* r, const MpNumber* a, std::int64_t e) {
  const MpNumber* from = a;
  while (e > POW2_STEP) {
    mp_mul_si(r, from, static_cast<Index>(1) << POW2_STEP);
    from = r;
    e -= POW2_STEP;
  }
  mp_mul_si(r, from, static_cast<Index>(1) << e);
}

MpNumber* new_set(Index digits, Index value) {
  MpNumber* x = mp_new(digits);
  mp_set_si(x, value);
  return x;
}

bool inverse(const Computation* job) { return (job->flags & FLAG_INVERSE) != 0; }

// --- console and report lines, the same for all four methods ---------------

struct AgmRun {
  Computation* job;
  std::int64_t count;
  Progress progress;
};

void run_begin(AgmRun* run, Computation* job, Index method) {
  std::int64_t shown = 0;
  run->job = job;
  run->count = calc_agm_iterations(method, job->digits, &shown);
  job->count = static_cast<std::uint64_t>(run->count);
  job->shown_digits = static_cast<std::uint64_t>(shown);
  report_print_stats(stdout, job, REPORT_COUNT);
}

void init_begin(AgmRun* run) { progress_begin(&run->progress, PROGRESS_INITIALIZING, 0, 0, 0); }

void init_end(AgmRun* run) {
  run->job->init_time = progress_end(&run->progress, PROGRESS_SHOW_TIME);
  ui_newline_if_tty();
  if (!ui_stdout_is_tty()) report_print_stats(stdout, run->job, REPORT_INIT_TIME);
}

void iterations_begin(AgmRun* run) {
  progress_begin(&run->progress, PROGRESS_ITERATION, 1, static_cast<std::uint64_t>(run->count), 0);
}

void iteration_begin(AgmRun* run, std::int64_t k) {
  progress_update(&run->progress, PROGRESS_SET_ORDINAL, static_cast<std::uint64_t>(k));
}

void iteration_end(AgmRun* run) { progress_update(&run->progress, PROGRESS_SHOW_TIME, 0); }

void iterations_end(AgmRun* run) {
  ui_newline_if_tty();
  run->job->series_time = progress_end(&run->progress, 0);
  report_print_stats(stdout, run->job, REPORT_SERIES_TIME);
}

void final_begin(AgmRun* run) { progress_begin(&run->progress, PROGRESS_FINAL_VALUE, 0, 0, 0); }

// The value cut back to the job's digits; x released.
MpNumber* final_end(AgmRun* run, MpNumber* x) {
  MpNumber* r = calc_cut_to_job(run->job, x);
  run->job->final_time = progress_end(&run->progress, PROGRESS_SHOW_TIME);
  if (!ui_stdout_is_tty()) report_print_stats(stdout, run->job, REPORT_FINAL_TIME);
  return r;
}

// r = x / y, or y / x under the inverse; x and y released.
MpNumber* quotient(const Computation* job, MpNumber* x, MpNumber* y) {
  MpNumber* r = mp_new(0);
  if (inverse(job)) {
    mp_div(r, y, x);
  } else {
    mp_div(r, x, y);
  }
  mp_release(x);
  mp_release(y);
  return r;
}

// --- method 4: a, A = a^2, B = b^2 and s; a b comes from the squares ---------

struct Bloodworth {
  MpNumber* a;
  MpNumber* sq_a;
  MpNumber* sq_b;
  MpNumber* s;
};

// The first iteration: a = 1/2 + 1/sqrt(8), b^2 = 1/sqrt(2).
void bloodworth_start(Bloodworth* w) {
  MpNumber* c = new_set(CONSTANT_DIGITS, 8);
  MpNumber* s8 = mp_new(0);
  mp_invsqrt(s8, c);
  w->a = mp_new(0);
  mp_set_double(c, 0.5);
  mp_add(w->a, s8, c);
  w->sq_a = mp_new(0);
  mp_set_double(c, 0.375);
  mp_add(w->sq_a, s8, c);
  w->sq_b = mp_new(0);
  mp_mul_si(w->sq_b, s8, 2);
  w->s = mp_new(0);
  mp_set_double(c, 0.25);
  mp_sub(w->s, w->sq_b, c);
  mp_release(s8);
  mp_release(c);
}

// a' = (a + b)/2 with b = sqrt(B); B' = a b = 2 A' - (A + B)/2;
// s -= 2^(j+1) (A' - B').
void bloodworth_step(Bloodworth* w, std::int64_t j) {
  MpNumber* h = mp_new(0);
  MpNumber* b = mp_new(0);
  mp_add(h, w->sq_a, w->sq_b);
  mp_div_si(h, h, 2);
  mp_sqrt(b, w->sq_b);
  mp_add(w->a, w->a, b);
  mp_div_si(w->a, w->a, 2);
  mp_mul(w->sq_a, w->a, w->a);
  mp_add(w->sq_b, w->sq_a, w->sq_a);
  mp_sub(w->sq_b, w->sq_b, h);
  mp_sub(b, w->sq_a, w->sq_b);
  mul_pow2(h, b, j + 1);
  mp_sub(w->s, w->s, h);
  mp_release(b);
  mp_release(h);
}

// pi = (A + B)/s.
MpNumber* bloodworth_final(const Computation* job, Bloodworth* w) {
  MpNumber* x = mp_new(0);
  mp_add(x, w->sq_a, w->sq_b);
  mp_release(w->a);
  mp_release(w->sq_a);
  mp_release(w->sq_b);
  return quotient(job, x, w->s);
}

// --- method 5: a, b, c and e, with a and b growing by 2 per iteration --------

struct Ooura {
  MpNumber* a;
  MpNumber* b;
  MpNumber* c;
  MpNumber* e;
};

void ooura_start(Ooura* w) {
  MpNumber* k = new_set(CONSTANT_DIGITS, 8);
  w->a = mp_new(0);
  w->b = mp_new(0);
  w->c = mp_new(0);
  w->e = mp_new(0);
  mp_invsqrt(w->c, k);
  mp_mul_si(w->b, w->c, 3);
  mp_set_si(k, 1);
  mp_add(w->a, w->b, k);
  mp_sqrt(w->b, w->a);
  mp_set_double(k, 0.625);
  mp_sub(w->e, w->b, k);
  mp_mul_si(w->b, w->b, 2);
  mp_sub(w->c, w->e, w->c);
  mp_add(w->a, w->a, w->e);
  mp_release(k);
}

// e = (a + b)/2 - sqrt(a b); b = 2 sqrt(a b); c -= e; a = e + b.
void ooura_step(Ooura* w) {
  MpNumber* p = mp_new(0);
  MpNumber* r = mp_new(0);
  mp_add(w->e, w->a, w->b);
  mp_div_si(w->e, w->e, 2);
  mp_mul(p, w->a, w->b);
  mp_sqrt(r, p);
  mp_sub(w->e, w->e, r);
  mp_mul_si(w->b, r, 2);
  mp_sub(w->c, w->c, w->e);
  mp_add(w->a, w->e, w->b);
  mp_release(r);
  mp_release(p);
}

// pi = ((a + b)^2 - 1.5 e2) / (2^(n+2) ((a + b) c - e2)) with e2 = (e/2)^2,
// which is small enough for a half-precision product.
MpNumber* ooura_final(const Computation* job, Ooura* w, std::int64_t n) {
  MpNumber* h = mp_new(0);
  MpNumber* e2 = mp_new(0);
  mp_div_si(h, w->e, 2);
  mp_mul_ex(e2, h, h, MUL_HALF_PRECISION);
  mp_release(w->e);
  MpNumber* s = mp_new(0);
  mp_add(s, w->a, w->b);
  mp_release(w->a);
  mp_release(w->b);
  MpNumber* num = mp_new(0);
  mp_mul_ex(num, s, s, MUL_A_STORE);
  mp_sub(num, num, e2);
  MpNumber* m = mp_new(0);
  mp_mul_ex(m, s, w->c, MUL_A_CACHED);
  mp_mul_ex(nullptr, nullptr, nullptr, 0);
  mp_release(w->c);
  mp_sub(m, m, e2);
  mp_div_si(h, e2, 2);
  mp_sub(num, num, h);
  mul_pow2(s, m, n + 2);
  mp_release(m);
  mp_release(h);
  mp_release(e2);
  return quotient(job, num, s);
}

// --- method 6: Gauss-Legendre ------------------------------------------------

struct Gauss {
  MpNumber* a;
  MpNumber* b;
  MpNumber* t;
};

void gauss_start(Gauss* w) {
  MpNumber* two = new_set(0, 2);
  w->a = new_set(0, 1);
  w->b = mp_new(0);
  mp_invsqrt(w->b, two);
  w->t = mp_new(0);
  mp_set_double(w->t, 0.25);
  mp_release(two);
}

// a' = (a + b)/2, b' = sqrt(a b), t -= 2^j (a - a')^2.
void gauss_step(Gauss* w, std::int64_t j) {
  MpNumber* x = mp_new(0);
  MpNumber* y = mp_new(0);
  mp_mul(x, w->a, w->b);
  mp_sqrt(y, x);
  mp_add(x, w->a, w->b);
  mp_div_si(x, x, 2);
  mp_swap(w->a, x);
  mp_swap(w->b, y);
  mp_sub(x, x, w->a);
  mp_mul(y, x, x);
  mul_pow2(x, y, j);
  mp_sub(w->t, w->t, x);
  mp_release(y);
  mp_release(x);
}

// pi = (a + b)^2 / (4 t).
MpNumber* gauss_final(const Computation* job, Gauss* w) {
  MpNumber* x = mp_new(0);
  MpNumber* y = mp_new(0);
  mp_add(x, w->a, w->b);
  mp_mul(y, x, x);
  mp_mul_si(x, w->t, 4);
  mp_release(w->a);
  mp_release(w->b);
  mp_release(w->t);
  return quotient(job, y, x);
}

// --- method 7: the quartic iteration; a tends to 1/pi ------------------------

struct Quartic {
  MpNumber* one;
  MpNumber* a;
  MpNumber* y;
  MpNumber* z;  // y^4
};

// y = sqrt(2) - 1, a = 6 - 4 sqrt(2), z = 17 - 12 sqrt(2).
void quartic_start(Quartic* w) {
  MpNumber* c = new_set(WIDE_CONSTANT_DIGITS, 2);
  MpNumber* r = mp_new(0);
  w->one = new_set(ONE_DIGITS, 1);
  w->a = mp_new(0);
  w->y = mp_new(0);
  w->z = mp_new(0);
  mp_sqrt(r, c);
  mp_sub(w->y, r, w->one);
  mp_mul_si(r, w->y, 4);
  mp_sub(w->a, c, r);
  mp_mul_si(r, w->y, 12);
  mp_set_si(c, 5);
  mp_sub(w->z, c, r);
  mp_release(r);
  mp_release(c);
}

// g = (1 - y^4)^(-1/4), y = (g - 1)/(g + 1),
// a = a (1 + y)^4 - 2^(2k+1) (y + y^2 + y^3).
// y's transform serves y^2 and y^3, and y^2's serves y^4.
void quartic_step(Quartic* w, std::int64_t k) {
  MpNumber* t = mp_new(0);
  MpNumber* g = mp_new(0);
  mp_sub(t, w->one, w->z);
  mp_inv_root4(g, t);
  mp_sub(t, g, w->one);
  mp_add(g, g, w->one);
  mp_div(w->y, t, g);
  MpNumber* y2 = t;
  MpNumber* y3 = g;
  constexpr UIndex Y_KEPT = MUL_A_STORE;
  constexpr UIndex Y2_KEPT_Y_REUSED = MUL_A_STORE | 1 << MUL_A_SLOT_SHIFT | MUL_B_CACHED;
  constexpr UIndex Y2_REUSED = MUL_A_CACHED | 1 << MUL_A_SLOT_SHIFT | MUL_B_CACHED |
                               1 << MUL_B_SLOT_SHIFT;
  mp_mul_ex(y2, w->y, w->y, Y_KEPT);
  mp_mul_ex(y3, y2, w->y, Y2_KEPT_Y_REUSED);
  mp_mul_ex(w->z, y2, y2, Y2_REUSED);
  mp_mul_ex(nullptr, nullptr, nullptr, 0);
  MpNumber* u = mp_new(0);
  MpNumber* v = mp_new(0);
  mp_add(v, w->y, y2);
  mp_add(v, v, y3);
  mul_pow2(u, v, 2 * k + 1);
  MpNumber* x = mp_new(0);
  mp_mul_si(v, w->y, 4);
  mp_add(v, v, w->one);
  mp_mul_si(x, y2, 6);
  mp_add(v, v, x);
  mp_mul_si(x, y3, 4);
  mp_add(v, v, x);
  mp_add(v, v, w->z);
  mp_mul(x, w->a, v);
  mp_sub(w->a, x, u);
  mp_release(x);
  mp_release(v);
  mp_release(u);
  mp_release(y3);
  mp_release(y2);
}

// pi = 1/a; 1/pi is a itself.
MpNumber* quartic_final(const Computation* job, Quartic* w) {
  mp_release(w->one);
  mp_release(w->y);
  mp_release(w->z);
  if (inverse(job)) return w->a;
  MpNumber* r = mp_new(0);
  mp_inv(r, w->a);
  mp_release(w->a);
  return r;
}

}  // namespace

std::int64_t calc_agm_estimate(int quartic, std::int64_t i) {
  const std::int64_t doublings = quartic ? 2 * i : i;
  const double growth = std::ldexp(1.0, static_cast<int>(doublings));
  const double halvings = static_cast<double>(doublings + 5);
  return static_cast<std::int64_t>(std::floor((TWO_PI * growth - halvings * LN2) / LN10));
}

std::int64_t calc_agm_iterations(Index method, std::uint64_t digits, std::int64_t* shown) {
  const AgmShape s = shape_of(method);
  const std::int64_t target = static_cast<std::int64_t>(digits) + s.margin;
  std::int64_t i = s.first;
  while (calc_agm_estimate(s.quartic, i) < target) ++i;
  if (shown) *shown = calc_agm_estimate(s.quartic, i);
  return i - s.first + 1;
}

MpNumber* calc_pi_agm_bloodworth(Computation* job) {
  AgmRun run;
  run_begin(&run, job, PI_AGM1);
  ui_newline_if_tty();
  Bloodworth w;
  iterations_begin(&run);
  iteration_begin(&run, 1);
  bloodworth_start(&w);
  iteration_end(&run);
  for (std::int64_t k = 2; k <= run.count; ++k) {
    iteration_begin(&run, k);
    bloodworth_step(&w, k - 1);
    iteration_end(&run);
  }
  iterations_end(&run);
  final_begin(&run);
  return final_end(&run, bloodworth_final(job, &w));
}

MpNumber* calc_pi_agm_ooura(Computation* job) {
  AgmRun run;
  run_begin(&run, job, PI_AGM2);
  Ooura w;
  init_begin(&run);
  ooura_start(&w);
  init_end(&run);
  iterations_begin(&run);
  for (std::int64_t k = 1; k <= run.count; ++k) {
    iteration_begin(&run, k);
    ooura_step(&w);
    iteration_end(&run);
  }
  iterations_end(&run);
  final_begin(&run);
  return final_end(&run, ooura_final(job, &w, run.count));
}

MpNumber* calc_pi_brent_salamin(Computation* job) {
  AgmRun run;
  run_begin(&run, job, PI_AGM3);
  Gauss w;
  init_begin(&run);
  gauss_start(&w);
  init_end(&run);
  iterations_begin(&run);
  for (std::int64_t k = 1; k <= run.count; ++k) {
    iteration_begin(&run, k);
    gauss_step(&w, k - 1);
    iteration_end(&run);
  }
  iterations_end(&run);
  final_begin(&run);
  return final_end(&run, gauss_final(job, &w));
}

MpNumber* calc_pi_borwein_quartic(Computation* job) {
  AgmRun run;
  run_begin(&run, job, PI_BORWEIN);
  Quartic w;
  init_begin(&run);
  quartic_start(&w);
  init_end(&run);
  iterations_begin(&run);
  for (std::int64_t k = 1; k <= run.count; ++k) {
    iteration_begin(&run, k);
    quartic_step(&w, k);
    iteration_end(&run);
  }
  iterations_end(&run);
  final_begin(&run);
  return final_end(&run, quartic_final(job, &w));
}
