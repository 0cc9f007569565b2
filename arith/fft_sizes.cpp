#include "arith/fft_sizes.h"

#include <initializer_list>

#include "arith/util_int.h"

namespace {

// Every length is a product of at most one factor of each group {16, 8, 4,
// 2}, {9, 3}, {5}, {7}, {11}, {13}: the divisors of 720720. Each is a 1-D
// size; the square S*S of each such side up to 90090 is a 2-D size unless
// the square is itself a 1-D length. Sizes inside four gaps are left out.
constexpr std::uint64_t LONGEST_1D = 720720;
constexpr std::uint64_t LONGEST_SIDE = 90090;
constexpr std::uint64_t GAPS[4][2] = {
    {1092, 1320}, {108900, 144144}, {10732176, 15681600}, {1073217600, 2029052025}};
constexpr std::uint64_t TOP_BIT = std::uint64_t(1) << 63;
constexpr int CANDIDATE_MAX = 480;

constexpr bool in_gap(std::uint64_t n) {
  for (const auto& g : GAPS)
    if (n > g[0] && n < g[1]) return true;
  return false;
}

struct SizeTable {
  std::uint64_t entry[CANDIDATE_MAX];
  int count;
};

constexpr SizeTable build_sizes() {
  SizeTable t{};
  const std::uint64_t twos[] = {1, 2, 4, 8, 16}, threes[] = {1, 3, 9};
  for (std::uint64_t a : twos)
    for (std::uint64_t b : threes)
      for (std::uint64_t c : {1, 5})
        for (std::uint64_t d : {1, 7})
          for (std::uint64_t e : {1, 11})
            for (std::uint64_t f : {1, 13}) {
              const std::uint64_t len = a * b * c * d * e * f, square = len * len;
              if (!in_gap(len)) t.entry[t.count++] = len;
              if (LONGEST_1D % square != 0 && len <= LONGEST_SIDE && !in_gap(square))
                t.entry[t.count++] = square | TOP_BIT;
            }
  for (int i = 1; i < t.count; ++i) {
    const std::uint64_t v = t.entry[i];
    int j = i;
    for (; j > 0 && (t.entry[j - 1] & ~TOP_BIT) > (v & ~TOP_BIT); --j) t.entry[j] = t.entry[j - 1];
    t.entry[j] = v;
  }
  return t;
}

constexpr SizeTable ALL_SIZES = build_sizes();
static_assert(ALL_SIZES.count == 448, "the size rule gives 448 entries");

struct BuildTable {
  UIndex entry[FFT_SIZE_COUNT];
};

// The 32-bit build keeps the first 421 entries, its 2-D bit at bit 31.
constexpr BuildTable build_table() {
  BuildTable t{};
  for (Index i = 0; i < FFT_SIZE_COUNT; ++i) {
    const std::uint64_t e = ALL_SIZES.entry[i];
    t.entry[i] = static_cast<UIndex>(e & ~TOP_BIT) | ((e & TOP_BIT) ? FFT_SIZE_2D : 0);
  }
  return t;
}

constexpr BuildTable TABLE = build_table();

}  // namespace

const UIndex (&FFT_SIZES)[FFT_SIZE_COUNT] = TABLE.entry;

FftSizeEntry g_fft_enabled[FFT_SIZE_COUNT];
Index g_fft_enabled_count = 0;

Index fft_size_at(Index i) {
  if (i < 0) return FFT_SIZE_COUNT;
  if (i >= FFT_SIZE_COUNT) i = FFT_SIZE_COUNT - 1;
  return static_cast<Index>(FFT_SIZES[i] & ~FFT_SIZE_2D);
}

Index fft_shape(Index index, Index* cols, Index* rows) {
  const Index n = fft_size_at(index);
  const bool square =
      (FFT_SIZES[index < FFT_SIZE_COUNT ? index : FFT_SIZE_COUNT - 1] & FFT_SIZE_2D) != 0;
  const Index side = square ? static_cast<Index>(util_isqrt(static_cast<UIndex>(n))) : n;
  if (cols) *cols = side;
  if (rows) *rows = square ? side : 1;
  return index;
}

// A mask whose count exceeds its set bits among the first FFT_SIZE_COUNT
// is never written; if one is read, only the sizes actually set count.
void fft_enable_sizes(const TrainData* record) {
  g_fft_enabled_count = FFT_SIZE_COUNT;
  for (Index k = 0; k < FFT_SIZE_COUNT; ++k)
    g_fft_enabled[k] = {2 * fft_size_at(k), static_cast<std::int16_t>(k)};
  if (record == nullptr || record->count <= 0) return;
  Index written = 0;
  for (Index k = 0; k < FFT_SIZE_COUNT && written < record->count; ++k) {
    if (!(record->mask[k / 32] & (std::uint32_t(1) << (k % 32)))) continue;
    const Index n = fft_size_at(k);
    const Index below = written > 0 ? g_fft_enabled[written - 1].reals / 2 : 0;
    if (written > 0 ? n / FFT_SIZE_STEP_MAX >= below : n > FFT_FIRST_SIZE_MAX) break;
    g_fft_enabled[written++] = {2 * n, static_cast<std::int16_t>(k)};
  }
  if (written > 0) g_fft_enabled_count = written;
}

Index fft_find_size(Index reals) {
  const Index last = g_fft_enabled_count - 1;
  if (reals >= g_fft_enabled[last].reals) return last;
  Index lo = 0, hi = last;  // the answer lies in [lo, hi]
  while (lo < hi) {
    const Index mid = lo + (hi - lo) / 2;
    if (g_fft_enabled[mid].reals >= reals) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}
