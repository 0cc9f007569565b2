/*
 * Checks the texts printed for the user: the notices about options in force, the table of error
 * messages and the usage text. Printers write to a FILE*, so capture() hands them a memory stream
 * and returns the result as a string for exact comparison. The message test compares fixed table
 * positions with the ERR_ constants, whose values depend on VX_64BIT.
 */
#include "calc/opt_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calc/opt_messages.h"
#include "platform/sys_cpu.h"

namespace {

// Collects what a printer writes to a stream.
template <typename Print>
std::string capture(Print print) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  print(f);
  // The data pointer and size are final only after the close, which flushes the stream. The buffer
  // then belongs to the caller and is freed once copied.
  std::fclose(f);
  std::string text(data, size);
  std::free(data);
  return text;
}

TEST(Notices, OnlyTheOptionsInForceInTheirOrder) {
  SystemInfo sse3_dual{};
  sse3_dual.features = CPU_FEATURE_SSE2 | CPU_FEATURE_SSE3;
  sse3_dual.processors = 2;
  SystemInfo plain_single{};
  plain_single.features = CPU_FEATURE_SSE2;
  plain_single.processors = 1;

  CalcOptions none{};
  CalcOptions cache{};
  cache.no_cache = 1;
  CalcOptions all{};
  all.digits = 1000;
  all.no_sse3 = all.no_mt = all.no_cache = all.no_swap = 1;
  all.stats = all.train = all.save = all.binary = 1;
  // Same options but with digits at zero: the notices on suppressed digit data and on the binary
  // file must then disappear, although stats and binary stay set.
  CalcOptions no_digits = all;
  no_digits.digits = 0;

  const std::string every =
      "o SSE3 floating point disabled\n"
      "o Multithreading disabled\n"
      "o FFT caching disabled\n"
      "o Swap file creation disabled\n"
      "o Digit data suppressed\n"
      "o Application training enabled\n"
      "o Saving options as default values\n"
      "o Writing compressed binary file\n";
  struct Case {
    const SystemInfo* info;
    const CalcOptions* opts;
    std::string text;
  };
  // plain_single has neither SSE3 nor a second processor, so turning those off changes nothing and
  // the first two lines are left out even with all options set.
  const Case cases[] = {
      {&sse3_dual, &none, ""},
      {&sse3_dual, &cache, "o FFT caching disabled\n"},
      {&sse3_dual, &all, every},
      {&plain_single, &all,
       "o FFT caching disabled\n"
       "o Swap file creation disabled\n"
       "o Digit data suppressed\n"
       "o Application training enabled\n"
       "o Saving options as default values\n"
       "o Writing compressed binary file\n"},
      {&sse3_dual, &no_digits,
       "o SSE3 floating point disabled\n"
       "o Multithreading disabled\n"
       "o FFT caching disabled\n"
       "o Swap file creation disabled\n"
       "o Application training enabled\n"
       "o Saving options as default values\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(capture([&](FILE* f) { opt_print_notices(f, c.info, c.opts); }), c.text);
  }
}

TEST(Messages, CodesFollowTheBuild) {
  EXPECT_STREQ(CALC_ERROR_TEXTS[ERR_NONE], "No error");
  EXPECT_STREQ(CALC_ERROR_TEXTS[6], "Invalid digits");
  // Codes up to 7 are the same in both builds. The 32-bit build puts two more at 8 and 9, which
  // moves ERR_DEST_CREATE from 8 to 10 and ERR_WRITE from 9 to 11, so the table has to shift with
  // them.
  EXPECT_STREQ(CALC_ERROR_TEXTS[7], "Destination file name required");
#if VX_64BIT
  EXPECT_EQ(ERR_DEST_CREATE, 8);
  EXPECT_EQ(ERR_WRITE, 9);
#else
  EXPECT_EQ(ERR_SSE2_REQUIRED, 8);
  EXPECT_STREQ(CALC_ERROR_TEXTS[8], "SSE2 floating point support required");
  EXPECT_EQ(ERR_WIN9X, 9);
  EXPECT_STREQ(CALC_ERROR_TEXTS[9], "Windows Me/98/95 is not supported");
  EXPECT_EQ(ERR_DEST_CREATE, 10);
  EXPECT_EQ(ERR_WRITE, 11);
#endif
  EXPECT_STREQ(CALC_ERROR_TEXTS[ERR_DEST_CREATE], "Unable to create destination file");
  EXPECT_STREQ(CALC_ERROR_TEXTS[ERR_WRITE], "Unable to complete write");
}

TEST(Usage, LineAloneWithoutHelp) {
  EXPECT_EQ(capture([](FILE* f) { opt_print_usage(f, 0); }),
            "usage: vxn digits[k|m|g] [destfile] [options|-h]\n");
  std::string help = capture([](FILE* f) { opt_print_usage(f, 1); });
  // Counts the lines of the whole help output; adding or removing a help line means changing this
  // number.
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 37);
  EXPECT_EQ(help.find("-- More --"), std::string::npos);
}

}  // namespace
