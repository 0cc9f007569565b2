/*
 * Runs the CPUID instruction and turns its register values into feature bits, a vendor, a name and
 * a topology. Naming and topology first copy the leaves into a CpuidLeaves and then decide from
 * that copy alone, while the feature and vendor queries run the instruction directly once support
 * is confirmed. Leaves the processor does not report stay zero in the copy, and the topology then
 * falls back to one core and one thread.
 */
#include "platform/sys_cpu.h"

#include <cpuid.h>
#include <sched.h>
#include <unistd.h>

#include "platform/sys_cpu_names.h"
#include "platform/sys_thread.h"

char g_cpu_name[CPU_NAME_SIZE];

namespace {

constexpr uint32_t EXT_LEAF_BASE = 0x80000000u;
constexpr uint32_t EFLAGS_ID = 0x200000u;
constexpr uint32_t LEAF1_EDX_HTT = 1u << 28;
constexpr uint32_t EXT1_ECX_CMP_LEGACY = 1u << 1;

// The first four characters of the vendor string, as CPUID leaf 0 EBX.
constexpr uint32_t VENDOR_GENU = 0x756e6547u;
constexpr uint32_t VENDOR_AUTH = 0x68747541u;
constexpr uint32_t VENDOR_CYRI = 0x69727943u;

// Leaf 4 takes ECX as input, so the sub-leaf is fixed at 0; a leftover value there could select
// another cache entry.
CpuidRegs cpuid_regs(uint32_t leaf) {
  CpuidRegs r;
  __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

uint32_t logical_per_package(const CpuidRegs& leaf1) { return (leaf1.ebx >> 16) & 0xFF; }

// Packages stay 0 here; sys_cpu_topology_of fills them in. With 3 in the top six bits of leaf 4
// EAX and a logical count of 8, this gives 4 cores and 8 / 4 = 2 threads. A logical count below
// the cores gives 0 threads, which the caller raises to 1.
CpuTopology intel_topology(const CpuidLeaves& id) {
  uint32_t highest = id.std0.eax;
  CpuidRegs leaf1 = highest >= 1 ? id.std1 : CpuidRegs{};
  // The field holds the cores less one, so the divisor below is at least 1.
  Index cores = highest >= 4 ? Index(id.std4.eax >> 26) + 1 : 1;
  Index logical = (leaf1.edx & LEAF1_EDX_HTT) ? Index(logical_per_package(leaf1)) : cores;
  return {0, cores, logical / cores};
}

CpuTopology amd_topology(const CpuidLeaves& id) {
  bool standard = id.std0.eax != 0;
  CpuidRegs leaf1 = standard ? id.std1 : CpuidRegs{};
  uint32_t highest_ext = standard ? id.ext0.eax : 0;
  CpuidRegs ext1 = highest_ext >= EXT_LEAF_BASE + 1 ? id.ext1 : CpuidRegs{};
  Index logical = (leaf1.edx & LEAF1_EDX_HTT) ? Index(logical_per_package(leaf1)) : 1;
  // With this flag the logical count is a count of cores, so each has one thread.
  if (ext1.ecx & EXT1_ECX_CMP_LEGACY) return {0, logical, 1};
  Index cores = highest_ext >= EXT_LEAF_BASE + 8 ? Index(id.ext8.ecx & 0xFF) + 1 : 1;
  return {0, cores, logical};
}

Index system_processor_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? Index(n) : 1;
}

}  // namespace

void sys_cpuid(uint32_t leaf, uint64_t* eax, uint64_t* ebx, uint64_t* ecx, uint64_t* edx) {
  CpuidRegs r = cpuid_regs(leaf);
  if (eax) *eax = r.eax;
  if (ebx) *ebx = r.ebx;
  if (ecx) *ecx = r.ecx;
  if (edx) *edx = r.edx;
}

#if VX_64BIT
bool sys_cpuid_supported() { return true; }
#else
// The flags are read, written back with the identification bit flipped and read again; where CPUID
// is lacking, the bit does not change. The copy pushed first is popped last, which puts the
// original flags back.
bool sys_cpuid_supported() {
  uint32_t before, after;
  __asm__ __volatile__(
      "pushfl\n\t"
      "pushfl\n\t"
      "popl %0\n\t"
      "movl %0, %1\n\t"
      "xorl %2, %0\n\t"
      "pushl %0\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %0\n\t"
      "popfl"
      : "=&r"(after), "=&r"(before)
      : "i"(EFLAGS_ID)
      : "cc");
  return ((after ^ before) & EFLAGS_ID) != 0;
}
#endif

void sys_cpu_read_leaves(CpuidLeaves* leaves) {
  *leaves = CpuidLeaves{};
  if (!sys_cpuid_supported()) return;
  leaves->std0 = cpuid_regs(0);
  uint32_t highest = leaves->std0.eax;
  if (highest >= 1) leaves->std1 = cpuid_regs(1);
  if (highest >= 4) leaves->std4 = cpuid_regs(4);
  leaves->ext0 = cpuid_regs(EXT_LEAF_BASE);
  uint32_t highest_ext = leaves->ext0.eax;
  if (highest_ext >= EXT_LEAF_BASE + 1) leaves->ext1 = cpuid_regs(EXT_LEAF_BASE + 1);
  if (highest_ext >= EXT_LEAF_BASE + 8) leaves->ext8 = cpuid_regs(EXT_LEAF_BASE + 8);
  if (highest_ext >= EXT_LEAF_BASE + 2) {
    for (uint32_t i = 0; i < 3; ++i) leaves->brand[i] = cpuid_regs(EXT_LEAF_BASE + 2 + i);
  }
}

uint64_t sys_cpu_features() {
  if (!sys_cpuid_supported() || cpuid_regs(0).eax == 0) return 0;
  CpuidRegs leaf1 = cpuid_regs(1);
  // ECX moves up by 32, so its bit 0 lands on CPU_FEATURE_SSE3.
  return uint64_t(leaf1.edx) | (uint64_t(leaf1.ecx) << 32);
}

int sys_cpu_vendor_of(const CpuidRegs& leaf0) {
  switch (leaf0.ebx) {
    case VENDOR_GENU: return CPU_VENDOR_INTEL;
    case VENDOR_AUTH: return CPU_VENDOR_AMD;
    case VENDOR_CYRI: return CPU_VENDOR_CYRIX;
    default: return CPU_VENDOR_OTHER;
  }
}

int sys_cpu_vendor() {
  if (!sys_cpuid_supported()) return CPU_VENDOR_OTHER;
  return sys_cpu_vendor_of(cpuid_regs(0));
}

char* sys_cpu_name() {
  CpuidLeaves leaves;
  sys_cpu_read_leaves(&leaves);
  return sys_cpu_name_of(leaves, g_cpu_name);
}

// Hypervisors may report fewer logical processors than cores, or none:
// every count is kept at 1 or more so that the packages can be divided out.
CpuTopology sys_cpu_topology_of(const CpuidLeaves& leaves, Index processors) {
  CpuTopology t{0, 1, 1};
  int vendor = sys_cpu_vendor_of(leaves.std0);
  if (vendor == CPU_VENDOR_INTEL) t = intel_topology(leaves);
  if (vendor == CPU_VENDOR_AMD) t = amd_topology(leaves);
  if (t.cores < 1) t.cores = 1;
  if (t.threads < 1) t.threads = 1;
  if (processors < 1) processors = 1;
  // Rounding up counts a partly used package: with 4 cores of 2 threads, 12 processors give (12 +
  // 7) / 8 = 2 packages.
  Index per_package = t.cores * t.threads;
  t.packages = (processors + per_package - 1) / per_package;
  return t;
}

Index sys_cpu_topology(Index* packages, Index* cores, Index* threads) {
  // Leaves read on one processor describe one package: the highest
  // processor allowed, as the first ones are likeliest busy.
  const SysPinning pinning = sys_pin_to_one_cpu(true);
  CpuidLeaves leaves;
  sys_cpu_read_leaves(&leaves);
  // The copied leaves no longer depend on which processor the thread runs on.
  sys_unpin(&pinning);
  CpuTopology t = sys_cpu_topology_of(leaves, system_processor_count());
  if (packages) *packages = t.packages;
  if (cores) *cores = t.cores;
  if (threads) *threads = t.threads;
  return t.packages;
}
