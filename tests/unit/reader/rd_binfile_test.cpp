/*
 * Builds result files in memory with the calculator's writer, damages some of them byte by byte,
 * and reads them back through the reader under test. A file is a 32-byte header, records under a
 * CRC, and a number packed at 30 bits per base-10^9 word, lowest word first. The fixture's read()
 * takes the records first and then hands the stream to one of three number readers, which fill the
 * fixture's single target number. Word comparisons and listings look at that target, so they
 * describe the latest read and must be taken before the next one.
 */
#include "reader/rd_binfile.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "calc/binfile_writer.h"
#include "calc/out_binary.h"
#include "calc/out_decimal.h"
#include "reader/rd_packed.h"
#include "unit/arith/number_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Also caps the precision of the target in read(), so a file that claims far more digits cannot
// make the target grow with the claim.
constexpr Index LAYER_DIGITS = 2200000;
// The CRC-covered records start at byte 32 and the name length lies 52 bytes into them, at byte
// 84. The name itself starts at byte 104.
constexpr std::size_t NAME_LEN_OFFSET = 32 + 52;
constexpr Index ALL = INTPTR_MAX;

// Offsets of a file with a processor name of name_len characters.
std::size_t crc_offset(std::size_t name_len, bool transform) {
  // With the 24-character PROCESSOR the CRC lies at byte 317, or at 341 when the 24-byte transform
  // record comes before it.
  return 293 + name_len + (transform ? 24 : 0);
}
std::size_t number_offset(std::size_t name_len, bool transform) {
  return crc_offset(name_len, transform) + 4;
}

// T decides how many bytes are overwritten, so calls with a literal name the type, as in
// put<int16_t>. The offset is not checked: the caller must keep offset plus size within the
// buffer.
template <typename T>
void put(Bytes* b, std::size_t offset, T value) {
  // Records follow a name of variable length, so a field can lie at any alignment; memcpy copes
  // with that where a cast pointer would not.
  std::memcpy(b->data() + offset, &value, sizeof value);
}

template <typename T>
T get(const Bytes& b, std::size_t offset) {
  T value;
  std::memcpy(&value, b.data() + offset, sizeof value);
  return value;
}

// Damage that gets past the CRC: the records' CRC made right again.
void fix_crc(Bytes* b, bool transform) {
  // The length comes from the possibly damaged bytes themselves, so the caller must make sure that
  // it is not negative and that the CRC it leads to lies inside the buffer.
  const std::size_t len = std::size_t(get<int32_t>(*b, NAME_LEN_OFFSET));
  const std::size_t end = crc_offset(len, transform);
  // The sum starts at byte 32. The magic, version, base and digit count before it are not covered,
  // so tests can patch those without calling this.
  const uint32_t crc = binfile_crc_update(b->data() + 32, end - 32, RESULT_CRC_INIT) ^ 0xFFFFFFFFu;
  put(b, end, crc);
}

// Packed word k of the number that starts at data.
void set_packed_word(Bytes* b, std::size_t data, uint64_t k, uint32_t value) {
  // Words are packed without padding, low bit first, so neighbours share bytes and each bit is
  // masked in alone. Word 50 starts at bit 1500, which is bit 4 of byte 187. Thirty bits hold up
  // to 1073741823, so a word equal to the base, 1000000000, can be stored for a test.
  for (unsigned bit = 0; bit < 30; ++bit) {
    const uint64_t p = 30 * k + bit;
    unsigned char& byte = (*b)[data + p / 8];
    const unsigned char m = static_cast<unsigned char>(1u << (p % 8));
    byte = static_cast<unsigned char>((value >> bit) & 1 ? byte | m : byte & ~m);
  }
}

std::FILE* stream_of(const Bytes& b) {
  std::FILE* f = std::tmpfile();
  // An empty vector may give a null data pointer, and the random truncation below can produce an
  // empty file.
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
  // A stream needs repositioning between writing and reading; this also puts the reader at the
  // first byte. The caller closes the stream, which deletes the temporary file.
  std::rewind(f);
  return f;
}

const char PROCESSOR[] = "Test Processor @ 3.00GHz";

struct Records {
  SystemInfo info;
  FancyLayout layout;
  Computation job;
};

Records sample_records(uint64_t digits) {
  // Zeroed first, so that fields not set below have known values when whole records are compared
  // with memcmp.
  Records r{};
  r.info.flags = 1;
  r.info.memory = uint64_t(3) << 30;
  r.info.processors = 4;
  r.info.packages = 1;
  r.info.cores = 4;
  r.info.threads = 1;
  r.info.vendor = 2;
  r.info.features = 0x178BFBFFull;
  r.info.mhz = 2994;
  // The length leaves out the terminating NUL, although the file stores that byte too.
  r.info.name_len = int32_t(sizeof PROCESSOR - 1);
  r.layout = {FANCY_FIELD_DPR | FANCY_FIELD_DC, 0, 0, 60, 0, 0, 2};
  r.job.kind = 1;
  r.job.int_digits = 1;
  r.job.digits = digits;
  r.job.count = 400;
  r.job.start_time = 1700000000;
  r.job.ticks = 1000;
  r.job.total_time = 1234.5;
  r.job.checksum = 0xDEADBEEF;
  return r;
}

// Gives e cut, not rounded, to fraction_digits decimals, as base-10^9 words with the lowest first
// and the integer 2 last. For 1000 decimals that is 112 fraction words and the 2, less any zero
// words at the low end.
std::vector<uint32_t> words_of_e(long fraction_digits) {
  mpfr_t v, one;
  // A decimal digit needs about 3.322 bits; 3.33 per digit plus 128 guard bits keeps the requested
  // digits clear of the rounding error.
  mpfr_inits2(static_cast<mpfr_prec_t>(fraction_digits * 3.33) + 128, v, one, (mpfr_ptr)0);
  mpfr_set_ui(one, 1, MPFR_RNDZ);
  mpfr_exp(v, one, MPFR_RNDZ);
  mpfr_exp_t e;
  // Asks for one digit more than the fraction because the string starts with the 2. It holds no
  // decimal point, so s + 1 is the first fraction digit.
  char* s = mpfr_get_str(nullptr, &e, 10, std::size_t(fraction_digits + 1), v, MPFR_RNDZ);
  std::string fraction(s + 1);
  mpfr_free_str(s);
  mpfr_clears(v, one, (mpfr_ptr)0);
  // Pads on the right to a multiple of nine, since a fraction's words are aligned at the point:
  // 1000 digits become 1008, and the last digit leads its word.
  fraction.resize((fraction.size() + 8) / 9 * 9, '0');
  std::vector<uint32_t> w;
  for (std::size_t i = fraction.size(); i >= 9; i -= 9) {
    w.push_back(uint32_t(std::stoul(fraction.substr(i - 9, 9))));
  }
  while (!w.empty() && w.front() == 0) w.erase(w.begin());
  w.push_back(2);
  return w;
}

class ResultFile : public ::testing::Test {
 protected:
  void SetUp() override {
    set_program_fp_mode();
    swap_dir_ = ::testing::TempDir();
    ASSERT_NE(mem_init(0, swap_dir_.c_str()), 0);
    mp_init_params(MP_BASE, LAYER_DIGITS, 0);
    target_ = mp_new(0);
  }
  // Undoes SetUp in reverse: the number goes before the arithmetic and the memory layer that hold
  // it. The rounding mode is reset so that later tests start from the default.
  void TearDown() override {
    mp_release(target_);
    mp_cleanup();
    mem_shutdown();
    std::fesetround(FE_TONEAREST);
  }

  // A file as the calculator writes it (with a transform record when
  // given) for the words, lowest first, of a value with that exponent.
  Bytes file_of(const std::vector<uint32_t>& words, uint64_t digits,
                const TransformRecord* transform = nullptr, bool with_number = true,
                Index exponent = 0) {
    MpNumber* x = mp_new(Index(words.size()) * 9 + 9);
    set_words(x, words, exponent, 1);
    const Records r = sample_records(digits);
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&data, &size);
    EXPECT_EQ(binfile_write_header(stream, MP_BASE, digits, &r.info, PROCESSOR, &r.layout, &r.job,
                                   transform),
              0);
    if (with_number) {
      EXPECT_EQ(out_write_binary_digits(stream, x), 0);
    }
    // data and size are only final once the memory stream is closed or flushed. The buffer then
    // belongs to this function, which copies and frees it.
    std::fclose(stream);
    Bytes b(data, data + size);
    std::free(data);
    mp_release(x);
    return b;
  }

  struct Read {
    int header;
    int number;
    SystemInfo info;
    FancyLayout layout;
    Computation job;
    TransformRecord transform;
    uint16_t platform;
    int16_t creator;
    uint64_t digits;
  };

  // The reader's order: records, then the number into a number set up
  // for the file's digit count.
  Read read(const Bytes& b, const std::function<int(std::FILE*, MpNumber*)>& number_reader) {
    Read r{};
    std::FILE* f = stream_of(b);
    BinfileRecords rec;
    r.header = binfile_read_header(f, &rec);
    r.info = rec.info;
    r.layout = rec.layout;
    r.job = rec.job;
    r.transform = rec.transform;
    r.platform = rec.header.platform;
    r.creator = rec.header.creator_version;
    r.digits = rec.header.digits;
    // Stays 1 when the header is refused, so a number reader that never ran cannot pass for a
    // success.
    r.number = 1;
    if (r.header == 0) {
      // The digit count may come from a damaged file, hence the cap. The precision must be set
      // before the reader runs, because the reader fills the target as it was set up.
      mp_set_precision(target_, Index(std::min<uint64_t>(r.digits, LAYER_DIGITS)));
      r.number = number_reader(f, target_);
    }
    std::fclose(f);
    return r;
  }

  Read read_all(const Bytes& b) { return read(b, rd_read_all); }

  // Prints count digits after the point, leaving out the first skip. The layout arguments are the
  // same for every call, so two listings can be compared as strings.
  std::string listing(Index skip, Index count) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&data, &size);
    EXPECT_EQ(out_write_decimal(stream, target_, skip, count, 10, 50, 500, 1, 1, 0), 0);
    std::fclose(stream);
    std::string s(data, size);
    std::free(data);
    return s;
  }

  std::string swap_dir_;
  MpNumber* target_ = nullptr;
};

TEST_F(ResultFile, RoundTripThroughWriterAndReader) {
  const std::vector<uint32_t> words = words_of_e(1000);
  const Bytes file = file_of(words, 1001);
  const std::size_t name_len = sizeof PROCESSOR - 1;
  // The 337 is the 293 bytes of fixed records, 4 of CRC and 40 of number header. The words follow,
  // rounded up to whole bytes: 113 words take 3390 bits, so 424 bytes.
  EXPECT_EQ(file.size(), 337 + name_len + (30 * words.size() + 7) / 8);

  const Read r = read_all(file);
  ASSERT_EQ(r.header, 0);
  ASSERT_EQ(r.number, 0);
  const Records want = sample_records(1001);
  EXPECT_EQ(r.platform, RESULT_PLATFORM);
  EXPECT_EQ(r.creator, 0x0400);
  EXPECT_EQ(r.digits, 1001u);
  EXPECT_EQ(std::memcmp(&r.job, &want.job, sizeof want.job), 0);
  EXPECT_EQ(std::memcmp(&r.layout, &want.layout, sizeof want.layout), 0);
  EXPECT_EQ(r.info.mhz, 2994);
  EXPECT_EQ(r.info.name_len, want.info.name_len);
  EXPECT_EQ(r.transform.applied, 0u);
  EXPECT_EQ(words_of(target_), words);
  EXPECT_EQ(target_->exponent, 0);
  EXPECT_EQ(target_->sign, 1);
}

TEST_F(ResultFile, ProcessorNameIsRead) {
  // Calls the header reader directly because Read carries no copy of the name.
  std::FILE* f = stream_of(file_of(words_of_e(50), 51));
  BinfileRecords rec;
  ASSERT_EQ(binfile_read_header(f, &rec), 0);
  EXPECT_STREQ(rec.name, PROCESSOR);
  std::fclose(f);
}

TEST_F(ResultFile, TransformRecordIsFoundByItsCrc) {
  const TransformRecord t{0, FLAG_INVERSE | FLAG_SQUARE, 1000, 5678};
  const std::vector<uint32_t> words = words_of_e(300);
  // The reader is given nothing but the bytes, so it has to find out for itself whether a
  // transform record is there.
  const Read r = read_all(file_of(words, 301, &t));
  ASSERT_EQ(r.header, 0);
  ASSERT_EQ(r.number, 0);
  EXPECT_EQ(std::memcmp(&r.transform, &t, sizeof t), 0);
  EXPECT_EQ(words_of(target_), words);

  // Statistics only: the file ends with the CRC.
  for (const TransformRecord* with : {static_cast<const TransformRecord*>(nullptr), &t}) {
    const Bytes stats = file_of(words, 301, with, false);
    EXPECT_EQ(stats.size(), number_offset(sizeof PROCESSOR - 1, with != nullptr));
    EXPECT_EQ(read_all(stats).header, 0);
  }
}

// Files of many windows are decoded window by window, starting at any
// word's bit position.
TEST_F(ResultFile, LargeNumberReadWholeAndInRanges) {
  std::mt19937_64 rng(4102);
  const std::vector<uint32_t> words = random_words(rng, MP_WINDOW_WORDS + 3001);
  const uint64_t digits = 9 * (words.size() - 1) + 1;
  const Bytes file = file_of(words, digits);
  const Read r = read_all(file);
  ASSERT_EQ(r.number, 0);
  // Compared inside EXPECT_TRUE so that a failure does not print the huge word lists.
  EXPECT_TRUE(words_of(target_) == words);

  // Digits count from 1 after the point and there are 9 * (n - 1) of them for n words. Starting at
  // 9 * (n - 4) takes the last digit of word 3 and all of words 2 to 0, so exactly four words are
  // needed.
  RangeList ranges{1, {{9 * int64_t(words.size() - 4), RANGE_TO_END}}};
  const Read part =
      read(file, [&](std::FILE* f, MpNumber* x) { return rd_read_ranges(f, x, &ranges); });
  ASSERT_EQ(part.number, 0);
  for (Index i = 0; i < 4; ++i) EXPECT_EQ(uint32_t(mem_get_word(target_->block, i)), words[i]);
}

// A listing of a partial read shows exactly the digits of a full read,
// also for a value with an integer word and for one below 1/base, whose
// first fraction word is a zero word that is not stored (1/sqrt(n) for n
// beyond 10^18): its ranges once showed the words of their neighbours.
TEST_F(ResultFile, RangesAndSkipsReadEnoughForTheirListings) {
  const std::vector<uint32_t> words = words_of_e(2000);
  // Both ends are inclusive. At exponent 0, 1 to 5 stays inside one word, 19 to 30 crosses from
  // the third fraction word into the fourth, and 100 to 117 is exactly the twelfth and thirteenth.
  const RangeList ranges{4, {{1, 5}, {19, 30}, {100, 117}, {1990, RANGE_TO_END}}};
  for (Index exponent : {0, 1, -2}) {
    SCOPED_TRACE(exponent);
    const Bytes file = file_of(words, 2001, nullptr, true, exponent);
    ASSERT_EQ(read_all(file).number, 0);
    // Digits after the point: exponent 1 makes the integer part ten digits long and leaves 1991,
    // the others count one and leave 2000. The open range from 1990 then shows 2 or 11 digits.
    const int64_t avail = 2001 - (exponent > 0 ? 10 : 1);
    std::vector<std::string> want;
    for (const DigitRange& e : ranges.entries) {
      // A range starts at 1 but listing() takes the digits to skip, so 19 to 30 becomes skip 18,
      // count 12. The expected text must be taken now, while the target still holds the full read.
      want.push_back(listing(e.start - 1, Index(std::min<int64_t>(e.end, avail) - e.start + 1)));
    }
    std::vector<std::string> skip_want;
    for (Index offset = 0; offset < avail; offset += 333) skip_want.push_back(listing(offset, 13));

    // Zero the block so that only what the partial reads fill is there.
    std::vector<uint32_t> zeros(words.size(), 0);
    set_words(target_, zeros, 0, 1);
    ASSERT_EQ(
        read(file, [&](std::FILE* f, MpNumber* x) { return rd_read_ranges(f, x, &ranges); })
            .number,
        0);
    for (int i = 0; i < 4; ++i) {
      const DigitRange& e = ranges.entries[i];
      EXPECT_EQ(listing(e.start - 1, Index(std::min<int64_t>(e.end, avail) - e.start + 1)),
                want[i])
          << e.start;
    }
    // Cleared again, or words left by the range read could hide words that the skip read fails to
    // fill.
    set_words(target_, zeros, 0, 1);
    ASSERT_EQ(
        read(file, [](std::FILE* f, MpNumber* x) { return rd_read_skip(f, x, 13, 333); }).number,
        0);
    for (Index k = 0; k * 333 < avail; ++k) EXPECT_EQ(listing(k * 333, 13), skip_want[k]) << k;
  }
}

TEST(CreatorLine, VersionAndPlatform) {
  // The high byte is the major version and the low byte is printed in decimal with a trailing zero
  // dropped: 0x0419 gives 4.25 and 0x040A, whose low byte is 10, gives 4.1, while 0x0405 gives
  // 4.5.
  const struct {
    uint16_t platform;
    int16_t version;
    const char* want;
  } cases[] = {
      {PLATFORM_X64, 0x0400, "o Created by Vexalon version 4.0 (x64)\n"},
      {PLATFORM_I386, 0x0400, "o Created by Vexalon version 4.0\n"},
      {PLATFORM_X64, 0x040A, "o Created by Vexalon version 4.1 (x64)\n"},
      {PLATFORM_I386, 0x0405, "o Created by Vexalon version 4.5\n"},
      {PLATFORM_I386, 0x0419, "o Created by Vexalon version 4.25\n"},
  };
  for (const auto& c : cases) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&data, &size);
    rd_print_creator(stream, c.platform, c.platform, c.version);
    std::fclose(stream);
    EXPECT_EQ(std::string(data, size), c.want);
    std::free(data);
  }
}

struct Damage {
  const char* name;
  std::function<void(Bytes*)> apply;
  int header;  // binfile_read_header's result
  int number;  // rd_read_all's result when the header passed
};

TEST_F(ResultFile, DamagedFilesAreRefused) {
  const std::vector<uint32_t> words = words_of_e(1000);
  const Bytes good = file_of(words, 1001);
  const std::size_t L = sizeof PROCESSOR - 1;
  const std::size_t nh = number_offset(L, false);
  // The number header is 40 bytes, with the base at 0, bits at 8, length at 16, exponent at 24 and
  // sign at 32; the cases below patch these offsets.
  const std::size_t data = nh + 40;
  const std::size_t job = 133 + L;
  // Lengths and exponents this large are refused on every build, but the code returned depends on
  // the build's word size.
  const int too_big = VX_64BIT ? -1 : RD_ERR_NUMBER_TOO_BIG;
  // The CRC ends before the number, so damage there is left to the number reader's own checks. The
  // last case flips bit 2 of word 1, which leaves a valid number, and is expected to be accepted.
  // Version 0x8000 is negative as a signed 16-bit value and so counts as older.
  const Damage cases[] = {
      {"magic", [](Bytes* b) { (*b)[1] ^= 0x20; }, BINFILE_ERR_MAGIC, 0},
      {"version_0401", [](Bytes* b) { put<int16_t>(b, 6, 0x0401); }, BINFILE_ERR_NEWER, 0},
      {"version_03FF", [](Bytes* b) { put<int16_t>(b, 6, 0x03FF); }, BINFILE_ERR_OLDER, 0},
      {"version_8000", [](Bytes* b) { put<uint16_t>(b, 6, 0x8000); }, BINFILE_ERR_OLDER, 0},
      {"computation_byte", [=](Bytes* b) { (*b)[job + 40] ^= 1; }, BINFILE_ERR_CRC, 0},
      {"name_byte", [](Bytes* b) { (*b)[104] ^= 4; }, BINFILE_ERR_CRC, 0},
      {"truncated_20", [](Bytes* b) { b->resize(20); }, BINFILE_ERR_READ, 0},
      {"truncated_200", [](Bytes* b) { b->resize(200); }, BINFILE_ERR_READ, 0},
      {"truncated_in_crc", [=](Bytes* b) { b->resize(nh - 2); }, BINFILE_ERR_READ, 0},
      {"truncated_in_number_header", [=](Bytes* b) { b->resize(nh + 20); }, 0, -1},
      {"truncated_mid_data", [=](Bytes* b) { b->resize(data + 200); }, 0, -1},
      {"last_byte_missing", [](Bytes* b) { b->pop_back(); }, 0, -1},
      {"name_length_minus_1", [](Bytes* b) { put<int32_t>(b, NAME_LEN_OFFSET, -1); },
       BINFILE_ERR_READ, 0},
      {"name_length_256",
       [](Bytes* b) {
         // The CRC for this length belongs at byte 549. Growing the file and writing a matching
         // CRC there leaves the length itself as the reason for refusal.
         put<int32_t>(b, NAME_LEN_OFFSET, 256);
         b->resize(b->size() + 300);
         fix_crc(b, false);
       },
       BINFILE_ERR_READ, 0},
      {"header_base_1", [](Bytes* b) { put<uint64_t>(b, 16, 1); }, BINFILE_ERR_READ, 0},
      {"header_digits_differ", [](Bytes* b) { put<uint64_t>(b, 24, 5000000); }, BINFILE_ERR_READ,
       0},
      {"digits_beyond_limit",
       [=](Bytes* b) {
         // The digit count is stored in the header and in the computation record, and a mismatch
         // is refused by itself. Both are changed alike so that the limit is what gets tested.
         put<uint64_t>(b, 24, uint64_t(1) << 41);
         put<uint64_t>(b, job + 24, uint64_t(1) << 41);
         fix_crc(b, false);
       },
       BINFILE_ERR_READ, 0},
      {"number_base_1", [=](Bytes* b) { put<uint64_t>(b, nh, 1); }, 0, BINFILE_ERR_MAGIC},
      {"bits_31", [=](Bytes* b) { put<uint32_t>(b, nh + 8, 31); }, 0, BINFILE_ERR_MAGIC},
      {"length_beyond_capacity", [=](Bytes* b) { put<uint64_t>(b, nh + 16, 1u << 30); }, 0, -1},
      {"length_beyond_index", [=](Bytes* b) { put<uint64_t>(b, nh + 16, uint64_t(1) << 33); }, 0,
       too_big},
      {"sign_without_words",
       [=](Bytes* b) {
         put<uint64_t>(b, nh + 16, 0);
         put<int32_t>(b, nh + 32, 1);
       },
       0, -1},
      {"words_without_sign", [=](Bytes* b) { put<int32_t>(b, nh + 32, 0); }, 0, -1},
      {"sign_2", [=](Bytes* b) { put<int32_t>(b, nh + 32, 2); }, 0, -1},
      {"negative_sign", [=](Bytes* b) { put<int32_t>(b, nh + 32, -1); }, 0, -1},
      {"exponent_2_41", [=](Bytes* b) { put<int64_t>(b, nh + 24, int64_t(1) << 41); }, 0, too_big},
      {"exponent_minus_2_41", [=](Bytes* b) { put<int64_t>(b, nh + 24, -(int64_t(1) << 41)); }, 0,
       too_big},
      {"exponent_2_35", [=](Bytes* b) { put<int64_t>(b, nh + 24, int64_t(1) << 35); }, 0,
       VX_64BIT ? 0 : RD_ERR_NUMBER_TOO_BIG},
      {"word_of_base", [=](Bytes* b) { set_packed_word(b, data, 50, 1000000000); }, 0, -1},
      {"top_word_zero", [=, n = words.size()](Bytes* b) { set_packed_word(b, data, n - 1, 0); }, 0,
       -1},
      {"lowest_word_zero", [=](Bytes* b) { set_packed_word(b, data, 0, 0); }, 0, -1},
      {"number_data_changed", [=](Bytes* b) { (*b)[data + 4] ^= 1; }, 0, 0},
  };
  for (const Damage& d : cases) {
    // Every case starts from a fresh copy, so damages do not add up.
    Bytes b = good;
    d.apply(&b);
    const Read r = read_all(b);
    EXPECT_EQ(r.header, d.header) << d.name;
    if (d.header == 0) {
      EXPECT_EQ(r.number, d.number) << d.name;
    }
  }
}

// A processor name without its NUL that passes the CRC is cut inside its
// own buffer.
TEST_F(ResultFile, NameWithoutTerminatorStaysInItsBuffer) {
  Bytes b = file_of(words_of_e(100), 101);
  // Overwrites the NUL at byte 128, just after the 24 characters. The records cover it, so the CRC
  // has to be made right.
  b[104 + sizeof PROCESSOR - 1] = 'X';
  fix_crc(&b, false);
  std::FILE* f = stream_of(b);
  BinfileRecords rec;
  ASSERT_EQ(binfile_read_header(f, &rec), 0);
  EXPECT_EQ(std::strlen(rec.name), sizeof PROCESSOR - 1);
  std::fclose(f);
}

// Random damage anywhere, half of it made to pass the CRC: every reader
// returns, and whatever it accepted can be listed.
TEST_F(ResultFile, RandomDamageNeverCrashes) {
  const TransformRecord t{0, FLAG_INVERSE, 1000, 10};
  const Bytes plain = file_of(words_of_e(300), 301);
  const Bytes transformed = file_of(words_of_e(300), 301, &t);
  // The fixed seed makes a failing run repeatable.
  std::mt19937_64 rng(20261217);
  const int runs = VX_64BIT ? 3000 : 600;
  int accepted = 0;
  for (int run = 0; run < runs; ++run) {
    const bool has_transform = run % 2 == 1;
    Bytes b = has_transform ? transformed : plain;
    const int flips = 1 + int(rng() % 4);
    for (int k = 0; k < flips; ++k) {
      const std::size_t at = rng() % b.size();
      b[at] = rng() % 3 == 0 ? static_cast<unsigned char>(rng()) : b[at] ^ (1u << (rng() % 8));
    }
    if (rng() % 5 == 0) b.resize(rng() % b.size());
    // The size is checked first so that the name length can be read at all. That length may itself
    // be damaged, so a negative one, or one that puts the CRC past the end, leaves the file as it
    // is.
    if (rng() % 2 == 0 && b.size() > number_offset(0, has_transform)) {
      const int32_t len = get<int32_t>(b, NAME_LEN_OFFSET);
      if (len >= 0 && crc_offset(std::size_t(len), has_transform) + 4 <= b.size()) {
        fix_crc(&b, has_transform);
      }
    }
    // The first range starts at 1 to 400 and ends at 400 to 799, so it can reach past the 300
    // digits there are, and the second range may come before it or overlap it.
    const RangeList ranges{2, {{int64_t(rng() % 400) + 1, int64_t(rng() % 400) + 400}, {5, 5}}};
    const Index step = Index(rng() % 50);
    const std::function<int(std::FILE*, MpNumber*)> readers[] = {
        rd_read_all,
        [&](std::FILE* f, MpNumber* x) { return rd_read_ranges(f, x, &ranges); },
        [&](std::FILE* f, MpNumber* x) { return rd_read_skip(f, x, 7, step); },
    };
    // The file kind alternates with period 2 and the reader with period 3, so six runs pair every
    // reader with both kinds.
    const Read r = read(b, readers[run % 3]);
    if (r.header != 0 || r.number != 0) continue;
    ++accepted;
    char* out = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&out, &size);
    EXPECT_EQ(out_write_decimal(stream, target_, 0, ALL, 10, 50, 500, 1, 1, 0), 0);
    std::fclose(stream);
    std::free(out);
  }
  // Without a single accepted file the listing above would never have been exercised.
  EXPECT_GT(accepted, 0);
}

}  // namespace
