/*
 * Checks the CRC-32 table and update against known values and over split input; the caller
 * supplies the all-ones start and the final inversion, so the raw value can pass from call to
 * call.
 */
#include "arith/crc32.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Crc32, StandardCheckValues) {
  const char* digits = "123456789";
  EXPECT_EQ(crc32_update(digits, 9, 0xFFFFFFFFu) ^ 0xFFFFFFFFu, 0xCBF43926u);
  const unsigned char zeros[8] = {};
  EXPECT_EQ(crc32_update(zeros, 8, 0xFFFFFFFFu) ^ 0xFFFFFFFFu, 0x6522DF69u);
  EXPECT_EQ(crc32_update(digits, 0, 0x12345678u), 0x12345678u);
  EXPECT_EQ(CRC32_TABLE[1], 0x77073096u);
  EXPECT_EQ(CRC32_TABLE[255], 0x2D02EF8Du);
}

TEST(Crc32, ContinuesAcrossChunks) {
  std::vector<unsigned char> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 37 + 5);
  std::uint32_t whole = crc32_update(data.data(), data.size(), 0xFFFFFFFFu);
  std::uint32_t part = crc32_update(data.data(), 333, 0xFFFFFFFFu);
  // The first call's value goes in without the final inversion; 333 puts the cut off any 4- or
  // 8-byte boundary.
  part = crc32_update(data.data() + 333, data.size() - 333, part);
  EXPECT_EQ(whole, part);
}

}  // namespace
