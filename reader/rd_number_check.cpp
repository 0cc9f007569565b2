#include "reader/rd_number_check.h"

#include "arith/mp_checksum.h"
#include "calc/calc_magnitude.h"
#include "calc/opt_options.h"
#include "platform/sys_stream.h"
#include "reader/rd_exact.h"
#include "reader/rd_transform.h"

namespace {

using std::int64_t;
using std::uint64_t;

constexpr uint64_t W = MP_WORD_DIGITS;

// Exponents, in words, of every value the programs store: constants below
// 10^27, their inverses and squares, with room to spare. They bound a
// value of a kind that the programs do not compute.
constexpr int64_t MAX_VALUE_EXPONENT = 8;

// A stored number may miss a few zero words at its ends; a digit count
// beyond its words by more than this is damage.
constexpr uint64_t DIGITS_BEYOND_WORDS = 64;

uint64_t packed_bytes(uint64_t words) { return (words * MP_PACKED_BITS + 7) / 8; }

// The words of a number held at a precision of `digits`: the writers
// store no more than these.
uint64_t precision_words(uint64_t digits) { return (digits + W - 1) / W + 2; }

// At most `most` words, and the file's length that they give: a length
// changed in either direction leaves bytes missing or over.
bool length_agrees(const NumberHeader& h, uint64_t most, int64_t left) {
  return h.len <= most && left >= 0 && uint64_t(left) == sizeof h + packed_bytes(h.len);
}

// The record's digit count bounds the header's length from both sides.
bool size_agrees(const NumberHeader& h, const BinfileRecords* r, uint64_t margin, int64_t left) {
  const uint64_t digits = r->header.digits;
  const uint64_t computed = digits + (r->transform.applied != 0 ? margin : 0);
  return length_agrees(h, precision_words(computed), left) &&
         digits <= h.len * W + DIGITS_BEYOND_WORDS;
}

// The top word of the len packed words from data on; -1 when the file
// does not hold it.
int64_t top_word(std::FILE* stream, int64_t data, uint64_t len) {
  const uint64_t bit = (len - 1) * MP_PACKED_BITS;
  unsigned char bytes[5];
  if (sys_file_seek(stream, data + int64_t(bit / 8)) != 0) return -1;
  const std::size_t n = std::fread(bytes, 1, sizeof bytes, stream);
  if (8 * n < bit % 8 + MP_PACKED_BITS) return -1;
  uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= uint64_t(bytes[i]) << (8 * i);
  return int64_t((v >> (bit % 8)) & ((uint64_t(1) << MP_PACKED_BITS) - 1));
}

int decimal_digits(int64_t word) {
  int digits = 0;
  for (; word != 0; word /= 10) ++digits;
  return digits;
}

// The integer digits that the calculator recorded for its value.
bool integer_digits_agree(const Computation& job) {
  const ValueMagnitude m =
      calc_value_magnitude(job.kind, job.argument, static_cast<std::uint32_t>(job.flags));
  if (m.state != MAGNITUDE_POSITIVE) return true;
  const int low = m.low > 0 ? m.low + 1 : 1;
  const int high = m.high > 0 ? m.high + 1 : 1;
  return job.int_digits >= low && job.int_digits <= high;
}

// The power of ten of the stored value's leading digit, from its
// exponent and top word, against that of the value the records name.
bool magnitude_agrees(const NumberHeader& h, int64_t top, const BinfileRecords* r) {
  if (h.exponent > MAX_VALUE_EXPONENT || h.exponent < -MAX_VALUE_EXPONENT) return false;
  const Computation& job = r->job;
  const std::uint32_t named = static_cast<std::uint32_t>(job.flags) ^ r->transform.applied;
  const ValueMagnitude m =
      calc_value_magnitude(job.kind, job.argument, named & (FLAG_INVERSE | FLAG_SQUARE));
  if (m.state == MAGNITUDE_UNKNOWN) return true;
  if (m.state == MAGNITUDE_ZERO) return h.len == 0;
  if (h.len == 0 || top <= 0) return false;
  const int64_t order = int64_t(W) * h.exponent + decimal_digits(top) - 1;
  return order >= m.low && order <= m.high && integer_digits_agree(job);
}

// The number as the reader writes a value that the records name exactly:
// that value cut at the requested digits, however few words that leaves,
// none for 0.
bool exact_agrees(std::FILE* stream, int64_t data, const NumberHeader& h, const BinfileRecords* r,
                  int64_t left) {
  ExactValue value;
  if (!rd_exact_value(&r->job, r->transform.applied, &value)) return false;
  const ExactHead head = rd_exact_head(&value, rd_requested_digits(&r->job));
  if (!length_agrees(h, uint64_t(head.words), left)) return false;
  if (head.words == 0) return h.len == 0;
  return h.len != 0 && h.exponent == head.exponent && top_word(stream, data, h.len) == head.top;
}

// A computed value, at the length that the record's digit count gives,
// or an exact one as computed (an earlier reader stored that).
bool computed_agrees(std::FILE* stream, int64_t data, const NumberHeader& h,
                     const BinfileRecords* r, uint64_t margin, int64_t left) {
  if (!size_agrees(h, r, margin, left)) return false;
  const int64_t top = h.len != 0 ? top_word(stream, data, h.len) : 0;
  return top >= 0 && magnitude_agrees(h, top, r);
}

}  // namespace

bool rd_number_agrees(std::FILE* stream, const BinfileRecords* records, uint64_t margin) {
  const int64_t position = sys_file_tell(stream);
  const int64_t length = sys_file_length(stream);
  NumberHeader h;
  if (position < 0 || length < 0 || std::fread(&h, sizeof h, 1, stream) != 1) return false;
  const int64_t data = position + int64_t(sizeof h);
  const int64_t left = length - position;
  const bool agrees = exact_agrees(stream, data, h, records, left) ||
                      computed_agrees(stream, data, h, records, margin, left);
  return sys_file_seek(stream, position) == 0 && agrees;
}

bool rd_checksum_agrees(const MpNumber* x, const BinfileRecords* records) {
  const std::uint32_t recorded = records->job.checksum;
  if (recorded == 0) return true;
  // The calculator summed the value at its working digits.
  MpNumber computed = *x;
  mp_set_precision(&computed, static_cast<Index>(records->header.digits));
  // The header names the build that wrote the file, and a rewrite by the
  // reader names the reader's build while the job record keeps the
  // calculator's checksum: the other build's form is taken too.
  const unsigned own = records->header.platform == PLATFORM_I386 ? 4 : 8;
  const unsigned other = own == 4 ? 8 : 4;
  return mp_checksum_as(&computed, own) == recorded || mp_checksum_as(&computed, other) == recorded;
}
