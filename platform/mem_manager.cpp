#include "platform/mem_manager.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "platform/sys_main.h"

MemState g_mem;

namespace {

UIndex align_up(UIndex x, UIndex a) { return a == 0 ? x : (x + a - 1) & ~(a - 1); }

void count_resident(UIndex heap, UIndex bytes) {
  MemHeapStats& s = g_mem.stats[heap];
  s.resident += bytes;
  if (s.resident > s.peak) s.peak = s.resident;
}

[[noreturn]] void raise_error(std::uint32_t code, UIndex heap, UIndex size) {
  sys_raise_mem_error(code, heap, size, g_mem.stats[heap].resident, g_mem.stats[heap].peak);
}

void link_newest(MemBlock* b) {
  b->older = g_mem.newest;
  b->newer = nullptr;
  if (g_mem.newest) g_mem.newest->newer = b;
  g_mem.newest = b;
  if (!g_mem.oldest) g_mem.oldest = b;
}

void unlink_block(MemBlock* b) {
  if (b->older) b->older->newer = b->newer; else g_mem.oldest = b->newer;
  if (b->newer) b->newer->older = b->older; else g_mem.newest = b->older;
}

}  // namespace

int mem_init(UIndex limit, const char* swap_dir) {
  std::memset(&g_mem, 0, sizeof g_mem);
  g_mem.no_swap = swap_dir == nullptr;
  g_mem.granularity = MEM_GRANULARITY;
  const char* e = std::getenv("VX_MEM_EVICT_ALL");
  g_mem.evict_all = e && e[0] == '1';
  mem_set_limit(limit);
  return 1;
}

void mem_shutdown() {
  while (g_mem.oldest) mem_block_free(g_mem.oldest, 0);
}

UIndex mem_set_limit(UIndex limit) {
  UIndex old = g_mem.limit;
  g_mem.limit = limit < MEM_MIN_LIMIT ? MEM_MIN_LIMIT : limit;
  return old;
}

const MemState* mem_state() { return &g_mem; }

MemBlock* mem_block_new(UIndex heap, UIndex size, UIndex align, UIndex flags) {
  return mem_block_new_with_header(heap, 0, size, align, flags);
}

MemBlock* mem_block_new_with_header(UIndex heap, UIndex header_len, UIndex size, UIndex align,
                                    UIndex flags) {
  auto* b = static_cast<MemBlock*>(std::calloc(1, sizeof(MemBlock)));
  if (!b) raise_error(MEM_ERR_ALLOC, 0, sizeof(MemBlock));
  UIndex t = size + align_up(header_len, align);
  b->header_offset = align_up(header_len, align) - header_len;
  b->heap = heap;
  b->flags = (flags | (t < MEM_PIN_BOUND ? MEM_BLOCK_PINNED : 0)) & 3;
  UIndex req = align ? t + align - 1 : t;
  void* p = std::malloc(req ? req : 1);
  if (!p) {
    std::free(b);
    if (flags & MEM_NO_THROW) return nullptr;
    raise_error(MEM_ERR_ALLOC, heap, t);
  }
  UIndex a = reinterpret_cast<UIndex>(p);
  UIndex addr = align_up(a, align);
  b->store.kind = heap == 0 ? MEM_STORE_PROCESS_HEAP : MEM_STORE_PRIVATE_HEAP;
  b->store.address = addr;
  b->store.shift = addr - a;
  b->store.size = malloc_usable_size(p) - b->store.shift;
  link_newest(b);
  count_resident(heap, b->store.size);
  return b;
}

UIndex mem_block_size(const MemBlock* block) { return block->store.size - block->header_offset; }

void* mem_lock(MemBlock* block, UIndex len, UIndex offset, UIndex) {
  UIndex o = offset + block->header_offset;
  UIndex rest = block->store.size - o;
  if (len > rest) len = rest;
  unlink_block(block);
  link_newest(block);
  ++block->locks;
  return len == 0 ? nullptr : reinterpret_cast<void*>(block->store.address + o);
}

MemBlock* mem_unlock(MemBlock* block, void*, UIndex) {
  --block->locks;
  return block;
}

void mem_block_free(MemBlock* block, UIndex) {
  if (block->store.kind != MEM_STORE_NONE) {
    std::free(reinterpret_cast<void*>(block->store.address - block->store.shift));
    g_mem.stats[block->heap].resident -= block->store.size;
  }
  unlink_block(block);
  std::free(block);
}

void* mem_alloc(UIndex heap, UIndex size, UIndex align) {
  MemBlock* b = mem_block_new_with_header(heap, sizeof(MemBlock*), size, align, 0);
  auto* h = static_cast<MemBlock**>(mem_lock(b, MEM_TO_END, 0, MEM_ACCESS_WRITE | MEM_ACCESS_FRESH));
  *h = b;
  return h + 1;
}

void mem_free(void* buffer) {
  MemBlock** h = static_cast<MemBlock**>(buffer) - 1;
  MemBlock* b = *h;
  mem_unlock(b, h, MEM_ACCESS_FRESH);
  mem_block_free(b, 0);
}

int mem_can_allocate(int, UIndex, UIndex, UIndex, UIndex, int) { return 1; }

UIndex mem_swap_out(MemBlock*, UIndex, UIndex) { return 0; }

void mem_set_evict_all(int on) { g_mem.evict_all = on != 0; }
