// Drivers of constants run in one process as the calculator runs them,
// with their digits and range values compared against MPFR and GMP.
#pragma once

#include <fcntl.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "arith/mul_dispatch.h"
#include "arith/train_data.h"
#include "calc/binfile_format.h"
#include "calc/calc_series.h"
#include "support/gmp_oracle.h"
#include "support/quiet_stdout.h"
#include "unit/arith/number_fixture.h"
#include "unit/calc/digit_counts.h"

using ConstantDriver = MpNumber* (*)(Computation*);
using MpfrConstant = void (*)(mpfr_t x);

// One method of a constant: its name in failure messages, its driver and
// the job record's method number.
struct ConstantMethod {
  const char* name;
  ConstantDriver driver;
  std::int32_t method;
};


// About a hundred counts of the first 600 in the 32-bit build: every one
// up to 40, then a stride.
constexpr CountSample CONSTANT_SAMPLE = {40, 41, 9};

// The first `count` fraction digits of a positive x, cut.
inline std::string fraction_of(const MpNumber* x, long count) {
  Mpz v, scale;
  mpz_of_scaled_number(v.v, x, count);
  mpz_ui_pow_ui(scale.v, 10, static_cast<unsigned long>(count));
  mpz_tdiv_r(v.v, v.v, scale.v);
  const std::string digits = mpz_string(v.v);
  return std::string(static_cast<std::size_t>(count) - digits.size(), '0') + digits;
}

// `count` fraction digits of a positive constant below 10, cut; MPFR's
// value carries 40 digits more, so no cut lands on a rounding of its own.
inline std::string mpfr_fraction_of(MpfrConstant constant, long count) {
  mpfr_t x;
  mpfr_init2(x, static_cast<mpfr_prec_t>((count + 40) * 3.33));
  constant(x);
  mpfr_exp_t exp = 0;
  char* s = mpfr_get_str(nullptr, &exp, 10, static_cast<size_t>(count + 20), x, MPFR_RNDZ);
  std::string text(s);
  mpfr_free_str(s);
  mpfr_clear(x);
  return text.substr(static_cast<std::size_t>(exp), static_cast<std::size_t>(count));
}

// The memory manager for a whole test, the number layer for each run.
class ConstantRun : public ::testing::Test {
 protected:
  void SetUp() override {
    set_program_fp_mode();
    swap_dir_ = ::testing::TempDir();
    ASSERT_NE(mem_init(0, swap_dir_.c_str()), 0);
  }
  void TearDown() override {
    if (layer_) mp_cleanup();
    mem_shutdown();
    std::fesetround(FE_TONEAREST);
  }
  // The number layer for `digits` working digits, as the calculator sets
  // it up for a run.
  void layer(Index digits) {
    if (layer_) mp_cleanup();
    mul_init(MP_BASE, digits, MP_CACHE_DIGITS, 0, &TRAIN_DEFAULTS);
    layer_ = true;
  }
  // `requested` fraction digits of a constant with one integer digit,
  // the job record left in *job.
  std::string run(ConstantDriver driver, std::int32_t kind, std::int32_t method, long requested,
                  Computation* job) {
    *job = Computation{};
    job->kind = kind;
    job->method = method;
    job->int_digits = 1;
    job->digits = static_cast<std::uint64_t>(requested) + 1;
    job->ticks = 1000.0;
    layer(static_cast<Index>(job->digits));
    MpNumber* x = driver(job);
    std::string digits = fraction_of(x, requested);
    mp_release(x);
    return digits;
  }
  // Each method's first digits equal want's at every count, the
  // drivers' console lines kept out of the test's output.
  template <std::size_t N>
  void expect_digits_at(const ConstantMethod (&methods)[N], std::int32_t kind,
                        const std::string& want, const std::vector<long>& counts) {
    for (const ConstantMethod& m : methods) {
      for (long n : counts) {
        Computation job;
        std::string got;
        {
          QuietStdout quiet;
          got = run(m.driver, kind, m.method, n, &job);
        }
        ASSERT_EQ(got, want.substr(0, static_cast<std::size_t>(n))) << m.name << " at " << n;
      }
    }
  }
  std::string swap_dir_;
  bool layer_ = false;
};
