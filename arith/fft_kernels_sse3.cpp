// The SSE3 kernel set: constants broadcast by the load-and-duplicate.
#include <pmmintrin.h>

#include "arith/fft_kernels_impl.h"

namespace {

// Passes its own loader to the shared templates, which makes these instantiations distinct from
// those of another loader; the four functions are plain forwarders.
struct LoadSse3 {
  // Reads just the 8 bytes at p into both lanes, so p needs no 16-byte alignment.
  static inline __m128d dup(const double* p) { return _mm_loaddup_pd(p); }
};

}  // namespace

void fft_pfa_vector_sse3(double* data, Index n, Index direction) {
  fft_vector_impl<LoadSse3>(data, n, direction);
}

void fft_pfa_vector_pass_sse3(double* data, Index n, Index p, Index first, Index end,
                              Index direction) {
  fft_vector_pass_impl<LoadSse3>(data, n, p, first, end, direction);
}

void fft_pfa_columns_sse3(double* data, Index n, Index b, Index stride, Index direction) {
  fft_columns_impl<LoadSse3>(data, n, b, stride, direction);
}

void fft_twiddle_row_sse3(double* row, const FftTwiddleRoots* roots, Index r, Index direction) {
  // As the row's roots are dereferenced, null is not allowed.
  fft_twiddle_impl<LoadSse3>(row, *roots, r, direction);
}
