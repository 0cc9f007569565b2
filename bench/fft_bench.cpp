// Forward plus inverse transform of the FFT sizes that products of 1, 10
// and 100 million digit operands use, and of the longest 1-D size, in
// nanoseconds per complex element, beside FFTW (one thread) on the same
// complex lengths; the twiddle step of the 2-D ones alone; then 1-D sizes
// with and without the worker thread, where the worker's threshold is
// chosen. The first argument is the FFT index.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "arith/fft_config.h"
#include "arith/fft_driver.h"
#include "arith/fft_plan.h"
#include "arith/fft_sizes.h"
#include "bench_main.h"

#if VX_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

// Operand digits whose products are measured.
constexpr Index OPERAND_DIGITS[] = {1000000, 10000000, 100000000};
constexpr Index LONGEST_1D_INDEX = 341;
// 1-D lengths around the worker's threshold and up to the longest.
constexpr Index SWEEP_1D[] = {40040, 80080, 144144, 180180, 240240, 360360, 720720};

Index index_of_1d(Index n) {
  for (Index i = 0; i < FFT_SIZE_COUNT; ++i)
    if (!(FFT_SIZES[i] & FFT_SIZE_2D) && fft_size_at(i) == n) return i;
  std::abort();
}

Index size_index(Index operand_digits) {
  fft_enable_sizes(nullptr);
  FftPlan plan;
  fft_plan(2 * operand_digits, &plan);
  return plan.index;
}

double* aligned_noise(Index n) {
  auto* p = static_cast<double*>(std::aligned_alloc(64, sizeof(double) * 2 * n));
  std::mt19937_64 gen(1);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (Index i = 0; i < 2 * n; ++i) p[i] = dist(gen);
  return p;
}

using Clock = std::chrono::steady_clock;

// Wall-clock nanoseconds per element and iteration since start.
void set_per_element(benchmark::State& state, Index n, Clock::time_point start) {
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  state.counters["ns_per_elem"] = ns / (static_cast<double>(state.iterations()) * n);
  state.counters["N"] = static_cast<double>(n);
}

// Arguments: FFT index, kernel set (0 SSE2, 1 SSE3), worker thread.
void BM_vxn(benchmark::State& state) {
  const Index index = state.range(0);
  const Index n = fft_size_at(index);
  fft_select_kernels(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  _mm_setcsr(_mm_getcsr() | 0x6000u | 0x8040u);  // the program's mode
  double* data = aligned_noise(n);
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    fft_forward(data, index);
    fft_inverse(data, index);
    benchmark::DoNotOptimize(data[0]);
    // Keep the values bounded: forward plus inverse multiplies by n.
    data[0] *= 1.0 / static_cast<double>(n);
  }
  set_per_element(state, n, start);
  std::free(data);
}

// The twiddle step alone: one row in the cache takes the factors of every
// row r = 1 .. S - 1 of an S x S size in turn, forward then inverse, so
// the values stay bounded. Arguments: FFT index, kernel set.
void BM_vxn_twiddle(benchmark::State& state) {
  Index side, rows;
  fft_shape(state.range(0), &side, &rows);
  fft_select_kernels(static_cast<int>(state.range(1)), 0);
  _mm_setcsr(_mm_getcsr() | 0x6000u | 0x8040u);
  const FftTwiddleRoots* roots = fft_twiddle_roots_of(state.range(0));
  double* row = aligned_noise(side);
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    for (Index r = 1; r < rows; ++r) {
      g_fft_kernels.twiddle(row, roots, r, +1);
      g_fft_kernels.twiddle(row, roots, r, -1);
    }
    benchmark::DoNotOptimize(row[0]);
  }
  set_per_element(state, 2 * (rows - 1) * side, start);
  std::free(row);
}

// The product of two transforms, for comparison with the transforms.
// Arguments: FFT index, square (one operand), worker thread.
void BM_vxn_pointwise(benchmark::State& state) {
  const Index index = state.range(0);
  const Index n = fft_size_at(index);
  const bool square = state.range(1) != 0;
  fft_select_kernels(0, static_cast<int>(state.range(2)));
  _mm_setcsr(_mm_getcsr() | 0x6000u | 0x8040u);
  double* a = aligned_noise(n);
  double* b = aligned_noise(n);
  // In place as the multiplication does; the values shrink towards zero,
  // which the program's flush-to-zero mode computes at full speed.
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    fft_pointwise(a, a, square ? a : b, index);
    benchmark::DoNotOptimize(a[0]);
  }
  set_per_element(state, n, start);
  std::free(a);
  std::free(b);
}

#if VX_HAVE_FFTW
void BM_fftw(benchmark::State& state) {
  const Index n = fft_size_at(state.range(0));
  auto* data = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n));
  fftw_set_timelimit(60.0);
  fftw_plan fwd = fftw_plan_dft_1d(static_cast<int>(n), data, data, FFTW_FORWARD, FFTW_MEASURE);
  fftw_plan inv = fftw_plan_dft_1d(static_cast<int>(n), data, data, FFTW_BACKWARD, FFTW_MEASURE);
  double* noise = aligned_noise(n);
  std::memcpy(data, noise, sizeof(fftw_complex) * n);
  std::free(noise);
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    fftw_execute(fwd);
    fftw_execute(inv);
    benchmark::DoNotOptimize(data[0][0]);
  }
  set_per_element(state, n, start);
  fftw_destroy_plan(fwd);
  fftw_destroy_plan(inv);
  fftw_free(data);
}
#endif

void register_all() {
  std::vector<int64_t> indexes;
  for (Index digits : OPERAND_DIGITS) indexes.push_back(size_index(digits));
  indexes.push_back(LONGEST_1D_INDEX);
  for (int64_t d : indexes) {
    benchmark::RegisterBenchmark("vxn_sse2", BM_vxn)
        ->Args({d, 0, 0})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("vxn_sse3", BM_vxn)
        ->Args({d, 1, 0})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("vxn_sse3_2threads", BM_vxn)
        ->Args({d, 1, 1})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#if VX_HAVE_FFTW
    benchmark::RegisterBenchmark("fftw_1thread", BM_fftw)->Args({d})->Unit(benchmark::kMillisecond);
#endif
  }
  for (int64_t d : indexes) {
    if (!(FFT_SIZES[d] & FFT_SIZE_2D)) continue;
    for (int64_t set : {0, 1})
      benchmark::RegisterBenchmark(set ? "vxn_twiddle_sse3" : "vxn_twiddle_sse2", BM_vxn_twiddle)
          ->Args({d, set})
          ->Unit(benchmark::kMicrosecond);
  }
  for (Index n : SWEEP_1D) {
    for (int mt : {0, 1}) {
      benchmark::RegisterBenchmark(mt ? "vxn_1d_2threads" : "vxn_1d", BM_vxn)
          ->Args({index_of_1d(n), 1, mt})
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
    }
  }
  // The product alone: 1-D sizes from the smallest that long computations
  // make by the hundred thousand (30 and 120 elements) to the longest, and
  // the 2-D sizes above; one thread and two, two operands and a square.
  std::vector<int64_t> products = {24, 60, 197, 259, 296, 318, LONGEST_1D_INDEX};
  products.insert(products.end(), indexes.begin(), indexes.end() - 1);
  for (int64_t d : products) {
    for (int64_t square : {0, 1}) {
      benchmark::RegisterBenchmark("vxn_pointwise", BM_vxn_pointwise)
          ->Args({d, square, 0})
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("vxn_pointwise_2threads", BM_vxn_pointwise)
          ->Args({d, square, 1})
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return bench_main(argc, argv, register_all); }
