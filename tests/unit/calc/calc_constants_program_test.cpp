// zeta(3), Catalan's and Euler's constants through the calculator
// program: checksums that neither the switches nor swapping change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "platform/sys_types.h"
#include "support/child.h"
#include "support/private_program.h"

namespace {

class ConstantsProgram : public PrivateProgram {};

#if VX_64BIT
std::string checksum_line(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("Checksum : [0-9a-f]{8}"))) return "none";
  return m.str();
}

// The second thread (side-by-side halves and split transforms), the
// transform cache and swapping change how the products run, never what
// they give. Numbers go to swap files only from about 1.2 million digits
// on, so one series runs that long; the swapping run sends every
// unlocked block to its swap file.
TEST_F(ConstantsProgram, SwitchesKeepTheChecksum) {
  struct Constant {
    std::vector<std::string> args;
    bool swap;
  };
  const Constant constants[] = {
      {{"1200k", "-zeta3"}, true},
      {{"200k", "-zeta3", "-formula2"}, false},
      {{"100k", "-catalan"}, false},
      {{"100k", "-catalan", "-formula2"}, false},
      {{"100k", "-gamma"}, false},
  };
  const std::string swap_dir = path("swap");
  ASSERT_EQ(mkdir(swap_dir.c_str(), 0700), 0);
  struct Variant {
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  const Variant variants[] = {
      {{"-nocache"}, {}},
      {{"-nomt"}, {}},
      {{"-mem:32m", "-swap:" + swap_dir}, {"VX_MEM_EVICT_ALL=1"}},
  };
  for (const Constant& c : constants) {
    std::vector<std::string> base = c.args;
    SCOPED_TRACE(base[1] + (base.size() > 2 ? " " + base[2] : ""));
    base.push_back("-checksum");
    base.push_back("-stats");
    const ChildResult plain = run(base);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const std::string want = checksum_line(plain.out);
    ASSERT_NE(want, "none") << plain.out;
    for (const Variant& v : variants) {
      if (!v.env.empty() && !c.swap) continue;
      SCOPED_TRACE(v.args[0]);
      std::vector<std::string> args = {program_};
      args.insert(args.end(), base.begin(), base.end());
      args.insert(args.end(), v.args.begin(), v.args.end());
      const ChildResult r = child_run(args, "", v.env);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(checksum_line(r.out), want) << r.out;
      if (!v.env.empty()) {
        EXPECT_NE(r.out.find("Total disk space used"), std::string::npos) << r.out;
      }
    }
  }
  EXPECT_EQ(std::system(("rmdir '" + swap_dir + "'").c_str()), 0) << "a swap file was left";
}
#endif

}  // namespace
