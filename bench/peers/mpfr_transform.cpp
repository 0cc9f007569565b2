// The peer of the reader's transforms: MPFR's 1/pi or pi^2 at a digit
// count. Prints the milliseconds of the division or square alone (pi is
// computed before the clock starts), then the 20 fraction digits that end
// at the listed count (the requested one unless given), cut, for
// bench/reader_transforms to check against the reader's listing.
#include <mpfr.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 ||
      (std::strcmp(argv[2], "inverse") != 0 && std::strcmp(argv[2], "square") != 0)) {
    std::fprintf(stderr, "usage: mpfr_transform digits inverse|square [listed]\n");
    return 2;
  }
  const long digits = std::atol(argv[1]);
  const long listed = argc == 4 ? std::atol(argv[3]) : digits;
  const mpfr_prec_t bits = static_cast<mpfr_prec_t>((digits + 30) * 3.3219280948873623) + 64;
  mpfr_t pi, r;
  mpfr_inits2(bits, pi, r, static_cast<mpfr_ptr>(nullptr));
  mpfr_const_pi(pi, MPFR_RNDN);
  const auto t0 = std::chrono::steady_clock::now();
  if (argv[2][0] == 'i') {
    mpfr_ui_div(r, 1, pi, MPFR_RNDN);
  } else {
    mpfr_sqr(r, pi, MPFR_RNDN);
  }
  const auto t1 = std::chrono::steady_clock::now();
  std::printf("%.1f\n", std::chrono::duration<double, std::milli>(t1 - t0).count());
  mpfr_exp_t exp = 0;
  char* s = mpfr_get_str(nullptr, &exp, 10, static_cast<std::size_t>(digits + 10), r, MPFR_RNDZ);
  // exp integer digits, then the fraction; 1/pi has none and exp 0.
  std::printf("%.20s\n", s + exp + listed - 20);
  mpfr_free_str(s);
  mpfr_clears(pi, r, static_cast<mpfr_ptr>(nullptr));
  return 0;
}
