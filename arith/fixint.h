// Fixed-size exact integers for the leaves of binary splitting: the
// storage never grows, an operation whose result needs more than
// FIXINT_MAX_LIMBS limbs keeps the low limbs and returns 1.
#pragma once

#include "arith/i128.h"
#include "platform/sys_types.h"

constexpr UIndex FIXINT_MAX_LIMBS = 128;

// Limbs follow the machine word; the small-integer operands are signed
// machine words (Index), and a limb product needs a double-width type.
#if VX_64BIT
using FixLimb = std::uint64_t;
using FixWide = unsigned __int128;
#else
using FixLimb = std::uint32_t;
using FixWide = std::uint64_t;
#endif
constexpr unsigned FIXINT_LIMB_BITS = 8 * sizeof(FixLimb);

// Sign and magnitude. Without overflow: n is 0 exactly for zero, sign
// is then 0, and limb[n - 1] is non-zero. Limbs from n up are undefined.
struct FixedInt {
  UIndex n;
  Index sign;
  FixLimb limb[FIXINT_MAX_LIMBS];
};

void fixint_set_si(FixedInt* x, Index v);
#if VX_64BIT
// A negative v is negated in place: the caller's value changes.
void fixint_set_i128(FixedInt* x, Int128* v);
#else
void fixint_set_i64(FixedInt* x, std::int64_t v);
#endif

inline Index fixint_sign(const FixedInt* x) { return x->sign; }
inline void fixint_negate(FixedInt* x) { x->sign = -x->sign; }

// Decimal digits for n limbs, rounded to nearest: may be one short, which
// the two guard words of the receiving number absorb.
Index fixint_digits_estimate(const FixedInt* x);

// The low limb with x's sign.
Index fixint_get_si(const FixedInt* x);

void fixint_copy(FixedInt* dst, const FixedInt* src);

int fixint_cmp_si(const FixedInt* x, Index v);

// The operations below return the overflow flag; dst may be an operand.
int fixint_add_si(FixedInt* dst, const FixedInt* src, Index v);
// The same addition under the name the series leaves call.
inline int fixint_add_si_fwd(FixedInt* dst, const FixedInt* src, Index v) {
  return fixint_add_si(dst, src, v);
}
int fixint_mul_si(FixedInt* dst, const FixedInt* src, Index v);
#if VX_64BIT
// A negative m is negated in place.
int fixint_mul_i128(FixedInt* dst, const FixedInt* src, Int128* m);
#else
int fixint_mul_i64(FixedInt* dst, const FixedInt* src, std::int64_t m);
#endif
int fixint_add(FixedInt* dst, const FixedInt* a, const FixedInt* b);
int fixint_mul(FixedInt* dst, const FixedInt* a, const FixedInt* b);

// q = x / d truncated toward zero; returns the remainder with x's sign.
// q may be x. A zero d gives q = 0 and remainder 0.
Index fixint_divrem_si(FixedInt* q, const FixedInt* x, Index d);

// Limb kernels. fixint_limbs_mul writes na + nb limbs to dst, which
// overlaps neither operand, and returns the count without a zero top limb.
UIndex fixint_limbs_mul(FixLimb* dst, const FixLimb* a, Index na, const FixLimb* b, Index nb);
FixLimb fixint_limbs_addmul(FixLimb* dst, const FixLimb* src, FixLimb w, UIndex count);
FixLimb fixint_limbs_mul_word(FixLimb* dst, const FixLimb* src, FixLimb w, UIndex count);
