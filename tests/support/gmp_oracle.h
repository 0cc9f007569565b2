// Conversions of our exact integers into GMP values, for tests that use
// GMP as the oracle.
#pragma once

#include <gmp.h>

#include <cstdint>

#include "arith/fixint.h"
#include "platform/sys_types.h"
#if VX_64BIT
#include "arith/i128.h"
#endif

// Copying is deleted because two copies would share one limb block and clear it twice.
struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
};

inline void mpz_from_i64(mpz_t out, std::int64_t v) {
  // Negating as unsigned also works for the lowest value, whose magnitude 2^63 has no signed form.
  const std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  mpz_import(out, 1, -1, sizeof m, 0, 0, &m);
  if (v < 0) mpz_neg(out, out);
}

inline void mpz_from_limbs(mpz_t out, const FixLimb* limb, UIndex n) {
  // The -1 means least significant limb first.
  mpz_import(out, n, -1, sizeof(FixLimb), 0, 0, limb);
}

inline void mpz_from_fixint(mpz_t out, const FixedInt* x) {
  mpz_from_limbs(out, x->limb, x->n);
  if (x->sign < 0) mpz_neg(out, out);
}

#if VX_64BIT
inline void mpz_from_i128(mpz_t out, const Int128* v) {
  const std::uint64_t words[2] = {v->lo, static_cast<std::uint64_t>(v->hi)};
  mpz_import(out, 2, -1, 8, 0, 0, words);
  // The import read the two's complement words as unsigned: -1 arrives as 2^128 - 1, and
  // subtracting 2^128 restores it.
  if (v->hi < 0) {
    Mpz two128;
    mpz_setbit(two128.v, 128);
    mpz_sub(out, out, two128.v);
  }
}
#endif
