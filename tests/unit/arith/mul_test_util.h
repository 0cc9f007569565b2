// Shared helpers of the multiplication tests: the program's rounding mode,
// random word arrays, and conversions between words and GMP integers.
#pragma once

#include <gmp.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/sys_types.h"

namespace mul_test {

using Words = std::vector<std::uint32_t>;

// The program computes with rounding toward zero outside the FFT kernels.
struct TowardZero {
  int saved = std::fegetround();
  TowardZero() { std::fesetround(FE_TOWARDZERO); }
  ~TowardZero() { std::fesetround(saved); }
};

inline Words random_words(Index n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<std::uint32_t> dist(0, 999999999);
  Words w(n);
  for (auto& x : w) x = dist(gen);
  return w;
}

inline Words nines(Index n) { return Words(n, 999999999u); }

// Least significant word first.
inline void words_to_mpz(mpz_t z, const std::uint32_t* w, Index n) {
  std::string s;
  s.reserve(9 * n + 1);
  char buf[16];
  for (Index i = n - 1; i >= 0; --i) {
    std::snprintf(buf, sizeof buf, "%09u", static_cast<unsigned>(w[i]));
    s += buf;
  }
  if (s.empty()) s = "0";
  mpz_set_str(z, s.c_str(), 10);
}

// The lowest n words of z.
inline Words mpz_to_words(const mpz_t z, Index n) {
  std::vector<char> buf(mpz_sizeinbase(z, 10) + 2);
  mpz_get_str(buf.data(), 10, z);
  std::string s(buf.data());
  Words w(n, 0);
  Index len = static_cast<Index>(s.size());
  for (Index i = 0; i < n && 9 * i < len; ++i) {
    Index end = len - 9 * i;
    Index begin = end > 9 ? end - 9 : 0;
    w[i] = static_cast<std::uint32_t>(std::stoul(s.substr(begin, end - begin)));
  }
  return w;
}

// The exact product of two word arrays, la + lb words.
inline Words gmp_product(const Words& a, const Words& b) {
  mpz_t x, y;
  mpz_inits(x, y, nullptr);
  words_to_mpz(x, a.data(), static_cast<Index>(a.size()));
  words_to_mpz(y, b.data(), static_cast<Index>(b.size()));
  mpz_mul(x, x, y);
  Words p = mpz_to_words(x, static_cast<Index>(a.size() + b.size()));
  mpz_clears(x, y, nullptr);
  return p;
}

}  // namespace mul_test
