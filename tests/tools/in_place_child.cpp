// Sums, differences and copies whose result lands in the block of one of
// their operands, while every lock sends every unlocked block to a swap
// file and a second thread evicts without pause, as the other half of a
// series does: in_place_child SWAPDIR. Each result is checked against the
// same operation into a block of its own; exits 0 when all agree. A child
// process, so that a test can start it under another copy routine of the
// C library (GLIBC_TUNABLES).
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "arith/mant_arith.h"
#include "arith/mp_access.h"
#include "platform/mem_manager.h"
#include "platform/sys_main.h"
#include "platform/sys_thread.h"
#include "tests/support/block_words.h"

namespace {

using Words = std::vector<std::uint32_t>;

const char* g_dir = "";

// Large enough to live outside the heaps, so that eviction takes them.
MemBlock* block_with(const Words& w, Index start) {
  MemBlock* b = mem_block_new(1, 4 * static_cast<UIndex>(start + w.size() + 8), 4, 0);
  std::uint32_t* p = mem_access_words(b, static_cast<Index>(w.size()), start,
                                      MEM_ACCESS_WRITE | MEM_ACCESS_FRESH);
  for (size_t i = 0; i < w.size(); ++i) p[i] = w[i];
  mem_release_words(b, p);
  return b;
}

Words random_words(std::mt19937* rng, Index n, std::uint32_t top) {
  Words w(n);
  for (auto& x : w) x = (*rng)() % static_cast<std::uint32_t>(MP_BASE);
  w.back() = top;
  return w;
}

enum Op { ADD, SUB, COPY };

// A at block index sa, B at 0 of its own block with its top f words below
// A's. The output lies lower in the result's block than the operand it
// overwrites, by a distance at which two views of a swap file fall on the
// same offsets within their pages.
struct Case {
  const char* name;
  Op op;
  const Words* a;
  Index sa;
  const Words* b;
  Index f, limit;
  bool into_b;  // the result goes to B's block, else to A's
};

struct Result {
  Index ret, len, start;
  Words words;
  bool operator==(const Result& o) const {
    return ret == o.ret && len == o.len && start == o.start && words == o.words;
  }
};

// Into a block of its own when `own`, else into the operand's. That
// operand is written last, so that it is resident when the operation
// begins and only later locks evict it.
Result run_case(const Case& c, bool own) {
  const Index la = static_cast<Index>(c.a->size()), lb = static_cast<Index>(c.b->size());
  MemBlock* a = c.into_b ? block_with(*c.a, c.sa) : nullptr;
  MemBlock* b = block_with(*c.b, 0);
  if (!a) a = block_with(*c.a, c.sa);
  MemBlock* r = own ? mem_block_new(1, 4 * static_cast<UIndex>(c.limit + 8), 4, 0)
                    : (c.into_b ? b : a);
  Result out{0, 0, 0, {}};
  switch (c.op) {
    case ADD:
      out.ret = mant_add(r, c.limit, a, la, c.sa, b, lb, 0, c.f, &out.len, &out.start);
      break;
    case SUB:
      out.ret = mant_sub(r, c.limit, a, la, c.sa, b, lb, 0, c.f, &out.len, &out.start, nullptr);
      break;
    case COPY:
      out.len = mant_copy(r, c.limit, a, la, c.sa);
      break;
  }
  out.words = words_of_block(r, out.len, out.start);
  if (own) mem_block_free(r, 0);
  mem_block_free(a, 0);
  mem_block_free(b, 0);
  return out;
}

int evict_until_done(void* done) {
  while (!__atomic_load_n(static_cast<int*>(done), __ATOMIC_RELAXED))
    mem_swap_out(nullptr, MEM_TO_END, 0);
  return 0;
}

int run(int, char**) {
  if (!mem_init(0, g_dir)) return 2;
  mem_set_evict_all(1);
  std::mt19937 rng(7);
  const Index gap = 1024;
  const Words a = random_words(&rng, 200000, 900000000);
  const Words b = random_words(&rng, 140000, 100000000);
  const Words c = random_words(&rng, 150000, 100000000);
  const Words d = random_words(&rng, 250000, 100000000);
  const Case cases[] = {
      // B reaches lower than A, A higher than B: A's top words move down
      // by the gap with nothing added or subtracted.
      {"sum into A", ADD, &a, 50000 + gap, &b, 110000, 300000, false},
      {"difference into A", SUB, &a, 50000 + gap, &b, 110000, 300000, false},
      // D, cut by the limit, reaches lower than C: D's kept low words move
      // down by the gap.
      {"sum into D", ADD, &c, 0, &d, 0, 250000 - gap, true},
      {"copy within A", COPY, &a, 50 * gap, &b, 0, 300000, false},
  };
  int done = 0;
  SysThread* evictor = sys_thread_start(evict_until_done, &done);
  if (!evictor) return 2;
  int wrong = 0;
  for (const Case& k : cases) {
    const Result want = run_case(k, true);
    // Whether the other thread strikes between the choice of walk and its
    // first lock differs from round to round.
    for (int round = 0; round < 30; ++round) {
      if (run_case(k, false) == want) continue;
      std::printf("%s: wrong in round %d\n", k.name, round);
      ++wrong;
      break;
    }
  }
  __atomic_store_n(&done, 1, __ATOMIC_RELAXED);
  sys_thread_join(evictor);
  std::printf("swapped %d\n", mem_state()->stats[1].swap_peak > 0);
  mem_shutdown();
  return wrong ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_dir = argv[1];
  sys_main(argc, argv, run);
}
