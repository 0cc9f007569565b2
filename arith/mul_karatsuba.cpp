#include "arith/mul_karatsuba.h"

#include <utility>

#include "arith/mant_arith.h"
#include "arith/mp_access.h"
#include "arith/mp_number.h"
#include "arith/mul_cache.h"
#include "arith/mul_fft.h"
#include "arith/mul_schoolbook.h"
#include "platform/mem_ops.h"

namespace {

// An integer held as stored words: value = sum of w[j] * base^(top - len + j).
// Empty (len 0, top 0) is zero.
struct Part {
  MemBlock* block;
  Index len;
  Index start;
  Index top;
};

constexpr Part EMPTY{nullptr, 0, 0, 0};

Index max_of(Index x, Index y) { return x > y ? x : y; }
Index min_of(Index x, Index y) { return x < y ? x : y; }

// Sums, differences and products of parts into a temporary of `room`
// words, large enough that nothing is cut.
struct Scratch {
  Index room;
};

Part part_copy(MemBlock* dst, const Scratch& s, const Part& x) {
  if (x.len == 0) return EMPTY;
  Index len = mant_copy(dst, s.room, x.block, x.len, x.start);
  return Part{dst, len, 0, x.top};
}

Part part_add(MemBlock* dst, const Scratch& s, const Part& x, const Part& y) {
  if (x.len == 0) return part_copy(dst, s, y);
  if (y.len == 0) return part_copy(dst, s, x);
  Part r{dst, 0, 0, 0};
  Index carry = mant_add(dst, s.room, x.block, x.len, x.start, y.block, y.len, y.start,
                         x.top - y.top, &r.len, &r.start);
  r.top = max_of(x.top, y.top) + carry;
  return r;
}

// |x - y|; *order receives the sign of x - y.
Part part_sub(MemBlock* dst, const Scratch& s, const Part& x, const Part& y, Index* order) {
  if (y.len == 0) {
    *order = x.len == 0 ? 0 : 1;
    return part_copy(dst, s, x);
  }
  if (x.len == 0) {
    *order = -1;
    return part_copy(dst, s, y);
  }
  Part r{dst, 0, 0, 0};
  Index cancelled = mant_sub(dst, s.room, x.block, x.len, x.start, y.block, y.len, y.start,
                             x.top - y.top, &r.len, &r.start, order);
  if (r.len == 0) return EMPTY;
  r.top = max_of(x.top, y.top) - cancelled;
  return r;
}

Part part_mul(MemBlock* dst, const Scratch& s, const Part& x, const Part& y) {
  if (x.len == 0 || y.len == 0) return EMPTY;
  Part r{dst, 0, 0, 0};
  Index zero_top =
      mul_karatsuba(dst, s.room, x.block, x.len, x.start, y.block, y.len, y.start, &r.len, &r.start);
  if (r.len == 0) return EMPTY;
  r.top = x.top + y.top - zero_top;
  return r;
}

// The positions of x at and above `at`, as a part whose positions count
// from `at`.
Part part_above(const Part& x, Index at) {
  Index low = x.top - x.len;
  if (x.top <= at) return EMPTY;
  Index from = max_of(at, low);
  Part r{x.block, 0, 0, x.top - at};
  mant_strip_low(x.block, x.top - from, x.start + (from - low), &r.len, &r.start);
  return r.len == 0 ? EMPTY : r;
}

Part operand_low(MemBlock* block, Index count, Index start) {
  Part p{block, 0, start, 0};
  mant_strip_high(block, count, start, &p.len);
  p.top = p.len;
  return p.len == 0 ? EMPTY : p;
}

MemBlock* temp_new(Index words) { return mem_block_new(1, 4 * static_cast<UIndex>(words), 4, 0); }

void temp_free(MemBlock** t) {
  if (*t) mem_block_free(*t, 0);
  *t = nullptr;
}

// Frees the temporary that holds a placed part.
void free_holder(MemBlock* holder, MemBlock** temps, int count) {
  for (int i = 0; i < count; ++i)
    if (temps[i] == holder) temp_free(&temps[i]);
}

}  // namespace

void mul_place_words(MemBlock* r, Index at, MemBlock* src, Index src_top, Index src_len,
                     Index src_start, Index count, Index skip) {
  const Index low = src_top - src_len;
  for (Index done = 0; done < count;) {
    Index chunk = min_of(count - done, MP_WINDOW_WORDS);
    std::uint32_t* w = mem_access_words(r, chunk, at + done, MEM_ACCESS_WRITE);
    Index first = skip + done;
    Index from = max_of(first, low), to = min_of(first + chunk, src_top);
    if (src_len <= 0 || to <= from) {
      mem_fill_small(w, 0, 4 * static_cast<UIndex>(chunk));
    } else {
      mem_fill_small(w, 0, 4 * static_cast<UIndex>(from - first));
      std::uint32_t* s = mem_access_words(src, to - from, src_start + (from - low), 0);
      mem_copy(w + (from - first), s, 4 * static_cast<UIndex>(to - from));
      mem_release_words(src, s);
      mem_fill_small(w + (to - first), 0, 4 * static_cast<UIndex>(first + chunk - to));
    }
    mem_release_words(r, w);
    done += chunk;
  }
}

Index mul_karatsuba_entry(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b,
                          Index lb, Index sb, Index* len, Index* start) {
  Index cap = static_cast<Index>(mem_block_size(r) / 4);
  return mul_karatsuba(r, limit < cap ? limit : cap, a, la, sa, b, lb, sb, len, start);
}

Index mul_karatsuba(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b,
                    Index lb, Index sb, Index* len, Index* start) {
  if (la <= 0 || lb <= 0) {
    if (len) *len = 0;
    if (start) *start = 0;
    return la + lb;
  }
  const Index n = la + lb;
  // A training record whose sizes are all tiny leaves the FFT almost
  // nothing: the halves end at the schoolbook's products, not at a few
  // words each.
  if (n < g_params.crossover) return mul_schoolbook(r, limit, a, la, sa, b, lb, sb, len, start);
  const bool square = a == b && sa == sb && la == lb;
  if (n <= g_params.fft_max_words) {
    if (n < FFT_MEMCHECK_WORDS || mul_fft_memory_fits(n, square, 0))
      return mul_fft(r, limit, a, la, sa, b, lb, sb, 0, len, start);
    mul_cache_clear();
    if (mul_fft_memory_fits(n, square, 1))
      return mul_fft(r, limit, a, la, sa, b, lb, sb, 0, len, start);
  }
  if (la < lb) {
    std::swap(a, b);
    std::swap(la, lb);
    std::swap(sa, sb);
  }

  // A = A_hi base^h + A_lo, B = B_hi base^h + B_lo with h low words.
  const Index m = la / 2, h = la - m;
  const Index lb_low = min_of(h, lb);
  const Part a_lo = operand_low(a, h, sa), a_hi{a, m, sa + h, m};
  const Part b_lo = operand_low(b, lb_low, sb);
  const Part b_hi = lb > lb_low ? Part{b, lb - lb_low, sb + lb_low, lb - lb_low} : EMPTY;
  const Scratch s{2 * h + 1};
  MemBlock* t[4] = {temp_new(s.room), temp_new(s.room), temp_new(s.room), nullptr};

  // A_hi B_lo + A_lo B_hi = P0 + P2 - sA sB |A_lo - A_hi| |B_lo - B_hi|.
  Index sign_a = 0, sign_b = 0;
  Part da = part_sub(t[2], s, a_lo, a_hi, &sign_a);
  Part p0, p1, p2;
  if (square) {
    sign_b = sign_a;
    p1 = part_mul(t[1], s, da, da);
    p0 = part_mul(t[0], s, a_lo, a_lo);
    p2 = part_mul(t[2], s, a_hi, a_hi);
  } else {
    Part db = part_sub(t[0], s, b_lo, b_hi, &sign_b);
    p1 = part_mul(t[1], s, da, db);
    p0 = part_mul(t[0], s, a_lo, b_lo);
    p2 = part_mul(t[2], s, a_hi, b_hi);
  }
  t[3] = temp_new(s.room);
  Part mid;
  if ((sign_a < 0) == (sign_b < 0)) {
    Index order = 0;
    Part diff = part_sub(t[3], s, p0, p1, &order);
    // The middle term is never negative: P2 covers the difference.
    Index never_negative = 0;
    mid = order < 0 ? part_sub(t[1], s, p2, diff, &never_negative) : part_add(t[1], s, p2, diff);
  } else {
    Part sum = part_add(t[3], s, p0, p1);
    mid = part_add(t[1], s, p2, sum);
  }
  // Carries: P0's words from position h up into the middle term, the
  // middle term's from position h up into P2; each sum goes to the
  // temporary that is free at that moment.
  MemBlock* spare = t[3];
  Part carry = part_above(p0, h);
  if (carry.len > 0) {
    mid = part_add(spare, s, mid, carry);
    spare = t[1];
  }
  carry = part_above(mid, h);
  if (carry.len > 0) p2 = part_add(spare, s, p2, carry);
  for (MemBlock*& tb : t)
    if (tb != p0.block && tb != mid.block && tb != p2.block) temp_free(&tb);

  const Index total = p2.len > 0 ? 2 * h + p2.top : mid.len > 0 ? h + mid.top : p0.top;
  if (limit > total) limit = total;
  const Index low = total - limit;
  // Top first: P2 from position 2h, the middle term's positions below h
  // from h, P0's below h from 0; positions without words become zeros.
  if (p2.len > 0 && total > max_of(2 * h, low)) {
    Index from = max_of(2 * h, low);
    mul_place_words(r, from - low, p2.block, p2.top, p2.len, p2.start, total - from, from - 2 * h);
  }
  free_holder(p2.block, t, 4);
  const Index mid_end = p2.len > 0 ? 2 * h : mid.len > 0 ? total : h;
  if (mid_end > max_of(h, low)) {
    Index from = max_of(h, low);
    mul_place_words(r, from - low, mid.block, mid.top, mid.len, mid.start, mid_end - from,
                    from - h);
  }
  free_holder(mid.block, t, 4);
  const Index p0_end = min_of(h, total);
  if (p0_end > low) mul_place_words(r, 0, p0.block, p0.top, p0.len, p0.start, p0_end - low, low);
  free_holder(p0.block, t, 4);
  mant_strip_low(r, limit, 0, len, start);
  return n - total;
}
