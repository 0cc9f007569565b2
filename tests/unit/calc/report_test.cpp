/*
 * Compares the text of computation and system reports with exact expected strings while the
 * rounding mode is toward zero. Small cases call the formatters directly; larger ones fill a
 * Computation or SystemInfo, print it to a memory stream through captured() and compare the whole
 * text. Flag bits pick the lines of a statistics report, so a single bit isolates one line. The
 * last test runs a child program and compares its report with the brand string CPUID gives.
 */
#include "calc/report.h"

#include <cpuid.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <regex>
#include <string>

#include "arith/train_data.h"
#include "calc/opt_options.h"
#include "calc/util_format.h"
#include "support/child.h"

namespace {

// The programs compute rounding toward zero; every report must still
// print decimals rounded to nearest and leave the mode as it found it.
class TowardZero : public ::testing::Test {
 protected:
  void SetUp() override { std::fesetround(FE_TOWARDZERO); }
  void TearDown() override {
    // Checked before the mode is set back, so a report that switches to nearest for printing and
    // does not restore the old mode fails the test that called it.
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    std::fesetround(FE_TONEAREST);
  }
};

// Returns what print wrote to a stream in memory. data and size can be relied on only after a
// flush or close, so the stream is closed before the string is built; the buffer is then ours to
// free.
template <typename Print>
std::string captured(Print print) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&data, &size);
  print(stream);
  std::fclose(stream);
  std::string text(data, size);
  std::free(data);
  return text;
}

std::string stats_text(const Computation& job, uint32_t flags) {
  return captured([&](std::FILE* s) { report_print_stats(s, &job, flags); });
}

std::string sysinfo_text(const SystemInfo& info, const char* name) {
  return captured([&](std::FILE* s) { report_print_sysinfo(s, &info, name); });
}

// Fields a test does not set stay zero, which leaves several report lines out. With 1000 ticks per
// second the tick-based times read as milliseconds: 1500.0 prints as 1.50.
Computation job_of(int32_t kind, int32_t method) {
  Computation job{};
  job.kind = kind;
  job.method = method;
  job.ticks = 1000.0;
  return job;
}

using ReportText = TowardZero;

// A clock close to a whole gigahertz snaps to it, which goes beyond rounding to hundredths: 2993
// would round to 2.99 and 3010 is exactly 3.01, yet both give 3 and 0. 2660 is too far off and
// keeps its 66.
TEST_F(ReportText, ClockInGigahertz) {
  const struct {
    int32_t mhz, ghz, hundredths;
  } cases[] = {{2993, 3, 0}, {3010, 3, 0}, {2660, 2, 66}, {1995, 2, 0}, {1000, 1, 0}, {999, 1, 0}};
  for (const auto& c : cases) {
    int32_t ghz = -1, hundredths = -1;
    report_mhz_to_ghz(c.mhz, &ghz, &hundredths);
    EXPECT_EQ(ghz, c.ghz) << c.mhz;
    EXPECT_EQ(hundredths, c.hundredths) << c.mhz;
  }
}

TEST_F(ReportText, Durations) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {3725.5, "1 hour, 2 mins, 5.50 secs"},
      {86460.0, "1 day, 1 min, 0.00 secs"},
      {60.0, "1 min, 0.00 secs"},
      {59.999, "60.00 secs"},  // rounded to nearest: toward zero gives 59.99
      {90061.0, "1 day, 1 hour, 1 min, 1.00 secs"},
      {2 * 86400.0 + 7200.25, "2 days, 2 hours, 0.25 secs"},
      {0.0, "0.00 secs"},
      // No whole units can be formed: the value as it is, never garbage.
      {-5.0, "-5 secs"},
      {std::nan(""), "nan secs"},
      {std::numeric_limits<double>::infinity(), "inf secs"},
      {1e300, "1e+300 secs"},
  };
  for (const auto& c : cases) {
    char buffer[REPORT_DURATION_SIZE];
    EXPECT_STREQ(report_format_duration(c.seconds, buffer), c.text) << c.seconds;
  }
  char buffer[REPORT_DURATION_SIZE];
  // The largest whole number of seconds still splits into units.
  const std::string big = report_format_duration(VX_64BIT ? 1.8e19 : 4.2e9, buffer);
  // The unit words are looked for, not the digits. 1.8e19 lies just under 2^64 and 4.2e9 just
  // under 2^32, the limits of 64-bit and 32-bit unsigned counts.
  EXPECT_NE(big.find(" days, "), std::string::npos) << big;
  EXPECT_NE(big.find(" secs"), std::string::npos) << big;
}

// The sign does not count as a digit when groups of three are formed, so -999 has no comma. The
// minimum has a magnitude of 2^63, one more than int64_t can hold, so its digits cannot come from
// a plain signed negation.
TEST_F(ReportText, GroupedCounts) {
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {-1000, "-1,000"},
      {-999, "-999"},
      {-12345678, "-12,345,678"},
      {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) {
    char buffer[UTIL_GROUPED_SIZE];
    EXPECT_STREQ(util_format_grouped(c.value, buffer), c.text);
    EXPECT_STREQ(report_grouped(c.value), c.text);
  }
}

// The clauses for cores and threads are added only for counts above one, and with several packages
// they are introduced by "each". Small counts have words, while 13 and 16 appear as digits. The
// number of threads is not printed, and counts below one read as one.
TEST_F(ReportText, Topology) {
  const struct {
    int32_t packages, cores, threads;
    const char* text;
  } cases[] = {
      {1, 1, 1, "Single processor system"},
      {1, 2, 1, "Single processor with dual cores"},
      {1, 1, 2, "Single processor with symmetric multithreading"},
      {1, 4, 2, "Single processor with quad cores and symmetric multithreading"},
      {2, 1, 1, "Dual processor system"},
      {2, 4, 2, "Dual processors, each with quad cores and symmetric multithreading"},
      {16, 2, 1, "16 processors, each with dual cores"},
      {4, 1, 2, "Quad processors, each with symmetric multithreading"},
      {12, 13, 1, "Twelve processors, each with 13 cores"},
      // Counts that no machine reports, as a damaged file may hold them.
      {0, 0, 0, "Single processor system"},
      {-3, -1, -7, "Single processor system"},
  };
  for (const auto& c : cases) {
    char buffer[REPORT_TOPOLOGY_SIZE];
    EXPECT_STREQ(report_describe_topology(buffer, c.packages, c.cores, c.threads), c.text);
  }
  EXPECT_STREQ(report_count_word(0), "no");
  EXPECT_STREQ(report_count_word(-2), "-2");
}

// The inverse prefix goes in front and the square suffix at the end, so both flags on Pi give
// 1/Pi^2. For Ln an argument of zero shows as the letter n, and Phi ignores the 5 it is given.
TEST_F(ReportText, ConstantNamesAndMethodLabels) {
  const struct {
    int32_t kind;
    uint64_t argument;
    int32_t flags;
    const char* name;
  } names[] = {
      {CONST_PI, 0, 0, "Pi"},
      {CONST_PI, 0, FLAG_INVERSE, "1/Pi"},
      {CONST_SQRT, 2, 0, "Sqrt(2)"},
      {CONST_SQRT, 2, FLAG_INVERSE, "1/Sqrt(2)"},
      {CONST_LN, 10, FLAG_SQUARE, "Ln(10)^2"},
      {CONST_ZETA, 3, 0, "Zeta(3)"},
      {CONST_PI, 0, FLAG_INVERSE | FLAG_SQUARE, "1/Pi^2"},
      {CONST_LN, 0, 0, "Ln(n)"},
      {CONST_E, 0, 0, "e"},
      {CONST_PHI, 5, 0, "Phi"},
      {CONST_CATALAN, 0, 0, "Catalan"},
      {CONST_GAMMA, 0, 0, "Gamma"},
      {8, 0, 0, "Unknown"},
      {-1, 0, FLAG_INVERSE, "1/Unknown"},
  };
  for (const auto& c : names) {
    char buffer[REPORT_NAME_SIZE];
    EXPECT_STREQ(report_constant_name(c.kind, c.argument, c.flags, buffer), c.name);
  }

  // A method number has meaning only together with its kind: 1 is a series for E but a BBP formula
  // for Catalan. The valid range also depends on the kind, and 2 is already too high for E.
  const struct {
    int32_t kind, method;
    const char* label;
  } labels[] = {
      {CONST_PI, PI_CHUDNOVSKY, "Chudnovsky"},
      {CONST_PI, PI_BBP, "BBP (Bailey-Borwein-Plouffe)"},
      {CONST_PI, PI_AGM1, "AGM (C.Bloodworth)"},
      {CONST_E, 0, "Series SUM 1/n!"},
      {CONST_E, 1, "Series 1/SUM (-1)^n/n!"},
      {CONST_SQRT, 1, "Newton's iteration (alternate)"},
      {CONST_PHI, 0, "Newton's iteration"},
      {CONST_LN, 1, "Arctanh formula (alternate)"},
      {CONST_ZETA, 0, "Amdeberhan-Zeilberger"},
      {CONST_CATALAN, 1, "BBP (G.Huvent)"},
      {CONST_GAMMA, 0, "Brent-McMillan"},
      {CONST_PI, 9, "Unknown method"},
      {CONST_E, 2, "Unknown method"},
      {CONST_LN, -1, "Unknown method"},
      {8, 0, "Unknown method"},
  };
  for (const auto& c : labels) {
    EXPECT_STREQ(report_method_label(c.kind, c.method), c.label) << c.kind << " " << c.method;
  }
}

using StatsReport = TowardZero;

TEST_F(StatsReport, EveryLineInOrder) {
  // The start line is in local time, so the zone is fixed to keep the expected date the same on
  // any machine.
  setenv("TZ", "UTC", 1);
  tzset();
  Computation job = job_of(CONST_PI, PI_CHUDNOVSKY);
  job.int_digits = 1;
  // The total includes the digits before the point, and the title takes them off: 1000001 - 1
  // gives 1,000,000.
  job.digits = 1000001;
  job.count = 70513;
  job.shown_digits = 1000020;
  job.start_time = 86400 * 365 + 3661;
  job.init_time = 12.5;
  job.series_time = 1999.999;
  job.final_time = 300.0;
  job.total_time = 3725500.0;
  job.memory = 1073741824;
  job.disk = 5 * 1048576 + 524288;
  job.swap_read = 1234.0;
  job.swap_write = 567.0;
  // Processor times count in units of 1e-7 seconds, not in ticks: 1e7 + 3724.5e7 units are 3725.5
  // seconds, equal to the total time, hence 100.00%.
  job.kernel_time = 1e7;
  job.user_time = 3724.5e7;
  job.checksum = 0x0badf00d;
  EXPECT_EQ(stats_text(job, 0xFFFFFFFFu),
            "Computation of Pi to 1,000,000 digits\n"
            "Method used : Chudnovsky\n"
            "Started : Fri Jan  1 01:01:01 1971\n"
            "Series size : 70513  (1,000,020 digits)\n"
            "Initialization time : 0.01\n"
            "Series processing time : 2.00\n"
            "Final value time : 0.30\n"
            "Total time : 3725.50 seconds (1 hour, 2 mins, 5.50 secs)\n"
            "Total memory used : 1,073,741,824 (1.00 GB)\n"
            "Total disk space used : 5,767,168 (5.50 MB)\n"
            "Time spent swapping : 1.80 (1.23 reading, 0.57 writing)\n"
            "Processor utilization : 100.00%\n"
            "Checksum : 0badf00d\n"
            "\n");
}

// Fields left at zero, such as count, disk and checksum, drop their lines, and so does the NaN
// initialization time. The title takes the singular for 2 - 1 = 1 digit, and a total below one
// minute gets no split into units.
TEST_F(StatsReport, LinesLeftOutUnderTheirConditions) {
  Computation job = job_of(CONST_E, 0);
  job.int_digits = 1;
  job.digits = 2;
  job.total_time = 59990.0;
  job.memory = 1023;
  job.init_time = std::nan("");
  const uint32_t all_but_started = 0xFFFFFFFFu & ~uint32_t(REPORT_STARTED);
  EXPECT_EQ(stats_text(job, all_but_started),
            "Computation of e to 1 digit\n"
            "Method used : Series SUM 1/n!\n"
            "Total time : 59.99 seconds\n"
            "Total memory used : 1,023\n"
            "\n");
  job.total_time = 60000.0;
  EXPECT_EQ(stats_text(job, REPORT_TOTAL_TIME), "Total time : 60.00 seconds (1 min, 0.00 secs)\n");
  EXPECT_EQ(stats_text(job, 0), "");
}

// The wording follows kind and method together: Catalan method 1 counts terms while method 0 has a
// series size. Each case checks the count line and the time line, which must agree.
TEST_F(StatsReport, CountWordingByMethod) {
  const struct {
    int32_t kind, method;
    const char* count_line;
    const char* time_line;
  } cases[] = {
      {CONST_PI, PI_AGM2, "Number of iterations : 20  (10 digits)\n",
       "Total iteration time : 1.50\n"},
      {CONST_PI, PI_BORWEIN, "Number of iterations : 20  (10 digits)\n",
       "Total iteration time : 1.50\n"},
      {CONST_PI, PI_MACHIN, "Number of terms : 20  (10 digits)\n",
       "Time processing terms : 1.50\n"},
      {CONST_PI, PI_BBP, "Number of terms : 20  (10 digits)\n", "Time processing terms : 1.50\n"},
      {CONST_LN, 0, "Number of terms : 20  (10 digits)\n", "Time processing terms : 1.50\n"},
      {CONST_CATALAN, 1, "Number of terms : 20  (10 digits)\n", "Time processing terms : 1.50\n"},
      {CONST_CATALAN, 0, "Series size : 20  (10 digits)\n", "Series processing time : 1.50\n"},
      {CONST_PI, PI_RAMANUJAN, "Series size : 20  (10 digits)\n",
       "Series processing time : 1.50\n"},
      {CONST_SQRT, 0, "Series size : 20  (10 digits)\n", "Series processing time : 1.50\n"},
  };
  for (const auto& c : cases) {
    Computation job = job_of(c.kind, c.method);
    job.count = 20;
    job.shown_digits = 10;
    job.series_time = 1500.0;
    EXPECT_EQ(stats_text(job, REPORT_COUNT), c.count_line);
    EXPECT_EQ(stats_text(job, REPORT_SERIES_TIME), c.time_line);
  }
}

// The unit is picked before rounding: 1048575 is below one megabyte, so it stays in KB and prints
// as 1024.00. GB is the largest unit, so 5 << 40 bytes give 5120.00 GB. Zero bytes still print a
// memory line, unlike a zero disk count.
TEST_F(StatsReport, UnitTails) {
  const struct {
    uint64_t bytes;
    const char* line;
  } cases[] = {
      {0, "Total memory used : 0\n"},
      {1023, "Total memory used : 1,023\n"},
      {1024, "Total memory used : 1,024 (1.00 KB)\n"},
      {1048575, "Total memory used : 1,048,575 (1024.00 KB)\n"},
      {1048576, "Total memory used : 1,048,576 (1.00 MB)\n"},
      {1073741824, "Total memory used : 1,073,741,824 (1.00 GB)\n"},
      {uint64_t(5) << 40, "Total memory used : 5,497,558,138,880 (5120.00 GB)\n"},
  };
  for (const auto& c : cases) {
    Computation job = job_of(CONST_PI, 0);
    job.memory = c.bytes;
    EXPECT_EQ(stats_text(job, REPORT_MEMORY), c.line);
  }
}

// Values that only a damaged or foreign result file holds.
TEST_F(StatsReport, ValuesFromFilesNeverBreakTheText) {
  Computation job = job_of(99, -4);
  // More digits before the point than in total: 3 - 5 must print as -2, not wrap to a huge
  // unsigned number.
  job.digits = 3;
  job.int_digits = 5;
  job.user_time = 5e7;
  // Utilization is a share of the total time, so a zero total leaves the line out even though
  // user_time is set.
  job.total_time = 0.0;
  job.start_time = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(
      stats_text(job, REPORT_COMPUTATION | REPORT_METHOD | REPORT_STARTED | REPORT_UTILIZATION),
      "Computation of Unknown to -2 digits\n"
      "Method used : Unknown method\n"
      "Started : unknown\n");
  job.total_time = std::numeric_limits<double>::infinity();
  EXPECT_EQ(stats_text(job, REPORT_TOTAL_TIME | REPORT_UTILIZATION),
            "Total time : inf seconds (inf secs)\n"
            "Processor utilization : 0.00%\n");
  job.total_time = std::nan("");
  job.ticks = 0.0;
  EXPECT_EQ(stats_text(job, REPORT_UTILIZATION), "");
}

TEST_F(StatsReport, SystemLines) {
  SystemInfo info{};
  info.name_len = 22;
  info.mhz = 2993;
  info.packages = 2;
  info.cores = 4;
  info.threads = 2;
  info.memory = uint64_t(3) << 29;  // 1.5 GiB
  info.flags = TRAIN_BUILTIN;
  EXPECT_EQ(sysinfo_text(info, "Example Processor 3000"),
            "o Example Processor 3000 detected\n"
            "o Processor speed measured at 3.00 GHz\n"
            "o Dual processors, each with quad cores and symmetric multithreading\n"
            "o 1.5 GB of memory available\n"
            "o Using default training data\n");

  const std::string long_name(1000, 'x');
  // name_len stays zero while all 1000 characters are expected, so the printed length comes from
  // the terminated string and not from that field.
  SystemInfo named{};
  EXPECT_EQ(sysinfo_text(named, long_name.c_str()), "o " + long_name + " detected\no Single processor system\n");

  const struct {
    uint64_t memory;
    const char* line;
  } memories[] = {
      {0, ""},
      {1000, "o 1000 bytes of memory available\n"},
      {1023 * 1024 + 1000, "o 1024.0 KB of memory available\n"},  // toward zero: 1023.9
      {uint64_t(255) << 20, "o 255.0 MB of memory available\n"},
  };
  SystemInfo bare{};
  bare.flags = TRAIN_CUSTOM;
  for (const auto& m : memories) {
    bare.memory = m.memory;
    EXPECT_EQ(sysinfo_text(bare, nullptr), std::string("o Single processor system\n") + m.line +
                                      "o Using custom training data\n");
  }

  SystemInfo clock{};
  const struct {
    int32_t mhz;
    const char* line;
  } clocks[] = {
    {0, ""},
    {-500, ""},
    {2660, "o Processor speed measured at 2.66 GHz\n"},
#if VX_64BIT
    {995, "o Processor speed measured at 1.00 GHz\n"},
#else
    // The 32-bit build names a clock below 1000 MHz by its nominal rate.
    {199, "o Processor speed measured at 200 MHz\n"},
    {995, "o Processor speed measured at 1000 MHz\n"},
#endif
  };
  for (const auto& c : clocks) {
    clock.mhz = c.mhz;
    EXPECT_EQ(sysinfo_text(clock, ""), std::string(c.line) + "o Single processor system\n");
  }
}

}  // namespace

namespace {

// The brand string read here with the compiler's own CPUID helper, blanks
// at both ends removed; empty when the processor has none.
std::string brand_string() {
  // Leaves 0x80000002 to 0x80000004 return 16 bytes each in EAX, EBX, ECX and EDX; stored in that
  // order, the 48 bytes form the text.
  unsigned regs[12] = {};
  // Leaf 0x80000000 tells the highest extended leaf; the brand leaves exist only if it reaches
  // 0x80000004.
  unsigned top = __get_cpuid_max(0x80000000u, nullptr);
  if (top < 0x80000004u) return "";
  for (unsigned i = 0; i < 3; ++i) {
    __get_cpuid(0x80000002u + i, &regs[4 * i], &regs[4 * i + 1], &regs[4 * i + 2],
                &regs[4 * i + 3]);
  }
  char text[49] = {};
  std::memcpy(text, regs, 48);
  std::string name = text;
  const std::size_t first = name.find_first_not_of(' ');
  const std::size_t last = name.find_last_not_of(' ');
  return first == std::string::npos ? "" : name.substr(first, last - first + 1);
}

// The first line of the child's output carries the processor name after five other characters, and
// the system report follows it. A speed in whole MHz is accepted only in the 32-bit build, which
// names clocks below 1000 MHz that way.
TEST(SystemLines, ThisMachine) {
  const ChildResult r = child_run({child_tool_path("sysinfo_child")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::size_t end = r.out.find('\n');
  const std::string name = r.out.substr(5, end - 5);
  const std::string lines = r.out.substr(end + 1);
  const std::string brand = brand_string();
  if (!brand.empty()) {
    EXPECT_EQ(name, brand);
    // A backward search from position 0 can match only at the start, so this tests how the report
    // begins.
    EXPECT_EQ(lines.rfind("o " + brand + " detected\n", 0), 0u) << lines;
  }
  const std::regex speed(VX_64BIT ? "o Processor speed measured at [0-9]+\\.[0-9]{2} GHz\n"
                                  : "o Processor speed measured at [0-9]+(\\.[0-9]{2} G| M)Hz\n");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(lines, m, speed)) << lines;
  EXPECT_NE(lines.find("o Using default training data\n"), std::string::npos) << lines;
}

}  // namespace
