/*
 * Cuts 9-digit words into the small digit groups that a transform takes as doubles. The arithmetic
 * for one group comes from the group types, whose elements step runs alike on plain doubles and on
 * pairs. Whole groups therefore go through two at a time, one in each lane, and the scalar path
 * handles what is left. The tables at the end let callers pick the routine by digits per element.
 */
#include "arith/mul_split.h"

#include <emmintrin.h>

#include "arith/mul_digit_groups.h"

namespace {

using namespace mul_groups;

// The lanes of x[0 .. N) to a[0 .. N) and b[0 .. N).
template <int N>
__attribute__((always_inline)) inline void store_pairs(const Pair* x, double* a, double* b) {
  // Turns lanes back into runs: the low lanes of two neighbours are adjacent elements of the first
  // group, the high lanes those of the second.
  for (int e = 0; e + 2 <= N; e += 2) {
    _mm_storeu_pd(a + e, _mm_unpacklo_pd(x[e], x[e + 1]));
    _mm_storeu_pd(b + e, _mm_unpackhi_pd(x[e], x[e + 1]));
  }
  // An odd last element is stored as a single double. A full-width store at a + N - 1 would spill
  // onto b[0], already written when b follows a directly, and one at b + N - 1 would pass the end
  // of the group.
  if (N % 2 != 0) {
    _mm_store_sd(a + N - 1, x[N - 1]);
    _mm_storeh_pd(b + N - 1, x[N - 1]);
  }
}

// The values of the words a[0 .. N) and b[0 .. N) in the lanes of w.
template <int N>
__attribute__((always_inline)) inline void load_word_pairs(const std::uint32_t* a,
                                                           const std::uint32_t* b, Pair* w) {
  int j = 0;
  for (; j + 4 <= N; j += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
    // Interleaving puts a[j] beside b[j], so each conversion below yields one word of both groups.
    // The conversion is signed, which suits words below 10^9, as they are less than 2^31.
    const __m128i lo = _mm_unpacklo_epi32(x, y), hi = _mm_unpackhi_epi32(x, y);
    w[j] = _mm_cvtepi32_pd(lo);
    w[j + 1] = _mm_cvtepi32_pd(_mm_unpackhi_epi64(lo, lo));
    w[j + 2] = _mm_cvtepi32_pd(hi);
    w[j + 3] = _mm_cvtepi32_pd(_mm_unpackhi_epi64(hi, hi));
  }
  // Loads just two words from each group, so nothing beyond the N words is read; the last loop
  // does the same for a single word.
  for (; j + 2 <= N; j += 2) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + j));
    const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + j));
    const __m128i lo = _mm_unpacklo_epi32(x, y);
    w[j] = _mm_cvtepi32_pd(lo);
    w[j + 1] = _mm_cvtepi32_pd(_mm_unpackhi_epi64(lo, lo));
  }
  for (; j < N; ++j) {
    w[j] = _mm_cvtepi32_pd(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(a[j])),
                                              _mm_cvtsi32_si128(static_cast<int>(b[j]))));
  }
}

// A partial group of r words: the group's elements with zeros for the
// words above r, of which the first elements_for(r, K) are kept.
template <class G>
void split_partial(double* dst, const std::uint32_t* src, Index r) {
  // The zeros stand for the missing high words, so the group arithmetic needs no special case for
  // a short top group.
  double w[G::WORDS] = {}, e[G::ELEMS];
  for (Index j = 0; j < r; ++j) w[j] = word_value(src[j]);
  G::elements(w, e);
  for (Index i = 0; i < elements_for(r, G::K); ++i) dst[i] = e[i];
}

// Whole groups two side by side, then the last odd one and the partial
// group alone.
template <class G>
Index split_words(double* dst, const std::uint32_t* src, Index count) {
  if (count <= 0) return 0;
  // With groups of 4 words, for example, a count of 15 gives 3 whole groups: two go as a pair, one
  // goes alone, and the last 3 words form the partial group.
  const Index groups = count / G::WORDS;
  Index i = 0;
  for (; i + 2 <= groups; i += 2, src += 2 * G::WORDS, dst += 2 * G::ELEMS) {
    Pair w[G::WORDS], e[G::ELEMS];
    load_word_pairs<G::WORDS>(src, src + G::WORDS, w);
    G::elements(w, e);
    store_pairs<G::ELEMS>(e, dst, dst + G::ELEMS);
  }
  if (i < groups) {
    // With r equal to the full group, no word is padded and the whole group is kept.
    split_partial<G>(dst, src, G::WORDS);
    src += G::WORDS;
    dst += G::ELEMS;
  }
  if (count % G::WORDS != 0) split_partial<G>(dst, src, count % G::WORDS);
  return elements_for(count, G::K);
}

}  // namespace

#if VX_64BIT
Index mul_split_2(double* dst, const std::uint32_t* src, Index count) {
  return split_words<Group2>(dst, src, count);
}
#endif
Index mul_split_3(double* dst, const std::uint32_t* src, Index count) {
  return split_words<Group3>(dst, src, count);
}
Index mul_split_4(double* dst, const std::uint32_t* src, Index count) {
  return split_words<Group4>(dst, src, count);
}
Index mul_split_5(double* dst, const std::uint32_t* src, Index count) {
  return split_words<Group5>(dst, src, count);
}
Index mul_split_6(double* dst, const std::uint32_t* src, Index count) {
  return split_words<Group6>(dst, src, count);
}

#if VX_64BIT
// Has a routine for each digit count that mul_digits_for_reals can return, here 2 to 6.
const MulSplitFn FFT_SPLIT_FUNCS[MUL_SPLIT_TABLE_SIZE] = {
    nullptr, nullptr, mul_split_2, mul_split_3, mul_split_4, mul_split_5, mul_split_6,
    nullptr, nullptr, nullptr,     nullptr,     nullptr};
#else
// Starts at 3, the fewest digits per element the plan uses in this build.
const MulSplitFn FFT_SPLIT_FUNCS[MUL_SPLIT_TABLE_SIZE] = {
    nullptr, nullptr, nullptr, mul_split_3, mul_split_4,
    mul_split_5, mul_split_6, nullptr, nullptr, nullptr};
#endif
