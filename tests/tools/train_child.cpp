// The calculator with a short training scope, for tests of -train through
// the whole program. After the program's own work it reports on standard
// error whether every FFT size of the last set-up is one that a product
// chooses, which holds for a trained record and not for the built-in one.
#include <cstdio>

#include "arith/fft_plan.h"
#include "arith/fft_sizes.h"
#include "calc/calc_main.h"
#include "platform/sys_main.h"
#include "tests/support/short_training.h"

namespace {

bool every_size_chosen() {
  for (Index p = 0; p < g_fft_enabled_count; ++p) {
    const Index reals = g_fft_enabled[p].reals;
    FftPlan plan;
    if (fft_plan(reals * fft_digits_for_reals(reals), &plan) != p) return false;
  }
  return true;
}

int child_main(int argc, char** argv) {
  g_train_scope = SHORT_TRAINING;
  const int result = calc_main(argc, argv);
  std::fflush(stdout);
  std::fprintf(stderr, "every size chosen: %d\n", every_size_chosen() ? 1 : 0);
  return result;
}

}  // namespace

int main(int argc, char** argv) { sys_main(argc, argv, child_main); }
