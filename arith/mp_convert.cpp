/*
 * Turns machine integers, FixedInt values and doubles into numbers, and numbers back into doubles.
 * The integer setters divide off words from the low end into a WordSink, counting the exponent up
 * for each, and store the last quotient as the top word. The double conversions go through decimal
 * text of at most 16 digits.
 */
#include "arith/mp_convert.h"

#include <cfenv>
#include <cstdio>
#include <cstdlib>

#include "arith/mp_access.h"
#include "platform/mem_ops.h"

namespace {

using Word = std::uint32_t;

// Words of an integer arrive lowest first; only the top prec_words words
// stay, without zero words at the low end.
struct WordSink {
  Word* w;
  Index i;
  Index cap;
};

// Zero words are skipped while the sink is empty and dropped whenever they become the lowest.
// Dropping at i = cap keeps a slot free for the top word of sink_close: with cap 3, pushing 5, 0,
// 7 fills the sink, drops the 5, then the 0, and leaves 7.
void sink_push(WordSink* s, Word r) {
  if (r != 0 || s->i > 0) s->w[s->i++] = r;
  while (s->i >= s->cap || (s->i >= 1 && s->w[0] == 0)) {
    mem_copy_small(s->w, s->w + 1, 4 * static_cast<UIndex>(s->i - 1));
    --s->i;
  }
}

void set_zero(MpNumber* x) { x->len = x->start = x->exponent = x->sign = 0; }

// Words of the integer setters go through one write access of at most
// the words the value can have.
WordSink sink_open(MpNumber* x, Index most) {
  Index cap = x->prec_words < most ? x->prec_words : most;
  return WordSink{mem_access_words(x->block, cap, 0, MEM_ACCESS_RESULT), 0, cap};
}

// The exponent is left to the callers, who count dropped words too, since losing low words does
// not change the weight of the top one.
void sink_close(MpNumber* x, WordSink* s, Word top, Index sign) {
  s->w[s->i] = top;
  x->len = s->i + 1;
  x->sign = sign;
  mem_release_words(x->block, s->w);
}

void set_unsigned(MpNumber* x, std::uint64_t m, Index sign) {
  set_zero(x);
  if (m == 0) return;
  const std::uint64_t base = static_cast<std::uint64_t>(g_params.base);
  // Three words of more than 29 bits each cover 64 bits.
  WordSink s = sink_open(x, 3);
  for (; m >= base; m /= base, ++x->exponent) sink_push(&s, static_cast<Word>(m % base));
  sink_close(x, &s, static_cast<Word>(m), sign);
}

// Runs a text conversion of the C library rounded to nearest, whatever
// the program's mode.
template <class F>
auto in_nearest_mode(F f) {
  int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  auto r = f();
  std::fesetround(mode);
  return r;
}

}  // namespace

void mp_set_si(MpNumber* x, Index n) {
  std::uint64_t m = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  set_unsigned(x, m, n < 0 ? -1 : 1);
}

#if VX_64BIT
void mp_set_i128(MpNumber* x, Int128* v) {
  set_zero(x);
  const int sign = i128_sign(v);
  if (sign == 0) return;
  if (sign < 0) i128_neg(v, v);
  const std::uint64_t base = static_cast<std::uint64_t>(g_params.base);
  WordSink s = sink_open(x, 5);
  for (; i128_cmp_i64(v, g_params.base) >= 0; ++x->exponent) {
    // The remainder has to be taken before the division overwrites v.
    Word r = static_cast<Word>(i128_mod_u64(v, base));
    i128_div_u64(v, v, base);
    sink_push(&s, r);
  }
  sink_close(x, &s, static_cast<Word>(i128_low(v)), sign);
}
#else
void mp_set_i64(MpNumber* x, std::int64_t v) {
  std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  set_unsigned(x, m, v < 0 ? -1 : 1);
}
#endif

void mp_set_fixint(MpNumber* x, FixedInt* f) {
  set_zero(x);
  const Index sign = fixint_sign(f);
  if (sign == 0) return;
  if (sign < 0) fixint_negate(f);
  // A word holds more than 29 bits.
  WordSink s = sink_open(x, static_cast<Index>(f->n * FIXINT_LIMB_BITS / 29 + 2));
#if VX_64BIT
  // Two words per pass over f while they last: the leaves of a series
  // turn every value into words this way, and each pass is a division
  // of all of f's limbs.
  const Index base = g_params.base;
  const Index pair = base * base;
  for (; fixint_cmp_si(f, pair) >= 0; x->exponent += 2) {
    // For f = 7 * base^2 + 5 * base + 3 this pushes 3, then 5, as the sink wants the lowest word
    // first, and leaves 7 as the top word.
    const Index r = fixint_divrem_si(f, f, pair);
    sink_push(&s, static_cast<Word>(r % base));
    sink_push(&s, static_cast<Word>(r / base));
  }
#endif
  for (; fixint_cmp_si(f, g_params.base) >= 0; ++x->exponent) {
    sink_push(&s, static_cast<Word>(fixint_divrem_si(f, f, g_params.base)));
  }
  sink_close(x, &s, static_cast<Word>(fixint_get_si(f)), sign);
}

void mp_set_double(MpNumber* x, double value) { mp_set_double_exp(x, value, 0); }

void mp_set_double_exp(MpNumber* x, double value, Index e) {
  char text[40] = {};
  in_nearest_mode([&] { return std::snprintf(text, sizeof text, "%.15e", value); });
  set_zero(x);
  if (value == 0) return;
  const char* t = text[0] == '-' ? text + 1 : text;
  char digits[16];
  digits[0] = t[0];
  // The text has its point at t[1], which is skipped, and its exponent from t[18]; the last of the
  // 16 printed digits is left out.
  for (int k = 1; k < 15; ++k) digits[k] = t[k + 1];
  digits[15] = 0;
  Index p = std::atoi(t + 18) + 1;
  const Index d = g_params.word_digits;
  Index f;
  Index exponent;
  // p counts the digits before the decimal point, f those that go into the top word. With d = 9
  // and e = 0, 1234.5 has p = 4 and f = 4, giving the words 1234 and 500000000; 0.05 has p = -1
  // and f = 8, giving 50000000 at exponent -1.
  if (p > 0) {
    exponent = e + (p - 1) / d;
    f = (p - 1) % d + 1;
  } else {
    exponent = e + p / d - 1;
    f = d + p % d;
  }
  std::uint64_t hi, lo;
  mp_parse_digit_run(digits, f, f, &hi);
  mp_parse_digit_run(digits + f, d, d, &lo);
  Word* w = mem_access_words(x->block, 2, 0, MEM_ACCESS_RESULT);
  if (lo != 0) {
    w[0] = static_cast<Word>(lo);
    w[1] = static_cast<Word>(hi);
    x->len = 2;
  } else {
    w[0] = static_cast<Word>(hi);
    x->len = 1;
  }
  mem_release_words(x->block, w);
  x->exponent = exponent;
  x->sign = value < 0 ? -1 : 1;
}

double mp_to_double(const MpNumber* x, Index* s) {
  const Index d = g_params.word_digits;
  const Index lo = (d - 307) / d;
  const Index hi = (308 - d) / d;
  Index e = x->exponent;
  Index shift = 0;
  if (e > hi) {
    shift = e - hi;
    e = hi;
    // Making shift even moves e by one the other way: with hi = 33 and an exponent of 40, shift 7
    // becomes 8 and e becomes 32, still 40 together.
    if (shift & 1) {
      ++shift;
      --e;
    }
  } else if (e < lo) {
    shift = e - lo;
    e = lo;
    if (shift & 1) {
      --shift;
      ++e;
    }
  }
  char digits[3 * 32 + 1];
  Index n = x->len < 3 ? x->len : 3;
  const Word* w = mem_access_words(x->block, n, x->start + x->len - n, 0);
  Index t = mp_format_word(n > 0 ? w[n - 1] : 0, 0, digits);
  Index at = t;
  for (Index k = 1; k < 3; ++k) at += mp_format_word(k < n ? w[n - 1 - k] : 0, d, digits + at);
  mem_release_words(x->block, const_cast<Word*>(w));
  // The digits kept are read as a fraction, so the power of ten is t + d * e: with d = 9, a top
  // word of 12 at exponent 0 becomes .12 times 10^2.
  digits[16] = 0;
  char text[128];
  std::snprintf(text, sizeof text, "%s.%se%" PRIdIDX, x->sign < 0 ? "-" : "", digits, t + d * e);
  if (s) *s = shift;
  return in_nearest_mode([&] { return std::strtod(text, nullptr); });
}

Index mp_format_word(std::uint64_t value, Index width, char* buffer) {
  char scratch[32];
  Index n = 0;
  // The body runs at least once, so a value of 0 at width 0 still gives one digit.
  do {
    scratch[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (n < 32 && (value != 0 || n < width));
  for (Index k = 0; k < n; ++k) buffer[k] = scratch[n - 1 - k];
  buffer[n] = 0;
  return n;
}

Index mp_parse_digit_run(const char* text, Index max, Index width, std::uint64_t* value) {
  std::uint64_t v = 0;
  Index n = 0;
  while (text[n] >= '0' && text[n] <= '9' && (max <= 0 || n < max)) {
    v = v * 10 + static_cast<std::uint64_t>(text[n] - '0');
    ++n;
  }
  // The text 12 read at width 4 yields 1200, and the return value is still 2.
  for (Index k = n; k < width; ++k) v *= 10;
  if (value) *value = v;
  return n;
}
