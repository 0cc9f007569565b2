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
};

extern const CalcDispatchRow CALC_DISPATCH[];
extern const Index CALC_DISPATCH_ROWS;

// Null when no driver is built for the pair yet.
CalcDriverFn calc_find_driver(Index kind, Index method);
