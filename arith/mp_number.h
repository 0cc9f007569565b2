// The decimal floating-point number and the number layer's parameters.
#pragma once

#include <cstdint>

#include "arith/train_data.h"
#include "platform/mem_manager.h"
#include "platform/sys_types.h"

constexpr Index MP_BASE = 1000000000;
constexpr Index MP_WORD_DIGITS = 9;
// Numbers up to this many digits are recycled by the calculator.
constexpr Index MP_CACHE_DIGITS = 1200;

// Kinds of mp_digit_count; 1 is not assigned, and any other kind gives
// the precision.
enum : Index {
  MP_DIGITS_PRECISION = 0,
  MP_DIGITS_SPAN = 2,
  MP_DIGITS_WORDS = 3,
  MP_DIGITS_MAGNITUDE = 4,
  MP_DIGITS_INTEGER = 5,
};

// sign * sum of w[j] * B^(exponent - (len - 1) + j), w[j] the word at
// block index start + j, least significant first. Zero has sign 0, len 0
// and exponent 0; otherwise the lowest and the top word in use are not 0.
struct MpNumber {
  MpNumber* next;  // free-list link; untouched by everything else
  Index capacity;  // words in block
  Index prec_words;
  Index prec_digits;
  Index len;
  Index start;
  Index exponent;  // power of the base of the top word in use
  Index sign;
  MemBlock* block;
};

struct MpParams {
  Index base;
  Index word_digits;
  Index max_digits;
  Index max_words;
  Index cache_words;  // capacity of every recycled number; 0: none recycled
  MpNumber* free_list;
  Index mul_mask;
  Index crossover;
  Index fft_max_words;
  std::int16_t extra[FFT_SIZE_COUNT];  // extra words allowed per enabled FFT size
};

extern MpParams g_params;

// Sets the layer up; no number may be alive (after mp_cleanup).
void mp_init_params(Index base, Index max_digits, Index cache_digits);
void mp_cleanup();
void mp_cache_clear();

// A zero number; digits <= 0 or beyond max_digits mean max_digits.
MpNumber* mp_new(Index digits);
void mp_release(MpNumber* x);
void mp_destroy(MpNumber* x);

void mp_swap(MpNumber* a, MpNumber* b);
inline void mp_negate(MpNumber* x) { x->sign = -x->sign; }
inline void mp_abs(MpNumber* x) { x->sign = x->sign < 0 ? -x->sign : x->sign; }
// The stored words stay; callers keep prec_words within the capacity.
void mp_set_precision(MpNumber* x, Index digits);

Index mp_digit_count(const MpNumber* x, Index kind);
Index mp_top_word_digits(const MpNumber* x);
Index mp_low_word_digits(const MpNumber* x);

// In 64 bits: the 32-bit build's largest counts are near its index limit.
inline Index mp_words_for_digits(Index digits) {
  return static_cast<Index>((std::int64_t(digits) + g_params.word_digits - 1) /
                            g_params.word_digits);
}
