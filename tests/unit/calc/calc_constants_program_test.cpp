// zeta(3), Catalan's and Euler's constants through the calculator
// program: checksums that neither the switches nor swapping change.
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

class ConstantsProgram : public PrivateProgram {};

#if VX_64BIT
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
  const RunVariant variants[] = {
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
    std::vector<std::string> args = {program_};
    args.insert(args.end(), base.begin(), base.end());
    for (const RunVariant& v : variants) {
      if (!v.env.empty() && !c.swap) continue;
      expect_variant_checksum(args, v, want);
    }
  }
  EXPECT_EQ(std::system(("rmdir '" + swap_dir + "'").c_str()), 0) << "a swap file was left";
}
#endif

}  // namespace
