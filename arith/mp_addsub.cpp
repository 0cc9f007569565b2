/*
 * Reduces signed arithmetic to routines on bare mantissas: add_signed chooses between adding and
 * subtracting magnitudes by the operands' signs, and small_operation picks a routine by the size
 * of the integer factor. The mantissa routines return a word count that corrects the exponent, and
 * a zero result is stored with sign and exponent 0.
 */
#include "arith/mp_addsub.h"

#include "arith/mant_arith.h"
#include "arith/mp_convert.h"

namespace {

// a + b_sign * b. Signs and exponents are read before the mantissa
// routine runs, which writes only r's len and start.
void add_signed(MpNumber* r, const MpNumber* a, const MpNumber* b, Index b_sign) {
  const Index as = a->sign;
  const Index bs = b->sign * b_sign;
  const Index ae = a->exponent;
  const Index be = b->exponent;
  const Index f = ae - be;
  const Index top = ae > be ? ae : be;
  Index sign;
  Index exponent;
  if (as * bs < 0) {
    Index order;
    Index k = mant_sub(r->block, r->prec_words, a->block, a->len, a->start, b->block, b->len,
                       b->start, f, &r->len, &r->start, &order);
    // A negative order means b has the larger magnitude, so the result takes b's sign, which is
    // -as in this branch: 3 + (-5) gets sign -1.
    sign = r->len == 0 ? 0 : (order < 0 ? -as : as);
    exponent = top - k;
  } else if (as * bs > 0) {
    sign = as;
    exponent = top + mant_add(r->block, r->prec_words, a->block, a->len, a->start, b->block,
                              b->len, b->start, f, &r->len, &r->start);
  } else {
    // At least one operand is zero, so as + bs and ae + be are the other's sign and exponent. The
    // shift is 0 instead of f, since a zero's exponent says nothing about alignment: 0 plus a
    // number of exponent 5 would have f = -5.
    sign = as + bs;
    exponent = ae + be + mant_add(r->block, r->prec_words, a->block, a->len, a->start, b->block,
                                  b->len, b->start, 0, &r->len, &r->start);
  }
  r->sign = sign;
  // The zero branch above relies on a zero having exponent 0 when it adds the two exponents.
  r->exponent = sign != 0 ? exponent : 0;
}

void set_zero(MpNumber* r) { r->len = r->start = r->exponent = r->sign = 0; }

// Negating after the conversion to unsigned also works for the lowest Index, whose magnitude no
// Index can hold.
UIndex magnitude(Index n) { return n < 0 ? 0 - static_cast<UIndex>(n) : static_cast<UIndex>(n); }

void finish_small(MpNumber* r, Index sign, Index exponent) {
  if (r->len == 0) {
    set_zero(r);
    return;
  }
  r->sign = sign;
  r->exponent = exponent;
}

}  // namespace

void mp_add(MpNumber* r, const MpNumber* a, const MpNumber* b) { add_signed(r, a, b, 1); }

void mp_sub(MpNumber* r, const MpNumber* a, const MpNumber* b) { add_signed(r, a, b, -1); }

namespace {

using MantByTwo = Index (*)(MemBlock*, Index, MemBlock*, Index, Index, Index*, Index*);
using MantBySmall = Index (*)(MemBlock*, Index, MemBlock*, Index, Index, MantSmall, Index*,
                              Index*);

// A small product or quotient: 1 copies, 2 takes the cheap routine, any
// other factor the general one; the routine's count moves the exponent by
// shift words per count (+1 for products, -1 for quotients).
void small_operation(MpNumber* r, const MpNumber* a, Index n, MantByTwo by_two,
                     MantBySmall by_small, Index shift) {
  if (n == 0) {
    set_zero(r);
    return;
  }
  const Index sign = n < 0 ? -a->sign : a->sign;
  const Index exponent = a->exponent;
  const UIndex m = magnitude(n);
  Index k = 0;
  if (m == 1) {
    r->len = mant_copy(r->block, r->prec_words, a->block, a->len, a->start);
    r->start = 0;
  } else if (m == 2) {
    k = by_two(r->block, r->prec_words, a->block, a->len, a->start, &r->len, &r->start);
  } else {
    k = by_small(r->block, r->prec_words, a->block, a->len, a->start, m, &r->len, &r->start);
  }
  finish_small(r, sign, exponent + shift * k);
}

}  // namespace

void mp_mul_si(MpNumber* r, const MpNumber* a, Index n) {
  small_operation(r, a, n, mant_double, mant_mul_small, 1);
}

void mp_div_si(MpNumber* r, const MpNumber* a, Index n) {
  small_operation(r, a, n, mant_halve, mant_div_small, -1);
}

void mp_add_si(MpNumber* r, const MpNumber* a, Index n) {
  MpNumber* t = mp_new(VX_64BIT ? 20 : 10);
  // n = 0 leaves t with sign 0, which sends the sum through the zero branch of add_signed.
  mp_set_si(t, n);
  mp_add(r, a, t);
  mp_release(t);
}
