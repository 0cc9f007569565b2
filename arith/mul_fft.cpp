#include "arith/mul_fft.h"

#include "arith/fft_config.h"
#include "arith/fft_driver.h"
#include "arith/fft_plan.h"
#include "arith/mant_rows.h"
#include "arith/mp_access.h"
#include "arith/mp_number.h"
#include "arith/mul_cache.h"
#include "arith/mul_dispatch.h"
#include "arith/mul_flags.h"
#include "arith/mul_schoolbook.h"
#include "arith/mul_spare.h"
#include "arith/mul_merge_halves.h"
#include "arith/mul_split.h"
#include "platform/mem_ops.h"
#include "platform/sys_thread.h"

namespace {

constexpr UIndex FFT_ALIGN = 128;

// Size, element digits, head words and peel of one product.
struct FftShape {
  Index fft_index;
  Index reals;
  Index digits;
  Index head;
  Index d;  // low words of A left out of the transform
  Index e;  // low words of B left out of it
};

struct FftBuffer {
  MemBlock* block = nullptr;
  std::uint8_t* base = nullptr;  // offset 0: the head words
  double* data = nullptr;
  Index head = 0;
  Index reals = 0;
};

Index capacity_of(Index reals, Index digits) { return reals * digits / 9; }

Index at_least_zero(Index x) { return x > 0 ? x : 0; }

FftShape shape_of_slot(const MulCacheSlot& s) {
  return FftShape{s.fft_index, s.reals, s.digits, s.head, 0, 0};
}

// A cached transform serves when the operand has exactly the words it
// covers and the product fits beside it within the head's reach.
bool slot_matches(const MulCacheSlot& s, Index whole, Index n) {
  return s.reals != 0 && s.block && s.length + s.skipped == whole &&
         n - s.skipped - s.head <= mul_slot_capacity(s);
}

FftShape choose_shape(const FftPlan& plan, Index k, Index n, Index la, Index lb, UIndex flags) {
  const MulCacheSlot& slot_a = g_mul_slots[mul_slot_a(flags)];
  const MulCacheSlot& slot_b = g_mul_slots[mul_slot_b(flags)];
  if ((flags & MUL_A_CACHED) && slot_matches(slot_a, la, n)) {
    FftShape s = shape_of_slot(slot_a);
    s.d = slot_a.skipped;
    s.e = at_least_zero(n - mul_slot_capacity(slot_a) - s.d);
    return s;
  }
  if ((flags & MUL_B_CACHED) && slot_matches(slot_b, lb, n)) {
    FftShape s = shape_of_slot(slot_b);
    s.e = slot_b.skipped;
    s.d = at_least_zero(n - mul_slot_capacity(slot_b) - s.e);
    return s;
  }
  FftShape here{plan.index, plan.reals, plan.digits, g_params.extra[k], 0, 0};
  Index over = n - capacity_of(plan.reals, plan.digits);
  if (over >= 1) {
    here.d = over / 2;
    here.e = over - here.d;
    return here;
  }
  Index below = n - capacity_of(plan.prev_reals, plan.prev_digits);
  FftShape smaller{plan.prev_index, plan.prev_reals, plan.prev_digits, g_params.extra[k - 1], 0, 0};
  if (below <= g_params.extra[k - 1] || (flags & MUL_PEEL_SMALLER)) {
    if (!(below <= g_params.extra[k - 1])) smaller.head = below;
    smaller.d = at_least_zero(below) / 2;
    smaller.e = at_least_zero(below) - smaller.d;
    return smaller;
  }
  return here;
}

FftBuffer buffer_new(const FftShape& s) {
  FftBuffer f;
  void* base = nullptr;
  f.block = mul_spare_take(s.head, s.reals, &base);
  if (!f.block) {
    // A discardable block is fair game for any thread's eviction until it
    // is locked: the manager's lock, held from creation to the first lock,
    // leaves the other half of a series no moment to take it.
    const MemGuard guard;
    f.block = mem_block_new_with_header(1, 4 * static_cast<UIndex>(s.head),
                                        8 * static_cast<UIndex>(s.reals), FFT_ALIGN,
                                        MEM_BLOCK_DISCARDABLE);
    base = mem_lock(f.block, MEM_TO_END, 0, MEM_ACCESS_WRITE | MEM_ACCESS_FRESH);
  }
  f.base = static_cast<std::uint8_t*>(base);
  f.head = s.head;
  f.reals = s.reals;
  mem_fill(f.base, 0, 4 * static_cast<UIndex>(s.head));
  f.data = reinterpret_cast<double*>(f.base + 4 * s.head);
  return f;
}

// Locks a cached transform for reading; false when the memory manager
// has discarded it.
bool buffer_from_slot(const MulCacheSlot& slot, FftBuffer* f) {
  void* p = mem_lock(slot.block, MEM_TO_END, 0, MEM_NO_THROW);
  if (!p) return false;
  f->block = slot.block;
  f->base = static_cast<std::uint8_t*>(p);
  f->data = reinterpret_cast<double*>(f->base + 4 * slot.head);
  f->head = slot.head;
  f->reals = slot.reals;
  return true;
}

void buffer_unlock(FftBuffer* f) {
  if (f->block) mem_unlock(f->block, f->base, 0);
}

struct SplitJob {
  MulSplitFn split;
  double* dst;
  const std::uint32_t* src;
  Index count;
};

int split_worker(void* arg) {
  const SplitJob& j = *static_cast<const SplitJob*>(arg);
  j.split(j.dst, j.src, j.count);
  return 0;
}

// The elements of the words; returns their count. Above the threshold a
// worker splits the low half of the words while this thread splits the
// high half. The zeros above them are the transform's to write.
Index fill_elements(const FftShape& s, double* data, const std::uint32_t* src, Index count) {
  const MulSplitFn split = FFT_SPLIT_FUNCS[s.digits];
  const Index cut = count / 2 / MUL_CUT_WORDS * MUL_CUT_WORDS;
  if (cut == 0 || !g_fft_multithread || s.reals < MUL_SPLIT_THREAD_MIN_REALS)
    return split(data, src, count);
  SplitJob low = {split, data, src, cut};
  const Index e_cut = 9 * cut / s.digits;
  SysThread* worker = sys_thread_start(split_worker, &low);
  const Index e = e_cut + split(data + e_cut, src + cut, count - cut);
  sys_thread_finish(worker, split_worker, &low);
  return e;
}

void transform_operand(const FftBuffer& f, const FftShape& s, MemBlock* x, Index count,
                       Index start) {
  std::uint32_t* w = mem_access_words(x, count, start, 0);
  const Index filled = fill_elements(s, f.data, w, count);
  mem_release_words(x, w);
  fft_forward_filled(f.data, s.fft_index, filled);
}

void merge_product(const FftShape& s, double* src, std::uint32_t* dst, Index count) {
  const bool two = g_fft_multithread && s.reals >= MUL_MERGE_THREAD_MIN_REALS;
  mul_merge_halves(s.digits, src, dst, count, two);
}

bool held_by_slot(const MemBlock* block) {
  for (const MulCacheSlot& s : g_mul_slots)
    if (s.reals != 0 && s.block == block) return true;
  return false;
}

// A slot takes a new transform. Its old buffer is freed unless this
// product still reads it; then it is freed at the end with the rest.
void slot_store(MulCacheSlot* slot, const FftShape& s, Index length, Index skipped,
                MemBlock* block, const MemBlock* in_use) {
  if (slot->block && slot->block != in_use && slot->block != block) mem_block_free(slot->block, 0);
  *slot = MulCacheSlot{s.fft_index, s.reals, length, skipped, s.digits, s.head, block};
}

// A buffer no slot holds belongs to this product alone; it is kept as a
// spare for the next product.
void buffer_finish(FftBuffer* f) {
  if (!f->block) return;
  mem_unlock(f->block, f->base, 0);
  if (!held_by_slot(f->block)) mul_spare_keep(f->block, f->head, f->reals);
  f->block = nullptr;
}

void buffer_discard(FftBuffer* f) {
  mem_unlock(f->block, f->base, MEM_ACCESS_FRESH);
  mul_spare_keep(f->block, f->head, f->reals);
  f->block = nullptr;
}

// Spares take memory that a new buffer could have: when the buffers would
// not fit, they go first and the question is asked again.
int buffers_fit(UIndex head_bytes, UIndex size, UIndex count, int may_swap) {
  if (mem_can_allocate(1, head_bytes, size, FFT_ALIGN, count, may_swap)) return 1;
  return mul_spare_clear() && mem_can_allocate(1, head_bytes, size, FFT_ALIGN, count, may_swap);
}

// The transforms of both operands, taken from the cache where a slot
// holds exactly this geometry, with the memory re-check giving up cached
// transforms, B's first, while the new buffers would not fit.
struct Operands {
  FftBuffer a, b;
  bool a_cached = false, b_cached = false, square = false;
};

void take_cached(Operands* o, const FftShape& s, Index la2, Index lb2, UIndex* flags) {
  for (;;) {
    Index count = 3;
    o->a_cached = o->b_cached = false;
    const MulCacheSlot& slot_a = g_mul_slots[mul_slot_a(*flags)];
    const MulCacheSlot& slot_b = g_mul_slots[mul_slot_b(*flags)];
    if ((*flags & MUL_A_CACHED) && slot_a.reals == s.reals && slot_a.length == la2 &&
        slot_a.skipped == s.d && buffer_from_slot(slot_a, &o->a)) {
      o->a_cached = true;
      --count;
    } else {
      *flags &= ~MUL_A_CACHED;
    }
    if (o->square) {
      *flags &= ~(MUL_B_CACHED | MUL_B_STORE);
      --count;
    } else if ((*flags & MUL_B_CACHED) && slot_b.reals == s.reals && slot_b.length == lb2 &&
               slot_b.skipped == s.e && buffer_from_slot(slot_b, &o->b)) {
      o->b_cached = true;
      --count;
    } else {
      *flags &= ~MUL_B_CACHED;
    }
    if (la2 + lb2 < FFT_MEMCHECK_WORDS || !(*flags & (MUL_A_CACHED | MUL_B_CACHED)) ||
        buffers_fit(4 * static_cast<UIndex>(s.head), 8 * static_cast<UIndex>(s.reals),
                    static_cast<UIndex>(count), 0)) {
      return;
    }
    if (o->a_cached) buffer_unlock(&o->a);
    if (o->b_cached) buffer_unlock(&o->b);
    o->a = o->b = FftBuffer{};
    if (o->b_cached) {
      if (*flags & MUL_B_STORE) mul_cache_empty(&g_mul_slots[mul_slot_b(*flags)]);
      *flags &= ~(MUL_B_CACHED | MUL_B_STORE);
    } else {
      if (*flags & MUL_A_STORE) mul_cache_empty(&g_mul_slots[mul_slot_a(*flags)]);
      *flags &= ~(MUL_A_CACHED | MUL_A_STORE);
    }
  }
}

// The buffer that receives the product: one that no slot keeps.
FftBuffer* output_buffer(Operands* o, const FftShape& s, FftBuffer* third) {
  if (!held_by_slot(o->a.block)) return &o->a;
  if (!o->square && !held_by_slot(o->b.block)) return &o->b;
  *third = buffer_new(s);
  return third;
}

// Adds A_lo x B and A_hi x B_lo x base^D into the product words P, which
// hold A_hi x B_hi x base^(D + E).
void add_peeled(std::uint32_t* p, Index total, MemBlock* a, Index la, Index sa, MemBlock* b,
                Index lb, Index sb, Index d, Index e) {
  Index most = d > e ? d : e;
  auto* scratch = static_cast<std::uint32_t*>(mem_alloc(0, 4 * static_cast<UIndex>(most), 4));
  if (d > 0) {
    std::uint32_t* lo = mem_access_words(a, d, sa, 0);
    mem_copy_small(scratch, lo, 4 * static_cast<UIndex>(d));
    mem_release_words(a, lo);
    std::uint32_t* wb = mem_access_words(b, lb, sb, 0);
    for (Index j = 0; j < d; ++j) mul_add_row(p + j, total - j, wb, lb, scratch[j]);
    mem_release_words(b, wb);
  }
  if (e > 0) {
    std::uint32_t* lo = mem_access_words(b, e, sb, 0);
    mem_copy_small(scratch, lo, 4 * static_cast<UIndex>(e));
    mem_release_words(b, lo);
    std::uint32_t* wa = mem_access_words(a, la - d, sa + d, 0);
    for (Index j = 0; j < e; ++j)
      mul_add_row(p + d + j, total - d - j, wa, la - d, scratch[j]);
    mem_release_words(a, wa);
  }
  mem_free(scratch);
}

// The enabled position of the product's size, or -1 when the product is
// left to the schoolbook routine: an empty operand, the smallest size
// (nothing smaller to compare with), or an operand no longer than the
// smaller size's allowance of extra words.
Index transform_position(Index la, Index lb, FftPlan* plan) {
  Index k = la > 0 && lb > 0 ? fft_plan(9 * (la + lb), plan) : -1;
  if (k <= 0 || g_params.extra[k - 1] >= la || g_params.extra[k - 1] >= lb) return -1;
  return k;
}

}  // namespace

int mul_fft_transforms(Index la, Index lb) {
  FftPlan plan;
  return transform_position(la, lb, &plan) >= 0;
}

void mul_add_row(std::uint32_t* row, Index row_len, const std::uint32_t* src, Index n,
                 std::uint32_t w) {
  if (n <= 0) return;
  const MantCarry carry = mant_words_addmul_word(row, src, w, n, 0);
  mant_words_add_carry(row + n, row_len - n, carry);
}

int mul_fft_memory_fits(Index n, bool square, int may_swap) {
  FftPlan plan;
  Index k = fft_plan(9 * n, &plan);
  return buffers_fit(4 * static_cast<UIndex>(g_params.extra[k]),
                     8 * static_cast<UIndex>(plan.reals), square ? 2 : 3, may_swap);
}

Index mul_fft(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b, Index lb,
              Index sb, UIndex flags, Index* len, Index* start) {
  flags &= static_cast<UIndex>(g_params.mul_mask);
  const Index cap_r = static_cast<Index>(mem_block_size(r) / 4);
  const Index n = la + lb;
  FftPlan plan;
  const Index k = transform_position(la, lb, &plan);
  if (k < 0) return mul_schoolbook(r, limit, a, la, sa, b, lb, sb, len, start);
  const FftShape s = choose_shape(plan, k, n, la, lb, flags);
  // A peel that would leave an operand without transformed words only
  // arises from a sparse set of enabled sizes; the rows then do it all.
  if (s.d >= la || s.e >= lb) return mul_schoolbook(r, limit, a, la, sa, b, lb, sb, len, start);
  const Index la2 = la - s.d, lb2 = lb - s.e, peel = s.d + s.e;

  Operands o;
  o.square = a == b && sa + s.d == sb + s.e && la2 == lb2;
  take_cached(&o, s, la2, lb2, &flags);
  MulCacheSlot* slot_a = &g_mul_slots[mul_slot_a(flags)];
  MulCacheSlot* slot_b = &g_mul_slots[mul_slot_b(flags)];
  if (!o.a_cached) {
    o.a = buffer_new(s);
    transform_operand(o.a, s, a, la2, sa + s.d);
    if (flags & MUL_A_STORE) slot_store(slot_a, s, la2, s.d, o.a.block, o.b.block);
  }
  if (o.square) {
    o.b = FftBuffer{};
  } else if (!o.b_cached) {
    o.b = buffer_new(s);
    transform_operand(o.b, s, b, lb2, sb + s.e);
    if (flags & MUL_B_STORE) slot_store(slot_b, s, lb2, s.e, o.b.block, o.a.block);
  }
  FftBuffer third;
  FftBuffer* out = output_buffer(&o, s, &third);
  fft_pointwise_inverse(out->data, o.a.data, o.square ? o.a.data : o.b.data, s.fft_index);
  if (out != &o.b) buffer_finish(&o.b);
  if (out != &o.a) buffer_finish(&o.a);

  // The product goes straight into R when R holds all its words; else it
  // is assembled in the output buffer, whose merged words stay behind the
  // doubles still to be read only while the peel fits in the head.
  // Otherwise it goes through a block of its own.
  const Index total = n;
  std::uint32_t* p;
  MemBlock* assembly = nullptr;
  if (total <= cap_r) {
    p = mem_access_words(r, total, 0, MEM_ACCESS_WRITE | MEM_ACCESS_FRESH);
    mem_fill_small(p, 0, 4 * static_cast<UIndex>(peel));
    merge_product(s, out->data, p + peel, n - peel);
    buffer_discard(out);
  } else if (peel <= s.head) {
    p = reinterpret_cast<std::uint32_t*>(out->base);
    merge_product(s, out->data, p + peel, n - peel);
  } else {
    assembly = mem_block_new(1, 4 * static_cast<UIndex>(total), 4, 0);
    p = mem_access_words(assembly, total, 0, MEM_ACCESS_WRITE | MEM_ACCESS_FRESH);
    mem_fill_small(p, 0, 4 * static_cast<UIndex>(peel));
    merge_product(s, out->data, p + peel, n - peel);
    buffer_discard(out);
  }
  if (limit > cap_r) limit = cap_r;
  if (peel > 0) add_peeled(p, total, a, la, sa, b, lb, sb, s.d, s.e);

  Index top = p[total - 1] == 0;
  Index m = total - top;
  Index drop = at_least_zero(m - limit);
  Index l, first;
  mant_words_strip_low(p + drop, m - drop, drop, &l, &first);
  if (total <= cap_r) {
    mem_release_words(r, p);
  } else {
    std::uint32_t* q = mem_access_words(r, l, 0, MEM_ACCESS_WRITE | MEM_ACCESS_FRESH);
    mem_copy(q, p + first, 4 * static_cast<UIndex>(l));
    mem_release_words(r, q);
    first = 0;
    if (assembly) {
      mem_release_words(assembly, p);
      mem_block_free(assembly, 0);
    } else {
      buffer_discard(out);
    }
  }
  if (len) *len = l;
  if (start) *start = first;
  return top;
}
