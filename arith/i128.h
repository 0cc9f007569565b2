// Two's-complement 128-bit integers for the per-term factors of series
// that outgrow 64 bits. The 32-bit build computes those factors in
// signed 64-bit integers and has no Int128.
#pragma once

#include "platform/sys_types.h"

#if VX_64BIT

struct Int128 {
  std::uint64_t lo;
  std::int64_t hi;
};

// Every operation wraps modulo 2^128; none reports overflow.

inline unsigned __int128 i128_bits(const Int128* x) {
  return (static_cast<unsigned __int128>(static_cast<std::uint64_t>(x->hi)) << 64) | x->lo;
}

inline void i128_store(Int128* dst, unsigned __int128 v) {
  dst->lo = static_cast<std::uint64_t>(v);
  dst->hi = static_cast<std::int64_t>(static_cast<std::uint64_t>(v >> 64));
}

inline std::int64_t i128_from_i64(Int128* dst, std::int64_t v) {
  dst->lo = static_cast<std::uint64_t>(v);
  dst->hi = v < 0 ? -1 : 0;
  return v;
}

inline std::uint64_t i128_low(const Int128* x) { return x->lo; }

inline int i128_sign(const Int128* x) {
  if (x->hi != 0) return x->hi < 0 ? -1 : 1;
  return x->lo != 0 ? 1 : 0;
}

inline void i128_neg(Int128* dst, const Int128* src) { i128_store(dst, -i128_bits(src)); }

inline void i128_add_i64(Int128* dst, const Int128* src, std::int64_t v) {
  Int128 w;
  i128_from_i64(&w, v);
  i128_store(dst, i128_bits(src) + i128_bits(&w));
}

// Sign of x - v with v sign-extended; exact, the difference is not wrapped.
inline int i128_cmp_i64(const Int128* x, std::int64_t v) {
  const std::int64_t v_hi = v < 0 ? -1 : 0;
  if (x->hi != v_hi) return x->hi < v_hi ? -1 : 1;
  const std::uint64_t v_lo = static_cast<std::uint64_t>(v);
  if (x->lo != v_lo) return x->lo < v_lo ? -1 : 1;
  return 0;
}

// A count of 128 or more gives 0.
inline void i128_shl(Int128* dst, const Int128* src, unsigned count) {
  i128_store(dst, count >= 128 ? 0 : i128_bits(src) << count);
}

inline void i128_mul(Int128* dst, std::int64_t a, std::int64_t b) {
  i128_store(dst, static_cast<unsigned __int128>(static_cast<__int128>(a) * b));
}

// Unsigned division: the callers divide non-negative values only.
void i128_div_u64(Int128* dst, const Int128* src, std::uint64_t d);
std::uint64_t i128_mod_u64(const Int128* src, std::uint64_t d);

#endif
