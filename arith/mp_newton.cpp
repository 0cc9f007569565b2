#include "arith/mp_newton.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "arith/mp_addsub.h"
#include "arith/mp_convert.h"
#include "arith/mp_mul.h"
#include "arith/mul_flags.h"

namespace {

// What a seed from a double is sure to hold is at least 10 digits; one
// step from it reaches 20, so a target beyond 15 needs loop steps before
// the final step of a division or root.
constexpr Index SEED_DIGITS = 15;
// Schedule B's loop starts at this target (39 digits of precision).
constexpr Index FIRST_TARGET = 30;

struct Schedule {
  Index h;        // the result's precision on entry
  double v;       // target digits, doubled each step
  UIndex p = 0;   // last percentage
  MpProgressFn progress;
};

Schedule schedule_new(Index h, MpProgressFn progress) {
  double k = std::ceil((std::log(static_cast<double>(h) / 15.0) + 0.5) / std::log(2.0) + 0.5);
  return Schedule{h, std::ldexp(static_cast<double>(h), -static_cast<int>(k)), 0, progress};
}

Index next_target(Schedule* s) {
  s->v *= 2.0;
  return static_cast<Index>(s->v + 0.5);
}

// Targets beyond h (tiny precisions, where the schedule starts above h)
// count as 100 percent.
UIndex percent_of(const Schedule& s, Index target) {
  std::int64_t t = target < s.h ? target : s.h;
  return static_cast<UIndex>(t * 100 / s.h);
}

void progress_midpoint(Schedule* s, Index target) {
  if (!s->progress) return;
  UIndex next = percent_of(*s, target);
  s->progress(s->p + (next - s->p) / 2);
  s->p = next;
}

void progress_report(const Schedule& s) {
  if (s.progress) s.progress(s.p);
}

void set_precisions(std::initializer_list<MpNumber*> numbers, Index digits) {
  for (MpNumber* x : numbers) mp_set_precision(x, digits);
}

void release(std::initializer_list<MpNumber*> numbers) {
  for (MpNumber* x : numbers) mp_release(x);
}

MpNumber* one_new() {
  MpNumber* one = mp_new(20);
  mp_set_si(one, 1);
  return one;
}

// Schedule A: steps at 9 + 2u digits until the target reaches h.
template <class Step>
void schedule_a(Schedule* s, std::initializer_list<MpNumber*> numbers, Step step) {
  Index u = SEED_DIGITS;
  for (;;) {
    set_precisions(numbers, g_params.word_digits + 2 * u);
    Index target = next_target(s);
    step(target);
    u = target;
    if (u >= s->h) break;
    progress_report(*s);
  }
  mp_mul_ex(nullptr, nullptr, nullptr, 0);
  progress_report(*s);
}

// Schedule B: loop steps at 9 + t digits while t is below h, then the
// final step at h; returns the last t.
template <class Step>
Index schedule_b_loop(Schedule* s, std::initializer_list<MpNumber*> numbers, Step step) {
  Index t = FIRST_TARGET;
  if (s->h > SEED_DIGITS) {
    do {
      set_precisions(numbers, g_params.word_digits + t);
      Index target = next_target(s);
      step(target);
      t = 2 * target;
      progress_report(*s);
    } while (t < s->h);
  }
  set_precisions(numbers, s->h);
  return t;
}

// y <- y + y (1 - x y).
void reciprocal_step(MpNumber* y, const MpNumber* x, MpNumber* one, MpNumber* t1, MpNumber* t2) {
  mp_mul_ex(t1, x, y, MUL_B_STORE);
  mp_sub(t2, one, t1);
  mp_mul_ex(t1, y, t2, MUL_HALF_PRECISION | MUL_A_CACHED);
  mp_add(t2, y, t1);
  mp_swap(y, t2);
}

// y <- y + y (1 - x y^2) / 2. Keeping y's transform for the last product
// saves a transform, but on a full-precision step the kept transform
// stands beside both buffers of x y^2 and sets the peak of the whole run
// (about a fifth of it for pi): that step transforms y again instead.
void invsqrt_step(Schedule* s, Index target, MpNumber* y, const MpNumber* x, MpNumber* one,
                  MpNumber* t1, MpNumber* t2) {
  const bool keep = target < s->h;
  mp_mul_ex(t1, y, y, keep ? MUL_A_STORE : 0);
  mp_mul_ex(t2, x, t1, 0);
  mp_sub(t1, one, t2);
  progress_midpoint(s, target);
  mp_mul_ex(t2, y, t1, keep ? MUL_HALF_PRECISION | MUL_A_CACHED : MUL_HALF_PRECISION);
  mp_div_si(t1, t2, 2);
  mp_add(t2, y, t1);
  mp_swap(y, t2);
}

void set_zero(MpNumber* r) { r->len = r->start = r->exponent = r->sign = 0; }

// x ~ q base^s with s even.
double leading(const MpNumber* x, Index* s) { return mp_to_double(x, s); }

void seed_invsqrt(MpNumber* y, const MpNumber* x) {
  Index s;
  double q = leading(x, &s);
  mp_set_double_exp(y, 1.0 / std::sqrt(q), -s / 2);
}

}  // namespace

void mp_inv(MpNumber* r, const MpNumber* x) {
  if (x->sign == 0) {
    set_zero(r);
    return;
  }
  mp_inv_newton(r, x);
}

void mp_inv_newton(MpNumber* r, const MpNumber* x) {
  Index s;
  double q = leading(x, &s);
  Schedule sch = schedule_new(r->prec_digits, nullptr);
  mp_set_double_exp(r, 1.0 / q, -s);
  MpNumber *one = one_new(), *t1 = mp_new(sch.h), *t2 = mp_new(sch.h);
  schedule_a(&sch, {r, t1, t2}, [&](Index) { reciprocal_step(r, x, one, t1, t2); });
  release({one, t1, t2});
}

void mp_div_newton(MpNumber* r, const MpNumber* a, const MpNumber* b) {
  Index s;
  double q = leading(b, &s);
  Schedule sch = schedule_new(r->prec_digits, nullptr);
  mp_set_double_exp(r, 1.0 / q, -s);
  MpNumber *one = one_new(), *t1 = mp_new(sch.h), *t2 = mp_new(sch.h), *m = mp_new(sch.h);
  schedule_b_loop(&sch, {r, t1, t2}, [&](Index) { reciprocal_step(r, b, one, t1, t2); });
  // r = m + y (a - b m) with m = a y.
  mp_mul_ex(m, a, r, MUL_HALF_PRECISION | MUL_B_STORE);
  mp_mul_ex(t1, b, m, 0);
  mp_sub(t2, a, t1);
  mp_mul_ex(t1, r, t2, MUL_HALF_PRECISION | MUL_A_CACHED);
  mp_mul_ex(nullptr, nullptr, nullptr, 0);
  mp_add(r, m, t1);
  release({one, t1, t2, m});
}

void mp_sqrt(MpNumber* r, const MpNumber* x) {
  if (r->prec_words / 2 > x->len) {
    mp_sqrt_via_invsqrt(r, x, nullptr);
  } else {
    mp_sqrt_coupled(r, x, nullptr);
  }
}

void mp_sqrt_coupled(MpNumber* r, const MpNumber* x, MpProgressFn progress) {
  if (x->sign <= 0) {
    set_zero(r);
    return;
  }
  Index s;
  double q = leading(x, &s);
  Schedule sch = schedule_new(r->prec_digits, progress);
  MpNumber *z = mp_new(sch.h), *t1 = mp_new(sch.h), *t2 = mp_new(sch.h);
  mp_set_double_exp(r, std::sqrt(q), s / 2);
  mp_set_double_exp(z, 1.0 / std::sqrt(q), -s / 2);
  // z <- z + (z - y z^2), y <- y + z (x - y^2) / 2.
  schedule_a(&sch, {r, z, t1, t2}, [&](Index target) {
    mp_mul_ex(t1, z, z, MUL_HALF_PRECISION);
    mp_mul_ex(t2, r, t1, MUL_HALF_PRECISION | MUL_A_STORE);
    mp_sub(t1, z, t2);
    progress_midpoint(&sch, target);
    mp_add(t2, t1, z);
    mp_swap(z, t2);
    mp_mul_ex(t1, r, r, MUL_A_CACHED);
    mp_sub(t2, x, t1);
    mp_mul_ex(t1, t2, z, MUL_HALF_PRECISION);
    mp_div_si(t2, t1, 2);
    mp_add(t1, r, t2);
    mp_swap(r, t1);
  });
  release({z, t1, t2});
}

void mp_sqrt_via_invsqrt(MpNumber* r, const MpNumber* x, MpProgressFn progress) {
  if (x->sign <= 0) {
    set_zero(r);
    return;
  }
  Schedule sch = schedule_new(r->prec_digits, progress);
  seed_invsqrt(r, x);
  MpNumber *one = one_new(), *t1 = mp_new(sch.h), *t2 = mp_new(sch.h), *m = mp_new(sch.h);
  Index t = schedule_b_loop(&sch, {r, t1, t2}, [&](Index target) {
    invsqrt_step(&sch, target, r, x, one, t1, t2);
  });
  // r = m + y (x - m^2) / 2 with m = x y.
  mp_mul_ex(m, x, r, MUL_HALF_PRECISION | MUL_B_STORE);
  mp_mul_ex(t1, m, m, 0);
  mp_sub(t2, x, t1);
  progress_midpoint(&sch, t);
  mp_mul_ex(t1, r, t2, MUL_HALF_PRECISION | MUL_A_CACHED);
  mp_mul_ex(nullptr, nullptr, nullptr, 0);
  mp_div_si(t2, t1, 2);
  mp_add(r, m, t2);
  progress_report(sch);
  release({one, t1, t2, m});
}

void mp_invsqrt(MpNumber* r, const MpNumber* x) { mp_invsqrt_progress(r, x, nullptr); }

void mp_invsqrt_progress(MpNumber* r, const MpNumber* x, MpProgressFn progress) {
  if (x->sign <= 0) {
    set_zero(r);
    return;
  }
  Schedule sch = schedule_new(r->prec_digits, progress);
  seed_invsqrt(r, x);
  MpNumber *one = one_new(), *t1 = mp_new(sch.h), *t2 = mp_new(sch.h);
  schedule_a(&sch, {r, t1, t2},
             [&](Index target) { invsqrt_step(&sch, target, r, x, one, t1, t2); });
  release({one, t1, t2});
}

void mp_inv_root4(MpNumber* r, const MpNumber* x) {
  if (x->sign <= 0) {
    set_zero(r);
    return;
  }
  Index s;
  double q = leading(x, &s);
  // s is even; when it is not a multiple of 4, base^2 moves into the
  // double so that the shift left over is a whole number of words.
  Index rest = ((s % 4) + 4) % 4;
  double q4 = rest == 0 ? q : q * 1e18;
  Index shift = -(s - rest) / 4;
  Schedule sch = schedule_new(r->prec_digits, nullptr);
  mp_set_double_exp(r, std::pow(q4, -0.25), shift);
  MpNumber *one = one_new(), *t1 = mp_new(sch.h), *t2 = mp_new(sch.h);
  // y <- y + y (1 - x y^4) / 4.
  schedule_a(&sch, {r, t1, t2}, [&](Index) {
    mp_mul_ex(t2, r, r, MUL_A_STORE);
    mp_mul_ex(t1, t2, t2, 0);
    mp_mul_ex(t2, x, t1, 0);
    mp_sub(t1, one, t2);
    mp_mul_ex(t2, r, t1, MUL_HALF_PRECISION | MUL_A_CACHED);
    mp_div_si(t1, t2, 4);
    mp_add(t2, r, t1);
    mp_swap(r, t2);
  });
  release({one, t1, t2});
}
