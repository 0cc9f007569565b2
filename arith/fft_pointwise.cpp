// Both kernel sets share these products: they use no SSE3 instruction, so
// one scalar implementation serves the two sets with identical results.
#include "arith/fft_pointwise.h"

#include <cmath>

#include "arith/fft_rounding.h"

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

// Positions of logical indices: natural for 1-D transforms; for the
// transposed 2-D order, j moves on by s modulo n - 1 and its partner
// N - j moves back, starting from n - 1.
struct Positions {
  Index step, modulus;  // step 1 and modulus 0: natural order
};

inline Index advance(Index pos, Positions p) {
  if (p.modulus == 0) return pos + 1;
  pos += p.step;
  return pos >= p.modulus ? pos - p.modulus : pos;
}

inline Index retreat(Index pos, Positions p) {
  if (p.modulus == 0) return pos - 1;
  pos -= p.step;
  return pos < 0 ? pos + p.modulus : pos;
}

template <bool SQUARE>
void pointwise_body(double* out, const double* a, const double* b, Index n, Positions at) {
  const double d = 1.0 / static_cast<double>(n);
  {
    const Cx x = load(a, 0), y = load(b, 0);
    out[0] = d * (x.re * y.re + x.im * y.im);
    out[1] = d * (x.re * y.im + x.im * y.re);
  }
  if (n <= 1) return;
  const double theta = FFT_PI / static_cast<double>(n);
  double s, c;
  sincos(theta, &s, &c);
  const Index h = n - n / 2;
  if (n % 2 == 0) {
    // Logical N/2 = S*(S/2) stands at row 0, column S/2; the product
    // N/2*S would overflow the 32-bit build's integers.
    const Index mid = at.modulus == 0 ? n / 2 : at.step / 2;
    store(out, mid, d, mul(load(a, mid), load(b, mid)));
  }
  double c0 = 1.0, s0 = 0.0, c1 = c, s1 = s;  // w_(j-1), w_j
  const double two_s = 2.0 * s;
  Index pj = at.modulus == 0 ? 1 : at.step;
  Index pn = n - 1;
  for (Index j = 1; j < h; ++j) {
    pointwise_pair<SQUARE>(out, a, b, pj, pn, d, c1, s1);
    pj = advance(pj, at);
    pn = retreat(pn, at);
    double c2, s2;
    if (j % POINTWISE_RESTART == 0) {
      sincos(static_cast<double>(j) * theta, &s1, &c1);
      c2 = c1 * c - s1 * s;
      s2 = c1 * s + s1 * c;
    } else {
      c2 = c0 - two_s * s1;
      s2 = s0 + two_s * c1;
    }
    c0 = c1;
    s0 = s1;
    c1 = c2;
    s1 = s2;
  }
}

__attribute__((noinline)) void pointwise(double* out, const double* a, const double* b, Index n,
                                         Positions at) {
  if (a == b) {
    pointwise_body<true>(out, a, a, n, at);
  } else {
    pointwise_body<false>(out, a, b, n, at);
  }
}

void pointwise_1d(double* out, const double* a, const double* b, Index n) {
  fft_round_nearest();
  pointwise(out, a, b, n, {1, 0});
  fft_round_toward_zero();
}

void pointwise_2d(double* out, const double* a, const double* b, Index n, Index s) {
  fft_round_nearest();
  pointwise(out, a, b, n, {s, n - 1});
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
