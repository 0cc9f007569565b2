#include "arith/mant_rows.h"

#include "arith/mp_number.h"

namespace {

constexpr std::uint64_t BASE = static_cast<std::uint64_t>(MP_BASE);

#if VX_64BIT

// p < base^2: the division by the constant is a multiplication, and the
// carry chain is left with one compare and one select per word.
inline std::uint64_t row_step(std::uint32_t* out, std::uint64_t p, std::uint64_t carry) {
  std::uint64_t hi = p / BASE;
  std::uint64_t t = p - hi * BASE + carry;
  std::uint64_t over = t >= BASE;
  *out = static_cast<std::uint32_t>(t - (over ? BASE : 0));
  return hi + over;
}

// (r * 2^64 + b) / base for r below the base, in 32-bit steps that each
// divide a value below 2^62 by the constant.
inline std::uint64_t div_base_128(std::uint64_t r, std::uint64_t b, std::uint64_t* rem) {
  std::uint64_t x1 = (r << 32) | (b >> 32);
  std::uint64_t q1 = x1 / BASE;
  std::uint64_t x0 = ((x1 - q1 * BASE) << 32) | (b & 0xFFFFFFFFu);
  std::uint64_t q0 = x0 / BASE;
  *rem = x0 - q0 * BASE;
  return (q1 << 32) + q0;
}

#else

inline std::int64_t x87_to_int(long double x) {
  std::int64_t r;
  __asm__("fistpll %0" : "=m"(r) : "t"(x) : "st");
  return r;
}

// 1.5 * 2^63: added to a value below 2^62 it leaves no fraction bits, so
// under rounding toward zero the sum less this constant is the integer part.
constexpr long double X87_MAGIC = 13835058055282163712.0L;

// The reciprocal is taken at run time in the program's rounding mode; the
// 0.5 added to every t keeps an exact multiple of the base from coming out
// one quotient short through that truncated reciprocal.
inline long double x87_inverse_base() {
  volatile long double base = static_cast<long double>(BASE);
  return 1.0L / base;
}

#endif

}  // namespace

#if VX_64BIT

MantCarry mant_words_mul_word(std::uint32_t* dst, const std::uint32_t* src, MantCarry w, Index count,
                              MantCarry carry) {
  for (Index i = 0; i < count; ++i) carry = row_step(dst + i, src[i] * w, carry);
  return carry;
}

MantCarry mant_words_addmul_word(std::uint32_t* dst, const std::uint32_t* src, MantCarry w,
                                 Index count, MantCarry carry) {
  for (Index i = 0; i < count; ++i) carry = row_step(dst + i, src[i] * w + dst[i], carry);
  return carry;
}

std::uint64_t mant_words_mul_small(std::uint32_t* dst, const std::uint32_t* src, std::uint64_t n,
                                   Index count, std::uint64_t carry) {
  for (Index i = 0; i < count; ++i) {
    unsigned __int128 t = static_cast<unsigned __int128>(src[i]) * n + carry;
    std::uint64_t high = static_cast<std::uint64_t>(t >> 64);
    std::uint64_t rem;
    // t < 2^94, so its upper half is below the base.
    carry = div_base_128(high, static_cast<std::uint64_t>(t), &rem);
    dst[i] = static_cast<std::uint32_t>(rem);
  }
  return carry;
}

#else

MantCarry mant_words_mul_word(std::uint32_t* dst, const std::uint32_t* src, MantCarry w, Index count,
                              MantCarry carry) {
  const long double base = static_cast<long double>(BASE);
  const long double inv = x87_inverse_base();
  const long double wl = w;
  long double c = carry;
  for (Index i = 0; i < count; ++i) {
    long double t = c + static_cast<long double>(src[i]) * wl + 0.5L;
    long double q = (t * inv + X87_MAGIC) - X87_MAGIC;
    dst[i] = static_cast<std::uint32_t>(x87_to_int(t - q * base));
    c = q;
  }
  return static_cast<MantCarry>(x87_to_int(c));
}

MantCarry mant_words_addmul_word(std::uint32_t* dst, const std::uint32_t* src, MantCarry w,
                                 Index count, MantCarry carry) {
  const long double base = static_cast<long double>(BASE);
  const long double inv = x87_inverse_base();
  const long double wl = w;
  long double c = carry;
  for (Index i = 0; i < count; ++i) {
    long double t = c + static_cast<long double>(src[i]) * wl +
                    static_cast<long double>(dst[i]) + 0.5L;
    long double q = (t * inv + X87_MAGIC) - X87_MAGIC;
    dst[i] = static_cast<std::uint32_t>(x87_to_int(t - q * base));
    c = q;
  }
  return static_cast<MantCarry>(x87_to_int(c));
}

#endif

Index mant_words_strip_low(const std::uint32_t* array, Index count, Index start, Index* len,
                           Index* new_start) {
  Index skipped = 0;
  while (skipped < count && array[skipped] == 0) ++skipped;
  Index left = count - skipped;
  if (len) *len = left;
  if (new_start) *new_start = start + skipped;
  return left;
}

std::uint64_t mant_words_add_carry(std::uint32_t* p, Index count, std::uint64_t carry) {
  for (Index i = 0; carry != 0 && i < count; ++i) {
    const std::uint64_t t = p[i] + carry;
    p[i] = static_cast<std::uint32_t>(t % BASE);
    carry = t / BASE;
  }
  return carry;
}
