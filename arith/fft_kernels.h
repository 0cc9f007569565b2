// Transform kernels of the FFT engine. Two sets compute identical values:
// one with SSE2 only, one that broadcasts its constants with the SSE3
// load-and-duplicate; the engine picks one set at start.
#pragma once

#include <cstdint>

#include "arith/fft_twiddle_roots.h"
#include "platform/sys_types.h"

// Complex data are interleaved doubles (real part first), 16-byte aligned,
// transformed in place. direction >= 0 is the forward transform (exponent
// sign +1), direction < 0 the inverse; no kernel scales.
using FftVectorFn = void (*)(double* data, Index n, Index direction);
using FftVectorPassFn = void (*)(double* data, Index n, Index p, Index first, Index end,
                                 Index direction);
using FftColumnsFn = void (*)(double* data, Index n, Index b, Index stride, Index direction);
using FftTwiddleFn = void (*)(double* row, const FftTwiddleRoots* roots, Index r, Index direction);
using FftPointwise1dFn = void (*)(double* out, const double* a, const double* b, Index n);
using FftPointwise2dFn = void (*)(double* out, const double* a, const double* b, Index n, Index s);

struct FftKernels {
  FftVectorFn vector;
  FftColumnsFn columns;
  FftTwiddleFn twiddle;
  FftPointwise1dFn pointwise_1d;
  FftPointwise2dFn pointwise_2d;
  FftVectorPassFn vector_pass;
};

// Transform factors in the order the kernels try them.
constexpr int FFT_RADIX_COUNT = 10;
constexpr std::int16_t FFT_RADICES[FFT_RADIX_COUNT] = {16, 13, 11, 9, 8, 7, 5, 4, 3, 2};

// The factors of an admissible length n in the order of its passes (one
// pass per factor, n/p modules each); returns their count.
inline int fft_vector_factors(Index n, int factors[FFT_RADIX_COUNT]) {
  int count = 0;
  Index rem = n;
  for (int i = 0; i < FFT_RADIX_COUNT; ++i) {
    if (rem % FFT_RADICES[i] != 0) continue;
    rem /= FFT_RADICES[i];
    factors[count++] = FFT_RADICES[i];
  }
  return count;
}

// Per factor p (index p): p - 1 rows of FFT_MODULE_WIDTH[p] correctly
// rounded constants, row q' - 1 for the rotation q' (angle 2*pi*q'/p).
constexpr int FFT_MODULE_MAX = 16;
extern const double* const FFT_MODULE_CONSTANTS[FFT_MODULE_MAX + 1];
extern const int FFT_MODULE_WIDTH[FFT_MODULE_MAX + 1];

// Self-sorting prime-factor transform of n values in natural order.
void fft_pfa_vector_sse2(double* data, Index n, Index direction);
void fft_pfa_vector_sse3(double* data, Index n, Index direction);

// Modules first .. end - 1 of the pass of factor p of that transform. The
// passes in the order fft_vector_factors gives, each over all its n/p
// modules and each after the whole of the one before, make the vector
// transform.
void fft_pfa_vector_pass_sse2(double* data, Index n, Index p, Index first, Index end,
                              Index direction);
void fft_pfa_vector_pass_sse3(double* data, Index n, Index p, Index first, Index end,
                              Index direction);

// The vector transform applied to b <= 16 adjacent columns of n rows whose
// starts lie stride complex values apart; data points at row 0.
void fft_pfa_columns_sse2(double* data, Index n, Index b, Index stride, Index direction);
void fft_pfa_columns_sse3(double* data, Index n, Index b, Index stride, Index direction);

// Multiplies element j = 1 .. cols - 1 of row r of a rows x cols matrix by
// e^(+2*pi*i*r*j/(rows*cols)), or by its conjugate for the inverse; roots
// are those of the matrix shape.
void fft_twiddle_row_sse2(double* row, const FftTwiddleRoots* roots, Index r, Index direction);
void fft_twiddle_row_sse3(double* row, const FftTwiddleRoots* roots, Index r, Index direction);
