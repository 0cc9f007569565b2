// Running a constant's driver in the test process as the calculator runs
// it, and reading its value back as exact integers or decimal digits for
// comparison with GMP and MPFR.
#pragma once

#include <fcntl.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "arith/mul_dispatch.h"
#include "arith/train_data.h"
#include "calc/binfile_format.h"
#include "support/gmp_oracle.h"
#include "support/quiet_stdout.h"
#include "unit/arith/number_fixture.h"


inline std::string fixint_string(const FixedInt* x) {
  Mpz z;
  mpz_from_fixint(z.v, x);
  return mpz_string(z.v);
}

// The same digits of an MPFR value computed with 40 digits to spare, so
// that no cut lands on a rounding of MPFR's own.
inline std::string mpfr_value_digits(mpfr_t x, long fraction) {
  mpfr_t scaled;
  mpfr_init2(scaled, mpfr_get_prec(x));
  mpfr_ui_pow_ui(scaled, 10, static_cast<unsigned long>(fraction), MPFR_RNDN);
  mpfr_mul(scaled, scaled, x, MPFR_RNDN);
  Mpz z;
  mpfr_get_z(z.v, scaled, MPFR_RNDZ);
  mpfr_clear(scaled);
  return mpz_string(z.v);
}

inline mpfr_prec_t mpfr_bits_for(long digits) {
  return static_cast<mpfr_prec_t>((digits + 60) * 3.33);
}


using DriverFn = MpNumber* (*)(Computation*);

class DriverRun : public ::testing::Test {
 protected:
  void SetUp() override {
    set_program_fp_mode();
    swap_dir_ = ::testing::TempDir();
    ASSERT_NE(mem_init(0, swap_dir_.c_str()), 0);
  }
  void TearDown() override {
    mem_shutdown();
    std::fesetround(FE_TONEAREST);
  }
  // The value's integer digits and `fraction` digits after the point, as
  // the calculator computes them with int_digits integer digits.
  std::string run(DriverFn driver, Index kind, std::uint64_t argument, Index int_digits,
                  long fraction, Computation* job) {
    *job = Computation{};
    job->kind = static_cast<std::int32_t>(kind);
    job->argument = argument;
    job->int_digits = static_cast<std::int32_t>(int_digits);
    job->digits = static_cast<std::uint64_t>(fraction + int_digits);
    mul_init(MP_BASE, static_cast<Index>(job->digits), MP_CACHE_DIGITS, 0, &TRAIN_DEFAULTS);
    MpNumber* x = driver(job);
    std::string digits = value_digits(x, fraction);
    mp_release(x);
    mp_cleanup();
    return digits;
  }
  std::string quiet_run(DriverFn driver, Index kind, std::uint64_t argument, Index int_digits,
                        long fraction) {
    QuietStdout quiet;
    Computation job;
    return run(driver, kind, argument, int_digits, fraction, &job);
  }
  std::string swap_dir_;
};

// Exact T, Q and P of a range of a series whose term k has the factors
// q(k) and p(k): Q = prod q, P = prod p and T = sum over k of
// prod_{j<k} p(j)·prod_{j>k} q(j), over the indices first .. last.
template <typename QFactor, typename PFactor>
void expected_range(std::int64_t first, std::int64_t last, QFactor q_of, PFactor p_of, mpz_t t,
                    mpz_t q, mpz_t p) {
  Mpz f;
  mpz_set_ui(t, 0);
  mpz_set_ui(q, 1);
  mpz_set_ui(p, 1);
  for (std::int64_t k = first; k <= last; ++k) {
    Mpz term;
    mpz_set(term.v, p);
    for (std::int64_t j = k + 1; j <= last; ++j) {
      q_of(f.v, j);
      mpz_mul(term.v, term.v, f.v);
    }
    mpz_add(t, t, term.v);
    q_of(f.v, k);
    mpz_mul(q, q, f.v);
    p_of(f.v, k);
    mpz_mul(p, p, f.v);
  }
}
