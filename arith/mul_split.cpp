#include "arith/mul_split.h"

#include <emmintrin.h>

#include <cassert>
#include <cmath>

#include "arith/mp_number.h"
#include "platform/mem_ops.h"
#include "platform/sys_thread.h"

namespace {

// Adding 1.5 * 2^52 leaves a double with no fraction bits, so under
// rounding toward zero (x + M) - M is the floor of a non-negative x.
constexpr double M = 6755399441055744.0;

// The reciprocals are literals: computed at run time under rounding toward
// zero they would come out one unit low. 0.1 to 0.00001 lie slightly above
// the exact values, 0.000001 slightly below.
constexpr double P1 = 10.0, P2 = 100.0, P3 = 1000.0, P4 = 10000.0, P5 = 100000.0,
                 P6 = 1000000.0, P7 = 10000000.0, P8 = 100000000.0;
constexpr double R1 = 0.1, R2 = 0.01, R3 = 0.001, R4 = 0.0001, R5 = 0.00001, R6 = 0.000001;

// Two independent groups or carry chains side by side, one in each lane.
// The digit arithmetic below is written once for double and for Pair, so
// every lane goes through exactly the operations, in the same order, of
// the scalar code, and gives the same values.
typedef double Pair __attribute__((vector_size(16)));

template <class T>
inline T quot(T v, double r) {
  return (v * r + M) - M;
}
template <class T>
inline T rest(T v, T q, double p) {
  return (v - q * p + M) - M;
}

// q = floor(v / p), returns v - q * p.
template <class T>
inline T extract(T v, double p, double r, T& q) {
  q = quot(v, r);
  return rest(v, q, p);
}

// For an integer v below 2^32 in magnitude: q and v - q * p are integers,
// and v - q * p is exact, so adding and subtracting M as rest does would
// leave it unchanged.
template <class T>
inline T extract_int(T v, double p, double r, T& q) {
  q = quot(v, r);
  return v - q * p;
}

// Words are below 10^9, so the signed conversions are exact and cheaper
// than the unsigned ones in the 32-bit build.
inline double word_value(std::uint32_t w) { return static_cast<double>(static_cast<std::int32_t>(w)); }
inline std::uint32_t to_word(double d) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(d));
}

inline double widest(double worst, double e) { return std::fmax(worst, std::fabs(e)); }
inline Pair widest(Pair worst, Pair e) {
  return _mm_max_pd(worst, _mm_andnot_pd(_mm_set1_pd(-0.0), e));
}
inline double widest_lane(Pair worst) {
  return std::fmax(worst[0], worst[1]);
}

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

inline Index elements_for(Index count, int k) { return (9 * count + k - 1) / k; }

// The lanes of x[0 .. N) to a[0 .. N) and b[0 .. N).
template <int N>
__attribute__((always_inline)) inline void store_pairs(const Pair* x, double* a, double* b) {
  for (int e = 0; e + 2 <= N; e += 2) {
    _mm_storeu_pd(a + e, _mm_unpacklo_pd(x[e], x[e + 1]));
    _mm_storeu_pd(b + e, _mm_unpackhi_pd(x[e], x[e + 1]));
  }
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
    const __m128i lo = _mm_unpacklo_epi32(x, y), hi = _mm_unpackhi_epi32(x, y);
    w[j] = _mm_cvtepi32_pd(lo);
    w[j + 1] = _mm_cvtepi32_pd(_mm_unpackhi_epi64(lo, lo));
    w[j + 2] = _mm_cvtepi32_pd(hi);
    w[j + 3] = _mm_cvtepi32_pd(_mm_unpackhi_epi64(hi, hi));
  }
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

// The word values in the lanes of w[0 .. N) as words to a[0 .. N) and
// b[0 .. N), converted as to_word does.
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
    a[j] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(x));
    b[j] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(x, 32)));
  }
}

// G: the group of one element size: ELEMS elements make WORDS words.
// G::elements splits word values into the group's elements; G::words
// builds word values from the group's digit values.
#if VX_64BIT
// A pair of words gives nine elements; element 4 joins the top digit of
// the first word with the lowest digit of the second.
struct Group2 {
  static constexpr int ELEMS = 9, WORDS = 2;
  static constexpr double P = P2, R = R2;
  template <class T>
  static inline void elements(const T* w, T* e) {
    T q0, q1, q2, t, u, u1, u2;
    e[0] = extract_int(w[0], P2, R2, q0);
    e[1] = extract_int(q0, P2, R2, q1);
    e[2] = extract_int(q1, P2, R2, q2);
    e[3] = extract_int(q2, P2, R2, t);
    T low = extract_int(w[1], P1, R1, u);
    e[5] = extract_int(u, P2, R2, u1);
    e[6] = extract_int(u1, P2, R2, u2);
    e[7] = extract_int(u2, P2, R2, e[8]);
    e[4] = t + P1 * low;
  }
  template <class T>
  static inline void words(const T* d, T* w) {
    T h;
    T l = extract(d[4], P1, R1, h);
    w[0] = d[0] + P2 * d[1] + P4 * d[2] + P6 * d[3] + P8 * l;
    w[1] = h + P1 * d[5] + P3 * d[6] + P5 * d[7] + P7 * d[8];
  }
};
#endif

struct Group3 {
  static constexpr int ELEMS = 3, WORDS = 1;
  static constexpr double P = P3, R = R3;
  template <class T>
  static inline void elements(const T* w, T* e) {
    T q;
    e[0] = extract_int(w[0], P3, R3, q);
    e[1] = extract_int(q, P3, R3, e[2]);
  }
  template <class T>
  static inline void words(const T* d, T* w) {
    w[0] = d[0] + P3 * (d[1] + P3 * d[2]);
  }
};

// Four words give nine elements; elements 2, 4 and 6 straddle words.
struct Group4 {
  static constexpr int ELEMS = 9, WORDS = 4;
  static constexpr double P = P4, R = R4;
  template <class T>
  static inline void elements(const T* w, T* e) {
    T q, t0, t1, t2, a, b, c;
    e[0] = extract_int(w[0], P4, R4, q);
    e[1] = extract_int(q, P4, R4, t0);
    T l1 = extract_int(w[1], P3, R3, a);
    e[2] = t0 + P1 * l1;
    e[3] = extract_int(a, P4, R4, t1);
    T l2 = extract_int(w[2], P2, R2, b);
    e[4] = t1 + P2 * l2;
    e[5] = extract_int(b, P4, R4, t2);
    T l3 = extract_int(w[3], P1, R1, c);
    e[6] = t2 + P3 * l3;
    e[7] = extract_int(c, P4, R4, e[8]);
  }
  template <class T>
  static inline void words(const T* d, T* w) {
    T h2, h4, h6;
    T l2 = extract(d[2], P1, R1, h2);
    T l4 = extract(d[4], P2, R2, h4);
    T l6 = extract(d[6], P3, R3, h6);
    w[0] = d[0] + P4 * d[1] + P8 * l2;
    w[1] = h2 + P3 * d[3] + P7 * l4;
    w[2] = h4 + P2 * d[5] + P6 * l6;
    w[3] = h6 + P1 * d[7] + P5 * d[8];
  }
};

// Five words give nine elements; elements 1, 3, 5 and 7 straddle words.
struct Group5 {
  static constexpr int ELEMS = 9, WORDS = 5;
  static constexpr double P = P5, R = R5;
  template <class T>
  static inline void elements(const T* w, T* e) {
    T t0, t1, t2, t3, a, b, c;
    e[0] = extract_int(w[0], P5, R5, t0);
    T l1 = extract_int(w[1], P1, R1, a);
    e[1] = t0 + P4 * l1;
    e[2] = extract_int(a, P5, R5, t1);
    T l2 = extract_int(w[2], P2, R2, b);
    e[3] = t1 + P3 * l2;
    e[4] = extract_int(b, P5, R5, t2);
    T l3 = extract_int(w[3], P3, R3, c);
    e[5] = t2 + P2 * l3;
    e[6] = extract_int(c, P5, R5, t3);
    T l4 = extract_int(w[4], P4, R4, e[8]);
    e[7] = t3 + P1 * l4;
  }
  template <class T>
  static inline void words(const T* d, T* w) {
    T h1, h3, h5, h7;
    T l1 = extract(d[1], P4, R4, h1);
    T l3 = extract(d[3], P3, R3, h3);
    T l5 = extract(d[5], P2, R2, h5);
    T l7 = extract(d[7], P1, R1, h7);
    w[0] = d[0] + P5 * l1;
    w[1] = h1 + P1 * d[2] + P6 * l3;
    w[2] = h3 + P2 * d[4] + P7 * l5;
    w[3] = h5 + P3 * d[6] + P8 * l7;
    w[4] = h7 + P4 * d[8];
  }
};

// Two words give three elements; element 1 joins the top three digits of
// the first word with the low three digits of the second.
struct Group6 {
  static constexpr int ELEMS = 3, WORDS = 2;
  static constexpr double P = P6, R = R6;
  template <class T>
  static inline void elements(const T* w, T* e) {
    T t;
    e[0] = extract_int(w[0], P6, R6, t);
    T l = extract_int(w[1], P3, R3, e[2]);
    e[1] = t + P3 * l;
  }
  template <class T>
  static inline void words(const T* d, T* w) {
    T h;
    T l = extract(d[1], P3, R3, h);
    w[0] = d[0] + P6 * l;
    w[1] = h + P3 * d[2];
  }
};

// Splits whole groups, two side by side, the last odd one alone; returns
// the elements written.
template <class G>
Index split_groups(double* dst, const std::uint32_t* src, Index groups) {
  Index i = 0;
  for (; i + 2 <= groups; i += 2, src += 2 * G::WORDS, dst += 2 * G::ELEMS) {
    Pair w[G::WORDS], e[G::ELEMS];
    load_word_pairs<G::WORDS>(src, src + G::WORDS, w);
    G::elements(w, e);
    store_pairs<G::ELEMS>(e, dst, dst + G::ELEMS);
  }
  if (i < groups) {
    double w[G::WORDS];
    for (int j = 0; j < G::WORDS; ++j) w[j] = word_value(src[j]);
    G::elements(w, dst);
  }
  return groups * G::ELEMS;
}

// The carry makes a merge one long chain of dependent additions and
// multiplications. A long merge is cut into segments that run side by
// side as independent chains, each but the first starting from carry 0,
// two chains to a register. Each segment is then run again from its start
// with its true incoming carry until both runs hold the same carry; from
// there on the first run was right. Every element sees exactly the
// operations of a single chain. The replay rarely takes more than a group
// or two. Measured per element: eight chains in four registers are twice
// as fast as four scalar ones from a few thousand words on (six chains are
// slower, twelve no faster: the additions are then the limit); two chains
// in one register beat a single scalar one from 8 groups; in short
// products eight beat two from about 64.
constexpr int MERGE_CHAINS = 8;
constexpr Index MERGE_CHAIN_MIN_GROUPS = 64;
constexpr Index MERGE_PAIR_MIN_GROUPS = 8;

template <class G>
inline void merge_one_group(Merger<double>* m, const double* src, std::uint32_t* dst) {
  double d[G::ELEMS], w[G::WORDS];
  for (int e = 0; e < G::ELEMS; ++e) d[e] = m->digit(src[e], G::P, G::R);
  G::words(d, w);
  for (int j = 0; j < G::WORDS; ++j) dst[j] = to_word(w[j]);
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
      const Pair x = _mm_loadh_pd(_mm_load_sd(src[2 * p] + e), src[2 * p + 1] + e);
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

bool overlapping(const void* a, Index a_bytes, const void* b, Index b_bytes) {
  auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
  return x < y + static_cast<std::uintptr_t>(b_bytes) &&
         y < x + static_cast<std::uintptr_t>(a_bytes);
}

// Adds carry to the words p[0 .. count); returns what passes the top.
std::uint64_t add_carry(std::uint32_t* p, Index count, std::uint64_t carry) {
  const auto base = static_cast<std::uint64_t>(MP_BASE);
  for (Index i = 0; carry != 0 && i < count; ++i) {
    const std::uint64_t t = p[i] + carry;
    p[i] = static_cast<std::uint32_t>(t % base);
    carry = t / base;
  }
  return carry;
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
    over += add_carry(dst + first, words - first, static_cast<std::uint64_t>(carry[c - 1]));
  }
  m->carry = carry[C - 1] + static_cast<double>(over);
}

template <class G, int C>
void merge_chains(Merger<double>* m, const double* src, std::uint32_t* dst, Index groups) {
  if (overlapping(src, 8 * groups * G::ELEMS, dst, 4 * groups * G::WORDS)) {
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

}  // namespace

#if VX_64BIT
Index mul_split_2(double* dst, const std::uint32_t* src, Index count) {
  if (count <= 0) return 0;
  Index pairs = count / 2;
  dst += split_groups<Group2>(dst, src, pairs);
  src += 2 * pairs;
  if (count & 1) {
    double q0, q1, q2, t;
    dst[0] = extract_int(word_value(src[0]), P2, R2, q0);
    dst[1] = extract_int(q0, P2, R2, q1);
    dst[2] = extract_int(q1, P2, R2, q2);
    dst[3] = extract_int(q2, P2, R2, t);
    dst[4] = t;
  }
  return elements_for(count, 2);
}

Index mul_merge_2(const double* src, std::uint32_t* dst, Index count) {
  if (count <= 0) return 0;
  Merger<double> m;
  Index pairs = count / 2;
  merge_groups<Group2>(&m, src, dst, pairs);
  src += 9 * pairs;
  dst += 2 * pairs;
  if (count & 1) {
    double d0 = m.digit(src[0], P2, R2);
    double d1 = m.digit(src[1], P2, R2);
    double d2 = m.digit(src[2], P2, R2);
    double d3 = m.digit(src[3], P2, R2);
    double d4 = m.digit(src[4], P2, R2);
    double h;
    double l = extract(d4, P1, R1, h);
    dst[0] = to_word(d0 + P2 * d1 + P4 * d2 + P6 * d3 + P8 * l);
  }
  m.check();
  return elements_for(count, 2);
}
#endif

Index mul_split_3(double* dst, const std::uint32_t* src, Index count) {
  if (count <= 0) return 0;
  return split_groups<Group3>(dst, src, count);
}

Index mul_merge_3(const double* src, std::uint32_t* dst, Index count) {
  if (count <= 0) return 0;
  Merger<double> m;
  merge_groups<Group3>(&m, src, dst, count);
  m.check();
  return 3 * count;
}

Index mul_split_4(double* dst, const std::uint32_t* src, Index count) {
  if (count <= 0) return 0;
  Index groups = count / 4, r = count % 4;
  dst += split_groups<Group4>(dst, src, groups);
  src += 4 * groups;
  if (r > 0) {
    double q, t, a;
    dst[0] = extract_int(word_value(src[0]), P4, R4, q);
    dst[1] = extract_int(q, P4, R4, t);
    if (r == 1) {
      dst[2] = t;
    } else {
      double l1 = extract_int(word_value(src[1]), P3, R3, a);
      dst[2] = t + P1 * l1;
      dst[3] = extract_int(a, P4, R4, t);
      if (r == 2) {
        dst[4] = t;
      } else {
        double l2 = extract_int(word_value(src[2]), P2, R2, a);
        dst[4] = t + P2 * l2;
        dst[5] = extract_int(a, P4, R4, t);
        dst[6] = t;
      }
    }
  }
  return elements_for(count, 4);
}

Index mul_merge_4(const double* src, std::uint32_t* dst, Index count) {
  if (count <= 0) return 0;
  Merger<double> m;
  Index groups = count / 4, r = count % 4;
  merge_groups<Group4>(&m, src, dst, groups);
  src += 9 * groups;
  dst += 4 * groups;
  if (r > 0) {
    double d0 = m.digit(src[0], P4, R4);
    double d1 = m.digit(src[1], P4, R4);
    double d2 = m.digit(src[2], P4, R4);
    double h2;
    double l2 = extract(d2, P1, R1, h2);
    dst[0] = to_word(d0 + P4 * d1 + P8 * l2);
    if (r >= 2) {
      double d3 = m.digit(src[3], P4, R4);
      double d4 = m.digit(src[4], P4, R4);
      double h4;
      double l4 = extract(d4, P2, R2, h4);
      dst[1] = to_word(h2 + P3 * d3 + P7 * l4);
      if (r == 3) {
        double d5 = m.digit(src[5], P4, R4);
        double d6 = m.digit(src[6], P4, R4);
        double h6;
        double l6 = extract(d6, P3, R3, h6);
        dst[2] = to_word(h4 + P2 * d5 + P6 * l6);
      }
    }
  }
  m.check();
  return elements_for(count, 4);
}

Index mul_split_5(double* dst, const std::uint32_t* src, Index count) {
  if (count <= 0) return 0;
  Index groups = count / 5, r = count % 5;
  dst += split_groups<Group5>(dst, src, groups);
  src += 5 * groups;
  if (r > 0) {
    double t, a;
    dst[0] = extract_int(word_value(src[0]), P5, R5, t);
    static const double POW[4] = {P1, P2, P3, P4};
    static const double REC[4] = {R1, R2, R3, R4};
    static const double SCALE[4] = {P4, P3, P2, P1};
    for (Index j = 1; j < r; ++j) {
      double l = extract_int(word_value(src[j]), POW[j - 1], REC[j - 1], a);
      dst[2 * j - 1] = t + SCALE[j - 1] * l;
      dst[2 * j] = extract_int(a, P5, R5, t);
    }
    dst[2 * r - 1] = t;
  }
  return elements_for(count, 5);
}

Index mul_merge_5(const double* src, std::uint32_t* dst, Index count) {
  if (count <= 0) return 0;
  Merger<double> m;
  Index groups = count / 5, r = count % 5;
  merge_groups<Group5>(&m, src, dst, groups);
  src += 9 * groups;
  dst += 5 * groups;
  if (r > 0) {
    // Word j of a partial group: the high part of element 2j - 1 left over
    // from the word below, element 2j, and the low part of element 2j + 1.
    static const double LOW_POW[4] = {P4, P3, P2, P1};
    static const double LOW_REC[4] = {R4, R3, R2, R1};
    static const double MID_SCALE[4] = {1.0, P1, P2, P3};
    static const double TOP_SCALE[4] = {P5, P6, P7, P8};
    double high = 0.0;
    for (Index j = 0; j < r; ++j) {
      double mid = m.digit(src[2 * j], P5, R5);
      double straddle = m.digit(src[2 * j + 1], P5, R5);
      double h;
      double l = extract(straddle, LOW_POW[j], LOW_REC[j], h);
      dst[j] = to_word(high + MID_SCALE[j] * mid + TOP_SCALE[j] * l);
      high = h;
    }
  }
  m.check();
  return elements_for(count, 5);
}

Index mul_split_6(double* dst, const std::uint32_t* src, Index count) {
  if (count <= 0) return 0;
  Index pairs = count / 2;
  dst += split_groups<Group6>(dst, src, pairs);
  src += 2 * pairs;
  if (count & 1) {
    double t;
    dst[0] = extract_int(word_value(src[0]), P6, R6, t);
    dst[1] = t;
  }
  return elements_for(count, 6);
}

Index mul_merge_6(const double* src, std::uint32_t* dst, Index count) {
  if (count <= 0) return 0;
  Merger<double> m;
  Index pairs = count / 2;
  merge_groups<Group6>(&m, src, dst, pairs);
  src += 3 * pairs;
  dst += 2 * pairs;
  if (count & 1) {
    double d0 = m.digit(src[0], P6, R6);
    double d1 = m.digit(src[1], P6, R6);
    double h;
    double l = extract(d1, P3, R3, h);
    dst[0] = to_word(d0 + P6 * l);
  }
  m.check();
  return elements_for(count, 6);
}

namespace {

struct MergeJob {
  MulMergeLowFn merge;
  const double* src;
  std::uint32_t* dst;
  Index count;
  std::uint64_t carry;
};

int merge_worker(void* arg) {
  MergeJob& j = *static_cast<MergeJob*>(arg);
  j.carry = j.merge(j.src, j.dst, j.count);
  return 0;
}

}  // namespace

// Within the margin every digit step of a merge is exact, so the halves
// give the words of one chain: the carry only passes on through a run of
// words 999999999. Merged in place, the high half's words would land on
// doubles the worker still reads: they go over the high half's own doubles
// first, behind its reads, and move down after the join.
void mul_merge_halves(int digits, double* src, std::uint32_t* dst, Index count, bool two) {
  const MulMergeFn merge = FFT_MERGE_FUNCS[digits];
  const Index cut = count / 2 / MUL_CUT_WORDS * MUL_CUT_WORDS;
  if (!two || cut == 0) {
    merge(src, dst, count);
    return;
  }
  double* high_src = src + 9 * cut / digits;
  std::uint32_t* high_dst = dst + cut;
  if (overlapping(high_dst, 4 * (count - cut), src, 8 * (high_src - src)))
    high_dst = reinterpret_cast<std::uint32_t*>(high_src);
  MergeJob low = {FFT_MERGE_LOW_FUNCS[digits], src, dst, cut, 0};
  SysThread* worker = sys_thread_start(merge_worker, &low);
  merge(high_src, high_dst, count - cut);
  sys_thread_finish(worker, merge_worker, &low);
  if (high_dst != dst + cut) mem_copy(dst + cut, high_dst, 4 * static_cast<UIndex>(count - cut));
  add_carry(dst + cut, count - cut, low.carry);
}

double mul_round_error(const double* src, Index n) {
  double worst = 0.0;
  for (Index i = 0; i < n; ++i) worst = std::fmax(worst, std::fabs(src[i] - std::round(src[i])));
  return worst;
}

namespace {

template <class G>
std::uint64_t merge_low(const double* src, std::uint32_t* dst, Index count) {
  Merger<double> m;
  merge_groups<G>(&m, src, dst, count / G::WORDS);
  m.check();
  return static_cast<std::uint64_t>(m.carry);
}

}  // namespace

#if VX_64BIT
const MulSplitFn FFT_SPLIT_FUNCS[MUL_SPLIT_TABLE_SIZE] = {
    nullptr, nullptr, mul_split_2, mul_split_3, mul_split_4, mul_split_5, mul_split_6,
    nullptr, nullptr, nullptr,     nullptr,     nullptr};
const MulMergeFn FFT_MERGE_FUNCS[MUL_SPLIT_TABLE_SIZE] = {
    nullptr, nullptr, mul_merge_2, mul_merge_3, mul_merge_4, mul_merge_5, mul_merge_6,
    nullptr, nullptr, nullptr,     nullptr,     nullptr};
const MulMergeLowFn FFT_MERGE_LOW_FUNCS[MUL_SPLIT_TABLE_SIZE] = {
    nullptr,
    nullptr,
    merge_low<Group2>,
    merge_low<Group3>,
    merge_low<Group4>,
    merge_low<Group5>,
    merge_low<Group6>,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};
#else
const MulSplitFn FFT_SPLIT_FUNCS[MUL_SPLIT_TABLE_SIZE] = {
    nullptr, nullptr, nullptr, mul_split_3, mul_split_4,
    mul_split_5, mul_split_6, nullptr, nullptr, nullptr};
const MulMergeFn FFT_MERGE_FUNCS[MUL_SPLIT_TABLE_SIZE] = {
    nullptr, nullptr, nullptr, mul_merge_3, mul_merge_4,
    mul_merge_5, mul_merge_6, nullptr, nullptr, nullptr};
const MulMergeLowFn FFT_MERGE_LOW_FUNCS[MUL_SPLIT_TABLE_SIZE] = {
    nullptr, nullptr, nullptr, merge_low<Group3>, merge_low<Group4>,
    merge_low<Group5>, merge_low<Group6>, nullptr, nullptr, nullptr};
#endif
