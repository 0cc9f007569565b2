#include "calc/calc_work.h"

#include "calc/opt_settings.h"

// Only the save step runs so far; training and the computation come with
// the arithmetic.
void calc_work(CalcOptions* opts, TrainData*) {
  if (opts->save) opt_save_settings(opts, nullptr);
}
