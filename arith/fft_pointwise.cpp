// Both kernel sets share these products: they use no SSE3 instruction, so
// one scalar implementation serves the two sets with identical results.
#include "arith/fft_pointwise.h"

#include <cmath>
#include <vector>

#include "arith/fft_config.h"
#include "arith/fft_driver.h"
#include "arith/fft_rounding.h"
#include "platform/sys_thread.h"

namespace {

constexpr double FFT_PI = 0x1.921fb54442d18p+1;
constexpr Index POINTWISE_RESTART = 64;

struct Cx {
  double re, im;
};

inline Cx load(const double* p, Index pos) { return {p[2 * pos], p[2 * pos + 1]}; }

inline void store(double* p, Index pos, double d, Cx v) {
  p[2 * pos] = d * v.re;
  p[2 * pos + 1] = d * v.im;
}

inline Cx mul(Cx x, Cx y) { return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re}; }

// The real spectrum at j and at N - j out of the packed transform's values
// z_j and z_(N-j): D = z_j - conj(z_(N-j)), F = f*D, P = z_j - F,
// Q = z_(N-j) + conj(F), with f = (1 - sin phi)/2 + i*cos(phi)/2.
inline void untangle(Cx zj, Cx zn, Cx f, Cx& p, Cx& q) {
  const double dr = zj.re - zn.re, di = zj.im + zn.im;
  const double fr = f.re * dr - f.im * di, fi = f.re * di + f.im * dr;
  p = {zj.re - fr, zj.im - fi};
  q = {zn.re + fr, zn.im - fi};
}

// The pair (j, N - j): reads the four inputs, then writes the two outputs.
template <bool SQUARE>
inline void pointwise_pair(double* out, const double* a, const double* b, Index pj, Index pn,
                           double d, double cs, double sn) {
  const Cx f = {0.5 - 0.5 * sn, 0.5 * cs};
  Cx p, q, pb, qb;
  untangle(load(a, pj), load(a, pn), f, p, q);
  if (SQUARE) {
    pb = p;
    qb = q;
  } else {
    untangle(load(b, pj), load(b, pn), f, pb, qb);
  }
  const Cx u = mul(p, pb), v = mul(q, qb);
  const double er = u.re - v.re, ei = u.im + v.im;
  const Cx g = {f.re * er + f.im * ei, f.re * ei - f.im * er};
  store(out, pj, d, {u.re - g.re, u.im - g.im});
  store(out, pn, d, {v.re + g.re, v.im - g.im});
}

// The factors w_j: the three-term recurrence, restarted from the library's
// sine and cosine after every 64 pairs. prev feeds the recurrence; cur is
// the factor of pair j (after a restart prev is the exact w_j, while pair j
// itself used the recurrence's value).
struct Factors {
  Cx prev, cur;
};

struct Angle {
  double theta, c, s, two_s;
};

inline void factors_next(Factors* f, Index j, const Angle& g) {
  Cx next;
  if (j % POINTWISE_RESTART == 0) {
    sincos(static_cast<double>(j) * g.theta, &f->cur.im, &f->cur.re);
    next = {f->cur.re * g.c - f->cur.im * g.s, f->cur.re * g.s + f->cur.im * g.c};
  } else {
    next = {f->prev.re - g.two_s * f->cur.im, f->prev.im + g.two_s * f->cur.re};
  }
  f->prev = f->cur;
  f->cur = next;
}

// The factors before pair j (j >= 1), stepped from the last restart below
// it exactly as the walk through every pair would have made them.
Factors factors_before(Index j, const Angle& g) {
  Index from = (j - 1) / POINTWISE_RESTART * POINTWISE_RESTART;
  Factors f{{1.0, 0.0}, {g.c, g.s}};
  if (from > 0) {
    f.cur = {0.0, 0.0};
    factors_next(&f, from, g);
  }
  for (Index i = from > 0 ? from + 1 : 1; i < j; ++i) factors_next(&f, i, g);
  return f;
}

template <bool SQUARE>
void pointwise_pairs_1d(double* out, const double* a, const double* b, Index n, Index h, double d,
                        const Angle& g) {
  Factors f{{1.0, 0.0}, {g.c, g.s}};
  for (Index j = 1; j < h; ++j) {
    pointwise_pair<SQUARE>(out, a, b, j, n - j, d, f.cur.re, f.cur.im);
    factors_next(&f, j, g);
  }
}

struct RowsJob {
  double* out;
  const double* a;
  const double* b;
  Index s, h;
  double d;
  const Angle* g;
  Index first, end;  // the rows walked
  Factors* f;        // per column, the factors before row first
};

// The factors of each column at row first, as the walk from row 0 would
// have stepped them.
std::vector<Factors> factors_at_row(Index first, Index s, Index h, const Angle& g) {
  std::vector<Factors> f(static_cast<size_t>((h - 1) / s + 1));
  for (size_t c = 0; c < f.size(); ++c) {
    const Index j = first + s * static_cast<Index>(c);
    f[c] = factors_before(j == 0 ? 1 : j, g);
  }
  return f;
}

// The transposed order keeps logical j = r + S*c at row r, column c, and
// its partner N - j at row S - r, column S - 1 - c (row 0: column S - c).
// Walking the pairs by logical j strides through the matrix S values at a
// time; walking it by rows reads both rows straight through, with one
// running set of factors per column.
template <bool SQUARE>
void pointwise_rows_2d(const RowsJob& w) {
  const Index s = w.s;
  for (Index r = w.first; r < w.end; ++r) {
    const Index partner_row = r == 0 ? 0 : (s - r) * s - 1;
    for (Index c = r == 0 ? 1 : 0, j = r + s * c; j < w.h; ++c, j += s) {
      pointwise_pair<SQUARE>(w.out, w.a, w.b, r * s + c, partner_row + s - c, w.d, w.f[c].cur.re,
                             w.f[c].cur.im);
      factors_next(&w.f[c], j, *w.g);
    }
  }
}

// The worker starts with the caller's modes; the kernel's rounding is set
// again so that the worker never depends on when it was started.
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
  std::vector<Factors> f_low = factors_at_row(0, s, h, g);
  RowsJob low = {out, a, b, s, h, d, &g, 0, s, f_low.data()};
  if (!g_fft_multithread || s <= FFT_COLUMN_BATCH) {
    pointwise_rows_2d<SQUARE>(low);
    return;
  }
  low.end = s / 2;
  std::vector<Factors> f_high = factors_at_row(low.end, s, h, g);
  RowsJob high = {out, a, b, s, h, d, &g, low.end, s, f_high.data()};
  SysThread* worker = sys_thread_start(pointwise_rows_worker<SQUARE>, &low);
  pointwise_rows_2d<SQUARE>(high);
  if (worker) {
    sys_thread_join(worker);
  } else {
    pointwise_rows_2d<SQUARE>(low);
  }
}

template <bool SQUARE>
void pointwise_body(double* out, const double* a, const double* b, Index n, Index s) {
  const double d = 1.0 / static_cast<double>(n);
  {
    const Cx x = load(a, 0), y = load(b, 0);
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
    store(out, mid, d, mul(load(a, mid), load(b, mid)));
  }
  if (s == 0) {
    pointwise_pairs_1d<SQUARE>(out, a, b, n, h, d, g);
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
