// Every constant through the calculator program with every unlocked block
// evicted at each lock and no memory limit, so that the halves of a series
// run side by side on two threads, each evicting the other's blocks
// between any two of its calls: the run ends normally, with MPFR's digits.
#include <gtest/gtest.h>
#include <mpfr.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sys_types.h"
#include "support/child.h"
#include "support/private_program.h"
#include "support/raw_digits.h"
#include "unit/calc/constant_run.h"

namespace {

#if VX_64BIT
struct EvictCase {
  const char* name;  // for the test's name
  std::vector<std::string> args;
  const char* head;  // the result line up to the point
  MpfrConstant value;
  // Fraction digits compared with MPFR; fewer than the count where MPFR
  // would take minutes, the rest then compared with a run on one thread
  // that evicts nothing.
  long oracle_digits;
};

void PrintTo(const EvictCase& c, std::ostream* os) { *os << c.name; }

void mpfr_e(mpfr_t x) {
  mpfr_set_ui(x, 1, MPFR_RNDN);
  mpfr_exp(x, x, MPFR_RNDN);
}
void mpfr_pi(mpfr_t x) { mpfr_const_pi(x, MPFR_RNDN); }
void mpfr_sqrt2(mpfr_t x) { mpfr_sqrt_ui(x, 2, MPFR_RNDN); }
void mpfr_phi(mpfr_t x) {
  mpfr_sqrt_ui(x, 5, MPFR_RNDN);
  mpfr_add_ui(x, x, 1, MPFR_RNDN);
  mpfr_div_2ui(x, x, 1, MPFR_RNDN);
}
void mpfr_ln2(mpfr_t x) { mpfr_const_log2(x, MPFR_RNDN); }
void mpfr_zeta3(mpfr_t x) { mpfr_zeta_ui(x, 3, MPFR_RNDN); }
void mpfr_catalan(mpfr_t x) { mpfr_const_catalan(x, MPFR_RNDN); }
void mpfr_gamma(mpfr_t x) { mpfr_const_euler(x, MPFR_RNDN); }

// Counts at which the products inside the halves use transforms large
// enough to be evicted at all.
const EvictCase CASES[] = {
    {"PiChudnovsky", {"1mi", "-chudnovsky"}, "Pi = 3.", mpfr_pi, 1000000},
    {"PiRamanujan", {"1mi", "-ramanujan"}, "Pi = 3.", mpfr_pi, 1000000},
    {"PiMachin", {"1mi", "-machin"}, "Pi = 3.", mpfr_pi, 1000000},
    {"PiStormer", {"1mi", "-stormer"}, "Pi = 3.", mpfr_pi, 1000000},
    {"PiBbp", {"1mi", "-bbp"}, "Pi = 3.", mpfr_pi, 1000000},
    {"E", {"1mi", "-exp"}, "e = 2.", mpfr_e, 1000000},
    {"EAlternate", {"1mi", "-exp", "-formula2"}, "e = 2.", mpfr_e, 1000000},
    {"Sqrt2", {"1mi", "-sqrt2"}, "Sqrt(2) = 1.", mpfr_sqrt2, 1000000},
    {"Phi", {"1mi", "-phi"}, "Phi = 1.", mpfr_phi, 1000000},
    {"Ln2", {"1mi", "-ln2"}, "Ln(2) = 0.", mpfr_ln2, 1000000},
    {"Ln2Alternate", {"1mi", "-ln2", "-formula2"}, "Ln(2) = 0.", mpfr_ln2, 1000000},
    {"Zeta3", {"1mi", "-zeta3"}, "Zeta(3) = 1.", mpfr_zeta3, 100000},
    {"Zeta3Alternate", {"1mi", "-zeta3", "-formula2"}, "Zeta(3) = 1.", mpfr_zeta3, 100000},
    {"CatalanLupas", {"500000", "-catalan"}, "Catalan = 0.", mpfr_catalan, 500000},
    {"CatalanRows", {"500000", "-catalan", "-formula2"}, "Catalan = 0.", mpfr_catalan, 500000},
    {"Gamma", {"300000", "-gamma"}, "Gamma = 0.", mpfr_gamma, 300000},
};

class EvictingProgram : public PrivateProgram,
                        public ::testing::WithParamInterface<EvictCase> {};

// Twice, since which block the other thread takes, and when, differs
// from run to run.
TEST_P(EvictingProgram, SideBySideHalvesMatchMpfr) {
  const EvictCase& c = GetParam();
  const std::string swap_dir = path("swap");
  ASSERT_EQ(mkdir(swap_dir.c_str(), 0700), 0);
  std::vector<std::string> args = {program_};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.insert(args.end(), {path("x.txt"), "-fancy:raw", "-swap:" + swap_dir});
  const std::string want = mpfr_fraction_of(c.value, c.oracle_digits);
  std::string first;
  for (int run = 0; run < 2; ++run) {
    const ChildResult r = child_run(args, "", {"VX_MEM_EVICT_ALL=1"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string digits = raw_fraction(read_file(path("x.txt")), c.head);
    ASSERT_EQ(digits.substr(0, want.size()), want)
        << "first difference at "
        << std::mismatch(want.begin(), want.end(), digits.begin()).first - want.begin();
    if (run == 0) first = digits;
    EXPECT_TRUE(digits == first) << "the runs differ";
  }
  if (want.size() < first.size()) {
    std::vector<std::string> plain(c.args.begin(), c.args.end());
    plain.insert(plain.end(), {path("x.txt"), "-fancy:raw", "-nomt"});
    ASSERT_EQ(run(plain).exit_code, 0);
    EXPECT_TRUE(raw_fraction(read_file(path("x.txt")), c.head) == first);
  }
  EXPECT_EQ(std::system(("rmdir '" + swap_dir + "'").c_str()), 0) << "a swap file was left";
}

INSTANTIATE_TEST_SUITE_P(Constants, EvictingProgram, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<EvictCase>& info) {
                           return std::string(info.param.name);
                         });
#endif

}  // namespace
