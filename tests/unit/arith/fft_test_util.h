// Shared helpers of the FFT tests: admissible lengths, test data, the
// program's floating-point mode and a reference DFT in long double.
#pragma once

#include <xmmintrin.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "arith/fft_kernels.h"
#include "platform/sys_types.h"

namespace fft_test {

using LComplex = std::complex<long double>;

// Aligned storage of n complex doubles, interleaved.
struct Data {
  std::vector<double> store;
  double* p;
  Index n;
};

inline Data make_data(Index n) {
  Data d;
  d.store.assign(2 * n + 2, 0.0);
  auto addr = reinterpret_cast<std::uintptr_t>(d.store.data());
  d.p = d.store.data() + ((addr & 15) ? 1 : 0);
  d.n = n;
  return d;
}

inline Data noise_data(Index n, unsigned seed) {
  Data d = make_data(n);
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (Index i = 0; i < 2 * n; ++i) d.p[i] = dist(gen);
  return d;
}

inline Data copy_data(const Data& src) {
  Data d = make_data(src.n);
  for (Index i = 0; i < 2 * src.n; ++i) d.p[i] = src.p[i];
  return d;
}

inline bool same_bits(const Data& a, const Data& b) {
  for (Index i = 0; i < 2 * a.n; ++i)
    if (std::memcmp(&a.p[i], &b.p[i], sizeof(double)) != 0) return false;
  return true;
}

// The program runs the SSE unit with rounding toward zero, flush-to-zero
// and denormals-are-zero; the x87 unit of the long double reference keeps
// rounding to nearest.
constexpr unsigned PROGRAM_MXCSR = 0x1F80u | 0x6000u | 0x8000u | 0x0040u;

inline void set_program_mode() { _mm_setcsr(PROGRAM_MXCSR); }

// The admissible lengths 2^a 3^b 5^c 7^d 11^e 13^f (a <= 4, b <= 2, the
// others <= 1) are exactly the divisors of 720720.
inline std::vector<Index> admissible_lengths() {
  std::vector<Index> out;
  for (Index n = 1; n <= 720720; ++n)
    if (720720 % n == 0) out.push_back(n);
  return out;
}

constexpr long double PI_L = 3.141592653589793238462643383279502884L;

// e^(2*pi*i*m/n) for m = 0 .. n-1; restarted from sinl/cosl every 64 steps.
inline std::vector<LComplex> unit_roots(Index n) {
  std::vector<LComplex> w(n);
  const long double c = cosl(2 * PI_L / n), s = sinl(2 * PI_L / n);
  for (Index m = 0; m < n; ++m) {
    if (m % 64 == 0) {
      w[m] = {cosl(2 * PI_L * m / n), sinl(2 * PI_L * m / n)};
    } else {
      const long double r = w[m - 1].real(), i = w[m - 1].imag();
      w[m] = {r * c - i * s, r * s + i * c};
    }
  }
  return w;
}

// X[k] = sum_j x[j]*e^(sign*2*pi*i*j*k/n) for one k.
inline LComplex dft_at(const Data& x, const std::vector<LComplex>& w, Index k, int sign) {
  const Index n = x.n;
  long double re = 0, im = 0;
  Index m = 0;
  for (Index j = 0; j < n; ++j) {
    const long double wr = w[m].real(), wi = sign > 0 ? w[m].imag() : -w[m].imag();
    const long double xr = x.p[2 * j], xi = x.p[2 * j + 1];
    re += xr * wr - xi * wi;
    im += xr * wi + xi * wr;
    m += k;
    if (m >= n) m -= n;
  }
  return {re, im};
}

inline long double norm2(const Data& x) {
  long double s = 0;
  for (Index i = 0; i < 2 * x.n; ++i) s += (long double)x.p[i] * x.p[i];
  return s;
}

}  // namespace fft_test
