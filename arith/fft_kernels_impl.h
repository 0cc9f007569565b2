// Transform kernels, written once over a policy that broadcasts a constant
// into both halves of a register. Included only by the two kernel-set
// sources; everything here has internal linkage so that the set compiled
// with SSE3 never replaces code of the SSE2 set at link time.
#pragma once

#include <emmintrin.h>

#include "arith/fft_kernels.h"
#include "arith/fft_rounding.h"

namespace {

using V = __m128d;

#define FFT_INLINE inline __attribute__((always_inline))

FFT_INLINE V vadd(V a, V b) { return _mm_add_pd(a, b); }
FFT_INLINE V vsub(V a, V b) { return _mm_sub_pd(a, b); }
FFT_INLINE V vmul(V a, V b) { return _mm_mul_pd(a, b); }
FFT_INLINE V vswap(V a) { return _mm_shuffle_pd(a, a, 1); }
FFT_INLINE V vload(const double* p) { return _mm_load_pd(p); }
FFT_INLINE void vstore(double* p, V v) { _mm_store_pd(p, v); }

// A sine s is kept as (-s, s): multiplying it by a swapped value gives
// i*s*v, so a multiplication by +-i costs one shuffle and no extra sign flip.
FFT_INLINE V signed_sine(V s) { return _mm_xor_pd(s, _mm_set_pd(0.0, -0.0)); }

// i*s*v for a signed sine ss.
FFT_INLINE V imul(V ss, V v) { return vmul(ss, vswap(v)); }

// v*(c + i*s) and v*(c - i*s).
FFT_INLINE V cmul(V v, V c, V ss) { return vadd(vmul(c, v), imul(ss, v)); }
FFT_INLINE V cmul_conj(V v, V c, V ss) { return vsub(vmul(c, v), imul(ss, v)); }

template <class L>
FFT_INLINE V broadcast_sine(const double* p) {
  return signed_sine(L::dup(p));
}

// ---------------------------------------------------------------------------
// Modules: each reads x_k = x[k][off], writes Y_k = sum_j x_j*w^(jk) back to
// the same place, w = e^(2*pi*i*q'/p). Constants of one pass are loaded once.

struct Module2 {
  static constexpr int P = 2;
  template <class L>
  struct Consts {
    explicit Consts(const double*) {}
  };
  template <class L>
  static FFT_INLINE void run(double* const* x, Index off, const Consts<L>&) {
    V x0 = vload(x[0] + off), x1 = vload(x[1] + off);
    vstore(x[0] + off, vadd(x0, x1));
    vstore(x[1] + off, vsub(x0, x1));
  }
};

// Three-point butterfly with root -1/2 + i*s (ss the signed sine).
FFT_INLINE void butterfly3(V x0, V x1, V x2, V ss, V& y0, V& y1, V& y2) {
  V t = vadd(x1, x2);
  y0 = vadd(x0, t);
  V a = vsub(x0, vmul(t, _mm_set1_pd(0.5)));
  V v = imul(ss, vsub(x1, x2));
  y1 = vadd(a, v);
  y2 = vsub(a, v);
}

struct Module3 {
  static constexpr int P = 3;
  template <class L>
  struct Consts {
    V s;
    explicit Consts(const double* row) : s(broadcast_sine<L>(row)) {}
  };
  template <class L>
  static FFT_INLINE void run(double* const* x, Index off, const Consts<L>& k) {
    V y0, y1, y2;
    butterfly3(vload(x[0] + off), vload(x[1] + off), vload(x[2] + off), k.s, y0, y1, y2);
    vstore(x[0] + off, y0);
    vstore(x[1] + off, y1);
    vstore(x[2] + off, y2);
  }
};

// Four-point module with root i*s (s = +-1): outputs in natural order.
FFT_INLINE void butterfly4(V x0, V x1, V x2, V x3, V ss, V& y0, V& y1, V& y2, V& y3) {
  V a = vadd(x0, x2), b = vsub(x0, x2);
  V c = vadd(x1, x3);
  V v = imul(ss, vsub(x1, x3));
  y0 = vadd(a, c);
  y2 = vsub(a, c);
  y1 = vadd(b, v);
  y3 = vsub(b, v);
}

struct Module4 {
  static constexpr int P = 4;
  template <class L>
  struct Consts {
    V s;
    explicit Consts(const double* row) : s(broadcast_sine<L>(row)) {}
  };
  template <class L>
  static FFT_INLINE void run(double* const* x, Index off, const Consts<L>& k) {
    V y0, y1, y2, y3;
    butterfly4(vload(x[0] + off), vload(x[1] + off), vload(x[2] + off), vload(x[3] + off), k.s, y0,
               y1, y2, y3);
    vstore(x[0] + off, y0);
    vstore(x[1] + off, y1);
    vstore(x[2] + off, y2);
    vstore(x[3] + off, y3);
  }
};

// Winograd's five-point form.
struct Module5 {
  static constexpr int P = 5;
  template <class L>
  struct Consts {
    V w, s1, s2;
    explicit Consts(const double* row)
        : w(L::dup(row)), s1(broadcast_sine<L>(row + 1)), s2(broadcast_sine<L>(row + 2)) {}
  };
  template <class L>
  static FFT_INLINE void run(double* const* x, Index off, const Consts<L>& k) {
    V x0 = vload(x[0] + off), x1 = vload(x[1] + off), x2 = vload(x[2] + off);
    V x3 = vload(x[3] + off), x4 = vload(x[4] + off);
    V t1 = vadd(x1, x4), t2 = vadd(x2, x3);
    V u1 = vswap(vsub(x1, x4)), u2 = vswap(vsub(x2, x3));
    V t = vadd(t1, t2);
    V a = vsub(x0, vmul(t, _mm_set1_pd(0.25)));
    V w = vmul(k.w, vsub(t1, t2));
    V v1 = vadd(vmul(k.s1, u1), vmul(k.s2, u2));
    V v2 = vsub(vmul(k.s2, u1), vmul(k.s1, u2));
    V aw = vadd(a, w), bw = vsub(a, w);
    vstore(x[0] + off, vadd(x0, t));
    vstore(x[1] + off, vadd(aw, v1));
    vstore(x[4] + off, vsub(aw, v1));
    vstore(x[2] + off, vadd(bw, v2));
    vstore(x[3] + off, vsub(bw, v2));
  }
};

// Odd prime p = 2h + 1 (7, 11, 13): symmetric sums and differences, with the
// cosine sums taken relative to t_h because the h cosines add up to -1/2.
template <int PP>
struct ModuleOdd {
  static constexpr int P = PP;
  static constexpr int H = (PP - 1) / 2;
  // cos(n*t) and sin(n*t) for any n come from k = n mod p folded to 1 .. h.
  static constexpr int fold(int n) { return n % P <= H ? n % P : P - n % P; }
  static constexpr bool negative_sine(int n) { return n % P > H; }

  template <class L>
  struct Consts {
    V c[H + 1], s[H + 1];
    explicit Consts(const double* row) {
      for (int j = 1; j <= H; ++j) {
        c[j] = L::dup(row + j - 1);
        s[j] = broadcast_sine<L>(row + H + j - 1);
      }
    }
  };
  template <class L>
  static FFT_INLINE void run(double* const* x, Index off, const Consts<L>& k) {
    V x0 = vload(x[0] + off);
    V t[H + 1], u[H + 1], d[H];
#pragma GCC unroll 8
    for (int j = 1; j <= H; ++j) {
      V a = vload(x[j] + off), b = vload(x[P - j] + off);
      t[j] = vadd(a, b);
      u[j] = vswap(vsub(a, b));
    }
    V y0 = x0;
#pragma GCC unroll 8
    for (int j = 1; j <= H; ++j) y0 = vadd(y0, t[j]);
    V a = vsub(x0, vmul(t[H], _mm_set1_pd(0.5)));
#pragma GCC unroll 8
    for (int j = 1; j < H; ++j) d[j] = vsub(t[j], t[H]);
#pragma GCC unroll 8
    for (int kk = 1; kk <= H; ++kk) {
      V r = a;
#pragma GCC unroll 8
      for (int j = 1; j < H; ++j) r = vadd(r, vmul(k.c[fold(j * kk)], d[j]));
      V im = vmul(k.s[kk], u[1]);
#pragma GCC unroll 8
      for (int j = 2; j <= H; ++j) {
        V p = vmul(k.s[fold(j * kk)], u[j]);
        im = negative_sine(j * kk) ? vsub(im, p) : vadd(im, p);
      }
      vstore(x[kk] + off, vadd(r, im));
      vstore(x[P - kk] + off, vsub(r, im));
    }
    vstore(x[0] + off, y0);
  }
};

using Module7 = ModuleOdd<7>;
using Module11 = ModuleOdd<11>;
using Module13 = ModuleOdd<13>;

// Eight-point module on values held in registers; s2 = sin 2t (+-1).
FFT_INLINE void butterfly8(const V* x, V s2, V c1, V s1, V* y) {
  V a0 = vadd(x[0], x[4]), a1 = vadd(x[1], x[5]), a2 = vadd(x[2], x[6]), a3 = vadd(x[3], x[7]);
  V b0 = vsub(x[0], x[4]), b1 = vsub(x[1], x[5]), b2 = vsub(x[2], x[6]), b3 = vsub(x[3], x[7]);
  butterfly4(a0, a1, a2, a3, s2, y[0], y[2], y[4], y[6]);
  V e = vmul(c1, vsub(b1, b3));
  V f = imul(s1, vadd(b1, b3));
  V g = imul(s2, b2);
  V p = vadd(b0, e), m = vsub(b0, e);
  V fg = vadd(f, g), fh = vsub(f, g);
  y[1] = vadd(p, fg);
  y[7] = vsub(p, fg);
  y[3] = vadd(m, fh);
  y[5] = vsub(m, fh);
}

struct Module8 {
  static constexpr int P = 8;
  template <class L>
  struct Consts {
    V s2, c1, s1;
    explicit Consts(const double* row)
        : s2(broadcast_sine<L>(row)), c1(L::dup(row + 1)), s1(broadcast_sine<L>(row + 2)) {}
  };
  template <class L>
  static FFT_INLINE void run(double* const* x, Index off, const Consts<L>& k) {
    V v[8], y[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) v[j] = vload(x[j] + off);
    butterfly8(v, k.s2, k.c1, k.s1, y);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) vstore(x[j] + off, y[j]);
  }
};

// Nine points as 3 x 3: butterflies with root w^3 down the groups, the
// internal factors w^(j*k1) (k1 = 1, and k1 = -1 by conjugates), then
// butterflies across the groups; k1 = -1 yields Y_8, Y_2, Y_5.
struct Module9 {
  static constexpr int P = 9;
  template <class L>
  struct Consts {
    V s3, c1, s1, c2, s2;
    explicit Consts(const double* row)
        : s3(broadcast_sine<L>(row)),
          c1(L::dup(row + 1)),
          s1(broadcast_sine<L>(row + 2)),
          c2(L::dup(row + 3)),
          s2(broadcast_sine<L>(row + 4)) {}
  };
  template <class L>
  static FFT_INLINE void run(double* const* x, Index off, const Consts<L>& k) {
    V z[3][3];
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j)
      butterfly3(vload(x[j] + off), vload(x[j + 3] + off), vload(x[j + 6] + off), k.s3, z[j][0],
                 z[j][1], z[j][2]);
    V w11 = cmul(z[1][1], k.c1, k.s1), w21 = cmul(z[2][1], k.c2, k.s2);
    V w12 = cmul_conj(z[1][2], k.c1, k.s1), w22 = cmul_conj(z[2][2], k.c2, k.s2);
    V y0, y1, y2, y3, y4, y5, y6, y7, y8;
    butterfly3(z[0][0], z[1][0], z[2][0], k.s3, y0, y3, y6);
    butterfly3(z[0][1], w11, w21, k.s3, y1, y4, y7);
    butterfly3(z[0][2], w12, w22, k.s3, y8, y2, y5);
    vstore(x[0] + off, y0);
    vstore(x[1] + off, y1);
    vstore(x[2] + off, y2);
    vstore(x[3] + off, y3);
    vstore(x[4] + off, y4);
    vstore(x[5] + off, y5);
    vstore(x[6] + off, y6);
    vstore(x[7] + off, y7);
    vstore(x[8] + off, y8);
  }
};

// Sixteen points: sums eight apart go through the eight-point module with
// the doubled angle; the differences b_j are paired four apart as
// b_j +- i*s4*b_(j+4), rotated by w^j (resp. w^3j) and finished by
// four-point modules, which give the outputs 1, 5, 9, 13 and 3, 7, 11, 15.
struct Module16 {
  static constexpr int P = 16;
  template <class L>
  struct Consts {
    V s4, c1, s1, c2, s2, c3, s3;
    explicit Consts(const double* row)
        : s4(broadcast_sine<L>(row)),
          c1(L::dup(row + 1)),
          s1(broadcast_sine<L>(row + 2)),
          c2(L::dup(row + 3)),
          s2(broadcast_sine<L>(row + 4)),
          c3(L::dup(row + 5)),
          s3(broadcast_sine<L>(row + 6)) {}
  };
  template <class L>
  static FFT_INLINE void run(double* const* x, Index off, const Consts<L>& k) {
    V a[8], b[8], y[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      V lo = vload(x[j] + off), hi = vload(x[j + 8] + off);
      a[j] = vadd(lo, hi);
      b[j] = vsub(lo, hi);
    }
    butterfly8(a, k.s4, k.c2, k.s2, y);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) vstore(x[2 * j] + off, y[j]);

    V e0 = imul(k.s4, b[4]), e1 = imul(k.s4, b[5]), e2 = imul(k.s4, b[6]), e3 = imul(k.s4, b[7]);
    V c0 = vadd(b[0], e0), c1 = vadd(b[1], e1), c2 = vadd(b[2], e2), c3 = vadd(b[3], e3);
    V d0 = vsub(b[0], e0), d1 = vsub(b[1], e1), d2 = vsub(b[2], e2), d3 = vsub(b[3], e3);

    c1 = cmul(c1, k.c1, k.s1);
    c2 = cmul(c2, k.c2, k.s2);
    c3 = cmul(c3, k.c3, k.s3);
    V o1, o5, o9, o13;
    butterfly4(c0, c1, c2, c3, k.s4, o1, o5, o9, o13);

    // w^3, w^6 = i*s4*w^2 and w^9 = -w; the last sign is folded into the
    // four-point module below.
    d1 = cmul(d1, k.c3, k.s3);
    d2 = imul(k.s4, cmul(d2, k.c2, k.s2));
    d3 = cmul(d3, k.c1, k.s1);
    V p = vadd(d0, d2), m = vsub(d0, d2);
    V q = vsub(d1, d3);
    V v = imul(k.s4, vadd(d1, d3));
    vstore(x[1] + off, o1);
    vstore(x[5] + off, o5);
    vstore(x[9] + off, o9);
    vstore(x[13] + off, o13);
    vstore(x[3] + off, vadd(p, q));
    vstore(x[11] + off, vsub(p, q));
    vstore(x[7] + off, vadd(m, v));
    vstore(x[15] + off, vsub(m, v));
  }
};

// ---------------------------------------------------------------------------
// Passes. With n = p*m, module t of a pass touches the rows m*r + t of a
// p x m view (r = 0 .. p-1); its input k sits at r = ((k - t)*q) mod p,
// which is the self-sorting index scheme i_k = (k*L) mod n, L = q*m, moved
// on by one after each module. rows[j] points at row (j*q) mod p for
// j < 2p, so module t reads its inputs at rows + p - (t mod p). Modules
// never share an element, so any range first .. end - 1 of them may run
// apart from the rest of its pass.

inline int fft_rotation(Index m, int p) {
  int mr = static_cast<int>(m % p);
  int q = 1;
  while ((q * mr) % p != 1) ++q;
  return q;
}

template <class L, class M, bool COLUMNS>
__attribute__((noinline)) void fft_pass(double* data, Index n, Index b, Index stride,
                                        Index direction, Index first, Index end) {
  constexpr int P = M::P;
  const Index m = n / P;
  const int q = fft_rotation(m, P);
  const int qr = direction >= 0 ? q : P - q;
  const typename M::template Consts<L> k(
      P > 2 ? FFT_MODULE_CONSTANTS[P] + (qr - 1) * FFT_MODULE_WIDTH[P] : nullptr);
  double* rows[2 * P];
  for (int j = 0; j < 2 * P; ++j) rows[j] = data + 2 * m * ((j * q) % P) * stride;
  const Index step = 2 * stride;
  int u = static_cast<int>(first % P);
  for (Index t = first, off = first * step; t < end; ++t, off += step) {
    double* const* x = rows + P - u;
    if (COLUMNS) {
      for (Index c = 0; c < 2 * b; c += 2) M::run(x, off + c, k);
    } else {
      M::run(x, off, k);
    }
    if (++u == P) u = 0;
  }
}

// Modules first .. end - 1 of the pass of factor p.
template <class L, bool COLUMNS>
void fft_pass_of(int p, double* data, Index n, Index b, Index stride, Index direction, Index first,
                 Index end) {
  switch (p) {
    case 16:
      fft_pass<L, Module16, COLUMNS>(data, n, b, stride, direction, first, end);
      break;
    case 13:
      fft_pass<L, Module13, COLUMNS>(data, n, b, stride, direction, first, end);
      break;
    case 11:
      fft_pass<L, Module11, COLUMNS>(data, n, b, stride, direction, first, end);
      break;
    case 9:
      fft_pass<L, Module9, COLUMNS>(data, n, b, stride, direction, first, end);
      break;
    case 8:
      fft_pass<L, Module8, COLUMNS>(data, n, b, stride, direction, first, end);
      break;
    case 7:
      fft_pass<L, Module7, COLUMNS>(data, n, b, stride, direction, first, end);
      break;
    case 5:
      fft_pass<L, Module5, COLUMNS>(data, n, b, stride, direction, first, end);
      break;
    case 4:
      fft_pass<L, Module4, COLUMNS>(data, n, b, stride, direction, first, end);
      break;
    case 3:
      fft_pass<L, Module3, COLUMNS>(data, n, b, stride, direction, first, end);
      break;
    default:
      fft_pass<L, Module2, COLUMNS>(data, n, b, stride, direction, first, end);
      break;
  }
}

template <class L, bool COLUMNS>
void fft_passes(double* data, Index n, Index b, Index stride, Index direction) {
  int factors[FFT_RADIX_COUNT];
  const int passes = fft_vector_factors(n, factors);
  for (int i = 0; i < passes; ++i)
    fft_pass_of<L, COLUMNS>(factors[i], data, n, b, stride, direction, 0, n / factors[i]);
}

template <class L>
void fft_vector_impl(double* data, Index n, Index direction) {
  fft_round_nearest();
  fft_passes<L, false>(data, n, 1, 1, direction);
  fft_round_toward_zero();
}

template <class L>
void fft_vector_pass_impl(double* data, Index n, Index p, Index first, Index end, Index direction) {
  fft_round_nearest();
  fft_pass_of<L, false>(static_cast<int>(p), data, n, 1, 1, direction, first, end);
  fft_round_toward_zero();
}

template <class L>
void fft_columns_impl(double* data, Index n, Index b, Index stride, Index direction) {
  fft_round_nearest();
  fft_passes<L, true>(data, n, b, stride, direction);
  fft_round_toward_zero();
}

// ---------------------------------------------------------------------------
// Twiddle row. Element j = j0 + l (j0 a multiple of the block length B,
// l < B) takes the factor w^j0 * w^l, w = e^(2*pi*i*r/N): a table of the B
// powers w^l is made once per row, w^j0 once per block, each from two
// roots of the matrix shape (see fft_twiddle_roots.h). Every element is
// then one independent complex product with the table and one with the
// block's start, which keeps the step bound by throughput rather than by
// the latency of a recurrence.

constexpr Index FFT_TWIDDLE_BLOCK_MIN = 16;
constexpr Index FFT_TWIDDLE_BLOCK_MAX = 128;

// The shortest power of two whose square reaches cols: B powers plus
// cols/B block starts come near the fewest roots per row.
inline Index twiddle_block(Index cols) {
  Index b = FFT_TWIDDLE_BLOCK_MIN;
  while (b < FFT_TWIDDLE_BLOCK_MAX && b * b < cols) b *= 2;
  return b;
}

// k = hi*cols + lo, a multiple of r modulo N.
struct TwiddlePos {
  Index hi, lo;
};

inline void twiddle_advance(TwiddlePos& p, TwiddlePos step, const FftTwiddleRoots& t) {
  p.lo += step.lo;
  p.hi += step.hi;
  if (p.lo >= t.cols) {
    p.lo -= t.cols;
    ++p.hi;
  }
  if (p.hi >= t.rows) p.hi -= t.rows;
}

inline TwiddlePos twiddle_pos_of(Index k, const FftTwiddleRoots& t) {
  return {(k / t.cols) % t.rows, k % t.cols};
}

// e^(2*pi*i*k/N), its sine multiplied by sign (+-1 picks the conjugate).
inline void twiddle_root(const FftTwiddleRoots& t, TwiddlePos p, double sign, double* re,
                         double* im) {
  const double* c = t.coarse.data() + 2 * p.hi;
  const double* f = t.fine.data() + 2 * p.lo;
  *re = c[0] * f[0] - c[1] * f[1];
  *im = sign * (c[0] * f[1] + c[1] * f[0]);
}

// Power w^l kept as (a, a) and (-b, b), so v*w^l = A*v + B*swap(v).
struct TwiddlePowers {
  alignas(16) double v[4 * FFT_TWIDDLE_BLOCK_MAX];
};

FFT_INLINE V twiddle_power_mul(V v, const double* p) {
  return vadd(vmul(vload(p), v), vmul(vload(p + 2), vswap(v)));
}

template <class L>
__attribute__((noinline)) void fft_twiddle_body(double* row, const FftTwiddleRoots& t, Index r,
                                                Index direction) {
  const Index cols = t.cols;
  const Index B = twiddle_block(cols);
  const double sign = direction >= 0 ? 1.0 : -1.0;
  const Index first_end = cols < B ? cols : B;
  TwiddlePowers pw;
  const TwiddlePos step = twiddle_pos_of(r, t);
  TwiddlePos p = {0, 0};
  for (Index l = 0; l < first_end; ++l, twiddle_advance(p, step, t)) {
    double a, b;
    twiddle_root(t, p, sign, &a, &b);
    double* e = pw.v + 4 * l;
    e[0] = a;
    e[1] = a;
    e[2] = -b;
    e[3] = b;
  }
  for (Index l = 1; l < first_end; ++l)
    vstore(row + 2 * l, twiddle_power_mul(vload(row + 2 * l), pw.v + 4 * l));
  const TwiddlePos block_step = twiddle_pos_of(B * r, t);
  TwiddlePos start = block_step;
  for (Index j0 = B; j0 < cols; j0 += B, twiddle_advance(start, block_step, t)) {
    double c, s;
    twiddle_root(t, start, sign, &c, &s);
    const V cc = L::dup(&c);
    const V ss = broadcast_sine<L>(&s);
    double* e = row + 2 * j0;
    if (cols - j0 >= B) {
#pragma GCC unroll 4
      for (Index l = 0; l < B; ++l)
        vstore(e + 2 * l, cmul(twiddle_power_mul(vload(e + 2 * l), pw.v + 4 * l), cc, ss));
    } else {
      for (Index l = 0; l < cols - j0; ++l)
        vstore(e + 2 * l, cmul(twiddle_power_mul(vload(e + 2 * l), pw.v + 4 * l), cc, ss));
    }
  }
}

template <class L>
void fft_twiddle_impl(double* row, const FftTwiddleRoots& roots, Index r, Index direction) {
  fft_round_nearest();
  fft_twiddle_body<L>(row, roots, r, direction);
  fft_round_toward_zero();
}

#undef FFT_INLINE

}  // namespace
