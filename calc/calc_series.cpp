/*
 * Sums series by binary splitting: split_range halves an index range until a leaf can build its
 * values in the thread's fixed-size buffers, turns those into numbers, and combines the halves on
 * the way back up. A combination consumes its operands, so memory moves upward with the results.
 * The digits of the new numbers are capped per thread through t_cap_digits, and terms are counted
 * in one atomic shared by the threads. A driver must begin its phase before it splits, since that
 * resets the count and sets which ranges may run on two threads.
 */
#include "calc/calc_series.h"

#include <cmath>
#include <cstdio>

#include "arith/fft_config.h"
#include "arith/i128.h"
#include "arith/mp_addsub.h"
#include "arith/mp_convert.h"
#include "arith/mp_mul.h"
#include "arith/mul_spare.h"
#include "calc/report.h"
#include "platform/sys_thread.h"
#include "platform/ui_tty.h"

thread_local FixedInt g_leaf_q;
thread_local FixedInt g_leaf_p;
thread_local FixedInt g_leaf_t;
thread_local FixedInt g_leaf_tmp[LEAF_TMP_COUNT];
std::atomic<std::uint64_t> g_term_count;
Progress g_series_progress;
int g_series_side_by_side = 0;

namespace {

// True while the thread works on a left half for another one: its terms are counted, but it leaves
// the progress display alone.
thread_local bool t_series_worker = false;
// The digits of the numbers that a combination creates, 0 for the
// working precision; see range_cap.
thread_local Index t_cap_digits = 0;
// The halves of the whole series are combined one after the other, each
// from two quarters made side by side: two halves at once would hold the
// buffers of both of their top products together and raise the peak.
std::int64_t g_side_by_side_max_terms = 0;

}  // namespace

// Rounds up to whole terms, then reports what those terms cover. For 1000 digits at 14.18165 per
// term, 1010/14.18165 = 71.2 gives 72 terms, shown as 1021 digits. A null shown is skipped.
std::int64_t calc_series_terms(Index digits, double dpt, std::int64_t* shown) {
  const double target = static_cast<double>(digits + SERIES_GUARD_DIGITS) / dpt;
  const double n = std::ceil(target);
  if (shown) *shown = static_cast<std::int64_t>(n * dpt);
  return static_cast<std::int64_t>(n);
}

std::int64_t calc_series_terms_weighted(Index digits, double dpt, double weight,
                                        std::int64_t* shown) {
  // A weight of 12 has log10 = 1.08 and asks for 2 more digits; a weight of 1 or less asks for
  // none.
  const Index extra = weight > 1 ? static_cast<Index>(std::ceil(std::log10(weight))) : 0;
  return calc_series_terms(digits + extra, dpt, shown);
}

bool series_fits_word(std::int64_t a, std::int64_t b) {
  Index r;
  // The product itself is discarded and just the overflow flag counts. With a 32-bit Index,
  // 50000·50000 = 2.5·10^9 passes 2^31 - 1 and gives false.
  return !__builtin_mul_overflow(a, b, &r);
}

#if VX_64BIT
void series_wide_product(SeriesWide* dst, std::int64_t a, std::int64_t b) { i128_mul(dst, a, b); }
void series_wide_add(SeriesWide* dst, std::int64_t v) { i128_add_i64(dst, dst, v); }
void series_set_wide(FixedInt* x, const SeriesWide* v) {
  Int128 copy = *v;
  fixint_set_i128(x, &copy);
}
void series_mul_wide(FixedInt* x, const SeriesWide* v) {
  Int128 copy = *v;
  fixint_mul_i128(x, x, &copy);
}
#else
void series_wide_product(SeriesWide* dst, std::int64_t a, std::int64_t b) { *dst = a * b; }
void series_wide_add(SeriesWide* dst, std::int64_t v) { *dst += v; }
void series_set_wide(FixedInt* x, const SeriesWide* v) { fixint_set_i64(x, *v); }
void series_mul_wide(FixedInt* x, const SeriesWide* v) { fixint_mul_i64(x, x, *v); }
#endif

namespace {

MpNumber* number_from_leaf(FixedInt* f) {
  MpNumber* x = mp_new(fixint_digits_estimate(f));
  mp_set_fixint(x, f);
  return x;
}

}  // namespace

void calc_count_terms(std::uint64_t terms) {
  // The atomic addition returns the new total, so two threads finishing leaves together cannot
  // lose terms. A worker's terms appear when the other thread next updates the display.
  const std::uint64_t done = g_term_count += terms;
  if (!t_series_worker) progress_update(&g_series_progress, PROGRESS_SET_COUNT, done);
}

void calc_leaf_finish(std::int64_t a, std::int64_t b, int full, SeriesRange* out) {
  calc_count_terms(static_cast<std::uint64_t>(b - a));
  out->t = number_from_leaf(&g_leaf_t);
  out->q = number_from_leaf(&g_leaf_q);
  out->p = full ? number_from_leaf(&g_leaf_p) : nullptr;
}

namespace {

// Counted in 64 bits: in the 32-bit build two operands of the working
// precision together pass 2^31 digits.
MpNumber* new_capped(std::int64_t digits) {
  // A cap set by combine takes the place of the working precision. Under a cap of 500, operands of
  // 200 digits each get a number of 400, and operands of 300 each one of 500.
  const Index cap = t_cap_digits != 0 ? t_cap_digits : g_params.max_digits;
  return mp_new(digits > cap ? cap : static_cast<Index>(digits));
}

}  // namespace

MpNumber* calc_new_product(const MpNumber* x, const MpNumber* y) {
  return new_capped(std::int64_t{mp_digit_count(x, MP_DIGITS_WORDS)} +
                    mp_digit_count(y, MP_DIGITS_WORDS));
}

MpNumber* calc_new_sum(const MpNumber* first) {
  // The extra digit takes the carry, as in 999 + 2 = 1001. The size rests on this addend alone, so
  // the other one should have no more digits; calc_new_sum_of chooses between them.
  return new_capped(std::int64_t{mp_digit_count(first, MP_DIGITS_MAGNITUDE)} + 1);
}

void calc_drop_cache() { mp_mul_ex(nullptr, nullptr, nullptr, 0); }

// Finds the highest exponent and the lowest kept word of the group, then lowers the exponents by
// that one amount, which leaves the ratios as they were. Exponents 140,000,000 and 139,999,990
// with 1000 words each have their lowest word at 139,998,991 and become 1009 and 999.
void calc_rescale_group(MpNumber* const* values, int count) {
  Index top = 0;
  Index low = std::numeric_limits<Index>::max();
  for (int i = 0; i < count; ++i) {
    const MpNumber* x = values[i];
    // Skips the null P of a right-spine range, and zeros, whose exponent must not decide the
    // shift.
    if (!x || x->sign == 0) continue;
    if (x->exponent > top) top = x->exponent;
    if (x->exponent - x->len + 1 < low) low = x->exponent - x->len + 1;
  }
  // When a value already reaches down to word 0 or below, there is nothing to take off.
  if (top <= SERIES_RESCALE_WORDS || low <= 0) return;
  for (int i = 0; i < count; ++i) {
    if (values[i] && values[i]->sign != 0) values[i]->exponent -= low;
  }
}

MpNumber* calc_product(const MpNumber* x, const MpNumber* y, UIndex flags) {
  MpNumber* r = calc_new_product(x, y);
  mp_mul_ex(r, x, y, flags);
  return r;
}

// Sized for the larger addend: in a series whose term ratio exceeds 1
// early on, P1·T2 outgrows T1·Q2.
MpNumber* calc_new_sum_of(const MpNumber* x, const MpNumber* y) {
  const bool y_larger =
      mp_digit_count(y, MP_DIGITS_MAGNITUDE) > mp_digit_count(x, MP_DIGITS_MAGNITUDE);
  return calc_new_sum(y_larger ? y : x);
}

MpNumber* calc_sum_released(MpNumber* x, MpNumber* y) {
  MpNumber* t = calc_new_sum_of(x, y);
  mp_add(t, x, y);
  mp_release(y);
  mp_release(x);
  return t;
}

namespace {

// y = P1·T2 and, for a full range, P = P1·P2; P1, P2 and T2 released.
// A right-spine range drops Q2's transform first unless already done.
void finish_p(SeriesRange* left, SeriesRange* right, int full, int drop, MpNumber** y,
              SeriesRange* out) {
  if (!full) {
    if (drop) calc_drop_cache();
    *y = calc_product(left->p, right->t, 0);
    mp_release(left->p);
    mp_release(right->t);
    out->p = nullptr;
    return;
  }
  *y = calc_product(left->p, right->t, MUL_A_STORE);
  // T2 has had its last use, so its memory goes back before the second product allocates its
  // result.
  mp_release(right->t);
  // P1 is operand a in both products, so the transform stored by the first serves here as well.
  out->p = calc_product(left->p, right->p, MUL_A_CACHED);
  calc_drop_cache();
  mp_release(left->p);
  mp_release(right->p);
}

}  // namespace

// Computes T = T1·Q2 + P1·T2 and Q = Q1·Q2, with P = P1·P2 for a full range. Each product takes
// one factor from either half, so a common scale on one half's T, Q and P carries over to all
// results alike and cancels in their ratios.
void calc_combine_fixed(SeriesRange* left, SeriesRange* right, int full, SeriesRange* out) {
  MpNumber* x = calc_product(right->q, left->t, MUL_A_STORE);
  mp_release(left->t);
  out->q = calc_product(left->q, right->q, MUL_B_CACHED);
  // finish_p is called below with drop 0, so a right-spine range empties the cache here. For a
  // full range, finish_p stores P1's transform and empties the cache afterwards.
  if (!full) calc_drop_cache();
  mp_release(left->q);
  mp_release(right->q);
  MpNumber* y;
  finish_p(left, right, full, 0, &y, out);
  out->t = calc_sum_released(x, y);
}

void calc_combine_by_digits(SeriesRange* left, SeriesRange* right, int full, SeriesRange* out) {
  MpNumber* x;
  // Q2 is in both products, and the one with its longer partner goes first and stores Q2's
  // transform; a tie starts with Q1·Q2. The flags must follow Q2's place: operand a beside T1,
  // operand b beside Q1.
  if (mp_digit_count(left->q, MP_DIGITS_WORDS) < mp_digit_count(left->t, MP_DIGITS_WORDS)) {
    x = calc_product(right->q, left->t, MUL_A_STORE);
    mp_release(left->t);
    out->q = calc_product(left->q, right->q, MUL_B_CACHED);
  } else {
    out->q = calc_product(left->q, right->q, MUL_B_STORE);
    x = calc_product(right->q, left->t, MUL_A_CACHED);
    mp_release(left->t);
  }
  mp_release(left->q);
  mp_release(right->q);
  MpNumber* y;
  finish_p(left, right, full, 1, &y, out);
  out->t = calc_sum_released(x, y);
}

// T2 is added unscaled, as if P1 were 1. For 1/1! + 1/2!, the halves (T, Q) = (1, 1) and (1, 2)
// give T = 1·2 + 1 = 3 and Q = 2, which is 3/2.
void calc_combine_no_p(SeriesRange* left, SeriesRange* right, SeriesRange* out) {
  MpNumber* x = calc_product(left->t, right->q, MUL_B_STORE);
  mp_release(left->t);
  out->t = calc_new_sum(x);
  mp_add(out->t, x, right->t);
  mp_release(x);
  mp_release(right->t);
  out->q = calc_product(left->q, right->q, MUL_B_CACHED);
  calc_drop_cache();
  mp_release(left->q);
  mp_release(right->q);
  out->p = nullptr;
}

namespace {

void leaf_finish_extra(const SeriesKind* kind, int full, SeriesRange* out) {
  // The extra values start at g_leaf_tmp[2], since 5 buffers less 3 extras leave 2 for scratch.
  // Slots beyond the count become null.
  const int count = full ? kind->extra_full : kind->extra_spine;
  for (int i = 0; i < SERIES_EXTRA_MAX; ++i) {
    out->extra[i] = i < count ? number_from_leaf(&g_leaf_tmp[SERIES_EXTRA_FIRST_TMP + i]) : nullptr;
  }
}

// The digits that the values of a range starting at a need: those of
// the working precision less the digits that the terms before a have
// already shrunk its share of the sum by, plus the guard.
Index range_cap(const SeriesKind* kind, std::int64_t origin, std::int64_t a, const void* params) {
  // The range at the origin carries the leading terms of the sum, so it gets no cap of its own.
  if (a == origin) return 0;
  double shrunk = 0;
  if (kind->shrunk_digits) {
    shrunk = kind->shrunk_digits(origin, a, params);
  } else {
    shrunk = kind->digits_per_term * static_cast<double>(a - origin);
  }
  if (shrunk <= SERIES_GUARD_DIGITS) return 0;
  // With 1000 working digits and 14.18 digits per term, a range starting 50 terms in has shrunk by
  // 709 and keeps 1010 - 709, about 300 digits. One 100 terms in would come out negative and gets
  // the floor of 20.
  const double need = static_cast<double>(g_params.max_digits + SERIES_GUARD_DIGITS) - shrunk;
  return need < SERIES_CAP_MIN_DIGITS ? SERIES_CAP_MIN_DIGITS : static_cast<Index>(need);
}

void split_range(const SeriesKind* kind, std::int64_t origin, std::int64_t a, std::int64_t b,
                 const void* params, int full, SeriesRange* out);

// Arguments and result of a left half. It lives on the stack of split_side_by_side, which must
// therefore wait for the worker before it returns.
struct RangeJob {
  const SeriesKind* kind;
  std::int64_t origin, a, b;
  const void* params;
  SeriesRange out;
};

// The left half of a range, on its own thread. Its transforms and spare
// buffers are given up before the job ends: the parked thread would
// otherwise keep them out of the other thread's reach.
int left_half_job(void* arg) {
  auto* j = static_cast<RangeJob*>(arg);
  // Saved and put back, so that the thread leaves the job with the role it had before.
  const bool was_worker = t_series_worker;
  t_series_worker = true;
  // Split as a full range, because the combination needs P1 even when the result is a right spine.
  split_range(j->kind, j->origin, j->a, j->b, j->params, 1, &j->out);
  calc_drop_cache();
  mul_spare_clear();
  t_series_worker = was_worker;
  return 0;
}

// Both halves at once, each multiplying on one thread; the combination
// that follows has both threads again for its products. The values are
// those of the halves one after the other.
void split_side_by_side(const SeriesKind* kind, std::int64_t origin, std::int64_t a,
                        std::int64_t m, std::int64_t b, const void* params, int full,
                        SeriesRange* left, SeriesRange* right) {
  RangeJob job = {kind, origin, a, m, params, {}};
  const int multithread = g_fft_multithread;
  // Cleared before the worker starts, since both threads read it. It also makes the test in
  // split_range fail further down, so neither half starts another pair.
  g_fft_multithread = 0;
  SysThread* worker = sys_thread_start(left_half_job, &job);
  split_range(kind, origin, m, b, params, full, right);
  sys_thread_finish(worker, left_half_job, &job);
  // Restored after the worker has finished, as its products still read the flag until then.
  g_fft_multithread = multithread;
  *left = job.out;
}

void combine(const SeriesKind* kind, std::int64_t origin, std::int64_t a, const void* params,
             SeriesRange* left, SeriesRange* right, int full, SeriesRange* out) {
  // The cap holds for this combination alone. Putting the former value back lets products made
  // after the splitter use the working precision again.
  const Index cap = t_cap_digits;
  t_cap_digits = range_cap(kind, origin, a, params);
  if (kind->combine) {
    kind->combine(left, right, full, out);
  } else if (kind->order == SERIES_ORDER_FIXED) {
    calc_combine_fixed(left, right, full, out);
  } else {
    calc_combine_by_digits(left, right, full, out);
  }
  // Extra values would not be scaled along with T, Q and P, so kinds that have them are left
  // alone.
  if (kind->extra_full == 0) {
    MpNumber* const values[] = {out->t, out->q, out->p};
    calc_rescale_group(values, 3);
  }
  t_cap_digits = cap;
}

void split_range(const SeriesKind* kind, std::int64_t origin, std::int64_t a, std::int64_t b,
                 const void* params, int full, SeriesRange* out) {
  // split_size must be at least 2: a single index has m = a, and its right half would be the same
  // range again. With a split size of 4, [1, 9) becomes two ranges of 4 and then four leaves of 2.
  if (b - a < kind->split_size) {
    // The leaf leaves its values in this thread's buffers, which must become numbers before the
    // next leaf overwrites them.
    kind->leaf(a, b, params, full);
    calc_leaf_finish(a, b, full, out);
    leaf_finish_extra(kind, full, out);
    return;
  }
  const std::int64_t m = a + (b - a) / 2;
  SeriesRange left;
  SeriesRange right;
  // For 10,000 terms the upper limit is 5001: the whole range runs its halves in turn, and each
  // half of 5000 terms is then split across two threads.
  if (g_series_side_by_side && g_fft_multithread && b - a >= SERIES_SIDE_BY_SIDE_MIN_TERMS &&
      b - a <= g_side_by_side_max_terms) {
    split_side_by_side(kind, origin, a, m, b, params, full, &left, &right);
  } else {
    // The left half is made full whatever the caller asked for, since P1·T2 needs its P; the right
    // half needs P just when the result does.
    split_range(kind, origin, a, m, params, 1, &left);
    split_range(kind, origin, m, b, params, full, &right);
  }
  combine(kind, origin, a, params, &left, &right, full, out);
}

}  // namespace

void calc_series_split(const SeriesKind* kind, std::int64_t a, std::int64_t b, const void* params,
                       int full, SeriesRange* out) {
  // The first index also serves as the origin from which the digit caps are measured.
  split_range(kind, a, a, b, params, full, out);
}

void calc_series_report_count(Computation* job, std::int64_t count, std::int64_t shown) {
  job->count = static_cast<std::uint64_t>(count);
  job->shown_digits = static_cast<std::uint64_t>(shown);
  report_print_stats(stdout, job, REPORT_COUNT);
}

void calc_series_phase_begin(std::uint64_t terms) {
  g_term_count = 0;
  // The added 1 admits the longer half of an odd count: 10,001 terms split into 5000 and 5001.
  // Without this step the limit of the previous series would still apply.
  g_side_by_side_max_terms = static_cast<std::int64_t>(terms / 2 + 1);
  progress_begin(&g_series_progress, PROGRESS_SERIES, 0, 0, terms);
}

void calc_series_phase_end(Computation* job) {
  job->series_time = progress_end(&g_series_progress, PROGRESS_SHOW_TIME);
  if (!ui_stdout_is_tty()) report_print_stats(stdout, job, REPORT_SERIES_TIME);
}

void calc_series_run(Computation* job, const SeriesKind* kind, const void* params, double dpt,
                     SeriesRange* out) {
  std::int64_t shown;
  const std::int64_t n = calc_series_terms(static_cast<Index>(job->digits), dpt, &shown);
  calc_series_report_count(job, n, shown);
  // The range [1, n) has n - 1 indices, and the leaves' counts add up to this total.
  calc_series_phase_begin(static_cast<std::uint64_t>(n - 1));
  calc_series_split(kind, 1, n, params, 0, out);
  calc_series_phase_end(job);
}

void calc_final_phase_begin() { progress_begin(&g_series_progress, PROGRESS_FINAL_VALUE, 0, 0, 0); }

void calc_final_phase_end(Computation* job) {
  job->final_time = progress_end(&g_series_progress, PROGRESS_SHOW_TIME);
  if (!ui_stdout_is_tty()) report_print_stats(stdout, job, REPORT_FINAL_TIME);
}

void calc_multi_begin(Progress* watch) {
  ui_newline_if_tty();
  progress_begin(watch, PROGRESS_SILENT, 0, 0, 0);
}

void calc_multi_term_begin(std::uint64_t ordinal, std::uint64_t terms) {
  g_term_count = 0;
  g_side_by_side_max_terms = static_cast<std::int64_t>(terms / 2 + 1);
  progress_begin(&g_series_progress, PROGRESS_TERM, ordinal, ordinal, terms);
}

void calc_multi_term_end() { progress_end(&g_series_progress, PROGRESS_SHOW_TIME); }

// The sum is built in a new number and swapped in; r then holds the former sum and is released.
// The value is consumed too, so the caller must not use it afterwards.
void calc_multi_accumulate(MpNumber** sum, MpNumber* value) {
  MpNumber* r = mp_new(0);
  mp_add(r, *sum, value);
  mp_swap(r, *sum);
  mp_release(r);
  mp_release(value);
}

void calc_multi_end(Computation* job, Progress* watch) {
  ui_newline_if_tty();
  job->series_time = progress_end(watch, 0);
  // Printed on a terminal as well, unlike the single-series time, because the stopwatch over all
  // series runs silently.
  report_print_stats(stdout, job, REPORT_SERIES_TIME);
}
