// Digit ranges of the reader's listings, positions after the point
// counted from 1.
#pragma once

#include <cstdint>

constexpr int MAX_RANGES = 8;
// As a range's end: up to the last digit.
constexpr std::int64_t RANGE_TO_END = INT64_MAX;

struct DigitRange {
  std::int64_t start;
  std::int64_t end;
};

struct RangeList {
  std::int64_t count;
  DigitRange entries[MAX_RANGES];
};
