// Pi through the calculator program: the count line, a million digits
// by both methods against MPFR, and checksums that no switch changes.
#include <gtest/gtest.h>
#include <mpfr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sys_types.h"
#include "support/child.h"
#include "support/program_checksum.h"
#include "support/private_program.h"
#include "support/raw_digits.h"

namespace {

class PiProgram : public PrivateProgram {};

// n fraction digits of pi or 1/pi, cut.
std::string mpfr_fraction(long n, bool inverse) {
  mpfr_t x;
  mpfr_init2(x, static_cast<mpfr_prec_t>((n + 40) * 3.33));
  mpfr_const_pi(x, MPFR_RNDN);
  if (inverse) mpfr_ui_div(x, 1, x, MPFR_RNDN);
  mpfr_exp_t exp = 0;
  char* s = mpfr_get_str(nullptr, &exp, 10, static_cast<size_t>(n + 20), x, MPFR_RNDZ);
  std::string text(s);
  mpfr_free_str(s);
  mpfr_clear(x);
  return text.substr(static_cast<std::size_t>(exp), static_cast<std::size_t>(n));
}

TEST_F(PiProgram, DefaultComputationIsPiByChudnovsky) {
  const ChildResult r = run({"1000", "-fancy:raw"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Computation of Pi to 1,000 digits"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Method used : Chudnovsky"), std::string::npos) << r.out;
  EXPECT_EQ(raw_fraction(r.out, "Pi = 3."), mpfr_fraction(1000, false));
}

#if VX_64BIT
struct MillionCase {
  const char* method;
  const char* inverse;
  const char* count_line;
  const char* head;
};

// The count covers the working digits and the guard: 1,000,001 working
// digits plus 10 need 70,515 Chudnovsky terms, not the 70,514 that the
// working digits alone would take.
TEST_F(PiProgram, MillionDigitsByBothMethodsMatchMpfr) {
  const MillionCase cases[] = {
      {"-chudnovsky", "", "Series size : 70515  (1,000,018 digits)", "Pi = 3."},
      {"-ramanujan", "", "Series size : 125275  (1,000,012 digits)", "Pi = 3."},
      {"-chudnovsky", "-inverse", "Series size : 70515  (1,000,018 digits)", "1/Pi = 0."},
      {"-ramanujan", "-inverse", "Series size : 125275  (1,000,012 digits)", "1/Pi = 0."},
  };
  const std::string want[2] = {mpfr_fraction(1000000, false), mpfr_fraction(1000000, true)};
  for (const MillionCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.inverse);
    std::vector<std::string> args = {"1mi", path("pi.txt"), c.method, "-fancy:raw"};
    if (*c.inverse) args.push_back(c.inverse);
    const ChildResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(c.count_line), std::string::npos) << r.out;
    const std::string digits = raw_fraction(read_file(path("pi.txt")), c.head);
    EXPECT_TRUE(digits == want[*c.inverse ? 1 : 0])
        << digits.size() << " digits, first difference at "
        << std::mismatch(digits.begin(), digits.end(), want[*c.inverse ? 1 : 0].begin()).first -
               digits.begin();
  }
}

// The ten-millionth digit lies past the reach of every test above: the
// products there run on the largest transforms a default run uses.
TEST_F(PiProgram, TenMillionDigitsEndWithTheKnownDigits) {
  const ChildResult r = run({"10mi", path("pi.txt"), "-fancy:raw"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string digits = raw_fraction(read_file(path("pi.txt")), "Pi = 3.");
  ASSERT_EQ(digits.size(), 10000000u);
  EXPECT_EQ(digits.substr(0, 20), "14159265358979323846");
  EXPECT_EQ(digits.substr(9999990), "5348955897");
}

// Transform caching, the second FFT thread, the SSE3 kernels and
// swapping change how the products run, never what they give. Pi at
// 2mi stays within the 32 MiB floor (the multiplication layer drops
// cached transforms first), so the swapping run also sends every
// unlocked block to its swap file.
TEST_F(PiProgram, SwitchesKeepTheChecksum) {
  const ChildResult plain = run({"2mi", "-checksum", "-stats"});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const std::string want = checksum_line(plain.out);
  ASSERT_NE(want, "none") << plain.out;
  const std::string swap_dir = path("swap");
  ASSERT_EQ(mkdir(swap_dir.c_str(), 0700), 0);
  const RunVariant variants[] = {
      {{"-nocache"}, {}},
      {{"-nomt"}, {}},
      {{"-nosse3"}, {}},
      {{"-mem:32m", "-swap:" + swap_dir}, {"VX_MEM_EVICT_ALL=1"}},
  };
  for (const RunVariant& v : variants) {
    expect_variant_checksum({program_, "2mi", "-checksum", "-stats"}, v, want);
  }
  EXPECT_EQ(std::system(("rmdir '" + swap_dir + "'").c_str()), 0) << "a swap file was left";
}
#endif

}  // namespace
