#include "platform/mem_vm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/mem_manager.h"

namespace {

#if VX_64BIT
constexpr UIndex RESERVE_FIRST = UIndex(1) << 42;
constexpr UIndex ADDRESS_SPACE = (UIndex(1) << 47) - 4096;
#else
// Leave the other half of a 32-bit address space to libraries, stacks and
// the C heap.
constexpr UIndex RESERVE_FIRST = 0x60000000u;
constexpr UIndex ADDRESS_SPACE = 0xFFFFE000u;
#endif
constexpr UIndex RESERVE_LEAST = UIndex(1) << 20;
// What an address-space limit must leave outside the range: the C
// library's heap (small blocks and the records of the program), the
// stacks of the worker threads and what libraries map later.
constexpr std::uint64_t LIMIT_HEADROOM = std::uint64_t(48) << 20;
constexpr UIndex HUGE_PAGE = UIndex(2) << 20;
constexpr UIndex PAGE = 4096;

UIndex g_reserve_base;
UIndex g_reserve_size;

void* map_fixed(UIndex address, UIndex n, int prot, int flags, int fd, std::uint64_t offset) {
  return mmap(reinterpret_cast<void*>(address), n, prot, flags | MAP_FIXED, fd,
              static_cast<off_t>(offset));
}

UIndex saturate(std::uint64_t x) { return x > UIndex(-1) ? UIndex(-1) : static_cast<UIndex>(x); }

bool read_small_file(const char* path, char* buf, std::size_t cap) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, buf, cap - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  return true;
}

// "max" or a missing file: no limit.
bool read_cgroup_value(const char* path, std::uint64_t* value) {
  char buf[64];
  if (!read_small_file(path, buf, sizeof buf) || buf[0] < '0' || buf[0] > '9') return false;
  *value = std::strtoull(buf, nullptr, 10);
  return true;
}

bool cgroup_headroom(std::uint64_t* headroom) {
  char line[512];
  char path[700];
  const char* dir = "";
  if (read_small_file("/proc/self/cgroup", line, sizeof line)) {
    char* p = std::strstr(line, "0::");
    if (p) {
      dir = p + 3;
      p[3 + std::strcspn(p + 3, "\n")] = 0;
    }
  }
  std::uint64_t max = 0, current = 0;
  std::snprintf(path, sizeof path, "/sys/fs/cgroup%s/memory.max", std::strcmp(dir, "/") ? dir : "");
  bool have = read_cgroup_value(path, &max);
  if (have) {
    std::snprintf(path, sizeof path, "/sys/fs/cgroup%s/memory.current",
                  std::strcmp(dir, "/") ? dir : "");
    read_cgroup_value(path, &current);
  } else {
    // Version 1 hierarchies report "no limit" as a huge number.
    have = read_cgroup_value("/sys/fs/cgroup/memory/memory.limit_in_bytes", &max) &&
           max < (std::uint64_t(1) << 60);
    if (have) read_cgroup_value("/sys/fs/cgroup/memory/memory.usage_in_bytes", &current);
  }
  if (!have) return false;
  *headroom = current < max ? max - current : 0;
  return true;
}

// Address space the process holds already, from /proc/self/statm.
std::uint64_t address_space_used() {
  char buf[128];
  if (!read_small_file("/proc/self/statm", buf, sizeof buf)) return 0;
  return std::strtoull(buf, nullptr, 10) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Under an address-space limit the range takes what the limit leaves after
// the headroom: a range as large as the limit allows would starve the C
// library's heap and the threads' stacks, and a power of two would waste
// up to half of what the limit leaves.
//
// The C library's heap keeps to its one main arena then: every further
// arena reserves tens of megabytes of address space, and when that fails,
// as it does under a tight limit, the library tries again at every
// allocation of a thread.
UIndex first_reserve_size() {
  struct rlimit rl;
  if (getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return RESERVE_FIRST;
  mallopt(M_ARENA_MAX, 1);
  const std::uint64_t used = address_space_used() + LIMIT_HEADROOM;
  const std::uint64_t room = rl.rlim_cur > used ? rl.rlim_cur - used : 0;
  // A whole number of huge pages: the system then places the range on a
  // huge-page boundary, and large blocks get huge pages as they do in an
  // unlimited range.
  const std::uint64_t size = room & ~std::uint64_t(HUGE_PAGE - 1);
  return size < RESERVE_FIRST ? static_cast<UIndex>(size) : RESERVE_FIRST;
}

}  // namespace

bool mem_vm_reserve() {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  for (UIndex size = first_reserve_size(); size >= RESERVE_LEAST; size /= 2) {
    void* p = mmap(nullptr, size, PROT_NONE, flags, -1, 0);
    if (p == MAP_FAILED) continue;
    g_reserve_base = reinterpret_cast<UIndex>(p);
    g_reserve_size = size;
    g_mem.granularity = MEM_GRANULARITY;
    g_mem.min_address = (g_reserve_base + MEM_GRANULARITY - 1) & ~(MEM_GRANULARITY - 1);
    g_mem.max_address = (g_reserve_base + size) & ~(MEM_GRANULARITY - 1);
    return true;
  }
  return false;
}

void mem_vm_unreserve() {
  if (g_reserve_size) munmap(reinterpret_cast<void*>(g_reserve_base), g_reserve_size);
  g_reserve_base = g_reserve_size = 0;
}

// Large blocks are asked for huge pages. A fresh block is faulted in
// page by page on first touch, and every FFT product makes fresh buffers:
// with small pages those faults and the TLB misses of the transforms'
// strided passes took more time than the arithmetic. The advice is only
// advice; a kernel without huge pages ignores it.
bool mem_vm_commit(UIndex address, UIndex n) {
  void* p = map_fixed(address, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  if (n >= HUGE_PAGE) madvise(p, n, MADV_HUGEPAGE);
  return true;
}

// Fault-in by one call: page faults taken one at a time cost a trap each,
// which in a virtual machine is dearer than clearing the page itself. A
// kernel without the advice simply leaves the faults to the first touch.
void mem_vm_populate(UIndex address, UIndex n) {
#ifdef MADV_POPULATE_WRITE
  UIndex first = address & ~(PAGE - 1);
  madvise(reinterpret_cast<void*>(first), n + (address - first), MADV_POPULATE_WRITE);
#else
  (void)address;
  (void)n;
#endif
}

bool mem_vm_protect(UIndex address, UIndex n, bool writable) {
  int prot = writable ? PROT_READ | PROT_WRITE : PROT_NONE;
  return mprotect(reinterpret_cast<void*>(address), n, prot) == 0;
}

bool mem_vm_map_file(UIndex address, UIndex n, int fd, std::uint64_t offset, bool writable) {
  int prot = writable ? PROT_READ | PROT_WRITE : PROT_READ;
  return map_fixed(address, n, prot, MAP_SHARED, fd, offset) != MAP_FAILED;
}

bool mem_vm_give_back(UIndex address, UIndex n) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  return map_fixed(address, n, PROT_NONE, flags, -1, 0) != MAP_FAILED;
}

void mem_vm_discard_file(int fd, std::uint64_t offset, std::uint64_t n) {
  if (n != 0)
    fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
              static_cast<off_t>(n));
}

void mem_vm_compact_heaps() { malloc_trim(0); }

UIndex mem_vm_total_virtual() {
  struct rlimit rl;
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < ADDRESS_SPACE)
    return static_cast<UIndex>(rl.rlim_cur);
  return ADDRESS_SPACE;
}

std::uint64_t mem_vm_parse_meminfo(const char* text) {
  const char* p = std::strstr(text, "MemAvailable:");
  if (!p) return 0;
  return std::strtoull(p + 13, nullptr, 10) * 1024;
}

UIndex mem_vm_avail_phys() {
  char buf[4096];
  std::uint64_t avail = 0;
  if (read_small_file("/proc/meminfo", buf, sizeof buf)) avail = mem_vm_parse_meminfo(buf);
  std::uint64_t headroom;
  if (cgroup_headroom(&headroom) && headroom < avail) avail = headroom;
  return saturate(avail);
}
