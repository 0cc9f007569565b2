/*
 * Checks the command-line reader from its small parsers up to whole command lines. The parsers for
 * names, counts, parameters and layouts hand back a result and an end pointer, and the tables pin
 * both, because the leftover text is what reveals trailing junk. The command-line tests go through
 * run_command_line, which resets the record, parses, and validates only after a successful parse.
 * Several expectations depend on the word size of the build through VX_64BIT.
 */
#include "calc/opt_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/opt_messages.h"
#include "calc/util_text.h"

namespace {

TEST(OptionWords, PrefixesResolveInListOrder) {
  struct Case {
    const char* text;
    const char* word;  // null: nothing selected
    const char* rest;
  };
  // The first word in list order that starts with the typed letters wins, so c gives chudnovsky
  // although catalan and checksum also fit, and ca is needed to reach catalan. Case is ignored.
  // The letters must all belong to the word: agm2 leaves 2 as the rest, but agmx selects nothing
  // instead of leaving x.
  const Case cases[] = {
      {"c", "chudnovsky", ""},
      {"ca", "catalan", ""},
      {"che", "checksum", ""},
      {"s", "stormer", ""},
      {"sq", "sqrt", ""},
      {"sta", "stats", ""},
      {"sw", "swappath", ""},
      {"sa", "save", ""},
      {"l", "license", ""},
      {"ln", "ln", ""},
      {"m", "machin", ""},
      {"me", "memory", ""},
      {"b", "borwein", ""},
      {"bb", "bbp", ""},
      {"bi", "binary", ""},
      {"a", "agm", ""},
      {"al", "algorithm", ""},
      {"f", "formula", ""},
      {"fa", "fancy", ""},
      {"n", "noswap", ""},
      {"nos", "noswap", ""},
      {"noss", "nosse", ""},
      {"nom", "nomt", ""},
      {"noc", "nocache", ""},
      {"h", "help", ""},
      {"e", "exp", ""},
      {"g", "gamma", ""},
      {"i", "inverse", ""},
      {"p", "phi", ""},
      {"r", "ramanujan", ""},
      {"t", "train", ""},
      {"z", "zeta", ""},
      {"?", "?", ""},
      {"2", "2", ""},
      {"ChudNOVsky", "chudnovsky", ""},
      {"agm2", "agm", "2"},
      {"sqrt(7)", "sqrt", "(7)"},
      {"nosse3", "nosse", "3"},
      {"mem:64m", "memory", ":64m"},
      {"swap:c:\\tmp", "swappath", ":c:\\tmp"},
      {"inverse-", "inverse", "-"},
      {"ln2", "ln", "2"},
      {"chudnovskyx", nullptr, nullptr},
      {"x", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"agmx", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const char* end = nullptr;
    Index n = opt_match_name(CALC_OPTION_NAMES, c.text, &end);
    if (c.word == nullptr) {
      EXPECT_EQ(n, -1) << c.text;
      continue;
    }
    // Stops before the lookup, since util_list_item does not reject a negative index: the test
    // below gets a name for -3.
    ASSERT_GE(n, 0) << c.text;
    EXPECT_STREQ(util_list_item(CALC_OPTION_NAMES, n), c.word) << c.text;
    EXPECT_STREQ(end, c.rest) << c.text;
  }
}

TEST(OptionWords, ListItemsAndLowerCase) {
  // A negative index gives an item of the list, while the index one past the last item gives null.
  EXPECT_STREQ(util_list_item(FANCY_COUNT_NAMES, -3), "none");
  EXPECT_STREQ(util_list_item(FANCY_COUNT_NAMES, 2), "block");
  EXPECT_EQ(util_list_item(FANCY_COUNT_NAMES, 3), nullptr);
  EXPECT_EQ(util_to_lower('Q'), 'q');
  EXPECT_EQ(util_to_lower('q'), 'q');
  // 0xC4 is a capital letter in Latin-1, yet it comes back unchanged: letters outside ASCII are
  // not folded.
  EXPECT_EQ(util_to_lower(0xC4), 0xC4);
}

TEST(Counts, SuffixesMultiply) {
  struct Case {
    const char* text;
    std::uint64_t value;
    const char* rest;
  };
  // k, m and g are binary and an added b changes nothing: 100k is 100 * 1024 = 102400. The others
  // are decimal: t or th is a thousand, i or mi a million, and b or bi on its own 10^9. A suffix
  // counts only if all of it is recognised, so 1000kx stays 1000 with kx left over. Without a
  // leading digit the value is 0 and nothing is consumed, as for -5.
  const Case cases[] = {
      {"100k", 102400, ""},   {"2mi", 2000000, ""}, {"1T", 1000, ""},       {"10m", 10485760, ""},
      {"7th", 7000, ""},      {"3i", 3000000, ""},  {"1b", 1000000000, ""}, {"1Bi", 1000000000, ""},
      {"2kb", 2048, ""},      {"1MB", 1048576, ""}, {"1g", 1073741824, ""}, {"1gB", 1073741824, ""},
      {"1000kx", 1000, "kx"}, {"12", 12, ""},       {"x", 0, "x"},          {"", 0, ""},
      {"5x", 5, "x"},         {"-5", 0, "-5"},
  };
  for (const Case& c : cases) {
    const char* end = nullptr;
    bool overflow = false;
    EXPECT_EQ(opt_parse_count(c.text, &end, &overflow), c.value) << c.text;
    EXPECT_STREQ(end, c.rest) << c.text;
    EXPECT_FALSE(overflow) << c.text;
  }
}

TEST(Counts, OverflowSaturatesAndIsReported) {
  // The second text is 2^64, the first value that does not fit. The third is (2^34 + 1000) * 2^30,
  // which would wrap to 1000g and pass for a sensible count, so the multiplication by the suffix
  // needs its own overflow check.
  std::vector<const char*> texts = {"99999999999999999999999", "18446744073709551616",
                                    "17179870184g"};
#if !VX_64BIT
  // With a 32-bit UIndex these overflow too: 4294967296 is 2^32, and 5g and 5b both lie above it.
  texts.insert(texts.end(), {"5g", "4294967296", "5b"});
#endif
  for (const char* text : texts) {
    bool overflow = false;
    EXPECT_EQ(opt_parse_count(text, nullptr, &overflow), ~UIndex(0)) << text;
    EXPECT_TRUE(overflow) << text;
  }
  bool overflow = false;
  // In the 32-bit build this is also the value that an overflow saturates to, so only the flag
  // tells the two apart.
  EXPECT_EQ(opt_parse_uint("4294967295", nullptr, &overflow), UIndex(4294967295u));
  EXPECT_FALSE(overflow);
}

TEST(Counts, ParametersInParentheses) {
  struct Case {
    const char* text;
    std::uint64_t value;
    const char* rest;
  };
  // A missing closing parenthesis turns the value into 0 rather than 7, with the text used up. In
  // (x) the opening parenthesis is consumed before the parser finds no number, so the rest starts
  // at x.
  const Case cases[] = {
      {"7", 7, ""},     {"(7)", 7, ""}, {"(7", 0, ""},
      {"(x)", 0, "x)"}, {"", 0, ""},    {"(12)3", 12, "3"},
  };
  for (const Case& c : cases) {
    const char* end = nullptr;
    EXPECT_EQ(opt_parse_param(c.text, &end), c.value) << c.text;
    EXPECT_STREQ(end, c.rest) << c.text;
  }
}

TEST(Layout, TextsMergeIntoTheLayout) {
  // The initialisers run present, flags, dpc, dpr, dpb, bs, dc. The present bits say which fields
  // were given; a number whose bit is clear may be a leftover.
  const FancyLayout FIVES = {FANCY_FIELD_DPC | FANCY_FIELD_DPR, 0, 5, 5, 0, 0, 0};
  const FancyLayout RAW = {FANCY_FIELD_FL, FANCY_RAW, 0, 0, 0, 0, 0};
  const FancyLayout NONE = {0, 0, 0, 0, 0, 0, 0};
  struct Case {
    FancyLayout before;
    const char* text;
    int result;
    FancyLayout after;
    const char* rest;
  };
  // Empty positions keep what was there: on FIVES, the text with 500 and block adds bits 4 and
  // 0x10 to the 3 already set, giving 0x17. The words default and raw replace the present bits but
  // leave both fives in place. A rejected word returns -1 with its bit already set and the end
  // pointer on the word, so a failed parse leaves a partly changed layout. Other stray text, such
  // as ;6, is left to the caller with result 0, and numbers too large for a field saturate at
  // INT32_MAX.
  const Case cases[] = {
      {FIVES, "", 0, FIVES, ""},
      {FIVES, "default", 0, {0, 0, 5, 5, 0, 0, 0}, ""},
      {FIVES, "raw", 0, {FANCY_FIELD_FL, FANCY_RAW, 5, 5, 0, 0, 0}, ""},
      {NONE, "10,50,500,1,row,noindent", 0, {0x3f, 0, 10, 50, 500, 1, 1}, ""},
      {NONE, ",20", 0, {FANCY_FIELD_DPR, 0, 0, 20, 0, 0, 0}, ""},
      {FIVES, ",,500,,block", 0, {0x17, 0, 5, 5, 500, 0, 2}, ""},
      {RAW, ",,,,,indent", 0, {FANCY_FIELD_FL, FANCY_INDENT, 0, 0, 0, 0, 0}, ""},
      {NONE, "5,,,,bogus", -1, {0x11, 0, 5, 0, 0, 0, 0}, "bogus"},
      {NONE, "5,,,,,sideways", -1, {0x21, 0, 5, 0, 0, 0, 0}, "sideways"},
      {NONE, "5;6", 0, {FANCY_FIELD_DPC, 0, 5, 0, 0, 0, 0}, ";6"},
      {NONE, "1,2,3,4,none,indent,", 0, {0x3f, FANCY_INDENT, 1, 2, 3, 4, 0}, ","},
      {NONE, "99999999999", 0, {FANCY_FIELD_DPC, 0, INT32_MAX, 0, 0, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    // The parser merges into the record it is given, so each case starts from its own copy.
    FancyLayout l = c.before;
    const char* end = nullptr;
    EXPECT_EQ(opt_parse_fancy(&l, c.text, &end), c.result) << c.text;
    EXPECT_EQ(l.present, c.after.present) << c.text;
    EXPECT_EQ(l.flags, c.after.flags) << c.text;
    EXPECT_EQ(l.dpc, c.after.dpc) << c.text;
    EXPECT_EQ(l.dpr, c.after.dpr) << c.text;
    EXPECT_EQ(l.dpb, c.after.dpb) << c.text;
    EXPECT_EQ(l.bs, c.after.bs) << c.text;
    EXPECT_EQ(l.dc, c.after.dc) << c.text;
    EXPECT_STREQ(end, c.rest) << c.text;
  }
}

// A kind of -1 means that no constant has been chosen; after parsing and validation of an empty
// command line it has become CONST_PI. All fields not set here start at zero or null.
CalcOptions fresh_options() {
  CalcOptions o{};
  o.kind = -1;
  o.swap_path = "";
  return o;
}

// Parses and validates as the calculator does; returns the first error.
// The record points into the arguments, so they live until the next call.
int run_command_line(std::vector<std::string> args, CalcOptions* o) {
  static std::vector<std::string> kept;
  kept = std::move(args);
  *o = fresh_options();
  // Takes the place of the program name in argv[0]. The insertion may move the strings, so it has
  // to come before their addresses are collected.
  kept.insert(kept.begin(), "vxn");
  std::vector<char*> argv;
  for (auto& a : kept) argv.push_back(a.data());
  int err = opt_parse_command_line(o, static_cast<int>(argv.size()), argv.data());
  // Validation sees only a record that parsed without error, so a parse error takes precedence
  // over anything opt_validate would find.
  return err != ERR_NONE ? err : opt_validate(o);
}

// Words are read from left to right: 0 before -bogus reports the digits, -bogus before 0 the
// option. Within a word a bad value outranks trailing text, so 0x is a bad digit count but 5x a
// syntax error. Rules that join several options judge the final state: -machin with -inverse
// fails, but passes once -inverse- takes it back, and -binary- likewise lifts the need for a
// destination.
TEST(CommandLine, ErrorsAndTheirOrder) {
  struct Case {
    std::vector<std::string> args;
    int error;
  };
  // 259 characters is the longest destination or swap path accepted; 260 is refused.
  const std::string long_name(260, 'a');
  const std::string longest_name(259, 'a');
  // A square root argument must not be a perfect square and must fit the signed word of the build.
  // 9223372030926249001 is 3037000499 squared and is refused, while both neighbours pass in the
  // 64-bit build; doubles are 1024 apart at that size, so the test for squares has to be exact.
  // For -formula, 18446744073709551617 is 2^64 + 1 and would select method 1 if it wrapped.
  const Case cases[] = {
      {{}, ERR_NONE},
      {{"-"}, ERR_SYNTAX},
      {{"/"}, ERR_SYNTAX},
      {{"-bogus"}, ERR_BAD_OPTION},
      {{"0", "-bogus"}, ERR_BAD_DIGITS},
      {{"-bogus", "0"}, ERR_BAD_OPTION},
      {{"0x"}, ERR_BAD_DIGITS},
      {{"5x"}, ERR_SYNTAX},
      {{"2000g"}, ERR_BAD_DIGITS},
      {{"17179870184g"}, ERR_BAD_DIGITS},
      {{"99999999999999999999999x"}, ERR_BAD_DIGITS},
      {{"1000", "out", "third"}, ERR_SYNTAX},
      {{"1000", "out", ""}, ERR_NONE},
      {{"1000", long_name}, ERR_BAD_PARAMETER},
      {{"1000", longest_name}, ERR_NONE},
      {{"-exp", "-phi"}, ERR_CONFLICT},
      {{"-exp", "-exp"}, ERR_CONFLICT},
      {{"-sqrt4"}, ERR_BAD_ARGUMENT},
      {{"-sqrt1"}, ERR_BAD_ARGUMENT},
      {{"-sqrt(7"}, ERR_BAD_ARGUMENT},
      {{"-sqrt18446744073709551615"}, ERR_BAD_ARGUMENT},
      {{"-sqrt99999999999999999999999"}, ERR_BAD_ARGUMENT},
      {{"-sqrt4294967296"}, ERR_BAD_ARGUMENT},
      {{"-sqrt4294967297"}, VX_64BIT ? ERR_NONE : ERR_BAD_ARGUMENT},
      {{"-sqrt4611686014132420609"}, ERR_BAD_ARGUMENT},
      {{"-sqrt0"}, ERR_BAD_ARGUMENT},
      {{"-sqrt2147483647"}, ERR_NONE},
      {{"-sqrt2147483648"}, VX_64BIT ? ERR_NONE : ERR_BAD_ARGUMENT},
      {{"-sqrt9223372036854775807"}, VX_64BIT ? ERR_NONE : ERR_BAD_ARGUMENT},
      {{"-sqrt9223372036854775808"}, ERR_BAD_ARGUMENT},
      {{"-sqrt9223372030926249001"}, ERR_BAD_ARGUMENT},
      {{"-sqrt9223372030926249000"}, VX_64BIT ? ERR_NONE : ERR_BAD_ARGUMENT},
      {{"-sqrt9223372030926249002"}, VX_64BIT ? ERR_NONE : ERR_BAD_ARGUMENT},
      {{"-sqrt(7)"}, ERR_NONE},
      {{"-sqrt7x"}, ERR_SYNTAX},
      {{"-ln1"}, ERR_BAD_ARGUMENT},
      {{"-ln"}, ERR_BAD_ARGUMENT},
      {{"-ln10"}, ERR_NONE},
      {{"-zeta"}, ERR_BAD_ARGUMENT},
      {{"-zeta2"}, ERR_BAD_ARGUMENT},
      {{"-zeta3"}, ERR_NONE},
      {{"-zeta(3)"}, ERR_NONE},
      {{"-agm4"}, ERR_BAD_OPTION},
      {{"-agm0"}, ERR_BAD_OPTION},
      {{"-agm:2"}, ERR_BAD_OPTION},
      {{"-agmx"}, ERR_BAD_OPTION},
      {{"-nosse"}, ERR_BAD_OPTION},
      {{"-nosse2"}, ERR_BAD_OPTION},
      {{"-nosse3"}, ERR_NONE},
      {{"-noswap"}, ERR_NONE},
      {{"-noswap:x"}, ERR_SYNTAX},
      {{"-help-"}, ERR_SYNTAX},
      {{"-license-"}, ERR_SYNTAX},
      {{"-fancy"}, ERR_SYNTAX},
      {{"-fancy:5,,,,bogus"}, ERR_BAD_PARAMETER},
      {{"-fancy:5;"}, ERR_SYNTAX},
      {{"-mem"}, ERR_SYNTAX},
      {{"-mem:64mx"}, ERR_SYNTAX},
      {{"-mem:99999999999999999999"}, ERR_BAD_PARAMETER},
      {{"-mem:17179870184g"}, ERR_BAD_PARAMETER},
      {{"-swap"}, ERR_SYNTAX},
      {{"-swap:" + long_name.substr(1)}, ERR_NONE},
      {{"-swap:" + long_name}, ERR_BAD_PARAMETER},
      {{"-formula"}, ERR_BAD_OPTION},
      {{"-formula0"}, ERR_BAD_OPTION},
      {{"-formula:"}, ERR_BAD_OPTION},
      {{"-formula9"}, ERR_NONE},
      {{"-formula10"}, ERR_BAD_OPTION},
      {{"-formula18446744073709551615"}, ERR_BAD_OPTION},
      {{"-formula18446744073709551617"}, ERR_BAD_OPTION},
      {{"-formula4294967295"}, ERR_BAD_OPTION},
      {{"-formula2x"}, ERR_SYNTAX},
      {{"-gamma", "-formula2"}, ERR_BAD_OPTION},
      {{"-gamma", "-formula1"}, ERR_NONE},
      {{"-exp", "-formula3"}, ERR_BAD_OPTION},
      {{"-catalan", "-algorithm:2"}, ERR_NONE},
      {{"-machin", "-inverse"}, ERR_BAD_OPTION},
      {{"-stormer", "-inverse"}, ERR_BAD_OPTION},
      {{"-bbp", "-inverse"}, ERR_BAD_OPTION},
      {{"-ln2", "-inverse"}, ERR_BAD_OPTION},
      {{"-zeta3", "-inverse"}, ERR_BAD_OPTION},
      {{"-catalan", "-inverse"}, ERR_BAD_OPTION},
      {{"-gamma", "-inverse"}, ERR_BAD_OPTION},
      {{"-machin", "-inverse", "-inverse-"}, ERR_NONE},
      {{"-chudnovsky", "-inverse"}, ERR_NONE},
      {{"-agm3", "-inverse"}, ERR_NONE},
      {{"-borwein", "-inverse"}, ERR_NONE},
      {{"-exp", "-inverse"}, ERR_NONE},
      {{"-2", "-inverse"}, ERR_NONE},
      {{"-phi", "-inverse"}, ERR_NONE},
      {{"1000", "-binary"}, ERR_DEST_REQUIRED},
      {{"1000", "", "-binary"}, ERR_DEST_REQUIRED},
      {{"1000", "out", "-binary"}, ERR_NONE},
      {{"1000", "-binary", "-binary-"}, ERR_NONE},
      {{"-bogus", "-exp", "-phi"}, ERR_BAD_OPTION},
  };
  for (const Case& c : cases) {
    CalcOptions o;
    std::string joined;
    // Cuts each word to 40 characters so that the long paths do not flood the failure message.
    for (const auto& a : c.args) joined += a.substr(0, 40) + " ";
    EXPECT_EQ(run_command_line(c.args, &o), c.error) << joined;
  }
}

TEST(CommandLine, ActionsSetTheRecord) {
  struct Case {
    std::vector<std::string> args;
    Index kind;
    Index method;
    UIndex argument;
  };
  // The number after -formula or -algorithm counts from 1 and the stored method from 0. It
  // outlives a later choice of constant, so -formula2 and -exp give method 1 in either order. An
  // option that names a method of pi overwrites it, so between -formula2 and -chudnovsky the last
  // one wins. -2 is short for the square root of 2, and a slash introduces an option as a dash
  // does.
  const Case cases[] = {
      {{}, CONST_PI, PI_CHUDNOVSKY, 0},
      {{"-chudnovsky", "-formula2"}, CONST_PI, PI_RAMANUJAN, 0},
      {{"-formula2", "-chudnovsky"}, CONST_PI, PI_CHUDNOVSKY, 0},
      {{"-formula2", "-exp"}, CONST_E, 1, 0},
      {{"-exp", "-formula2"}, CONST_E, 1, 0},
      {{"-formula9"}, CONST_PI, PI_BBP, 0},
      {{"-agm3"}, CONST_PI, PI_AGM3, 0},
      {{"-a2"}, CONST_PI, PI_AGM2, 0},
      {{"-agm"}, CONST_PI, PI_AGM1, 0},
      {{"-r"}, CONST_PI, PI_RAMANUJAN, 0},
      {{"-m"}, CONST_PI, PI_MACHIN, 0},
      {{"-s"}, CONST_PI, PI_STORMER, 0},
      {{"-b"}, CONST_PI, PI_BORWEIN, 0},
      {{"/bb"}, CONST_PI, PI_BBP, 0},
      {{"-2"}, CONST_SQRT, 0, 2},
      {{"-sqrt(7)"}, CONST_SQRT, 0, 7},
      {{"-ln10", "-al2"}, CONST_LN, 1, 10},
      {{"-zeta(3)"}, CONST_ZETA, 0, 3},
      {{"-p"}, CONST_PHI, 0, 0},
      {{"-ca"}, CONST_CATALAN, 0, 0},
      {{"-g"}, CONST_GAMMA, 0, 0},
  };
  for (const Case& c : cases) {
    CalcOptions o;
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    ASSERT_EQ(run_command_line(c.args, &o), ERR_NONE) << joined;
    EXPECT_EQ(o.kind, c.kind) << joined;
    EXPECT_EQ(o.method, c.method) << joined;
    EXPECT_EQ(o.argument, c.argument) << joined;
  }
}

TEST(CommandLine, SwitchesCountsAndPaths) {
  CalcOptions o;
  // -license and -? only set their fields; the options after them are still read.
  ASSERT_EQ(run_command_line({"100k", "out.txt", "-noswap", "-nosse3", "-nomt", "-nocache",
                              "-stats", "-checksum", "-save", "-train", "-binary", "-license", "-?",
                              "-inverse", "-mem:64m", "-swap:c:\\tmp", "-fancy:,20"},
                             &o),
            ERR_NONE);
  EXPECT_EQ(o.digits, 102400u);
  EXPECT_STREQ(o.destination, "out.txt");
  // Eleven switches that hold 0 or 1 add up to 11 only if every one of them was set.
  EXPECT_EQ(o.no_swap + o.no_sse3 + o.no_mt + o.no_cache + o.stats + o.checksum + o.save + o.train +
                o.binary + o.license + o.help,
            11u);
  EXPECT_EQ(o.flags, UIndex(FLAG_INVERSE));
  EXPECT_EQ(o.memory, UIndex(64) << 20);
  // Only the first colon separates the option from its value, so the one after the drive letter
  // stays in the path.
  EXPECT_STREQ(o.swap_path, "c:\\tmp");
  // The empty first position leaves dpc unset, so dpr is the only field marked present.
  EXPECT_EQ(o.layout.present, FANCY_FIELD_DPR);
  EXPECT_EQ(o.layout.dpr, 20);

  // A trailing minus clears a switch and is also accepted where the switch was never set, as with
  // -nomt-.
  ASSERT_EQ(run_command_line(
                {"2mi", "-noswap", "-noswap-", "-nosse3", "-nosse3-", "-nomt-", "-nocache-",
                 "-stats-", "-checksum-", "-save-", "-train-", "-inverse", "-inverse-", "-mem:0"},
                &o),
            ERR_NONE);
  EXPECT_EQ(o.digits, 2000000u);
  // The destination of the previous run is gone because run_command_line starts from a fresh
  // record.
  EXPECT_EQ(o.destination, nullptr);
  EXPECT_EQ(o.no_swap + o.no_sse3 + o.no_mt + o.no_cache + o.stats + o.checksum + o.save + o.train +
                o.flags + o.memory,
            0u);
  // T stands for a thousand here, not for 2^40.
  ASSERT_EQ(run_command_line({"1T"}, &o), ERR_NONE);
  EXPECT_EQ(o.digits, 1000u);
}

TEST(CommandLine, AbsolutePathsAreNotOptions) {
  CalcOptions o;
  // Options may start with a slash too, so /tmp/pi.txt has to be recognised as a path. A second
  // slash alone does not decide it: /swappath:/var/tmp contains one and is still an option.
  ASSERT_EQ(run_command_line({"1000", "/tmp/pi.txt", "/stats", "/swappath:/var/tmp"}, &o),
            ERR_NONE);
  EXPECT_STREQ(o.destination, "/tmp/pi.txt");
  EXPECT_EQ(o.stats, 1u);
  EXPECT_STREQ(o.swap_path, "/var/tmp");
}

TEST(CommandLine, DigitLimitFollowsTheBuild) {
  CalcOptions o;
  EXPECT_EQ(run_command_line({"1g"}, &o), ERR_NONE);
  // 1g is 2^30. The limit is 2^40 in the 64-bit build, hence the shift by 10, and 2^30 itself in
  // the 32-bit build.
  EXPECT_EQ(o.digits, MAX_DIGITS >> (VX_64BIT ? 10 : 0));
  EXPECT_EQ(run_command_line({"1073741825"}, &o), VX_64BIT ? ERR_NONE : ERR_BAD_DIGITS);
  // 1099511627776 is 2^40: the limit itself is allowed, and one more digit is refused in both
  // builds.
  EXPECT_EQ(run_command_line({"1099511627776"}, &o), VX_64BIT ? ERR_NONE : ERR_BAD_DIGITS);
  EXPECT_EQ(run_command_line({"1099511627777"}, &o), ERR_BAD_DIGITS);
  // In 32 bits 5g would wrap to 2^30, exactly the limit there, so it is refused only if the
  // overflow is noticed.
  EXPECT_EQ(run_command_line({"5g"}, &o), VX_64BIT ? ERR_NONE : ERR_BAD_DIGITS);
}

}  // namespace
