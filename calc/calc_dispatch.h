// The algorithm driver for each constant and method.
#pragma once

#include "arith/mp_number.h"
#include "calc/binfile_format.h"
#include "platform/sys_types.h"

// A driver fills the job's count and phase times and returns a new
// number of the working precision, which the caller releases.
using CalcDriverFn = MpNumber* (*)(Computation* job);

// A row's method; a row with CALC_ANY_METHOD takes every method of its
// kind not listed before it.
constexpr Index CALC_ANY_METHOD = -1;

struct CalcDispatchRow {
  Index kind;
  Index method;
  CalcDriverFn driver;
  // Digits beyond the job's that the number layer is set up for: the
  // driver computes with them and cuts its result back to the job's.
  Index guard_digits = 0;
};

extern const CalcDispatchRow CALC_DISPATCH[];
extern const Index CALC_DISPATCH_ROWS;

// The row of a kind and method that the options accepted.
const CalcDispatchRow* calc_find_row(Index kind, Index method);

// A guarded driver's value cut back to the job's digits (the lowest words
// dropped); x is released.
MpNumber* calc_cut_to_job(const Computation* job, MpNumber* x);
