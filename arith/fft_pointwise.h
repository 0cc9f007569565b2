// Pointwise products of two forward transforms of packed real sequences.
// A real sequence r[0 .. 2N-1] is packed as z[n] = r[2n] + i*r[2n+1]; the
// product, transformed back by the unnormalised inverse, is the packed
// cyclic convolution of the two real sequences (the 1/N is applied here).
// out may be a or b; a == b is a square and reads one operand.
#pragma once

#include "platform/sys_types.h"

// 1-D sizes from this many complex elements on give the lower half of
// their pairs to a worker (when threads are allowed). The split saves
// about 0.5 to 1.4 ns per element; below 240240 elements the transforms
// run on the calling thread alone, so the worker has to be created or
// woken from its sleep when parked, 60 to 130 us, which the smaller sizes
// do not win back (a parked worker still spinning starts in about a
// microsecond: then the split would pay from some 4000 elements). 2-D
// sizes split as their transforms' phases do.
constexpr Index FFT_POINTWISE_SPLIT_MIN = 80000;

// Transforms in natural order.
void fft_pointwise_1d_sse2(double* out, const double* a, const double* b, Index n);
void fft_pointwise_1d_sse3(double* out, const double* a, const double* b, Index n);

// Transforms of a 2-D size n = s*s in the transposed order of the four-step
// method: logical k at (k*s) mod (n - 1), k = n - 1 at n - 1.
void fft_pointwise_2d_sse2(double* out, const double* a, const double* b, Index n, Index s);
void fft_pointwise_2d_sse3(double* out, const double* a, const double* b, Index n, Index s);

// Called with row r when rows r and S - r of the output hold their final
// products (once per pair; r = 0 and r = S/2 are their own partners).
using FftRowsDoneFn = void (*)(void* arg, Index r);

// The 2-D product of either kernel set, handing each pair of finished
// rows to done while they are still in the cache. done may run on a
// worker thread, for pairs that thread walked.
void fft_pointwise_2d_rows_done(double* out, const double* a, const double* b, Index n, Index s,
                                FftRowsDoneFn done, void* done_arg);
