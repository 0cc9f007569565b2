/*
 * Does exact arithmetic on sign-and-magnitude integers held in fixed limb arrays, least
 * significant limb first. The signed entry points split their operands into sign and magnitude,
 * pick addition or subtraction of magnitudes, and leave the digits to limb loops that carry or
 * borrow upward. The limb count is settled after the loops, by trimming zero limbs or appending a
 * carry, because comparison and multiplication rely on a non-zero top limb. The loops read a limb
 * before writing the same position, so a result may replace an operand; only the full product
 * cannot work in place and then goes through a scratch array.
 */
#include "arith/fixint.h"

#include "platform/mem_ops.h"

namespace {

// Decimal digits per limb, log10(2) times the limb width.
#if VX_64BIT
constexpr double DIGITS_PER_LIMB = 19.265919722494797;
#else
constexpr double DIGITS_PER_LIMB = 9.632959861247398;
#endif

// The negation is done on the unsigned type, so the most negative word works too: on 64 bits,
// -2^63 gives 2^63, which Index cannot hold.
FixLimb magnitude(Index v) {
  return v < 0 ? FixLimb{0} - static_cast<FixLimb>(v) : static_cast<FixLimb>(v);
}

Index sign_of(Index v) { return (v > 0) - (v < 0); }

// d = a + b and d = a - b over n > 0 limbs, returning the carry or
// borrow out; d may be a or b. The carry stays in the flags across the
// loop (inc leaves it alone), which a compiled loop cannot do.
#if VX_64BIT
#define VX_LIMB_SCALE "8"
#else
#define VX_LIMB_SCALE "4"
#endif

// clang-format off
#define VX_LIMBS_CARRY_LOOP(op)                      \
  "clc\n"                                            \
  "1:\n\t"                                           \
  "mov (%[a],%[i]," VX_LIMB_SCALE "), %[t]\n\t"     \
  op " (%[b],%[i]," VX_LIMB_SCALE "), %[t]\n\t"     \
  "mov %[t], (%[d],%[i]," VX_LIMB_SCALE ")\n\t"     \
  "inc %[i]\n\t"                                     \
  "jnz 1b\n\t"                                       \
  "setc %[c]"
// clang-format on

unsigned char limbs_add_n(FixLimb* d, const FixLimb* a, const FixLimb* b, UIndex n) {
  // The index runs from -n up to 0 against pointers to the array ends, so the inc that advances it
  // also sets the zero flag that ends the loop; a separate compare would destroy the carry. With n
  // = 0 the first inc would give 1 and the loop would run on.
  Index i = -static_cast<Index>(n);
  FixLimb t;
  unsigned char c;
  // The operands name only pointers, so the memory clobber is what tells the compiler that limbs
  // are read and written here.
  asm(VX_LIMBS_CARRY_LOOP("adc")
      : [i] "+r"(i), [t] "=&r"(t), [c] "=qm"(c)
      : [a] "r"(a + n), [b] "r"(b + n), [d] "r"(d + n)
      : "cc", "memory");
  return c;
}

unsigned char limbs_sub_n(FixLimb* d, const FixLimb* a, const FixLimb* b, UIndex n) {
  Index i = -static_cast<Index>(n);
  FixLimb t;
  unsigned char c;
  asm(VX_LIMBS_CARRY_LOOP("sbb")
      : [i] "+r"(i), [t] "=&r"(t), [c] "=qm"(c)
      : [a] "r"(a + n), [b] "r"(b + n), [d] "r"(d + n)
      : "cc", "memory");
  return c;
}

// (hi, lo) / d for hi < d, so the quotient fits one limb: the
// processor's double-width divide, without a library call.
FixLimb div_wide(FixLimb hi, FixLimb lo, FixLimb d, FixLimb* rem) {
  // The divide instruction faults when the quotient does not fit, hence hi < d. The division loop
  // meets this by passing the previous remainder as hi, starting from 0.
  FixLimb q, r;
#if VX_64BIT
  asm("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
#else
  asm("divl %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
#endif
  *rem = r;
  return q;
}

void set_zero(FixedInt* x) {
  x->n = 0;
  x->sign = 0;
}

UIndex trimmed(const FixLimb* limb, UIndex n) {
  while (n != 0 && limb[n - 1] == 0) --n;
  return n;
}

// Clearing the sign when no limb is left gives zero a single form, which the sign comparisons
// depend on.
void set_trimmed(FixedInt* x, UIndex n, Index sign) {
  x->n = trimmed(x->limb, n);
  x->sign = x->n != 0 ? sign : 0;
}

// In place, the untouched upper limbs are already right. from equals to when a carry ran through
// every limb.
void copy_limbs(FixLimb* dst, const FixLimb* src, UIndex from, UIndex to) {
  if (dst != src && to > from)
    mem_copy_small(dst + from, src + from, (to - from) * sizeof(FixLimb));
}

// Appends a carry limb above n limbs; returns the overflow flag.
int append_limb(FixedInt* x, UIndex n, FixLimb carry) {
  x->n = n;
  if (carry == 0) return 0;
  // With all limbs in use there is no room for the carry: it is dropped and the low limbs stay.
  if (n == FIXINT_MAX_LIMBS) return 1;
  x->limb[n] = carry;
  x->n = n + 1;
  return 0;
}

// |dst| = |src| + a for src non-zero; the carry stops early in the usual case.
int add_magnitude_word(FixedInt* dst, const FixedInt* src, FixLimb a) {
  const UIndex n = src->n;
  FixLimb* d = dst->limb;
  const FixLimb* s = src->limb;
  d[0] = s[0] + a;
  // An unsigned sum has wrapped exactly when it is below an addend. Comparing with a, not s[0],
  // stays right when d is s and limb 0 has just been overwritten.
  bool carry = d[0] < a;
  UIndex i = 1;
  // Adding 1 gives 0 only for a limb of all ones: {max, max, 5} plus a carry from limb 0 becomes
  // {.., 0, 6} and the loop stops.
  for (; carry && i < n; ++i) carry = (d[i] = s[i] + 1) == 0;
  copy_limbs(d, s, i, n);
  return append_limb(dst, n, carry);
}

// |dst| = |src| - a for |src| > a with more than one limb.
void sub_magnitude_word(FixedInt* dst, const FixedInt* src, FixLimb a, Index sign) {
  const UIndex n = src->n;
  FixLimb* d = dst->limb;
  const FixLimb* s = src->limb;
  // Taken before the store below, which overwrites s[0] when dst is src.
  bool borrow = s[0] < a;
  d[0] = s[0] - a;
  UIndex i = 1;
  for (; borrow && i < n; ++i) borrow = (d[i] = s[i] - 1) == ~FixLimb{0};
  copy_limbs(d, s, i, n);
  // A borrow can empty the top limb: {0, 1} - 1 is {max, 0}, trimmed to one limb.
  set_trimmed(dst, n, sign);
}

// |dst| = |l| + |s| with l the operand of more limbs.
int add_magnitudes(FixedInt* dst, const FixedInt* l, const FixedInt* s, Index sign) {
  const UIndex ln = l->n, sn = s->n;
  FixLimb* d = dst->limb;
  bool carry = limbs_add_n(d, l->limb, s->limb, sn);
  // Above sn only l is read, so dst may be the shorter operand as well.
  UIndex i = sn;
  for (; carry && i < ln; ++i) carry = (d[i] = l->limb[i] + 1) == 0;
  copy_limbs(d, l->limb, i, ln);
  dst->sign = sign;
  return append_limb(dst, ln, carry);
}

int cmp_magnitudes(const FixedInt* a, const FixedInt* b) {
  // Top limbs are non-zero, so more limbs means a larger magnitude.
  if (a->n != b->n) return a->n < b->n ? -1 : 1;
  for (UIndex i = a->n; i-- != 0;)
    if (a->limb[i] != b->limb[i]) return a->limb[i] < b->limb[i] ? -1 : 1;
  return 0;
}

// |dst| = |big| - |small| for |big| > |small|.
void sub_magnitudes(FixedInt* dst, const FixedInt* big, const FixedInt* small) {
  const UIndex bn = big->n, sn = small->n;
  const Index sign = big->sign;
  FixLimb* d = dst->limb;
  bool borrow = limbs_sub_n(d, big->limb, small->limb, sn);
  UIndex i = sn;
  for (; borrow && i < bn; ++i) borrow = (d[i] = big->limb[i] - 1) == ~FixLimb{0};
  copy_limbs(d, big->limb, i, bn);
  set_trimmed(dst, bn, sign);
}

// dst = src × (m_hi, m_lo), a magnitude of up to two limbs with sign m_sign.
int mul_two_limbs(FixedInt* dst, const FixedInt* src, FixLimb m_lo, FixLimb m_hi, Index m_sign) {
  const UIndex n = src->n;
  // Zero must leave here: append_limb does not trim, so zero limbs would be counted.
  if (n == 0 || m_sign == 0) {
    set_zero(dst);
    return 0;
  }
  dst->sign = src->sign * m_sign;
  if (m_hi == 0) return append_limb(dst, n, fixint_limbs_mul_word(dst->limb, src->limb, m_lo, n));
  FixLimb* d = dst->limb;
  const FixLimb* s = src->limb;
  // The carry between columns is two limbs wide. Each double-width sum fits: with B =
  // 2^FIXINT_LIMB_BITS, high is at most (B-1)^2 + 2(B-1) = B^2 - 1.
  FixLimb c_lo = 0, c_hi = 0;
  for (UIndex i = 0; i < n; ++i) {
    const FixWide x = s[i];
    const FixWide low = x * m_lo + c_lo;
    const FixWide high = x * m_hi + (low >> FIXINT_LIMB_BITS) + c_hi;
    d[i] = static_cast<FixLimb>(low);
    c_lo = static_cast<FixLimb>(high);
    c_hi = static_cast<FixLimb>(high >> FIXINT_LIMB_BITS);
  }
  // With c_hi zero the OR is just c_lo, the one limb to append. With the storage full, the OR is
  // non-zero if either limb is, which is all the overflow flag needs.
  if (c_hi == 0 || n == FIXINT_MAX_LIMBS) return append_limb(dst, n, c_lo | c_hi);
  d[n] = c_lo;
  return append_limb(dst, n + 1, c_hi);
}

}  // namespace

void fixint_set_si(FixedInt* x, Index v) {
  if (v == 0) {
    set_zero(x);
    return;
  }
  x->n = 1;
  x->sign = sign_of(v);
  x->limb[0] = magnitude(v);
}

#if VX_64BIT

void fixint_set_i128(FixedInt* x, Int128* v) {
  const int sign = i128_sign(v);
  if (sign == 0) {
    set_zero(x);
    return;
  }
  // The sign is read first, since v holds the magnitude from here on.
  if (sign < 0) i128_neg(v, v);
  x->sign = sign;
  x->limb[0] = v->lo;
  x->limb[1] = static_cast<FixLimb>(v->hi);
  x->n = v->hi != 0 ? 2 : 1;
}

int fixint_mul_i128(FixedInt* dst, const FixedInt* src, Int128* m) {
  const int sign = i128_sign(m);
  if (sign < 0) i128_neg(m, m);
  return mul_two_limbs(dst, src, m->lo, static_cast<FixLimb>(m->hi), sign);
}

#else

void fixint_set_i64(FixedInt* x, std::int64_t v) {
  if (v == 0) {
    set_zero(x);
    return;
  }
  // For example v = -2^32 has magnitude 2^32, stored as limbs {0, 1} with n = 2.
  const std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  x->sign = v < 0 ? -1 : 1;
  x->limb[0] = static_cast<FixLimb>(m);
  x->limb[1] = static_cast<FixLimb>(m >> 32);
  x->n = x->limb[1] != 0 ? 2 : 1;
}

int fixint_mul_i64(FixedInt* dst, const FixedInt* src, std::int64_t m) {
  const std::uint64_t a = m < 0 ? 0 - static_cast<std::uint64_t>(m) : static_cast<std::uint64_t>(m);
  const Index sign = (m > 0) - (m < 0);
  return mul_two_limbs(dst, src, static_cast<FixLimb>(a), static_cast<FixLimb>(a >> 32), sign);
}

#endif

Index fixint_digits_estimate(const FixedInt* x) {
  // One 64-bit limb gives 19.27 + 0.5, cut to 19, while its largest value has 20 digits.
  return static_cast<Index>(static_cast<double>(x->n) * DIGITS_PER_LIMB + 0.5);
}

Index fixint_get_si(const FixedInt* x) {
  if (x->n == 0) return 0;
  const FixLimb low = x->sign < 0 ? FixLimb{0} - x->limb[0] : x->limb[0];
  return static_cast<Index>(low);
}

void fixint_copy(FixedInt* dst, const FixedInt* src) {
  if (dst == src) return;
  dst->n = src->n;
  dst->sign = src->sign;
  mem_copy_small(dst->limb, src->limb, src->n * sizeof(FixLimb));
}

int fixint_cmp_si(const FixedInt* x, Index v) {
  const Index s = sign_of(v);
  if (x->sign != s) return x->sign < s ? -1 : 1;
  if (s == 0) return 0;
  const FixLimb a = magnitude(v);
  // For negative numbers the larger magnitude is the smaller value: x = -5 against v = -3 has mag
  // 1 and returns -1.
  const int mag = x->n > 1 ? 1 : (x->limb[0] > a) - (x->limb[0] < a);
  return s < 0 ? -mag : mag;
}

int fixint_add_si(FixedInt* dst, const FixedInt* src, Index v) {
  const FixLimb a = magnitude(v);
  const Index s = sign_of(v);
  if (src->n == 0) {
    fixint_set_si(dst, v);
    return 0;
  }
  // src is non-zero here; v = 0 adds a magnitude of 0 and so copies src.
  if (s == 0 || s == src->sign) {
    dst->sign = src->sign;
    return add_magnitude_word(dst, src, a);
  }
  // Two or more limbs exceed any single word, so the result keeps src's sign.
  if (src->n > 1) {
    sub_magnitude_word(dst, src, a, src->sign);
    return 0;
  }
  const FixLimb x = src->limb[0];
  if (x == a) {
    set_zero(dst);
  } else {
    dst->n = 1;
    // The larger magnitude decides the sign: 3 + (-10) gives x = 3, a = 10, hence -7.
    dst->sign = x > a ? src->sign : s;
    dst->limb[0] = x > a ? x - a : a - x;
  }
  return 0;
}

int fixint_mul_si(FixedInt* dst, const FixedInt* src, Index v) {
  return mul_two_limbs(dst, src, magnitude(v), 0, sign_of(v));
}

Index fixint_divrem_si(FixedInt* q, const FixedInt* x, Index d) {
  const UIndex n = x->n;
  if (n == 0 || d == 0) {
    set_zero(q);
    return 0;
  }
  const FixLimb dm = magnitude(d);
  const Index x_sign = x->sign;
  // r stays below dm, so it is a valid high half for the next divide, and its magnitude fits an
  // Index.
  FixLimb r = 0;
  UIndex qn = 0;
  for (UIndex i = n; i-- != 0;) {
    const FixLimb ql = div_wide(r, x->limb[i], dm, &r);
    q->limb[i] = ql;
    // Going down from the top, the first non-zero quotient limb fixes the length.
    if (ql != 0 && qn == 0) qn = i + 1;
  }
  q->n = qn;
  q->sign = qn != 0 ? x_sign * sign_of(d) : 0;
  // Truncation toward zero gives the remainder x's sign: -7 / 2 is -3 with remainder -1.
  return x_sign < 0 ? -static_cast<Index>(r) : static_cast<Index>(r);
}

int fixint_add(FixedInt* dst, const FixedInt* a, const FixedInt* b) {
  if (b->n == 0 || a->n == 0) {
    fixint_copy(dst, b->n == 0 ? a : b);
    return 0;
  }
  if (a->sign == b->sign) {
    const bool a_longer = a->n >= b->n;
    return add_magnitudes(dst, a_longer ? a : b, a_longer ? b : a, a->sign);
  }
  const int c = cmp_magnitudes(a, b);
  if (c == 0)
    set_zero(dst);
  else
    sub_magnitudes(dst, c > 0 ? a : b, c > 0 ? b : a);
  return 0;
}

int fixint_mul(FixedInt* dst, const FixedInt* a, const FixedInt* b) {
  const UIndex na = a->n, nb = b->n;
  if (na == 0 || nb == 0) {
    set_zero(dst);
    return 0;
  }
  const Index sign = a->sign * b->sign;
  if (na + nb <= FIXINT_MAX_LIMBS && dst != a && dst != b) {
    dst->n = fixint_limbs_mul(dst->limb, a->limb, na, b->limb, nb);
    dst->sign = sign;
    return 0;
  }
  // Reached when dst is an operand, whose limbs are needed for every row, or when the product
  // might not fit. 100 by 29 limbs may still give 128, which is no overflow.
  FixLimb scratch[2 * FIXINT_MAX_LIMBS];
  const UIndex n = fixint_limbs_mul(scratch, a->limb, na, b->limb, nb);
  const UIndex kept = n < FIXINT_MAX_LIMBS ? n : FIXINT_MAX_LIMBS;
  mem_copy_small(dst->limb, scratch, kept * sizeof(FixLimb));
  dst->n = kept;
  dst->sign = sign;
  return n > FIXINT_MAX_LIMBS;
}

UIndex fixint_limbs_mul(FixLimb* dst, const FixLimb* a, Index na, const FixLimb* b, Index nb) {
  if (na <= 0 || nb <= 0) return 0;
  // Rows over the shorter operand keep the inner loop long.
  if (na > nb) return fixint_limbs_mul(dst, b, nb, a, na);
  dst[nb] = fixint_limbs_mul_word(dst, b, a[0], nb);
  // Row i adds into limbs i to i + nb - 1; limb i + nb is not yet written, so the row's carry is
  // stored there, not added.
  for (Index i = 1; i < na; ++i) dst[i + nb] = fixint_limbs_addmul(dst + i, b, a[i], nb);
  const UIndex count = na + nb;
  return dst[count - 1] != 0 ? count : count - 1;
}

FixLimb fixint_limbs_addmul(FixLimb* dst, const FixLimb* src, FixLimb w, UIndex count) {
  FixLimb carry = 0;
  for (UIndex i = 0; i < count; ++i) {
    // Product, old limb and carry together reach at most B^2 - 1 for limb base B, so the
    // double-width sum cannot overflow.
    const FixWide t = static_cast<FixWide>(src[i]) * w + dst[i] + carry;
    dst[i] = static_cast<FixLimb>(t);
    carry = static_cast<FixLimb>(t >> FIXINT_LIMB_BITS);
  }
  return carry;
}

FixLimb fixint_limbs_mul_word(FixLimb* dst, const FixLimb* src, FixLimb w, UIndex count) {
  FixLimb carry = 0;
  for (UIndex i = 0; i < count; ++i) {
    const FixWide t = static_cast<FixWide>(src[i]) * w + carry;
    dst[i] = static_cast<FixLimb>(t);
    carry = static_cast<FixLimb>(t >> FIXINT_LIMB_BITS);
  }
  return carry;
}
