// Writes a number behind the records of a binary result file: its header
// and its words packed into a little-endian bit stream.
#pragma once

#include <cstdint>
#include <cstdio>

#include "arith/mp_number.h"

// Bits per packed word for a base: log2(base - 1) rounded to nearest.
uint32_t out_packed_bits(Index base);

// The NumberHeader, then the words from the least significant up, each in
// the next bits of the stream, least significant bit first; the bits
// above the last word in the last byte are 0. The number is read window by
// window, so that it may live in swap files. The stream is only written,
// never sought or asked its position, so it may be a pipe. Returns 0, or
// -1 when a write failed.
int out_write_binary_digits(std::FILE* stream, MpNumber* number);
