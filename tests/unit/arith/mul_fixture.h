// Set-up of the multiplication tests: the program's floating-point mode, a
// started memory manager, the multiplication layer for a run, and word
// arrays in memory blocks checked against GMP products.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "arith/fft_config.h"
#include "arith/mp_access.h"
#include "arith/mp_mul.h"
#include "arith/mul_dispatch.h"
#include "arith/train_data.h"
#include "mul_test_util.h"
#include "number_fixture.h"

namespace mul_test {

// Every size enabled, with a crossover and peel allowance of our choice.
inline TrainData all_sizes(UIndex crossover, std::int16_t extra) {
  TrainData t;
  train_set_defaults(TRAIN_CUSTOM, &t);
  t.xops[TRAIN_XOP_CROSSOVER] = crossover;
  for (Index i = 0; i < FFT_SIZE_COUNT; ++i) t.extra[i] = extra;
  return t;
}

inline MemBlock* block_of(const Words& w, Index offset = 0, Index spare = 0) {
  Index n = static_cast<Index>(w.size()) + offset + spare;
  MemBlock* b = mem_block_new(1, 4 * static_cast<UIndex>(n > 0 ? n : 1), 4, 0);
  if (!w.empty()) {
    std::uint32_t* p = mem_access_words(b, static_cast<Index>(w.size()), offset,
                                        MEM_ACCESS_WRITE | MEM_ACCESS_FRESH);
    for (size_t i = 0; i < w.size(); ++i) p[i] = w[i];
    mem_release_words(b, p);
  }
  return b;
}

inline Words read_words(MemBlock* b, Index len, Index start) {
  Words w(len);
  if (len == 0) return w;
  std::uint32_t* p = mem_access_words(b, len, start, 0);
  for (Index i = 0; i < len; ++i) w[i] = p[i];
  mem_release_words(b, p);
  return w;
}

// The top `keep` words of the exact product without low zero words, and
// whether its top word was zero.
struct Product {
  Words words;
  Index top;
};

struct Outcome {
  Product got, want;
};

inline Product expected_product(const Words& a, const Words& b, Index keep) {
  Words p = gmp_product(a, b);
  Index total = static_cast<Index>(p.size());
  Index top = p[total - 1] == 0;
  Index m = total - top;
  Index drop = m > keep ? m - keep : 0;
  Index low = drop;
  while (low < m && p[low] == 0) ++low;
  return Product{Words(p.begin() + low, p.begin() + m), top};
}

// The top `limit` words of an operand, as the dispatcher clips them.
inline Words clipped(const Words& w, Index limit) {
  Index n = static_cast<Index>(w.size());
  return n > limit ? Words(w.begin() + (n - limit), w.end()) : w;
}

using MulFn = Index (*)(MemBlock*, Index, MemBlock*, Index, Index, MemBlock*, Index, Index, UIndex,
                        Index*, Index*);

// A x B (B null: A squared, the same block at the same start) into a
// result block of at least r_cap words; *keep receives the words the
// limit and the block's real size let the result keep.
inline Product run_product(MulFn fn, const Words& a, const Words* b, Index limit, Index r_cap,
                           UIndex flags = 0, Index* keep = nullptr) {
  MemBlock* ba = block_of(a, 3);
  MemBlock* bb = b ? block_of(*b, 1) : ba;
  MemBlock* r = mem_block_new(1, 4 * static_cast<UIndex>(r_cap), 4, 0);
  if (keep) {
    Index cap = static_cast<Index>(mem_block_size(r) / 4);
    *keep = limit < cap ? limit : cap;
  }
  Index len = -1, start = -1;
  Index lb = b ? static_cast<Index>(b->size()) : static_cast<Index>(a.size());
  Index top = fn(r, limit, ba, static_cast<Index>(a.size()), 3, bb, lb, b ? 1 : 3, flags, &len,
                 &start);
  Product got{read_words(r, len, start), top};
  mem_block_free(r, 0);
  if (bb != ba) mem_block_free(bb, 0);
  mem_block_free(ba, 0);
  return got;
}

// The product against GMP's; clip: the routine clips its operands to the
// limit first, as the dispatcher does.
inline Outcome check_product(MulFn fn, const Words& a, const Words* b, Index limit, Index r_cap,
                             bool clip = false, UIndex flags = 0) {
  Index keep = 0;
  Product got = run_product(fn, a, b, limit, r_cap, flags, &keep);
  const Words& bw = b ? *b : a;
  if (!clip) return Outcome{got, expected_product(a, bw, keep)};
  return Outcome{got, expected_product(clipped(a, limit), clipped(bw, limit), keep)};
}

inline ::testing::AssertionResult same_product(const Product& got, const Product& want) {
  if (got.top == want.top && got.words == want.words) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.words.size() && i < want.words.size() && got.words[i] == want.words[i]) ++i;
  return ::testing::AssertionFailure() << "top " << got.top << " (want " << want.top << "), "
                                       << got.words.size() << " words (want "
                                       << want.words.size() << "), first difference at " << i;
}

inline ::testing::AssertionResult same_product(const Outcome& o) {
  return same_product(o.got, o.want);
}

// The calculator's state for a run of `digits` digits.
class MulTest : public ::testing::Test {
 protected:
  void start(Index digits, const TrainData& train, Index nocache = 0, UIndex limit = 0) {
    set_program_fp_mode();
    swap_dir_ = ::testing::TempDir();
    ASSERT_NE(mem_init(limit, swap_dir_.c_str()), 0);
    train_ = train;
    mul_init(MP_BASE, digits, 0, nocache, &train_);
    started_ = true;
  }
  void TearDown() override {
    if (!started_) return;
    mp_mul_ex(nullptr, nullptr, nullptr, 0);
    mp_cleanup();
    mem_set_evict_all(0);
    mem_shutdown();
    fft_configure(0, 0);
    std::fesetround(FE_TONEAREST);
  }
  TrainData train_;
  std::string swap_dir_;
  bool started_ = false;
};

}  // namespace mul_test
