// The training run: measures this machine and stores its tuning in the
// "Train" section of the calculator's settings file.
#pragma once

#include "arith/train_data.h"

// Replaces the record by one measured here and writes it to the settings
// file named by base_name (null: the running program's own). The memory
// limit is lowered for the run and restored after it. Returns 0, or -1
// when the settings file could not be written; the record holds the new
// data either way.
int train_run(TrainData* train, const char* base_name);
