/*
 * Checks mp_round_digits in nearest mode by comparing decimal texts. set_decimal turns a text into
 * base 10^9 words, the number is rounded in place, and decimal_of turns the words back into the
 * shortest text. A table covers ties, carries and values that vanish; further tests cover counts
 * that must change nothing and mantissas longer than one access window. Because decimal_of hides
 * trailing zeros, the normal form of the result is checked separately on the words.
 */
#include "arith/mp_round.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "number_fixture.h"

namespace {

using RoundTest = NumberTest;

// A decimal text "[-]integer.fraction" as a number in normal form, placed
// `start` words into its block.
void set_decimal(MpNumber* x, std::string text, Index start = 3) {
  const Index sign = text[0] == '-' ? -1 : 1;
  if (sign < 0) text.erase(0, 1);
  const std::size_t point = text.find('.');
  std::string ip = text.substr(0, point);
  std::string fp = point == std::string::npos ? "" : text.substr(point + 1);
  // Zeros on the left of the integer part and on the right of the fraction put the decimal point
  // on a word boundary without changing the value. The outer % 9 adds nothing when the length is
  // already a multiple of nine. "0.125" becomes 000000000 and 125000000.
  ip.insert(0, (9 - ip.size() % 9) % 9, '0');
  fp.append((9 - fp.size() % 9) % 9, '0');
  const std::string all = ip + fp;
  std::vector<std::uint32_t> w;
  // Cuts from the right end, so the lowest word comes first. The total length is a multiple of
  // nine, so i ends at exactly 0 and does not wrap.
  for (std::size_t i = all.size(); i >= 9; i -= 9) w.push_back(std::stoul(all.substr(i - 9, 9)));
  // The exponent is the position of the top word: 0 for the word just before the point, -1 for the
  // first one after it.
  Index exponent = static_cast<Index>(ip.size() / 9) - 1;
  // Dropping a zero top word moves the top down, so the exponent follows; dropping low zeros
  // leaves it alone. "0.125" starts as two words with exponent 0 and ends as the single word
  // 125000000 with exponent -1.
  while (!w.empty() && w.back() == 0) {
    w.pop_back();
    --exponent;
  }
  while (!w.empty() && w.front() == 0) w.erase(w.begin());
  set_words(x, w, exponent, sign, start);
}

// The value as the shortest decimal text: no trailing fraction zeros, "0"
// for zero.
std::string decimal_of(const MpNumber* x) {
  if (x->sign == 0) return "0";
  std::string digits;
  char buf[16];
  const std::vector<std::uint32_t> w = words_of(x);
  for (std::size_t i = w.size(); i-- > 0;) {
    // The fixed width of nine keeps the zeros inside and at the front of a word, which count as
    // digits here.
    std::snprintf(buf, sizeof buf, "%09u", static_cast<unsigned>(w[i]));
    digits += buf;
  }
  // The number of digits before the point. A negative count means whole zero words between the
  // point and the top word: exponent -2 gives -9, so nine zeros go in front of the digits.
  Index integer = 9 * (x->exponent + 1);
  if (integer < 0) {
    digits.insert(0, static_cast<std::size_t>(-integer), '0');
    integer = 0;
  }
  // Low zero words are not stored, so an integer may need them back: 1000000000 is the single word
  // 1 with exponent 1, giving 9 digits where 18 are due.
  if (integer > static_cast<Index>(digits.size())) digits.append(integer - digits.size(), '0');
  std::string ip = digits.substr(0, integer);
  std::string fp = digits.substr(integer);
  ip.erase(0, ip.find_first_not_of('0'));
  if (ip.empty()) ip = "0";
  // For a fraction of zeros only, the search gives npos, and npos + 1 wraps to 0, so the whole
  // fraction is erased.
  fp.erase(fp.find_last_not_of('0') + 1);
  return (x->sign < 0 ? "-" : "") + ip + (fp.empty() ? "" : "." + fp);
}

// Expected values from Python's decimal module (ROUND_HALF_EVEN, quantize
// for digits after the point, a context of n digits for significant ones).
TEST_P(RoundTest, MatchesDecimalModule) {
  const struct {
    const char* value;
    // 1 counts n digits after the point, 0 counts them from the first non-zero digit. With n = 0
    // in the second case the rounding unit lies just above the top digit, so 7 becomes 10, while 5
    // * 10^21 is a tie and goes to 0.
    Index relative;
    Index n;
    const char* want;
  } cases[] = {
      {"0.1234567895", 1, 9, "0.12345679"},
      {"0.1234567885", 1, 9, "0.123456788"},
      {"0.12345678851", 1, 9, "0.123456789"},
      {"0.99999999996", 1, 10, "1"},
      {"0.1234567895", 1, 8, "0.12345679"},
      {"0.123456789500000000000000000001", 1, 9, "0.12345679"},
      {"0.1234567885000000000000000001", 1, 9, "0.123456789"},
      {"12345678.5", 1, 0, "12345678"},
      {"12345679.5", 1, 0, "12345680"},
      {"123456788500000000", 0, 9, "123456788000000000"},
      {"123456789500000000", 0, 9, "123456790000000000"},
      {"0.9999999999999999999999999995", 1, 27, "1"},
      {"1.99999999999999999999999999999999999996", 1, 36, "2"},
      {"99999999999999999999999999.7", 1, 0, "100000000000000000000000000"},
      {"999999999.9999999999", 0, 12, "1000000000"},
      {"0.125", 1, 3, "0.125"},
      {"0.125", 1, 10, "0.125"},
      {"0.125", 0, 3, "0.125"},
      {"0.125", 0, 40, "0.125"},
      {"3.14", 1, 9, "3.14"},
      {"1000000000", 0, 1, "1000000000"},
      {"0.125", 1, 2, "0.12"},
      {"0.135", 1, 2, "0.14"},
      {"0.1250000000000000000001", 1, 2, "0.13"},
      {"2.5", 0, 1, "2"},
      {"3.5", 0, 1, "4"},
      {"0.0009", 1, 2, "0"},
      {"0.006", 1, 2, "0.01"},
      {"0.5", 1, 0, "0"},
      {"0.6", 1, 0, "1"},
      {"1.5", 1, 0, "2"},
      {"0.05", 1, 0, "0"},
      {"0.000000000000000000049", 1, 19, "0"},
      {"0.000000000000000000051", 1, 19, "0.0000000000000000001"},
      {"0.000000000000000000051", 1, 17, "0"},
      {"123456789987654321", 0, 5, "123460000000000000"},
      {"-2.71828182845904523536", 1, 7, "-2.7182818"},
      {"-0.99999999999999999999", 1, 5, "-1"},
      {"0.0000000000000000000012345", 0, 3, "0.00000000000000000000123"},
      {"5000000000000000000000", 0, 0, "0"},
      {"7", 0, 0, "10"},
      {"0.359760050958", 1, 14, "0.359760050958"},
      {"0.395757696069809575988939040566545036890204040", 0, 42, "0.395757696069809575988939040566545036890204"},
      {"3.965042", 1, 6, "3.965042"},
      {"12345678901.554859499945", 0, 19, "12345678901.5548595"},
      {"0.4550530855005475599012954682", 0, 5, "0.45505"},
      {"0.39299289555508518582", 1, 5, "0.39299"},
      {"0.452398527259527905595066", 0, 13, "0.4523985272595"},
      {"3.9208674904758055854078019159906605976525057", 0, 45, "3.9208674904758055854078019159906605976525057"},
      {"0.06659859465989612452208960229499", 1, 22, "0.0665985946598961245221"},
      {"0.1967549601494", 0, 6, "0.196755"},
      {"1.9999899709559385460975", 0, 16, "1.999989970955939"},
      {"12345678901.8959809690", 1, 10, "12345678901.895980969"},
      {"999999999.513915525909659", 1, 7, "999999999.5139155"},
      {"0.2725985999959519065790309942978755", 0, 8, "0.2725986"},
      {"3.999602550045346557945515609", 1, 1, "4"},
      {"0.218518493010399895495922752", 1, 21, "0.218518493010399895496"},
      {"1.9710535925385191965564057149985556", 0, 22, "1.971053592538519196556"},
      {"0.059075540095605957390120752591919597345", 0, 22, "0.05907554009560595739012"},
      {"0.585", 1, 1, "0.6"},
      {"1.944285598516280955555500915598106415728520", 0, 43, "1.94428559851628095555550091559810641572852"},
      {"999999999.0700549500551699536985588931315149533300", 1, 29, "999999999.07005495005516995369855889313"},
      {"3.235505956455967904965506109953", 0, 33, "3.235505956455967904965506109953"},
      {"0.003990253551037502425994535255595265711", 1, 27, "0.003990253551037502425994535"},
      {"0.599", 0, 2, "0.6"},
      {"1.040", 0, 4, "1.04"},
      {"12345678901.049989915522919699919461", 0, 6, "12345700000"},
      {"0.5095587855701394100905508952652", 1, 5, "0.50956"},
      {"1.564059988999649960949252559629789539556856590", 1, 5, "1.56406"},
      {"0.1953564263523345795053062585443350691", 1, 5, "0.19536"},
      {"0.44995909559954955250069915932424795", 0, 36, "0.44995909559954955250069915932424795"},
      {"3.55968350649159897950", 1, 8, "3.55968351"},
      {"0.945302955960", 0, 15, "0.94530295596"},
      {"0.7", 0, 4, "0.7"},
      {"1.118", 0, 4, "1.118"},
      {"12345678901.0091483515060995181", 0, 8, "12345679000"},
      {"3.5699509509993929295681455", 1, 23, "3.56995095099939292956815"},
      {"0.9299558592565617387607059536899900571", 0, 18, "0.929955859256561739"},
      {"12345678901.475", 1, 4, "12345678901.475"},
      {"3.43895208", 0, 10, "3.43895208"},
      {"0.081167581750951751999765531037815540545058", 1, 36, "0.081167581750951751999765531037815541"},
  };
  MpNumber* x = number(200);
  for (const auto& c : cases) {
    set_decimal(x, c.value);
    mp_round_digits(x, MP_ROUND_NEAREST, c.relative, c.n);
    EXPECT_EQ(decimal_of(x), c.want) << c.value << (c.relative ? " to digits after the point "
                                                               : " to significant digits ")
                                     << c.n;
    // A carry can leave zeros below it, as when 0.99999999996 becomes 1; those words must be
    // removed, which the text comparison cannot show. A result without words has no low word to
    // look at.
    if (x->len > 0) {
      EXPECT_NE(mem_get_word(x->block, x->start), 0) << c.value << " keeps a low zero word";
    }
  }
  mp_release(x);
}

TEST_P(RoundTest, CountsOutsideTheDigitsChangeNothing) {
  MpNumber* x = number(50);
  for (Index relative : {0, 1}) {
    // INTPTR_MAX also tests that turning the count into a word position does not overflow into a
    // valid one.
    for (Index n : {Index(-1), INTPTR_MAX}) {
      set_decimal(x, "0.1234567895");
      mp_round_digits(x, MP_ROUND_NEAREST, relative, n);
      EXPECT_EQ(decimal_of(x), "0.1234567895") << relative << " " << n;
      // This integer has 29 digits, but its two lowest words are zero and not stored, so the
      // digits reach below the mantissa.
      set_decimal(x, "12345678900000000000000000000");
      mp_round_digits(x, MP_ROUND_NEAREST, relative, n);
      EXPECT_EQ(decimal_of(x), "12345678900000000000000000000") << relative << " " << n;
    }
  }
  set_decimal(x, "0");
  mp_round_digits(x, MP_ROUND_NEAREST, 1, 3);
  EXPECT_EQ(decimal_of(x), "0");
  mp_release(x);
}

// A carry through more words than one access window holds, and a tie
// decided by a non-zero word far below the rounding position.
TEST_P(RoundTest, CarriesAndTiesAcrossWindows) {
  // More words than one window holds, so both the carry and the search for a non-zero word have to
  // move on to another window. The parameters are set up anew to allow numbers of this length.
  const Index nines = MP_WINDOW_WORDS + 1000;
  mp_cleanup();
  mp_init_params(MP_BASE, 9 * (nines + 8), 0);
  MpNumber* x = mp_new(0);
  std::vector<std::uint32_t> w(nines + 1, MP_BASE - 1);
  // The value is 0.999...9995 with 9 * nines nines. Rounding to that many places is an exact tie,
  // the last kept digit 9 is odd, so it goes up and the carry runs through each word of nines
  // until a single word 1 is left.
  w[0] = 500000000;
  set_words(x, w, -1, 1, 2);
  evict_others();
  mp_round_digits(x, MP_ROUND_NEAREST, 1, 9 * nines);
  EXPECT_EQ(decimal_of(x), "1");
  EXPECT_EQ(x->len, 1);

  std::vector<std::uint32_t> tie(nines, 0);
  // The value is 0.125 followed by zeros and a final 1 in the lowest word. A plain 0.125 would be
  // a tie and round to the even 0.12; only by reading down to that last word can the rounding tell
  // that it must go up to 0.13.
  tie[0] = 1;
  tie[nines - 1] = 125000000;
  set_words(x, tie, -1, 1, 0);
  evict_others();
  mp_round_digits(x, MP_ROUND_NEAREST, 1, 2);
  EXPECT_EQ(decimal_of(x), "0.13");
  expect_swapped();
  mp_release(x);
}

VX_NUMBER_SUITE(RoundTest);

}  // namespace
