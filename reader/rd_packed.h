// The number of a binary result file: its header and its words packed in
// 30 bits each, read whole or only where listings need them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "arith/mp_number.h"
#include "reader/rd_range_list.h"

// The 32-bit reader's own refusal of a number beyond its index range.
constexpr int RD_ERR_NUMBER_TOO_BIG = -3;
// Exponents of the words of any number the programs can hold.
constexpr std::int64_t RD_MAX_EXPONENT = std::int64_t(1) << 40;

struct BitReader {
  std::FILE* stream;
  std::int64_t data_start;  // stream position of the first packed byte
  std::int64_t bits;        // bits held in buffer
  std::uint64_t buffer;     // next bits of the stream, least significant first
};

// Each reads the number header into x (length, exponent, sign, start 0)
// and then words into x's block; 0, -1 (read failure, damage, or a number
// x cannot hold), BINFILE_ERR_MAGIC (-2) for another base or packing, or
// RD_ERR_NUMBER_TOO_BIG. Words that a partial read does not fill keep
// what the block held.
int rd_read_all(std::FILE* stream, MpNumber* x);
// The integer words and the words the ranges' digits lie in.
int rd_read_ranges(std::FILE* stream, MpNumber* x, const RangeList* ranges);
// The integer words and count digits at every step-th fraction digit.
int rd_read_skip(std::FILE* stream, MpNumber* x, Index count, Index step);

// count words of width bits, from word first of the stream on, into block
// positions first to first + count - 1. 0, or -1 when the stream ends or
// fails too early or a word is not below the base.
int rd_read_packed_words(BitReader* reader, Index bits, MemBlock* block, Index count, Index first);
