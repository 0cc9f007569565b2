/*
 * Pins the byte layout of the result file's header and records, and the values of its checksum.
 * Records are filled through their fields and compared as raw memory, so a moved field, changed
 * width or different padding fails in either build.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calc/binfile_format.h"

namespace {

std::vector<unsigned char> bytes_of(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  return std::vector<unsigned char>(b, b + n);
}

TEST(ResultFileHeader, BytesOfThisBuild) {
  ResultFileHeader h = binfile_header_of(1000000000u, 1000001u);
  const unsigned char platform = VX_64BIT ? 1 : 0;
  const std::vector<unsigned char> expected = {
      0x56, 0x58, 0x4E, 0x1A, 0x00, 0x04, 0x00, 0x04,  // magic, versions
      platform, 0, platform, 0, 0, 0, 0, 0,            // platforms, reserved
      0x00, 0xCA, 0x9A, 0x3B, 0, 0, 0, 0,              // base 10^9
      0x41, 0x42, 0x0F, 0, 0, 0, 0, 0,                 // 1,000,001 digits
  };
  EXPECT_EQ(bytes_of(&h, sizeof h), expected);
}

// Wide fields hold their values little-endian at their file offsets in
// both builds, signed ones sign-extended.
TEST(ResultRecords, NumberHeaderAndTransformBytes) {
  // Value-initialised, so the gaps between fields are zero as the expected bytes demand.
  NumberHeader n{};
  n.base = 1000000000u;
  n.bits = 30;
  n.len = 0x0102030405ull;
  n.exponent = -2;
  n.sign = -1;
  std::vector<unsigned char> expected(40, 0);
  const unsigned char base[] = {0x00, 0xCA, 0x9A, 0x3B};
  std::memcpy(&expected[0], base, 4);
  expected[8] = 30;
  const unsigned char len[] = {0x05, 0x04, 0x03, 0x02, 0x01};
  std::memcpy(&expected[16], len, 5);
  // An exponent of -2 fills all eight bytes: FE at offset 24, then seven FF. The sign takes four
  // bytes at 32, and the last four stay 0.
  std::memset(&expected[24], 0xFF, 8);
  expected[24] = 0xFE;
  std::memset(&expected[32], 0xFF, 4);
  EXPECT_EQ(bytes_of(&n, sizeof n), expected);

  TransformRecord t{};
  t.applied = 3;
  t.ticks = 1000.0;
  const unsigned char ticks[] = {0, 0, 0, 0, 0, 0x40, 0x8F, 0x40};
  EXPECT_EQ(bytes_of(&t, sizeof t)[4], 3);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const unsigned char*>(&t) + 8, ticks, 8), 0);
}

uint32_t file_crc(const std::string& text) {
  // The update returns the running state, so the final inversion is done here. Empty text leaves
  // RESULT_CRC_INIT unchanged, and its inverse is the 0 expected below.
  return binfile_crc_update(text.data(), text.size(), RESULT_CRC_INIT) ^ 0xFFFFFFFFu;
}

TEST(ResultCrc, CheckValuesAndContinuation) {
  const struct {
    const char* text;
    uint32_t crc;
  } cases[] = {{"", 0x00000000u}, {"abc", 0xDBF4C92Au}, {"123456789", 0xDE79F261u}};
  for (const auto& c : cases) EXPECT_EQ(file_crc(c.text), c.crc) << c.text;

  // Feeding the text in pieces, an empty one among them, must give the same result as one call.
  uint32_t crc = binfile_crc_update("1234", 4, RESULT_CRC_INIT);
  crc = binfile_crc_update("", 0, crc);
  crc = binfile_crc_update("56789", 5, crc);
  EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0xDE79F261u);
  // With length 0 the state comes back unchanged, even for a null pointer.
  EXPECT_EQ(binfile_crc_update(nullptr, 0, 0x12345678u), 0x12345678u);
}

}  // namespace
