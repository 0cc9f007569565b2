#include "arith/fft_twiddle_roots.h"

#include <xmmintrin.h>

#include <atomic>
#include <cfenv>
#include <cmath>

#include "arith/fft_sizes.h"
#include "platform/sys_lock.h"

namespace {

constexpr long double TWO_PI_L = 6.283185307179586476925286766559005768L;

FftTwiddleRoots g_fft_twiddle_roots[FFT_SIZE_COUNT];
// A table is published once complete: two threads may ask for one shape.
std::atomic<bool> g_fft_twiddle_ready[FFT_SIZE_COUNT];
SysLock g_fft_twiddle_lock;

// e^(2*pi*i*k/n) for k < count, the angle taken in long double.
void fill_roots(std::vector<double>& out, Index count, long double n) {
  out.resize(2 * static_cast<size_t>(count));
  for (Index k = 0; k < count; ++k) {
    const long double a = TWO_PI_L * static_cast<long double>(k) / n;
    out[2 * k] = static_cast<double>(std::cos(a));
    out[2 * k + 1] = static_cast<double>(std::sin(a));
  }
}

}  // namespace

// Both units round to nearest meanwhile; then each gets its own mode back,
// since the two may differ (the kernels switch only the SSE unit).
void fft_twiddle_roots_init(FftTwiddleRoots* roots, Index cols, Index rows) {
  std::fenv_t env;
  std::fegetenv(&env);
  const unsigned mxcsr = _mm_getcsr();
  std::fesetround(FE_TONEAREST);
  roots->cols = cols;
  roots->rows = rows;
  fill_roots(roots->fine, cols, static_cast<long double>(cols) * static_cast<long double>(rows));
  fill_roots(roots->coarse, rows, static_cast<long double>(rows));
  std::fesetenv(&env);
  _mm_setcsr(mxcsr);
}

const FftTwiddleRoots* fft_twiddle_roots_of(Index index) {
  FftTwiddleRoots& roots = g_fft_twiddle_roots[index];
  if (g_fft_twiddle_ready[index].load(std::memory_order_acquire)) return &roots;
  const SysLockHold hold(&g_fft_twiddle_lock);
  if (!g_fft_twiddle_ready[index].load(std::memory_order_relaxed)) {
    Index cols, rows;
    fft_shape(index, &cols, &rows);
    fft_twiddle_roots_init(&roots, cols, rows);
    g_fft_twiddle_ready[index].store(true, std::memory_order_release);
  }
  return &roots;
}
