// The FFT kernels compute with rounding to nearest; the rest of the program
// runs with rounding toward zero. Each kernel sets nearest on entry and
// leaves toward zero behind on exit, on the thread that ran it, whatever
// the mode was before: a caller that wants nearest afterwards sets it
// again. Only the SSE rounding-control field changes; the other bits stay
// as they are.
#pragma once

#include <xmmintrin.h>

constexpr unsigned FFT_MXCSR_ROUNDING = 0x6000u;
constexpr unsigned FFT_MXCSR_TOWARD_ZERO = 0x6000u;

static inline void fft_round_nearest() { _mm_setcsr(_mm_getcsr() & ~FFT_MXCSR_ROUNDING); }

static inline void fft_round_toward_zero() {
  _mm_setcsr((_mm_getcsr() & ~FFT_MXCSR_ROUNDING) | FFT_MXCSR_TOWARD_ZERO);
}
