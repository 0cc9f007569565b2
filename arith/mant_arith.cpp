#include "arith/mant_arith.h"

#include <cstring>

#include "arith/mant_rows.h"
#include "arith/mant_walk.h"
#include "arith/mp_number.h"

namespace {

using Word = std::uint32_t;
constexpr Word BASE = static_cast<Word>(MP_BASE);

inline Index min_index(Index a, Index b) { return a < b ? a : b; }
inline Index max_index(Index a, Index b) { return a > b ? a : b; }

void clip(Index limit, Index* count, Index* start) {
  if (*count > limit) {
    *start += *count - limit;
    *count = limit;
  }
}

void set_result(Index* len, Index* start, Index l, Index s) {
  if (len) *len = l;
  if (start) *start = s;
}

// The result side of a walk. Its first `skip` words are computed for
// their carries only and land in a scratch area.
struct MantOut {
  MantWalk walk;
  Index skip;
  Word scratch[4];
};

MantOut out_up(MemBlock* r, Index limit, Index skip) {
  MantOut o;
  o.walk = mant_walk_up(r, limit, 0, 0, MEM_ACCESS_RESULT);
  o.skip = skip;
  return o;
}

MantOut out_down(MemBlock* r, Index limit) {
  MantOut o;
  o.walk = mant_walk_down(r, limit, 0, limit, MEM_ACCESS_RESULT);
  o.skip = 0;
  return o;
}

inline Index out_avail(MantOut* o) {
  return o->skip > 0 ? min_index(o->skip, 4) : mant_walk_avail(&o->walk);
}

inline Word* out_chunk(MantOut* o, Index n) {
  return o->skip > 0 ? o->scratch : mant_walk_chunk(&o->walk, n);
}

inline void out_advance(MantOut* o, Index n) {
  if (o->skip > 0) {
    o->skip -= n;
  } else {
    mant_walk_advance(&o->walk, n);
  }
}

// Two locks of a block in a swap file are two views at unrelated
// addresses: a copy between them cannot tell an overlap from the
// addresses, and a walk that writes one view while reading the other must
// never rely on the order of a bulk copy.
inline bool in_swap_file(const MemBlock* b) { return b->store.kind == MEM_STORE_SWAP_FILE; }

// Whether a walk may go in place is read from where its block is stored,
// and any lock before the walk's own, this thread's or the other half of
// a series', may send the block to a swap file in between. An empty lock
// maps nothing and keeps the block where it is, from the choice to the
// end of the walk. Heap blocks never move and need none.
MemBlock* hold_in_place(MemBlock* r, bool in_place) {
  if (!in_place || mem_is_direct(r)) return nullptr;
  mem_lock(r, 0, 0, 0);
  return r;
}

void release_hold(MemBlock* held) {
  if (held) mem_unlock(held, nullptr, 0);
}

// Words [from, from + count) of block moved to [to, to + count) of
// another block, or of the same one when to < from: a move within a
// block in a swap file goes in pieces no longer than its distance, so
// that no piece overlaps itself.
void move_words(MemBlock* dst, Index to, MemBlock* src, Index from, Index count) {
  MemBlock* held = hold_in_place(dst, dst == src);
  MantWalk in = mant_walk_up(src, count, from, 0, 0);
  MantWalk out = mant_walk_up(dst, count, to, 0, MEM_ACCESS_RESULT);
  const Index piece = dst == src && in_swap_file(dst) ? from - to : count;
  while (Index n = min_index(min_index(mant_walk_avail(&in), mant_walk_avail(&out)), piece)) {
    std::memmove(mant_walk_chunk(&out, n), mant_walk_chunk(&in, n), 4 * static_cast<size_t>(n));
    mant_walk_advance(&in, n);
    mant_walk_advance(&out, n);
  }
  mant_walk_end(&in);
  mant_walk_end(&out);
  release_hold(held);
}

// Words [by, count) of the block move down to [0, count - by), in windows
// that overlap by `by` words.
void shift_down(MemBlock* r, Index count, Index by) {
  for (Index pos = 0; pos + by < count;) {
    Index n;
    Word* w = mem_access_window(r, count, 0, pos, MP_WINDOW_WORDS, MEM_ACCESS_WRITE, &n);
    std::memmove(w, w + by, 4 * static_cast<size_t>(n - by));
    mem_release_words(r, w);
    pos += n - by;
  }
}

void store_word(MemBlock* r, Index index, Word value) {
  Word* p = mem_access_words(r, 1, index, MEM_ACCESS_WRITE);
  *p = value;
  mem_release_words(r, p);
}

// A walk that would write a word of an operand in the result block before
// reading it runs into a scratch block; its result is then moved to the
// same place in the result block.
template <class Run>
Index via_scratch(MemBlock* r, Index limit, Index* len, Index* start, Run run) {
  MemBlock* t = mem_block_new(1, 4 * static_cast<UIndex>(limit), 4, 0);
  Index l, s;
  Index ret = run(t, &l, &s);
  move_words(r, s, t, s, l);
  mem_block_free(t, 0);
  set_result(len, start, l, s);
  return ret;
}

// An upward walk writes output word o from operand word o - out + from:
// it runs ahead of its reads when out > from.
inline bool writes_ahead(MemBlock* r, MemBlock* x, Index out, Index from, Index top) {
  return r == x && ((out > from && from < top) || in_swap_file(r));
}

// A downward walk writes its top word at limit - 1: below an operand's top
// in the same block it overwrites words not yet read.
inline bool writes_below(MemBlock* r, MemBlock* x, Index top_word, Index from, Index limit) {
  return r == x && ((from < limit && limit < top_word) || in_swap_file(r));
}

// ---- Sums and differences ----

// The sum or difference laid out from the top: A on the top la of m
// positions, B's top f positions below A's top; B keeps its top kb words
// (those above the limit), from block index sb_used.
struct Layout {
  Index m;
  Index oa;  // output index of A's lowest word
  Index ob;  // output index of B's lowest kept word
  Index kb;
  Index sb_used;
};

Layout layout_of(Index la, Index lb, Index sb, Index f, Index limit) {
  Layout l;
  if (lb == 0 || f >= limit) {
    l.m = la;
    l.kb = 0;
    l.oa = l.ob = 0;
    l.sb_used = sb + lb;
    return l;
  }
  l.m = min_index(max_index(la, f + lb), limit);
  l.kb = min_index(lb, l.m - f);
  l.sb_used = sb + lb - l.kb;
  l.oa = l.m - la;
  l.ob = l.m - f - l.kb;
  return l;
}

struct AddOp {
  static Word only_b(Word* d, const Word* b, Index n, Word c) {
    std::memmove(d, b, 4 * static_cast<size_t>(n));
    return c;
  }
  static Word gap(Word* d, Index n, Word c) {
    std::memset(d, 0, 4 * static_cast<size_t>(n));
    return c;
  }
  static Word only_a(Word* d, const Word* a, Index n, Word c) {
    Index i = 0;
    for (; c != 0 && i < n; ++i) {
      Word t = a[i] + 1;
      c = t >= BASE;
      d[i] = c ? t - BASE : t;
    }
    if (d + i != a + i) std::memmove(d + i, a + i, 4 * static_cast<size_t>(n - i));
    return c;
  }
  static Word both(Word* d, const Word* a, const Word* b, Index n, Word c) {
    for (Index i = 0; i < n; ++i) {
      Word t = a[i] + b[i] + c;
      c = t >= BASE;
      d[i] = c ? t - BASE : t;
    }
    return c;
  }
};

struct SubOp {
  static Word only_b(Word* d, const Word* b, Index n, Word c) {
    for (Index i = 0; i < n; ++i) {
      Word s = b[i] + c;
      c = s != 0;
      d[i] = c ? BASE - s : 0;
    }
    return c;
  }
  static Word gap(Word* d, Index n, Word c) {
    Word fill = c ? BASE - 1 : 0;
    for (Index i = 0; i < n; ++i) d[i] = fill;
    return c;
  }
  static Word only_a(Word* d, const Word* a, Index n, Word c) {
    Index i = 0;
    for (; c != 0 && i < n; ++i) {
      c = a[i] == 0;
      d[i] = c ? BASE - 1 : a[i] - 1;
    }
    if (d + i != a + i) std::memmove(d + i, a + i, 4 * static_cast<size_t>(n - i));
    return c;
  }
  static Word both(Word* d, const Word* a, const Word* b, Index n, Word c) {
    for (Index i = 0; i < n; ++i) {
      Word s = b[i] + c;
      c = a[i] < s;
      d[i] = c ? a[i] + BASE - s : a[i] - s;
    }
    return c;
  }
};

template <class Op>
Word run_one(MantOut* out, MantWalk* in, Index count, Word c) {
  while (count > 0) {
    Index n = min_index(count, min_index(mant_walk_avail(in), out_avail(out)));
    c = Op::only_a(out_chunk(out, n), mant_walk_chunk(in, n), n, c);
    mant_walk_advance(in, n);
    out_advance(out, n);
    count -= n;
  }
  return c;
}

template <class Op>
Word run_low_b(MantOut* out, MantWalk* in, Index count, Word c) {
  while (count > 0) {
    Index n = min_index(count, min_index(mant_walk_avail(in), out_avail(out)));
    c = Op::only_b(out_chunk(out, n), mant_walk_chunk(in, n), n, c);
    mant_walk_advance(in, n);
    out_advance(out, n);
    count -= n;
  }
  return c;
}

template <class Op>
Word run_gap(MantOut* out, Index count, Word c) {
  while (count > 0) {
    Index n = min_index(count, out_avail(out));
    c = Op::gap(out_chunk(out, n), n, c);
    out_advance(out, n);
    count -= n;
  }
  return c;
}

template <class Op>
Word run_both(MantOut* out, MantWalk* a, MantWalk* b, Index count, Word c) {
  while (count > 0) {
    Index n = min_index(min_index(count, out_avail(out)),
                        min_index(mant_walk_avail(a), mant_walk_avail(b)));
    c = Op::both(out_chunk(out, n), mant_walk_chunk(a, n), mant_walk_chunk(b, n), n, c);
    mant_walk_advance(a, n);
    mant_walk_advance(b, n);
    out_advance(out, n);
    count -= n;
  }
  return c;
}

// Writes the m words of the layout from the low end, all but the lowest
// `skip` of them; returns the carry or borrow out of the top.
template <class Op>
Word addsub_walk(MemBlock* r, Index limit, const Layout& l, MemBlock* a, Index la, Index sa,
                 MemBlock* b, Index skip) {
  MantOut out = out_up(r, limit, skip);
  MantWalk wa = mant_walk_up(a, la, sa, 0, 0);
  MantWalk wb = mant_walk_up(b, l.kb, l.sb_used, 0, 0);
  Index a_left = la, b_left = l.kb;
  Word c = 0;
  if (b_left > 0 && l.ob < l.oa) {
    Index n = min_index(b_left, l.oa - l.ob);
    c = run_low_b<Op>(&out, &wb, n, c);
    b_left -= n;
    if (b_left == 0) c = run_gap<Op>(&out, l.oa - l.ob - n, c);
  } else if (b_left > 0 && l.oa < l.ob) {
    c = run_one<Op>(&out, &wa, l.ob - l.oa, c);
    a_left -= l.ob - l.oa;
  }
  c = run_both<Op>(&out, &wa, &wb, b_left, c);
  c = run_one<Op>(&out, &wa, a_left - b_left, c);
  mant_walk_end(&wa);
  mant_walk_end(&wb);
  mant_walk_end(&out.walk);
  return c;
}

Index count_top_zeros(MemBlock* r, Index m) {
  MantWalk w = mant_walk_down(r, m, 0, m, 0);
  Index zeros = 0;
  while (Index n = mant_walk_avail(&w)) {
    const Word* p = mant_walk_chunk(&w, n);
    Index i = n;
    while (i > 0 && p[i - 1] == 0) --i;
    zeros += n - i;
    if (i > 0) break;
    mant_walk_advance(&w, n);
  }
  mant_walk_end(&w);
  return zeros;
}

Index add_ordered(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b, Index lb,
                  Index sb, Index f, Index* len, Index* start) {
  Layout l = layout_of(la, lb, sb, f, limit);
  MemBlock* held = hold_in_place(r, r == a || r == b);
  if (writes_ahead(r, a, l.oa, sa, l.m + 1) || writes_ahead(r, b, l.ob, l.sb_used, l.m + 1)) {
    release_hold(held);
    return via_scratch(r, limit, len, start, [&](MemBlock* t, Index* tl, Index* ts) {
      return add_ordered(t, limit, a, la, sa, b, lb, sb, f, tl, ts);
    });
  }
  // Top words that already sum to the base carry out whatever lies below:
  // a full-length sum then drops its lowest word while it is written,
  // rather than moving every word afterwards.
  Index skip = 0;
  if (l.m == limit && f == 0 &&
      mem_get_word(a, sa + la - 1) + mem_get_word(b, sb + lb - 1) >= MP_BASE) {
    skip = 1;
  }
  Index length = l.m;
  Word carry = addsub_walk<AddOp>(r, limit, l, a, la, sa, b, skip);
  release_hold(held);
  if (skip) {
    store_word(r, limit - 1, 1);
  } else if (carry) {
    if (l.m + 1 > limit) {
      shift_down(r, l.m, 1);
      store_word(r, limit - 1, 1);
      length = limit;
    } else {
      store_word(r, l.m, 1);
      length = l.m + 1;
    }
  }
  mant_strip_low(r, length, 0, len, start);
  return carry;
}

Index sub_ordered(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b, Index lb,
                  Index sb, Index f, Index* len, Index* start) {
  Layout l = layout_of(la, lb, sb, f, limit);
  MemBlock* held = hold_in_place(r, r == a || r == b);
  if (writes_ahead(r, a, l.oa, sa, l.m) || writes_ahead(r, b, l.ob, l.sb_used, l.m)) {
    release_hold(held);
    return via_scratch(r, limit, len, start, [&](MemBlock* t, Index* tl, Index* ts) {
      return sub_ordered(t, limit, a, la, sa, b, lb, sb, f, tl, ts);
    });
  }
  addsub_walk<SubOp>(r, limit, l, a, la, sa, b, 0);
  release_hold(held);
  Index cancelled = count_top_zeros(r, l.m);
  mant_strip_low(r, l.m - cancelled, 0, len, start);
  return cancelled;
}

// ---- Small multipliers ----

Index carry_words(std::uint64_t c) {
  if (c == 0) return 0;
  if (c < BASE) return 1;
  if (c < static_cast<std::uint64_t>(BASE) * BASE) return 2;
  return 3;
}

// A times a small factor, low end first. carry_floor is a lower bound of
// the final carry (from A's top word): when it already tells that low
// product words fall below the limit, they are computed and not stored;
// only a larger carry than foreseen costs a move of the stored words.
template <class Kernel>
Index mul_small_walk(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa,
                     std::uint64_t carry_floor, Kernel kernel, Index* len, Index* start) {
  Index skip = min_index(la, max_index(0, la + min_index(carry_words(carry_floor), limit) - limit));
  MantOut out = out_up(r, limit, skip);
  MantWalk in = mant_walk_up(a, la, sa, 0, 0);
  std::uint64_t c = 0;
  while (Index n = min_index(mant_walk_avail(&in), out_avail(&out))) {
    c = kernel(out_chunk(&out, n), mant_walk_chunk(&in, n), n, c);
    mant_walk_advance(&in, n);
    out_advance(&out, n);
  }
  mant_walk_end(&in);
  mant_walk_end(&out.walk);
  Index i = carry_words(c);
  Index j = i;
  for (; j > limit; --j) c /= BASE;
  Index k = la + j - limit;
  Index at = la;
  Index length = la + j;
  if (k >= 1) {
    at = la - k;
    length = limit;
    if (k > skip && at > 0) shift_down(r, la - skip, k - skip);
  }
  if (j > 0) {
    Word* p = mem_access_words(r, j, at, MEM_ACCESS_WRITE);
    for (Index q = 0; q < j; ++q, c /= BASE) p[q] = static_cast<Word>(c % BASE);
    mem_release_words(r, p);
  }
  mant_strip_low(r, length, 0, len, start);
  return i;
}

std::uint64_t words_mul_any(Word* d, const Word* s, Index n, std::uint64_t c, MantSmall m) {
#if VX_64BIT
  if (m < BASE) return mant_words_mul_word(d, s, m, n, c);
  return mant_words_mul_small(d, s, m, n, c);
#else
  if (m < BASE) return mant_words_mul_word(d, s, m, n, static_cast<MantCarry>(c));
  for (Index i = 0; i < n; ++i) {
    std::uint64_t t = static_cast<std::uint64_t>(s[i]) * m + c;
    c = t / BASE;
    d[i] = static_cast<Word>(t - c * BASE);
  }
  return c;
#endif
}

std::uint64_t mul_carry_floor(MemBlock* a, Index top, MantSmall n) {
  std::uint64_t w = static_cast<Word>(mem_get_word(a, top));
#if VX_64BIT
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(w) * n / BASE);
#else
  return w * n / BASE;
#endif
}

// ---- Division by a small integer ----

#if VX_64BIT
using WideRem = unsigned __int128;
// Below this divisor r * base + word fits 64 bits.
constexpr std::uint64_t DIV_NARROW_LIMIT = 18446744073u;
#else
using WideRem = std::uint64_t;
#endif

// Quotient words from the top down: one per source word, then further
// words from the remainder alone (source words of 0).
template <class Rem>
struct DivState {
  Rem r;
  Rem d;
  Word step(Word w) {
    Rem t = r * BASE + w;
    Rem q = t / d;
    r = t - q * d;
    return static_cast<Word>(q);
  }
};

template <class Rem>
Index div_walk(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MantSmall d, Index* len,
               Index* start) {
  DivState<Rem> s{0, d};
  MantWalk in = mant_walk_down(a, la, sa, la, 0);
  Index zeros = 0;
  Word q = 0;
  Index src_left = la;
  while (q == 0 && mant_walk_avail(&in)) {
    q = s.step(*mant_walk_chunk(&in, 1));
    mant_walk_advance(&in, 1);
    --src_left;
    if (q == 0) ++zeros;
  }
  // A dividend below the divisor: the first quotient word comes from the
  // remainder, and words of 0 before it are leading zeros too.
  while (q == 0 && s.r != 0) {
    q = s.step(0);
    if (q == 0) ++zeros;
  }
  if (q == 0) {
    mant_walk_end(&in);
    set_result(len, start, 0, 0);
    return 0;
  }
  MantOut out = out_down(r, limit);
  Index written = 0;
  out_avail(&out);
  *out_chunk(&out, 1) = q;
  out_advance(&out, 1);
  ++written;
  while (written < limit && src_left > 0) {
    Index n = min_index(min_index(mant_walk_avail(&in), out_avail(&out)), limit - written);
    const Word* src = mant_walk_chunk(&in, n);
    Word* dst = out_chunk(&out, n);
    for (Index i = n - 1; i >= 0; --i) dst[i] = s.step(src[i]);
    mant_walk_advance(&in, n);
    out_advance(&out, n);
    written += n;
    src_left -= n;
  }
  mant_walk_end(&in);
  while (written < limit && s.r != 0) {
    Index n = min_index(out_avail(&out), limit - written);
    Word* dst = out_chunk(&out, n);
    Index i = n - 1;
    for (; i >= 0 && s.r != 0; --i) dst[i] = s.step(0);
    n -= i + 1;
    out_advance(&out, n);
    written += n;
  }
  mant_walk_end(&out.walk);
  mant_strip_low(r, written, limit - written, len, start);
  return zeros;
}

Index div_small(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MantSmall d, Index* len,
                Index* start) {
#if VX_64BIT
  if (d <= DIV_NARROW_LIMIT) return div_walk<std::uint64_t>(r, limit, a, la, sa, d, len, start);
#endif
  return div_walk<WideRem>(r, limit, a, la, sa, d, len, start);
}

Index halve(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, Index* len, Index* start) {
  MantWalk in = mant_walk_down(a, la, sa, la, 0);
  mant_walk_avail(&in);
  Word top = *mant_walk_chunk(&in, 1);
  mant_walk_advance(&in, 1);
  Index t = top == 1;
  Index m = la - t;
  Index total = m < limit ? m + 1 : limit;
  MantOut out = out_down(r, limit);
  Index written = 0;
  Word rem = (top & 1) ? BASE : 0;
  if (!t) {
    mant_walk_avail(&out.walk);
    *out_chunk(&out, 1) = top / 2;
    out_advance(&out, 1);
    ++written;
  }
  Index src_left = la - 1;
  while (written < total && src_left > 0) {
    Index n = min_index(min_index(mant_walk_avail(&in), out_avail(&out)),
                        min_index(total - written, src_left));
    const Word* src = mant_walk_chunk(&in, n);
    Word* dst = out_chunk(&out, n);
    for (Index i = n - 1; i >= 0; --i) {
      Word v = rem + src[i];
      dst[i] = v / 2;
      rem = (v & 1) ? BASE : 0;
    }
    mant_walk_advance(&in, n);
    out_advance(&out, n);
    written += n;
    src_left -= n;
  }
  mant_walk_end(&in);
  if (written < total) {
    mant_walk_avail(&out.walk);
    *out_chunk(&out, 1) = rem / 2;
    out_advance(&out, 1);
    ++written;
  }
  mant_walk_end(&out.walk);
  mant_strip_low(r, written, limit - written, len, start);
  return t;
}

}  // namespace

Index mant_copy(MemBlock* r, Index limit, MemBlock* b, Index count, Index start) {
  clip(limit, &count, &start);
  Index len, s;
  mant_strip_low(b, count, start, &len, &s);
  if (len > 0) move_words(r, 0, b, s, len);
  return len;
}

Index mant_add(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b, Index lb,
               Index sb, Index f, Index* len, Index* start) {
  clip(limit, &la, &sa);
  clip(limit, &lb, &sb);
  if (la == 0 || lb == 0) {
    Index l = la == 0 ? mant_copy(r, limit, b, lb, sb) : mant_copy(r, limit, a, la, sa);
    set_result(len, start, l, 0);
    return 0;
  }
  if (f < 0) return add_ordered(r, limit, b, lb, sb, a, la, sa, -f, len, start);
  return add_ordered(r, limit, a, la, sa, b, lb, sb, f, len, start);
}

Index mant_sub(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b, Index lb,
               Index sb, Index f, Index* len, Index* start, Index* order) {
  clip(limit, &la, &sa);
  clip(limit, &lb, &sb);
  if (la == 0 || lb == 0) {
    Index o = (la > 0) - (lb > 0);
    Index l = o < 0 ? mant_copy(r, limit, b, lb, sb) : mant_copy(r, limit, a, la, sa);
    set_result(len, start, l, 0);
    if (order) *order = o;
    Index above = o < 0 ? f : -f;
    return above > 0 && l > 0 ? above : 0;
  }
  Index o = f != 0 ? f : mant_cmp(a, la, sa, b, lb, sb);
  if (order) *order = o;
  if (o == 0) {
    set_result(len, start, 0, 0);
    return max_index(la, lb);
  }
  if (o < 0) return sub_ordered(r, limit, b, lb, sb, a, la, sa, -f, len, start);
  return sub_ordered(r, limit, a, la, sa, b, lb, sb, f, len, start);
}

Index mant_cmp(MemBlock* a, Index la, Index sa, MemBlock* b, Index lb, Index sb) {
  MantWalk wa = mant_walk_down(a, la, sa, la, 0);
  MantWalk wb = mant_walk_down(b, lb, sb, lb, 0);
  Index result = 0;
  while (result == 0) {
    Index n = min_index(mant_walk_avail(&wa), mant_walk_avail(&wb));
    if (n == 0) break;
    const Word* pa = mant_walk_chunk(&wa, n);
    const Word* pb = mant_walk_chunk(&wb, n);
    for (Index i = n - 1; i >= 0; --i) {
      if (pa[i] != pb[i]) {
        result = static_cast<Index>(pa[i]) - static_cast<Index>(pb[i]);
        break;
      }
    }
    mant_walk_advance(&wa, n);
    mant_walk_advance(&wb, n);
    la -= n;
    lb -= n;
  }
  mant_walk_end(&wa);
  mant_walk_end(&wb);
  if (result != 0) return result;
  return (la > 0) - (lb > 0);
}

Index mant_mul_small(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MantSmall n,
                     Index* len, Index* start) {
  clip(limit, &la, &sa);
  if (la == 0 || n == 0) {
    set_result(len, start, 0, 0);
    return 0;
  }
  auto kernel = [n](Word* d, const Word* s, Index count, std::uint64_t c) {
    return words_mul_any(d, s, count, c, n);
  };
  return mul_small_walk(r, limit, a, la, sa, mul_carry_floor(a, sa + la - 1, n), kernel, len,
                        start);
}

Index mant_double(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, Index* len,
                  Index* start) {
  clip(limit, &la, &sa);
  if (la == 0) {
    set_result(len, start, 0, 0);
    return 0;
  }
  auto kernel = [](Word* d, const Word* s, Index count, std::uint64_t c) {
    Word carry = static_cast<Word>(c);
    for (Index i = 0; i < count; ++i) {
      Word t = 2 * s[i] + carry;
      carry = t >= BASE;
      d[i] = carry ? t - BASE : t;
    }
    return static_cast<std::uint64_t>(carry);
  };
  return mul_small_walk(r, limit, a, la, sa, mul_carry_floor(a, sa + la - 1, 2), kernel, len,
                        start);
}

Index mant_div_small(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MantSmall d,
                     Index* len, Index* start) {
  clip(limit, &la, &sa);
  if (la == 0 || d == 0) {
    set_result(len, start, 0, 0);
    return 0;
  }
  if (writes_below(r, a, sa + la, sa, limit)) {
    return via_scratch(r, limit, len, start, [&](MemBlock* t, Index* tl, Index* ts) {
      return div_small(t, limit, a, la, sa, d, tl, ts);
    });
  }
  return div_small(r, limit, a, la, sa, d, len, start);
}

Index mant_halve(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, Index* len,
                 Index* start) {
  clip(limit, &la, &sa);
  if (la == 0) {
    set_result(len, start, 0, 0);
    return 0;
  }
  Index t = mem_get_word(a, sa + la - 1) == 1;
  if (writes_below(r, a, sa + la - t, sa, limit)) {
    return via_scratch(r, limit, len, start, [&](MemBlock* s, Index* sl, Index* ss) {
      return halve(s, limit, a, la, sa, sl, ss);
    });
  }
  return halve(r, limit, a, la, sa, len, start);
}

void mant_strip_low(MemBlock* block, Index count, Index start, Index* len, Index* new_start) {
  Index skipped = 0;
  Index n;
  Word* w = mem_access_window(block, count, start, 0, MP_SCAN_WORDS, 0, &n);
  for (;;) {
    Index i = 0;
    while (i < n && w[i] == 0) ++i;
    skipped += i;
    if (i < n || skipped >= count) break;
    w = mem_next_window(block, w, count, start, skipped, MP_SCAN_WORDS, 0, &n);
  }
  mem_release_words(block, w);
  set_result(len, new_start, count - skipped, start + skipped);
}

void mant_strip_high(MemBlock* block, Index count, Index start, Index* len) {
  Index top = count;
  Index n;
  Word* w = mem_access_window(block, count, start, top, -MP_SCAN_WORDS, 0, &n);
  for (;;) {
    Index i = n;
    while (i > 0 && w[i - 1] == 0) --i;
    top -= n - i;
    if (i > 0 || top <= 0) break;
    w = mem_next_window(block, w, count, start, top, -MP_SCAN_WORDS, 0, &n);
  }
  mem_release_words(block, w);
  if (len) *len = top;
}
