/*
 * Writes a number as a raw header followed by its words, squeezed to a fixed bit width. The words
 * are fetched one window at a time and pass through a packer, which carries incomplete bits from
 * one window to the next and gathers bytes in a chunk before writing. The final step must run
 * once, after the last window, or the tail is lost.
 */
#include "calc/out_binary.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "arith/mp_access.h"
#include "calc/binfile_format.h"

namespace {

// Packed bytes collected before one write to the stream.
constexpr std::size_t PACK_CHUNK_BYTES = 65536;

struct BitPacker {
  std::FILE* stream;
  uint64_t bits;   // pending bits, lowest first
  uint32_t count;  // pending bits in use, below 32 between words
  std::size_t used;
  std::vector<unsigned char> chunk;
};

bool pack_flush(BitPacker* p) {
  const bool ok = std::fwrite(p->chunk.data(), 1, p->used, p->stream) == p->used;
  p->used = 0;
  return ok;
}

// Packs n words of width bits; returns false when a write failed.
bool pack_words(BitPacker* p, const uint32_t* words, Index n, uint32_t width) {
  // Worked on in locals and stored back at the end; after a failed write the packer is stale and
  // must not be used again.
  uint64_t bits = p->bits;
  uint32_t count = p->count;
  for (Index i = 0; i < n; ++i) {
    // With count below 32 and a width of at most 32, the sum fits in 64 bits. A word must not
    // exceed width bits, or it would spill into its neighbour. At width 30, two words give 60
    // bits: 4 bytes go out and 28 bits wait.
    bits |= uint64_t(words[i]) << count;
    count += width;
    if (count >= 32) {
      if (p->used + 4 > PACK_CHUNK_BYTES && !pack_flush(p)) return false;
      const uint32_t low = static_cast<uint32_t>(bits);
      std::memcpy(p->chunk.data() + p->used, &low, 4);  // little-endian machine
      p->used += 4;
      bits >>= 32;
      count -= 32;
    }
  }
  p->bits = bits;
  p->count = count;
  return true;
}

// The bits left over, in as many bytes as they need, then everything.
bool pack_finish(BitPacker* p) {
  const uint64_t rest = p->bits & ((uint64_t(1) << p->count) - 1);
  const uint32_t bytes = (p->count + 7) / 8;
  if (p->used + bytes > PACK_CHUNK_BYTES && !pack_flush(p)) return false;
  for (uint32_t i = 0; i < bytes; ++i)
    p->chunk[p->used++] = static_cast<unsigned char>(rest >> (8 * i));
  return pack_flush(p);
}

NumberHeader number_header(const MpNumber* x, uint32_t bits) {
  NumberHeader h{};
  h.base = static_cast<uint64_t>(static_cast<int64_t>(g_params.base));
  h.bits = bits;
  h.len = static_cast<uint64_t>(static_cast<int64_t>(x->len));
  h.exponent = static_cast<int64_t>(x->exponent);
  h.sign = static_cast<int32_t>(x->sign);
  return h;
}

}  // namespace

// For base 1000000000 the logarithm is about 29.9, which gives 30 bits.
uint32_t out_packed_bits(Index base) {
  return static_cast<uint32_t>(std::log(static_cast<double>(base - 1)) / std::log(2.0) + 0.5);
}

int out_write_binary_digits(std::FILE* stream, MpNumber* number) {
  const uint32_t width = out_packed_bits(g_params.base);
  const NumberHeader header = number_header(number, width);
  if (std::fwrite(&header, sizeof header, 1, stream) != 1) return -1;
  // Zero has no words, so the header alone represents it.
  if (number->len == 0) return 0;

  BitPacker packer{stream, 0, 0, 0, std::vector<unsigned char>(PACK_CHUNK_BYTES)};
  Index n = 0;
  uint32_t* window =
      mem_access_window(number->block, number->len, number->start, 0, MP_WINDOW_WORDS, 0, &n);
  bool ok = pack_words(&packer, window, n, width);
  for (Index pos = n; ok && n > 0 && pos < number->len; pos += n) {
    window = mem_next_window(number->block, window, number->len, number->start, pos,
                             MP_WINDOW_WORDS, 0, &n);
    ok = pack_words(&packer, window, n, width);
  }
  // Reached after a failed write too, so the last window is released on both paths.
  mp_release_words(number, window);
  return ok && pack_finish(&packer) ? 0 : -1;
}
