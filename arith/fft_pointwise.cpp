// Both kernel sets share these products: they use no SSE3 instruction, so
// one implementation serves the two sets with identical results.
// Neighbouring pairs go two at a time through SSE2 registers, one register
// holding their real parts and one their imaginary parts: every lane does
// the very operations, in the very order, of the one-pair code, so the
// results do not depend on how the pairs are grouped or split between
// threads.
#include "arith/fft_pointwise.h"

#include <emmintrin.h>

#include <cmath>
#include <vector>

#include "arith/fft_config.h"
#include "arith/fft_driver.h"
#include "arith/fft_rounding.h"
#include "platform/sys_thread.h"

namespace {

constexpr double FFT_PI = 0x1.921fb54442d18p+1;
constexpr Index POINTWISE_RESTART = 64;

// __m128d without its may_alias attribute, which a template argument
// would drop anyway.
typedef double V __attribute__((vector_size(16)));

// The formulas are written once over T: double computes one pair, V two
// pairs side by side (lane 0 the first, lane 1 the second), each lane
// doing the very operations of the double version.
template <typename T>
struct Cx {
  T re, im;
};

inline V splat(double x) { return _mm_set1_pd(x); }

// The values at pos and, for V, at pos + step in the second lane.
inline void load(const double* p, Index pos, Index, Cx<double>* z) {
  *z = {p[2 * pos], p[2 * pos + 1]};
}

inline void load(const double* p, Index pos, Index step, Cx<V>* z) {
  const V x0 = _mm_loadu_pd(p + 2 * pos), x1 = _mm_loadu_pd(p + 2 * (pos + step));
  *z = {_mm_unpacklo_pd(x0, x1), _mm_unpackhi_pd(x0, x1)};
}

inline void store(double* p, Index pos, Index, Cx<double> z) {
  p[2 * pos] = z.re;
  p[2 * pos + 1] = z.im;
}

inline void store(double* p, Index pos, Index step, Cx<V> z) {
  _mm_storeu_pd(p + 2 * pos, _mm_unpacklo_pd(z.re, z.im));
  _mm_storeu_pd(p + 2 * (pos + step), _mm_unpackhi_pd(z.re, z.im));
}

template <typename T>
inline Cx<T> mul(Cx<T> x, Cx<T> y) {
  return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}

// mul(x, x): x.im*x.re is x.re*x.im to the bit, so it is made once.
template <typename T>
inline Cx<T> square(Cx<T> x) {
  const T t = x.re * x.im;
  return {x.re * x.re - x.im * x.im, t + t};
}

// The real spectrum at j and at N - j out of the packed transform's values
// z_j and z_(N-j): D = z_j - conj(z_(N-j)), F = f*D, P = z_j - F,
// Q = z_(N-j) + conj(F), with f = (1 - sin phi)/2 + i*cos(phi)/2.
template <typename T>
inline void untangle(Cx<T> zj, Cx<T> zn, Cx<T> f, Cx<T>* p, Cx<T>* q) {
  const T dr = zj.re - zn.re, di = zj.im + zn.im;
  const T fr = f.re * dr - f.im * di, fi = f.re * di + f.im * dr;
  *p = {zj.re - fr, zj.im - fi};
  *q = {zn.re + fr, zn.im - fi};
}

// The pair (j, N - j) and, for V, the pair (j + 1, N - j - 1) beside it:
// reads every input, then writes the outputs.
template <bool SQUARE, typename T>
[[gnu::always_inline]] inline void pointwise_pair(double* out, const double* a, const double* b,
                                                  Index pj, Index pn, T d, Cx<T> f) {
  Cx<T> zj, zn, p, q, u, v;
  load(a, pj, 1, &zj);
  load(a, pn, -1, &zn);
  untangle(zj, zn, f, &p, &q);
  if (SQUARE) {
    u = square(p);
    v = square(q);
  } else {
    Cx<T> pb, qb;
    load(b, pj, 1, &zj);
    load(b, pn, -1, &zn);
    untangle(zj, zn, f, &pb, &qb);
    u = mul(p, pb);
    v = mul(q, qb);
  }
  const T er = u.re - v.re, ei = u.im + v.im;
  const T gr = f.re * er + f.im * ei, gi = f.re * ei - f.im * er;
  store(out, pj, 1, Cx<T>{d * (u.re - gr), d * (u.im - gi)});
  store(out, pn, -1, Cx<T>{d * (v.re + gr), d * (v.im - gi)});
}

// f = {0.5 - 0.5*sin(phi), 0.5*cos(phi)} of w = {cos(phi), sin(phi)}.
template <typename T>
inline Cx<T> factor_of(Cx<T> w, T half) {
  return {half - half * w.im, half * w.re};
}

struct Angle {
  double theta, c, s, two_s;  // c, s: cos and sin of theta
};

// The factors w_j = {cos(j*theta), sin(j*theta)} come from the three-term
// recurrence w_(j+1) = w_(j-1) + 2s*i*w_j, restarted after every 64 pairs:
// at j = 64k the library's w_j (exact) becomes prev and w_j*w_1 cur, while
// pair 64k itself used the recurrence's value. Block k (pairs 64k + 1 ..
// 64k + 64) thus depends on k alone; block 0 starts from w_0 = {1, 0} and
// w_1 = {c, s}.
template <typename T>
inline Cx<T> recurrence_next(Cx<T> prev, Cx<T> cur, T two_s) {
  return {prev.re - two_s * cur.im, prev.im + two_s * cur.re};
}

inline void block_start(Index k, const Angle& g, Cx<double>* prev, Cx<double>* cur) {
  if (k == 0) {
    *prev = {1.0, 0.0};
    *cur = {g.c, g.s};
    return;
  }
  sincos(static_cast<double>(k * POINTWISE_RESTART) * g.theta, &prev->im, &prev->re);
  *cur = mul(*prev, Cx<double>{g.c, g.s});
}

// Blocks whose factors are made together, two to a register: their
// recurrences are independent, so interleaving them hides the latency of
// each step.
constexpr int BLOCK_GROUP = 8;
constexpr Index GROUP_PAIRS = BLOCK_GROUP * POINTWISE_RESTART;

struct GroupFactors {
  alignas(16) double re[GROUP_PAIRS];
  alignas(16) double im[GROUP_PAIRS];
};

// The first steps of the recurrences of 2*REGS blocks from k0 on, block
// k0 + i at i*64 of f; blocks past the last one start as block 0 (no
// sincos) and are thrown away.
template <int REGS>
void blocks_factors(Index k0, Index blocks, Index steps, const Angle& g, GroupFactors* f) {
  Cx<V> prev[REGS], cur[REGS];
  for (int i = 0; i < REGS; ++i) {
    Cx<double> p0, c0, p1, c1;
    block_start(2 * i < blocks ? k0 + 2 * i : 0, g, &p0, &c0);
    block_start(2 * i + 1 < blocks ? k0 + 2 * i + 1 : 0, g, &p1, &c1);
    prev[i] = {_mm_set_pd(p1.re, p0.re), _mm_set_pd(p1.im, p0.im)};
    cur[i] = {_mm_set_pd(c1.re, c0.re), _mm_set_pd(c1.im, c0.im)};
  }
  const V half = splat(0.5), two_s = splat(g.two_s);
  for (Index m = 0; m < steps; ++m) {
    for (int i = 0; i < REGS; ++i) {
      const Cx<V> fv = factor_of(cur[i], half);
      const Index at = 2 * i * POINTWISE_RESTART + m;
      _mm_storel_pd(f->re + at, fv.re);
      _mm_storeh_pd(f->re + at + POINTWISE_RESTART, fv.re);
      _mm_storel_pd(f->im + at, fv.im);
      _mm_storeh_pd(f->im + at + POINTWISE_RESTART, fv.im);
      const Cx<V> next = recurrence_next(prev[i], cur[i], two_s);
      prev[i] = cur[i];
      cur[i] = next;
    }
  }
}

// The factors of pairs 64*k0 + 1 + m, m < count <= 512, at m; small
// sizes make no more of them than they use.
void group_factors(Index k0, Index count, const Angle& g, GroupFactors* f) {
  const Index blocks = (count - 1) / POINTWISE_RESTART + 1;
  const Index steps = count < POINTWISE_RESTART ? count : POINTWISE_RESTART;
  switch ((blocks + 1) / 2) {
    case 1:
      blocks_factors<1>(k0, blocks, steps, g, f);
      break;
    case 2:
      blocks_factors<2>(k0, blocks, steps, g, f);
      break;
    case 3:
      blocks_factors<3>(k0, blocks, steps, g, f);
      break;
    default:
      blocks_factors<4>(k0, blocks, steps, g, f);
      break;
  }
}

struct PairsJob {
  double* out;
  const double* a;
  const double* b;
  Index n;
  double d;
  const Angle* g;
  Index first, end;  // pairs first .. end - 1; first is 1 or 64k + 1
};

template <bool SQUARE>
void pointwise_pairs_1d(const PairsJob& w) {
  double* const out = w.out;
  const double* const a = w.a;
  const double* const b = w.b;
  const Index n = w.n;
  const V d = splat(w.d);
  GroupFactors f;
  for (Index j0 = w.first; j0 < w.end; j0 += GROUP_PAIRS) {
    const Index count = w.end - j0 < GROUP_PAIRS ? w.end - j0 : GROUP_PAIRS;
    group_factors((j0 - 1) / POINTWISE_RESTART, count, *w.g, &f);
    Index m = 0;
    for (; m + 1 < count; m += 2) {
      const Cx<V> fm = {_mm_load_pd(f.re + m), _mm_load_pd(f.im + m)};
      pointwise_pair<SQUARE>(out, a, b, j0 + m, n - j0 - m, d, fm);
    }
    if (m < count) {
      pointwise_pair<SQUARE>(out, a, b, j0 + m, n - j0 - m, w.d, Cx<double>{f.re[m], f.im[m]});
    }
  }
}

// The worker starts with the caller's modes; the kernel's rounding is set
// again so that the worker never depends on when it was started.
template <bool SQUARE>
int pointwise_pairs_worker(void* arg) {
  fft_round_nearest();
  pointwise_pairs_1d<SQUARE>(*static_cast<const PairsJob*>(arg));
  return 0;
}

// Pairs never share an element, so the worker may take the lower blocks
// while the caller runs the upper ones.
template <bool SQUARE>
void pointwise_split_1d(double* out, const double* a, const double* b, Index n, Index h, double d,
                        const Angle& g) {
  const PairsJob all = {out, a, b, n, d, &g, 1, h};
  if (!g_fft_multithread || n < FFT_POINTWISE_SPLIT_MIN) {
    pointwise_pairs_1d<SQUARE>(all);
    return;
  }
  const Index blocks = (h - 2) / POINTWISE_RESTART + 1;
  PairsJob low = all, high = all;
  low.end = high.first = blocks / 2 * POINTWISE_RESTART + 1;
  SysThread* worker = sys_thread_start(pointwise_pairs_worker<SQUARE>, &low);
  pointwise_pairs_1d<SQUARE>(high);
  sys_thread_finish(worker, pointwise_pairs_worker<SQUARE>, &low);
}

// The running factors of the columns of the 2-D order, one array per part:
// cur is the factor of the column's next pair, prev the value before it
// in the recurrence.
struct ColumnFactors {
  std::vector<double> prev_re, prev_im, cur_re, cur_im;
};

inline void column_load(const std::vector<double>& re, const std::vector<double>& im, Index c,
                        Cx<double>* z) {
  *z = {re[c], im[c]};
}

inline void column_load(const std::vector<double>& re, const std::vector<double>& im, Index c,
                        Cx<V>* z) {
  *z = {_mm_loadu_pd(&re[c]), _mm_loadu_pd(&im[c])};
}

inline void column_store(std::vector<double>& re, std::vector<double>& im, Index c, Cx<double> z) {
  re[c] = z.re;
  im[c] = z.im;
}

inline void column_store(std::vector<double>& re, std::vector<double>& im, Index c, Cx<V> z) {
  _mm_storeu_pd(&re[c], z.re);
  _mm_storeu_pd(&im[c], z.im);
}

// Column c steps past pair j: by the recurrence, or from the restart when
// j is a multiple of 64.
inline void column_restart(ColumnFactors* f, Index c, Index j, const Angle& g) {
  Cx<double> prev, cur;
  block_start(j / POINTWISE_RESTART, g, &prev, &cur);
  column_store(f->prev_re, f->prev_im, c, prev);
  column_store(f->cur_re, f->cur_im, c, cur);
}

// The factors before pair j (j >= 1), stepped from the last restart below
// it exactly as the walk through every pair would have made them.
void factors_before(Index j, const Angle& g, Cx<double>* prev, Cx<double>* cur) {
  const Index k = (j - 1) / POINTWISE_RESTART;
  block_start(k, g, prev, cur);
  for (Index i = k * POINTWISE_RESTART + 1; i < j; ++i) {
    const Cx<double> next = recurrence_next(*prev, *cur, g.two_s);
    *prev = *cur;
    *cur = next;
  }
}

// The factors of each column at row first, as the walk from row 0 would
// have stepped them.
ColumnFactors factors_at_row(Index first, Index s, Index h, const Angle& g) {
  const Index columns = (h - 1) / s + 1;
  ColumnFactors f;
  for (auto* v : {&f.prev_re, &f.prev_im, &f.cur_re, &f.cur_im}) v->assign(columns, 0.0);
  for (Index c = 0; c < columns; ++c) {
    const Index j = first + s * c;
    Cx<double> prev, cur;
    factors_before(j == 0 ? 1 : j, g, &prev, &cur);
    column_store(f.prev_re, f.prev_im, c, prev);
    column_store(f.cur_re, f.cur_im, c, cur);
  }
  return f;
}

struct RowsJob {
  double* out;
  const double* a;
  const double* b;
  Index s, h;
  double d;
  const Angle* g;
  Index first, end;  // the rows walked
  FftRowsDoneFn done = nullptr;
  void* done_arg = nullptr;
};

// Pair j at (pj, pn) in column c and, for V, pair j + S in column c + 1.
template <bool SQUARE, typename T>
[[gnu::always_inline]] inline void column_pair(const RowsJob& w, ColumnFactors* f, Index c, Index j,
                                               Index pj, Index pn, T half, T two_s, T d) {
  Cx<T> prev, cur;
  column_load(f->cur_re, f->cur_im, c, &cur);
  pointwise_pair<SQUARE>(w.out, w.a, w.b, pj, pn, d, factor_of(cur, half));
  column_load(f->prev_re, f->prev_im, c, &prev);
  column_store(f->cur_re, f->cur_im, c, recurrence_next(prev, cur, two_s));
  column_store(f->prev_re, f->prev_im, c, cur);
  if (j % POINTWISE_RESTART == 0) column_restart(f, c, j, *w.g);
  if (sizeof(T) > sizeof(double) && (j + w.s) % POINTWISE_RESTART == 0) {
    column_restart(f, c + 1, j + w.s, *w.g);
  }
}

// The transposed order keeps logical j = r + S*c at row r, column c, and
// its partner N - j at row S - r, column S - 1 - c (row 0: column S - c).
// Walking the pairs by logical j strides through the matrix S values at a
// time; walking it by rows reads both rows straight through, two columns
// at a time, with one running set of factors per column. Each thread makes
// the factors of its first row itself.
template <bool SQUARE>
void pointwise_rows_2d(const RowsJob& w) {
  const Index s = w.s;
  ColumnFactors f = factors_at_row(w.first, s, w.h, *w.g);
  const V half = splat(0.5), two_s = splat(w.g->two_s), d = splat(w.d);
  for (Index r = w.first; r < w.end; ++r) {
    const Index partner_row = r == 0 ? 0 : (s - r) * s - 1;
    const Index columns = (w.h - 1 - r) / s + 1;
    Index c = r == 0 ? 1 : 0;
    for (; c + 1 < columns; c += 2) {
      column_pair<SQUARE>(w, &f, c, r + s * c, r * s + c, partner_row + s - c, half, two_s, d);
    }
    if (c < columns) {
      column_pair<SQUARE>(w, &f, c, r + s * c, r * s + c, partner_row + s - c, 0.5, w.g->two_s,
                          w.d);
    }
    // Rows r and S - r hold their products once both were walked; a job
    // that walks r from S/2 on has walked the partner before (row 0 and
    // row S/2 are their own partners). The callee's kernels leave
    // rounding toward zero behind.
    if (w.done && (r == 0 || s - r <= r)) {
      w.done(w.done_arg, r);
      fft_round_nearest();
    }
  }
}

template <bool SQUARE>
int pointwise_rows_worker(void* arg) {
  fft_round_nearest();
  pointwise_rows_2d<SQUARE>(*static_cast<const RowsJob*>(arg));
  return 0;
}

// Pairs never share an element, so two threads may take half of the rows
// each.
template <bool SQUARE>
void pointwise_pairs_2d(double* out, const double* a, const double* b, Index s, Index h, double d,
                        const Angle& g) {
  RowsJob low = {out, a, b, s, h, d, &g, 0, s};
  if (!g_fft_multithread || s <= FFT_COLUMN_BATCH) {
    pointwise_rows_2d<SQUARE>(low);
    return;
  }
  low.end = s / 2;
  const RowsJob high = {out, a, b, s, h, d, &g, low.end, s};
  SysThread* worker = sys_thread_start(pointwise_rows_worker<SQUARE>, &low);
  pointwise_rows_2d<SQUARE>(high);
  sys_thread_finish(worker, pointwise_rows_worker<SQUARE>, &low);
}

template <bool SQUARE>
int fused_rows_worker(void* arg) {
  fft_round_nearest();
  const RowsJob* jobs = static_cast<const RowsJob*>(arg);
  pointwise_rows_2d<SQUARE>(jobs[0]);
  pointwise_rows_2d<SQUARE>(jobs[1]);
  return 0;
}

// Every pair of rows r, S - r stays with one thread, so that the rows
// can be handed on as soon as both are walked: the worker takes rows
// 0 .. S/4 and their partners, the caller the rows between.
template <bool SQUARE>
void pointwise_pairs_2d_done(double* out, const double* a, const double* b, Index s, Index h,
                             double d, const Angle& g, FftRowsDoneFn done, void* done_arg) {
  RowsJob all = {out, a, b, s, h, d, &g, 0, s, done, done_arg};
  if (!g_fft_multithread || s <= FFT_COLUMN_BATCH) {
    pointwise_rows_2d<SQUARE>(all);
    return;
  }
  const Index q = s / 4;
  RowsJob outer[2] = {all, all};
  outer[0].end = q + 1;
  outer[1].first = s - q;
  RowsJob inner = all;
  inner.first = q + 1;
  inner.end = s - q;
  SysThread* worker = sys_thread_start(fused_rows_worker<SQUARE>, outer);
  pointwise_rows_2d<SQUARE>(inner);
  sys_thread_finish(worker, fused_rows_worker<SQUARE>, outer);
}

template <bool SQUARE>
void pointwise_body(double* out, const double* a, const double* b, Index n, Index s,
                    FftRowsDoneFn done = nullptr, void* done_arg = nullptr) {
  const double d = 1.0 / static_cast<double>(n);
  {
    const Cx<double> x = {a[0], a[1]}, y = {b[0], b[1]};
    out[0] = d * (x.re * y.re + x.im * y.im);
    out[1] = d * (x.re * y.im + x.im * y.re);
  }
  if (n <= 1) return;
  Angle g;
  g.theta = FFT_PI / static_cast<double>(n);
  sincos(g.theta, &g.s, &g.c);
  g.two_s = 2.0 * g.s;
  const Index h = n - n / 2;
  if (n % 2 == 0) {
    // Logical N/2 = S*(S/2) stands at row 0, column S/2; the product
    // N/2*S would overflow the 32-bit build's integers.
    const Index mid = s == 0 ? n / 2 : s / 2;
    const Cx<double> x = {a[2 * mid], a[2 * mid + 1]}, y = {b[2 * mid], b[2 * mid + 1]};
    const Cx<double> v = mul(x, y);
    store(out, mid, 0, Cx<double>{d * v.re, d * v.im});
  }
  if (s == 0) {
    pointwise_split_1d<SQUARE>(out, a, b, n, h, d, g);
  } else if (done) {
    pointwise_pairs_2d_done<SQUARE>(out, a, b, s, h, d, g, done, done_arg);
  } else {
    pointwise_pairs_2d<SQUARE>(out, a, b, s, h, d, g);
  }
}

// s = 0: natural order; else the side of the transposed 2-D order.
__attribute__((noinline)) void pointwise(double* out, const double* a, const double* b, Index n,
                                         Index s) {
  if (a == b) {
    pointwise_body<true>(out, a, a, n, s);
  } else {
    pointwise_body<false>(out, a, b, n, s);
  }
}

void pointwise_1d(double* out, const double* a, const double* b, Index n) {
  fft_round_nearest();
  pointwise(out, a, b, n, 0);
  fft_round_toward_zero();
}

void pointwise_2d(double* out, const double* a, const double* b, Index n, Index s) {
  fft_round_nearest();
  pointwise(out, a, b, n, s);
  fft_round_toward_zero();
}

}  // namespace

void fft_pointwise_1d_sse2(double* out, const double* a, const double* b, Index n) {
  pointwise_1d(out, a, b, n);
}

void fft_pointwise_1d_sse3(double* out, const double* a, const double* b, Index n) {
  pointwise_1d(out, a, b, n);
}

void fft_pointwise_2d_sse2(double* out, const double* a, const double* b, Index n, Index s) {
  pointwise_2d(out, a, b, n, s);
}

void fft_pointwise_2d_sse3(double* out, const double* a, const double* b, Index n, Index s) {
  pointwise_2d(out, a, b, n, s);
}

void fft_pointwise_2d_rows_done(double* out, const double* a, const double* b, Index n, Index s,
                                FftRowsDoneFn done, void* done_arg) {
  fft_round_nearest();
  if (a == b) {
    pointwise_body<true>(out, a, a, n, s, done, done_arg);
  } else {
    pointwise_body<false>(out, a, b, n, s, done, done_arg);
  }
  fft_round_toward_zero();
}
