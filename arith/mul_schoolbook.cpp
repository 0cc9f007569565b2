#include "arith/mul_schoolbook.h"

#include "arith/mant_rows.h"
#include "arith/mp_access.h"
#include "platform/mem_ops.h"

namespace {

// Rows run along the longer operand: fewer row starts and carries.
void schoolbook_rows(std::uint32_t* p, const std::uint32_t* a, Index la, const std::uint32_t* b,
                     Index lb) {
  if (la > lb) {
    schoolbook_rows(p, b, lb, a, la);
    return;
  }
  p[lb] = static_cast<std::uint32_t>(mant_words_mul_word(p, b, a[0], lb, 0));
  for (Index i = 1; i < la; ++i) {
    p[i + lb] = static_cast<std::uint32_t>(mant_words_addmul_word(p + i, b, a[i], lb, 0));
  }
}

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
  schoolbook_rows(p, wa, la, wb, lb);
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
