/*
 * Checks the FFT kernel sets in two ways: against long double references within a tolerance, and
 * bit for bit between routes that have to agree, such as a column batch and separate vectors. Data
 * is interleaved, with element k holding its real part at p[2k] and its imaginary part at p[2k+1].
 * The kernels overwrite their operand, so the input is kept aside and a copy is transformed. The
 * SSE rounding mode is state shared by all of this, so a test sets it before it calls a kernel,
 * and some read it back afterwards.
 */
#include "arith/fft_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "arith/fft_config.h"
#include "fft_test_util.h"

using namespace fft_test;

namespace {

// The name only labels failure messages; the pointer refers to a global kernel table and is not
// owned.
struct NamedSet {
  const char* name;
  const FftKernels* set;
};

// SSE3 is added only when the CPU reports it, since its instructions would fault elsewhere. Tests
// looping over this list therefore still run on an SSE2-only machine.
std::vector<NamedSet> kernel_sets() {
  std::vector<NamedSet> sets = {{"sse2", &FFT_KERNELS_SSE2}};
  if (fft_cpu_has_sse3()) sets.push_back({"sse3", &FFT_KERNELS_SSE3});
  return sets;
}

// The emulated 32-bit build computes its long double references slowly:
// fewer and shorter direct checks there.
constexpr Index DIRECT_LIMIT = VX_64BIT ? 600 : 96;
constexpr Index REFERENCE_LIMIT = VX_64BIT ? 720720 : 6000;
// Random indices added to the four fixed ones, so a long length is checked at 8 outputs, or 6 in
// the 32-bit build.
constexpr int SAMPLES = VX_64BIT ? 4 : 2;

// Short lengths are checked at every output, longer ones at a few.
std::vector<Index> sample_points(Index n) {
  if (n <= DIRECT_LIMIT) {
    std::vector<Index> all(n);
    for (Index k = 0; k < n; ++k) all[k] = k;
    return all;
  }
  std::vector<Index> ks = {0, 1, n / 2, n - 1};
  // Seeding with n makes a failing length pick the same outputs again on the next run. A random
  // index may repeat another one, which merely weights that output twice.
  std::mt19937 gen(static_cast<unsigned>(n));
  while (static_cast<int>(ks.size()) < SAMPLES + 4) ks.push_back(gen() % n);
  return ks;
}

// ks and values run in parallel: values[i] is the reference for output ks[i].
struct Reference {
  std::vector<Index> ks;
  std::vector<LComplex> values;
  long double scale;  // expected squared size of an output
};

Reference reference_dft(const Data& in, const std::vector<LComplex>& w, int sign) {
  // By Parseval, the mean squared magnitude of an unscaled transform's outputs equals the input's
  // sum of squares, which gives a yardstick without computing all the outputs.
  Reference ref{sample_points(in.n), {}, norm2(in)};
  for (Index k : ref.ks) ref.values.push_back(dft_at(in, w, k, sign));
  return ref;
}

// Relative error at the sampled outputs, against the size of an output.
double transform_error(const Reference& ref, const Data& out) {
  long double err = 0;
  for (size_t i = 0; i < ref.ks.size(); ++i) {
    const Index k = ref.ks[i];
    err += std::norm(LComplex(out.p[2 * k], out.p[2 * k + 1]) - ref.values[i]);
  }
  // Root mean square error over the root of scale. With 8 samples each off by 1e-12 and scale 4,
  // this is sqrt(8e-24 / 32) = 5e-13. A zero input would divide by zero, so scale has to be
  // positive.
  return static_cast<double>(std::sqrt(err / (ref.ks.size() * ref.scale)));
}

TEST(FftVectorKernel, ForwardAndInverseMatchDirectDft) {
  set_program_mode();
  for (Index n : admissible_lengths()) {
    if (n > REFERENCE_LIMIT) continue;
    const Data x = noise_data(n, static_cast<unsigned>(n));
    const std::vector<LComplex> w = unit_roots(n);
    for (int sign : {+1, -1}) {
      // Built once per sign and shared by the kernel sets, as the direct sums are the slow part.
      const Reference ref = reference_dft(x, w, sign);
      for (const NamedSet& s : kernel_sets()) {
        Data y = copy_data(x);
        s.set->vector(y.p, n, sign);
        EXPECT_LT(transform_error(ref, y), 1e-12) << s.name << " n=" << n << " sign=" << sign;
      }
    }
  }
}

// Under emulation the long lengths are sampled.
std::vector<Index> round_trip_lengths() {
  std::vector<Index> out;
  int i = 0;
  // The short-circuit advances i only for lengths above 10000 in the 32-bit build, so the first of
  // those and each fifth one after it are kept.
  for (Index n : admissible_lengths())
    if (VX_64BIT || n <= 10000 || i++ % 5 == 0) out.push_back(n);
  return out;
}

TEST(FftVectorKernel, RoundTripGivesNTimesInput) {
  set_program_mode();
  for (Index n : round_trip_lengths()) {
    const Data x = noise_data(n, static_cast<unsigned>(n) + 7);
    for (const NamedSet& s : kernel_sets()) {
      Data y = copy_data(x);
      s.set->vector(y.p, n, +1);
      s.set->vector(y.p, n, -1);
      double worst = 0;
      for (Index i = 0; i < 2 * n; ++i)
        worst = std::fmax(worst, std::fabs(y.p[i] - static_cast<double>(n) * x.p[i]));
      // Neither direction scales, so the result is n times the input; dividing by n turns the
      // error back into input units. For n = 1000, a deviation of 1e-11 counts as 1e-14.
      EXPECT_LT(worst / n, 1e-13) << s.name << " n=" << n;
    }
  }
}

TEST(FftVectorKernel, ImpulsesGiveOnesAndUnitRoots) {
  set_program_mode();
  std::vector<Index> lengths = {1, 2, 3, 12, 16, 144, 1001, 4095, 65520};
  if (VX_64BIT) lengths.push_back(720720);
  for (Index n : lengths) {
    for (const NamedSet& s : kernel_sets()) {
      Data zero = make_data(n);
      // With a lone 1 at element 0, each output is that 1 times the zeroth power of a root, so the
      // comparison can be exact.
      zero.p[0] = 1.0;
      s.set->vector(zero.p, n, +1);
      for (Index k = 0; k < n; ++k) {
        ASSERT_EQ(zero.p[2 * k], 1.0) << s.name << " n=" << n << " k=" << k;
        ASSERT_EQ(zero.p[2 * k + 1], 0.0) << s.name << " n=" << n << " k=" << k;
      }
      // Length 1 has no element 1 to hold the second impulse.
      if (n < 2) continue;
      for (int sign : {+1, -1}) {
        Data one = make_data(n);
        // This is the real part of element 1. Output k then equals the k-th unit root itself,
        // which exposes the accuracy of the kernel's factors.
        one.p[2] = 1.0;
        s.set->vector(one.p, n, sign);
        const std::vector<LComplex> roots = unit_roots(n);
        double worst = 0;
        for (Index k = 0; k < n; ++k) {
          const LComplex w = sign > 0 ? roots[k] : std::conj(roots[k]);
          worst = std::fmax(
              worst, static_cast<double>(std::abs(LComplex(one.p[2 * k], one.p[2 * k + 1]) - w)));
        }
        EXPECT_LT(worst, 1e-14) << s.name << " n=" << n << " sign=" << sign;
      }
    }
  }
}

TEST(FftVectorKernel, LengthTwoIsSumAndDifference) {
  set_program_mode();
  for (const NamedSet& s : kernel_sets()) {
    for (int sign : {+1, -1}) {
      Data d = make_data(2);
      // Elements 0.375 - 1.25i and 2.5 + 0.75i. Their sum 2.875 - 0.5i and difference -2.125 - 2i
      // are exact in binary, and the root -1 is the same for both signs, hence one set of expected
      // values.
      const double v[4] = {0.375, -1.25, 2.5, 0.75};
      for (int i = 0; i < 4; ++i) d.p[i] = v[i];
      s.set->vector(d.p, 2, sign);
      EXPECT_EQ(d.p[0], 2.875);
      EXPECT_EQ(d.p[1], -0.5);
      EXPECT_EQ(d.p[2], -2.125);
      EXPECT_EQ(d.p[3], -2.0);
    }
  }
}

// A batch of columns is transformed exactly as each column alone, whatever
// the batch size and position.
TEST(FftColumnsKernel, EqualsSeparateVectorTransforms) {
  set_program_mode();
  struct Case {
    // The batch is columns first to first + b - 1 of a matrix with stride columns, so first + b
    // must not exceed stride. {720, 40, 20, 13} transforms columns 20 to 32 of 40.
    Index rows, stride, first, b;
  };
  const Case cases[] = {{18, 18, 0, 16},   {18, 18, 16, 2}, {20, 20, 16, 4},  {144, 20, 3, 1},
                        {1001, 24, 8, 16}, {5, 5, 0, 5},    {720, 40, 20, 13}};
  for (const NamedSet& s : kernel_sets()) {
    for (const Case& c : cases) {
      for (int sign : {+1, -1}) {
        const Data m = noise_data(c.rows * c.stride, static_cast<unsigned>(c.rows));
        Data cols = copy_data(m);
        s.set->columns(cols.p + 2 * c.first, c.rows, c.b, c.stride, sign);
        for (Index col = 0; col < c.stride; ++col) {
          Data v = make_data(c.rows);
          for (Index r = 0; r < c.rows; ++r) {
            v.p[2 * r] = m.p[2 * (r * c.stride + col)];
            v.p[2 * r + 1] = m.p[2 * (r * c.stride + col) + 1];
          }
          const bool in_batch = col >= c.first && col < c.first + c.b;
          // Outside the batch v stays the original column, so the comparison below also proves
          // that neighbouring columns were left untouched.
          if (in_batch) s.set->vector(v.p, c.rows, sign);
          for (Index r = 0; r < c.rows; ++r) {
            const double* got = cols.p + 2 * (r * c.stride + col);
            // memcmp compares bits, so unlike == it tells 0.0 from -0.0.
            ASSERT_EQ(std::memcmp(got, v.p + 2 * r, 2 * sizeof(double)), 0)
                << s.name << " rows=" << c.rows << " col=" << col << " row=" << r;
          }
        }
      }
    }
  }
}

TEST(FftTwiddleKernel, MultipliesByRowFactors) {
  set_program_mode();
  struct Case {
    Index cols, rows, r;
  };
  // Rows of several blocks with a short last one (blocks of 16 to 128
  // elements as the rows grow), rows shorter than a block, and r beyond
  // cols (the step through the roots wraps a row).
  const Case cases[] = {{200, 7, 3},  {200, 200, 199}, {5, 5, 4}, {1584, 1584, 1000},
                        {2100, 5, 4}, {8200, 3, 2},    {2, 3, 1}, {7, 200, 150}};
  for (const NamedSet& s : kernel_sets()) {
    for (const Case& c : cases) {
      for (int sign : {+1, -1}) {
        const Data x = noise_data(c.cols, static_cast<unsigned>(c.cols + c.r));
        Data y = copy_data(x);
        FftTwiddleRoots roots;
        // The roots depend on the matrix shape alone; row and sign are passed to the kernel call.
        fft_twiddle_roots_init(&roots, c.cols, c.rows);
        s.set->twiddle(y.p, &roots, c.r, sign);
        // Element 0 has the factor 1, so it must come back exactly.
        EXPECT_EQ(y.p[0], x.p[0]);
        EXPECT_EQ(y.p[1], x.p[1]);
        const long double n = static_cast<long double>(c.rows) * c.cols;
        double worst = 0;
        for (Index j = 1; j < c.cols; ++j) {
          // Element j of row r is turned by r * j / (rows * cols) of a circle. For cols = rows =
          // 5, r = 4 and j = 4 that is 16/25 of a turn.
          LComplex w = std::polar(1.0L, sign * 2 * PI_L * c.r * j / n);
          LComplex want = LComplex(x.p[2 * j], x.p[2 * j + 1]) * w;
          worst = std::fmax(
              worst, static_cast<double>(std::abs(LComplex(y.p[2 * j], y.p[2 * j + 1]) - want)));
        }
        EXPECT_LT(worst, 8e-16) << s.name << " cols=" << c.cols << " r=" << c.r;
      }
    }
  }
}

// Every kernel computes in round-to-nearest whatever mode it is called in,
// and leaves round-toward-zero behind with the other control bits kept.
TEST(FftKernels, SwitchRoundingAndRestoreTowardZero) {
  // Bits 13 and 14 of MXCSR select the rounding; both clear means to nearest. The other control
  // bits stay as in PROGRAM_MXCSR.
  constexpr unsigned NEAREST = PROGRAM_MXCSR & ~0x6000u;
  constexpr unsigned STATUS_FLAGS = 0x3Fu;  // sticky exception flags
  FftTwiddleRoots roots;
  fft_twiddle_roots_init(&roots, 1001, 1001);
  for (const NamedSet& s : kernel_sets()) {
    const Data x = noise_data(1001, 5);
    Data results[2] = {copy_data(x), copy_data(x)};
    Data rows[2] = {copy_data(x), copy_data(x)};
    const unsigned modes[2] = {NEAREST, PROGRAM_MXCSR};
    for (int i = 0; i < 2; ++i) {
      _mm_setcsr(modes[i]);
      s.set->vector(results[i].p, 1001, +1);
      // Inexact arithmetic sets the sticky flags, so they are masked out before comparing.
      EXPECT_EQ(_mm_getcsr() & ~STATUS_FLAGS, PROGRAM_MXCSR) << s.name;
      // Set again because the previous kernel left round-toward-zero behind; otherwise the next
      // one would never be entered in the nearest mode.
      _mm_setcsr(modes[i]);
      // 77 rows of 13 columns cover the same 1001 elements, so this runs on the whole output of
      // the vector call.
      s.set->columns(results[i].p, 77, 13, 13, -1);
      EXPECT_EQ(_mm_getcsr() & ~STATUS_FLAGS, PROGRAM_MXCSR) << s.name;
      _mm_setcsr(modes[i]);
      s.set->twiddle(rows[i].p, &roots, 500, +1);
      EXPECT_EQ(_mm_getcsr() & ~STATUS_FLAGS, PROGRAM_MXCSR) << s.name;
    }
    // The two buffers differ only in the mode at entry, so equal bits show that it has no
    // influence.
    EXPECT_TRUE(same_bits(results[0], results[1])) << s.name;
    EXPECT_TRUE(same_bits(rows[0], rows[1])) << s.name;
  }
}

// Each pass run as ranges of its modules, cut where the rotation of the
// inputs is not back at its start and taken last first, as two threads may
// take them, gives the vector transform bit for bit, and leaves the
// program's rounding in place.
TEST(FftVectorPassKernel, RangesOfModulesGiveTheVectorTransform) {
  set_program_mode();
  const Index lengths[] = {16, 90, 1001, 5005, 65520};
  for (const NamedSet& s : kernel_sets()) {
    for (Index n : lengths) {
      for (int direction : {+1, -1}) {
        const Data x = noise_data(n, static_cast<unsigned>(n) + 3);
        Data whole = copy_data(x), parts = copy_data(x);
        s.set->vector(whole.p, n, direction);
        int factors[FFT_RADIX_COUNT];
        const int passes = fft_vector_factors(n, factors);
        // Passes run in factor order, and all ranges of one finish before the next starts, since
        // it works on their results.
        for (int i = 0; i < passes; ++i) {
          const Index m = n / factors[i];
          // Descending cut points, each neighbouring pair giving one range. For m = 10 they are
          // 10, 6, 3, 1, 0, so modules 6-9, 3-5, 1-2 and 0 are run in that order. Small m repeats
          // a cut, and the test below skips the empty range: m = 1 leaves just module 0.
          const Index cuts[] = {m, m / 2 + 1, m / 3, m / 7, 0};
          for (int c = 0; c + 1 < 5; ++c) {
            if (cuts[c + 1] < cuts[c])
              s.set->vector_pass(parts.p, n, factors[i], cuts[c + 1], cuts[c], direction);
          }
          EXPECT_EQ(_mm_getcsr() & ~0x3Fu, PROGRAM_MXCSR) << s.name;
        }
        EXPECT_TRUE(same_bits(whole, parts)) << s.name << " n=" << n << " dir " << direction;
      }
    }
  }
}

TEST(FftKernels, SetsGiveIdenticalBits) {
  // This test calls the SSE3 set directly, so it cannot run without it.
  if (!fft_cpu_has_sse3()) GTEST_SKIP() << "no SSE3";
  set_program_mode();
  std::vector<Index> lengths = {2, 3, 4, 5, 7, 8, 9, 11, 13, 16, 144, 720, 1001, 4095, 65520};
  if (VX_64BIT) lengths.push_back(720720);
  for (Index n : lengths) {
    const Data x = noise_data(n, static_cast<unsigned>(n) + 11);
    Data a = copy_data(x), b = copy_data(x);
    FFT_KERNELS_SSE2.vector(a.p, n, +1);
    FFT_KERNELS_SSE3.vector(b.p, n, +1);
    EXPECT_TRUE(same_bits(a, b)) << "vector n=" << n;
    FftTwiddleRoots roots;
    fft_twiddle_roots_init(&roots, n, 1584);
    // Twiddle and columns continue on the previous outputs, so a difference in an earlier step
    // carries into the later checks.
    FFT_KERNELS_SSE2.twiddle(a.p, &roots, 1583, -1);
    FFT_KERNELS_SSE3.twiddle(b.p, &roots, 1583, -1);
    EXPECT_TRUE(same_bits(a, b)) << "twiddle n=" << n;
    // The data is viewed as n / 16 rows of 16 columns, which needs n divisible by 16; 720 gives 45
    // rows.
    if (n % 16 == 0) {
      FFT_KERNELS_SSE2.columns(a.p, n / 16, 16, 16, -1);
      FFT_KERNELS_SSE3.columns(b.p, n / 16, 16, 16, -1);
      EXPECT_TRUE(same_bits(a, b)) << "columns n=" << n;
    }
  }
}

}  // namespace
