#include "arith/mul_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "arith/mul_merge.h"
#include "arith/mul_merge_halves.h"
#include "mul_test_util.h"

using mul_test::TowardZero;
using mul_test::Words;

namespace {

std::vector<double> split(int k, const Words& w) {
  std::vector<double> e(9 * w.size() / k + 2, -1.0);
  Index n = FFT_SPLIT_FUNCS[k](e.data(), w.data(), static_cast<Index>(w.size()));
  EXPECT_EQ(n, static_cast<Index>((9 * w.size() + k - 1) / k));
  e.resize(n);
  return e;
}

TEST(MulSplit, KnownElements) {
  TowardZero mode;
  struct Case {
    int k;
    Words words;
    std::vector<double> elements;
  };
  std::vector<Case> cases = {
#if VX_64BIT
      {2, {123456789, 987654321}, {89, 67, 45, 23, 11, 32, 54, 76, 98}},
      {2, {123456789}, {89, 67, 45, 23, 1}},
#endif
      {3, {123456789}, {789, 456, 123}},
      {4, {123456789}, {6789, 2345, 1}},
      {4, {123456789, 987654321}, {6789, 2345, 1 + 10 * 321, 7654, 98}},
      {5, {123456789, 987654321, 555444333}, {56789, 1234 + 10000 * 1, 65432, 987 + 1000 * 33,
                                              54443, 55}},
      // An exact multiple of 10^6 leaves 10^6 in the element below and one
      // less above it: the same value.
      {6, {5000000, 7}, {1000000, 7004, 0}},
      {6, {987654321}, {654321, 987}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split(c.k, c.words), c.elements) << "k = " << c.k;
  }
}

TEST(MulSplit, EmptyWritesNothing) {
  TowardZero mode;
  std::uint32_t w = 5;
  for (int k = MUL_SPLIT_MIN_DIGITS; k <= MUL_SPLIT_MAX_DIGITS; ++k) {
    double e = -1.0;
    EXPECT_EQ(FFT_SPLIT_FUNCS[k](&e, &w, 0), 0);
    EXPECT_EQ(FFT_MERGE_FUNCS[k](&e, &w, 0), 0);
    EXPECT_EQ(e, -1.0);
    EXPECT_EQ(w, 5u);
  }
}

// Split then merge gives the words back for every partial group, and a
// merge writes exactly the words asked for.
TEST(MulSplit, RoundTripEveryLength) {
  TowardZero mode;
  for (int k = MUL_SPLIT_MIN_DIGITS; k <= MUL_SPLIT_MAX_DIGITS; ++k) {
    for (Index n = 1; n <= 23; ++n) {
      for (Words w : {mul_test::random_words(n, static_cast<unsigned>(n * 7 + k)),
                      mul_test::nines(n), Words(n, 1000000), Words(n, 1)}) {
        std::vector<double> e = split(k, w);
        Words back(n + 1, 0xdeadbeef);
        EXPECT_EQ(FFT_MERGE_FUNCS[k](e.data(), back.data(), n), static_cast<Index>(e.size()));
        EXPECT_EQ(back[n], 0xdeadbeef);
        back.resize(n);
        EXPECT_EQ(back, w) << "k = " << k << ", n = " << n;
      }
    }
  }
}

TEST(MulMerge, RoundsAndCarries) {
  TowardZero mode;
  // The first output rounds to 1,000 and carries 1 into the second, which
  // rounds to 0.
  const double outputs[] = {1000.2, -0.2, 0.2};
  std::uint32_t w = 0;
  EXPECT_EQ(mul_merge_3(outputs, &w, 1), 3);
  EXPECT_EQ(w, 1000u);
}

// The merge turns exact convolution outputs, disturbed by less than the
// margin, into the product's words: checked against GMP.
TEST(MulMerge, ConvolutionGivesProduct) {
  TowardZero mode;
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> noise(-0.2, 0.2);
  for (int k = MUL_SPLIT_MIN_DIGITS; k <= MUL_SPLIT_MAX_DIGITS; ++k) {
    for (Index la : {1, 5, 17, 60}) {
      for (Index lb : {1, 4, 33}) {
        Words a = mul_test::random_words(la, static_cast<unsigned>(la * 31 + lb + k));
        Words b = la == 60 ? mul_test::nines(lb) : mul_test::random_words(lb, 3);
        std::vector<double> ea = split(k, a), eb = split(k, b);
        std::vector<long double> conv(ea.size() + eb.size() + 1, 0.0L);
        for (size_t i = 0; i < ea.size(); ++i)
          for (size_t j = 0; j < eb.size(); ++j)
            conv[i + j] += static_cast<long double>(ea[i]) * eb[j];
        std::vector<double> out(conv.size());
        for (size_t i = 0; i < conv.size(); ++i)
          out[i] = static_cast<double>(conv[i]) + noise(gen);
        Words p(la + lb);
        FFT_MERGE_FUNCS[k](out.data(), p.data(), la + lb);
        EXPECT_EQ(p, mul_test::gmp_product(a, b)) << "k = " << k << ", " << la << " x " << lb;
      }
    }
  }
}

// Outputs of a merge of count words: random large values, or values whose
// carry ripples through every element (the words from carry 0 above any
// cut are all 999999999, so the low half's carry runs to the top).
struct MergeCase {
  std::vector<double> out;
  Words want;
};

MergeCase merge_case(int k, Index count, bool ripple, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> noise(-0.2, 0.2);
  std::uniform_int_distribution<std::int64_t> big(0, 4000000000);
  const Index n = (9 * count + k - 1) / k;
  std::int64_t p = 1;
  for (int i = 0; i < k; ++i) p *= 10;
  MergeCase c{std::vector<double>(n), Words()};
  mpz_t sum;
  mpz_init(sum);
  for (Index i = n - 1; i >= 0; --i) {
    const std::int64_t exact = ripple ? (i == 0 ? p : p - 1) : big(gen);
    c.out[i] = static_cast<double>(exact) + noise(gen);
    mpz_mul_ui(sum, sum, static_cast<unsigned long>(p));
    mpz_add_ui(sum, sum, static_cast<unsigned long>(exact));
  }
  c.want = mul_test::mpz_to_words(sum, count);
  mpz_clear(sum);
  return c;
}

// Merges long enough to run as several chains side by side: random large
// outputs, and outputs whose carry ripples through every element, so that
// no later chain ever agrees with its true carry. Checked against GMP.
TEST(MulMerge, LongMergesMatchGmp) {
  TowardZero mode;
  const Index count = 9001;
  for (int k = MUL_SPLIT_MIN_DIGITS; k <= MUL_SPLIT_MAX_DIGITS; ++k) {
    for (bool ripple : {false, true}) {
      const MergeCase c = merge_case(k, count, ripple, 5);
      Words w(count);
      EXPECT_EQ(FFT_MERGE_FUNCS[k](c.out.data(), w.data(), count),
                static_cast<Index>(c.out.size()));
      EXPECT_EQ(w, c.want) << "k = " << k << ", ripple " << ripple;
    }
  }
}

// The merge in two halves gives the words of one chain, with its words in
// a separate array and in place (below the doubles in the same buffer),
// for lengths around the cut granule: checked against GMP.
TEST(MulMerge, HalvesGiveTheWordsOfOneChain) {
  TowardZero mode;
  constexpr Index HEAD = 8, PEEL = 3;
  for (int k = MUL_SPLIT_MIN_DIGITS; k <= MUL_SPLIT_MAX_DIGITS; ++k) {
    for (Index count : {39, 40, 41, 61, 5003}) {
      for (bool ripple : {false, true}) {
        const MergeCase c = merge_case(k, count, ripple, static_cast<unsigned>(count + k));
        const Index n = static_cast<Index>(c.out.size());
        for (bool in_place : {false, true}) {
          for (bool two : {false, true}) {
            std::vector<double> buf(HEAD / 2 + n + 1);
            std::copy(c.out.begin(), c.out.end(), buf.begin() + HEAD / 2);
            Words separate(count + 1, 0xdeadbeef);
            auto* head = reinterpret_cast<std::uint32_t*>(buf.data());
            std::uint32_t* dst = in_place ? head + PEEL : separate.data();
            mul_merge_halves(k, buf.data() + HEAD / 2, dst, count, two);
            EXPECT_EQ(Words(dst, dst + count), c.want)
                << "k = " << k << ", " << count << " words, ripple " << ripple << ", in place "
                << in_place << ", two " << two;
            if (!in_place) {
              EXPECT_EQ(separate[count], 0xdeadbeef);
            }
          }
        }
      }
    }
  }
}

TEST(MulMerge, RoundErrorMeasuresDistance) {
  TowardZero mode;
  const double outputs[] = {3.0, -2.125, 7.75, 1e12 + 0.375};
  EXPECT_EQ(mul_round_error(outputs, 4), 0.375);
  EXPECT_EQ(mul_round_error(outputs, 3), 0.25);
  EXPECT_EQ(mul_round_error(outputs, 2), 0.125);
}

}  // namespace
