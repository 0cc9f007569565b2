// The standard reflected CRC-32 (polynomial 0xEDB88320), the checksum of
// the result's digits.
#pragma once

#include <array>
#include <cstdint>

extern const std::array<std::uint32_t, 256> CRC32_TABLE;

// Continues a CRC over length bytes; neither complements on entry nor on
// exit.
std::uint32_t crc32_update(const void* data, std::uint64_t length, std::uint32_t crc);
