// Inverse and square of values that the calculator's drivers made, through
// a result file, listed at the requested digits and compared with MPFR's
// digits, cut; and the values that stop being what the file recorded: an
// exact square, integer parts that grow or shrink, zero.
#include "reader/rd_transform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <mpfr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arith/mul_dispatch.h"
#include "arith/train_data.h"
#include "calc/binfile_writer.h"
#include "calc/calc_e.h"
#include "calc/calc_pi_series.h"
#include "calc/out_binary.h"
#include "reader/rd_binfile.h"
#include "reader/rd_packed.h"
#include "reader/rd_ranges.h"
#include "support/quiet_stdout.h"
#include "unit/arith/number_fixture.h"

namespace {

// The reader sets its number layer up with this many digits beyond the
// file's.
constexpr Index READER_MARGIN = 20;

enum Base { BASE_PI, BASE_E, BASE_SQRT };

struct Source {
  const char* name;
  Base base;
  std::int32_t kind;
  std::int32_t flags;
  std::uint64_t argument;
  MpNumber* (*driver)(Computation*);
};

// The value of a source (under its own flags) with the transforms after
// it, in MPFR at bits of precision.
void mpfr_value(mpfr_t v, const Source& s, UIndex transforms) {
  switch (s.base) {
    case BASE_PI:
      mpfr_const_pi(v, MPFR_RNDN);
      break;
    case BASE_E:
      mpfr_set_ui(v, 1, MPFR_RNDN);
      mpfr_exp(v, v, MPFR_RNDN);
      break;
    case BASE_SQRT:
      mpfr_sqrt_ui(v, static_cast<unsigned long>(s.argument), MPFR_RNDN);
      break;
  }
  if (s.flags & FLAG_INVERSE) mpfr_ui_div(v, 1, v, MPFR_RNDN);
  if (transforms & FLAG_INVERSE) mpfr_ui_div(v, 1, v, MPFR_RNDN);
  if (transforms & FLAG_SQUARE) mpfr_sqr(v, v, MPFR_RNDN);
}

// "integer.fraction" with n fraction digits, cut.
std::string mpfr_text(const Source& s, UIndex transforms, long n) {
  mpfr_t v;
  mpfr_init2(v, static_cast<mpfr_prec_t>((n + 60) * 3.33));
  mpfr_value(v, s, transforms);
  mpfr_exp_t exp = 0;
  char* str = mpfr_get_str(nullptr, &exp, 10, static_cast<std::size_t>(n + 40), v, MPFR_RNDZ);
  std::string digits(str);
  mpfr_free_str(str);
  mpfr_clear(v);
  if (exp <= 0) return "0." + (std::string(static_cast<std::size_t>(-exp), '0') + digits).substr(0, n);
  return digits.substr(0, exp) + "." + digits.substr(exp, n);
}

// The listing's value as "integer.fraction", without blanks, line ends
// and digit totals.
std::string listed_value(const std::string& text) {
  std::string out;
  std::size_t i = text.find(" = ");
  if (i == std::string::npos) return "no listing: " + text;
  for (i += 3; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c != ' ' && c != '\n') {
      out += c;
    }
  }
  return out;
}

Computation job_of(const Source& s, long requested, std::int32_t int_digits) {
  Computation job{};
  job.kind = s.kind;
  job.flags = s.flags;
  job.argument = s.argument;
  job.int_digits = int_digits;
  job.digits = static_cast<std::uint64_t>(requested + int_digits);
  return job;
}

class Transform : public ::testing::Test {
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

  // The source's value at the calculator's working precision, from its
  // driver, or else MPFR's digits cut at the same precision.
  MpNumber* calculate(const Source& s, Computation* job) {
    mul_init(MP_BASE, static_cast<Index>(job->digits), MP_CACHE_DIGITS, 0, &TRAIN_DEFAULTS);
    if (s.driver) {
      QuietStdout quiet;
      return s.driver(job);
    }
    MpNumber* x = mp_new(0);
    const long words = static_cast<long>(x->prec_words);
    const std::string text = mpfr_text(s, 0, 9 * words);
    const std::size_t point = text.find('.');
    std::string ip = text.substr(0, point);
    ip.insert(0, (9 - ip.size() % 9) % 9, '0');
    const std::string all = ip + text.substr(point + 1);
    std::vector<std::uint32_t> w;
    for (std::size_t i = all.size(); i >= 9; i -= 9) {
      w.push_back(static_cast<std::uint32_t>(std::stoul(all.substr(i - 9, 9))));
    }
    w.erase(w.begin(), w.end() - words);
    while (!w.empty() && w.front() == 0) w.erase(w.begin());
    set_words(x, w, static_cast<Index>(ip.size() / 9) - 1, 1);
    return x;
  }

  // Through a result file into the reader's number layer: the stored
  // value at the reader's precision.
  MpNumber* reread(MpNumber* x, const Computation& job) {
    std::FILE* f = std::tmpfile();
    const SystemInfo info{};
    const FancyLayout layout{};
    EXPECT_EQ(binfile_write_header(f, MP_BASE, job.digits, &info, "", &layout, &job, nullptr), 0);
    EXPECT_EQ(out_write_binary_digits(f, x), 0);
    mp_release(x);
    mp_cleanup();
    std::rewind(f);
    BinfileRecords records;
    EXPECT_EQ(binfile_read_header(f, &records), 0);
    const std::uint64_t digits = records.header.digits;
    mul_init(MP_BASE, static_cast<Index>(digits) + READER_MARGIN, 0, 0, &TRAIN_DEFAULTS);
    MpNumber* y = mp_new(0);
    mp_set_precision(y, static_cast<Index>(digits));
    EXPECT_EQ(rd_read_all(f, y), 0);
    std::fclose(f);
    return y;
  }

  // The listing of all digits after the transforms.
  std::string listing(const Source& s, long requested, UIndex transforms,
                      std::int32_t int_digits = 1) {
    Computation job = job_of(s, requested, int_digits);
    MpNumber* x = reread(calculate(s, &job), job);
    EXPECT_TRUE(rd_transforms_defined(x, transforms));
    rd_apply_transforms(&x, transforms);
    rd_round_for_listing(x, &job);
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    EXPECT_EQ(rd_list_all(out, x, "x", &job_layout_), 0);
    std::fclose(out);
    std::string text(data, size);
    std::free(data);
    mp_release(x);
    mp_cleanup();
    return listed_value(text);
  }

  std::string swap_dir_;
  FancyLayout job_layout_{};
};

const Source PI{"pi", BASE_PI, CONST_PI, 0, 0, calc_pi_chudnovsky};
const Source E{"e", BASE_E, CONST_E, 0, 0, calc_e_series};
const Source INVERSE_PI{"1/pi", BASE_PI, CONST_PI, FLAG_INVERSE, 0, calc_pi_chudnovsky};

const struct {
  const Source* source;
  UIndex transforms;
} TRANSFORMS[] = {
    {&PI, FLAG_INVERSE}, {&PI, FLAG_SQUARE}, {&PI, FLAG_INVERSE | FLAG_SQUARE},
    {&E, FLAG_INVERSE},  {&E, FLAG_SQUARE},  {&INVERSE_PI, FLAG_INVERSE},
};

#if VX_64BIT
std::vector<long> digit_counts() {
  std::vector<long> counts;
  for (long n = 1; n <= 300; ++n) counts.push_back(n);
  return counts;
}
#else
// qemu-i386 is slow: every count of the first words (among them 5, 7, 19
// and 24, whose last shown digit a rounding one digit beyond once raised)
// and a stride beyond.
std::vector<long> digit_counts() {
  std::vector<long> counts;
  for (long n = 1; n <= 40; ++n) counts.push_back(n);
  for (long n = 53; n <= 300; n += 31) counts.push_back(n);
  return counts;
}
#endif

TEST_F(Transform, EveryDigitCountMatchesMpfr) {
  for (const auto& t : TRANSFORMS) {
    for (long n : digit_counts()) {
      ASSERT_EQ(listing(*t.source, n, t.transforms), mpfr_text(*t.source, t.transforms, n))
          << t.source->name << " transforms " << t.transforms << " at " << n << " digits";
    }
  }
}

// Every transform in the 64-bit build; two in the emulated one.
TEST_F(Transform, LargeCountMatchesMpfr) {
  const long n = 100000;
  const std::size_t cases = VX_64BIT ? sizeof TRANSFORMS / sizeof TRANSFORMS[0] : 2;
  for (std::size_t i = 0; i < cases; ++i) {
    const auto& t = TRANSFORMS[VX_64BIT ? i : 4 * i];
    EXPECT_TRUE(listing(*t.source, n, t.transforms) == mpfr_text(*t.source, t.transforms, n))
        << t.source->name << " transforms " << t.transforms;
  }
}

// integer.fraction of an exact value at n fraction digits.
std::string exact(const std::string& integer, const std::string& fraction, long n) {
  return integer + "." + (fraction + std::string(static_cast<std::size_t>(n), '0')).substr(0, n);
}

// Values unlike the stored one: an exact square lists its zeros; a
// square above 10 and an inverse below 0.1 list the requested digits.
TEST_F(Transform, ExactAndRescaledValues) {
  const Source root2{"sqrt(2)", BASE_SQRT, CONST_SQRT, 0, 2, nullptr};
  const Source root20{"sqrt(20)", BASE_SQRT, CONST_SQRT, 0, 20, nullptr};
  const Source root200{"sqrt(200)", BASE_SQRT, CONST_SQRT, 0, 200, nullptr};
  for (long n : {1L, 9L, 11L, 50L, 1000L}) {
    EXPECT_EQ(listing(root2, n, FLAG_SQUARE), exact("2", "", n)) << n;
    EXPECT_EQ(listing(root20, n, FLAG_SQUARE), exact("20", "", n)) << n;
    EXPECT_EQ(listing(root200, n, FLAG_INVERSE, 2), mpfr_text(root200, FLAG_INVERSE, n)) << n;
    EXPECT_EQ(listing(root200, n, FLAG_INVERSE | FLAG_SQUARE, 2), exact("0", "005", n)) << n;
  }
}

TEST_F(Transform, ZeroHasNoInverse) {
  mul_init(MP_BASE, 100, 0, 0, &TRAIN_DEFAULTS);
  MpNumber* x = mp_new(0);
  EXPECT_FALSE(rd_transforms_defined(x, FLAG_INVERSE));
  EXPECT_FALSE(rd_transforms_defined(x, FLAG_INVERSE | FLAG_SQUARE));
  EXPECT_TRUE(rd_transforms_defined(x, FLAG_SQUARE));
  rd_apply_transforms(&x, FLAG_SQUARE);
  EXPECT_EQ(x->sign, 0);
  // Zero squared lists its zeros, all the requested ones.
  Computation job{};
  job.int_digits = 1;
  job.digits = 12;
  rd_round_for_listing(x, &job);
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  const FancyLayout layout{};
  EXPECT_EQ(rd_list_all(out, x, "x", &layout), 0);
  std::fclose(out);
  EXPECT_EQ(std::string(data, size), "x = 0.\n0000000000 0\n");
  std::free(data);
  mp_release(x);
  mp_cleanup();
}

}  // namespace
