/*
 * Multiplies and divides numbers by choosing a route to suit the operands. Zero operands and
 * one-word integers are settled first; other products go through mul_blocks, with cached
 * transforms when the flags ask for them, and other quotients through the Newton routines. The
 * mantissa routines return word counts from which the exponent is set here.
 */
#include "arith/mp_mul.h"

#include "arith/mant_arith.h"
#include "arith/mp_access.h"
#include "arith/mp_newton.h"
#include "arith/mul_cache.h"
#include "arith/mul_dispatch.h"

namespace {

void set_zero(MpNumber* r) {
  r->len = r->start = r->exponent = r->sign = 0;
}

bool one_word_integer(const MpNumber* x) { return x->len == 1 && x->exponent == 0; }

Index word_of(const MpNumber* x) { return mem_get_word(x->block, x->start); }

// A longer product than the precision asks for (a cached transform may
// cover more words) is cut to it, so that len stays within prec_words.
void cut_to_precision(MpNumber* r) {
  if (r->len <= r->prec_words) return;
  // The low end is what goes: with start 0, len 12 and prec_words 10, the kept range begins at
  // index 2.
  mant_strip_low(r->block, r->prec_words, r->start + r->len - r->prec_words, &r->len, &r->start);
}

// x times a one-word integer w at p words; returns the carry words.
Index times_word(MpNumber* r, Index p, const MpNumber* x, Index w) {
  if (w == 1) {
    r->len = mant_copy(r->block, p, x->block, x->len, x->start);
    r->start = 0;
    return 0;
  }
  if (w == 2) return mant_double(r->block, p, x->block, x->len, x->start, &r->len, &r->start);
  return mant_mul_small(r->block, p, x->block, x->len, x->start, static_cast<MantSmall>(w), &r->len,
                        &r->start);
}

}  // namespace

void mp_mul_ex(MpNumber* r, const MpNumber* a, const MpNumber* b, UIndex flags) {
  if (!r) {
    mul_cache_clear();
    return;
  }
  // This comes before the shortcuts, so that it also takes effect for zero and one-word products.
  mul_cache_drop_targets(flags);
  if (a->sign == 0 || b->sign == 0) {
    set_zero(r);
    return;
  }
  Index p = r->prec_words;
  // 10 words become 7. At 4 words nothing would be saved, and 3 would even grow to 4.
  if ((flags & MUL_HALF_PRECISION) && p > 4) p = (p + 1) / 2 + 2;
  const Index sign = a->sign * b->sign;
  if (one_word_integer(b) || one_word_integer(a)) {
    const MpNumber* x = one_word_integer(b) ? a : b;
    const MpNumber* w = one_word_integer(b) ? b : a;
    Index k = times_word(r, p, x, word_of(w));
    r->exponent = a->exponent + b->exponent + k;
    r->sign = sign;
    return;
  }
  Index la = a->len, sa = a->start, lb = b->len, sb = b->start;
  if (flags & MUL_HALF_PRECISION) {
    Index la_fit = 0, lb_fit = 0;
    if (mul_cache_fit(r->block, p, a->block, la, sa, b->block, lb, sb, flags, &la_fit, &lb_fit)) {
      // Each operand keeps its top words, so its exponent stays valid while the start moves up
      // past the dropped low words.
      sa += la - la_fit;
      sb += lb - lb_fit;
      la = la_fit;
      lb = lb_fit;
      p = la + lb;
    } else {
      flags &= ~(MUL_A_CACHED | MUL_B_CACHED);
    }
  }
  Index zero_top = mul_blocks(r->block, p, a->block, la, sa, b->block, lb, sb, flags, &r->len,
                              &r->start);
  // The sum plus 1 is the exponent of a product that fills all la + lb words; each zero word at
  // its top lowers the exponent by one.
  r->exponent = a->exponent + b->exponent + 1 - zero_top;
  r->sign = sign;
  cut_to_precision(r);
}

void mp_mul(MpNumber* r, const MpNumber* a, const MpNumber* b) { mp_mul_ex(r, a, b, 0); }

void mp_div(MpNumber* r, const MpNumber* a, const MpNumber* b) {
  if (a->sign == 0 || b->sign == 0) {
    set_zero(r);
    return;
  }
  const Index sign = a->sign * b->sign;
  if (one_word_integer(b)) {
    Index w = word_of(b), k = 0;
    if (w == 1) {
      r->len = mant_copy(r->block, r->prec_words, a->block, a->len, a->start);
      r->start = 0;
    } else if (w == 2) {
      k = mant_halve(r->block, r->prec_words, a->block, a->len, a->start, &r->len, &r->start);
    } else {
      k = mant_div_small(r->block, r->prec_words, a->block, a->len, a->start,
                         static_cast<MantSmall>(w), &r->len, &r->start);
    }
    r->exponent = a->exponent - k;
    r->sign = sign;
    return;
  }
  // a may also be -1, since the sign is kept apart from the words; the sign computed above then
  // replaces the one left by the inversion.
  if (one_word_integer(a) && word_of(a) == 1) {
    mp_inv_newton(r, b);
    r->sign = sign;
    return;
  }
  mp_div_newton(r, a, b);
}
