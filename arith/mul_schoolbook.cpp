#include "arith/mul_schoolbook.h"

#include <emmintrin.h>

#include "arith/mant_rows.h"
#include "arith/mp_access.h"
#include "platform/mem_ops.h"

namespace {

#if VX_64BIT

constexpr std::uint64_t BASE = 1000000000u;
// Products of two words stay below 2^60: sixteen of them fit 64 bits.
constexpr Index COLUMN_RUN = 16;

// The sum of a[k] * bc[-k] for k in [i, end), at most COLUMN_RUN terms,
// four products at a time in two 64-bit lanes.
inline std::uint64_t column_run(const std::uint32_t* a, const std::uint32_t* bc, Index i,
                                Index end) {
  __m128i acc = _mm_setzero_si128();
  Index k = i;
  for (; k + 4 <= end; k += 4) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bc - k - 3));
    vb = _mm_shuffle_epi32(vb, _MM_SHUFFLE(0, 1, 2, 3));
    acc = _mm_add_epi64(acc, _mm_mul_epu32(va, vb));
    acc = _mm_add_epi64(acc, _mm_mul_epu32(_mm_srli_epi64(va, 32), _mm_srli_epi64(vb, 32)));
  }
  std::uint64_t sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(acc)) +
                      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
  for (; k < end; ++k) sum += static_cast<std::uint64_t>(a[k]) * bc[-k];
  return sum;
}

// Column by column: each product word is the sum of its column's word
// products, reduced by the base once per run of sixteen, so that the
// inner loop only multiplies and adds.
void schoolbook_product(std::uint32_t* p, const std::uint32_t* a, Index la,
                        const std::uint32_t* b, Index lb) {
  std::uint64_t carry = 0;
  for (Index c = 0; c < la + lb - 1; ++c) {
    Index lo = c - lb + 1 > 0 ? c - lb + 1 : 0;
    Index hi = c < la - 1 ? c : la - 1;
    std::uint64_t high = 0, low = carry;
    for (Index i = lo; i <= hi; i += COLUMN_RUN) {
      Index end = i + COLUMN_RUN <= hi + 1 ? i + COLUMN_RUN : hi + 1;
      std::uint64_t sum = column_run(a, b + c, i, end);
      high += sum / BASE;
      low += sum % BASE;
    }
    p[c] = static_cast<std::uint32_t>(low % BASE);
    carry = high + low / BASE;
  }
  p[la + lb - 1] = static_cast<std::uint32_t>(carry);
}

#else

// Rows run along the longer operand: fewer row starts and carries.
void schoolbook_product(std::uint32_t* p, const std::uint32_t* a, Index la,
                        const std::uint32_t* b, Index lb) {
  if (la > lb) {
    schoolbook_product(p, b, lb, a, la);
    return;
  }
  p[lb] = static_cast<std::uint32_t>(mant_words_mul_word(p, b, a[0], lb, 0));
  for (Index i = 1; i < la; ++i) {
    p[i + lb] = static_cast<std::uint32_t>(mant_words_addmul_word(p + i, b, a[i], lb, 0));
  }
}

#endif

}  // namespace

Index mul_schoolbook(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b,
                     Index lb, Index sb, Index* len, Index* start) {
  if (la <= 0 || lb <= 0) {
    if (len) *len = 0;
    if (start) *start = 0;
    return la + lb;
  }
  Index c = la + lb;
  Index cap = static_cast<Index>(mem_block_size(r) / 4);
  MemBlock* pb = cap >= c ? r : mem_block_new(0, 4 * static_cast<UIndex>(c), 4, 0);
  std::uint32_t* p = mem_access_words(pb, c, 0, MEM_ACCESS_RESULT);
  std::uint32_t* wa = mem_access_words(a, la, sa, 0);
  std::uint32_t* wb = mem_access_words(b, lb, sb, 0);
  schoolbook_product(p, wa, la, wb, lb);
  mem_release_words(a, wa);
  mem_release_words(b, wb);
  Index top = p[c - 1] == 0;
  Index keep = cap < limit ? cap : limit;
  Index e = c - keep - top > 0 ? c - keep - top : 0;
  Index l, s;
  mant_words_strip_low(p + e, c - top - e, e, &l, &s);
  if (pb != r) {
    std::uint32_t* q = mem_access_words(r, l, 0, MEM_ACCESS_RESULT);
    mem_copy_small(q, p + s, 4 * static_cast<UIndex>(l));
    mem_release_words(r, q);
    s = 0;
  }
  mem_release_words(pb, p);
  if (pb != r) mem_block_free(pb, 0);
  if (len) *len = l;
  if (start) *start = s;
  return top;
}
