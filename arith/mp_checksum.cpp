#include "arith/mp_checksum.h"

#include "arith/crc32.h"
#include "arith/mp_access.h"

namespace {

const std::uint32_t POWERS_OF_TEN[10] = {1,      10,      100,      1000,      10000,
                                         100000, 1000000, 10000000, 100000000, 1000000000};

// The f top words, lowest first, one access window at a time.
std::uint32_t checksum_top_words(const MpNumber* x, Index f, std::uint32_t crc) {
  Index pos = x->len - f, n = 0;
  std::uint32_t* p = mem_access_window(x->block, x->len, x->start, pos, MP_WINDOW_WORDS, 0, &n);
  for (;;) {
    crc = crc32_update(p, 4 * static_cast<std::uint64_t>(n), crc);
    pos += n;
    if (n == 0 || pos >= x->len) break;
    p = mem_next_window(x->block, p, x->len, x->start, pos, MP_WINDOW_WORDS, 0, &n);
  }
  mem_release_words(x->block, p);
  return crc;
}

}  // namespace

std::uint32_t mp_checksum(const MpNumber* x) { return mp_checksum_as(x, sizeof(Index)); }

std::uint32_t mp_checksum_as(const MpNumber* x, unsigned exponent_bytes) {
  // The exponent's low bytes, little-endian: those of the 32-bit build's
  // exponent are the low half of the same value widened.
  const Index exponent = x->exponent;
  const std::int64_t wide = exponent;
  std::uint32_t crc = crc32_update(&wide, exponent_bytes == 4 ? 4 : 8, 0xFFFFFFFFu);
  if (x->len == 0) return crc ^ 0xFFFFFFFFu;
  Index d = g_params.word_digits;
  Index c = exponent >= 0 ? mp_top_word_digits(x) : 1;
  Index a = exponent >= 0 ? x->len - 1 : x->len;
  // In 64 bits: the stored digits of the 32-bit build's largest numbers
  // pass 2^31.
  const std::int64_t stored = c + std::int64_t(d) * a;
  const Index covered = stored < x->prec_digits ? static_cast<Index>(stored) : x->prec_digits;
  // A precision below the top word's digits covers no word below it.
  Index e = covered > c ? covered - c : 0;
  Index q = e / d, r = e % d;
  Index f = exponent >= 0 ? q + 1 : q;
  if (r != 0) {
    auto w = static_cast<std::uint32_t>(mem_get_word(x->block, x->start + x->len - f - 1));
    w -= w % POWERS_OF_TEN[d - r];
    crc = crc32_update(&w, 4, crc);
  }
  if (f > 0) crc = checksum_top_words(x, f, crc);
  return crc ^ 0xFFFFFFFFu;
}
