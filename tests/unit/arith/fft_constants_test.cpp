/*
 * Recomputes the stored FFT module constants with MPFR and compares them bit for bit. row_layout
 * says which terms a row holds and in what order, and exact_term gives the value of one term for a
 * rotation q. The test joins the two for each radix but 2 and each q prime to it.
 */
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstring>
#include <vector>

#include "arith/fft_kernels.h"

namespace {

// One stored value: a*cos(k*t) or a*sin(k*t) (t = 2*pi*q'/p), or the
// Winograd term (cos t - cos 2t)/2.
enum class Fn { COS, SIN, WINOGRAD };
struct Term {
  Fn fn;
  int k;
};

// The order must match the stored rows, as values are compared by position. For p = 8 the leading
// sin 2t is sin(q*pi/2): +1 for q = 1 and 5, -1 for q = 3 and 7.
std::vector<Term> row_layout(int p) {
  auto cs = [](int h) {
    std::vector<Term> t;
    for (int k = 1; k <= h; ++k) t.push_back({Fn::COS, k});
    for (int k = 1; k <= h; ++k) t.push_back({Fn::SIN, k});
    return t;
  };
  switch (p) {
    case 3:
    case 4:
      return {{Fn::SIN, 1}};
    case 5:
      return {{Fn::WINOGRAD, 0}, {Fn::SIN, 1}, {Fn::SIN, 2}};
    case 7:
      return cs(3);
    case 8:
      return {{Fn::SIN, 2}, {Fn::COS, 1}, {Fn::SIN, 1}};
    case 9:
      return {{Fn::SIN, 3}, {Fn::COS, 1}, {Fn::SIN, 1}, {Fn::COS, 2}, {Fn::SIN, 2}};
    case 11:
      return cs(5);
    case 13:
      return cs(6);
    default:
      return {{Fn::SIN, 4}, {Fn::COS, 1}, {Fn::SIN, 1}, {Fn::COS, 2},
              {Fn::SIN, 2}, {Fn::COS, 3}, {Fn::SIN, 3}};
  }
}

// The correctly rounded double of the term, computed with 256 bits.
double exact_term(int p, int q, Term term) {
  mpfr_t t, a, b;
  // The cast null ends the variadic list, which needs a real pointer there.
  mpfr_inits2(256, t, a, b, static_cast<mpfr_ptr>(nullptr));
  mpfr_const_pi(t, MPFR_RNDN);
  mpfr_mul_ui(t, t, 2 * q, MPFR_RNDN);
  mpfr_div_ui(t, t, p, MPFR_RNDN);
  if (term.fn == Fn::WINOGRAD) {
    mpfr_cos(a, t, MPFR_RNDN);
    mpfr_mul_ui(b, t, 2, MPFR_RNDN);
    mpfr_cos(b, b, MPFR_RNDN);
    mpfr_sub(a, a, b, MPFR_RNDN);
    mpfr_div_ui(a, a, 2, MPFR_RNDN);
  } else {
    mpfr_mul_ui(b, t, term.k, MPFR_RNDN);
    if (term.fn == Fn::COS) {
      mpfr_cos(a, b, MPFR_RNDN);
    } else {
      mpfr_sin(a, b, MPFR_RNDN);
    }
  }
  // Exact zeros come out as tiny values at any finite precision.
  double d = mpfr_cmpabs_ui(a, 0) == 0 || mpfr_get_exp(a) < -200 ? 0.0 : mpfr_get_d(a, MPFR_RNDN);
  mpfr_clears(t, a, b, static_cast<mpfr_ptr>(nullptr));
  return d;
}

int gcd(int a, int b) { return b == 0 ? a : gcd(b, a % b); }

TEST(FftModuleConstants, AreCorrectlyRoundedForEveryUsedRotation) {
  for (int i = 0; i < FFT_RADIX_COUNT; ++i) {
    const int p = FFT_RADICES[i];
    // Without this, radix 2 would get the seven terms of the default layout.
    if (p == 2) continue;
    const std::vector<Term> layout = row_layout(p);
    ASSERT_EQ(static_cast<int>(layout.size()), FFT_MODULE_WIDTH[p]) << p;
    for (int q = 1; q < p; ++q) {
      if (gcd(p, q) != 1) continue;
      // Rows of skipped rotations still count: for p = 9, five values wide, q = 4 starts at 15.
      const double* row = FFT_MODULE_CONSTANTS[p] + (q - 1) * FFT_MODULE_WIDTH[p];
      for (size_t v = 0; v < layout.size(); ++v) {
        const double want = exact_term(p, q, layout[v]);
        // Comparing bytes also tells -0.0 from 0.0.
        EXPECT_EQ(std::memcmp(&row[v], &want, sizeof want), 0)
            << "p=" << p << " q'=" << q << " value " << v << ": " << row[v] << " vs " << want;
      }
    }
  }
}

}  // namespace
