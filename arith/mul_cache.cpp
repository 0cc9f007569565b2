/*
 * Tracks the forward transforms this thread has kept and decides whether a half-precision product
 * can reuse one. A product's flags pick the slots, and mul_cache_fit checks them against the
 * operand lengths. The other functions empty slots, either freeing the buffers or, in
 * mul_cache_reset, just forgetting them.
 */
#include "arith/mul_cache.h"

#include "arith/mp_number.h"
#include "arith/mul_fft.h"
#include "arith/mul_flags.h"
#include "arith/mul_spare.h"

thread_local MulCacheSlot g_mul_slots[MUL_CACHE_SLOTS];

void mul_cache_empty(MulCacheSlot* slot) {
  if (slot->block) mem_block_free(slot->block, 0);
  slot->block = nullptr;
  slot->reals = 0;
}

void mul_cache_reset() {
  for (MulCacheSlot& s : g_mul_slots) s = MulCacheSlot{};
  mul_spare_reset();
}

Index mul_cache_drop_targets(UIndex flags) {
  Index dropped = 0;
  for (int which = 0; which < 2; ++which) {
    UIndex store = which == 0 ? MUL_A_STORE : MUL_B_STORE;
    MulCacheSlot& s = g_mul_slots[which == 0 ? mul_slot_a(flags) : mul_slot_b(flags)];
    if ((flags & store) && s.block) {
      mul_cache_empty(&s);
      dropped = 1;
    }
  }
  return dropped;
}

Index mul_cache_clear() {
  Index dropped = 0;
  for (int i = MUL_CACHE_SLOTS - 1; i >= 0; --i) {
    if (g_mul_slots[i].block) {
      mul_cache_empty(&g_mul_slots[i]);
      dropped = 1;
    }
  }
  mul_spare_clear();
  return dropped;
}

namespace {

// The cached operand must cover at least the words the product reads and
// no more than the operand has, and the other operand must fit beside it.
bool slot_serves(const MulCacheSlot& s, Index mine, Index whole, Index other) {
  // Capacity is in words: 4096 reals of 4 digits hold 1820, so a 900-word transform with head 0
  // leaves room for 920 more words.
  return s.reals != 0 && s.block && s.length + s.skipped >= mine && s.length + s.skipped <= whole &&
         s.length + other - s.head <= mul_slot_capacity(s);
}

}  // namespace

Index mul_cache_fit(MemBlock*, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b,
                    Index lb, Index sb, UIndex flags, Index* la_fit, Index* lb_fit) {
  if (!(flags & (MUL_A_CACHED | MUL_B_CACHED))) return 0;
  // The full lengths are kept because a transform may cover more words than the limit, as long as
  // the operand has them.
  Index wa = la, wb = lb;
  if (la > limit) la = limit;
  if (lb > limit) lb = limit;
  Index n = la + lb;
  if (n < g_params.crossover || n > g_params.fft_max_words) return 0;
  if (n >= FFT_MEMCHECK_WORDS && !mul_fft_memory_fits(n, a == b && sa == sb && la == lb, 0)) return 0;
  const MulCacheSlot& sa_slot = g_mul_slots[mul_slot_a(flags)];
  // A is tried before B. Its length becomes what the cached transform covers, peeled words
  // included, which may exceed the limit.
  if ((flags & MUL_A_CACHED) && slot_serves(sa_slot, la, wa, lb)) {
    *la_fit = sa_slot.length + sa_slot.skipped;
    *lb_fit = lb;
    return 1;
  }
  const MulCacheSlot& sb_slot = g_mul_slots[mul_slot_b(flags)];
  if ((flags & MUL_B_CACHED) && slot_serves(sb_slot, lb, wb, la)) {
    *lb_fit = sb_slot.length + sb_slot.skipped;
    *la_fit = la;
    return 1;
  }
  return 0;
}
