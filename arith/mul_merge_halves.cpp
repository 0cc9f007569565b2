#include "arith/mul_merge_halves.h"

#include "arith/mant_rows.h"
#include "arith/mul_merge.h"
#include "platform/mem_ops.h"
#include "platform/sys_thread.h"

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
  if (mul_overlapping(high_dst, 4 * (count - cut), src, 8 * (high_src - src)))
    high_dst = reinterpret_cast<std::uint32_t*>(high_src);
  MergeJob low = {FFT_MERGE_LOW_FUNCS[digits], src, dst, cut, 0};
  SysThread* worker = sys_thread_start(merge_worker, &low);
  merge(high_src, high_dst, count - cut);
  sys_thread_finish(worker, merge_worker, &low);
  if (high_dst != dst + cut) mem_copy(dst + cut, high_dst, 4 * static_cast<UIndex>(count - cut));
  mant_words_add_carry(dst + cut, count - cut, low.carry);
}
