/*
 * Picks the driver for a constant and method from one ordered table and shortens results that were
 * computed with guard digits. The lookup takes the first row that fits, so the order of rows is
 * part of the logic.
 */
#include "calc/calc_dispatch.h"

#include "arith/mp_addsub.h"
#include "calc/calc_arctan.h"
#include "calc/calc_bbp.h"
#include "calc/calc_catalan.h"
#include "calc/calc_e.h"
#include "calc/calc_gamma.h"
#include "calc/calc_ln.h"
#include "calc/calc_pi_agm.h"
#include "calc/calc_pi_series.h"
#include "calc/calc_root.h"
#include "calc/calc_zeta3.h"
#include "calc/opt_options.h"

// Within a kind, numbered methods must stand before the CALC_ANY_METHOD row, which would otherwise
// hide them: CONST_E with method 1 reaches calc_e_alt, with method 0 calc_e_series. CONST_PI has
// no such last row, so a pi method not listed here finds no driver. Rows without a fourth value
// have zero guard digits.
const CalcDispatchRow CALC_DISPATCH[] = {
    {CONST_PI, PI_CHUDNOVSKY, calc_pi_chudnovsky},
    {CONST_PI, PI_RAMANUJAN, calc_pi_ramanujan},
    {CONST_PI, PI_MACHIN, calc_pi_machin},
    {CONST_PI, PI_STORMER, calc_pi_stormer},
    {CONST_PI, PI_AGM1, calc_pi_agm_bloodworth, AGM_GUARD_DIGITS},
    {CONST_PI, PI_AGM2, calc_pi_agm_ooura, AGM_GUARD_DIGITS},
    {CONST_PI, PI_AGM3, calc_pi_brent_salamin, AGM_GUARD_DIGITS},
    {CONST_PI, PI_BORWEIN, calc_pi_borwein_quartic, AGM_GUARD_DIGITS},
    {CONST_PI, PI_BBP, calc_pi_bbp},
    {CONST_E, 1, calc_e_alt},
    {CONST_E, CALC_ANY_METHOD, calc_e_series},
    {CONST_LN, 1, calc_ln_alt},
    {CONST_LN, CALC_ANY_METHOD, calc_ln},
    {CONST_ZETA, 1, calc_zeta3_az_alt},
    {CONST_ZETA, CALC_ANY_METHOD, calc_zeta3_az},
    {CONST_CATALAN, 1, calc_catalan_huvent},
    {CONST_CATALAN, CALC_ANY_METHOD, calc_catalan_lupas},
    {CONST_SQRT, 1, calc_sqrt_alt, ROOT_GUARD_DIGITS},
    {CONST_SQRT, CALC_ANY_METHOD, calc_sqrt, ROOT_GUARD_DIGITS},
    {CONST_PHI, 1, calc_phi_alt, ROOT_GUARD_DIGITS},
    {CONST_PHI, CALC_ANY_METHOD, calc_phi, ROOT_GUARD_DIGITS},
    {CONST_GAMMA, CALC_ANY_METHOD, calc_gamma_brent_mcmillan},
};

const Index CALC_DISPATCH_ROWS = sizeof CALC_DISPATCH / sizeof CALC_DISPATCH[0];

const CalcDispatchRow* calc_find_row(Index kind, Index method) {
  for (Index i = 0; i < CALC_DISPATCH_ROWS; ++i) {
    const CalcDispatchRow& row = CALC_DISPATCH[i];
    if (row.kind == kind && (row.method == method || row.method == CALC_ANY_METHOD)) return &row;
  }
  return nullptr;
}

MpNumber* calc_cut_to_job(const Computation* job, MpNumber* x) {
  MpNumber* r = mp_new(static_cast<Index>(job->digits));
  // Multiplying by 1 serves as a copy into the shorter precision of r; x is released afterwards,
  // so the caller keeps only the returned number.
  mp_mul_si(r, x, 1);
  mp_release(x);
  return r;
}
