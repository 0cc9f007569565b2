#include "arith/mp_checksum.h"

#include <gtest/gtest.h>

#include <vector>

#include "arith/crc32.h"
#include "number_fixture.h"

namespace {

class MpChecksumTest : public NumberTest {};

struct Sample {
  std::vector<std::uint32_t> words;
  Index exponent;
  Index prec_digits;
  std::uint32_t want64;  // the 64-bit build feeds 8 exponent bytes,
  std::uint32_t want32;  // the 32-bit build 4
};

TEST_P(MpChecksumTest, KnownValuesAtAnyBlockOffset) {
  const Sample samples[] = {
      {{}, 0, 20, 0x6522DF69u, 0x2144DF1Cu},
      // pi to 20 digits: the partly covered word 462643383 counts as 400000000.
      {{462643383, 589793238, 141592653, 3}, 0, 20, 0xB4DBFD5Du, 0x18CFACF0u},
      // 1/pi: below 1 every stored word is a fraction word.
      {{537767526, 183790671, 318309886}, -1, 20, 0x335B6CA5u, 0x201FD80Fu},
      // Fewer words stored than the precision covers: nothing below them.
      {{140000000, 3}, 0, 30, 0x84C7D448u, 0x13A95972u},
  };
  for (const Sample& s : samples) {
    for (Index start : {0, 5}) {
      MpNumber* x = number(s.prec_digits);
      set_words(x, s.words, s.exponent, 1, start);
      EXPECT_EQ(mp_checksum(x), VX_64BIT ? s.want64 : s.want32) << "start " << start;
      // Either build computes the other's, for files of the other build.
      EXPECT_EQ(mp_checksum_as(x, 8), s.want64) << "start " << start;
      EXPECT_EQ(mp_checksum_as(x, 4), s.want32) << "start " << start;
      mp_release(x);
    }
  }
}

TEST_P(MpChecksumTest, PrecisionSelectsTheDigits) {
  MpNumber* x = number(20);
  set_words(x, {462643383, 589793238, 141592653, 3}, 0, 1);
  std::uint32_t at20 = mp_checksum(x);
  mp_set_precision(x, 21);
  EXPECT_NE(mp_checksum(x), at20);
  // A precision of the top word's own digits reads nothing but it.
  mp_set_precision(x, 1);
  MpNumber* three = number(1);
  set_words(three, {3}, 0, 1);
  EXPECT_EQ(mp_checksum(x), mp_checksum(three));
  mp_release(three);
  mp_release(x);
}

// A number longer than one access window: the words are fed lowest first
// across the window boundary, as one contiguous run would be.
TEST_P(MpChecksumTest, LongNumberAcrossWindows) {
  std::mt19937_64 rng(5);
  Index n = MP_WINDOW_WORDS + 1000;
  std::vector<std::uint32_t> w = random_words(rng, n);
  mp_cleanup();
  mp_init_params(MP_BASE, 9 * n, 0);
  MpNumber* x = mp_new(9 * n);
  set_words(x, w, 3, -1, 2);
  Index exponent = 3;
  std::uint32_t crc = crc32_update(&exponent, sizeof exponent, 0xFFFFFFFFu);
  crc = crc32_update(w.data(), 4 * w.size(), crc);
  EXPECT_EQ(mp_checksum(x), crc ^ 0xFFFFFFFFu);
  mp_release(x);
}

VX_NUMBER_SUITE(MpChecksumTest);

}  // namespace
