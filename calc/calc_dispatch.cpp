#include "calc/calc_dispatch.h"

#include "calc/calc_catalan.h"
#include "calc/calc_e.h"
#include "calc/calc_pi_series.h"
#include "calc/calc_zeta3.h"
#include "calc/opt_options.h"

const CalcDispatchRow CALC_DISPATCH[] = {
    {CONST_PI, PI_CHUDNOVSKY, calc_pi_chudnovsky},
    {CONST_PI, PI_RAMANUJAN, calc_pi_ramanujan},
    {CONST_E, 1, calc_e_alt},
    {CONST_E, CALC_ANY_METHOD, calc_e_series},
    {CONST_ZETA, 1, calc_zeta3_az_alt},
    {CONST_ZETA, CALC_ANY_METHOD, calc_zeta3_az},
    {CONST_CATALAN, 1, calc_catalan_huvent},
    {CONST_CATALAN, CALC_ANY_METHOD, calc_catalan_lupas},
};

const Index CALC_DISPATCH_ROWS = sizeof CALC_DISPATCH / sizeof CALC_DISPATCH[0];

CalcDriverFn calc_find_driver(Index kind, Index method) {
  for (Index i = 0; i < CALC_DISPATCH_ROWS; ++i) {
    const CalcDispatchRow& row = CALC_DISPATCH[i];
    if (row.kind == kind && (row.method == method || row.method == CALC_ANY_METHOD)) {
      return row.driver;
    }
  }
  return nullptr;
}
