// The digit arithmetic shared by the FFT split and merge: extraction of
// decimal digits from doubles without integer division, and the groups of
// words and elements of each element size. Written once for double and for
// Pair, so every lane of a Pair goes through exactly the operations, in the
// same order, of the scalar code, and gives the same values.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/sys_types.h"

namespace mul_groups {

// Adding 1.5 * 2^52 leaves a double with no fraction bits, so under
// rounding toward zero (x + M) - M is the floor of a non-negative x.
constexpr double M = 6755399441055744.0;

// The reciprocals are literals: computed at run time under rounding toward
// zero they would come out one unit low. 0.1 to 0.00001 lie slightly above
// the exact values, 0.000001 slightly below.
constexpr double P1 = 10.0, P2 = 100.0, P3 = 1000.0, P4 = 10000.0, P5 = 100000.0,
                 P6 = 1000000.0, P7 = 10000000.0, P8 = 100000000.0;
constexpr double R1 = 0.1, R2 = 0.01, R3 = 0.001, R4 = 0.0001, R5 = 0.00001, R6 = 0.000001;

// Two independent groups or carry chains side by side, one in each lane.
typedef double Pair __attribute__((vector_size(16)));

template <class T>
inline T quot(T v, double r) {
  return (v * r + M) - M;
}
template <class T>
inline T rest(T v, T q, double p) {
  return (v - q * p + M) - M;
}

// q = floor(v / p), returns v - q * p.
template <class T>
inline T extract(T v, double p, double r, T& q) {
  q = quot(v, r);
  return rest(v, q, p);
}

// For an integer v below 2^32 in magnitude: q and v - q * p are integers,
// and v - q * p is exact, so adding and subtracting M as rest does would
// leave it unchanged.
template <class T>
inline T extract_int(T v, double p, double r, T& q) {
  q = quot(v, r);
  return v - q * p;
}

// Words are below 10^9, so the signed conversions are exact and cheaper
// than the unsigned ones in the 32-bit build.
inline double word_value(std::uint32_t w) {
  return static_cast<double>(static_cast<std::int32_t>(w));
}
inline std::uint32_t to_word(double d) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(d));
}

// A merge in place writes its words over doubles it has still to read.
// Both sides go through memcpy, whose accesses may alias any type, so the
// compiler keeps every read of an output ahead of the word stored over it.
inline double load_output(const double* p) {
  double x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
inline void store_word(std::uint32_t* p, std::uint32_t w) { std::memcpy(p, &w, sizeof w); }

inline Index elements_for(Index count, int k) { return (9 * count + k - 1) / k; }

// G: the group of one element size: ELEMS elements make WORDS words.
// G::elements splits word values into the group's elements; G::words
// builds word values from the group's digit values. A partial group of r
// words has the elements of the whole group whose words above r are zero,
// and its words depend only on its own elements_for(r, K).
#if VX_64BIT
// A pair of words gives nine elements; element 4 joins the top digit of
// the first word with the lowest digit of the second.
struct Group2 {
  static constexpr int K = 2, ELEMS = 9, WORDS = 2;
  static constexpr double P = P2, R = R2;
  template <class T>
  static inline void elements(const T* w, T* e) {
    T q0, q1, q2, t, u, u1, u2;
    e[0] = extract_int(w[0], P2, R2, q0);
    e[1] = extract_int(q0, P2, R2, q1);
    e[2] = extract_int(q1, P2, R2, q2);
    e[3] = extract_int(q2, P2, R2, t);
    T low = extract_int(w[1], P1, R1, u);
    e[5] = extract_int(u, P2, R2, u1);
    e[6] = extract_int(u1, P2, R2, u2);
    e[7] = extract_int(u2, P2, R2, e[8]);
    e[4] = t + P1 * low;
  }
  template <class T>
  static inline void words(const T* d, T* w) {
    T h;
    T l = extract(d[4], P1, R1, h);
    w[0] = d[0] + P2 * d[1] + P4 * d[2] + P6 * d[3] + P8 * l;
    w[1] = h + P1 * d[5] + P3 * d[6] + P5 * d[7] + P7 * d[8];
  }
};
#endif

struct Group3 {
  static constexpr int K = 3, ELEMS = 3, WORDS = 1;
  static constexpr double P = P3, R = R3;
  template <class T>
  static inline void elements(const T* w, T* e) {
    T q;
    e[0] = extract_int(w[0], P3, R3, q);
    e[1] = extract_int(q, P3, R3, e[2]);
  }
  template <class T>
  static inline void words(const T* d, T* w) {
    w[0] = d[0] + P3 * (d[1] + P3 * d[2]);
  }
};

// Four words give nine elements; elements 2, 4 and 6 straddle words.
struct Group4 {
  static constexpr int K = 4, ELEMS = 9, WORDS = 4;
  static constexpr double P = P4, R = R4;
  template <class T>
  static inline void elements(const T* w, T* e) {
    T q, t0, t1, t2, a, b, c;
    e[0] = extract_int(w[0], P4, R4, q);
    e[1] = extract_int(q, P4, R4, t0);
    T l1 = extract_int(w[1], P3, R3, a);
    e[2] = t0 + P1 * l1;
    e[3] = extract_int(a, P4, R4, t1);
    T l2 = extract_int(w[2], P2, R2, b);
    e[4] = t1 + P2 * l2;
    e[5] = extract_int(b, P4, R4, t2);
    T l3 = extract_int(w[3], P1, R1, c);
    e[6] = t2 + P3 * l3;
    e[7] = extract_int(c, P4, R4, e[8]);
  }
  template <class T>
  static inline void words(const T* d, T* w) {
    T h2, h4, h6;
    T l2 = extract(d[2], P1, R1, h2);
    T l4 = extract(d[4], P2, R2, h4);
    T l6 = extract(d[6], P3, R3, h6);
    w[0] = d[0] + P4 * d[1] + P8 * l2;
    w[1] = h2 + P3 * d[3] + P7 * l4;
    w[2] = h4 + P2 * d[5] + P6 * l6;
    w[3] = h6 + P1 * d[7] + P5 * d[8];
  }
};

// Five words give nine elements; elements 1, 3, 5 and 7 straddle words.
struct Group5 {
  static constexpr int K = 5, ELEMS = 9, WORDS = 5;
  static constexpr double P = P5, R = R5;
  template <class T>
  static inline void elements(const T* w, T* e) {
    T t0, t1, t2, t3, a, b, c;
    e[0] = extract_int(w[0], P5, R5, t0);
    T l1 = extract_int(w[1], P1, R1, a);
    e[1] = t0 + P4 * l1;
    e[2] = extract_int(a, P5, R5, t1);
    T l2 = extract_int(w[2], P2, R2, b);
    e[3] = t1 + P3 * l2;
    e[4] = extract_int(b, P5, R5, t2);
    T l3 = extract_int(w[3], P3, R3, c);
    e[5] = t2 + P2 * l3;
    e[6] = extract_int(c, P5, R5, t3);
    T l4 = extract_int(w[4], P4, R4, e[8]);
    e[7] = t3 + P1 * l4;
  }
  template <class T>
  static inline void words(const T* d, T* w) {
    T h1, h3, h5, h7;
    T l1 = extract(d[1], P4, R4, h1);
    T l3 = extract(d[3], P3, R3, h3);
    T l5 = extract(d[5], P2, R2, h5);
    T l7 = extract(d[7], P1, R1, h7);
    w[0] = d[0] + P5 * l1;
    w[1] = h1 + P1 * d[2] + P6 * l3;
    w[2] = h3 + P2 * d[4] + P7 * l5;
    w[3] = h5 + P3 * d[6] + P8 * l7;
    w[4] = h7 + P4 * d[8];
  }
};

// Two words give three elements; element 1 joins the top three digits of
// the first word with the low three digits of the second.
struct Group6 {
  static constexpr int K = 6, ELEMS = 3, WORDS = 2;
  static constexpr double P = P6, R = R6;
  template <class T>
  static inline void elements(const T* w, T* e) {
    T t;
    e[0] = extract_int(w[0], P6, R6, t);
    T l = extract_int(w[1], P3, R3, e[2]);
    e[1] = t + P3 * l;
  }
  template <class T>
  static inline void words(const T* d, T* w) {
    T h;
    T l = extract(d[1], P3, R3, h);
    w[0] = d[0] + P6 * l;
    w[1] = h + P3 * d[2];
  }
};

}  // namespace mul_groups
