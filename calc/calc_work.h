// The calculator's work once the command line stands: saving the
// options, training and one computation.
#pragma once

#include "arith/train_data.h"
#include "calc/opt_options.h"

void calc_work(CalcOptions* opts, TrainData* train);
