// Processor names from CPUID values: the brand string where the processor
// has one, else the vendor's tables of brand indexes and signatures.
#pragma once

#include "platform/sys_cpu.h"

extern const char* const INTEL_BRAND_NAMES[16];

// Writes the trimmed name into name (CPU_NAME_SIZE bytes) and returns it.
char* sys_cpu_name_of(const CpuidLeaves& leaves, char* name);

// Vendor parts: pos is right after the vendor string in name, a buffer of
// CPU_NAME_SIZE bytes; leaf1 holds the signature.
void sys_cpu_name_intel(char* name, char* pos, const CpuidRegs& leaf1);
void sys_cpu_name_amd(char* name, char* pos, const CpuidRegs& leaf1);
void sys_cpu_name_cyrix(char* name, char* pos, const CpuidRegs& leaf1);

// Removes blanks at both ends in place; only ' ' counts as a blank.
char* sys_trim_spaces(char* text);
