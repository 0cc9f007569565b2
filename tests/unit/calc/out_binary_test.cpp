/*
 * Checks the binary form of a number: a 40-byte header followed by base 10^9 words packed at 30
 * bits each. The fixture builds a number from given words, writes it to a memory stream and
 * returns the bytes, which are compared with hand-made tables or with an integer built by GMP.
 * Further tests use streams that run out of room and a pipe, which cannot seek.
 */
#include "calc/out_binary.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "calc/binfile_format.h"
#include "unit/arith/number_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Long enough for numbers of more than one access window.
constexpr Index WRITER_DIGITS = 2200000;

class BinaryDigits : public NumberTest {
 protected:
  BinaryDigits() { max_digits_ = WRITER_DIGITS; }

  MpNumber* number_of(const std::vector<uint32_t>& words, Index exponent, Index sign) {
    // Nine digits per word plus one spare word; evicting runs take the full capacity instead,
    // whatever the number's length.
    MpNumber* x = mp_new(evict() ? WRITER_DIGITS : Index(words.size()) * 9 + 9);
    set_words(x, words, exponent, sign, 3);
    return x;
  }

  // The number's words as written: the 40-byte header, then the packing.
  Bytes written(const std::vector<uint32_t>& words, Index exponent, Index sign) {
    MpNumber* x = number_of(words, exponent, sign);
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&data, &size);
    EXPECT_EQ(out_write_binary_digits(stream, x), 0);
    std::fclose(stream);
    Bytes out(data, data + size);
    std::free(data);
    mp_release(x);
    return out;
  }
};

// Reads until end of file, which a pipe reports only after its last write end is closed; called
// earlier, it would block.
Bytes drain(int fd) {
  Bytes out;
  unsigned char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
  return out;
}

NumberHeader header_of(const Bytes& file) {
  NumberHeader h{};
  // A file shorter than a header yields an all-zero one, so the caller's checks fail instead of
  // reading past the end.
  if (file.size() >= sizeof h) std::memcpy(&h, file.data(), sizeof h);
  return h;
}

TEST_P(BinaryDigits, HeaderAndPackedWords) {
  // Word i starts at bit 30 * i, lowest byte first. For {1, 2} the sum is 1 + 2 * 2^30 =
  // 0x80000001, giving 01 00 00 80, and 60 bits round up to 8 bytes. Four words take 120 bits,
  // exactly 15 bytes.
  const struct {
    std::vector<uint32_t> words;
    Bytes packed;
  } cases[] = {
      {{999999999}, {0xFF, 0xC9, 0x9A, 0x3B}},
      {{1, 2}, {0x01, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}},
      {{999999999, 0, 123456789, 1},
       {0xFF, 0xC9, 0x9A, 0x3B, 0x00, 0x00, 0x00, 0x50, 0xD1, 0xBC, 0x75, 0x04, 0x00, 0x00, 0x00}},
      {{999999999, 999999999, 999999999, 999999999},
       {0xFF, 0xC9, 0x9A, 0xFB, 0x7F, 0xB2, 0xE6, 0xFE, 0x9F, 0xAC, 0xB9, 0xFF, 0x27, 0x6B, 0xEE}},
  };
  for (const auto& c : cases) {
    const Bytes file = written(c.words, -2, -1);
    ASSERT_EQ(file.size(), 40 + c.packed.size());
    const NumberHeader h = header_of(file);
    EXPECT_EQ(h.base, 1000000000u);
    EXPECT_EQ(h.bits, 30u);
    EXPECT_EQ(h.len, c.words.size());
    EXPECT_EQ(h.exponent, -2);
    EXPECT_EQ(h.sign, -1);
    EXPECT_EQ(h.reserved0, 0u);
    EXPECT_EQ(h.reserved1, 0u);
    EXPECT_EQ(Bytes(file.begin() + 40, file.end()), c.packed);
  }
}

TEST_P(BinaryDigits, ZeroIsTheHeaderAlone) {
  const Bytes file = written({}, 0, 0);
  ASSERT_EQ(file.size(), 40u);
  const NumberHeader h = header_of(file);
  EXPECT_EQ(h.len, 0u);
  EXPECT_EQ(h.sign, 0);
  EXPECT_EQ(h.exponent, 0);
  EXPECT_EQ(h.bits, 30u);
}

// Across access windows: the packed bytes read as one integer equal the
// sum of w[i] * 2^(30 i), built bit by bit with GMP.
TEST_P(BinaryDigits, ManyWindowsMatchTheOracle) {
  std::mt19937_64 rng(8);
  // Five words past a full window make the packing carry on from one window into the next.
  const Index n = MP_WINDOW_WORDS + 5;
  const std::vector<uint32_t> words = random_words(rng, n);
  const Bytes file = written(words, 7, 1);
  ASSERT_EQ(file.size(), 40 + static_cast<std::size_t>((30 * n + 7) / 8));
  EXPECT_EQ(header_of(file).len, static_cast<uint64_t>(n));

  mpz_t packed, expected;
  mpz_init(packed);
  mpz_init2(expected, 30 * n);
  // Order -1 with size 1 reads the bytes as least significant first, matching the packing.
  mpz_import(packed, file.size() - 40, -1, 1, 0, 0, file.data() + 40);
  for (Index i = 0; i < n; ++i) {
    for (uint32_t b = 0; b < 30; ++b) {
      if (words[i] >> b & 1) mpz_setbit(expected, 30 * i + b);
    }
  }
  EXPECT_EQ(mpz_cmp(packed, expected), 0);
  mpz_clear(packed);
  mpz_clear(expected);
}

TEST_P(BinaryDigits, FailuresReturnMinusOne) {
  MpNumber* x = mp_new(100);
  set_words(x, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 1);
  // Room for the header and part of the words; then for part of the header.
  for (std::size_t room : {60, 20}) {
    std::vector<char> buffer(room);
    std::FILE* stream = fmemopen(buffer.data(), room, "w");
    ASSERT_NE(stream, nullptr);
    // Without a buffer the shortage shows up in the write call itself rather than at fclose, after
    // the result was returned. It must be set before the first write.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    EXPECT_EQ(out_write_binary_digits(stream, x), -1) << room;
    std::fclose(stream);
  }
  mp_release(x);
}

// The stream is only ever written, so a pipe, which has no position, gets
// the bytes that a file gets.
TEST_P(BinaryDigits, APipeGetsTheBytesOfAFile) {
  const std::vector<uint32_t> words = {999999999, 0, 123456789, 1};
  const Bytes file = written(words, -2, 1);
  MpNumber* x = number_of(words, -2, 1);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* stream = fdopen(fds[1], "w");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(out_write_binary_digits(stream, x), 0);
  // Closing the stream also closes fds[1], which lets drain() reach end of file. The 55 bytes fit
  // into the pipe, so writing them all before reading does not block.
  std::fclose(stream);
  EXPECT_EQ(drain(fds[0]), file);
  close(fds[0]);
  mp_release(x);
}

VX_NUMBER_SUITE(BinaryDigits);

}  // namespace
