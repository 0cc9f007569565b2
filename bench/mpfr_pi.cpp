// A peer for bench/compare: pi to a given number of decimal places by
// MPFR, written to a file as "3." and the digits on one line. It is a plain
// program, not a Google Benchmark one, so that it is timed from outside
// exactly like the calculator, output included.
//
//   mpfr_pi DIGITS FILE
#include <mpfr.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mpfr_pi DIGITS FILE\n");
    return 2;
  }
  char* end = nullptr;
  errno = 0;
  unsigned long long digits = std::strtoull(argv[1], &end, 10);
  if (errno != 0 || end == argv[1] || *end != '\0' || argv[1][0] == '-' ||
      digits < 1 || digits > (1ULL << 40)) {
    std::fprintf(stderr, "mpfr_pi: bad digit count \"%s\"\n", argv[1]);
    return 2;
  }

  // 64 guard bits: the truncated digits are those of pi unless pi itself has
  // some 19 nines or zeros in a row right after the last digit written.
  mpfr_prec_t bits = static_cast<mpfr_prec_t>(
      std::ceil(static_cast<double>(digits + 1) * 3.321928094887362)) + 64;
  mpfr_t x;
  mpfr_init2(x, bits);
  mpfr_const_pi(x, MPFR_RNDN);

  mpfr_exp_t exp10 = 0;
  char* text = mpfr_get_str(nullptr, &exp10, 10, digits + 1, x, MPFR_RNDZ);
  if (text == nullptr || exp10 != 1 || text[0] != '3' ||
      std::strlen(text) != digits + 1) {
    std::fprintf(stderr, "mpfr_pi: unexpected conversion result\n");
    return 1;
  }

  FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) {
    std::fprintf(stderr, "mpfr_pi: cannot create \"%s\": %s\n", argv[2],
                 std::strerror(errno));
    return 1;
  }
  bool ok = std::fputs("3.", out) >= 0 &&
            std::fwrite(text + 1, 1, digits, out) == digits &&
            std::fputc('\n', out) != EOF;
  ok = (std::fclose(out) == 0) && ok;
  mpfr_free_str(text);
  mpfr_clear(x);
  mpfr_free_cache();
  if (!ok) {
    std::fprintf(stderr, "mpfr_pi: write to \"%s\" failed\n", argv[2]);
    return 1;
  }
  return 0;
}
