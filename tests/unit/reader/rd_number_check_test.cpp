// A file's number held against its records, on small files made here: a
// value that the records name exactly is taken as the reader writes it,
// however few its words, and damage to its header or length is refused
// as for any other value.
#include "reader/rd_number_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calc/binfile_writer.h"
#include "calc/opt_options.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::uint64_t MARGIN = 20;
const char PROCESSOR[] = "Test Processor";

// A square root's records after the transforms `applied`, for `requested`
// digits after the point.
struct Job {
  std::uint64_t argument;
  std::int32_t flags;
  std::int32_t int_digits;
  std::uint32_t applied;
  std::uint64_t requested;
};

// The number: its words lowest first and its exponent, written with the
// header that they give; bytes added (or, negative, removed) at the end.
struct Number {
  std::vector<std::uint32_t> words;
  std::int64_t exponent;
  int extra_bytes;
};

Bytes file_of(const Job& j, const Number& n) {
  SystemInfo info{};
  info.name_len = static_cast<std::int32_t>(std::strlen(PROCESSOR));
  const FancyLayout layout{};
  Computation job{};
  job.kind = CONST_SQRT;
  job.argument = j.argument;
  job.flags = j.flags;
  job.int_digits = j.int_digits;
  job.digits = j.requested + static_cast<std::uint64_t>(j.int_digits);
  const TransformRecord transform{0, j.applied, 1000, 1};
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&data, &size);
  EXPECT_EQ(binfile_write_header(stream, MP_BASE, job.digits, &info, PROCESSOR, &layout, &job,
                                 j.applied != 0 ? &transform : nullptr),
            0);
  std::fclose(stream);
  Bytes b(data, data + size);
  std::free(data);
  NumberHeader h{};
  h.base = MP_BASE;
  h.bits = MP_PACKED_BITS;
  h.len = n.words.size();
  h.exponent = n.exponent;
  h.sign = n.words.empty() ? 0 : 1;
  const auto* header = reinterpret_cast<const unsigned char*>(&h);
  b.insert(b.end(), header, header + sizeof h);
  Bytes packed((MP_PACKED_BITS * n.words.size() + 7) / 8);
  for (std::size_t i = 0; i < n.words.size(); ++i) {
    for (unsigned bit = 0; bit < MP_PACKED_BITS; ++bit) {
      const std::size_t p = MP_PACKED_BITS * i + bit;
      if ((n.words[i] >> bit) & 1) packed[p / 8] |= static_cast<unsigned char>(1u << (p % 8));
    }
  }
  b.insert(b.end(), packed.begin(), packed.end());
  b.resize(static_cast<std::size_t>(static_cast<long>(b.size()) + n.extra_bytes));
  return b;
}

bool agrees(const Bytes& b) {
  std::FILE* f = std::tmpfile();
  std::fwrite(b.data(), 1, b.size(), f);
  std::rewind(f);
  BinfileRecords rec;
  bool ok = binfile_read_header(f, &rec) == 0 && rd_number_agrees(f, &rec, MARGIN);
  std::fclose(f);
  return ok;
}

// 1.999...9 at the length of a computed square: an earlier reader wrote
// that.
std::vector<std::uint32_t> below_two(std::size_t words) {
  std::vector<std::uint32_t> w(words - 1, 999999999u);
  w.push_back(1);
  return w;
}

TEST(NumberCheck, ExactValuesAsWrittenAndTheirDamage) {
  const Job two{2, 0, 1, FLAG_SQUARE, 100};
  const Job eighth{8, FLAG_INVERSE, 1, FLAG_SQUARE, 100};
  const Job two_inverted{2, FLAG_INVERSE, 1, FLAG_INVERSE | FLAG_SQUARE, 100};
  const Job tiny{1000000000000000001u, 0, 10, FLAG_INVERSE | FLAG_SQUARE, 18};
  const Job tiny_longer{1000000000000000001u, 0, 10, FLAG_INVERSE | FLAG_SQUARE, 100};
  const Job big{9223372036854775807u, 0, 10, FLAG_SQUARE, 82};
  const Job big_short{9223372036854775807u, 0, 10, FLAG_SQUARE, 1};
  const struct {
    const char* name;
    Job job;
    Number number;
    bool agrees;
  } cases[] = {
      {"2", two, {{2}, 0, 0}, true},
      {"2 at 73 digits", {2, 0, 1, FLAG_SQUARE, 73}, {{2}, 0, 0}, true},
      {"2 as computed", two, {below_two(14), 0, 0}, true},
      {"2 through two inverses", two_inverted, {{2}, 0, 0}, true},
      {"1/8", eighth, {{125000000}, -1, 0}, true},
      {"1/(10^18 + 1) cut to 0", tiny, {{}, 0, 0}, true},
      {"2^63 - 1", big, {{854775807, 223372036, 9}, 2, 0}, true},
      {"2^63 - 1 at 1 digit", big_short, {{854775807, 223372036, 9}, 2, 0}, true},
      {"2 with another exponent", two, {{2}, 1, 0}, false},
      {"2 with another top word", two, {{3}, 0, 0}, false},
      {"2 with a word below it", two, {{5, 2}, 0, 0}, false},
      {"2 with a byte over", two, {{2}, 0, 1}, false},
      {"2 with a byte missing", two, {{2}, 0, -1}, false},
      {"2 stored as 0", two, {{}, 0, 0}, false},
      {"1/8 with another exponent", eighth, {{125000000}, 0, 0}, false},
      {"1/(10^18 + 1) stored as 0 at 100 digits", tiny_longer, {{}, 0, 0}, false},
      {"2^63 - 1 without its top word", big, {{854775807, 223372036}, 1, 0}, false},
      // Not a square: the records name no exact value.
      {"sqrt(2) as 2", {2, 0, 1, 0, 100}, {{2}, 0, 0}, false},
      {"1/sqrt(2) as 2", {2, 0, 1, FLAG_INVERSE, 100}, {{2}, 0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(agrees(file_of(c.job, c.number)), c.agrees) << c.name;
  }
}

}  // namespace
