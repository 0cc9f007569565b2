// Roots of unity for the four-step twiddles of a rows x cols matrix
// (N = rows*cols). The factor of row r, element j is e^(2*pi*i*k/N) with
// k = r*j mod N = hi*cols + lo, the product of two entries: coarse[hi] =
// e^(2*pi*i*hi/rows) and fine[lo] = e^(2*pi*i*lo/N). Each entry is the
// correctly rounded value of its exact angle, so a factor built from them
// carries none of the error that a rounded angle times j would.
#pragma once

#include <vector>

#include "platform/sys_types.h"

struct FftTwiddleRoots {
  Index cols = 0, rows = 0;
  std::vector<double> fine;    // cols complex values, real part first
  std::vector<double> coarse;  // rows complex values
};

// Fills roots for a rows x cols matrix, in any rounding mode.
void fft_twiddle_roots_init(FftTwiddleRoots* roots, Index cols, Index rows);

// The roots of a 2-D FFT index, built on its first use and kept. Safe to
// call from several threads: the first caller of an index builds its roots
// under a lock, and no caller sees them before they are complete.
const FftTwiddleRoots* fft_twiddle_roots_of(Index index);
