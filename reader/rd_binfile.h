// Opening a binary result file: its header and the records up to the
// CRC, checked before anything of them is used.
#pragma once

#include <cstdint>
#include <cstdio>

#include "calc/binfile_format.h"
#include "calc/opt_options.h"

enum : int {
  BINFILE_ERR_READ = -1,
  BINFILE_ERR_MAGIC = -2,
  BINFILE_ERR_NEWER = -3,
  BINFILE_ERR_OLDER = -4,
  BINFILE_ERR_CRC = -5,
};

// The base every file holds; a file of any other base is refused.
constexpr std::uint64_t BINFILE_BASE = 1000000000u;
// Working digits of the largest computation a file can hold: the
// calculator's 2^40 requested digits and an integer part.
constexpr std::uint64_t BINFILE_MAX_DIGITS = (std::uint64_t(1) << 40) + 64;
// Integer digits of any value the programs compute or transform.
constexpr std::int32_t BINFILE_MAX_INT_DIGITS = 27;
// A processor brand text is at most 48 characters; anything beyond this
// is damage that happens to pass the CRC.
constexpr std::int32_t BINFILE_MAX_NAME = 255;

// Everything of a result file in front of its number.
struct BinfileRecords {
  ResultFileHeader header;  // platform, creator version, base, digit count
  SystemInfo info;          // as stored, the CRC covers it so
  char name[BINFILE_MAX_NAME + 1];  // the processor name, NUL-terminated
  FancyLayout layout;
  Computation job;
  TransformRecord transform;  // zero when the file has none
};

// Reads and checks the header and the records that the CRC covers, with or
// without a transform record. On success the stream stands after the CRC.
// 0 or a BINFILE_ERR_ code; after a failure *records holds nothing useful.
int binfile_read_header(std::FILE* stream, BinfileRecords* records);

// "o Created by Vexalon version 4.0 (x64)"; platform2 is informational.
void rd_print_creator(std::FILE* stream, std::uint16_t platform, std::uint16_t platform2,
                      std::int16_t creator_version);
