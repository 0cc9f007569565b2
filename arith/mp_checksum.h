// The checksum of a result: the CRC-32 of its exponent and of exactly the
// digits its precision covers, wherever its words lie in their block.
#pragma once

#include <cstdint>

#include "arith/mp_number.h"

std::uint32_t mp_checksum(const MpNumber* x);

// The checksum as a build whose exponent has exponent_bytes bytes (4 or
// 8) computes it: the 32-bit build feeds 4 bytes, so the two builds
// give different checksums for one value.
std::uint32_t mp_checksum_as(const MpNumber* x, unsigned exponent_bytes);
