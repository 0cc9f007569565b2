// The checksum of a result: the CRC-32 of its exponent and of exactly the
// digits its precision covers, wherever its words lie in their block.
#pragma once

#include <cstdint>

#include "arith/mp_number.h"

std::uint32_t mp_checksum(const MpNumber* x);
