// Processor identification: feature bits, vendor, name and topology.
#pragma once

#include <cstdint>

#include "platform/sys_types.h"

// Feature word: CPUID leaf 1 EDX in bits 0-31, ECX in bits 32-63.
constexpr uint64_t CPU_FEATURE_TSC = uint64_t(1) << 4;
constexpr uint64_t CPU_FEATURE_SSE = uint64_t(1) << 25;
constexpr uint64_t CPU_FEATURE_SSE2 = uint64_t(1) << 26;
constexpr uint64_t CPU_FEATURE_SSE3 = uint64_t(1) << 32;

constexpr int CPU_VENDOR_OTHER = 0;
constexpr int CPU_VENDOR_INTEL = 1;
constexpr int CPU_VENDOR_AMD = 2;
constexpr int CPU_VENDOR_CYRIX = 3;

// Size of the processor-name buffer, terminator included.
constexpr int CPU_NAME_SIZE = 96;
extern char g_cpu_name[CPU_NAME_SIZE];

struct CpuidRegs {
  uint32_t eax, ebx, ecx, edx;
};

// Every leaf that naming and topology look at, read once. Keeping the
// decisions as functions of these values lets recorded register contents
// of other processors stand in for the instruction.
struct CpuidLeaves {
  CpuidRegs std0;      // highest standard leaf, vendor string
  CpuidRegs std1;      // signature, brand index, logical count, features
  CpuidRegs std4;      // deterministic cache parameters (Intel core count)
  CpuidRegs ext0;      // highest extended leaf
  CpuidRegs ext1;      // AMD legacy-core flag
  CpuidRegs ext8;      // AMD core count
  CpuidRegs brand[3];  // brand string, leaves 0x80000002 to 0x80000004
};

struct CpuTopology {
  Index packages;
  Index cores;    // per package
  Index threads;  // logical processors per core
};

// CPUID for leaf with sub-leaf 0; stores each register whose pointer is
// given.
void sys_cpuid(uint32_t leaf, uint64_t* eax, uint64_t* ebx, uint64_t* ecx, uint64_t* edx);

// Whether the identification flag of the flags register can be toggled.
bool sys_cpuid_supported();

// Reads the leaves the processor reports; leaves above its highest
// standard or extended leaf stay zero.
void sys_cpu_read_leaves(CpuidLeaves* leaves);

// 0 without CPUID or when the highest standard leaf is 0.
uint64_t sys_cpu_features();

int sys_cpu_vendor();
int sys_cpu_vendor_of(const CpuidRegs& leaf0);

// Fills g_cpu_name and returns it.
char* sys_cpu_name();

// Cores and threads by the vendor's leaves; packages are the processors
// divided by the logical processors per package, rounded up.
CpuTopology sys_cpu_topology_of(const CpuidLeaves& leaves, Index processors);

// Stores through the pointers that are given; returns the packages.
Index sys_cpu_topology(Index* packages, Index* cores, Index* threads);
