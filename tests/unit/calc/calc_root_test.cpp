// Square roots and the golden mean by both methods, plain and inverse,
// against MPFR at every count of a range and at counts that cross word
// and transform boundaries, for arguments up to the largest the command
// line takes.
#include "calc/calc_root.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "calc/opt_options.h"
#include "unit/calc/driver_digits.h"

namespace {

struct Radicand {
  Index kind;
  std::uint64_t n;  // the radicand; 5 for phi
};

// sqrt(n) for n of one and two words, beside the square of the largest
// root below 2^63 and up to the largest signed word; roots whose digits
// hold runs of 17 to 19 nines (n = 10^18 + 1, 4 10^18 + 1); phi.
std::vector<Radicand> radicands() {
  std::vector<Radicand> r = {{CONST_SQRT, 2}, {CONST_SQRT, 3}, {CONST_SQRT, 99},
                             {CONST_SQRT, 2147483647}, {CONST_PHI, 5}};
#if VX_64BIT
  const std::uint64_t wide[] = {9223372037ull,          1000000000000000001ull,
                                4000000000000000001ull,  9223372036854775807ull,
                                9223372030926249000ull, 9223372030926249002ull};
  for (std::uint64_t n : wide) r.push_back({CONST_SQRT, n});
#endif
  return r;
}

// sqrt(n) or phi, or their inverses, to carry n fraction digits.
std::string oracle(const Radicand& r, bool inverse, long max) {
  mpfr_t x;
  mpfr_init2(x, oracle_bits(max));
  if (r.kind == CONST_PHI) {
    mpfr_sqrt_ui(x, 5, MPFR_RNDN);
    if (inverse) {
      mpfr_sub_ui(x, x, 1, MPFR_RNDN);
    } else {
      mpfr_add_ui(x, x, 1, MPFR_RNDN);
    }
    mpfr_div_ui(x, x, 2, MPFR_RNDN);
  } else {
    mpfr_set_uj(x, r.n, MPFR_RNDN);
    if (inverse) {
      mpfr_rec_sqrt(x, x, MPFR_RNDN);
    } else {
      mpfr_sqrt(x, x, MPFR_RNDN);
    }
  }
  std::string text = mpfr_scaled_digits(x, max);
  mpfr_clear(x);
  return text;
}

class RootRun : public DriverRun {
 protected:
  void expect_counts(const std::vector<long>& counts) {
    long max = 0;
    for (long n : counts) max = n > max ? n : max;
    for (const Radicand& r : radicands()) {
      for (int inverse = 0; inverse < 2; ++inverse) {
        const std::string want = oracle(r, inverse != 0, max);
        for (Index method = 0; method < 2; ++method) {
          for (long n : counts) {
            Computation job;
            const std::string got = run({r.kind, method, r.n, inverse != 0}, n, &job);
            ASSERT_EQ(got, digits_prefix(want, max, n))
                << (r.kind == CONST_PHI ? "phi" : "sqrt") << "(" << r.n << ") method " << method
                << (inverse ? " inverse" : "") << " at " << n << " digits";
            EXPECT_EQ(job.count, 0u);
            EXPECT_EQ(job.series_time, 0.0);
          }
        }
      }
    }
  }
};

// 19 to 30 digits need a loop step before the final one: sqrt(99) at 26
// to 29 digits once went wrong without it.
TEST_F(RootRun, EveryCountUpToAHundredMatchesMpfr) {
  std::vector<long> counts;
  for (long n = 1; n <= 100; ++n) counts.push_back(n);
  expect_counts(counts);
}

TEST_F(RootRun, CountsAcrossWordAndTransformBoundariesMatchMpfr) {
  expect_counts({999, 1000, 1001, 4095, 65536, 123457});
}

#if VX_64BIT
TEST_F(RootRun, MillionDigitsMatchMpfr) { expect_counts({1000000}); }
#endif

}  // namespace
