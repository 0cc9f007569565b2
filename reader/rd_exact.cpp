#include "reader/rd_exact.h"

#include "arith/mant_arith.h"
#include "arith/mant_walk.h"
#include "calc/opt_options.h"

namespace {

using std::uint32_t;
using std::uint64_t;

constexpr uint64_t BASE = MP_BASE;
constexpr uint64_t LOW32 = 0xFFFFFFFFu;

// A product of up to 96 bits.
struct Wide {
  uint64_t hi;
  uint64_t lo;
};

// a * b for b below 2^32, from 32-bit halves: the 32-bit build has no
// wider integer.
Wide mul_small(uint64_t a, uint64_t b) {
  const uint64_t low = (a & LOW32) * b;
  const uint64_t high = (a >> 32) * b;
  const uint64_t lo = low + (high << 32);
  return {(high >> 32) + (lo < low ? 1 : 0), lo};
}

bool at_least(const Wide& a, const Wide& b) { return a.hi != b.hi ? a.hi > b.hi : a.lo >= b.lo; }

Wide minus(const Wide& a, const Wide& b) {
  return {a.hi - b.hi - (a.lo < b.lo ? 1 : 0), a.lo - b.lo};
}

// The next word of 1/p by long division: (rem * base) / p, below the
// base since rem < p; rem becomes the remainder. A double estimate two
// below the quotient at most is corrected upward.
uint32_t next_word(uint64_t* rem, uint64_t p) {
  if (*rem <= ~uint64_t(0) / BASE) {
    const uint64_t n = *rem * BASE;
    *rem = n % p;
    return static_cast<uint32_t>(n / p);
  }
  const Wide n = mul_small(*rem, BASE);
  const double estimate = (static_cast<double>(n.hi) * 18446744073709551616.0 +
                           static_cast<double>(n.lo)) /
                          static_cast<double>(p);
  uint64_t q = static_cast<uint64_t>(estimate);
  q = q > 2 ? q - 2 : 0;
  Wide r = minus(n, mul_small(p, q));
  const Wide divisor{0, p};
  while (at_least(r, divisor)) {
    r = minus(r, divisor);
    ++q;
  }
  *rem = r.lo;
  return static_cast<uint32_t>(q);
}

void set_zero(MpNumber* x) {
  x->len = 0;
  x->start = 0;
  x->exponent = 0;
  x->sign = 0;
}

// x's words from index 0 up: len of them, the lowest of which may be 0.
void set_words(MpNumber* x, Index len, Index exponent) {
  mant_strip_low(x->block, len, 0, &x->len, &x->start);
  x->exponent = exponent;
  x->sign = 1;
}

// p's words, lowest first, up to its top nonzero one.
struct IntegerWords {
  uint32_t words[3];
  Index len;
};

IntegerWords integer_words(uint64_t p) {
  IntegerWords n{{static_cast<uint32_t>(p % BASE), static_cast<uint32_t>(p / BASE % BASE),
                  static_cast<uint32_t>(p / BASE / BASE)},
                 3};
  while (n.len > 0 && n.words[n.len - 1] == 0) --n.len;
  return n;
}

ExactHead integer_head(uint64_t p) {
  const IntegerWords n = integer_words(p);
  if (n.len == 0) return {0, 0, 0};
  return {n.words[n.len - 1], n.len - 1, n.len};
}

void set_integer(MpNumber* x, uint64_t p) {
  const IntegerWords n = integer_words(p);
  if (n.len == 0) return set_zero(x);
  uint32_t* w = mem_access_words(x->block, n.len, 0, MEM_ACCESS_RESULT);
  for (Index i = 0; i < n.len; ++i) w[i] = n.words[i];
  mem_release_words(x->block, w);
  set_words(x, n.len, n.len - 1);
}

// Words after the point that hold `digits` digits.
std::int64_t fraction_words(std::int64_t digits) {
  return (digits + MP_WORD_DIGITS - 1) / MP_WORD_DIGITS;
}

// The lowest of those words without its digits beyond `digits`.
uint32_t cut_low(uint32_t word, std::int64_t digits) {
  uint32_t unit = 1;
  for (std::int64_t d = fraction_words(digits) * MP_WORD_DIGITS - digits; d > 0; --d) unit *= 10;
  return word - word % unit;
}

// The long division of 1/p, p of 2 or more, up to its first word after
// the point that the cut after digit `digits` leaves nonzero. *rem is the
// remainder after that word.
ExactHead reciprocal_head(uint64_t p, std::int64_t digits, uint64_t* rem) {
  const std::int64_t fraction = fraction_words(digits);
  *rem = 1;
  std::int64_t zeros = 0;
  uint32_t top = next_word(rem, p);
  for (; top == 0 && zeros < fraction; ++zeros) top = next_word(rem, p);
  if (zeros >= fraction) return {0, 0, 0};
  const std::int64_t words = fraction - zeros;
  // The top word is the lowest too: the cut may leave nothing of it.
  if (words == 1) top = cut_low(top, digits);
  if (top == 0) return {0, 0, 0};
  return {top, -1 - zeros, words};
}

// 1/p for p of 2 or more: the words after the point, from the top down,
// the last cut after digit `digits`.
void set_reciprocal(MpNumber* x, uint64_t p, std::int64_t digits) {
  uint64_t rem = 0;
  const ExactHead head = reciprocal_head(p, digits, &rem);
  if (head.words == 0) return set_zero(x);
  const Index len = static_cast<Index>(head.words);
  uint32_t word = head.top;
  MantWalk out = mant_walk_down(x->block, len, 0, len, MEM_ACCESS_RESULT);
  for (Index n; (n = mant_walk_avail(&out)) > 0; mant_walk_advance(&out, n)) {
    uint32_t* w = mant_walk_chunk(&out, n);
    for (Index i = n - 1; i >= 0; --i) {
      w[i] = word;
      word = next_word(&rem, p);
    }
  }
  mant_walk_end(&out);
  uint32_t* low = mem_access_words(x->block, 1, 0, MEM_ACCESS_WRITE);
  *low = cut_low(*low, digits);
  mem_release_words(x->block, low);
  set_words(x, len, static_cast<Index>(head.exponent));
}

bool is_reciprocal(const ExactValue* value) { return value->reciprocal && value->integer > 1; }

}  // namespace

bool rd_exact_value(const Computation* job, std::uint32_t applied, ExactValue* value) {
  const std::uint32_t named = static_cast<std::uint32_t>(job->flags) ^ applied;
  if (job->kind != CONST_SQRT || !(named & FLAG_SQUARE)) return false;
  value->integer = job->argument;
  value->reciprocal = (named & FLAG_INVERSE) != 0;
  return !(value->reciprocal && value->integer == 0);
}

ExactHead rd_exact_head(const ExactValue* value, std::int64_t digits) {
  uint64_t rem = 0;
  return is_reciprocal(value) ? reciprocal_head(value->integer, digits, &rem)
                              : integer_head(value->integer);
}

void rd_set_exact(MpNumber* x, const ExactValue* value, std::int64_t digits) {
  if (is_reciprocal(value)) {
    set_reciprocal(x, value->integer, digits);
  } else {
    set_integer(x, value->integer);
  }
}
