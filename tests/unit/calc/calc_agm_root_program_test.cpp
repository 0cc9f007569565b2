// Pi by the AGM-type iterations, square roots and the golden mean through
// the calculator program: report lines, digits, and checksums that no
// switch changes.
#include <gtest/gtest.h>
#include <mpfr.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sys_types.h"
#include "support/child.h"
#include "support/program_checksum.h"
#include "support/private_program.h"

namespace {

class AgmRootProgram : public PrivateProgram {};

// The digits of a raw result line "name = 3.1415..." with the point
// dropped.
std::string raw_digits(const std::string& text, const std::string& head) {
  const std::size_t at = text.find(head);
  if (at == std::string::npos) return "";
  std::string digits;
  for (std::size_t i = at + head.size(); i < text.size(); ++i) {
    if (text[i] == '.') continue;
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) break;
    digits += text[i];
  }
  return digits;
}

enum Value { PI, INV_PI, SQRT2, INV_SQRT2, PHI, INV_PHI };

// The integer digit and 1000 fraction digits, cut.
std::string mpfr_digits(Value v) {
  mpfr_t x;
  mpfr_init2(x, 4000);
  switch (v) {
    case PI:
    case INV_PI:
      mpfr_const_pi(x, MPFR_RNDN);
      if (v == INV_PI) mpfr_ui_div(x, 1, x, MPFR_RNDN);
      break;
    case SQRT2:
      mpfr_sqrt_ui(x, 2, MPFR_RNDN);
      break;
    case INV_SQRT2:
      mpfr_set_ui(x, 2, MPFR_RNDN);
      mpfr_rec_sqrt(x, x, MPFR_RNDN);
      break;
    case PHI:
    case INV_PHI:
      mpfr_sqrt_ui(x, 5, MPFR_RNDN);
      if (v == PHI) {
        mpfr_add_ui(x, x, 1, MPFR_RNDN);
      } else {
        mpfr_sub_ui(x, x, 1, MPFR_RNDN);
      }
      mpfr_div_ui(x, x, 2, MPFR_RNDN);
      break;
  }
  mpfr_exp_t exp = 0;
  char* s = mpfr_get_str(nullptr, &exp, 10, 1020, x, MPFR_RNDZ);
  std::string text = exp == 0 ? "0" + std::string(s) : std::string(s);
  mpfr_free_str(s);
  mpfr_clear(x);
  return text.substr(0, 1001);
}

struct LineCase {
  std::vector<std::string> args;
  const char* count_line;  // null: no count line
  bool init_line_possible;
  const char* head;
  Value value;
};

// Standard output is a pipe here, so every time line the report has
// goes to it; the count and series lines always show for the iterations.
TEST_F(AgmRootProgram, ReportLinesAndDigits) {
  const LineCase cases[] = {
      {{"-agm1"}, "Number of iterations : 9  (1,392 digits)\n", false, "Pi = ", PI},
      {{"-agm2"}, "Number of iterations : 6  (1,392 digits)\n", true, "Pi = ", PI},
      {{"-agm3", "-inverse"}, "Number of iterations : 9  (1,392 digits)\n", true, "1/Pi = ",
       INV_PI},
      {{"-borwein"}, "Number of iterations : 5  (2,789 digits)\n", true, "Pi = ", PI},
      {{"-borwein", "-inverse"}, "Number of iterations : 5  (2,789 digits)\n", true, "1/Pi = ",
       INV_PI},
      {{"-sqrt2"}, nullptr, false, "Sqrt(2) = ", SQRT2},
      {{"-2", "-formula2", "-inverse"}, nullptr, false, "1/Sqrt(2) = ", INV_SQRT2},
      {{"-phi", "-formula2"}, nullptr, false, "Phi = ", PHI},
      {{"-phi", "-inverse"}, nullptr, false, "1/Phi = ", INV_PHI},
  };
  for (const LineCase& c : cases) {
    std::vector<std::string> args = {"1000", "-fancy:raw"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0] + " " + c.head);
    const ChildResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (c.count_line) {
      EXPECT_NE(r.out.find(c.count_line), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("Total iteration time : "), std::string::npos) << r.out;
    } else {
      for (const char* line : {"Number of", "iteration time", "Final value time"}) {
        EXPECT_EQ(r.out.find(line), std::string::npos) << r.out;
      }
    }
    if (!c.init_line_possible) {
      EXPECT_EQ(r.out.find("Initialization time"), std::string::npos) << r.out;
    }
    EXPECT_EQ(raw_digits(r.out, c.head), mpfr_digits(c.value));
  }
}

#if VX_64BIT
enum SwitchSet { CACHE_AND_THREADS = 1, SWAPPING = 2 };

struct SwitchCase {
  std::vector<std::string> method;
  const char* digits;
  int switches;
};

// Transform caching (the quartic's and Ooura's reused transforms, the
// Newton routines' slot), the second FFT thread and swapping change how
// the products run, never the digits. Numbers leave the heaps, and so
// can be swapped, from about 1.18 million digits.
TEST_F(AgmRootProgram, SwitchesKeepTheChecksum) {
  const std::string swap_dir = path("swap");
  ASSERT_EQ(mkdir(swap_dir.c_str(), 0700), 0);
  const SwitchCase cases[] = {
      {{"-agm1"}, "300000", CACHE_AND_THREADS},
      {{"-agm2"}, "300000", CACHE_AND_THREADS},
      {{"-agm3"}, "300000", CACHE_AND_THREADS},
      {{"-borwein"}, "300000", CACHE_AND_THREADS},
      {{"-agm2"}, "1200000", SWAPPING},
      {{"-sqrt3"}, "1200000", CACHE_AND_THREADS | SWAPPING},
      {{"-sqrt3", "-formula2"}, "1200000", CACHE_AND_THREADS | SWAPPING},
      {{"-phi", "-formula2", "-inverse"}, "1200000", CACHE_AND_THREADS | SWAPPING},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.method[0] + (c.method.size() > 1 ? " " + c.method[1] : ""));
    std::vector<std::string> base = {program_, c.digits, "-checksum", "-stats"};
    base.insert(base.end(), c.method.begin(), c.method.end());
    const ChildResult plain = child_run(base);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const std::string want = checksum_line(plain.out);
    ASSERT_NE(want, "none") << plain.out;
    std::vector<RunVariant> variants;
    if (c.switches & CACHE_AND_THREADS) variants = {{{"-nocache"}, {}}, {{"-nomt"}, {}}};
    if (c.switches & SWAPPING) variants.push_back({{"-mem:32m", "-swap:" + swap_dir}, {"VX_MEM_EVICT_ALL=1"}});
    for (const RunVariant& v : variants) expect_variant_checksum(base, v, want);
  }
  EXPECT_EQ(std::system(("rmdir '" + swap_dir + "'").c_str()), 0) << "a swap file was left";
}
#endif

}  // namespace
