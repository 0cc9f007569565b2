#include "calc/binfile_format.h"

ResultFileHeader binfile_header_of(uint64_t base, uint64_t digits) {
  ResultFileHeader h{};
  h.magic = RESULT_MAGIC;
  h.creator_version = RESULT_CREATOR_VERSION;
  h.format_version = RESULT_FORMAT_VERSION;
  h.platform = RESULT_PLATFORM;
  h.platform2 = RESULT_PLATFORM;
  h.base = base;
  h.digits = digits;
  return h;
}

// Bit by bit, least significant bit first; the records are a few hundred
// bytes, so a table would buy nothing.
uint32_t binfile_crc_update(const void* data, uint64_t length, uint32_t crc) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (uint64_t i = 0; i < length; ++i) {
    unsigned b = p[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = ((crc ^ b) & 1) ? (crc >> 1) ^ RESULT_CRC_CONSTANT : crc >> 1;
      b >>= 1;
    }
  }
  return crc;
}
