// Runs the memory manager into the situations that end a process, so that
// tests can check the fatal report, the exit code and that no swap file
// survives: mem_child MODE SWAPDIR.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

#include "platform/mem_manager.h"
#include "platform/sys_main.h"

namespace {

constexpr UIndex MIB = UIndex(1) << 20;
constexpr int BLOCKS = 48;

const char* g_mode = "";
const char* g_dir = "";

MemBlock* g_blocks[BLOCKS];

void fill_blocks() {
  for (int i = 0; i < BLOCKS; ++i) {
    g_blocks[i] = mem_block_new(1, MIB, 0, 0);
    auto* p = static_cast<unsigned char*>(mem_lock(g_blocks[i], MEM_TO_END, 0, MEM_ACCESS_WRITE));
    std::memset(p, i + 1, MIB);
    mem_unlock(g_blocks[i], p, 0);
  }
}

// Locks every block once, which writes the others out, then waits to be
// killed with its swap files open. A file has a name only for the instant
// between its creation and its unlink; a kill that lands in that instant
// is the one case that leaves a file, so the kill comes after the writes.
[[noreturn]] void swap_and_wait() {
  mem_set_evict_all(1);
  for (int i = 0; i < BLOCKS; ++i) mem_unlock(g_blocks[i], mem_lock(g_blocks[i], MIB, 0, 0), 0);
  std::printf("swapping %" PRIu64 "\n", mem_state()->stats[1].swap_bytes);
  std::fflush(stdout);
  for (;;) pause();
}

void lock_discarded() {
  MemBlock* b = mem_block_new(1, MIB, 0, MEM_BLOCK_DISCARDABLE);
  mem_swap_out(nullptr, MEM_TO_END, 0);
  mem_lock(b, MEM_TO_END, 0, 0);
}

// A view whose file lost its pages faults like a failed disk read.
void touch_lost_view() {
  MemBlock* b = mem_block_new(1, MIB, 0, 0);
  mem_swap_out(nullptr, MEM_TO_END, 0);
  auto* p = static_cast<volatile char*>(mem_lock(b, MEM_TO_END, 0, MEM_ACCESS_WRITE));
  if (ftruncate(static_cast<int>(b->store.address), 0) != 0) std::exit(1);
  p[0] = 1;
}

void misuse(const char* mode) {
  if (std::strcmp(mode, "alloc") == 0) mem_block_new(1, UIndex(-1) - 100, 0, 0);
  MemBlock* b = mem_block_new(1, MIB, 0, 0);
  if (std::strcmp(mode, "lock") == 0) mem_lock(b, 10, 2 * MIB, 0);
  mem_swap_out(nullptr, MEM_TO_END, 0);
  if (std::strcmp(mode, "unlock") == 0) mem_unlock(b, &g_mode, 0);
}

int run(int, char**) {
  if (!mem_init(MEM_MIN_LIMIT, g_dir)) return 1;
  std::printf("started\n");
  if (std::strcmp(g_mode, "discarded") == 0) lock_discarded();
  if (std::strcmp(g_mode, "lost") == 0) touch_lost_view();
  for (const char* m : {"alloc", "lock", "unlock"})
    if (std::strcmp(g_mode, m) == 0) misuse(m);
  fill_blocks();
  if (std::strcmp(g_mode, "spin") == 0) swap_and_wait();
  if (std::strcmp(g_mode, "fatal") == 0) sys_raise_mem_error(MEM_ERR_LOCK, 1, 2, 3, 4);
  std::printf("swap bytes %" PRIu64 "\n", mem_state()->stats[1].swap_bytes);
  mem_shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    g_mode = argv[1];
    g_dir = argv[2];
  }
  sys_main(argc, argv, run);
}
