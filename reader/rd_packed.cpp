#include "reader/rd_packed.h"

#include <algorithm>
#include <cmath>

#include "arith/mp_access.h"
#include "calc/binfile_format.h"
#include "platform/sys_stream.h"
#include "reader/rd_binfile.h"

namespace {

using std::int64_t;
using std::uint64_t;

constexpr Index W = MP_WORD_DIGITS;
constexpr std::size_t STAGING_BYTES = 16384;

bool read_exact(std::FILE* stream, void* data, std::size_t size) {
  return std::fread(data, 1, size, stream) == size;
}

// The packed bytes of one read, fetched in blocks but never beyond the
// last byte the read needs.
struct ByteSource {
  std::FILE* stream;
  uint64_t left;  // bytes still to fetch from the stream
  std::size_t pos;
  std::size_t end;
  unsigned char staging[STAGING_BYTES];
};

int next_byte(ByteSource* s) {
  if (s->pos == s->end) {
    if (s->left == 0) return -1;
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(s->left, STAGING_BYTES));
    s->end = std::fread(s->staging, 1, want, s->stream);
    s->pos = 0;
    s->left = s->end == want ? s->left - want : 0;
    if (s->end == 0) return -1;
  }
  return s->staging[s->pos++];
}

// Fills words until the block range is done; false at the end of the
// stream (the word then holds the bits that were there) or at a word that
// is no digit word.
bool unpack(BitReader* r, ByteSource* src, Index bits, std::uint32_t* words, Index n) {
  const uint64_t mask = (uint64_t(1) << bits) - 1;
  const uint64_t base = static_cast<uint64_t>(g_params.base);
  for (Index i = 0; i < n; ++i) {
    while (r->bits < bits) {
      const int byte = next_byte(src);
      if (byte < 0) break;
      r->buffer |= uint64_t(byte) << r->bits;
      r->bits += 8;
    }
    const uint64_t word = r->buffer & mask;
    words[i] = static_cast<std::uint32_t>(word);
    if (r->bits < bits || word >= base) return false;
    r->buffer >>= bits;
    r->bits -= bits;
  }
  return true;
}

Index packed_bits() {
  return static_cast<Index>(std::log(static_cast<double>(g_params.base - 1)) / std::log(2.0) + 0.5);
}

// The number header lies outside the CRC, so nothing of it is used before
// it is known to describe a number that x can hold.
int read_number_header(std::FILE* stream, MpNumber* x, BitReader* r, Index* bits) {
  *bits = packed_bits();
  NumberHeader h;
  if (!read_exact(stream, &h, sizeof h)) return -1;
  if (h.base != static_cast<uint64_t>(g_params.base) || h.bits != static_cast<uint64_t>(*bits)) {
    return BINFILE_ERR_MAGIC;
  }
#if !VX_64BIT
  if (h.len > 0x7FFFFFFFu || h.exponent < INT32_MIN || h.exponent > INT32_MAX) {
    return RD_ERR_NUMBER_TOO_BIG;
  }
#endif
  if (h.len > static_cast<uint64_t>(x->capacity)) return -1;
  // Every value the calculator writes is positive or zero, and the
  // listings print no sign: a negative one would be listed as its
  // magnitude.
  if (h.sign < 0 || h.sign > 1 || (h.len == 0) != (h.sign == 0)) return -1;
  if (h.exponent > RD_MAX_EXPONENT || h.exponent < -RD_MAX_EXPONENT) return -1;
  const int64_t position = sys_file_tell(stream);
  if (position < 0) return -1;
  x->len = static_cast<Index>(h.len);
  x->exponent = static_cast<Index>(h.exponent);
  x->sign = h.sign;
  x->start = 0;
  r->stream = stream;
  r->data_start = position;
  r->bits = 0;
  r->buffer = 0;
  return 0;
}

// A stored number has no zero word at either end; the rest of the system
// relies on that to find its digits.
bool end_words_nonzero(const MpNumber* x) {
  return x->len == 0 || (mem_get_word(x->block, 0) != 0 && mem_get_word(x->block, x->len - 1) != 0);
}

int read_end_words(BitReader* r, Index bits, MpNumber* x) {
  if (x->len == 0) return 0;
  if (rd_read_packed_words(r, bits, x->block, 1, 0) != 0 ||
      rd_read_packed_words(r, bits, x->block, 1, x->len - 1) != 0) {
    return -1;
  }
  return end_words_nonzero(x) ? 0 : -1;
}

// Block index of fraction word 0, the word right after the point:
// fraction word k stands at this index less k. A value below 1/base has
// leading zero words there that are not stored (indices at and above
// len); an integer whose lowest words are zero has no fraction word
// stored (a negative index). In 64 bits: the exponent of the 32-bit
// build may be near its limit.
int64_t first_fraction_index(const MpNumber* x) {
  return int64_t(x->len) - 2 - int64_t(x->exponent);
}

int read_integer_words(BitReader* r, Index bits, MpNumber* x) {
  if (x->exponent < 0) return 0;
  const int64_t n = std::min<int64_t>(int64_t(x->exponent) + 1, x->len);
  const int64_t first = std::max<int64_t>(first_fraction_index(x) + 1, 0);
  return rd_read_packed_words(r, bits, x->block, static_cast<Index>(n), static_cast<Index>(first));
}

// The number's header, its end words and its integer words: what every
// partial read starts with.
int open_partial(std::FILE* stream, MpNumber* x, BitReader* r, Index* bits) {
  int rc = read_number_header(stream, x, r, bits);
  if (rc == 0) rc = read_end_words(r, *bits, x);
  if (rc == 0) rc = read_integer_words(r, *bits, x);
  return rc;
}

// The stored ones among fraction words f to f + g - 1.
int read_fraction_words(BitReader* r, Index bits, MpNumber* x, int64_t f, int64_t g) {
  const int64_t top = std::min<int64_t>(first_fraction_index(x) - f, int64_t(x->len) - 1);
  const int64_t low = std::max<int64_t>(first_fraction_index(x) - f - g + 1, 0);
  if (top < low) return 0;
  return rd_read_packed_words(r, bits, x->block, static_cast<Index>(top - low + 1),
                              static_cast<Index>(low));
}

}  // namespace

int rd_read_packed_words(BitReader* reader, Index bits, MemBlock* block, Index count, Index first) {
  if (count <= 0) return 0;
  if (bits <= 0 || bits > 32 || first < 0 || count > INTPTR_MAX - first) return -1;
  const uint64_t p = uint64_t(bits) * uint64_t(first);
  const unsigned shift = static_cast<unsigned>(p % 8);
  if (sys_file_seek(reader->stream, reader->data_start + int64_t(p / 8)) != 0) return -1;
  // Skip listings make many reads of a few words: the staging area is
  // left uninitialised.
  ByteSource src;
  src.stream = reader->stream;
  src.left = (shift + uint64_t(bits) * uint64_t(count) + 7) / 8;
  src.pos = 0;
  src.end = 0;
  reader->bits = 0;
  reader->buffer = 0;
  if (shift != 0) {
    const int byte = next_byte(&src);
    if (byte < 0) return -1;
    reader->buffer = uint64_t(byte) >> shift;
    reader->bits = 8 - shift;
  }
  const Index end = first + count;
  Index n = 0;
  std::uint32_t* words =
      mem_access_window(block, end, 0, first, MP_WINDOW_WORDS, MEM_ACCESS_WRITE, &n);
  Index done = 0;
  bool ok = true;
  for (;;) {
    ok = unpack(reader, &src, bits, words, n);
    done += n;
    if (!ok || done >= count) break;
    words =
        mem_next_window(block, words, end, 0, first + done, MP_WINDOW_WORDS, MEM_ACCESS_WRITE, &n);
  }
  mem_release_words(block, words);
  return ok ? 0 : -1;
}

int rd_read_all(std::FILE* stream, MpNumber* x) {
  BitReader r;
  Index bits = 0;
  int rc = read_number_header(stream, x, &r, &bits);
  if (rc == 0) rc = rd_read_packed_words(&r, bits, x->block, x->len, 0);
  if (rc == 0 && !end_words_nonzero(x)) rc = -1;
  return rc;
}

int rd_read_ranges(std::FILE* stream, MpNumber* x, const RangeList* ranges) {
  BitReader r;
  Index bits = 0;
  int rc = open_partial(stream, x, &r, &bits);
  const int64_t n = std::min<int64_t>(std::max<int64_t>(ranges->count, 0), MAX_RANGES);
  for (int64_t i = 0; i < n && rc == 0; ++i) {
    const int64_t start = std::max<int64_t>(ranges->entries[i].start, 1);
    const int64_t end = ranges->entries[i].end;
    if (end < start) continue;
    rc = read_fraction_words(&r, bits, x, (start - 1) / W, (end - start + 1) / W + 2);
  }
  return rc;
}

int rd_read_skip(std::FILE* stream, MpNumber* x, Index count, Index step) {
  BitReader r;
  Index bits = 0;
  int rc = open_partial(stream, x, &r, &bits);
  if (rc != 0) return rc;
  // Every stored fraction word may be listed: the listing counts the
  // computation's requested digits, which may reach beyond the file's
  // digit count less the value's integer digits.
  const int64_t words = int64_t(std::max<Index>(count, 0)) / W + 2;
  const int64_t stored_digits = W * (first_fraction_index(x) + 1);
  for (int64_t offset = 0; rc == 0; offset += step) {
    rc = read_fraction_words(&r, bits, x, offset / W, words);
    if (step <= 0 || offset >= stored_digits - step) break;
  }
  return rc;
}
