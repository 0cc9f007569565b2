/*
 * Computes a CRC-32 a byte at a time from a 256-entry table. The constexpr builder fills the
 * table, and the update loop then replaces eight single-bit steps with one lookup. The running
 * value is both argument and result, so a long input can be fed in consecutive pieces, in order,
 * with the same outcome as one call.
 */
#include "arith/crc32.h"

namespace {

constexpr std::array<std::uint32_t, 256> crc32_make_table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Bits leave at the low end, so the polynomial is XORed in exactly when a 1 is shifted out.
    // For i = 128 seven plain shifts leave 1, and the eighth yields 0xEDB88320, which is t[128].
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

}  // namespace

const std::array<std::uint32_t, 256> CRC32_TABLE = crc32_make_table();

std::uint32_t crc32_update(const void* data, std::uint64_t length, std::uint32_t crc) {
  const auto* p = static_cast<const unsigned char*>(data);
  // The low byte of crc, mixed with the next input byte, selects the effect of eight bit steps,
  // and the other 24 bits just move down. With length 0 nothing is read and crc comes back
  // unchanged.
  for (std::uint64_t i = 0; i < length; ++i) crc = CRC32_TABLE[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}
