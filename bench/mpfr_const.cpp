// A peer for bench/compare: a constant to a given number of decimal places
// by MPFR, written to a file as the integer part, a point and the fraction
// digits on one line. It is a plain program, not a Google Benchmark one, so
// that it is timed from outside exactly like the calculator, output
// included.
//
//   mpfr_const NAME DIGITS FILE
//
// NAME is pi, e, log2, euler, catalan, zeta3, phi, log:N or sqrt:N.
#include <cstdint>  // before mpfr.h, for mpfr_set_uj

#include <mpfr.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool parse_u64(const char* text, unsigned long long max, unsigned long long* out) {
  char* end = nullptr;
  errno = 0;
  *out = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && text[0] != '-' && *out >= 1 && *out <= max;
}

// Sets x to the named constant; false for an unknown name.
bool compute(const char* name, mpfr_t x) {
  unsigned long long n = 0;
  if (std::strcmp(name, "pi") == 0) {
    mpfr_const_pi(x, MPFR_RNDN);
  } else if (std::strcmp(name, "e") == 0) {
    mpfr_set_ui(x, 1, MPFR_RNDN);
    mpfr_exp(x, x, MPFR_RNDN);
  } else if (std::strcmp(name, "log2") == 0) {
    mpfr_const_log2(x, MPFR_RNDN);
  } else if (std::strcmp(name, "euler") == 0) {
    mpfr_const_euler(x, MPFR_RNDN);
  } else if (std::strcmp(name, "catalan") == 0) {
    mpfr_const_catalan(x, MPFR_RNDN);
  } else if (std::strcmp(name, "zeta3") == 0) {
    mpfr_zeta_ui(x, 3, MPFR_RNDN);
  } else if (std::strcmp(name, "phi") == 0) {
    mpfr_sqrt_ui(x, 5, MPFR_RNDN);
    mpfr_add_ui(x, x, 1, MPFR_RNDN);
    mpfr_div_2ui(x, x, 1, MPFR_RNDN);
  } else if (std::strncmp(name, "log:", 4) == 0 && parse_u64(name + 4, ~0ULL, &n)) {
    mpfr_log_ui(x, n, MPFR_RNDN);
  } else if (std::strncmp(name, "sqrt:", 5) == 0 && parse_u64(name + 5, ~0ULL, &n)) {
    mpfr_set_uj(x, n, MPFR_RNDN);
    mpfr_sqrt(x, x, MPFR_RNDN);
  } else {
    return false;
  }
  return true;
}

// "INT.FRACTION" with `digits` fraction digits, cut; empty on failure.
std::string cut_text(mpfr_t x, unsigned long long digits) {
  mpfr_exp_t exp10 = 0;
  // One conversion with enough places for the integer digits too; mpfr
  // reports where the point falls.
  const long integer = static_cast<long>(mpfr_get_exp(x) * 0.30103) + 2;
  const std::size_t places = digits + static_cast<std::size_t>(integer > 0 ? integer : 0) + 1;
  char* text = mpfr_get_str(nullptr, &exp10, 10, places, x, MPFR_RNDZ);
  if (text == nullptr) return "";
  std::string all(text);
  mpfr_free_str(text);
  if (exp10 <= 0) all = std::string(static_cast<std::size_t>(-exp10) + 1, '0') + all, exp10 = 1;
  const std::size_t point = static_cast<std::size_t>(exp10);
  if (all.size() < point + digits) return "";
  return all.substr(0, point) + "." + all.substr(point, digits);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long digits = 0;
  if (argc != 4) {
    std::fprintf(stderr, "usage: mpfr_const NAME DIGITS FILE\n");
    return 2;
  }
  if (!parse_u64(argv[2], 1ULL << 40, &digits)) {
    std::fprintf(stderr, "mpfr_const: bad digit count \"%s\"\n", argv[2]);
    return 2;
  }

  // 64 guard bits beyond the integer part: the cut digits are those of the
  // constant unless it has some 19 nines or zeros in a row right after the
  // last digit written.
  const mpfr_prec_t bits = static_cast<mpfr_prec_t>(
      std::ceil(static_cast<double>(digits + 1) * 3.321928094887362)) + 64 + 64;
  mpfr_t x;
  mpfr_init2(x, bits);
  if (!compute(argv[1], x)) {
    std::fprintf(stderr, "mpfr_const: unknown constant \"%s\"\n", argv[1]);
    return 2;
  }
  const std::string text = cut_text(x, digits);
  mpfr_clear(x);
  mpfr_free_cache();
  if (text.empty()) {
    std::fprintf(stderr, "mpfr_const: unexpected conversion result\n");
    return 1;
  }

  FILE* out = std::fopen(argv[3], "w");
  if (out == nullptr) {
    std::fprintf(stderr, "mpfr_const: cannot create \"%s\": %s\n", argv[3],
                 std::strerror(errno));
    return 1;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
            std::fputc('\n', out) != EOF;
  ok = (std::fclose(out) == 0) && ok;
  if (!ok) {
    std::fprintf(stderr, "mpfr_const: write to \"%s\" failed\n", argv[3]);
    return 1;
  }
  return 0;
}
