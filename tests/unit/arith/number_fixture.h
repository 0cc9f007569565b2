// Shared set-up of the number tests: the program's floating-point mode, a
// started memory manager and number layer, and GMP as the oracle for the
// values of numbers and mantissas.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "arith/mp_access.h"
#include "arith/mp_number.h"
#include "platform/mem_manager.h"
#include "support/block_words.h"
#include "support/gmp_oracle.h"
#if !VX_64BIT
#include <fpu_control.h>
#endif

// Round toward zero everywhere, and a 64-bit x87 significand in the
// 32-bit build, as both programs run.
inline void set_program_fp_mode() {
  std::fesetround(FE_TOWARDZERO);
#if !VX_64BIT
  fpu_control_t cw;
  _FPU_GETCW(cw);
  cw = static_cast<fpu_control_t>((cw & ~_FPU_EXTENDED) | _FPU_EXTENDED);
  _FPU_SETCW(cw);
#endif
}

// Numbers big enough to live outside the heaps: with the eviction switch
// on, every unlocked one goes to a swap file at each lock.
constexpr Index LARGE_DIGITS = 1200000;

struct NumberEnv {
  bool evict;
};

class NumberTest : public ::testing::TestWithParam<NumberEnv> {
 protected:
  void SetUp() override {
    set_program_fp_mode();
    swap_dir_ = ::testing::TempDir();
    ASSERT_NE(mem_init(0, swap_dir_.c_str()), 0);
    mem_set_evict_all(evict() ? 1 : 0);
    mp_init_params(MP_BASE, max_digits_, 0);
  }
  void TearDown() override {
    if (bystander_) mem_block_free(bystander_, 0);
    mp_cleanup();
    mem_set_evict_all(0);
    mem_shutdown();
    std::fesetround(FE_TONEAREST);
  }
  bool evict() const { return GetParam().evict; }
  // A number whose block lies outside the heaps when the eviction switch
  // is on, so that it really is swapped; otherwise a small one.
  MpNumber* number(Index prec_digits) {
    MpNumber* x = mp_new(evict() ? LARGE_DIGITS : prec_digits);
    mp_set_precision(x, prec_digits);
    return x;
  }
  // Locks another large block, which sends every unlocked one to a swap
  // file when the switch is on.
  void evict_others() {
    if (!evict()) return;
    if (!bystander_) bystander_ = mem_block_new(1, 4 * 140000, 4, 0);
    mem_release_words(bystander_, mem_access_words(bystander_, 1, 0, MEM_ACCESS_WRITE));
  }
  // The switch really sent blocks to swap files.
  void expect_swapped() {
    if (evict()) {
      EXPECT_GT(mem_state()->stats[1].swap_peak, 0u);
    }
  }
  std::string swap_dir_;
  MemBlock* bystander_ = nullptr;
  // The number layer's largest precision; a suite may set more in its
  // constructor.
  Index max_digits_ = LARGE_DIGITS;
};

inline std::string env_name(const ::testing::TestParamInfo<NumberEnv>& info) {
  return info.param.evict ? "Evicting" : "Resident";
}

#define VX_NUMBER_SUITE(name)                                                              \
  INSTANTIATE_TEST_SUITE_P(Memory, name,                                                   \
                           ::testing::Values(NumberEnv{false}, NumberEnv{true}), env_name)

// ---- Oracle ----

// value = sign * mag * B^low
struct Ref {
  int sign;
  mpz_t mag;
  Index low;
};

inline void ref_init(Ref* r) {
  mpz_init(r->mag);
  r->sign = 0;
  r->low = 0;
}
inline void ref_clear(Ref* r) { mpz_clear(r->mag); }

// Through decimal text, which GMP converts in subquadratic time, so that
// numbers of hundreds of thousands of words stay cheap to check.
inline void mpz_from_words(mpz_t out, const std::vector<std::uint32_t>& w) {
  std::string text = "0";
  text.reserve(9 * w.size() + 1);
  char word[16];
  for (Index i = static_cast<Index>(w.size()) - 1; i >= 0; --i) {
    std::snprintf(word, sizeof word, "%09u", static_cast<unsigned>(w[i]));
    text += word;
  }
  mpz_set_str(out, text.c_str(), 10);
}

inline std::vector<std::uint32_t> words_of(const MpNumber* x) {
  return words_of_block(x->block, x->len, x->start);
}

inline void ref_of(Ref* r, const MpNumber* x) {
  mpz_from_words(r->mag, words_of(x));
  r->sign = static_cast<int>(x->sign);
  r->low = x->exponent - x->len + 1;
}

inline std::vector<std::uint32_t> words_of_mpz(const mpz_t v) {
  std::vector<std::uint32_t> w;
  if (mpz_sgn(v) == 0) return w;
  std::vector<char> text(mpz_sizeinbase(v, 10) + 2);
  mpz_get_str(text.data(), 10, v);
  const char* digits = text[0] == '-' ? text.data() + 1 : text.data();
  Index end = static_cast<Index>(std::strlen(digits));
  for (; end > 0; end -= 9) {
    std::uint32_t word = 0;
    for (Index k = end > 9 ? end - 9 : 0; k < end; ++k) word = 10 * word + (digits[k] - '0');
    w.push_back(word);
  }
  return w;
}

// Keeps the top `keep` words of the magnitude (cut, never rounded) and
// drops zero words at the low end.
inline void ref_truncate(Ref* r, Index keep) {
  Index n = static_cast<Index>(words_of_mpz(r->mag).size());
  if (n > keep) {
    mpz_t p;
    mpz_init(p);
    mpz_ui_pow_ui(p, MP_BASE, static_cast<unsigned long>(n - keep));
    mpz_tdiv_q(r->mag, r->mag, p);
    mpz_clear(p);
    r->low += n - keep;
  }
  while (mpz_sgn(r->mag) != 0 && mpz_divisible_ui_p(r->mag, MP_BASE)) {
    mpz_divexact_ui(r->mag, r->mag, MP_BASE);
    ++r->low;
  }
  if (mpz_sgn(r->mag) == 0) r->sign = 0;
}

// Words below position `low` dropped.
inline void ref_cut_below(Ref* r, Index low) {
  if (r->low >= low) return;
  mpz_t p;
  mpz_init(p);
  mpz_ui_pow_ui(p, MP_BASE, static_cast<unsigned long>(low - r->low));
  mpz_tdiv_q(r->mag, r->mag, p);
  mpz_clear(p);
  r->low = low;
  if (mpz_sgn(r->mag) == 0) r->sign = 0;
}

// Both brought to the lower of their low positions.
inline void ref_align(Ref* a, Ref* b) {
  Ref* hi = a->low > b->low ? a : b;
  Index lo = a->low < b->low ? a->low : b->low;
  mpz_t p;
  mpz_init(p);
  mpz_ui_pow_ui(p, MP_BASE, static_cast<unsigned long>(hi->low - lo));
  mpz_mul(hi->mag, hi->mag, p);
  mpz_clear(p);
  hi->low = lo;
}

// The number equals the reference exactly, in normal form.
inline ::testing::AssertionResult same_value(const MpNumber* x, const Ref* r) {
  std::vector<std::uint32_t> want = words_of_mpz(r->mag);
  int want_sign = mpz_sgn(r->mag) == 0 ? 0 : r->sign;
  Index want_exp = want.empty() ? 0 : r->low + static_cast<Index>(want.size()) - 1;
  std::vector<std::uint32_t> got = words_of(x);
  if (x->sign == want_sign && x->exponent == want_exp && got == want) {
    return ::testing::AssertionSuccess();
  }
  auto text = [](const std::vector<std::uint32_t>& w) {
    std::string s;
    for (Index i = static_cast<Index>(w.size()) - 1; i >= 0 && s.size() < 120; --i) {
      s += std::to_string(w[i]) + " ";
    }
    return s;
  };
  return ::testing::AssertionFailure()
         << "got sign " << x->sign << " exp " << x->exponent << " len " << got.size() << ": "
         << text(got) << "\nwant sign " << want_sign << " exp " << want_exp << " len "
         << want.size() << ": " << text(want);
}

// Stores words (lowest first) into x with the given exponent and sign.
inline void set_words(MpNumber* x, const std::vector<std::uint32_t>& w, Index exponent, Index sign,
                      Index start = 0) {
  std::uint32_t* p = mem_access_words(x->block, static_cast<Index>(w.size()), start,
                                      MEM_ACCESS_WRITE | MEM_ACCESS_FRESH);
  for (size_t i = 0; i < w.size(); ++i) p[i] = w[i];
  mem_release_words(x->block, p);
  x->len = static_cast<Index>(w.size());
  x->start = start;
  x->exponent = w.empty() ? 0 : exponent;
  x->sign = w.empty() ? 0 : sign;
}

// Random words with many carries and borrows: 0 and base - 1 are common.
// The lowest and the top word are not 0.
inline std::vector<std::uint32_t> random_words(std::mt19937_64& rng, Index n) {
  std::vector<std::uint32_t> w(n);
  for (Index i = 0; i < n; ++i) {
    switch (rng() % 4) {
      case 0: w[i] = 0; break;
      case 1: w[i] = MP_BASE - 1; break;
      default: w[i] = static_cast<std::uint32_t>(rng() % MP_BASE);
    }
  }
  if (n > 0) {
    if (w[0] == 0) w[0] = 1;
    if (w[n - 1] == 0) w[n - 1] = MP_BASE - 1;
  }
  return w;
}

inline std::ostream& operator<<(std::ostream& os, const NumberEnv& e) {
  return os << (e.evict ? "evicting" : "resident");
}

inline std::string mpz_string(const mpz_t z) {
  char* s = mpz_get_str(nullptr, 10, z);
  std::string r(s);
  std::free(s);
  return r;
}

// The exact integer value of a number (its fraction cut).
inline void mpz_of_number(mpz_t out, const MpNumber* x) {
  Ref r;
  ref_init(&r);
  ref_of(&r, x);
  mpz_set(out, r.mag);
  Mpz scale;
  mpz_ui_pow_ui(scale.v, MP_BASE, static_cast<unsigned long>(r.low < 0 ? -r.low : r.low));
  if (r.low >= 0) {
    mpz_mul(out, out, scale.v);
  } else {
    mpz_tdiv_q(out, out, scale.v);
  }
  if (r.sign < 0) mpz_neg(out, out);
  ref_clear(&r);
}

inline std::string number_string(const MpNumber* x) {
  Mpz v;
  mpz_of_number(v.v, x);
  return mpz_string(v.v);
}

// floor(|x|·10^fraction) into out; the sign of x is returned.
inline int mpz_of_scaled_number(mpz_t out, const MpNumber* x, long fraction) {
  Ref r;
  ref_init(&r);
  ref_of(&r, x);
  Mpz scale;
  mpz_ui_pow_ui(scale.v, 10, static_cast<unsigned long>(fraction));
  mpz_mul(out, r.mag, scale.v);
  mpz_ui_pow_ui(scale.v, MP_BASE, static_cast<unsigned long>(r.low < 0 ? -r.low : r.low));
  if (r.low >= 0) {
    mpz_mul(out, out, scale.v);
  } else {
    mpz_tdiv_q(out, out, scale.v);
  }
  const int sign = r.sign;
  ref_clear(&r);
  return sign;
}

// floor(|x|·10^fraction) in decimal: the integer digits and `fraction`
// digits after the point, cut.
inline std::string value_digits(const MpNumber* x, long fraction) {
  Mpz v;
  mpz_of_scaled_number(v.v, x, fraction);
  return mpz_string(v.v);
}
