// The multiplication layer's set-up for a run and the choice of method for
// every product: schoolbook below the crossover, one FFT up to the longest
// product an FFT holds, Karatsuba above it or when memory is short.
#pragma once

#include "arith/train_data.h"
#include "platform/mem_manager.h"
#include "platform/sys_types.h"

// Sets the number layer and the multiplication up for a run of `digits`
// working digits; bit 0 of nocache keeps the transform cache unused.
void mul_init(Index base, Index digits, Index cache_digits, Index nocache, const TrainData* train);
void mul_shutdown();
// The longest FFT product, as a share of the product of two numbers of
// the working length. The products above it, those of the top levels of
// a series and of the final steps, go by Karatsuba into three FFT products
// of half their length: their two transform buffers of the full length
// set the peak memory of a run, 2 bytes per digit each at 4 digits per
// element. At 10M digits of pi the peak fell from 107.5 to 84.7 MB for
// about 0.2 s of 3.
constexpr std::int64_t MUL_FFT_SHARE_NUM = 3;
constexpr std::int64_t MUL_FFT_SHARE_DEN = 4;

// Crossover, extra words, enabled FFT sizes and fft_max_words for products
// of numbers of `digits` digits; train may be null.
void mul_setup(Index digits, const TrainData* train);

// R receives the top limit words of A x B without their low zero words;
// returns 1 when the la + lb word product's top word is 0, else 0.
Index mul_blocks(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b, Index lb,
                 Index sb, UIndex flags, Index* len, Index* start);
