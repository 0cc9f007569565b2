#include "calc/calc_pi_series.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
};

void mpz_from_i64(mpz_t out, std::int64_t v) {
  const std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  mpz_import(out, 1, -1, sizeof m, 0, 0, &m);
  if (v < 0) mpz_neg(out, out);
}

std::string fixint_text(const FixedInt* x) {
  Mpz z;
  mpz_import(z.v, x->n, -1, sizeof(FixLimb), 0, 0, x->limb);
  if (x->sign < 0) mpz_neg(z.v, z.v);
  char* s = mpz_get_str(nullptr, 10, z.v);
  std::string r(s);
  free(s);
  return r;
}

std::string mpz_text(const mpz_t z) {
  char* s = mpz_get_str(nullptr, 10, z);
  std::string r(s);
  free(s);
  return r;
}

// The factors straight from the series' definition.
void q_of(mpz_t out, const PiSeries* s, std::int64_t k) {
  mpz_from_i64(out, k);
  mpz_pow_ui(out, out, 3);
  Mpz f;
  mpz_from_i64(f.v, s->q_factor);
  mpz_mul(out, out, f.v);
}

void p_of(mpz_t out, const PiSeries* s, std::int64_t k) {
  Mpz f;
  mpz_from_i64(out, s->p_step * k - 1);
  mpz_from_i64(f.v, s->p_step * k - s->p_far);
  mpz_mul(out, out, f.v);
  mpz_from_i64(f.v, 2 * k - 1);
  mpz_mul(out, out, f.v);
}

void a_of(mpz_t out, const PiSeries* s, std::int64_t k) {
  Mpz f;
  mpz_from_i64(out, k);
  mpz_from_i64(f.v, s->a_step);
  mpz_mul(out, out, f.v);
  mpz_from_i64(f.v, s->a_lead);
  mpz_add(out, out, f.v);
}

// T = sum_k a(k)·prod_{j<=k} p(j)·prod_{j>k} q(j) over the range's
// indices (the first one alone for an empty range).
void expected_leaf(const PiSeries* s, std::int64_t a, std::int64_t b, mpz_t t, mpz_t q, mpz_t p) {
  const std::int64_t end = b > a ? b : a + 1;
  Mpz term, f;
  mpz_set_ui(t, 0);
  mpz_set_ui(q, 1);
  mpz_set_ui(p, 1);
  for (std::int64_t k = a; k < end; ++k) {
    q_of(f.v, s, k);
    mpz_mul(q, q, f.v);
    p_of(f.v, s, k);
    mpz_mul(p, p, f.v);
    a_of(term.v, s, k);
    mpz_mul(term.v, term.v, p);
    for (std::int64_t j = k + 1; j < end; ++j) {
      q_of(f.v, s, j);
      mpz_mul(term.v, term.v, f.v);
    }
    mpz_add(t, t, term.v);
  }
}

// The largest index a series reaches at the build's digit limit.
#if VX_64BIT
constexpr std::int64_t TOP_INDEX = 140000000000;
#else
constexpr std::int64_t TOP_INDEX = 135000000;
#endif

struct LeafCase {
  const char* name;
  const PiSeries* series;
  std::int64_t a;
  std::int64_t b;
};

TEST(PiLeaf, ValuesMatchTheSeriesDefinition) {
  const LeafCase cases[] = {
      {"chud empty range", &PI_CHUDNOVSKY, 1, 1},
      {"chud one term", &PI_CHUDNOVSKY, 1, 2},
      {"chud three terms", &PI_CHUDNOVSKY, 1, 4},
      {"chud two terms", &PI_CHUDNOVSKY, 35, 37},
      {"chud end of 1m", &PI_CHUDNOVSKY, 70512, 70515},
      {"chud top index", &PI_CHUDNOVSKY, TOP_INDEX / 2, TOP_INDEX / 2 + 3},
      {"raman empty range", &PI_RAMANUJAN, 1, 1},
      {"raman three terms", &PI_RAMANUJAN, 1, 4},
      {"raman mid", &PI_RAMANUJAN, 125000, 125003},
      {"raman top index", &PI_RAMANUJAN, TOP_INDEX, TOP_INDEX + 3},
  };
  FixedInt t, q, p, tmp;
  for (const LeafCase& c : cases) {
    SCOPED_TRACE(c.name);
    calc_pi_leaf_values(c.series, c.a, c.b, &t, &q, &p, &tmp);
    Mpz et, eq, ep;
    expected_leaf(c.series, c.a, c.b, et.v, eq.v, ep.v);
    EXPECT_EQ(fixint_text(&t), mpz_text(et.v));
    EXPECT_EQ(fixint_text(&q), mpz_text(eq.v));
    EXPECT_EQ(fixint_text(&p), mpz_text(ep.v));
  }
}

}  // namespace
