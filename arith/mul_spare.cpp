/*
 * Holds a few released buffers in thread-local slots, so threads never share a spare and need no
 * lock here. A slot with a null block is free. Keeping passes ownership of the block to the slot;
 * taking passes it to the caller and empties the slot.
 */
#include "arith/mul_spare.h"

namespace {

struct Spare {
  MemBlock* block;
  Index head;
  Index reals;
};

thread_local Spare g_spares[MUL_SPARE_BUFFERS];

void spare_free(Spare* s) {
  mem_block_free(s->block, 0);
  *s = Spare{};
}

}  // namespace

MemBlock* mul_spare_take(Index head, Index reals, void** base) {
  MemBlock* found = nullptr;
  for (Spare& s : g_spares) {
    if (!s.block) continue;
    if (s.head != head || s.reals != reals) {
      spare_free(&s);
      continue;
    }
    // A second match stays for a later call, but the loop runs on so that other shapes in later
    // slots are still freed.
    if (found) continue;
    // Null when the memory manager has discarded the spare meanwhile.
    *base = mem_lock(s.block, MEM_TO_END, 0, MEM_ACCESS_WRITE | MEM_ACCESS_FRESH | MEM_NO_THROW);
    if (*base) {
      found = s.block;
      s = Spare{};
    } else {
      spare_free(&s);
    }
  }
  return found;
}

void mul_spare_keep(MemBlock* block, Index head, Index reals) {
  for (Spare& s : g_spares) {
    if (!s.block) {
      s = Spare{block, head, reals};
      return;
    }
  }
  mem_block_free(block, 0);
}

Index mul_spare_clear() {
  Index freed = 0;
  for (Spare& s : g_spares) {
    if (s.block) {
      spare_free(&s);
      freed = 1;
    }
  }
  return freed;
}

void mul_spare_reset() {
  for (Spare& s : g_spares) s = Spare{};
}
