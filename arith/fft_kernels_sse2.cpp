// The SSE2 kernel set: constants broadcast by a load and an unpack.
#include <emmintrin.h>

#include "arith/fft_kernels_impl.h"

namespace {

// Instantiates the shared kernel templates with a loader type; the four functions only forward
// their arguments, so the transform arithmetic stays in the templates.
struct LoadSse2 {
  static inline __m128d dup(const double* p) {
    __m128d v = _mm_load_sd(p);
    // The load zeroes the upper lane, so {x, 0} unpacked with itself gives {x, x}.
    return _mm_unpacklo_pd(v, v);
  }
};

}  // namespace

void fft_pfa_vector_sse2(double* data, Index n, Index direction) {
  fft_vector_impl<LoadSse2>(data, n, direction);
}

void fft_pfa_vector_pass_sse2(double* data, Index n, Index p, Index first, Index end,
                              Index direction) {
  fft_vector_pass_impl<LoadSse2>(data, n, p, first, end, direction);
}

void fft_pfa_columns_sse2(double* data, Index n, Index b, Index stride, Index direction) {
  fft_columns_impl<LoadSse2>(data, n, b, stride, direction);
}

void fft_twiddle_row_sse2(double* row, const FftTwiddleRoots* roots, Index r, Index direction) {
  // The pointer is dereferenced here, so roots must not be null.
  fft_twiddle_impl<LoadSse2>(row, *roots, r, direction);
}
