// The requested digit counts at which a driver's digits are compared
// with MPFR's.
#pragma once

#include <vector>

#include "platform/sys_types.h"

// Under emulation (the 32-bit build) a sample: every count up to
// `every`, then from `first` on every `stride`-th one.
struct CountSample {
  long every;
  long first;
  long stride;
};

// Every count from 1 to top in the 64-bit build; in the 32-bit build the
// sample, and the counts that once gave a wrong last digit.
inline std::vector<long> dense_digit_counts(long top, CountSample sample,
                                            const std::vector<long>& known = {}) {
  std::vector<long> counts;
  if (VX_64BIT) {
    for (long n = 1; n <= top; ++n) counts.push_back(n);
    return counts;
  }
  for (long n = 1; n <= sample.every; ++n) counts.push_back(n);
  for (long n = sample.first; n <= top; n += sample.stride) counts.push_back(n);
  counts.insert(counts.end(), known.begin(), known.end());
  return counts;
}
