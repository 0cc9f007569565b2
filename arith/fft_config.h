// Choice of the FFT kernel set and of the second thread, made once at start.
#pragma once

#include "arith/fft_kernels.h"

extern const FftKernels FFT_KERNELS_SSE2;
extern const FftKernels FFT_KERNELS_SSE3;

// The set in use (SSE2 until configured) and whether the drivers may give
// half of a transform phase to a worker thread (off until configured).
// The switch belongs to each thread: a worker that runs a whole series
// range of its own, or half of a transform, starts with it off.
extern FftKernels g_fft_kernels;
extern thread_local int g_fft_multithread;

// Public set-up, called once by each main before any multiplication.
void fft_configure(int use_sse3, int multithread);

// Stores the thread switch and picks the set; the SSE3 set only when the
// processor has SSE3, whatever the caller asks.
void fft_select_kernels(int use_sse3, int multithread);

// Whether the processor executes SSE3 instructions.
int fft_cpu_has_sse3();
