#include "arith/train_measure.h"

#include <cstdint>

#include "arith/fft_plan.h"
#include "arith/fft_sizes.h"
#include "arith/mp_number.h"
#include "arith/mul_dispatch.h"
#include "arith/mul_fft.h"
#include "arith/mul_flags.h"
#include "arith/mul_schoolbook.h"
#include "platform/mem_manager.h"
#include "platform/mem_ops.h"
#include "platform/sys_cpu.h"
#include "platform/sys_time.h"

const TrainScope TRAIN_FULL_SCOPE = {16777216, UIndex(32) << 20, 500.0};
TrainScope g_train_scope = TRAIN_FULL_SCOPE;

namespace {

constexpr Index FFT_PHASE_DIGITS = 8388608;
constexpr Index CROSSOVER_DIGITS = 2048;
constexpr Index CROSSOVER_CONFIRMATIONS = 3;
constexpr int MEMOPS_CALLS = 128;
constexpr int MEMOPS_WARMUP_CALLS = 2;
constexpr UIndex MEMOPS_FIRST_BYTES = 65536;
constexpr UIndex MEMOPS_DOUBLING_BYTES = 1 << 20;
// The non-temporal path must win by more than this share of the plain time.
constexpr double MEMOPS_GAIN = 0.05;
constexpr std::uint32_t WORD_A = 555555555;
constexpr std::uint32_t WORD_B = 777777777;

// ----- timing -----

double seconds_since(double start) {
  return (sys_perf_counter() - start) / sys_perf_frequency();
}

// One product of the measurements: A (la words) times B (lb words) into R.
struct Product {
  MemBlock* a;
  MemBlock* b;
  MemBlock* r;
  Index la;
  Index lb;
  UIndex flags;
  bool schoolbook;
};

void multiply(const Product& p) {
  Index len = 0, start = 0;
  const Index limit = p.la + p.lb;
  if (p.schoolbook) {
    mul_schoolbook(p.r, limit, p.a, p.la, 0, p.b, p.lb, 0, &len, &start);
  } else {
    mul_fft(p.r, limit, p.a, p.la, 0, p.b, p.lb, 0, p.flags, &len, &start);
  }
}

// Every time is taken over pairs: two identical products in a row.
void multiply_pair(const Product& p) {
  multiply(p);
  multiply(p);
}

// Seconds per pair over the given number of pairs.
double time_pairs(const Product& p, Index pairs) {
  const double start = sys_perf_counter();
  for (Index i = 0; i < pairs; ++i) multiply_pair(p);
  return seconds_since(start) / static_cast<double>(pairs);
}

// The pairs that last the calibration time, at least two.
Index calibrate(const Product& p) {
  const double start = sys_perf_counter();
  const double span = g_train_scope.calibrate_ms / 1000.0;
  Index pairs = 0;
  do {
    multiply_pair(p);
    ++pairs;
  } while (seconds_since(start) < span);
  return pairs < 2 ? 2 : pairs;
}

// The product of two halves of `words` words.
Product halves(const Product& ops, Index words, UIndex flags) {
  Product p = ops;
  p.la = words / 2;
  p.lb = words - words / 2;
  p.flags = flags;
  return p;
}

MemBlock* operand_new(Index words, std::uint32_t fill) {
  MemBlock* block = mem_block_new(1, 4 * static_cast<UIndex>(words), 4, 0);
  auto* w = static_cast<std::uint32_t*>(
      mem_lock(block, MEM_TO_END, 0, MEM_ACCESS_WRITE | MEM_ACCESS_FRESH));
  for (Index i = 0; i < words; ++i) w[i] = fill;
  mem_unlock(block, w, MEM_ACCESS_WRITE);
  return block;
}

Product operands_new(Index words) {
  return Product{operand_new(words, WORD_A), operand_new(words, WORD_B), operand_new(words, 0),
                 0, 0, 0, false};
}

void operands_free(const Product& p) {
  mem_block_free(p.r, 0);
  mem_block_free(p.b, 0);
  mem_block_free(p.a, 0);
}

// Each FFT phase sets the number layer up for itself and leaves nothing
// behind: the spare FFT buffers too would be forgotten, not freed, by the
// next set-up.
void phase_end() {
  mul_shutdown();
  mp_cleanup();
}

// ----- memory fill and copy -----

using MemOp = void (*)(void* dst, const void* src, UIndex bytes);

void fill_plain(void* dst, const void*, UIndex bytes) { mem_fill_small(dst, 0, bytes); }
void fill_nt(void* dst, const void*, UIndex bytes) { mem_fill(dst, 0, bytes); }
void copy_plain(void* dst, const void* src, UIndex bytes) { mem_copy_small(dst, src, bytes); }
void copy_nt(void* dst, const void* src, UIndex bytes) { mem_copy(dst, src, bytes); }

double time_memop(MemOp op, void* dst, const void* src, UIndex bytes) {
  for (int i = 0; i < MEMOPS_WARMUP_CALLS; ++i) op(dst, src, bytes);
  const double start = sys_perf_counter();
  for (int i = 0; i < MEMOPS_CALLS; ++i) op(dst, src, bytes);
  return seconds_since(start);
}

UIndex next_block(UIndex bytes) {
  return bytes < MEMOPS_DOUBLING_BYTES ? 2 * bytes : bytes + MEMOPS_FIRST_BYTES;
}

// The first block size at which the non-temporal routine wins by more
// than the gain; 0 when none does.
UIndex first_nt_win(MemOp plain, MemOp nt, void* dst, const void* src) {
  for (UIndex bytes = MEMOPS_FIRST_BYTES; bytes <= g_train_scope.memops_bytes;
       bytes = next_block(bytes)) {
    const double p = time_memop(plain, dst, src, bytes);
    const double n = time_memop(nt, dst, src, bytes);
    if (p > MEMOPS_GAIN * p + n) return bytes;
  }
  return 0;
}

// ----- FFT sizes -----

Index capacity(Index reals, Index digits) { return reals * digits / 9; }

Index plan_capacity(const FftPlan& plan) { return capacity(plan.reals, plan.digits); }

// The words of the largest size measured, and its enabled position.
Index largest_measured(Index* position) {
  FftPlan plan;
  *position = fft_plan(g_train_scope.largest_digits, &plan);
  return plan_capacity(plan);
}

// The plan of the next larger size that a product chooses; its position,
// or -1 when the plan is already at the largest.
Index next_plan(FftPlan* plan, Index position) {
  const Index next = fft_plan(plan->reals * plan->digits + 1, plan);
  return next > position ? next : -1;
}

void disable_size(TrainData* train, Index fft_index) {
  const std::uint32_t bit = std::uint32_t(1) << (fft_index % 32);
  if (!(train->mask[fft_index / 32] & bit)) return;
  train->mask[fft_index / 32] &= ~bit;
  --train->count;
}

// A larger size that holds fewer words than a smaller one (past the top of
// a digits-per-element class) is skipped by every plan: products step
// from the class's last size to the first that holds more.
void drop_unchosen_sizes(TrainData* train) {
  fft_enable_sizes(train);
  FftPlan plan;
  Index g = fft_plan(1, &plan);
  for (Index next; (next = next_plan(&plan, g)) >= 0; g = next)
    for (Index k = g + 1; k < next; ++k) disable_size(train, g_fft_enabled[k].index);
}

// Clears every smaller size slower than the one at `position`, walking
// down to the first that is not slower.
void drop_slower_sizes(TrainData* train, double* times, Index position) {
  for (Index k = position - 1; k >= 0; --k) {
    if (times[k] == 0) continue;
    if (times[k] <= times[position]) return;
    times[k] = 0;
    disable_size(train, g_fft_enabled[k].index);
  }
}

// The longest product above H0 words that the smaller size, peeling the
// excess, still does faster than the larger one does its m words (time
// t_large); returns its excess over H0, or 0.
Index search_extra(const Product& ops, Index h0, Index m, Index pairs, double t_large) {
  Index best = 0, h = h0, upper = m, i = h0 + 1;
  int strikes = 0;
  for (;;) {
    const double t = time_pairs(halves(ops, i, MUL_PEEL_SMALLER), pairs);
    if (t < t_large) {
      best = i - h0;
      strikes = 0;
      h = i;
      if (2 * i - h0 < upper) {
        i = 2 * i - h0;
      } else {
        i += (upper - i + 1) / 2;
        if (i >= upper) return best;
      }
    } else if (++strikes == 2) {
      const Index o = h + (i - h + 1) / 2;
      if (o >= i) return best;
      upper = i;
      i = o;
      strikes = 0;
    }
  }
}

std::int16_t saturated_extra(Index words) {
  return static_cast<std::int16_t>(words < INT16_MAX ? words : INT16_MAX);
}

// ----- crossover -----

// Whether the FFT was not slower than schoolbook in every confirmation.
bool fft_not_slower(const Product& fft, Index pairs) {
  Product school = fft;
  school.schoolbook = true;
  for (Index i = 0; i < CROSSOVER_CONFIRMATIONS; ++i)
    if (time_pairs(fft, pairs) > time_pairs(school, pairs)) return false;
  return true;
}

}  // namespace

void train_measure_memops(TrainData* train) {
  train->xops[TRAIN_XOP_FILL] = 0;
  train->xops[TRAIN_XOP_COPY] = 0;
  if (sys_cpu_features() & CPU_FEATURE_SSE) {
    mem_set_nt_limits(1, 1);
    const UIndex bytes = g_train_scope.memops_bytes;
    void* s = mem_alloc(1, bytes, 128);
    train->xops[TRAIN_XOP_FILL] = first_nt_win(fill_plain, fill_nt, s, nullptr);
    void* d = mem_alloc(1, bytes, 128);
    train->xops[TRAIN_XOP_COPY] = first_nt_win(copy_plain, copy_nt, d, s);
    mem_free(d);
    mem_free(s);
  }
  mem_set_nt_limits(train->xops[TRAIN_XOP_FILL], train->xops[TRAIN_XOP_COPY]);
}

void train_measure_fft_sizes(TrainData* train) {
  drop_unchosen_sizes(train);
  mul_init(MP_BASE, FFT_PHASE_DIGITS, 0, 0, train);
  Index top = 0;
  const Index largest = largest_measured(&top);
  auto* times = static_cast<double*>(mem_alloc(0, sizeof(double) * (top + 1), alignof(double)));
  for (Index k = 0; k <= top; ++k) times[k] = 0;
  const Product ops = operands_new(largest);
  FftPlan plan;
  for (Index g = fft_plan(1, &plan); g >= 0 && g <= top; g = next_plan(&plan, g)) {
    const Index h = plan_capacity(plan);
    const Product p = halves(ops, h, 0);
    const Index pairs = calibrate(p);
    times[g] = time_pairs(p, pairs);
    drop_slower_sizes(train, times, g);
    if (h >= largest) break;
  }
  operands_free(ops);
  mem_free(times);
  phase_end();
}

void train_measure_fft_extra(TrainData* train) {
  mul_init(MP_BASE, FFT_PHASE_DIGITS, 0, 0, train);
  Index top = 0;
  const Index largest = largest_measured(&top);
  const Product ops = operands_new(largest);
  FftPlan plan;
  Index j = fft_plan(1, &plan);
  while ((j = next_plan(&plan, j)) >= 0) {
    const Index m = plan_capacity(plan);
    const Index h0 = capacity(plan.prev_reals, plan.prev_digits);
    const Product p = halves(ops, m, 0);
    const Index pairs = calibrate(p);
    const double t = time_pairs(p, pairs);
    train->extra[j - 1] = saturated_extra(search_extra(ops, h0, m, pairs, t));
    if (m >= largest) break;
  }
  const Index last = j >= 0 ? j : g_fft_enabled_count - 1;
  for (Index k = last; k < FFT_SIZE_COUNT && k > 0; ++k) train->extra[k] = train->extra[last - 1];
  operands_free(ops);
  phase_end();
}

void train_measure_crossover(TrainData* train) {
  mul_init(MP_BASE, CROSSOVER_DIGITS, 0, 0, train);
  const Index words = g_params.max_words;
  const Product ops = operands_new(words);
  train->xops[TRAIN_XOP_CROSSOVER] = 1;
  for (Index j = 1; j < words; train->xops[TRAIN_XOP_CROSSOVER] = static_cast<UIndex>(++j)) {
    const Product fft = halves(ops, j, 0);
    // Below the length that the FFT routine transforms, it runs the
    // schoolbook product itself: there is nothing to compare.
    if (!mul_fft_transforms(fft.la, fft.lb)) continue;
    if (fft_not_slower(fft, calibrate(fft))) break;
  }
  operands_free(ops);
  phase_end();
}
