// Ranges and skip blocks: their order and merging, and the listings of a
// result file of pi read only where they need it, digits against MPFR.
#include "reader/rd_ranges.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "calc/binfile_writer.h"
#include "calc/out_binary.h"
#include "reader/rd_binfile.h"
#include "reader/rd_packed.h"
#include "unit/arith/number_fixture.h"

namespace {

using std::int64_t;

// The ranges are copied as given, neither sorted nor merged, so a test can hand over any order.
// The list must fit the entry array of RangeList.
RangeList ranges_of(std::vector<DigitRange> list) {
  RangeList r{static_cast<int64_t>(list.size()), {}};
  for (std::size_t i = 0; i < list.size(); ++i) r.entries[i] = list[i];
  return r;
}

// Prints ranges as "start-end" joined by commas. An open range leaves its end blank, so {5,
// RANGE_TO_END} becomes "5-".
std::string text_of(const RangeList& r) {
  std::string s;
  for (int64_t i = 0; i < r.count; ++i) {
    const DigitRange& e = r.entries[i];
    s += (i ? "," : "") + std::to_string(e.start) + "-" +
         (e.end == RANGE_TO_END ? std::string() : std::to_string(e.end));
  }
  return s;
}

TEST(NormalizeRanges, SortsAndMergesOverlappingAndTouching) {
  const int64_t END = RANGE_TO_END;
  // Both ends of a range are inclusive. So 1-5 and 6-10 touch and become 1-10, while 1-5 and 7-10
  // leave digit 6 out and stay apart. An open range swallows every range that starts after it.
  const struct {
    std::vector<DigitRange> in;
    const char* want;
  } cases[] = {
      {{{7, 9}}, "7-9"},
      {{{3, 8}, {3, 8}}, "3-8"},
      {{{1, 5}, {6, 10}}, "1-10"},
      {{{1, 5}, {7, 10}}, "1-5,7-10"},
      {{{100, 200}, {1, 50}, {150, 300}, {51, 60}}, "1-60,100-300"},
      {{{5, END}, {10, 20}}, "5-"},
      {{{10, 20}, {5, END}, {1, 3}}, "1-3,5-"},
      {{{1, END}, {3, END}}, "1-"},
      {{{40, 41}, {30, 31}, {20, 21}, {10, 11}, {41, 45}, {31, 35}, {21, 25}, {11, 15}}, "10-15,20-25,30-35,40-45"},
  };
  for (const auto& c : cases) {
    RangeList r = ranges_of(c.in);
    rd_normalize_ranges(&r);
    EXPECT_EQ(text_of(r), c.want);
  }
}

TEST(GroupedNumbers, ThreeBuffersHoldTogether) {
  // All three results are in use within one call, so functions that shared a buffer would print
  // the same number more than once.
  char line[128];
  std::snprintf(line, sizeof line, "%s %s %s", rd_grouped_count(1000000), rd_grouped_start(45),
                rd_grouped_end(1234567890123));
  EXPECT_STREQ(line, "1,000,000 45 1,234,567,890,123");
}

// Counts fraction digits only; the file's own count is one higher, for the integer digit 3.
constexpr long PI_DIGITS = 1000;

// Fraction digits of pi, cut.
std::string pi_fraction(long n) {
  mpfr_t v;
  // A decimal digit takes about 3.322 bits, so 3.33 bits each for n + 40 digits leaves guard
  // digits beyond the n + 20 that are printed.
  mpfr_init2(v, static_cast<mpfr_prec_t>((n + 40) * 3.33));
  mpfr_const_pi(v, MPFR_RNDN);
  mpfr_exp_t exp = 0;
  // Rounding toward zero cuts the digits instead of rounding the last one up. The string has no
  // decimal point: it starts with the 3, so the fraction begins at s + 1.
  char* s = mpfr_get_str(nullptr, &exp, 10, static_cast<std::size_t>(n + 20), v, MPFR_RNDZ);
  std::string digits(s + 1, static_cast<std::size_t>(n));
  mpfr_free_str(s);
  mpfr_clear(v);
  return digits;
}

// Packs decimal digits into words of nine, least significant word first, and drops zero words at
// the low end. For "3" and "1415926535" the fraction gets eight zeros on its right, and the words
// are 500000000, 141592653, 3.
std::vector<std::uint32_t> words_of_digits(const std::string& integer, std::string fraction) {
  // The padding goes on the right, where it leaves the value of a fraction unchanged; the outer %
  // 9 adds nothing when the length is already a multiple of nine.
  fraction.append((9 - fraction.size() % 9) % 9, '0');
  std::vector<std::uint32_t> w;
  for (std::size_t i = fraction.size(); i >= 9; i -= 9) w.push_back(std::stoul(fraction.substr(i - 9, 9)));
  // The integer word goes in last, as the most significant one. It must be nonzero, since it is
  // what stops the removal of zero words below.
  w.push_back(std::stoul(integer));
  while (w.front() == 0) w.erase(w.begin());
  return w;
}

// The digits of one listing: no header, integer part, blanks, line ends
// or digit totals.
std::string digits_of(const std::string& listing) {
  // The header ends at the first blank line, so a caller with a bare block has to put "\n\n" in
  // front of it.
  std::string body = listing.substr(listing.find("\n\n") + 2);
  if (body.compare(0, 2, "3.") == 0) body.erase(0, 2);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    // A colon starts the digit total at the end of a row; its digits are no digits of the number
    // and are skipped up to the line end.
    if (body[i] == ':') {
      while (i < body.size() && body[i] != '\n') ++i;
    } else if (body[i] != ' ' && body[i] != '\n') {
      out += body[i];
    }
  }
  return out;
}

// The listings, split at their headers.
std::vector<std::string> split_listings(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = text.find("Listing ");
  while (at != std::string::npos) {
    // Searching from at + 1 keeps the current header from being found again. Each piece keeps its
    // trailing line ends, which the separator check relies on.
    const std::size_t next = text.find("Listing ", at + 1);
    out.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return out;
}

using Reader = std::function<int(std::FILE*, MpNumber*)>;
using Lister = std::function<int(std::FILE*, const MpNumber*)>;

// A result file of pi to 1,000 digits, read partly into a number whose
// block held other digits before, then listed.
class Listings : public NumberTest {
 protected:
  void SetUp() override {
    NumberTest::SetUp();
    // The number written carries 20 digits more than the header declares, so the listings have to
    // stop at the declared count and not where the stored value ends.
    pi_ = pi_fraction(PI_DIGITS + 20);
    file_ = std::tmpfile();
    MpNumber* x = number(PI_DIGITS + 21);
    set_words(x, words_of_digits("3", pi_), 0, 1);
    Computation job{};
    job.kind = CONST_PI;
    job.int_digits = 1;
    job.digits = PI_DIGITS + 1;
    const SystemInfo info{};
    const FancyLayout layout{};
    ASSERT_EQ(binfile_write_header(file_, MP_BASE, job.digits, &info, "", &layout, &job, nullptr), 0);
    ASSERT_EQ(out_write_binary_digits(file_, x), 0);
    mp_release(x);
    // Cut only after the number is written: from here on pi_ is the expected text, and holds just
    // the declared digits.
    pi_.resize(PI_DIGITS);
  }
  void TearDown() override {
    std::fclose(file_);
    NumberTest::TearDown();
  }

  // Runs one partial read and one listing on a fresh number and returns the listing's text. The
  // header is read first because the digits follow it in the file.
  std::string list(const Reader& read, const Lister& lister) {
    MpNumber* x = number(PI_DIGITS + 1);
    // 123456789 is a valid digit word, so a word that the partial read wrongly left out would be
    // listed as plausible digits and fail the comparison with pi.
    set_words(x, std::vector<std::uint32_t>(100, 123456789), 0, 1);
    std::rewind(file_);
    BinfileRecords records;
    EXPECT_EQ(binfile_read_header(file_, &records), 0);
    EXPECT_EQ(read(file_, x), 0);
    evict_others();
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    EXPECT_EQ(lister(out, x), 0);
    // The text and size of a memory stream are final only after the close, so this comes before
    // text is built; the buffer is then ours to free.
    std::fclose(out);
    std::string text(data, size);
    std::free(data);
    mp_release(x);
    expect_swapped();
    return text;
  }

  // Takes the ranges by value and normalizes that copy once, so the read and the listing work from
  // the same merged list.
  std::string list_ranges(RangeList r, const FancyLayout& layout = FancyLayout{}) {
    rd_normalize_ranges(&r);
    return list([&](std::FILE* f, MpNumber* x) { return rd_read_ranges(f, x, &r); },
                [&](std::FILE* f, const MpNumber* x) {
                  return rd_list_ranges(f, x, "Pi", &r, &layout);
                });
  }

  std::string list_skip(int64_t count, int64_t step) {
    const FancyLayout layout{};
    return list([&](std::FILE* f, MpNumber* x) { return rd_read_skip(f, x, Index(count), Index(step)); },
                [&](std::FILE* f, const MpNumber* x) {
                  return rd_list_skip(f, x, "Pi", count, step, &layout);
                });
  }

  // Positions count from 1 and both ends are included: digits(45, 50) is substr(44, 6).
  std::string digits(int64_t start, int64_t end) const { return pi_.substr(start - 1, end - start + 1); }

  std::FILE* file_ = nullptr;
  std::string pi_;
};

TEST_P(Listings, RangeInTheDefaultLayout) {
  // A row holds 50 digits in blank-separated groups of ten. Digit 45 keeps its column: four groups
  // with their blanks take 44 columns and digits 41 to 44 take 4 more, which gives 48 blanks.
  EXPECT_EQ(list_ranges(ranges_of({{45, 60}})),
            "Listing 16 digits of Pi (45 - 60)\n\n" + std::string(48, ' ') + digits(45, 50) +
                "  : 50\n" + digits(51, 60) + "\n");
  // Indenting moves each row by two columns, so the 48 blanks become 50 and the second row starts
  // with two.
  FancyLayout indent{};
  indent.present = FANCY_FIELD_FL;
  indent.flags = FANCY_INDENT;
  EXPECT_EQ(list_ranges(ranges_of({{45, 60}}), indent),
            "Listing 16 digits of Pi (45 - 60)\n\n" + std::string(50, ' ') + digits(45, 50) +
                "  : 50\n  " + digits(51, 60) + "\n");
}

TEST_P(Listings, RangesMergeCutAndCount) {
  const int64_t END = RANGE_TO_END;
  // Ends beyond the file are cut to digit 1,000, and the header counts what is left: 990-2000
  // lists 1,000 - 990 + 1 = 11 digits.
  const struct {
    std::vector<DigitRange> in;
    std::vector<std::string> headers;
    std::vector<DigitRange> shown;
  } cases[] = {
      {{{100, 200}, {1, 50}, {150, 300}, {51, 60}},
       {"Listing 60 digits of Pi (1 - 60)", "Listing 201 digits of Pi (100 - 300)"},
       {{1, 60}, {100, 300}}},
      {{{990, 2000}}, {"Listing 11 digits of Pi (990 - 1,000)"}, {{990, 1000}}},
      {{{5, 5}}, {"Listing 1 digit of Pi (5 - 5)"}, {{5, 5}}},
      {{{1, END}}, {"Listing 1,000 digits of Pi (1 - 1,000)"}, {{1, 1000}}},
      {{{5, END}, {10, 20}}, {"Listing 996 digits of Pi (5 - 1,000)"}, {{5, 1000}}},
      {{{1000, 1000}, {7, 9}}, {"Listing 3 digits of Pi (7 - 9)", "Listing 1 digit of Pi (1,000 - 1,000)"},
       {{7, 9}, {1000, 1000}}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> got = split_listings(list_ranges(ranges_of(c.in)));
    ASSERT_EQ(got.size(), c.headers.size()) << c.headers[0];
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].substr(0, got[i].find('\n')), c.headers[i]);
      EXPECT_EQ(digits_of(got[i]), digits(c.shown[i].start, c.shown[i].end)) << c.headers[i];
      // Listings are separated by one blank line.
      if (i + 1 < got.size()) {
        EXPECT_EQ(got[i].substr(got[i].size() - 2), "\n\n");
      }
    }
  }
  // A range beyond the digits lists nothing but keeps its separator.
  EXPECT_EQ(list_ranges(ranges_of({{2, 3}, {1500, 1600}})),
            "Listing 2 digits of Pi (2 - 3)\n\n " + digits(2, 3) + "\n\n");
}

TEST_P(Listings, SkipBlocks) {
  // A block starts at every multiple of the step below 1,000. Step 333 gives four blocks, the last
  // with digit 1,000 alone; step 995 gives two, the second cut from 20 digits to 5.
  const struct {
    int64_t count, step;
    const char* header;
  } cases[] = {
      {5, 10, "Listing Pi, 5 digits every 10 digits\n\n"},
      {1, 1, "Listing Pi, 1 digit every 1 digit\n\n"},
      {7, 333, "Listing Pi, 7 digits every 333 digits\n\n"},
      {20, 995, "Listing Pi, 20 digits every 995 digits\n\n"},
  };
  for (const auto& c : cases) {
    const std::string text = list_skip(c.count, c.step);
    ASSERT_EQ(text.compare(0, std::strlen(c.header), c.header), 0) << text.substr(0, 80);
    std::vector<std::string> blocks;
    std::size_t at = std::strlen(c.header);
    std::string block;
    std::string want;
    // Blocks are separated by a blank line; each lists its digits.
    std::string body = text.substr(at);
    std::size_t pos = 0;
    while (pos < body.size()) {
      std::size_t end = body.find("\n\n", pos);
      // Without a further blank line the block runs to the end of the text, and pos then passes
      // the end and stops the loop.
      if (end == std::string::npos) end = body.size();
      blocks.push_back(body.substr(pos, end - pos));
      pos = end + 2;
    }
    int64_t n = 0;
    for (int64_t offset = 0; offset < PI_DIGITS; offset += c.step, ++n) {
      // Has to stop the test here, since blocks[n] is read next.
      ASSERT_LT(n, int64_t(blocks.size())) << c.header;
      const int64_t last = std::min<int64_t>(offset + c.count, PI_DIGITS);
      EXPECT_EQ(digits_of("\n\n" + blocks[n]), digits(offset + 1, last)) << c.header << n;
    }
    // Catches surplus blocks, which the loop above would not visit.
    EXPECT_EQ(n, int64_t(blocks.size())) << c.header;
  }
}

VX_NUMBER_SUITE(Listings);

// A large file whose words are no digit words except where a range or a
// skip block needs them: a full read fails on them, the partial reads
// never touch them and list the digits that are there.
TEST(LargeFile, OnlyTheNeededWordsAreRead) {
  constexpr int64_t DIGITS = VX_64BIT ? 10000000 : 1000000;
  // One integer word plus DIGITS / 9 fraction words: 1,111,112 in the 64-bit build.
  constexpr Index WORDS = Index(DIGITS / 9 + 1);
  // This is 1,073,741,823, above the largest nine-digit word 999,999,999, yet it fits in 32 bits.
  constexpr std::uint32_t NO_DIGITS = 0x3FFFFFFF;
  constexpr int64_t STEP = DIGITS / 4;
  set_program_fp_mode();
  // Memory comes up before the number layer and goes down after it; the end of the test undoes the
  // steps in reverse.
  ASSERT_NE(mem_init(0, ::testing::TempDir().c_str()), 0);
  mp_init_params(MP_BASE, Index(DIGITS) + 40, 0);
  std::vector<std::uint32_t> w(WORDS, NO_DIGITS);
  std::mt19937_64 rng(18);
  // Fraction word k stands at index WORDS - 2 - k; each needed region
  // gets digit words, a few more on either side.
  auto fill = [&](int64_t first_digit, int64_t n) {
    // Digit d lies in fraction word (d - 1) / 9. With two words of margin, fill(1, 12) covers
    // words 0 to 3, though the digits need only words 0 and 1; the limits keep k within the
    // fraction.
    const int64_t k0 = std::max<int64_t>((first_digit - 1) / 9 - 2, 0);
    const int64_t k1 = std::min<int64_t>((first_digit + n) / 9 + 2, WORDS - 2);
    for (int64_t k = k0; k <= k1; ++k) w[WORDS - 2 - k] = std::uint32_t(rng() % MP_BASE);
  };
  const int64_t range_start = DIGITS - 100;
  fill(range_start, 60);
  for (int64_t offset = 0; offset < DIGITS; offset += STEP) fill(offset + 1, 12);
  w[0] = 7;
  w[WORDS - 1] = 3;
  std::string fraction;
  char buf[16];
  // Builds the fraction from its most significant word down. A word without digits still takes
  // nine characters, so digit d stays at fraction[d - 1].
  for (Index i = WORDS - 2; i >= 0; --i) {
    std::snprintf(buf, sizeof buf, "%09u", static_cast<unsigned>(w[i]));
    fraction += w[i] < MP_BASE ? buf : "#########";
  }

  std::FILE* f = std::tmpfile();
  MpNumber* x = mp_new(0);
  set_words(x, w, 0, 1);
  Computation job{};
  job.int_digits = 1;
  job.digits = std::uint64_t(DIGITS) + 1;
  const SystemInfo info{};
  const FancyLayout layout{};
  ASSERT_EQ(binfile_write_header(f, MP_BASE, job.digits, &info, "", &layout, &job, nullptr), 0);
  ASSERT_EQ(out_write_binary_digits(f, x), 0);
  const RangeList ranges{1, {{range_start, range_start + 59}}};
  // A case without a lister expects its read to fail. The expected digits come from the filled
  // regions, so they contain no # characters.
  const struct {
    const char* name;
    std::function<int(std::FILE*, MpNumber*)> read;
    std::function<int(std::FILE*, const MpNumber*)> list;
    std::string want;
  } cases[] = {
      {"range", [&](std::FILE* s, MpNumber* y) { return rd_read_ranges(s, y, &ranges); },
       [&](std::FILE* s, const MpNumber* y) { return rd_list_ranges(s, y, "x", &ranges, &layout); },
       fraction.substr(std::size_t(range_start - 1), 60)},
      {"skip", [&](std::FILE* s, MpNumber* y) { return rd_read_skip(s, y, 12, Index(STEP)); },
       [&](std::FILE* s, const MpNumber* y) { return rd_list_skip(s, y, "x", 12, STEP, &layout); },
       fraction.substr(0, 12) + fraction.substr(STEP, 12) + fraction.substr(2 * STEP, 12) +
           fraction.substr(3 * STEP, 12)},
      {"all", rd_read_all, nullptr, ""},
  };
  for (const auto& c : cases) {
    // Clears what the previous case read, so that no case can pass on digits left over from
    // another.
    set_words(x, std::vector<std::uint32_t>(WORDS, 0), 0, 1);
    mp_set_precision(x, Index(DIGITS) + 1);
    std::rewind(f);
    BinfileRecords records;
    ASSERT_EQ(binfile_read_header(f, &records), 0);
    const int rc = c.read(f, x);
    // The failing full read also shows that the file does hold words that are no digits; without
    // that, the success of the partial reads would prove nothing.
    if (!c.list) {
      EXPECT_EQ(rc, -1) << c.name;
      continue;
    }
    ASSERT_EQ(rc, 0) << c.name;
    char* out = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&out, &size);
    EXPECT_EQ(c.list(stream, x), 0);
    std::fclose(stream);
    std::string text(out, size);
    std::free(out);
    std::string got;
    for (const std::string& l : split_listings(text)) got += digits_of(l);
    // Only the skip header contains "every". Its digits are gathered from all blocks at once; the
    // blocks start at multiples of 50 and hold 12 digits, so none fills a row and no digit total
    // gets mixed in.
    if (text.find("every") != std::string::npos) {
      got.clear();
      const std::string body = text.substr(text.find("\n\n") + 2);
      for (char ch : body) {
        if (std::isdigit(static_cast<unsigned char>(ch))) got += ch;
      }
      got.erase(0, 1);  // the integer part of the first block
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
  std::fclose(f);
  mp_release(x);
  mp_cleanup();
  mem_shutdown();
  // Restores the default rounding for later tests in the same process.
  std::fesetround(FE_TONEAREST);
}

}  // namespace
