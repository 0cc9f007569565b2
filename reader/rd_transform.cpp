/*
 * Replaces a stored value by its inverse or square and settles how many digits after the point its
 * listing may show. Transforms come first; rd_fit_for_listing then prefers an exact value named by
 * the job record and otherwise falls back on the digits the error estimate leaves.
 */
#include "reader/rd_transform.h"

#include <algorithm>

#include "arith/mp_mul.h"
#include "arith/mp_newton.h"
#include "calc/opt_options.h"
#include "reader/rd_binfile.h"
#include "reader/rd_bound.h"
#include "reader/rd_exact.h"
#include "reader/rd_ranges.h"

MpNumber* rd_inverse(MpNumber* x) {
  MpNumber* r = mp_new(0);
  mp_inv(r, x);
  mp_release(x);
  return r;
}

MpNumber* rd_square(MpNumber* x) {
  MpNumber* r = mp_new(0);
  mp_mul_ex(r, x, x, 0);
  mp_release(x);
  return r;
}

bool rd_transforms_defined(const MpNumber* x, UIndex changed) {
  return !(changed & FLAG_INVERSE) || x->sign != 0;
}

// Each step releases its input, so the caller's pointer is replaced every time. With both flags, 4
// becomes 0.25 and then 0.0625.
void rd_apply_transforms(MpNumber** x, UIndex changed) {
  if (changed & FLAG_INVERSE) *x = rd_inverse(*x);
  if (changed & FLAG_SQUARE) *x = rd_square(*x);
}

// The job record passes the CRC but is not otherwise checked: its counts
// are held to what a result file can hold.
std::int64_t rd_requested_digits(const Computation* job) {
  // Capping before the signed cast keeps a huge count from turning negative.
  const std::uint64_t digits = std::min<std::uint64_t>(job->digits, BINFILE_MAX_DIGITS);
  const std::int64_t req = static_cast<std::int64_t>(digits) - job->int_digits;
  // 1000 digits with 1 integer digit give 999; 5 with 8 give 0, not -3.
  return std::min<std::int64_t>(std::max<std::int64_t>(req, 0), BINFILE_MAX_DIGITS);
}

void rd_set_listing_precision(MpNumber* x, std::int64_t digits) {
  // Precision counts integer digits too: 100 digits of 12.5 need 102.
  const std::int64_t all = digits + rd_integer_digits(x);
  const std::int64_t limit = g_params.max_digits;
  mp_set_precision(x, static_cast<Index>(std::min(std::max<std::int64_t>(all, 1), limit)));
}

bool rd_take_exact(MpNumber* x, const Computation* job, std::uint32_t applied) {
  ExactValue value;
  if (!rd_exact_value(job, applied, &value)) return false;
  const std::int64_t req = rd_requested_digits(job);
  rd_set_exact(x, &value, req);
  rd_set_listing_precision(x, req);
  return true;
}

std::int64_t rd_determined_digits(const MpNumber* x, const Computation* job, std::uint32_t before,
                                  std::uint32_t now, std::int64_t stored_cut) {
  const std::int64_t req = rd_requested_digits(job);
  return rd_fit_to_error(x, req, rd_error_digit(x, req, before, now, stored_cut));
}

std::int64_t rd_fit_for_listing(MpNumber* x, const Computation* job, std::uint32_t before,
                                std::uint32_t now, std::int64_t stored_cut) {
  const std::int64_t req = rd_requested_digits(job);
  if (rd_take_exact(x, job, before | now)) return req;
  const std::int64_t digits = rd_determined_digits(x, job, before, now, stored_cut);
  // At -1 the precision of x stays untouched, and the caller must check for that result.
  if (digits >= 0) rd_set_listing_precision(x, digits);
  return digits;
}
