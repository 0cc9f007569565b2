// A training scope that keeps a real run to a few seconds: small products,
// small memory blocks and short calibrations, measured by the same code.
#pragma once

#include "arith/train_measure.h"

// Products up to 20,000 digits (sizes of up to 4,096 reals), blocks up to
// 256 KiB, 2 ms per timed quantity.
constexpr TrainScope SHORT_TRAINING = {20000, UIndex(256) << 10, 2.0};
