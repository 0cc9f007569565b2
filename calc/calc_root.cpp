/*
 * Runs a square root as three steps on one pair of numbers: root_begin makes operand and result
 * and starts the progress display, a root routine fills the result while reporting through
 * calc_root_progress, and root_end cuts the result and gives back the operand. The inverse flag
 * either picks another root routine or changes the arithmetic after the root. Both golden mean
 * drivers go through phi and differ in the root routine and in what the closing progress line
 * shows.
 */
#include "calc/calc_root.h"

#include "arith/mp_addsub.h"
#include "arith/mp_convert.h"
#include "arith/mp_newton.h"
#include "calc/calc_dispatch.h"
#include "calc/opt_options.h"
#include "platform/ui_tty.h"

Progress g_root_progress;

namespace {

// Holds any argument the command line allows.
constexpr Index OPERAND_DIGITS = VX_64BIT ? 20 : 10;

using RootFn = void (*)(MpNumber* r, const MpNumber* x, MpProgressFn progress);

// Both numbers belong to the run until root_end, which releases the operand and hands the result
// on through the cut.
struct RootRun {
  MpNumber* result;
  MpNumber* operand;
};

RootRun root_begin(Index operand) {
  RootRun run = {mp_new(0), mp_new(OPERAND_DIGITS)};
  progress_begin(&g_root_progress, PROGRESS_COMPUTING, 0, 0, 100);
  mp_set_si(run.operand, operand);
  return run;
}

MpNumber* root_end(const Computation* job, RootRun* run, unsigned tail) {
  // Cut before progress_end, so that the time of the cut still falls within the phase.
  MpNumber* r = calc_cut_to_job(job, run->result);
  progress_end(&g_root_progress, tail);
  ui_newline_if_tty();
  mp_release(run->operand);
  return r;
}

bool inverse(const Computation* job) { return (job->flags & FLAG_INVERSE) != 0; }

Index argument(const Computation* job) { return static_cast<Index>(job->argument); }

// (sqrt(5) + 1)/2, or (sqrt(5) - 1)/2 = 1/phi under the inverse.
MpNumber* phi(Computation* job, RootFn root, unsigned tail) {
  RootRun run = root_begin(5);
  root(run.result, run.operand, calc_root_progress);
  // The 5 is used up once the root is taken, so its number is reused for the 1. With sqrt(5) =
  // 2.236..., the sum halves to 1.618... and the difference to 0.618...
  mp_set_si(run.operand, 1);
  if (inverse(job)) {
    mp_sub(run.result, run.result, run.operand);
  } else {
    mp_add(run.result, run.result, run.operand);
  }
  mp_div_si(run.result, run.result, 2);
  return root_end(job, &run, tail);
}

}  // namespace

void calc_root_progress(UIndex percent) {
  progress_update(&g_root_progress, PROGRESS_SET_COUNT, static_cast<std::uint64_t>(percent));
}

MpNumber* calc_sqrt(Computation* job) {
  RootRun run = root_begin(argument(job));
  if (inverse(job)) {
    mp_invsqrt_progress(run.result, run.operand, calc_root_progress);
  } else {
    mp_sqrt_via_invsqrt(run.result, run.operand, calc_root_progress);
  }
  return root_end(job, &run, PROGRESS_SHOW_DONE);
}

// The small division takes every argument of either build: divisors
// beyond 2^63 / 10^9 go by the wide remainder of the mantissa routine.
MpNumber* calc_sqrt_alt(Computation* job) {
  RootRun run = root_begin(argument(job));
  mp_sqrt_coupled(run.result, run.operand, calc_root_progress);
  // sqrt(n)/n equals 1/sqrt(n): for n = 4, 2/4 = 0.5.
  if (inverse(job)) mp_div_si(run.result, run.result, argument(job));
  return root_end(job, &run, PROGRESS_SHOW_DONE);
}

MpNumber* calc_phi(Computation* job) { return phi(job, mp_sqrt_via_invsqrt, PROGRESS_SHOW_DONE); }

MpNumber* calc_phi_alt(Computation* job) {
  return phi(job, mp_sqrt_coupled, PROGRESS_SHOW_TIME);
}
