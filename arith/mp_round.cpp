#include "arith/mp_round.h"

#include <cstdint>

#include "arith/mant_arith.h"
#include "arith/mp_access.h"

namespace {

using std::int64_t;
using std::uint32_t;

Index power_of_ten(Index digit) {
  Index u = 1;
  for (Index i = 0; i < digit; ++i) u *= 10;
  return u;
}

uint32_t word_at(MemBlock* block, Index index) {
  return static_cast<uint32_t>(mem_get_word(block, index));
}

void set_word(MemBlock* block, Index index, uint32_t value) {
  uint32_t* p = mem_access_words(block, 1, index, MEM_ACCESS_WRITE);
  *p = value;
  mem_release_words(block, p);
}

// Any non-zero word among the n words below block index b; the scan
// starts next to b, where a non-zero word nearly always stands.
bool nonzero_below(MemBlock* block, Index b, Index n) {
  if (n <= 0) return false;
  Index len = 0;
  mant_strip_high(block, n, b - n, &len);
  return len > 0;
}

void set_zero(MpNumber* x) {
  x->len = 0;
  x->start = 0;
  x->exponent = 0;
  x->sign = 0;
}

}  // namespace

void mp_truncate_at(MemBlock* block, Index index, Index u) {
  const uint32_t unit = static_cast<uint32_t>(10 * u);
  const uint32_t w = word_at(block, index);
  set_word(block, index, unit * (w / unit));
}

Index mp_round_up_at(MemBlock* block, Index a, Index b, Index u) {
  const uint64_t base = static_cast<uint64_t>(g_params.base);
  Index n = 0;
  uint32_t* p = mem_access_window(block, a, b, 0, MP_WINDOW_WORDS, MEM_ACCESS_WRITE, &n);
  Index low = 0;  // position of p[0] above b
  const uint64_t g = p[0] / static_cast<uint64_t>(u);
  uint64_t value = static_cast<uint64_t>(u) * (g + (10 - g % 10) % 10);
  Index i = 0;
  Index carry = 0;
  for (;;) {
    if (value < base) {
      p[i - low] = static_cast<uint32_t>(value);
      break;
    }
    if (i == a - 1) {
      p[i - low] = 1;
      carry = 1;
      break;
    }
    p[i - low] = static_cast<uint32_t>(value - base);
    ++i;
    if (i - low == n) {
      p = mem_next_window(block, p, a, b, i, MP_WINDOW_WORDS, MEM_ACCESS_WRITE, &n);
      low = i;
    }
    value = static_cast<uint64_t>(p[i - low]) + 1;
  }
  mem_release_words(block, p);
  return carry;
}

Index mp_round_nearest_at(MemBlock* block, Index a, Index b, Index below, Index u) {
  const uint32_t w = word_at(block, b);
  const uint32_t unit = static_cast<uint32_t>(u);
  const uint32_t q = (w / unit) % 10;
  bool up = q > 5;
  if (q == 5) {
    up = w % unit != 0 || nonzero_below(block, b, below);
    if (!up) {
      // An exact tie goes to the even neighbour.
      const uint64_t next_unit = 10 * static_cast<uint64_t>(unit);
      uint32_t kept = 0;
      if (next_unit < static_cast<uint64_t>(g_params.base)) {
        kept = static_cast<uint32_t>(w / next_unit) % 10;
      } else if (a >= 2) {
        kept = word_at(block, b + 1) % 10;
      }
      up = kept % 2 == 1;
    }
  }
  if (up) return mp_round_up_at(block, a, b, u);
  mp_truncate_at(block, b, u);
  return 0;
}

Index mp_round_at(MemBlock* block, Index len, Index start, Index word, Index digit, Index mode,
                  Index* new_len, Index* new_start) {
  *new_len = len;
  *new_start = start;
  if (len <= 0) return 0;
  (void)mode;  // MP_ROUND_NEAREST is the only mode
  const Index a = len - word;
  const Index b = start + word;
  const Index carry = mp_round_nearest_at(block, a, b, word, power_of_ten(digit));
  mant_strip_low(block, a, b, new_len, new_start);
  return carry;
}

void mp_round_digits(MpNumber* x, Index mode, Index relative, Index n) {
  if (n < 0 || x->len == 0) return;
  const int64_t w = g_params.word_digits;
  // Digit positions count from digit 0 of the lowest stored word, whose
  // place is 10^low; in 64 bits, since the 32-bit build's exponents reach
  // 2^31 / 9 words. n is compared before it is used, so that any count
  // (the largest Index too) is taken without overflow.
  const int64_t top = w * (int64_t(x->len) - 1) + mp_top_word_digits(x) - 1;
  const int64_t low = w * (int64_t(x->exponent) - x->len + 1);
  if (relative ? n >= -low : n > top) return;
  const int64_t first_dropped = relative ? -low - n - 1 : top - n;
  if (first_dropped > top) {
    // The rounding position lies above the leading digit: the value is
    // below half a unit there.
    set_zero(x);
    return;
  }
  Index len = 0;
  Index start = 0;
  const Index carry = mp_round_at(x->block, x->len, x->start, static_cast<Index>(first_dropped / w),
                                  static_cast<Index>(first_dropped % w), mode, &len, &start);
  if (len == 0) {
    set_zero(x);
    return;
  }
  x->len = len;
  x->start = start;
  x->exponent += carry;
}
