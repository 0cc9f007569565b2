// Binary splitting shared by every series: exact leaves in fixed-size
// integers, halves combined by products and one sum, term counts with a
// guard, and the console sequence of the series drivers.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

#include "arith/fixint.h"
#include "arith/mp_number.h"
#include "calc/binfile_format.h"
#include "platform/progress.h"

// Truncation of a series stays below 10^-(D + 9) at D working digits:
// without these guard digits the tail could reach a few tenths of the
// last printed digit and turn it.
constexpr Index SERIES_GUARD_DIGITS = 10;

// Split size of the series whose per-term factors take a machine word
// or two: their leaves take up to 32 terms, well inside a FixedInt, and
// the recursion makes a fifth as many numbers. With leaves of a few
// terms the two threads spent more time on the shared number list and
// block records than on digits: ln 2 to a million digits took a quarter
// longer with leaves of 6 terms.
constexpr std::int64_t SERIES_SMALL_TERMS_SPLIT_SIZE = 33;

// Scratch buffers of a leaf; a kind's extra values come from the last
// of them (see SeriesKind).
constexpr Index LEAF_TMP_COUNT = 5;

// Values a range may carry beyond T, Q and P.
constexpr int SERIES_EXTRA_MAX = 3;

// Ranges of at least this many terms are halved on two threads when the
// series may run side by side: each half then keeps its products on one
// core, where the transforms of the lower levels run from that core's
// cache, instead of sharing every transform between two cores. Pi to 10M
// digits gained a fifth of its series time; series of up to 200,000
// digits, a few hundredths of a second, showed no gain at any threshold.
constexpr std::int64_t SERIES_SIDE_BY_SIDE_MIN_TERMS = 4096;

// One leaf at a time builds its values here, on each thread.
extern thread_local FixedInt g_leaf_q;
extern thread_local FixedInt g_leaf_p;
extern thread_local FixedInt g_leaf_t;
extern thread_local FixedInt g_leaf_tmp[LEAF_TMP_COUNT];

// Terms processed so far in the current series, by every thread.
extern std::atomic<std::uint64_t> g_term_count;
extern Progress g_series_progress;

// Whether the series splitter may give the lower half of a range to a
// worker thread; off unless set. With a memory limit the calculator
// leaves it off, since the two halves would swap against each other.
extern int g_series_side_by_side;

// T, Q and P of an index range; p stays null for a right-spine range.
// A kind with extra values keeps them in extra, in the kind's order.
struct SeriesRange {
  MpNumber* t;
  MpNumber* q;
  MpNumber* p;
  MpNumber* extra[SERIES_EXTRA_MAX];
};

// How the halves' products are ordered to share one forward transform.
enum : int {
  SERIES_ORDER_FIXED = 0,
  SERIES_ORDER_BY_DIGITS = 1,
};

// Fills g_leaf_t, g_leaf_q and, when full, g_leaf_p for the indices
// [a, b); always computes the term at a, even for an empty range.
using SeriesLeafFn = void (*)(std::int64_t a, std::int64_t b, const void* params, int full);

// Combines two adjacent ranges into out, releasing every operand.
using SeriesCombineFn = void (*)(SeriesRange* left, SeriesRange* right, int full,
                                 SeriesRange* out);

struct SeriesKind {
  std::int64_t split_size;  // ranges this long or longer are halved
  int order;
  SeriesLeafFn leaf;
  // Digits by which the terms shrink per term, at least from the first
  // term on: a range's share of the sum is then smaller by the digits
  // its start lies beyond the series' first index, and its values keep
  // only the working digits less those. 0 keeps every range at the
  // working precision.
  double digits_per_term = 0;
  // For a series whose terms do not shrink steadily: the digits by which
  // the share of the sum of a range starting at a is at least smaller
  // than the whole sum, for the series starting at origin; used in place
  // of digits_per_term when set.
  double (*shrunk_digits)(std::int64_t origin, std::int64_t a, const void* params) = nullptr;
  // A kind of its own combination, for ranges of more values than T, Q
  // and P; null for the combination in `order`.
  SeriesCombineFn combine = nullptr;
  // Extra values of every range, and of a full range (at least as many):
  // the leaf builds extra value i in g_leaf_tmp[SERIES_EXTRA_FIRST_TMP + i].
  int extra_spine = 0;
  int extra_full = 0;
};

// The fewest digits a range's values keep.
constexpr Index SERIES_CAP_MIN_DIGITS = 2 * SERIES_GUARD_DIGITS;

constexpr Index SERIES_EXTRA_FIRST_TMP = LEAF_TMP_COUNT - SERIES_EXTRA_MAX;

// x = x·v and x = v for a factor that may pass 32 bits: the 32-bit build
// takes it as a 64-bit operand.
inline void calc_leaf_mul_i64(FixedInt* x, std::int64_t v) {
#if VX_64BIT
  fixint_mul_si(x, x, v);
#else
  fixint_mul_i64(x, x, v);
#endif
}

inline void calc_leaf_set_i64(FixedInt* x, std::int64_t v) {
#if VX_64BIT
  fixint_set_si(x, v);
#else
  fixint_set_i64(x, v);
#endif
}

// Terms of a series gaining dpt digits per term for `digits` working
// digits plus the guard; *shown receives the digits those terms cover.
std::int64_t calc_series_terms(Index digits, double dpt, std::int64_t* shown);

// The same when the series' value is weighted by `weight` in the
// result: the guard then holds after the weight too.
std::int64_t calc_series_terms_weighted(Index digits, double dpt, double weight,
                                        std::int64_t* shown);

// A per-term factor of a leaf that may outgrow a machine word: 128-bit in
// the 64-bit build, 64-bit in the 32-bit build. Leaves take it once their
// factors leave the machine word (series_fits_word). The FixedInt
// routines receive copies: the 128-bit ones negate a negative factor in
// place, and leaves reuse their running factors for the next term.
#if VX_64BIT
using SeriesWide = Int128;
#else
using SeriesWide = std::int64_t;
#endif

// Whether a·b fits in a signed machine word (Index).
bool series_fits_word(std::int64_t a, std::int64_t b);
// a·b and v are taken exactly: the 32-bit build's callers keep them
// within 64 bits.
void series_wide_product(SeriesWide* dst, std::int64_t a, std::int64_t b);
void series_wide_add(SeriesWide* dst, std::int64_t v);
void series_set_wide(FixedInt* x, const SeriesWide* v);
void series_mul_wide(FixedInt* x, const SeriesWide* v);

// Counts terms done; the thread that owns the console shows the progress.
void calc_count_terms(std::uint64_t terms);

// Counts the leaf's terms, shows progress and turns the leaf buffers into
// new numbers (T, Q, then P when full).
void calc_leaf_finish(std::int64_t a, std::int64_t b, int full, SeriesRange* out);

// Numbers sized for the exact product or sum of their operands.
MpNumber* calc_new_product(const MpNumber* x, const MpNumber* y);
MpNumber* calc_new_sum(const MpNumber* first);
MpNumber* calc_new_sum_of(const MpNumber* x, const MpNumber* y);

// x·y into a number sized for it, with the given multiply flags; and
// x + y into a number sized for the larger addend, both released.
MpNumber* calc_product(const MpNumber* x, const MpNumber* y, UIndex flags);
MpNumber* calc_sum_released(MpNumber* x, MpNumber* y);

// Empties the transform cache.
void calc_drop_cache();

// A range's values keep the whole magnitude of their integers in the
// exponent while their words are cut to the working digits, and some
// series grow by tens of digits per term: in the 32-bit build the
// exponents of a long series would pass 2^31 words. A group of values of
// which the series uses only ratios (T, Q and P of a range) may be
// divided by one power of the base; once one of them passes this many
// words, the group is brought down so that its lowest kept word is word
// 0 again. The 64-bit build never gets there.
constexpr Index SERIES_RESCALE_WORDS = std::numeric_limits<Index>::max() / 16;
void calc_rescale_group(MpNumber* const* values, int count);

// Combines two adjacent ranges into out, releasing every operand; the
// right half's p is only read when the result is full.
void calc_combine_fixed(SeriesRange* left, SeriesRange* right, int full, SeriesRange* out);
void calc_combine_by_digits(SeriesRange* left, SeriesRange* right, int full, SeriesRange* out);
// Series without P (e): T = T1·Q2 + T2, Q = Q1·Q2.
void calc_combine_no_p(SeriesRange* left, SeriesRange* right, SeriesRange* out);

// The recursion over [a, b): a full range yields P too.
void calc_series_split(const SeriesKind* kind, std::int64_t a, std::int64_t b, const void* params,
                       int full, SeriesRange* out);

// Single-series driver steps around the splitter and the final step.
// calc_series_run does the first ones for a series of dpt digits per
// term: the guarded count and its line, then the right-spine splitter
// over [1, N) in its progress phase.
void calc_series_run(Computation* job, const SeriesKind* kind, const void* params, double dpt,
                     SeriesRange* out);
void calc_series_report_count(Computation* job, std::int64_t count, std::int64_t shown);
void calc_series_phase_begin(std::uint64_t terms);
void calc_series_phase_end(Computation* job);
void calc_final_phase_begin();
void calc_final_phase_end(Computation* job);

// Multi-term driver steps: one stopwatch over all series, one progress
// phase per series, the values summed at the working precision.
void calc_multi_begin(Progress* watch);
void calc_multi_term_begin(std::uint64_t ordinal, std::uint64_t terms);
void calc_multi_term_end();
void calc_multi_accumulate(MpNumber** sum, MpNumber* value);

void calc_multi_end(Computation* job, Progress* watch);
