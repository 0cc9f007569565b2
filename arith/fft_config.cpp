/*
 * Binds the SSE2 and SSE3 kernel functions into two constant tables and keeps the table that the
 * transform code calls through. The active table is one global shared by the whole process, while
 * the threading switch is a thread-local value. Configuration overwrites both, so it has to finish
 * before another thread starts reading the table.
 */
#include "arith/fft_config.h"

#include "arith/fft_pointwise.h"
#include "platform/sys_cpu.h"

namespace {

// Constant-initialised, so the set is valid before any other start-up code.
constexpr FftKernels KERNELS_SSE2 = {fft_pfa_vector_sse2, fft_pfa_columns_sse2,
                                     fft_twiddle_row_sse2, fft_pointwise_1d_sse2,
                                     fft_pointwise_2d_sse2, fft_pfa_vector_pass_sse2};
// The initialisers are positional and must follow the member order of FftKernels, where
// vector_pass comes last. The vector, 1-D pointwise and 2-D pointwise members have distinct
// signatures from their neighbours, so most swaps fail to compile.
constexpr FftKernels KERNELS_SSE3 = {fft_pfa_vector_sse3, fft_pfa_columns_sse3,
                                     fft_twiddle_row_sse3, fft_pointwise_1d_sse3,
                                     fft_pointwise_2d_sse3, fft_pfa_vector_pass_sse3};

}  // namespace

// The extern declarations in the header give these const objects external linkage; a
// namespace-scope const would otherwise be local to this source.
const FftKernels FFT_KERNELS_SSE2 = KERNELS_SSE2;
const FftKernels FFT_KERNELS_SSE3 = KERNELS_SSE3;
// Copied from the constexpr set rather than from FFT_KERNELS_SSE2, because the members of a merely
// const struct cannot be read in a constant expression. Start-up code that transforms before
// configuration therefore finds valid pointers.
FftKernels g_fft_kernels = KERNELS_SSE2;
thread_local int g_fft_multithread = 0;

int fft_cpu_has_sse3() { return (sys_cpu_features() & CPU_FEATURE_SSE3) != 0; }

// Only the calling thread's switch changes; threads that already exist or start later keep their
// own value. The kernel table is a plain struct of six pointers assigned without synchronisation,
// so no transform may run on another thread during this call.
void fft_select_kernels(int use_sse3, int multithread) {
  g_fft_multithread = multithread;
  // The processor is queried only when SSE3 is requested. A request on a processor without it
  // falls back silently to SSE2, which costs speed but not accuracy, since both sets compute
  // identical values.
  g_fft_kernels = use_sse3 && fft_cpu_has_sse3() ? FFT_KERNELS_SSE3 : FFT_KERNELS_SSE2;
}

void fft_configure(int use_sse3, int multithread) { fft_select_kernels(use_sse3, multithread); }
