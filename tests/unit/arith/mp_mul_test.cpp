/*
 * Checks multiplication, division, inverses and roots of numbers, first on small operands with
 * known answers, then against GMP for products and MPFR for the Newton routines. Each test calls
 * start with the largest precision it needs before creating numbers. Products must match word for
 * word, because the reference repeats the same cuts, whereas Newton results are judged by how many
 * decimal digits agree. The tests release their numbers themselves.
 */
#include <gtest/gtest.h>
#include <mpfr.h>

#include <vector>

#include "arith/mp_convert.h"
#include "arith/mp_mul.h"
#include "arith/mp_newton.h"
#include "arith/mul_cache.h"
#include "mul_fixture.h"

using namespace mul_test;

namespace {

class MpMulTest : public MulTest {
 protected:
  // digits is the number's precision, not the length of w. The caller has to release the number.
  MpNumber* value(const Words& w, Index exponent, Index sign, Index digits) {
    MpNumber* x = mp_new(digits);
    set_words(x, w, exponent, sign);
    return x;
  }
  MpNumber* random_number(Index words, Index exponent, Index sign, unsigned seed) {
    std::mt19937_64 rng(seed);
    return value(random_words(rng, words), exponent, sign, 9 * words);
  }
};

TEST_F(MpMulTest, SmallProducts) {
  start(1000, TRAIN_DEFAULTS);
  MpNumber *r = mp_new(100), *three = value({3}, 0, 1, 9), *seven = value({7}, 0, 1, 9);
  mp_mul(r, three, seven);
  EXPECT_EQ(words_of(r), (Words{21}));
  EXPECT_EQ(r->exponent, 0);
  MpNumber* big = value({999999999}, 0, 1, 9);
  // 999999999 squared is 999999998,000000001: the product gains a word, so the exponent rises from
  // 0 to 1.
  mp_mul(r, big, big);
  EXPECT_EQ(words_of(r), (Words{1, 999999998}));
  EXPECT_EQ(r->exponent, 1);
  // A zero operand, or a one-word integer one, stores no transform.
  Words w = random_words(60, 1);
  w[0] |= 1;
  // With a top word of 1, seven times the number stays below the base at the top, at most 7 + 6,
  // so the exponent remains 2.
  w.back() = 1;
  MpNumber *zero = mp_new(9), *long_one = value(w, 2, -1, 9 * 60);
  mp_mul_ex(r, long_one, zero, MUL_B_STORE);
  EXPECT_EQ(r->sign, 0);
  EXPECT_EQ(r->len, 0);
  mp_mul_ex(r, long_one, seven, MUL_A_STORE | MUL_B_STORE);
  EXPECT_EQ(r->exponent, 2);
  EXPECT_EQ(r->sign, -1);
  // Store flags were passed in both calls, yet no cache slot may hold a block.
  for (const MulCacheSlot& s : g_mul_slots) EXPECT_EQ(s.block, nullptr);
  for (MpNumber* x : {r, three, seven, big, zero, long_one}) mp_release(x);
}

// Products of numbers against GMP: exponents and signs combined, the
// result cut to its own precision, at full and at half precision.
TEST_F(MpMulTest, ProductsMatchGmp) {
  start(400000, TRAIN_DEFAULTS);
  struct Case {
    Index la, lb, prec_digits;
    UIndex flags;
  };
  const Case cases[] = {{5, 7, 200, 0},         {30, 30, 90, 0},        {200, 150, 9000, 0},
                        {2000, 1500, 20000, 0}, {2000, 1500, 9000, 0x100}, {3000, 3000, 100000, 0}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    MpNumber* a = random_number(c.la, 3, -1, seed++);
    MpNumber* b = random_number(c.lb, -2, -1, seed++);
    MpNumber* r = mp_new(c.prec_digits);
    mp_mul_ex(r, a, b, c.flags);
    Index p = r->prec_words;
    // Half precision applies to the words, rounded up, plus two.
    if (c.flags & MUL_HALF_PRECISION) p = (p + 1) / 2 + 2;
    Ref ra, rb;
    ref_init(&ra);
    ref_init(&rb);
    ref_of(&ra, a);
    ref_of(&rb, b);
    // Operands are cut to p words before multiplying and the product is cut again. Cutting only
    // the exact product would give different low words whenever an operand is longer than p.
    ref_truncate(&ra, p);
    ref_truncate(&rb, p);
    mpz_mul(ra.mag, ra.mag, rb.mag);
    // low is the place of the lowest word, so the places add up as exponents do.
    ra.low += rb.low;
    ra.sign *= rb.sign;
    ref_truncate(&ra, p);
    EXPECT_TRUE(same_value(r, &ra)) << c.la << " x " << c.lb << " at " << c.prec_digits;
    ref_clear(&ra);
    ref_clear(&rb);
    for (MpNumber* x : {a, b, r}) mp_release(x);
  }
}

TEST_F(MpMulTest, HalfPrecisionKeepsAboutHalf) {
  start(10000, TRAIN_DEFAULTS);
  MpNumber *a = random_number(120, 0, 1, 5), *b = random_number(120, 0, 1, 6);
  const struct {
    // kept is (prec_words + 1) / 2 + 2 in integer division: 101 gives 51 + 2 = 53. The 120-word
    // operands are longer than any of these results, so precision alone sets the length.
    Index prec_words, kept;
  } cases[] = {{4, 4}, {10, 7}, {101, 53}};
  for (const auto& c : cases) {
    MpNumber* r = mp_new(9 * (c.prec_words - 2));
    ASSERT_EQ(r->prec_words, c.prec_words);
    mp_mul_ex(r, a, b, MUL_HALF_PRECISION);
    EXPECT_LE(r->len, c.kept);
    EXPECT_GE(r->len, c.kept - 1);
    mp_release(r);
  }
  mp_release(a);
  mp_release(b);
}

TEST_F(MpMulTest, SmallQuotients) {
  start(1000, TRAIN_DEFAULTS);
  MpNumber* r = mp_new(50);
  MpNumber *six = value({6}, 0, 1, 9), *three = value({3}, 0, 1, 9);
  MpNumber *minus_one = value({1}, 0, -1, 9), *four = value({4}, 0, 1, 9);
  MpNumber *half = value({500000000}, -1, 1, 9), *zero = mp_new(9);
  mp_div(r, six, three);
  EXPECT_EQ(words_of(r), (Words{2}));
  mp_div(r, minus_one, four);
  EXPECT_EQ(words_of(r), (Words{250000000}));
  EXPECT_EQ(r->exponent, -1);
  EXPECT_EQ(r->sign, -1);
  mp_div(r, minus_one, half);
  EXPECT_EQ(r->sign, -1);
  EXPECT_EQ(r->exponent, 0);
  // The quotient must be the single word 2. An approximation from below would read 1,999999999 and
  // so on.
  EXPECT_EQ(mem_get_word(r->block, r->start + r->len - 1), 2);
  EXPECT_EQ(r->len, 1);
  // Division by zero, the inverse of zero and the square root of a negative number give zero
  // instead of an error, and the last one never calls its progress function.
  mp_div(r, six, zero);
  EXPECT_EQ(r->sign, 0);
  mp_inv(r, zero);
  EXPECT_EQ(r->sign, 0);
  mp_sqrt_coupled(r, minus_one, [](UIndex) { FAIL() << "no progress for a negative radicand"; });
  EXPECT_EQ(r->sign, 0);
  mp_inv_root4(r, zero);
  EXPECT_EQ(r->sign, 0);
  for (MpNumber* x : {r, six, three, minus_one, four, half, zero}) mp_release(x);
}

// ---- Newton routines against MPFR ----

void mpfr_of(mpfr_t out, const MpNumber* x) {
  // Reads the words as one integer and scales it by 10^(9 x (exponent - len + 1)), the place of
  // the lowest word. For 500000000 at exponent -1 that is 10^-9, giving 0.5. out must be
  // initialised already, as its precision is also used for the scale.
  mpz_t m;
  mpz_init(m);
  mpz_from_words(m, words_of(x));
  mpfr_set_z(out, m, MPFR_RNDN);
  mpfr_t scale;
  mpfr_init2(scale, mpfr_get_prec(out));
  // The power is formed with a positive exponent and divided by if needed, since a negative power
  // of ten has no exact binary form.
  mpfr_ui_pow_ui(scale, 10, static_cast<unsigned long>(9 * std::llabs(x->exponent - x->len + 1)),
                 MPFR_RNDN);
  if (x->exponent - x->len + 1 >= 0) {
    mpfr_mul(out, out, scale, MPFR_RNDN);
  } else {
    mpfr_div(out, out, scale, MPFR_RNDN);
  }
  if (x->sign < 0) mpfr_neg(out, out, MPFR_RNDN);
  mpfr_clear(scale);
  mpz_clear(m);
}

enum class Op { Div, Inv, SqrtCoupled, SqrtViaInv, Sqrt, InvSqrt, InvRoot4 };

const char* op_name(Op op) {
  // Indexed by the enum's value, so the names must stay in the order of Op.
  static const char* names[] = {"div", "inv", "sqrt_coupled", "sqrt_via_invsqrt", "sqrt",
                                "invsqrt", "inv_root4"};
  return names[static_cast<int>(op)];
}

// Decimal digits to which r agrees with the exact value.
double correct_digits(Op op, const MpNumber* r, const MpNumber* a, const MpNumber* b, Index h) {
  // Four bits per decimal digit exceed the 3.33 needed, with 200 digits to spare, and 64 bits per
  // operand word exceed the 30 a word holds. Rounding in the reference thus stays far below the
  // errors measured.
  mpfr_prec_t bits = static_cast<mpfr_prec_t>(4 * (h + 200) + 64 * (a->len + b->len));
  mpfr_t x, y, want, got;
  mpfr_inits2(bits, x, y, want, got, nullptr);
  mpfr_of(x, a);
  mpfr_of(y, b);
  mpfr_of(got, r);
  switch (op) {
    case Op::Div: mpfr_div(want, x, y, MPFR_RNDN); break;
    case Op::Inv: mpfr_ui_div(want, 1, x, MPFR_RNDN); break;
    case Op::SqrtCoupled:
    case Op::SqrtViaInv:
    case Op::Sqrt: mpfr_sqrt(want, x, MPFR_RNDN); break;
    case Op::InvSqrt: mpfr_rec_sqrt(want, x, MPFR_RNDN); break;
    case Op::InvRoot4: mpfr_rootn_ui(want, x, 4, MPFR_RNDN); mpfr_ui_div(want, 1, want, MPFR_RNDN); break;
  }
  mpfr_sub(got, got, want, MPFR_RNDN);
  // An exact match has no logarithm, so it counts as a billion digits.
  double digits = 1e9;
  if (mpfr_zero_p(got) == 0) {
    mpfr_div(got, got, want, MPFR_RNDN);
    mpfr_abs(got, got, MPFR_RNDN);
    long e;
    // The relative error may be near 10^-100000, far below a double's range, so mantissa and
    // binary exponent are taken apart and their logarithms added. An error of 10^-1005 gives 1005
    // digits.
    double mant = mpfr_get_d_2exp(&e, got, MPFR_RNDN);
    digits = -(std::log10(mant) + static_cast<double>(e) * std::log10(2.0));
  }
  mpfr_clears(x, y, want, got, nullptr);
  return digits;
}

void run_op(Op op, MpNumber* r, const MpNumber* a, const MpNumber* b) {
  switch (op) {
    case Op::Div: mp_div(r, a, b); break;
    case Op::Inv: mp_inv(r, a); break;
    // Both square root routines must accept a null progress function.
    case Op::SqrtCoupled: mp_sqrt_coupled(r, a, nullptr); break;
    case Op::SqrtViaInv: mp_sqrt_via_invsqrt(r, a, nullptr); break;
    case Op::Sqrt: mp_sqrt(r, a); break;
    case Op::InvSqrt: mp_invsqrt(r, a); break;
    case Op::InvRoot4: mp_inv_root4(r, a); break;
  }
}

class MpNewtonTest : public MpMulTest {};

// Every digit of the precision is correct, and some of the guard words'
// digits beyond it, at precisions where the seed alone is too short for
// the final step (19 to 30 digits) and at long ones, for operands short
// and long against the result.
constexpr Index GUARD_DIGITS = 5;

TEST_F(MpNewtonTest, ResultsMatchMpfr) {
  std::vector<Index> precisions = {10, 19, 25, 30, 31, 1000, VX_64BIT ? 100000 : 10000};
  // The list ends with its largest precision, which start has to cover.
  start(precisions.back(), TRAIN_DEFAULTS);
  const Op ops[] = {Op::Div,   Op::Inv,     Op::SqrtCoupled, Op::SqrtViaInv,
                    Op::Sqrt,  Op::InvSqrt, Op::InvRoot4};
  unsigned seed = 20;
  for (Index h : precisions) {
    // h / 9 + 3 words make the operand longer than the digits asked for, so its low part has to be
    // dealt with as well.
    for (Index words : {Index{1}, Index{3}, h / 9 + 3}) {
      for (Index exponent : {Index{-3}, Index{0}, Index{5}}) {
        // a stays positive because the roots need it; b is negative, so division also covers a
        // negative quotient.
        MpNumber* a = random_number(words, exponent, 1, seed++);
        MpNumber* b = random_number(words + 1, 1 - exponent, -1, seed++);
        for (Op op : ops) {
          MpNumber* r = mp_new(h);
          run_op(op, r, a, b);
          EXPECT_GE(correct_digits(op, r, a, b, h), static_cast<double>(h + GUARD_DIGITS))
              << op_name(op) << " at " << h << " digits, " << words << " words, exponent "
              << exponent;
          mp_release(r);
        }
        mp_release(a);
        mp_release(b);
      }
    }
  }
}

// Global because the progress lambda captures nothing and could not reach a local list.
std::vector<UIndex> g_reported;

TEST_F(MpNewtonTest, CoupledSquareRootReportsProgress) {
  start(1000, TRAIN_DEFAULTS);
  MpNumber *r = mp_new(1000), *two = value({2}, 0, 1, 9);
  g_reported.clear();
  mp_sqrt_coupled(r, two, [](UIndex p) { g_reported.push_back(p); });
  // Reports never fall and end at 100. The later ones follow the doubling of the precision, 25,
  // 50, 100, with a report halfway through each step, 37 and 75. A change in the steps or their
  // number changes this list.
  EXPECT_EQ(g_reported,
            (std::vector<UIndex>{0, 0, 0, 1, 2, 3, 4, 6, 9, 12, 18, 25, 37, 50, 75, 100}));
  mp_release(r);
  mp_release(two);
}

}  // namespace
