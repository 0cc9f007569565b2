// Inverse and square of values that the calculator's drivers made, through
// a result file, listed at the requested digits and compared with MPFR's
// digits, cut; and the values that stop being what the file recorded:
// exact squares, integer parts that grow or shrink, runs of 9s where the
// stored digits stop determining the value, zero.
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
#include "reader/rd_bound.h"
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
      // The argument may be beyond the 32-bit build's unsigned long.
      mpfr_set_str(v, std::to_string(s.argument).c_str(), 10, MPFR_RNDN);
      mpfr_sqrt(v, v, MPFR_RNDN);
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
    // Values below 1/base have zero words after the point.
    const std::string text = mpfr_text(s, 0, 9 * (words + 3));
    const std::size_t point = text.find('.');
    std::string ip = text.substr(0, point);
    ip.insert(0, (9 - ip.size() % 9) % 9, '0');
    const std::string all = ip + text.substr(point + 1);
    std::vector<std::uint32_t> w;
    for (std::size_t i = all.size(); i >= 9; i -= 9) {
      w.push_back(static_cast<std::uint32_t>(std::stoul(all.substr(i - 9, 9))));
    }
    Index exponent = static_cast<Index>(ip.size() / 9) - 1;
    while (w.back() == 0) {
      w.pop_back();
      --exponent;
    }
    w.erase(w.begin(), w.end() - words);
    while (!w.empty() && w.front() == 0) w.erase(w.begin());
    set_words(x, w, exponent, 1);
    return x;
  }

  // Through a result file into the reader's number layer: the stored
  // value at the reader's precision. `applied`: the transforms that a
  // rewrite recorded.
  MpNumber* reread(MpNumber* x, const Computation& job, std::uint32_t applied = 0) {
    std::FILE* f = std::tmpfile();
    const SystemInfo info{};
    const FancyLayout layout{};
    const TransformRecord record{0, applied, 1000.0, 0.0};
    EXPECT_EQ(binfile_write_header(f, MP_BASE, job.digits, &info, "", &layout, &job,
                                   applied != 0 ? &record : nullptr),
              0);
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

  // The listing of all digits after the transforms, and the digits after
  // the point that it shows; "undetermined" when it shows none.
  std::string listing(const Source& s, long requested, UIndex transforms,
                      std::int32_t int_digits = 1, long* shown = nullptr) {
    Computation job = job_of(s, requested, int_digits);
    MpNumber* x = reread(calculate(s, &job), job);
    EXPECT_TRUE(rd_transforms_defined(x, transforms));
    rd_apply_transforms(&x, transforms);
    const std::int64_t digits =
        rd_fit_for_listing(x, &job, 0, static_cast<std::uint32_t>(transforms), 0);
    return listed(x, digits, shown);
  }

  // The same transforms through rewrites, one a step, each stored as a
  // rewrite stores it and read back, then listed from the last file.
  std::string rewritten_listing(const Source& s, long requested,
                                std::initializer_list<std::uint32_t> steps, long* shown) {
    Computation job = job_of(s, requested, 1);
    MpNumber* x = reread(calculate(s, &job), job);
    std::uint32_t before = 0;
    std::int64_t cut = 0;
    for (std::uint32_t step : steps) {
      rd_apply_transforms(&x, step);
      before |= step;
      rd_set_listing_precision(x, requested);
      x = reread(x, job, before);
      cut = rd_stored_cut(x, requested);
    }
    return listed(x, rd_fit_for_listing(x, &job, before, 0, cut), shown);
  }

  std::string listed(MpNumber* x, std::int64_t digits, long* shown) {
    if (shown) *shown = static_cast<long>(digits);
    if (digits < 0) {
      mp_release(x);
      mp_cleanup();
      return "undetermined";
    }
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
    {&E, FLAG_INVERSE | FLAG_SQUARE},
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

// integer.fraction of an exact value at n fraction digits.
std::string exact(const std::string& integer, const std::string& fraction, long n) {
  return integer + "." + (fraction + std::string(static_cast<std::size_t>(n), '0')).substr(0, n);
}

// A listing loses the digits that the stored value's error reaches, and
// those of a run of 9s or 0s in front of them: a few at most for these
// constants at these counts.
constexpr long MOST_DIGITS_CUT = 7;

// The listing is MPFR's digits cut at the digits it shows, or, when
// given, the exact value's at every requested digit.
void expect_listed(const std::string& listed, long shown, long requested, const Source& s,
                   UIndex transforms, const std::string& exact_integer = "",
                   const std::string& exact_fraction = "") {
  if (!exact_integer.empty()) {
    EXPECT_EQ(shown, requested);
    EXPECT_EQ(listed, exact(exact_integer, exact_fraction, requested));
    return;
  }
  if (shown < 0) {
    EXPECT_EQ(listed, "undetermined");
    return;
  }
  EXPECT_LE(shown, requested);
  EXPECT_GE(shown, requested - MOST_DIGITS_CUT);
  const std::string want = mpfr_text(s, transforms, shown);
  EXPECT_TRUE(listed == want) << listed.substr(0, 80) << "\n" << want.substr(0, 80);
}

TEST_F(Transform, EveryDigitCountMatchesMpfr) {
  for (const auto& t : TRANSFORMS) {
    for (long n : digit_counts()) {
      long shown = 0;
      const std::string listed = listing(*t.source, n, t.transforms, 1, &shown);
      SCOPED_TRACE(std::string(t.source->name) + " transforms " + std::to_string(t.transforms) +
                   " at " + std::to_string(n) + " digits");
      expect_listed(listed, shown, n, *t.source, t.transforms);
      if (HasFailure()) return;
    }
  }
}

// A rewrite keeps every digit that its transforms computed: read back, in
// one step or a chain, it lists what the transforms list from the source.
TEST_F(Transform, RewrittenValuesListAsTheirSourcesDo) {
  for (const auto& t : TRANSFORMS) {
    const bool chain = t.transforms == (FLAG_INVERSE | FLAG_SQUARE);
    for (long n : digit_counts()) {
      SCOPED_TRACE(std::string(t.source->name) + " transforms " + std::to_string(t.transforms) +
                   " at " + std::to_string(n) + " digits");
      long direct = 0;
      const std::string want = listing(*t.source, n, t.transforms, 1, &direct);
      long shown = 0;
      const std::uint32_t all = static_cast<std::uint32_t>(t.transforms);
      EXPECT_EQ(rewritten_listing(*t.source, n, {all}, &shown), want);
      EXPECT_EQ(shown, direct);
      if (chain) {
        EXPECT_EQ(rewritten_listing(*t.source, n, {FLAG_INVERSE, FLAG_SQUARE}, &shown), want);
        EXPECT_EQ(shown, direct);
      }
      expect_listed(want, direct, n, *t.source, t.transforms);
      if (HasFailure()) return;
    }
  }
}

// Every transform in the 64-bit build; two in the emulated one. 2818
// digits of e: the true digits of 1/e go on 6|99996664 after the last
// requested one, and the stored digits leave it undetermined.
TEST_F(Transform, LargeCountsMatchMpfr) {
  const std::size_t cases = VX_64BIT ? sizeof TRANSFORMS / sizeof TRANSFORMS[0] : 2;
  for (long n : {2818L, 12345L, 31622L, 100000L}) {
    for (std::size_t i = 0; i < cases; ++i) {
      const auto& t = TRANSFORMS[VX_64BIT ? i : 4 * i];
      long shown = 0;
      const std::string listed = listing(*t.source, n, t.transforms, 1, &shown);
      SCOPED_TRACE(std::string(t.source->name) + " transforms " + std::to_string(t.transforms) +
                   " at " + std::to_string(n) + " digits");
      expect_listed(listed, shown, n, *t.source, t.transforms);
    }
  }
  long shown = 0;
  listing(E, 2818, FLAG_INVERSE, 1, &shown);
  EXPECT_EQ(shown, 2817);
}

// Values unlike the stored one: squares of stored roots are the integer
// or its inverse, at every requested digit; a square above 10 and an
// inverse below 0.1 list the digits that the file determines; e^2 from
// one digit of e (7.29) has not even a certain integer part.
TEST_F(Transform, ExactAndRescaledValues) {
  const Source root2{"sqrt(2)", BASE_SQRT, CONST_SQRT, 0, 2, nullptr};
  const Source root20{"sqrt(20)", BASE_SQRT, CONST_SQRT, 0, 20, nullptr};
  const Source root200{"sqrt(200)", BASE_SQRT, CONST_SQRT, 0, 200, nullptr};
  const Source inverse_root7{"1/sqrt(7)", BASE_SQRT, CONST_SQRT, FLAG_INVERSE, 7, nullptr};
  std::string seventh;
  while (seventh.size() < 1000) seventh += "142857";
  const struct {
    const Source* source;
    UIndex transforms;
    std::int32_t int_digits;
    const char* integer;  // of the exact value, or "" for MPFR's digits
    std::string fraction;
  } cases[] = {
      {&root2, FLAG_SQUARE, 1, "2", ""},
      {&root20, FLAG_SQUARE, 1, "20", ""},
      {&root200, FLAG_INVERSE, 2, "", ""},
      {&root200, FLAG_INVERSE | FLAG_SQUARE, 2, "0", "005"},
      {&inverse_root7, FLAG_SQUARE, 1, "0", seventh},
      {&inverse_root7, FLAG_INVERSE | FLAG_SQUARE, 1, "7", ""},
  };
  for (const auto& c : cases) {
    for (long n : {1L, 9L, 11L, 50L, 1000L}) {
      SCOPED_TRACE(std::string(c.source->name) + " transforms " + std::to_string(c.transforms) +
                   " at " + std::to_string(n) + " digits");
      long shown = 0;
      const std::string listed = listing(*c.source, n, c.transforms, c.int_digits, &shown);
      expect_listed(listed, shown, n, *c.source, c.transforms, c.integer, c.fraction);
    }
  }
  EXPECT_EQ(listing(E, 1, FLAG_SQUARE), "undetermined");
}

// Values whose true digits hold a run of 9s or 0s where the stored
// digits' error reaches: the run and the digit ahead of it are cut, never
// rounded to the boundary it leads to (1/sqrt(2) at 58163 digits goes on
// ...8951407999999..., pi from 769 digits of 1/pi ...0721134999999...,
// 1/sqrt(1000001) is 0.000999999500...).
TEST_F(Transform, RunsAtTheErrorAreCut) {
  const Source root2{"sqrt(2)", BASE_SQRT, CONST_SQRT, 0, 2, nullptr};
  const Source root1000001{"sqrt(1000001)", BASE_SQRT, CONST_SQRT, 0, 1000001, nullptr};
  const Source inverse_root{"1/sqrt(10^18-1)", BASE_SQRT, CONST_SQRT, FLAG_INVERSE,
                            999999999999999999u, nullptr};
  const Source inverse_pi{"1/pi", BASE_PI, CONST_PI, FLAG_INVERSE, 0, nullptr};
  const struct {
    const Source* source;
    long requested;
    std::int32_t int_digits;
    long shown;  // -1: undetermined
  } cases[] = {
      {&root2, 58163, 1, 58156},
      {&inverse_pi, 769, 1, 760},
      {&root1000001, 4, 4, 2},
      {&inverse_root, 20, 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source->name) + " at " + std::to_string(c.requested));
    long shown = 0;
    const std::string listed =
        listing(*c.source, c.requested, FLAG_INVERSE, c.int_digits, &shown);
    EXPECT_EQ(shown, c.shown);
    if (c.shown >= 0) {
      EXPECT_EQ(listed, mpfr_text(*c.source, FLAG_INVERSE, shown));
    }
  }
}

// Squares of stored roots of integers near 2^63 and 10^17, and inverse
// squares of their stored inverse roots, list the integer exactly, also
// from a single requested digit.
TEST_F(Transform, IntegersNearTwoToThe63) {
  const std::uint64_t args[] = {9223372036854775807u, 9223372036854775806u,
                                9223372036854774808u, 9223372030926249002u,
                                9223372030926249000u, 99999999999999999u,
                                999999999999999999u};
  for (std::uint64_t a : args) {
    const Source root{"sqrt", BASE_SQRT, CONST_SQRT, 0, a, nullptr};
    const Source inverse_root{"1/sqrt", BASE_SQRT, CONST_SQRT, FLAG_INVERSE, a, nullptr};
    const std::int32_t int_digits = a > 99999999999999999u ? 10 : 9;
    for (long n : {1L, 50L, 4000L}) {
      SCOPED_TRACE(std::to_string(a) + " at " + std::to_string(n) + " digits");
      long shown = 0;
      std::string listed = listing(root, n, FLAG_SQUARE, int_digits, &shown);
      EXPECT_EQ(shown, n);
      EXPECT_EQ(listed, exact(std::to_string(a), "", n));
      listed = listing(inverse_root, n, FLAG_INVERSE | FLAG_SQUARE, 1, &shown);
      EXPECT_EQ(shown, n);
      EXPECT_EQ(listed, exact(std::to_string(a), "", n));
    }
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
  EXPECT_EQ(rd_fit_for_listing(x, &job, 0, FLAG_SQUARE, 0), 11);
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
