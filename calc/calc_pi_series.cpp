#include "calc/calc_pi_series.h"

#include "arith/i128.h"

const PiSeries PI_CHUDNOVSKY = {-10939058860032000, 6, 5, CHUD_A, CHUD_B, CHUD_DIGITS_PER_TERM};
const PiSeries PI_RAMANUJAN = {3073907232, 4, 3, 1103, 26390, RAMAN_DIGITS_PER_TERM};

namespace {

// The factor of q exceeds 32 bits: the 32-bit build takes it as a
// 64-bit operand.
void set_q_factor(FixedInt* x, const PiSeries* series) {
#if VX_64BIT
  fixint_set_si(x, series->q_factor);
#else
  fixint_set_i64(x, series->q_factor);
#endif
}

void mul_k_cubed(FixedInt* x, Index k) {
  fixint_mul_si(x, x, k);
  fixint_mul_si(x, x, k);
  fixint_mul_si(x, x, k);
}

// x = x·q(k).
void mul_q(FixedInt* x, const PiSeries* series, Index k) {
#if VX_64BIT
  fixint_mul_si(x, x, series->q_factor);
#else
  fixint_mul_i64(x, x, series->q_factor);
#endif
  mul_k_cubed(x, k);
}

// x = x·p(k).
void mul_p(FixedInt* x, const PiSeries* series, Index k) {
  fixint_mul_si(x, x, series->p_step * k - 1);
  fixint_mul_si(x, x, series->p_step * k - series->p_far);
  fixint_mul_si(x, x, 2 * k - 1);
}

}  // namespace

// The leaves never approach the FixedInt capacity (three terms at the
// largest index take a few hundred bits), so no overflow flag is read.
void calc_pi_leaf_values(const PiSeries* series, std::int64_t a, std::int64_t b, FixedInt* t,
                         FixedInt* q, FixedInt* p, FixedInt* tmp) {
  const Index first = static_cast<Index>(a);
  set_q_factor(q, series);
  mul_k_cubed(q, first);
  fixint_set_si(p, series->p_step * first - 1);
  fixint_mul_si(p, p, series->p_step * first - series->p_far);
  fixint_mul_si(p, p, 2 * first - 1);
#if VX_64BIT
  // a(k) outgrows 64 bits at the largest indices of the 64-bit build.
  Int128 s;
  i128_mul(&s, a, series->a_step);
  i128_add_i64(&s, &s, series->a_lead);
  Int128 factor = s;
  fixint_mul_i128(t, p, &factor);
#else
  std::int64_t s = a * series->a_step + series->a_lead;
  fixint_mul_i64(t, p, s);
#endif
  for (Index k = first + 1; k < b; ++k) {
    mul_q(q, series, k);
    mul_p(p, series, k);
    mul_q(t, series, k);
#if VX_64BIT
    i128_add_i64(&s, &s, series->a_step);
    factor = s;
    fixint_mul_i128(tmp, p, &factor);
#else
    s += series->a_step;
    fixint_mul_i64(tmp, p, s);
#endif
    fixint_add(t, t, tmp);
  }
}
