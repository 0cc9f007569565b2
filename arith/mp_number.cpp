/*
 * Allocates, recycles and frees the decimal numbers, and counts their digits. mp_release puts a
 * number of the common small capacity on the shared free list, and mp_new looks there before it
 * allocates; larger numbers go straight back to the memory manager. mp_init_params has to run
 * first, since word_digits and cache_words steer the rest.
 */
#include "arith/mp_number.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "arith/mp_access.h"
#include "platform/mem_ops.h"
#include "platform/sys_lock.h"

MpParams g_params;

namespace {

// Two series ranges may make and release numbers on two threads at once.
SysLock g_free_list_lock;

MpNumber* take_free() {
  const SysLockHold hold(&g_free_list_lock);
  MpNumber* x = g_params.free_list;
  if (x) g_params.free_list = x->next;
  return x;
}

}  // namespace

void mp_init_params(Index base, Index max_digits, Index cache_digits) {
  mem_fill_small(&g_params, 0, sizeof g_params);
  g_params.base = base;
  g_params.max_digits = max_digits;
  // Rounds to nearest, as the quotient of the logarithms may fall just under 9 for base 10^9. This
  // must precede the next lines, whose mp_words_for_digits divides by it.
  g_params.word_digits = static_cast<Index>(std::log(static_cast<double>(base)) / std::log(10.0) + 0.5);
  g_params.max_words = mp_words_for_digits(max_digits) + 2;
  if (cache_digits != 0) g_params.cache_words = mp_words_for_digits(cache_digits) + 2;
}

void mp_cleanup() { mp_cache_clear(); }

void mp_cache_clear() {
  while (MpNumber* x = take_free()) mp_destroy(x);
}

MpNumber* mp_new(Index digits) {
  if (digits <= 0 || digits > g_params.max_digits) digits = g_params.max_digits;
  Index words = mp_words_for_digits(digits);
  // Small requests all get the same capacity, so whichever number heads the free list will do.
  // With 9-digit words and cache_words 136 that covers up to 130 words, or 1170 digits; with
  // cache_words 0 nothing is recycled.
  Index capacity = words + 6 > g_params.cache_words ? words + 6 : g_params.cache_words;
  MpNumber* x = capacity <= g_params.cache_words ? take_free() : nullptr;
  if (!x) {
    x = static_cast<MpNumber*>(mem_alloc(0, sizeof(MpNumber), alignof(MpNumber)));
    x->next = nullptr;
    x->capacity = capacity;
    UIndex heap = capacity > g_params.cache_words ? 1 : 0;
    x->block = mem_block_new(heap, 4 * static_cast<UIndex>(capacity), 4, 0);
  }
  x->prec_words = words + 2;
  x->prec_digits = digits;
  x->len = x->start = x->exponent = x->sign = 0;
  return x;
}

void mp_release(MpNumber* x) {
  if (x->capacity > g_params.cache_words) {
    mp_destroy(x);
    return;
  }
  const SysLockHold hold(&g_free_list_lock);
  x->next = g_params.free_list;
  g_params.free_list = x;
}

void mp_destroy(MpNumber* x) {
  mem_block_free(x->block, 0);
  mem_free(x);
}

// Exchanges the blocks by pointer, without copying words. Capacity moves along with its block,
// while each struct keeps its own free-list link.
void mp_swap(MpNumber* a, MpNumber* b) {
  MpNumber t = *a;
  MpNumber* a_next = a->next;
  MpNumber* b_next = b->next;
  *a = *b;
  *b = t;
  a->next = a_next;
  b->next = b_next;
}

void mp_set_precision(MpNumber* x, Index digits) {
  if (digits <= 0 || digits > g_params.max_digits) digits = g_params.max_digits;
  x->prec_digits = digits;
  x->prec_words = mp_words_for_digits(digits) + 2;
}

Index mp_top_word_digits(const MpNumber* x) {
  if (x->len == 0) return 0;
  Index w = mem_get_word(x->block, x->start + x->len - 1);
  Index digits = 0;
  while (w != 0) {
    w /= 10;
    ++digits;
  }
  return digits;
}

Index mp_low_word_digits(const MpNumber* x) {
  if (x->len == 0) return 0;
  Index w = mem_get_word(x->block, x->start);
  Index digits = g_params.word_digits;
  // Ends only because the lowest word in use is not 0. 120000000 loses seven zeros and gives 2.
  while (w % 10 == 0) {
    w /= 10;
    --digits;
  }
  return digits;
}

Index mp_digit_count(const MpNumber* x, Index kind) {
  const Index d = g_params.word_digits;
  switch (kind) {
    case MP_DIGITS_SPAN:
      if (x->len == 0) return 0;
      // A lone word of 120 at exponent 0 gives 3; 120000000 at exponent -1 gives 2.
      if (x->len == 1) return x->exponent >= 0 ? mp_top_word_digits(x) : mp_low_word_digits(x);
      return mp_top_word_digits(x) + mp_low_word_digits(x) + d * (x->len - 2);
    case MP_DIGITS_WORDS:
      return d * x->len;
    case MP_DIGITS_MAGNITUDE: {
      // An integer of a series passes 2^31 digits long before the 32-bit
      // build's digit limit: such a count reads as the largest one.
      const std::int64_t top = std::int64_t{x->exponent} + 1;
      // An integer's low zero words are not stored but count here: exponent 4 with len 2 gives 5
      // words, 45 digits.
      const std::int64_t words = x->exponent > 0 && top > x->len ? top : x->len;
      const std::int64_t digits = d * words;
      constexpr Index most = std::numeric_limits<Index>::max();
      return digits > most ? most : static_cast<Index>(digits);
    }
    case MP_DIGITS_INTEGER:
      if (x->exponent < 0) return 1;
      if (x->len == 0) return 0;
      return mp_top_word_digits(x) + d * x->exponent;
    default:
      return x->prec_digits;
  }
}
