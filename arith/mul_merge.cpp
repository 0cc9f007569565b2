#include "arith/mul_merge.h"

#include <emmintrin.h>

#include <cassert>
#include <cmath>

#include "arith/mant_rows.h"
#include "arith/mul_digit_groups.h"
#include "platform/mem_ops.h"

namespace {

using namespace mul_groups;

inline double widest(double worst, double e) { return std::fmax(worst, std::fabs(e)); }
inline Pair widest(Pair worst, Pair e) {
  return _mm_max_pd(worst, _mm_andnot_pd(_mm_set1_pd(-0.0), e));
}
inline double widest_lane(Pair worst) { return std::fmax(worst[0], worst[1]); }

// One merge step: rounds x with the incoming carry to the nearest integer
// and splits it into the digit value below p and the outgoing carry.
template <class T>
struct Merger {
  T carry{};
  T worst{};

  inline T digit(T x, double p, double r) {
    T v = x + 0.5 + carry;
    T q = quot(v, r);
    T f = v - q * p;
    T d = (f + M) - M;
#ifndef NDEBUG
    worst = widest(worst, f - d - 0.5);
#endif
    carry = q;
    return d;
  }

  inline void check() const { assert(worst <= MUL_ROUND_MARGIN); }
};

// a with lane i taken from b.
inline Merger<Pair> merged_lane(Merger<Pair> a, const Merger<Pair>& b, int i) {
  a.carry[i] = b.carry[i];
  a.worst[i] = b.worst[i];
  return a;
}

// The word values in the lanes of w[0 .. N) as words to a[0 .. N) and
// b[0 .. N), converted as to_word does. The vector stores may alias the
// doubles below them, as store_word does.
template <int N>
__attribute__((always_inline)) inline void store_words(const Pair* w, std::uint32_t* a,
                                                       std::uint32_t* b) {
  int j = 0;
  for (; j + 4 <= N; j += 4) {
    const __m128i lo = _mm_unpacklo_epi32(_mm_cvttpd_epi32(w[j]), _mm_cvttpd_epi32(w[j + 1]));
    const __m128i hi = _mm_unpacklo_epi32(_mm_cvttpd_epi32(w[j + 2]), _mm_cvttpd_epi32(w[j + 3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + j), _mm_unpacklo_epi64(lo, hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + j), _mm_unpackhi_epi64(lo, hi));
  }
  for (; j + 2 <= N; j += 2) {
    const __m128i lo = _mm_unpacklo_epi32(_mm_cvttpd_epi32(w[j]), _mm_cvttpd_epi32(w[j + 1]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a + j), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(b + j), _mm_unpackhi_epi64(lo, lo));
  }
  for (; j < N; ++j) {
    const __m128i x = _mm_cvttpd_epi32(w[j]);
    store_word(a + j, static_cast<std::uint32_t>(_mm_cvtsi128_si32(x)));
    store_word(b + j, static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(x, 32))));
  }
}

// The carry makes a merge one long chain of dependent additions and
// multiplications. A long merge is cut into segments that run side by
// side as independent chains, each but the first starting from carry 0,
// two chains to a register. Each segment is then run again from its start
// with its true incoming carry until both runs hold the same carry; from
// there on the first run was right. Every element sees exactly the
// operations of a single chain. The replay rarely takes more than a group
// or two. Measured per element: eight chains in four registers are twice
// as fast as one and beat four from about 32 groups; two chains in one
// register beat a single scalar one from 8 groups; in short products
// eight beat two from about 64.
constexpr int MERGE_CHAINS = 8;
constexpr Index MERGE_CHAIN_MIN_GROUPS = 64;
constexpr Index MERGE_PAIR_MIN_GROUPS = 8;

// The words of the first elements_for(r, K) elements at src, of which
// the first r are stored: a whole group for r = WORDS, else the partial
// group at the top of a merge, whose further elements count as zeros.
template <class G>
inline void merge_one_group(Merger<double>* m, const double* src, std::uint32_t* dst,
                            Index r = G::WORDS) {
  double d[G::ELEMS] = {}, w[G::WORDS];
  const Index n = r == G::WORDS ? G::ELEMS : elements_for(r, G::K);
  for (Index e = 0; e < n; ++e) d[e] = m->digit(load_output(src + e), G::P, G::R);
  G::words(d, w);
  for (Index j = 0; j < r; ++j) store_word(dst + j, to_word(w[j]));
}

template <class G>
void merge_one_chain(Merger<double>* m, const double* src, std::uint32_t* dst, Index groups) {
  for (Index i = 0; i < groups; ++i, src += G::ELEMS, dst += G::WORDS)
    merge_one_group<G>(m, src, dst);
}

// One group of each of 2 * C chains, chains 2p and 2p + 1 in the lanes of
// m[p], reading src[2p] and src[2p + 1], writing dst[2p] and dst[2p + 1].
template <class G, int C>
__attribute__((always_inline)) inline void merge_pairs(Merger<Pair>* m, const double* const* src,
                                                       std::uint32_t* const* dst) {
  Pair d[C][G::ELEMS];
#pragma GCC unroll 9
  for (int e = 0; e < G::ELEMS; ++e) {
#pragma GCC unroll 4
    for (int p = 0; p < C; ++p) {
      const Pair x = {load_output(src[2 * p] + e), load_output(src[2 * p + 1] + e)};
      d[p][e] = m[p].digit(x, G::P, G::R);
    }
  }
#pragma GCC unroll 4
  for (int p = 0; p < C; ++p) {
    Pair w[G::WORDS];
    G::words(d[p], w);
    store_words<G::WORDS>(w, dst[2 * p], dst[2 * p + 1]);
  }
}

// Runs a segment again with its true carry (lane 0) beside a run from
// carry 0 (lane 1, a replay of the first run) until the carries agree;
// returns the carry out of the segment.
template <class G>
double merge_fix_segment(double* worst, const double* src, std::uint32_t* dst, Index groups,
                         double carry_in, double first_carry_out) {
  Merger<Pair> m;
  m.carry = Pair{carry_in, 0.0};
  std::uint32_t scratch[G::WORDS];
  for (Index i = 0; i < groups && m.carry[0] != m.carry[1]; ++i) {
    const double* s[2] = {src + i * G::ELEMS, src + i * G::ELEMS};
    std::uint32_t* d[2] = {dst + i * G::WORDS, scratch};
    merge_pairs<G, 1>(&m, s, d);
  }
  *worst = std::fmax(*worst, widest_lane(m.worst));
  return m.carry[0] == m.carry[1] ? first_carry_out : m.carry[0];
}

// Chain c merges len groups, one more for c below extra, from segment_start.
inline Index segment_start(int c, Index len, Index extra) {
  return c * len + (c < extra ? c : extra);
}
inline Index segment_length(int c, Index len, Index extra) { return len + (c < extra ? 1 : 0); }

// Runs the chains side by side, chain 0 from carry_in and the others from
// 0; leaves the carry out of each chain in carry. The chains without a
// group in the last step run chain 0's group into scratch, and what they
// did there is dropped.
template <class G, int C>
void run_chains(double carry_in, const double** s, std::uint32_t** d, Index len, Index extra,
                double* carry, double* worst) {
  Merger<Pair> m[C / 2];
  m[0].carry = Pair{carry_in, 0.0};
  for (Index i = 0; i < len; ++i) {
    merge_pairs<G, C / 2>(m, s, d);
    for (int c = 0; c < C; ++c) {
      s[c] += G::ELEMS;
      d[c] += G::WORDS;
    }
  }
  if (extra > 0) {
    Merger<Pair> kept[C / 2];
    std::uint32_t scratch[C][G::WORDS];
    for (int p = 0; p < C / 2; ++p) kept[p] = m[p];
    for (int c = extra; c < C; ++c) {
      s[c] = s[0];
      d[c] = scratch[c];
    }
    merge_pairs<G, C / 2>(m, s, d);
    for (int c = extra; c < C; ++c) m[c / 2] = merged_lane(m[c / 2], kept[c / 2], c % 2);
  }
  for (int p = 0; p < C / 2; ++p) {
    carry[2 * p] = m[p].carry[0];
    carry[2 * p + 1] = m[p].carry[1];
    *worst = std::fmax(*worst, widest_lane(m[p].worst));
  }
}

// A merge in place (the words written below the doubles still to be read)
// would let a later segment overwrite an earlier one's input: there each
// segment but the first writes its words over its own doubles, behind its
// reads, and they move down once all are merged. With those doubles gone
// there is no replay; the carry out of each segment is added to the words
// above it instead. Within the margin every digit step is exact, so a
// segment from carry 0 plus its true carry gives the words of one chain.
template <class G, int C>
void merge_groups_in_place(Merger<double>* m, const double* src, std::uint32_t* dst,
                           Index groups) {
  const Index len = groups / C, extra = groups % C;
  const double* s[C];
  std::uint32_t* d[C];
  std::uint32_t* staged[C];
  for (int c = 0; c < C; ++c) {
    s[c] = src + segment_start(c, len, extra) * G::ELEMS;
    d[c] = c == 0 ? dst : reinterpret_cast<std::uint32_t*>(const_cast<double*>(s[c]));
    staged[c] = d[c];
  }
  double carry[C];
  run_chains<G, C>(m->carry, s, d, len, extra, carry, &m->worst);
  const Index words = groups * G::WORDS;
  for (int c = 1; c < C; ++c) {
    mem_copy_small(dst + segment_start(c, len, extra) * G::WORDS, staged[c],
                   4 * static_cast<UIndex>(segment_length(c, len, extra) * G::WORDS));
  }
  std::uint64_t over = 0;
  for (int c = 1; c < C; ++c) {
    const Index first = segment_start(c, len, extra) * G::WORDS;
    over += mant_words_add_carry(dst + first, words - first,
                                 static_cast<std::uint64_t>(carry[c - 1]));
  }
  m->carry = carry[C - 1] + static_cast<double>(over);
}

template <class G, int C>
void merge_chains(Merger<double>* m, const double* src, std::uint32_t* dst, Index groups) {
  if (mul_overlapping(src, 8 * groups * G::ELEMS, dst, 4 * groups * G::WORDS)) {
    merge_groups_in_place<G, C>(m, src, dst, groups);
    return;
  }
  const Index len = groups / C, extra = groups % C;
  const double* s[C];
  std::uint32_t* d[C];
  for (int c = 0; c < C; ++c) {
    s[c] = src + segment_start(c, len, extra) * G::ELEMS;
    d[c] = dst + segment_start(c, len, extra) * G::WORDS;
  }
  double carry[C];
  run_chains<G, C>(m->carry, s, d, len, extra, carry, &m->worst);
  double c_in = carry[0];
  for (int c = 1; c < C; ++c) {
    const Index first = segment_start(c, len, extra);
    c_in = merge_fix_segment<G>(&m->worst, src + first * G::ELEMS, dst + first * G::WORDS,
                                segment_length(c, len, extra), c_in, carry[c]);
  }
  m->carry = c_in;
}

// Merges whole groups with the carry in m and leaves the carry out in m.
template <class G>
void merge_groups(Merger<double>* m, const double* src, std::uint32_t* dst, Index groups) {
  if (groups >= MERGE_CHAIN_MIN_GROUPS)
    merge_chains<G, MERGE_CHAINS>(m, src, dst, groups);
  else if (groups >= MERGE_PAIR_MIN_GROUPS)
    merge_chains<G, 2>(m, src, dst, groups);
  else
    merge_one_chain<G>(m, src, dst, groups);
}

template <class G>
Index merge_words(const double* src, std::uint32_t* dst, Index count) {
  if (count <= 0) return 0;
  Merger<double> m;
  const Index groups = count / G::WORDS;
  merge_groups<G>(&m, src, dst, groups);
  if (count % G::WORDS != 0)
    merge_one_group<G>(&m, src + groups * G::ELEMS, dst + groups * G::WORDS, count % G::WORDS);
  m.check();
  return elements_for(count, G::K);
}

template <class G>
std::uint64_t merge_low(const double* src, std::uint32_t* dst, Index count) {
  Merger<double> m;
  merge_groups<G>(&m, src, dst, count / G::WORDS);
  m.check();
  return static_cast<std::uint64_t>(m.carry);
}

}  // namespace

bool mul_overlapping(const void* a, Index a_bytes, const void* b, Index b_bytes) {
  auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
  return x < y + static_cast<std::uintptr_t>(b_bytes) &&
         y < x + static_cast<std::uintptr_t>(a_bytes);
}

#if VX_64BIT
Index mul_merge_2(const double* src, std::uint32_t* dst, Index count) {
  return merge_words<Group2>(src, dst, count);
}
#endif
Index mul_merge_3(const double* src, std::uint32_t* dst, Index count) {
  return merge_words<Group3>(src, dst, count);
}
Index mul_merge_4(const double* src, std::uint32_t* dst, Index count) {
  return merge_words<Group4>(src, dst, count);
}
Index mul_merge_5(const double* src, std::uint32_t* dst, Index count) {
  return merge_words<Group5>(src, dst, count);
}
Index mul_merge_6(const double* src, std::uint32_t* dst, Index count) {
  return merge_words<Group6>(src, dst, count);
}

double mul_round_error(const double* src, Index n) {
  double worst = 0.0;
  for (Index i = 0; i < n; ++i) worst = std::fmax(worst, std::fabs(src[i] - std::round(src[i])));
  return worst;
}

#if VX_64BIT
const MulMergeFn FFT_MERGE_FUNCS[MUL_SPLIT_TABLE_SIZE] = {
    nullptr, nullptr, mul_merge_2, mul_merge_3, mul_merge_4, mul_merge_5, mul_merge_6,
    nullptr, nullptr, nullptr,     nullptr,     nullptr};
const MulMergeLowFn FFT_MERGE_LOW_FUNCS[MUL_SPLIT_TABLE_SIZE] = {
    nullptr,           nullptr,           merge_low<Group2>, merge_low<Group3>,
    merge_low<Group4>, merge_low<Group5>, merge_low<Group6>, nullptr,
    nullptr,           nullptr,           nullptr,           nullptr};
#else
const MulMergeFn FFT_MERGE_FUNCS[MUL_SPLIT_TABLE_SIZE] = {
    nullptr, nullptr, nullptr, mul_merge_3, mul_merge_4,
    mul_merge_5, mul_merge_6, nullptr, nullptr, nullptr};
const MulMergeLowFn FFT_MERGE_LOW_FUNCS[MUL_SPLIT_TABLE_SIZE] = {
    nullptr, nullptr, nullptr, merge_low<Group3>, merge_low<Group4>,
    merge_low<Group5>, merge_low<Group6>, nullptr, nullptr, nullptr};
#endif
