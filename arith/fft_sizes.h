// The transform lengths of the FFT engine and the subset the training data
// enables. Positions in FFT_SIZES (FFT indexes) are stored in settings
// files, so the table never changes.
#pragma once

#include <cstdint>

#include "arith/train_data.h"
#include "platform/sys_types.h"

// Top bit of an entry: a 2-D size S*S, transformed as an S x S matrix.
constexpr UIndex FFT_SIZE_2D = UIndex(1) << (8 * sizeof(UIndex) - 1);

// Complex lengths N in increasing order, with the 2-D bit.
extern const UIndex (&FFT_SIZES)[FFT_SIZE_COUNT];

// One enabled size: its reals (2N) and its FFT index.
struct FftSizeEntry {
  Index reals;
  std::int16_t index;
};

// Enabled sizes in increasing order; positions 0 .. g_fft_enabled_count - 1
// are in use.
extern FftSizeEntry g_fft_enabled[FFT_SIZE_COUNT];
extern Index g_fft_enabled_count;

// N of entry i without the 2-D bit; FFT_SIZE_COUNT for i < 0, the last
// entry for i past the end.
Index fft_size_at(Index i);

// cols x rows of an FFT index: N x 1 for a 1-D size, S x S for a 2-D size.
// Either pointer may be null. Returns index.
Index fft_shape(Index index, Index* cols, Index* rows);

// A hand-edited mask may leave its sizes far apart: a product just beyond
// a size would then be transformed at the next one, at a length out of all
// proportion to it. The sizes in use end before the first that is at least
// FFT_SIZE_STEP_MAX times the one before it; longer products are split down
// to the sizes kept.
constexpr Index FFT_SIZE_STEP_MAX = 8;
// Products up to the smallest size in use run the schoolbook rows, so that
// size must stay small.
constexpr Index FFT_FIRST_SIZE_MAX = 4096;

// Enables the sizes whose mask bits the record sets among the first
// FFT_SIZE_COUNT, at most its count of them, up to the first wide step; a
// null record, a count of 0 or a smallest size beyond FFT_FIRST_SIZE_MAX
// enables every size.
void fft_enable_sizes(const TrainData* record);

// Enabled position of the smallest enabled size with at least that many
// reals; the last position when none is that large.
Index fft_find_size(Index reals);
