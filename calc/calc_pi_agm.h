// Pi by iterations of the arithmetic-geometric mean type: three AGM
// variants, each iteration roughly doubling the correct digits, and the
// Borweins' quartic iteration, which quadruples them. Each gives 1/pi
// instead under the inverse flag.
#pragma once

#include <cstdint>

#include "arith/mp_number.h"
#include "calc/binfile_format.h"

// Digits the iterations carry beyond the job's. Absolute errors grow as
// they go: the quartic iteration scales the error of its y by 2^(2k+1)
// (12 digits by iteration 20), Ooura's a and b outgrow the base after
// about 30 iterations (9 digits), and the first method loses about 0.3
// digit per iteration. The result is cut back to the job's digits.
constexpr Index AGM_GUARD_DIGITS = 18;

// Digits promised after i iterations of a quadratic (quartic = 0) or
// the quartic iteration: floor((2 pi m^i - (k i + 5) ln 2) / ln 10) with
// m, k = 2, 1 or 4, 2.
std::int64_t calc_agm_estimate(int quartic, std::int64_t i);

// The iterations that pi method `method` (4 to 7) runs for `digits`
// working digits, as its count line shows them; *shown receives the
// digits their estimate promises. The estimate must pass the digits by a
// margin: the iterations deliver up to 1.65 digits less than it.
std::int64_t calc_agm_iterations(Index method, std::uint64_t digits, std::int64_t* shown);

MpNumber* calc_pi_agm_bloodworth(Computation* job);
MpNumber* calc_pi_agm_ooura(Computation* job);
MpNumber* calc_pi_brent_salamin(Computation* job);
MpNumber* calc_pi_borwein_quartic(Computation* job);
