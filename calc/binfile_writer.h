// Writes the records of a binary result file, from the header to the CRC.
#pragma once

#include <cstdint>
#include <cstdio>

#include "calc/binfile_format.h"

// Header for base and digits, then the system record, the processor name
// (info->name_len characters) with its NUL, the layout, the job record,
// the transform record when one is given, and the CRC of these records;
// one write each. name may be null when name_len is 0. Returns 0, or -1
// at the first write that came up short (what was written stays).
int binfile_write_header(std::FILE* stream, uint64_t base, uint64_t digits, const SystemInfo* info,
                         const char* name, const FancyLayout* layout, const Computation* job,
                         const TransformRecord* transform);
