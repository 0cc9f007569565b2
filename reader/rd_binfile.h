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
// A processor brand text is at most 48 characters; anything beyond this
// is damage that happens to pass the CRC.
constexpr std::int32_t BINFILE_MAX_NAME = 255;

// Reads and checks the header and the records that the CRC covers, with or
// without a transform record. On success the stream stands after the CRC,
// info->name holds a NUL-terminated copy of the processor name from
// std::malloc (the caller frees it), and *transform is filled only when
// the file has one. On failure nothing is left allocated.
int binfile_read_header(std::FILE* stream, std::uint16_t* platform, std::uint16_t* platform2,
                        std::int16_t* creator_version, std::uint64_t* base, std::uint64_t* digits,
                        SystemInfo* info, FancyLayout* layout, Computation* job,
                        TransformRecord* transform);

// "o Created by Vexalon version 4.0 (x64)"; platform2 is informational.
void rd_print_creator(std::FILE* stream, std::uint16_t platform, std::uint16_t platform2,
                      std::int16_t creator_version);
