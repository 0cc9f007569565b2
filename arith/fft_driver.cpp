#include "arith/fft_driver.h"

#include <emmintrin.h>

#include <atomic>

#include "arith/fft_config.h"
#include "arith/fft_pointwise.h"
#include "arith/fft_sizes.h"
#include "platform/mem_ops.h"
#include "platform/sys_thread.h"

namespace {

enum class Phase { COLUMNS, ROWS };

double* range_start(double* data, Phase phase, Index first, Index cols) {
  return data + 2 * (phase == Phase::COLUMNS ? first : first * cols);
}

// Runs one phase over the whole matrix; with threads allowed and a side
// above the batch, a worker takes the first half. A worker that cannot
// start leaves its half to the calling thread, never untransformed.
void run_phase(Phase phase, double* data, Index side, Index direction, Index zero_rows_from,
               const FftTwiddleRoots* roots) {
  SysThreadFn body = phase == Phase::COLUMNS ? fft_columns_worker : fft_rows_worker;
  if (!g_fft_multithread || side <= FFT_COLUMN_BATCH) {
    FftWorkRange all = {data, 0, side, side, side, direction, zero_rows_from, roots};
    body(&all);
    return;
  }
  const Index half = side / 2;
  FftWorkRange low = {data, 0, half, side, side, direction, zero_rows_from, roots};
  FftWorkRange high = {range_start(data, phase, half, side), half, side, side, side, direction,
                       zero_rows_from, roots};
  SysThread* worker = sys_thread_start(body, &low);
  body(&high);
  sys_thread_finish(worker, body, &low);
}

// A 1-D transform shared with one worker that walks the passes beside the
// calling thread. Each pass is cut into pieces, ranges of its modules;
// either thread takes the next piece, and the first piece of a pass waits
// until every piece of the pass before is done. A worker that starts late
// or is held up thus leaves its share to the calling thread rather than
// stalling it. Ranges of modules touch disjoint elements, so the values do
// not depend on which thread computes a piece.
struct VectorJob {
  FftVectorPassFn pass;
  double* data;
  Index n, direction;
  int factors[FFT_RADIX_COUNT];
  Index pieces;                // over all passes
  std::atomic<Index> next{0};  // the piece to take next
  std::atomic<Index> done{0};  // pieces finished
};

void wait_for_pieces(const VectorJob& j, Index count) {
  while (j.done.load(std::memory_order_acquire) < count) _mm_pause();
}

int vector_pieces_worker(void* arg) {
  VectorJob& j = *static_cast<VectorJob*>(arg);
  for (;;) {
    const Index g = j.next.fetch_add(1, std::memory_order_relaxed);
    if (g >= j.pieces) return 0;
    const Index pass = g / FFT_VECTOR_PIECES, piece = g % FFT_VECTOR_PIECES;
    wait_for_pieces(j, pass * FFT_VECTOR_PIECES);
    const int p = j.factors[pass];
    const Index m = j.n / p;
    j.pass(j.data, j.n, p, m * piece / FFT_VECTOR_PIECES, m * (piece + 1) / FFT_VECTOR_PIECES,
           j.direction);
    j.done.fetch_add(1, std::memory_order_release);
  }
}

void vector_transform(double* data, Index n, Index direction) {
  if (!fft_vector_uses_worker(n)) {
    g_fft_kernels.vector(data, n, direction);
    return;
  }
  VectorJob job;
  job.pass = g_fft_kernels.vector_pass;
  job.data = data;
  job.n = n;
  job.direction = direction;
  job.pieces = fft_vector_factors(n, job.factors) * FFT_VECTOR_PIECES;
  SysThread* worker = sys_thread_start(vector_pieces_worker, &job);
  vector_pieces_worker(&job);
  wait_for_pieces(job, job.pieces);
  sys_thread_join(worker);
}

}  // namespace

namespace {

void clear_rows(double* p, const FftWorkRange& r, Index b) {
  const __m128d zero = _mm_setzero_pd();
  for (Index row = r.zero_rows_from; row < r.rows; ++row) {
    double* e = p + 2 * row * r.cols;
    for (Index k = 0; k < b; ++k) _mm_store_pd(e + 2 * k, zero);
  }
}

}  // namespace

int fft_columns_worker(void* arg) {
  const FftWorkRange& r = *static_cast<const FftWorkRange*>(arg);
  double* p = r.data;
  for (Index c = r.first; c < r.end; c += FFT_COLUMN_BATCH) {
    const Index b = r.end - c < FFT_COLUMN_BATCH ? r.end - c : FFT_COLUMN_BATCH;
    clear_rows(p, r, b);
    g_fft_kernels.columns(p, r.rows, b, r.cols, r.direction);
    p += 2 * b;
  }
  return 0;
}

// Row 0's twiddle factors are all 1. Forward: twiddle, then the row
// transform while the row is still in the cache; inverse: the reverse.
int fft_rows_worker(void* arg) {
  const FftWorkRange& r = *static_cast<const FftWorkRange*>(arg);
  double* p = r.data;
  Index row = r.first;
  if (row == 0) {
    g_fft_kernels.vector(p, r.cols, r.direction);
    p += 2 * r.cols;
    row = 1;
  }
  for (; row < r.end; ++row, p += 2 * r.cols) {
    if (r.direction > 0) {
      g_fft_kernels.twiddle(p, r.roots, row, r.direction);
      g_fft_kernels.vector(p, r.cols, r.direction);
    } else {
      g_fft_kernels.vector(p, r.cols, r.direction);
      g_fft_kernels.twiddle(p, r.roots, row, r.direction);
    }
  }
  return 0;
}

bool fft_vector_uses_worker(Index n) { return g_fft_multithread && n >= FFT_VECTOR_SHARED_MIN; }

void fft_forward_transform(double* data, Index index) {
  Index cols, rows;
  fft_shape(index, &cols, &rows);
  fft_forward_filled(data, index, 2 * cols * rows);
}

void fft_forward_filled(double* data, Index index, Index filled) {
  Index cols, rows;
  fft_shape(index, &cols, &rows);
  const Index reals = 2 * cols * rows;
  if (rows == 1) {
    mem_fill(data + filled, 0, 8 * static_cast<UIndex>(reals - filled));
    vector_transform(data, cols, +1);
    return;
  }
  const Index row_reals = 2 * cols;
  const Index zero_rows_from = (filled + row_reals - 1) / row_reals;
  mem_fill(data + filled, 0, 8 * static_cast<UIndex>(zero_rows_from * row_reals - filled));
  const FftTwiddleRoots* roots = fft_twiddle_roots_of(index);
  run_phase(Phase::COLUMNS, data, cols, +1, zero_rows_from, roots);
  run_phase(Phase::ROWS, data, cols, +1, rows, roots);
}

void fft_inverse_transform(double* data, Index index) {
  Index cols, rows;
  fft_shape(index, &cols, &rows);
  if (rows == 1) {
    vector_transform(data, cols, -1);
    return;
  }
  const FftTwiddleRoots* roots = fft_twiddle_roots_of(index);
  run_phase(Phase::ROWS, data, cols, -1, rows, roots);
  run_phase(Phase::COLUMNS, data, cols, -1, rows, roots);
}

namespace {

struct InverseRows {
  double* data;
  Index cols, rows;
  const FftTwiddleRoots* roots;
};

void inverse_row(const InverseRows& t, Index r) {
  double* p = t.data + 2 * r * t.cols;
  g_fft_kernels.vector(p, t.cols, -1);
  if (r != 0) g_fft_kernels.twiddle(p, t.roots, r, -1);
}

void inverse_row_pair(void* arg, Index r) {
  const InverseRows& t = *static_cast<const InverseRows*>(arg);
  inverse_row(t, r);
  if (r != 0 && t.rows - r != r) inverse_row(t, t.rows - r);
}

}  // namespace

// A 2-D product runs the inverse's row phase inside the pointwise walk:
// each pair of rows is transformed back while the walk has it in the
// cache, instead of in a pass of its own over the whole matrix.
void fft_pointwise_inverse(double* out, const double* a, const double* b, Index index) {
  Index cols, rows;
  fft_shape(index, &cols, &rows);
  if (rows == 1) {
    fft_pointwise_dispatch(out, a, b, index);
    fft_inverse_transform(out, index);
    return;
  }
  InverseRows rows_back = {out, cols, rows, fft_twiddle_roots_of(index)};
  fft_pointwise_2d_rows_done(out, a, b, cols * rows, cols, inverse_row_pair, &rows_back);
  run_phase(Phase::COLUMNS, out, cols, -1, rows, rows_back.roots);
}

void fft_pointwise_dispatch(double* out, const double* a, const double* b, Index index) {
  Index cols, rows;
  fft_shape(index, &cols, &rows);
  if (rows == 1) {
    g_fft_kernels.pointwise_1d(out, a, b, cols);
  } else {
    g_fft_kernels.pointwise_2d(out, a, b, cols * rows, cols);
  }
}
