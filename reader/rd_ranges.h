// The reader's listings: all digits, digit ranges and skip blocks, as
// decimal text around the calculator's writer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "arith/mp_number.h"
#include "calc/opt_options.h"
#include "reader/rd_range_list.h"

// Sorts the ranges by start, equal starts in their given order, and
// merges those that overlap or touch, so that each word is read once and
// the listing runs from the first digit up.
void rd_normalize_ranges(RangeList* ranges);

// A value with "," between groups of three digits, each in its own static
// buffer (valid until the same routine's next call), so that one header
// can hold three of them.
const char* rd_grouped_count(std::int64_t value);
const char* rd_grouped_start(std::int64_t value);
const char* rd_grouped_end(std::int64_t value);

// Digits of the integer part as a listing shows it: "0" below 1.
std::int64_t rd_integer_digits(const MpNumber* x);
// Digits after the point that a listing of x shows.
std::int64_t rd_available_digits(const MpNumber* x);

// The listings under the name of the value, in the layout given (absent
// fields take the writer's defaults); the digits below the value's lowest
// stored word show as zeros. Each returns 0, or -1 when a write failed.
int rd_list_all(std::FILE* stream, const MpNumber* x, const char* name, const FancyLayout* layout);
// ranges normalized; a range that starts beyond the digits lists nothing.
int rd_list_ranges(std::FILE* stream, const MpNumber* x, const char* name,
                   const RangeList* ranges, const FancyLayout* layout);
// count digits at every step-th digit, the first block always.
int rd_list_skip(std::FILE* stream, const MpNumber* x, const char* name, std::int64_t count,
                 std::int64_t step, const FancyLayout* layout);
