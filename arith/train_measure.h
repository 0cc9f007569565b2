// The measurements of the training run: each fills its part of a
// training record on this machine. The run calls them in this order.
#pragma once

#include "arith/train_data.h"
#include "platform/sys_types.h"

// How far a training run measures.
struct TrainScope {
  Index largest_digits;   // the largest FFT size timed is the one planned for this product
  UIndex memops_bytes;    // the largest block of the fill and copy test
  double calibrate_ms;    // every timed quantity is repeated for at least this long
};

// The run's own scope: 16,777,216 digits, 32 MiB, 500 ms.
extern const TrainScope TRAIN_FULL_SCOPE;
// The scope in use. The programs never change it; tests lower it so that
// a real run takes seconds.
extern TrainScope g_train_scope;

// Non-temporal fill and copy limits (xops 0 and 1), applied at once.
void train_measure_memops(TrainData* train);
// Clears the sizes that no product would choose and those slower than a
// larger one.
void train_measure_fft_sizes(TrainData* train);
// The extra words per enabled size, on the sizes left by the previous.
void train_measure_fft_extra(TrainData* train);
// The schoolbook/FFT crossover (xops 2).
void train_measure_crossover(TrainData* train);
