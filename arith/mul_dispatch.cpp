/*
 * Set-up leaves its limits in g_params, and mul_blocks compares each product's word count with
 * them, so mul_init must run before the first product. Operands are clipped first, so the choice
 * rests on the clipped lengths. Large products also pass a memory check that may cost the cached
 * transforms.
 */
#include "arith/mul_dispatch.h"

#include <cstdint>

#include "arith/fft_sizes.h"
#include "arith/mp_number.h"
#include "arith/mul_cache.h"
#include "arith/mul_fft.h"
#include "arith/mul_karatsuba.h"
#include "arith/fft_plan.h"
#include "arith/mul_schoolbook.h"
#include "arith/mul_spare.h"

void mul_init(Index base, Index digits, Index cache_digits, Index nocache, const TrainData* train) {
  mp_init_params(base, digits, cache_digits);
  mul_cache_reset();
  // -256 clears the low eight flag bits, the cache ones, when mul_fft applies the mask; higher
  // flags pass.
  g_params.mul_mask = (nocache & 1) ? -256 : -1;
  mul_setup(digits, train);
}

// Spare FFT buffers would outlive the set-up that made them.
void mul_shutdown() { mul_spare_clear(); }

void mul_setup(Index digits, const TrainData* train) {
  if (train) {
    g_params.crossover = static_cast<Index>(train->xops[TRAIN_XOP_CROSSOVER]);
    // A hand-edited settings file may hold negative values; a negative
    // allowance would peel a negative number of words.
    for (Index i = 0; i < train->count && i < FFT_SIZE_COUNT; ++i)
      g_params.extra[i] = train->extra[i] > 0 ? train->extra[i] : 0;
  }
  fft_enable_sizes(train);
  // Computed in 64 bits: the 32-bit build's largest digit counts would
  // overflow 9 x fft_max_words.
  std::int64_t words = ((2 * static_cast<std::int64_t>(digits) + 8) / 9 + 5) * MUL_FFT_SHARE_NUM /
                       MUL_FFT_SHARE_DEN;
  // For 900 digits: 1808 / 9 = 200, plus 5, times 3 / 4 gives 153 words, so 1377 digits.
  std::int64_t product_digits = 9 * words;
  FftPlan plan;
  Index k = fft_plan(static_cast<Index>(product_digits < INTPTR_MAX ? product_digits : INTPTR_MAX),
                     &plan);
  // Even the chosen plan is too short: the limit becomes its capacity plus the words that may be
  // peeled.
  if (product_digits > plan.max_digits) {
    g_params.fft_max_words = plan.reals * plan.digits / 9 + g_params.extra[k];
    fft_prepare(plan.reals);
    return;
  }
  g_params.fft_max_words = static_cast<Index>(words);
  // The same test as in choose_shape, so the size prepared is the one a longest product will use.
  bool smaller = k > 0 && words - plan.prev_reals * plan.prev_digits / 9 <= g_params.extra[k - 1];
  fft_prepare(smaller ? plan.prev_reals : plan.reals);
}

Index mul_blocks(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b, Index lb,
                 Index sb, UIndex flags, Index* len, Index* start) {
  // Start moves up with the cut, so the low words go: 10 words at limit 6 start 4 later.
  if (la > limit) {
    sa += la - limit;
    la = limit;
  }
  if (lb > limit) {
    sb += lb - limit;
    lb = limit;
  }
  Index n = la + lb;
  if (la <= 0 || lb <= 0 || n < g_params.crossover)
    return mul_schoolbook(r, limit, a, la, sa, b, lb, sb, len, start);
  if (n > g_params.fft_max_words) {
    // Karatsuba calls mul_fft with flags 0, so cached transforms would only occupy memory.
    mul_cache_clear();
    return mul_karatsuba_entry(r, limit, a, la, sa, b, lb, sb, len, start);
  }
  bool square = a == b && sa == sb && la == lb;
  if (n >= FFT_MEMCHECK_WORDS && !mul_fft_memory_fits(n, square, 0)) {
    mul_cache_clear();
    if (!mul_fft_memory_fits(n, square, 1))
      return mul_karatsuba_entry(r, limit, a, la, sa, b, lb, sb, len, start);
    // The slots were just emptied; without flags mul_fft stores no new transforms in them.
    flags = 0;
  }
  return mul_fft(r, limit, a, la, sa, b, lb, sb, flags, len, start);
}
