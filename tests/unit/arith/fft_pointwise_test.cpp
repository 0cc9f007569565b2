#include "arith/fft_pointwise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "arith/fft_config.h"
#include "fft_test_util.h"

using namespace fft_test;

namespace {

// Packs 2n small integers as n complex values.
Data packed_integers(Index n, unsigned seed, int limit) {
  Data d = make_data(n);
  std::mt19937 gen(seed);
  for (Index i = 0; i < 2 * n; ++i) d.p[i] = static_cast<double>(gen() % limit);
  return d;
}

// Exact cyclic convolution of the two real sequences of length 2n.
std::vector<std::int64_t> cyclic_convolution(const Data& a, const Data& b) {
  const Index len = 2 * a.n;
  std::vector<std::int64_t> c(len, 0);
  for (Index i = 0; i < len; ++i)
    for (Index j = 0; j < len; ++j)
      c[(i + j) % len] += static_cast<std::int64_t>(a.p[i]) * static_cast<std::int64_t>(b.p[j]);
  return c;
}

// Forward transforms, the product (into out_to: 0 a fresh array, 1 into a,
// 2 into b) and the inverse transform, all by one kernel set (1-D sizes).
Data convolve_1d(const FftKernels& k, Data a, Data b, bool square, int out_to) {
  const Index n = a.n;
  k.vector(a.p, n, +1);
  const double* bp = a.p;
  if (!square) {
    k.vector(b.p, n, +1);
    bp = b.p;
  }
  Data fresh = make_data(n);
  Data* out = out_to == 1 ? &a : out_to == 2 ? &b : &fresh;
  k.pointwise_1d(out->p, a.p, bp, n);
  k.vector(out->p, n, -1);
  return copy_data(*out);
}

void expect_exact_convolution(const Data& got, const std::vector<std::int64_t>& want,
                              const char* what, Index n) {
  double worst = 0;
  for (Index i = 0; i < 2 * n; ++i) {
    worst = std::fmax(worst, std::fabs(got.p[i] - static_cast<double>(want[i])));
    ASSERT_EQ(std::llround(got.p[i]), want[i]) << what << " n=" << n << " i=" << i;
  }
  EXPECT_LT(worst, 0.05) << what << " n=" << n;
}

TEST(FftPointwise1d, CyclicConvolutionIsExactAfterRounding) {
  set_program_mode();
  // 1 and 2 have no pair loop, odd lengths no middle element, 280 and
  // 1001 run past the restart of the angle recurrence after 64 pairs.
  for (Index n : {1, 2, 3, 5, 12, 16, 45, 280, 1001}) {
    const Data a = packed_integers(n, 1, 1000), b = packed_integers(n, 2, 1000);
    const std::vector<std::int64_t> want = cyclic_convolution(a, b);
    const std::vector<std::int64_t> want_sq = cyclic_convolution(a, a);
    for (const FftKernels* k : {&FFT_KERNELS_SSE2, &FFT_KERNELS_SSE3}) {
      expect_exact_convolution(convolve_1d(*k, copy_data(a), copy_data(b), false, 0), want,
                               "product", n);
      expect_exact_convolution(convolve_1d(*k, copy_data(a), copy_data(a), true, 0), want_sq,
                               "square", n);
      if (!fft_cpu_has_sse3()) break;
    }
  }
}

TEST(FftPointwise1d, SquareAndInPlaceResultsEqualSeparateProduct) {
  set_program_mode();
  for (Index n : {1, 2, 7, 16, 720, 4095}) {
    const Data a = noise_data(n, 3);
    const Data copy_product = convolve_1d(FFT_KERNELS_SSE2, copy_data(a), copy_data(a), false, 0);
    const Data square = convolve_1d(FFT_KERNELS_SSE2, copy_data(a), copy_data(a), true, 0);
    const Data square_in_a = convolve_1d(FFT_KERNELS_SSE2, copy_data(a), copy_data(a), true, 1);
    EXPECT_TRUE(same_bits(square, copy_product)) << n;
    EXPECT_TRUE(same_bits(square_in_a, copy_product)) << n;

    const Data b = noise_data(n, 4);
    const Data product = convolve_1d(FFT_KERNELS_SSE2, copy_data(a), copy_data(b), false, 0);
    EXPECT_TRUE(
        same_bits(convolve_1d(FFT_KERNELS_SSE2, copy_data(a), copy_data(b), false, 1), product))
        << n;
    EXPECT_TRUE(
        same_bits(convolve_1d(FFT_KERNELS_SSE2, copy_data(a), copy_data(b), false, 2), product))
        << n;
  }
}

// The packed sequence 1, 0, 0, ... is the unit of the convolution.
TEST(FftPointwise1d, UnitGivesOperandBack) {
  set_program_mode();
  for (Index n : {1, 6, 143, 2520}) {
    const Data a = noise_data(n, 9);
    Data unit = make_data(n);
    unit.p[0] = 1.0;
    const Data got = convolve_1d(FFT_KERNELS_SSE2, copy_data(a), unit, false, 0);
    double worst = 0;
    for (Index i = 0; i < 2 * n; ++i) worst = std::fmax(worst, std::fabs(got.p[i] - a.p[i]));
    EXPECT_LT(worst, 1e-14) << n;
  }
}

// The product as one walk through the pairs with a single running set of
// factors, each pair computed by the plain formulas in double; the factors
// w_j come from the recurrence w_(j+1) = w_(j-1) + 2s*i*w_j, restarted from
// the library's sine and cosine after every 64 pairs (pair 64k keeps the
// recurrence's value, w_(64k) exact feeds the next steps).
Data reference_1d(const Data& a, const Data& b) {
  using C = std::complex<double>;
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved & ~0x6000u);
  const Index n = a.n;
  const double d = 1.0 / static_cast<double>(n);
  Data out = make_data(n);
  auto at = [](const Data& x, Index k) { return C(x.p[2 * k], x.p[2 * k + 1]); };
  auto put = [&](Index k, double re, double im) {
    out.p[2 * k] = d * re;
    out.p[2 * k + 1] = d * im;
  };
  auto mul = [](C x, C y) {
    return C(x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real());
  };
  put(0, a.p[0] * b.p[0] + a.p[1] * b.p[1], a.p[0] * b.p[1] + a.p[1] * b.p[0]);
  if (n % 2 == 0) {
    const C m = mul(at(a, n / 2), at(b, n / 2));
    put(n / 2, m.real(), m.imag());
  }
  const double theta = 3.141592653589793 / static_cast<double>(n);
  double c, s;
  sincos(theta, &s, &c);
  C prev(1.0, 0.0), cur(c, s);
  for (Index j = 1; j < n - n / 2; ++j) {
    const double fr = 0.5 - 0.5 * cur.imag(), fi = 0.5 * cur.real();
    auto untangle = [&](C zj, C zn, C* p, C* q) {
      const double dr = zj.real() - zn.real(), di = zj.imag() + zn.imag();
      const double er = fr * dr - fi * di, ei = fr * di + fi * dr;
      *p = C(zj.real() - er, zj.imag() - ei);
      *q = C(zn.real() + er, zn.imag() - ei);
    };
    C p, q, pb, qb;
    untangle(at(a, j), at(a, n - j), &p, &q);
    untangle(at(b, j), at(b, n - j), &pb, &qb);
    const C u = mul(p, pb), v = mul(q, qb);
    const double er = u.real() - v.real(), ei = u.imag() + v.imag();
    const double gr = fr * er + fi * ei, gi = fr * ei - fi * er;
    put(j, u.real() - gr, u.imag() - gi);
    put(n - j, v.real() + gr, v.imag() - gi);
    C next(prev.real() - 2.0 * s * cur.imag(), prev.imag() + 2.0 * s * cur.real());
    if (j % 64 == 0) {
      double sj, cj;
      sincos(static_cast<double>(j) * theta, &sj, &cj);
      cur = C(cj, sj);
      next = mul(cur, C(c, s));
    }
    prev = cur;
    cur = next;
  }
  _mm_setcsr(saved);
  return out;
}

// Bit for bit the plain walk, whichever way the pairs are grouped: pairs
// two at a time with one left over (odd and even pair counts), the
// factors of up to 512 pairs made together (1025 .. 1027 end at that
// edge; 129 .. 1700 leave 1 to 6 blocks of 64 in the last group), and
// sizes either side of the split between the caller and a worker, with
// and without the worker. Squares read one operand.
TEST(FftPointwise1d, SameBitsAsOnePairAtATime) {
  set_program_mode();
  const int saved_multithread = g_fft_multithread;
  const Index split = FFT_POINTWISE_SPLIT_MIN;
  for (Index n : std::vector<Index>{2, 3, 4, 5, 129, 130, 1025, 1026, 1027, 1538, 1700, split - 1,
                                    split, split + 1, split + 129}) {
    const Data a = noise_data(n, 5), b = noise_data(n, 6);
    const Data want = reference_1d(a, b), want_sq = reference_1d(a, a);
    for (int multithread : {0, 1}) {
      g_fft_multithread = multithread;
      Data got = make_data(n), got_sq = make_data(n);
      FFT_KERNELS_SSE2.pointwise_1d(got.p, a.p, b.p, n);
      FFT_KERNELS_SSE2.pointwise_1d(got_sq.p, a.p, a.p, n);
      EXPECT_TRUE(same_bits(got, want)) << "n " << n << " threads " << multithread;
      EXPECT_TRUE(same_bits(got_sq, want_sq)) << "n " << n << " threads " << multithread;
    }
  }
  g_fft_multithread = saved_multithread;
}

// The middle element of an even 2-D size is logical N/2 at row 0, column
// S/2; a side above 1625 puts N/2*S beyond 32-bit integers.
TEST(FftPointwise2d, MiddleElementOfLargeSide) {
  set_program_mode();
  const Index side = 1716, n = side * side, mid = side / 2;
  Data a = make_data(n), b = make_data(n), out = make_data(n);
  const double values[4] = {0.75, -1.5, 2.25, 0.5};
  for (int i = 0; i < 2; ++i) {
    a.p[2 * mid + i] = values[i];
    b.p[2 * mid + i] = values[2 + i];
  }
  FFT_KERNELS_SSE2.pointwise_2d(out.p, a.p, b.p, n, side);
  _mm_setcsr(PROGRAM_MXCSR & ~0x6000u);  // the kernel computes to nearest
  const double d = 1.0 / static_cast<double>(n);
  const double ar = a.p[2 * mid], ai = a.p[2 * mid + 1], br = b.p[2 * mid], bi = b.p[2 * mid + 1];
  const double want_re = d * (ar * br - ai * bi), want_im = d * (ar * bi + ai * br);
  set_program_mode();
  EXPECT_EQ(out.p[2 * mid], want_re);
  EXPECT_EQ(out.p[2 * mid + 1], want_im);
}

// The 2-D kernel computes every pair with the factor of its logical index,
// whatever order it walks the matrix in: value for value the 1-D kernel's
// results on the same data in natural order. Sides below and above the
// 64 pairs between recomputed factors, odd and even, squares included.
TEST(FftPointwise2d, SameValuesAsNaturalOrder) {
  set_program_mode();
  for (Index side : {2, 5, 16, 63, 65, 128, 143}) {
    const Index n = side * side;
    const Data a2 = noise_data(n, 3), b2 = noise_data(n, 4);
    Data a1 = make_data(n), b1 = make_data(n);
    auto pos = [&](Index k) { return k == n - 1 ? k : k * side % (n - 1); };
    for (Index k = 0; k < n; ++k) {
      for (int i = 0; i < 2; ++i) {
        a1.p[2 * k + i] = a2.p[2 * pos(k) + i];
        b1.p[2 * k + i] = b2.p[2 * pos(k) + i];
      }
    }
    for (bool square : {false, true}) {
      Data out1 = make_data(n), out2 = make_data(n);
      FFT_KERNELS_SSE2.pointwise_1d(out1.p, a1.p, square ? a1.p : b1.p, n);
      FFT_KERNELS_SSE2.pointwise_2d(out2.p, a2.p, square ? a2.p : b2.p, n, side);
      for (Index k = 0; k < n; ++k) {
        ASSERT_EQ(out2.p[2 * pos(k)], out1.p[2 * k]) << "side " << side << ", k " << k;
        ASSERT_EQ(out2.p[2 * pos(k) + 1], out1.p[2 * k + 1]) << "side " << side << ", k " << k;
      }
    }
  }
}

TEST(FftPointwise, RestoresTowardZero) {
  const Data a = noise_data(100, 1);
  Data out = make_data(100);
  _mm_setcsr(PROGRAM_MXCSR & ~0x6000u);
  FFT_KERNELS_SSE2.pointwise_1d(out.p, a.p, a.p, 100);
  EXPECT_EQ(_mm_getcsr() & ~0x3Fu, PROGRAM_MXCSR);
  _mm_setcsr(PROGRAM_MXCSR & ~0x6000u);
  FFT_KERNELS_SSE2.pointwise_2d(out.p, a.p, a.p, 100, 10);
  EXPECT_EQ(_mm_getcsr() & ~0x3Fu, PROGRAM_MXCSR);
}

}  // namespace
