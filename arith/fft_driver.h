// One forward or inverse transform of an FFT size in place, and the
// pointwise product between them. A 1-D size is one vector transform; a
// 2-D size S x S goes by the four-step method (columns, twiddles, rows) and
// leaves its result transposed: X[k] at (k mod S)*S + k/S. The inverse
// takes that order and returns N times the input in natural order.
#pragma once

#include "arith/fft_twiddle_roots.h"
#include "platform/sys_types.h"

// Adjacent columns transformed together, and the side above which a
// phase is split between the calling thread and one worker.
constexpr Index FFT_COLUMN_BATCH = 16;

// The 1-D length from which a worker thread shares the passes of a
// transform, and the pieces each pass is cut into for the two threads.
// Every pass moves about half of the elements from one core's cache to
// the other's. Measured with parked workers: from 144144 elements up the
// transforms gain (12.4 to 7.6 ns per element at 360360, 16.8 to 7.4 at
// 720720; 11.0 to 9.3 at 144144, though 180180 lost a little), and the
// 10mi pi run went from 4.27 to 4.18 s against a start at 240240; 80080
// and shorter lose.
constexpr Index FFT_VECTOR_SHARED_MIN = 144144;
constexpr Index FFT_VECTOR_PIECES = 4;

// The half of a 2-D phase that a worker thread takes.
struct FftWorkRange {
  double* data;  // first column, or first row, of the range
  Index first, end;
  Index cols, rows;
  Index direction;
  Index zero_rows_from;          // forward columns: rows from here on are cleared first
  const FftTwiddleRoots* roots;  // of the matrix, for the row phase
};

// The transforms; index is an FFT index, data are N complex doubles,
// 16-byte aligned.
void fft_forward_transform(double* data, Index index);
void fft_inverse_transform(double* data, Index index);
// The forward transform of data whose doubles from `filled` on are zeros
// the caller has not written. A 2-D size clears its zero rows a column
// batch at a time, just before the columns kernel reads them, so the
// zeros never make a trip through memory of their own.
void fft_forward_filled(double* data, Index index, Index filled);
// fft_pointwise and then fft_inverse on out, with the same values.
void fft_pointwise_inverse(double* out, const double* a, const double* b, Index index);
// out may be a or b; a == b is a square.
void fft_pointwise_dispatch(double* out, const double* a, const double* b, Index index);

// Public entries: a whole transform each way and the pointwise product
// (a product goes through the two fused forms above). Inline, so that
// they cost no call of their own.
inline void fft_forward(double* data, Index index) { fft_forward_transform(data, index); }
inline void fft_inverse(double* data, Index index) { fft_inverse_transform(data, index); }
inline void fft_pointwise(double* out, const double* a, const double* b, Index index) {
  fft_pointwise_dispatch(out, a, b, index);
}

// True when a worker thread shares the 1-D transform of n elements.
bool fft_vector_uses_worker(Index n);

// Thread bodies over an FftWorkRange; both return 0.
int fft_columns_worker(void* range);
int fft_rows_worker(void* range);
