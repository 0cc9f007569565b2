#include "arith/fft_driver.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "arith/fft_config.h"
#include "arith/fft_pointwise.h"
#include "arith/fft_sizes.h"
#include "fft_test_util.h"
#include "platform/sys_thread.h"

using namespace fft_test;

namespace {

Index index_of_side(Index side) {
  for (Index i = 0; i < FFT_SIZE_COUNT; ++i)
    if ((FFT_SIZES[i] & FFT_SIZE_2D) && fft_size_at(i) == side * side) return i;
  ADD_FAILURE() << "no 2-D size of side " << side;
  return 0;
}

Index index_of_1d(Index n) {
  for (Index i = 0; i < FFT_SIZE_COUNT; ++i)
    if (!(FFT_SIZES[i] & FFT_SIZE_2D) && fft_size_at(i) == n) return i;
  ADD_FAILURE() << "no 1-D size " << n;
  return 0;
}

// Where the four-step result keeps X[k].
Index transposed(Index k, Index side) { return (k % side) * side + k / side; }

std::vector<Index> test_sides() {
  std::vector<Index> sides = {5, 18, 20, 44, 330};
  if (VX_64BIT) sides.push_back(1584);
  return sides;
}

// X[k] of the natural-order input by the long double DFT, the root split
// as e^(i*a*n1*k/S) * e^(i*a*n2*k/N) for the element n1*S + n2.
LComplex dft_2d_at(const Data& x, Index side, Index k, int sign) {
  const Index n = side * side;
  std::vector<LComplex> col(side), row(side);
  for (Index i = 0; i < side; ++i) {
    const long double a1 = sign * 2 * PI_L * ((i * k) % side) / side;
    const long double a2 = sign * 2 * PI_L * ((i * (k % n)) % n) / n;
    col[i] = {cosl(a1), sinl(a1)};
    row[i] = {cosl(a2), sinl(a2)};
  }
  LComplex sum = 0;
  for (Index n1 = 0; n1 < side; ++n1) {
    long double re = 0, im = 0;
    for (Index n2 = 0; n2 < side; ++n2) {
      const long double xr = x.p[2 * (n1 * side + n2)], xi = x.p[2 * (n1 * side + n2) + 1];
      re += xr * row[n2].real() - xi * row[n2].imag();
      im += xr * row[n2].imag() + xi * row[n2].real();
    }
    sum += col[n1] * LComplex(re, im);
  }
  return sum;
}

std::vector<Index> sampled_outputs(Index n) {
  if (n <= 25) {
    std::vector<Index> all(n);
    for (Index k = 0; k < n; ++k) all[k] = k;
    return all;
  }
  return {0, 1, 2, n / 2, n - 2, n - 1, n / 3 + 7};
}

void configure(const FftKernels& set, int multithread) {
  g_fft_kernels = set;
  g_fft_multithread = multithread;
}

TEST(FftDriver, TwoDimensionalForwardIsDftInTransposedOrder) {
  set_program_mode();
  configure(FFT_KERNELS_SSE2, 0);
  for (Index side : test_sides()) {
    const Index n = side * side;
    const Data x = noise_data(n, static_cast<unsigned>(side));
    for (int sign : {+1, -1}) {
      // The inverse alone is the conjugate DFT read back from transposed
      // order, so it is checked on transposed input.
      Data y = make_data(n);
      if (sign > 0) {
        y = copy_data(x);
        fft_forward(y.p, index_of_side(side));
      } else {
        for (Index k = 0; k < n; ++k) {
          y.p[2 * transposed(k, side)] = x.p[2 * k];
          y.p[2 * transposed(k, side) + 1] = x.p[2 * k + 1];
        }
        fft_inverse(y.p, index_of_side(side));
      }
      long double err = 0;
      const std::vector<Index> ks = sampled_outputs(n);
      for (Index k : ks) {
        const Index at = sign > 0 ? transposed(k, side) : k;
        err += std::norm(LComplex(y.p[2 * at], y.p[2 * at + 1]) - dft_2d_at(x, side, k, sign));
      }
      const double rel = static_cast<double>(std::sqrt(err / (ks.size() * norm2(x))));
      EXPECT_LT(rel, 1e-12) << "side " << side << " sign " << sign;
    }
  }
}

TEST(FftDriver, FiveByFiveLayout) {
  set_program_mode();
  configure(FFT_KERNELS_SSE2, 0);
  Data one = make_data(25);
  one.p[2] = 1.0;  // impulse at 1: X[k] = e^(2*pi*i*k/25)
  fft_forward(one.p, 21);
  const struct { Index k, position; } places[] = {{1, 5}, {5, 1}, {24, 24}, {12, 12}, {7, 11}};
  for (const auto& pl : places) {
    const LComplex w = std::polar(1.0L, 2 * PI_L * pl.k / 25);
    EXPECT_NEAR(one.p[2 * pl.position], static_cast<double>(w.real()), 1e-15) << pl.k;
    EXPECT_NEAR(one.p[2 * pl.position + 1], static_cast<double>(w.imag()), 1e-15) << pl.k;
  }
}

TEST(FftDriver, RoundTripAndImpulses) {
  set_program_mode();
  configure(FFT_KERNELS_SSE2, 0);
  std::vector<Index> indexes;
  for (Index side : test_sides()) indexes.push_back(index_of_side(side));
  indexes.push_back(148);  // 1-D, N = 1092
  for (Index index : indexes) {
    const Index n = fft_size_at(index);
    const Data x = noise_data(n, static_cast<unsigned>(index));
    Data y = copy_data(x);
    fft_forward(y.p, index);
    fft_inverse(y.p, index);
    double worst = 0;
    for (Index i = 0; i < 2 * n; ++i)
      worst = std::fmax(worst, std::fabs(y.p[i] - static_cast<double>(n) * x.p[i]));
    EXPECT_LT(worst / n, 1e-13) << "index " << index;

    Data zero = make_data(n);
    zero.p[0] = 1.0;
    fft_forward(zero.p, index);
    for (Index i = 0; i < n; ++i) {
      ASSERT_EQ(zero.p[2 * i], 1.0) << index;
      ASSERT_EQ(zero.p[2 * i + 1], 0.0) << index;
    }
  }
}

struct Config {
  const FftKernels* set;
  int multithread;
};

std::vector<Config> all_configs() {
  std::vector<Config> c = {{&FFT_KERNELS_SSE2, 0}, {&FFT_KERNELS_SSE2, 1}};
  if (fft_cpu_has_sse3()) {
    c.push_back({&FFT_KERNELS_SSE3, 0});
    c.push_back({&FFT_KERNELS_SSE3, 1});
  }
  return c;
}

// Forward transforms of a and b, their product and the inverse; a square
// passes one transform as both operands.
Data product_by_transforms(const Data& a, const Data& b, Index index, bool square = false) {
  Data fa = copy_data(a), fb = copy_data(b);
  fft_forward(fa.p, index);
  if (!square) fft_forward(fb.p, index);
  fft_pointwise(fa.p, fa.p, square ? fa.p : fb.p, index);
  fft_inverse(fa.p, index);
  return fa;
}

// Batch boundaries move with the thread split (side 18: columns 0-8 and
// 9-17); the values of every column and row must not.
TEST(FftDriver, ThreadsAndKernelSetsGiveIdenticalBits) {
  set_program_mode();
  std::vector<Index> sides = {16, 18, 20, 330};
  if (VX_64BIT) sides.push_back(1584);
  for (Index side : sides) {
    const Index index = index_of_side(side), n = side * side;
    const Data a = noise_data(n, 1), b = noise_data(n, 2);
    std::vector<Data> forward, product, square;
    for (const Config& c : all_configs()) {
      configure(*c.set, c.multithread);
      Data f = copy_data(a);
      fft_forward(f.p, index);
      forward.push_back(copy_data(f));
      product.push_back(product_by_transforms(a, b, index));
      square.push_back(product_by_transforms(a, a, index, true));
    }
    for (size_t i = 1; i < forward.size(); ++i) {
      EXPECT_TRUE(same_bits(forward[0], forward[i])) << "side " << side << " config " << i;
      EXPECT_TRUE(same_bits(product[0], product[i])) << "side " << side << " config " << i;
      EXPECT_TRUE(same_bits(square[0], square[i])) << "side " << side << " config " << i;
    }
  }
  configure(FFT_KERNELS_SSE2, 0);
}

// The inverse rows run inside the pointwise walk, pair of rows by pair of
// rows and split between the threads by pairs; the values must be those
// of the two steps one after the other, for odd and even sides, squares,
// and an output in either operand.
TEST(FftDriver, PointwiseWithInverseRowsMatchesTheTwoSteps) {
  set_program_mode();
  std::vector<Index> sides = {5, 16, 18, 21, 330};
  if (VX_64BIT) sides.push_back(1584);
  for (Index side : sides) {
    const Index index = index_of_side(side), n = side * side;
    Data a = noise_data(n, 5), b = noise_data(n, 6);
    fft_forward(a.p, index);
    fft_forward(b.p, index);
    for (const Config& c : all_configs()) {
      configure(*c.set, c.multithread);
      for (int kind = 0; kind < 3; ++kind) {  // into a, into b, square
        Data x = copy_data(a), y = copy_data(b), u = copy_data(a), v = copy_data(b);
        const bool square = kind == 2;
        double* out_two = kind == 1 ? y.p : x.p;
        double* out_one = kind == 1 ? v.p : u.p;
        fft_pointwise(out_two, x.p, square ? x.p : y.p, index);
        fft_inverse(out_two, index);
        fft_pointwise_inverse(out_one, u.p, square ? u.p : v.p, index);
        EXPECT_TRUE(same_bits(kind == 1 ? y : x, kind == 1 ? v : u))
            << "side " << side << " kind " << kind << " multithread " << c.multithread;
      }
    }
  }
  configure(FFT_KERNELS_SSE2, 0);
}

// Whatever a recycled buffer holds above the filled doubles must read as
// zeros: a cut inside a row, at a row boundary, and in a 1-D length.
TEST(FftDriver, UnfilledTailTransformsAsZeros) {
  set_program_mode();
  struct Case {
    Index index;
    Index filled;
  };
  const Index side = 330, row = 2 * side;
  const std::vector<Case> cases = {{index_of_side(side), 100 * row + 7},
                                   {index_of_side(side), 165 * row},
                                   {index_of_side(18), 1},
                                   {148, 1000}};
  for (const Config& c : all_configs()) {
    configure(*c.set, c.multithread);
    for (const Case& k : cases) {
      const Index n = fft_size_at(k.index);
      Data zeros = noise_data(n, 3);
      for (Index i = k.filled; i < 2 * n; ++i) zeros.p[i] = 0.0;
      Data junk = copy_data(zeros);
      for (Index i = k.filled; i < 2 * n; ++i) junk.p[i] = 1e300;
      fft_forward(zeros.p, k.index);
      fft_forward_filled(junk.p, k.index, k.filled);
      EXPECT_TRUE(same_bits(zeros, junk)) << "index " << k.index << " filled " << k.filled;
    }
  }
  configure(FFT_KERNELS_SSE2, 0);
}

// 1-D lengths below and from the length at which a worker shares the
// passes, up to the longest; which thread takes a piece of a pass changes
// from run to run, the values must not.
TEST(FftDriver, OneDimensionalThreadsAndKernelSetsGiveIdenticalBits) {
  set_program_mode();
  std::vector<Index> lengths = {FFT_VECTOR_SHARED_MIN};
  if (FFT_VECTOR_SHARED_MIN < 720720) lengths.push_back(720720);
  if (VX_64BIT) lengths.push_back(360360);
  for (Index n : lengths) {
    const Index index = index_of_1d(n);
    const Data a = noise_data(n, 7), b = noise_data(n, 8);
    std::vector<Data> forward, inverse, product;
    for (const Config& c : all_configs()) {
      configure(*c.set, c.multithread);
      Data f = copy_data(a), i = copy_data(a);
      fft_forward(f.p, index);
      fft_inverse(i.p, index);
      forward.push_back(std::move(f));
      inverse.push_back(std::move(i));
      product.push_back(product_by_transforms(a, b, index));
    }
    for (size_t i = 1; i < forward.size(); ++i) {
      EXPECT_TRUE(same_bits(forward[0], forward[i])) << "n " << n << " config " << i;
      EXPECT_TRUE(same_bits(inverse[0], inverse[i])) << "n " << n << " config " << i;
      EXPECT_TRUE(same_bits(product[0], product[i])) << "n " << n << " config " << i;
    }
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, PROGRAM_MXCSR) << "n " << n;
  }
  configure(FFT_KERNELS_SSE2, 0);
}

// With no thread to be had (no parked thread, and every new thread would
// need an impossible stack), the calling thread does the worker's share
// as well: half of a 2-D phase, every piece of a shared 1-D transform, or
// half of a 1-D product long enough to be split.
TEST(FftDriver, WorkerThatCannotStartLeavesItsShareToTheCaller) {
  set_program_mode();
  const Index indexes[] = {index_of_side(20), index_of_1d(FFT_VECTOR_SHARED_MIN)};
  std::vector<Data> inputs, expected, got;
  configure(FFT_KERNELS_SSE2, 0);
  for (Index index : indexes) {
    inputs.push_back(noise_data(fft_size_at(index), 3));
    expected.push_back(copy_data(inputs.back()));
    fft_forward(expected.back().p, index);
    got.push_back(copy_data(inputs.back()));
  }
  const Index n1 = FFT_POINTWISE_SPLIT_MIN;
  const Data x = noise_data(n1, 4), y = noise_data(n1, 5);
  Data expected_1d = make_data(n1), got_1d = make_data(n1);
  FFT_KERNELS_SSE2.pointwise_1d(expected_1d.p, x.p, y.p, n1);

  pthread_attr_t saved, huge;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_init(&huge);
#if VX_64BIT
  const std::size_t impossible = std::size_t(1) << 62;
#else
  const std::size_t impossible = 0xF0000000u;
#endif
  ASSERT_EQ(pthread_attr_setstacksize(&huge, impossible), 0);
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  sys_thread_end_parked();
  SysThread* probe = sys_thread_start([](void*) { return 0; }, nullptr);
  configure(FFT_KERNELS_SSE2, 1);
  if (!probe) {
    for (size_t i = 0; i < got.size(); ++i) fft_forward(got[i].p, indexes[i]);
    FFT_KERNELS_SSE2.pointwise_1d(got_1d.p, x.p, y.p, n1);
  }
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);
  configure(FFT_KERNELS_SSE2, 0);
  if (probe) {
    sys_thread_join(probe);
    GTEST_SKIP() << "threads still start";
  }
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_TRUE(same_bits(expected[i], got[i])) << "index " << indexes[i];
  EXPECT_TRUE(same_bits(expected_1d, got_1d));
}

Data packed_integers(Index n, unsigned seed) {
  Data d = make_data(n);
  std::mt19937 gen(seed);
  for (Index i = 0; i < 2 * n; ++i) d.p[i] = static_cast<double>(gen() % 1000);
  return d;
}

TEST(FftDriver, TwoDimensionalPointwiseGivesExactCyclicConvolution) {
  set_program_mode();
  configure(FFT_KERNELS_SSE2, 0);
  std::vector<Index> sides = {5, 18, 20};
  if (VX_64BIT) sides.push_back(44);
  for (Index side : sides) {
    const Index n = side * side, index = index_of_side(side);
    const Data a = packed_integers(n, 5), b = packed_integers(n, 6);
    for (bool square : {false, true}) {
      const Data& other = square ? a : b;
      std::vector<std::int64_t> want(2 * n, 0);
      for (Index i = 0; i < 2 * n; ++i)
        for (Index j = 0; j < 2 * n; ++j)
          want[(i + j) % (2 * n)] +=
              static_cast<std::int64_t>(a.p[i]) * static_cast<std::int64_t>(other.p[j]);
      Data fa = copy_data(a);
      fft_forward(fa.p, index);
      Data fb = copy_data(other);
      if (!square) fft_forward(fb.p, index);
      Data out = make_data(n);
      fft_pointwise(out.p, fa.p, square ? fa.p : fb.p, index);
      fft_inverse(out.p, index);
      for (Index i = 0; i < 2 * n; ++i) {
        ASSERT_LT(std::fabs(out.p[i] - static_cast<double>(want[i])), 0.05)
            << "side " << side << " square " << square << " i " << i;
      }
      if (square) {
        EXPECT_TRUE(
            same_bits(product_by_transforms(a, a, index, true), product_by_transforms(a, a, index)))
            << "side " << side;
      }
    }
  }
}

}  // namespace
