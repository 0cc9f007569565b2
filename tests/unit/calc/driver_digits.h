// Runs an algorithm driver in-process as the calculator runs it (job
// record, working digits, number-layer set-up with the row's guard) and
// gives its digits, and MPFR's, as the same text: floor(|v| 10^n) for n
// requested fraction digits.
#pragma once

#include <fcntl.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>
#include <unistd.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "arith/mul_dispatch.h"
#include "arith/train_data.h"
#include "calc/binfile_format.h"
#include "calc/calc_dispatch.h"
#include "calc/calc_work.h"
#include "support/quiet_stdout.h"
#include "unit/arith/number_fixture.h"


inline std::string mpz_decimal(const mpz_t z) {
  char* s = mpz_get_str(nullptr, 10, z);
  std::string r(s);
  free(s);
  return r;
}

// floor(|x| 10^n), straight from the words: linear in the length, so
// that millions of digits stay cheap to check.
inline std::string scaled_digits(const MpNumber* x, long n) {
  if (x->len == 0) return "0";
  const std::vector<std::uint32_t> w = words_of(x);
  std::string text = std::to_string(w.back());
  char word[16];
  for (std::size_t i = w.size() - 1; i-- > 0;) {
    std::snprintf(word, sizeof word, "%09u", static_cast<unsigned>(w[i]));
    text += word;
  }
  // x = text 10^shift before the scaling by 10^n.
  const long long shift = 9LL * (x->exponent - x->len + 1) + n;
  if (shift >= 0) return text + std::string(static_cast<std::size_t>(shift), '0');
  const std::size_t cut = static_cast<std::size_t>(-shift);
  return cut >= text.size() ? "0" : text.substr(0, text.size() - cut);
}

// floor(v 10^n) of an MPFR value that carries enough bits beyond it.
inline std::string mpfr_scaled_digits(mpfr_t v, long n) {
  mpfr_t s;
  mpz_t z;
  mpfr_init2(s, mpfr_get_prec(v) + 64);
  mpz_init(z);
  mpz_ui_pow_ui(z, 10, static_cast<unsigned long>(n));
  mpfr_mul_z(s, v, z, MPFR_RNDZ);
  mpfr_get_z(z, s, MPFR_RNDZ);
  std::string text = mpz_decimal(z);
  mpz_clear(z);
  mpfr_clear(s);
  return text;
}

// Bits for n fraction digits of a value below 10^20, with 40 digits to
// spare: no cut lands on a rounding of MPFR's own.
inline mpfr_prec_t oracle_bits(long n) { return static_cast<mpfr_prec_t>((n + 60) * 3.33); }

// One long oracle text serves every shorter count: floor(v 10^n) is
// floor(v 10^max) without its last max - n digits.
inline std::string digits_prefix(const std::string& longest, long max, long n) {
  const std::size_t cut = static_cast<std::size_t>(max - n);
  return cut >= longest.size() ? "0" : longest.substr(0, longest.size() - cut);
}

struct DriverJob {
  Index kind;
  Index method;
  std::uint64_t argument;
  bool inverse;
};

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
  // floor(|v| 10^requested) of the driver's value v; the job record is
  // left as the driver filled it.
  std::string run(const DriverJob& d, long requested, Computation* job) {
    *job = Computation{};
    job->kind = static_cast<std::int32_t>(d.kind);
    job->method = static_cast<std::int32_t>(d.method);
    job->argument = d.argument;
    job->flags = d.inverse ? static_cast<std::int32_t>(FLAG_INVERSE) : 0;
    job->int_digits = calc_integer_digits(d.kind, d.argument, static_cast<UIndex>(job->flags));
    job->digits = static_cast<std::uint64_t>(requested + job->int_digits);
    const CalcDispatchRow* row = calc_find_row(d.kind, d.method);
    EXPECT_NE(row, nullptr);
    if (!row) return "";
    mul_init(MP_BASE, static_cast<Index>(job->digits) + row->guard_digits, MP_CACHE_DIGITS, 0,
             &TRAIN_DEFAULTS);
    std::string digits;
    {
      QuietStdout quiet;
      MpNumber* x = row->driver(job);
      EXPECT_EQ(x->prec_digits, static_cast<Index>(job->digits));
      digits = scaled_digits(x, requested);
      mp_release(x);
    }
    mp_cleanup();
    return digits;
  }
  std::string swap_dir_;
};
