// Pi by the arctangent formulas and BBP, and logarithms, through the
// calculator program: the count lines, and checksums that neither the
// threads nor swapping change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sys_types.h"
#include "support/child.h"
#include "support/program_checksum.h"
#include "support/private_program.h"

namespace {

class LogProgram : public PrivateProgram {};

// The counts cover the working digits, the guard of ten and the weight
// of a row in the result: Machin to 1,000 digits takes 724 terms of
// atan(1/5) (16/5 adds a digit) and 213 of atan(1/239), which cover
// 1,013 digits; without the guard 211 terms would cover 1,003.
TEST_F(LogProgram, CountLinesShowTheTermsUsed) {
  struct Case {
    std::vector<std::string> args;
    const char* method;
    const char* count;
  };
  const Case cases[] = {
      {{"1000", "-machin"}, "Arctangent formula (Machin)", "Number of terms : 2  (1,013 digits)"},
      {{"1000", "-stormer"}, "Arctangent formula (Stormer)", "Number of terms : 4  (1,014 digits)"},
      {{"1000", "-bbp"}, "BBP (Bailey-Borwein-Plouffe)", "Number of terms : 4  (1,012 digits)"},
      {{"1000", "-ln2"}, "Arctanh formula", "Number of terms : 3  (1,017 digits)"},
      {{"1000", "-ln3", "-algorithm:2"}, "Arctanh formula (alternate)",
       "Number of terms : 3  (1,013 digits)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const ChildResult r = run(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("Method used : ") + c.method), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.count), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Time processing terms : "), std::string::npos) << r.out;
  }
}

#if VX_64BIT
std::string checksum_of(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  const ChildResult r = child_run(args, "", env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return checksum_line(r.out) + (r.out.find("Total disk space used") != std::string::npos
                                     ? " swapped"
                                     : "");
}

// The plain runs make the halves of the long series side by side on two
// threads; -nomt makes them one after the other.
TEST_F(LogProgram, OneThreadKeepsTheChecksum) {
  const std::vector<std::string> constants[] = {
      {"-machin"}, {"-stormer"}, {"-bbp"}, {"-ln10"}, {"-ln3"}, {"-ln3", "-algorithm:2"}};
  for (const std::vector<std::string>& constant : constants) {
    std::vector<std::string> args = {program_, "300000", "-checksum", "-stats"};
    args.insert(args.end(), constant.begin(), constant.end());
    SCOPED_TRACE(args.back());
    const std::string want = checksum_of(args);
    ASSERT_NE(want, "none");
    args.push_back("-nomt");
    EXPECT_EQ(checksum_of(args), want);
  }
}

// Under the memory limit with every unlocked block evicted, the numbers
// of the arctangent and arctanh series go through swap files: at 2mi
// they are large enough to leave the heaps.
TEST_F(LogProgram, SwappingKeepsTheChecksum) {
  const std::string swap_dir = path("swap");
  ASSERT_EQ(mkdir(swap_dir.c_str(), 0700), 0);
  for (const char* constant : {"-stormer", "-ln10"}) {
    SCOPED_TRACE(constant);
    std::vector<std::string> args = {program_, "2mi", "-checksum", "-stats", constant};
    const std::string want = checksum_of(args);
    ASSERT_NE(want, "none");
    args.push_back("-mem:32m");
    args.push_back("-swap:" + swap_dir);
    EXPECT_EQ(checksum_of(args, {"VX_MEM_EVICT_ALL=1"}), want + " swapped");
  }
  EXPECT_EQ(std::system(("rmdir '" + swap_dir + "'").c_str()), 0) << "a swap file was left";
}
#endif

}  // namespace
