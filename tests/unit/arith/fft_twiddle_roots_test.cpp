#include "arith/fft_twiddle_roots.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfenv>
#include <cstring>

#include "arith/fft_sizes.h"

namespace {

constexpr unsigned MXCSR_BASE = 0x1F80u;  // exceptions masked
constexpr unsigned MXCSR_ROUNDING = 0x6000u;

bool same_roots(const FftTwiddleRoots& a, const FftTwiddleRoots& b) {
  return a.cols == b.cols && a.rows == b.rows && a.fine.size() == b.fine.size() &&
         a.coarse.size() == b.coarse.size() &&
         std::memcmp(a.fine.data(), b.fine.data(), 8 * a.fine.size()) == 0 &&
         std::memcmp(a.coarse.data(), b.coarse.data(), 8 * a.coarse.size()) == 0;
}

// The roots are rounded to nearest whatever the modes of the two units,
// which come back as they were, also when they differ (the kernels' tests
// set only the SSE mode; the program sets both).
TEST(FftTwiddleRoots, SameInAnyModeAndModesKept) {
  std::fesetround(FE_TONEAREST);
  FftTwiddleRoots want;
  fft_twiddle_roots_init(&want, 504, 504);
  ASSERT_EQ(want.fine.size(), 2u * 504);
  EXPECT_EQ(want.fine[0], 1.0);
  EXPECT_EQ(want.fine[1], 0.0);
  for (int x87 : {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD}) {
    for (unsigned sse : {0x0000u, 0x6000u, 0x2000u}) {
      std::fesetround(x87);
      _mm_setcsr(MXCSR_BASE | sse);
      FftTwiddleRoots got;
      fft_twiddle_roots_init(&got, 504, 504);
      EXPECT_EQ(std::fegetround(), x87);
      EXPECT_EQ(_mm_getcsr() & MXCSR_ROUNDING, sse);
      EXPECT_TRUE(same_roots(got, want)) << "x87 " << x87 << " sse " << sse;
    }
  }
  std::fesetround(FE_TONEAREST);
  _mm_setcsr(MXCSR_BASE);
}

TEST(FftTwiddleRoots, OfAnIndexMadeOnceForItsShape) {
  Index index = 0;
  while (!(FFT_SIZES[index] & FFT_SIZE_2D)) ++index;
  Index cols, rows;
  fft_shape(index, &cols, &rows);
  const FftTwiddleRoots* first = fft_twiddle_roots_of(index);
  EXPECT_EQ(fft_twiddle_roots_of(index), first);
  FftTwiddleRoots want;
  fft_twiddle_roots_init(&want, cols, rows);
  EXPECT_TRUE(same_roots(*first, want));
}

}  // namespace
