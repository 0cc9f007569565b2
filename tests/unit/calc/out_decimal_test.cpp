/*
 * Checks the decimal writer: its layouts, digit ranges, clamping of odd values, zero filling and
 * error results. The fixture turns decimal strings into numbers, write_fancy() captures what the
 * writer prints, and expected_fancy() computes the same text independently from the digit strings.
 * MPFR supplies digits of pi and e, random words supply a number longer than one access window,
 * and small cases have their text spelled out. A final test covers the defaults for absent layout
 * fields, without any number.
 */
#include "calc/out_decimal.h"

#include <gtest/gtest.h>
#include <mpfr.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "unit/arith/number_fixture.h"

namespace {

constexpr Index LAYER_DIGITS = 2300000;

class DecimalWriter : public NumberTest {
 protected:
  DecimalWriter() { max_digits_ = LAYER_DIGITS; }
  void TearDown() override {
    // The numbers are released before the base class tears down what it set up for them.
    for (MpNumber* x : numbers_) mp_release(x);
    NumberTest::TearDown();
  }

  // integer.fraction as a number of the given precision in digits; the
  // digit strings are cut at word boundaries, zero words at either end
  // dropped as the number layer does.
  MpNumber* number(const std::string& integer, const std::string& fraction, Index prec_digits) {
    // An integer part of "0" contributes no words at all. Otherwise it is padded on the left and
    // the fraction on the right to whole groups of nine, so "14" becomes the word 140000000.
    std::string ip = integer == "0" ? "" : integer;
    ip.insert(0, (9 - ip.size() % 9) % 9, '0');
    std::string fp = fraction + std::string((9 - fraction.size() % 9) % 9, '0');
    const std::string all = ip + fp;
    std::vector<uint32_t> words;
    // Groups are taken from the end of the string, so words[0] is the least significant.
    for (std::size_t i = all.size(); i >= 9; i -= 9) {
      words.push_back(static_cast<uint32_t>(std::stoul(all.substr(i - 9, 9))));
    }
    // The exponent is the position of the top word counted from the units word: 0 for one integer
    // word, -1 when the number starts right after the point.
    Index exponent = Index(ip.size() / 9) - 1;
    // Dropping a zero top word lowers the exponent, while dropping low words leaves it alone. With
    // fraction 000000000123456789987654321 the top group goes and the exponent falls from -1 to
    // -2.
    while (!words.empty() && words.back() == 0) {
      words.pop_back();
      --exponent;
    }
    while (!words.empty() && words.front() == 0) words.erase(words.begin());
    MpNumber* x = mp_new(evict() ? LAYER_DIGITS : prec_digits + 27);
    // Precision is set apart from capacity, so evicting runs with their larger capacity must still
    // print the same digits.
    mp_set_precision(x, prec_digits);
    set_words(x, words, exponent, 1);
    numbers_.push_back(x);
    return x;
  }

  std::vector<MpNumber*> numbers_;
};

VX_NUMBER_SUITE(DecimalWriter);

struct Written {
  int result;
  std::string text;
};

// One set of writer arguments. As expected_fancy() reads them, a space follows every dpc digits, a
// row holds dpr digits, and bs blank lines separate groups of dpb / dpr rows. With dc at 1 each
// full row gets a running total, with 2 only the last row of a group, with 0 none.
struct LayoutCase {
  const char* name;
  Index skip;
  Index count;
  int64_t dpc, dpr, dpb, bs, dc;
  UIndex flags;
};

Written write_fancy(const MpNumber* x, const LayoutCase& c) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&data, &size);
  Written w;
  w.result =
      out_write_decimal(stream, x, c.skip, c.count, c.dpc, c.dpr, c.dpb, c.bs, c.dc, c.flags);
  std::fclose(stream);
  w.text.assign(data, size);
  std::free(data);
  return w;
}

// The layout described position by position: fraction digit p (from 1)
// stands in row (p - 1) / dpr; positions up to skip are blank in the
// first row; full rows get their total by the counting rule.
std::string expected_fancy(const std::string& integer, const std::string& fraction, int64_t avail,
                           const LayoutCase& c) {
  // Raw output is the bare digits and one newline; the integer part appears only when the range
  // starts at the first digit.
  if (c.flags & FANCY_RAW) {
    std::string out = c.skip == 0 && !(c.flags & FANCY_NO_INTEGER) ? integer + "." : "";
    const int64_t last = std::min<int64_t>({c.skip + c.count, avail, int64_t(fraction.size())});
    if (last > c.skip) out += fraction.substr(c.skip, last - c.skip);
    return out + "\n";
  }
  // The division rounds down, so 120 digits per block with 50 per row make blocks of two rows; a
  // block never has fewer than one.
  const int64_t rpb = std::max<int64_t>(c.dpb / c.dpr, 1);
  // As wide as the integer part and its point, so later rows line up under the first fraction
  // digit: two spaces for "3.".
  const std::string indent((c.flags & FANCY_INDENT) ? integer.size() + 1 : 0, ' ');
  std::string out;
  std::string line;
  bool leading = false;
  // With indentation the integer part stays in line and the first row continues behind it;
  // otherwise it gets a line of its own.
  if (c.skip == 0 && !(c.flags & FANCY_NO_INTEGER)) {
    line = integer + ".";
    leading = (c.flags & FANCY_INDENT) != 0;
    if (!leading) {
      out += line + "\n";
      line.clear();
    }
  }
  const int64_t last = std::min<int64_t>({c.skip + c.count, avail, int64_t(fraction.size())});
  const int64_t first_row = c.skip / c.dpr;
  for (int64_t row = first_row; row * c.dpr < last && last > c.skip; ++row) {
    // Blank lines go between blocks only. A range starting at digit 124 begins in row 2, a block
    // start for two-row blocks, yet nothing is put before it.
    if (row > first_row && row % rpb == 0) out += std::string(c.bs, '\n');
    if (!(leading && row == first_row)) line += indent;
    for (int64_t i = 0; i < c.dpr && row * c.dpr + i < last; ++i) {
      // Columns are counted from the start of the row, blanked positions included, so the digits
      // of a range stand where they would in the full listing.
      if (i > 0 && i % c.dpc == 0 && c.dpc > 1) line += ' ';
      const int64_t p = row * c.dpr + i + 1;
      line += p <= c.skip ? ' ' : fraction[p - 1];
    }
    // Only a row filled to its end gets a total. For digits 45 to 60 the first row ends at 50 and
    // is counted; the second would end at 100 and is not.
    const int64_t end = (row + 1) * c.dpr;
    if (end <= last && (c.dc == 1 || (c.dc == 2 && (row + 1) % rpb == 0))) {
      line += "  : " + std::to_string(end);
    }
    out += line + "\n";
    line.clear();
  }
  // With a count of zero and indentation no row is produced, and the integer part is still waiting
  // in line.
  if (!line.empty()) out += line + "\n";
  return out;
}

// Digits of a constant by MPFR, truncated: the integer part and the
// fraction digits.
std::pair<std::string, std::string> oracle_digits(bool pi, long fraction_digits) {
  mpfr_t v, one;
  // A decimal digit needs about 3.322 bits, so 3.33 per digit plus 128 spare bits keeps the
  // truncated digits correct. The null pointer ends the variable argument list and needs its cast.
  mpfr_inits2(static_cast<mpfr_prec_t>(fraction_digits * 3.33) + 128, v, one, (mpfr_ptr)0);
  if (pi) {
    mpfr_const_pi(v, MPFR_RNDZ);
  } else {
    mpfr_set_ui(one, 1, MPFR_RNDZ);
    mpfr_exp(v, one, MPFR_RNDZ);
  }
  mpfr_exp_t e;
  char* s =
      mpfr_get_str(nullptr, &e, 10, static_cast<std::size_t>(fraction_digits + 1), v, MPFR_RNDZ);
  // The string from MPFR has no decimal point. Both constants have a single integer digit, so the
  // split comes after the first character.
  std::string all(s);
  mpfr_free_str(s);
  mpfr_clears(v, one, (mpfr_ptr)0);
  return {all.substr(0, 1), all.substr(1)};
}

// Use this count only with a skip of zero: expected_fancy() adds the two, and a larger skip would
// overflow the signed sum.
constexpr Index ALL = INTPTR_MAX;

// e to 250 requested digits, stored with guard digits beyond them.
const LayoutCase LAYOUT_CASES[] = {
    {"defaults", 0, ALL, 10, 50, 500, 1, 1, 0},
    {"count_by_block", 0, ALL, 10, 50, 100, 1, 2, 0},
    {"no_counting", 0, ALL, 10, 50, 100, 1, 0, 0},
    {"one_digit_columns", 0, ALL, 1, 50, 100, 1, 1, 0},
    {"no_block_spacing", 0, ALL, 10, 50, 100, 0, 1, 0},
    {"two_blank_lines", 0, ALL, 10, 50, 100, 2, 2, 0},
    {"blocks_not_row_multiples", 0, ALL, 10, 50, 120, 1, 2, 0},
    {"indent", 0, ALL, 10, 50, 100, 1, 1, FANCY_INDENT},
    {"short_last_row", 0, ALL, 7, 60, 120, 1, 1, 0},
    {"raw", 0, ALL, 10, 50, 500, 1, 1, FANCY_RAW},
    {"raw_skip", 100, 40, 10, 50, 500, 1, 1, FANCY_RAW},
    {"range_45_60", 44, 16, 10, 50, 500, 1, 1, 0},
    {"range_in_later_block", 123, 90, 10, 50, 100, 2, 2, 0},
    {"range_indented", 60, 30, 10, 50, 100, 1, 1, FANCY_INDENT},
    {"no_integer_part", 0, 75, 10, 50, 100, 1, 1, FANCY_NO_INTEGER},
    {"count_beyond_avail", 200, 500, 10, 50, 100, 1, 1, 0},
    {"skip_beyond_avail", 250, 10, 10, 50, 100, 1, 1, 0},
    {"count_zero", 0, 0, 10, 50, 100, 1, 1, 0},
    {"count_zero_indented", 0, 0, 10, 50, 100, 1, 1, FANCY_INDENT},
    {"count_zero_skipped", 5, 0, 10, 50, 100, 1, 1, 0},
};

TEST_P(DecimalWriter, LayoutTableOverTwoHundredFiftyDigitsOfE) {
  const auto [integer, fraction] = oracle_digits(false, 270);
  // The precision of 251 counts the integer digit, which leaves 250 fraction digits to show. The
  // number stores 270, and those beyond 250 must not appear.
  const MpNumber* x = number(integer, fraction, 251);
  for (const LayoutCase& c : LAYOUT_CASES) {
    const Written w = write_fancy(x, c);
    EXPECT_EQ(w.result, 0) << c.name;
    EXPECT_EQ(w.text, expected_fancy(integer, fraction, 250, c)) << c.name;
  }
}

TEST_P(DecimalWriter, WorkedExamplesOfPi) {
  const auto [integer, fraction] = oracle_digits(true, 120);
  const MpNumber* x = number(integer, fraction, 101);
  EXPECT_EQ(write_fancy(x, {"", 0, ALL, 10, 50, 500, 1, 1, 0}).text,
            "3.\n"
            "1415926535 8979323846 2643383279 5028841971 6939937510  : 50\n"
            "5820974944 5923078164 0628620899 8628034825 3421170679  : 100\n");
  EXPECT_EQ(write_fancy(x, {"", 0, ALL, 10, 50, 500, 1, 1, FANCY_INDENT}).text,
            "3.1415926535 8979323846 2643383279 5028841971 6939937510  : 50\n"
            "  5820974944 5923078164 0628620899 8628034825 3421170679  : 100\n");
  // The 44 skipped digits become blanks and the four column gaps before digit 45 add four more,
  // hence 48 spaces.
  EXPECT_EQ(write_fancy(x, {"", 44, 16, 10, 50, 500, 1, 1, 0}).text,
            std::string(48, ' ') + "937510  : 50\n5820974944\n");
}

// Out-of-range layout values behave as their clamped forms.
TEST_P(DecimalWriter, LayoutValuesAreClamped) {
  const auto [integer, fraction] = oracle_digits(false, 130);
  const MpNumber* x = number(integer, fraction, 121);
  // Both sides go through the writer, because expected_fancy() divides by dpr and takes remainders
  // by dpc and so cannot handle values such as zero.
  const struct {
    LayoutCase given, same_as;
  } cases[] = {
      {{"dpc0", 0, ALL, 0, 30, 60, 1, 1, 0}, {"", 0, ALL, 1, 30, 60, 1, 1, 0}},
      {{"dpc_negative", 0, ALL, -5, 30, 60, 1, 1, 0}, {"", 0, ALL, 1, 30, 60, 1, 1, 0}},
      {{"dpr_below_dpc", 0, ALL, 12, 5, 60, 1, 1, 0}, {"", 0, ALL, 12, 12, 60, 1, 1, 0}},
      {{"dpb_below_dpr", 0, ALL, 10, 30, 7, 1, 2, 0}, {"", 0, ALL, 10, 30, 30, 1, 2, 0}},
      {{"bs_negative", 0, ALL, 10, 30, 30, -4, 1, 0}, {"", 0, ALL, 10, 30, 30, 0, 1, 0}},
      {{"dc_unknown", 0, ALL, 10, 30, 30, 1, 7, 0}, {"", 0, ALL, 10, 30, 30, 1, 0, 0}},
      {{"negative_skip_count", -3, -1, 10, 30, 30, 1, 1, 0}, {"", 0, 0, 10, 30, 30, 1, 1, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_fancy(x, c.given).text, write_fancy(x, c.same_as).text) << c.given.name;
  }
}

// Values from a settings file or a result file must neither allocate
// gigabytes nor write them.
TEST_P(DecimalWriter, HugeLayoutValuesAreCapped) {
  const auto [integer, fraction] = oracle_digits(false, 60);
  const MpNumber* x = number(integer, fraction, 41);
  const int64_t huge = int64_t(1) << 40;
  // All 40 digits fit into one unfinished row, so there are no column gaps and no total.
  const Written one_row = write_fancy(x, {"", 0, ALL, huge, huge, huge, huge, 1, 0});
  EXPECT_EQ(one_row.result, 0);
  EXPECT_EQ(one_row.text, "2.\n" + fraction.substr(0, 40) + "\n");
  // Rows and blocks both hold 20 digits, giving a single block gap: one newline ends the row and
  // OUT_MAX_BLOCK_SPACING more are the capped blank lines.
  const Written spaced = write_fancy(x, {"", 0, ALL, 10, 20, 20, huge, 0, 0});
  EXPECT_EQ(spaced.result, 0);
  EXPECT_EQ(spaced.text, "2.\n" + fraction.substr(0, 10) + " " + fraction.substr(10, 10) +
                             std::string(1 + OUT_MAX_BLOCK_SPACING, '\n') +
                             fraction.substr(20, 10) + " " + fraction.substr(30, 10) + "\n");
}

TEST_P(DecimalWriter, IntegerPartAndStoredWords) {
  // Without OUT_ZERO_FILL the listing stops at the lowest stored word or at the precision,
  // whichever comes first. So "14" shows as the nine digits of its word, while 1000000000, stored
  // as the single word 1 with exponent 1, needs its low integer zeros supplied by the writer.
  const struct {
    const char* name;
    std::string integer, fraction;
    Index prec;
    const char* want;
  } cases[] = {
      {"below_one", "0", "693147180559945309417232121458", 31,
       "0.\n6931471805 5994530941 7232121458\n"},
      {"below_one_over_base", "0", "000000000123456789987654321", 28,
       "0.\n0000000001 2345678998 7654321\n"},
      {"far_below_one", "0", "000000000000000000000000000314159", 40,
       "0.\n0000000000 0000000000 0000000314 159000\n"},
      {"integer_words_not_stored", "1000000000", "", 20, "1000000000.\n"},
      {"three_integer_words", "12000000000000000000", "5", 30,
       "12000000000000000000.\n500000000\n"},
      {"low_words_zero", "3", "14", 100, "3.\n140000000\n"},
      {"zero", "0", "", 30, "0.\n"},
  };
  for (const auto& c : cases) {
    const MpNumber* x = number(c.integer, c.fraction, c.prec);
    EXPECT_EQ(write_fancy(x, {"", 0, ALL, 10, 50, 500, 1, 1, 0}).text, c.want) << c.name;
  }
}

// With OUT_ZERO_FILL the digits below the lowest stored word show as
// zeros down to the precision: an exact value lists every digit asked for.
TEST_P(DecimalWriter, ZeroFillReachesThePrecision) {
  const MpNumber* two = number("2", "", 31);
  const MpNumber* short_fraction = number("3", "14", 100);
  const MpNumber* zero = number("0", "", 13);
  const MpNumber* integer_word = number("1000000000", "", 25);
  const std::string z30(30, '0');
  // The precision includes the integer digits: 25 digits less the ten of 1000000000 leave 15
  // zeros. In below_the_word 99 fraction digits exist, so a range from digit 96 gives four zeros
  // after 45 blanks and four column gaps.
  const struct {
    const MpNumber* x;
    LayoutCase c;
    std::string want;
  } cases[] = {
      {two, {"all", 0, ALL, 10, 50, 500, 1, 1, OUT_ZERO_FILL},
       "2.\n0000000000 0000000000 0000000000\n"},
      {two, {"raw", 0, ALL, 10, 50, 500, 1, 1, OUT_ZERO_FILL | FANCY_RAW}, "2." + z30 + "\n"},
      {two, {"range", 24, 3, 10, 50, 500, 1, 1, OUT_ZERO_FILL},
       std::string(26, ' ') + "000\n"},
      {short_fraction, {"below_the_word", 95, 20, 10, 50, 500, 1, 1, OUT_ZERO_FILL},
       std::string(49, ' ') + "0000\n"},
      {zero, {"zero", 0, ALL, 10, 50, 500, 1, 1, OUT_ZERO_FILL}, "0.\n0000000000 00\n"},
      {integer_word, {"integer_words", 0, ALL, 5, 50, 500, 1, 0, OUT_ZERO_FILL},
       "1000000000.\n00000 00000 00000\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_fancy(c.x, c.c).text, c.want) << c.c.name;
  }
}

// Words of more than one access window, read from the top down; in the
// evicting runs every window comes back from a swap file.
TEST_P(DecimalWriter, DigitsAcrossAccessWindows) {
  const Index words = MP_WINDOW_WORDS + 20000;
  std::mt19937_64 rng(9);
  std::vector<uint32_t> w = random_words(rng, words);
  std::string fraction;
  fraction.reserve(9 * words);
  char buf[16];
  for (Index i = words - 1; i >= 0; --i) {
    // Each word must keep its leading zeros to fill nine places, and the top word comes first in
    // the text.
    std::snprintf(buf, sizeof buf, "%09" PRIu32, w[i]);
    fraction += buf;
  }
  const MpNumber* x = number("0", fraction, 9 * words + 1);
  // The top 20000 words lie above the first MP_WINDOW_WORDS and hold the first 180000 fraction
  // digits. The two ranges start 37 and 5 digits before that point and run past it.
  const int64_t boundary = 9 * int64_t(20000);
  const LayoutCase cases[] = {
      {"raw", 0, ALL, 10, 50, 500, 1, 1, FANCY_RAW},
      {"fancy", 0, ALL, 10, 50, 500, 1, 1, 0},
      {"range_over_window_end", Index(boundary - 37), 80, 10, 50, 500, 1, 1, 0},
      {"raw_range_over_window_end", Index(boundary - 5), 11, 10, 50, 500, 1, 1, FANCY_RAW},
  };
  for (const LayoutCase& c : cases) {
    const Written out = write_fancy(x, c);
    EXPECT_EQ(out.result, 0) << c.name;
    // Compared as a plain condition, so a failure does not print two texts of this length.
    EXPECT_TRUE(out.text == expected_fancy("0", fraction, 9 * int64_t(words), c)) << c.name;
  }
}

TEST_P(DecimalWriter, FailedWritesAreReported) {
  const auto [integer, fraction] = oracle_digits(true, 5000);
  const MpNumber* x = number(integer, fraction, 5001);
  for (UIndex flags : {UIndex(0), UIndex(FANCY_RAW)}) {
    // Writes to this device fail for lack of space, but through a buffered stream the error may
    // appear only at a flush, and the writer still has to report it.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(out_write_decimal(full, x, 0, ALL, 10, 50, 500, 1, 1, flags), -1) << flags;
    std::fclose(full);
    std::FILE* read_only = std::tmpfile();
    // Reopens the same temporary file for reading only, so output to it is refused. From here on
    // only the returned pointer may be used and closed.
    std::FILE* reopened = std::freopen(nullptr, "r", read_only);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(out_write_decimal(reopened, x, 0, 20, 10, 50, 500, 1, 1, flags), -1) << flags;
    std::fclose(reopened);
    // A reader that went away, as "vxn64 1m | head" leaves it; the
    // programs ignore SIGPIPE.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    // Writing to a pipe without a reader raises SIGPIPE, which by default would end the test
    // program; ignored, it becomes an ordinary write error.
    const sighandler_t old = std::signal(SIGPIPE, SIG_IGN);
    std::FILE* broken = fdopen(ends[1], "w");
    EXPECT_EQ(out_write_decimal(broken, x, 0, ALL, 10, 50, 500, 1, 1, flags), -1) << flags;
    std::fclose(broken);
    // Restored only after the close, since fclose may flush remaining bytes and raise the signal
    // again.
    std::signal(SIGPIPE, old);
  }
}

TEST(DecimalLayout, AbsentFieldsTakeTheirDefaults) {
  // The 99s sit in fields not marked present, so one of them in the result would mean the mask was
  // ignored.
  FancyLayout given{FANCY_FIELD_DPR | FANCY_FIELD_FL, FANCY_INDENT, 99, 60, 99, 99, 99};
  const FancyLayout l = out_layout_with_defaults(&given);
  EXPECT_EQ(l.dpc, 10);
  EXPECT_EQ(l.dpr, 60);
  EXPECT_EQ(l.dpb, 500);
  EXPECT_EQ(l.bs, 1);
  EXPECT_EQ(l.dc, 1);
  EXPECT_EQ(l.flags, UIndex(FANCY_INDENT));
  // The record still holds FANCY_INDENT, but without its bit in the mask the flags fall back to
  // zero.
  given.present = FANCY_FIELD_DPC;
  EXPECT_EQ(out_layout_with_defaults(&given).flags, 0u);
}

}  // namespace
