/*
 * Builds a readable processor name in the caller's buffer from recorded CPUID values.
 * sys_cpu_name_of takes the brand string if the extended leaves reach it; otherwise it writes the
 * vendor string and lets the vendor's function append words chosen by family and model. The append
 * helpers hand the current end of the text from one step to the next and keep it terminated, so a
 * step without a matching text can simply be left out. Both paths end by trimming blanks.
 */
#include "platform/sys_cpu_names.h"

#include <cstdio>
#include <cstring>

// Indexed by the low byte of leaf 1 EBX. These texts replace the vendor string, so they name the
// maker themselves.
const char* const INTEL_BRAND_NAMES[16] = {
    "Unknown Intel processor",
    "Intel Celeron processor",
    "Intel Pentium III processor",
    "Intel Pentium III Xeon processor",
    "Intel Pentium III processor",
    "Unknown Intel processor",
    "Mobile Intel Pentium III processor",
    "Mobile Intel Celeron processor",
    "Intel Pentium 4 processor",
    "Intel Pentium 4 processor",
    "Intel Celeron processor",
    "Intel Xeon processor",
    "Intel Xeon processor MP",
    "Unknown Intel processor",
    "Mobile Intel Pentium 4 processor",
    "Mobile Intel Celeron processor",
};

namespace {

constexpr uint32_t EXT_BRAND_FIRST = 0x80000002u;

// Intel descriptions by model, one table per family that has its own.
const char* const INTEL_FAMILY4_NAMES[16] = {
    "DX processor", "DX processor",  "SX processor", "487/DX2 processor",
    "SL processor", "SX2 processor", "processor",    "Write-Back enhanced DX2 processor",
    "DX4 processor", "processor",    "processor",    "processor",
    "processor",    "processor",     "processor",    "processor",
};

const char* const INTEL_FAMILY5_NAMES[16] = {
    "processor", "processor 60/66 MHz", "processor 75-200 Mhz", "processor for i486 system",
    "processor with MMX technology", "processor", "processor", "processor",
    "processor", "processor", "processor", "processor",
    "processor", "processor", "processor", "processor",
};

// Families 6 and 15 get no word from intel_family_name, so these texts carry the full product
// name, unlike those of families 4 and 5.
const char* const INTEL_FAMILY6_NAMES[16] = {
    "Pentium Pro processor", "Pentium Pro processor",
    "Pentium Pro processor", "Pentium II processor",
    "Pentium Pro processor", "Pentium II/Xeon/Celeron processor",
    "Celeron processor",     "Pentium III/Xeon processor",
    "Pentium Pro processor", "Pentium Pro processor",
    "Pentium Pro processor", "Pentium Pro processor",
    "Pentium Pro processor", "Pentium Pro processor",
    "Pentium Pro processor", "Pentium Pro processor",
};

const char* const INTEL_FAMILY15_NAMES[16] = {
    "Pentium 4/Xeon processor",         "Pentium 4/Xeon/Celeron processor",
    "Pentium 4/Xeon/Celeron processor", "Pentium 4 processor",
    "Pentium 4 processor",              "Pentium 4 processor",
    "Pentium 4 processor",              "Pentium 4 processor",
    "Pentium 4 processor",              "Pentium 4 processor",
    "Pentium 4 processor",              "Pentium 4 processor",
    "Pentium 4 processor",              "Pentium 4 processor",
    "Pentium 4 processor",              "Pentium 4 processor",
};

// Processor type 3 has no text.
const char* const INTEL_TYPE_NAMES[3] = {"Original OEM", "OverDrive", "Dual-capable"};

// "%d" in the AMD texts stands for the model number.
const char* const AMD_FAMILY5_NAMES[16] = {
    "K6 Model %d",    "K6 Model %d",    "K6 Model %d",    "K6 Model %d",
    "K6 Model %d",    "K6 Model %d",    "K6 Model %d",    "K6 Model %d",
    "K6-2 Model 8",   "K6-III Model 9", "K5/K6 model %d", "K5/K6 model %d",
    "K5/K6 model %d", "K5/K6 model %d", "K5/K6 model %d", "K5/K6 model %d",
};

const char* const AMD_FAMILY6_NAMES[16] = {
    "Duron/Athlon model %d",           "Athlon model %d",
    "Athlon model %d",                 "Duron model 3",
    "Athlon model %d",                 "Duron/Athlon model %d",
    "Athlon MP/Mobile Athlon model 6", "Mobile Duron Model 7",
    "Duron/Athlon model %d",           "Duron/Athlon model %d",
    "Duron/Athlon model %d",           "Duron/Athlon model %d",
    "Duron/Athlon model %d",           "Duron/Athlon model %d",
    "Duron/Athlon model %d",           "Duron/Athlon model %d",
};

struct Signature {
  unsigned family, model, type;
};

// The extended family and model fields are deliberately ignored: the
// tables only know the processors that predate them.
Signature signature_of(const CpuidRegs& leaf1) {
  return {(leaf1.eax >> 8) & 0xF, (leaf1.eax >> 4) & 0xF, (leaf1.eax >> 12) & 0x3};
}

// Appends at most n characters of text, never past the buffer's end, and
// returns the new end.
char* append_n(char* name, char* pos, const char* text, std::size_t n) {
  // The last byte is kept for the terminator; text that does not fit is cut off without notice.
  char* last = name + CPU_NAME_SIZE - 1;
  for (std::size_t i = 0; i < n && text[i] != '\0' && pos < last; ++i) *pos++ = text[i];
  *pos = '\0';
  return pos;
}

char* append(char* name, char* pos, const char* text) {
  return append_n(name, pos, text, std::strlen(text));
}

// Appends a blank and text with its "%d" replaced by the model number.
char* append_word(char* name, char* pos, const char* text, unsigned model = 0) {
  pos = append(name, pos, " ");
  // The text is split around the mark and never used as a format: "Athlon model %d" with model 4
  // is appended as "Athlon model ", then "4", then the empty rest after the two mark characters.
  const char* mark = std::strstr(text, "%d");
  if (mark == nullptr) return append(name, pos, text);
  char number[12];
  std::snprintf(number, sizeof number, "%u", model);
  pos = append_n(name, pos, text, static_cast<std::size_t>(mark - text));
  pos = append(name, pos, number);
  return append(name, pos, mark + 2);
}

const char* intel_family_name(unsigned family) {
  switch (family) {
    case 3: return "i386";
    case 4: return "i486";
    case 5: return "Pentium";
    default: return nullptr;
  }
}

// The model comes from a four-bit field, so it cannot run past the 16 entries of a table.
const char* intel_description(const Signature& s) {
  switch (s.family) {
    case 4: return INTEL_FAMILY4_NAMES[s.model];
    case 5: return INTEL_FAMILY5_NAMES[s.model];
    case 6: return INTEL_FAMILY6_NAMES[s.model];
    case 15: return INTEL_FAMILY15_NAMES[s.model];
    default: return "processor";
  }
}

// Null, as for family 15, leaves just the vendor string and "processor".
const char* amd_description(const Signature& s) {
  switch (s.family) {
    case 4: return "486 model %d";
    case 5: return AMD_FAMILY5_NAMES[s.model];
    case 6: return AMD_FAMILY6_NAMES[s.model];
    default: return nullptr;
  }
}

const char* cyrix_description(const Signature& s) {
  if (s.family == 4 && s.model == 4) return "MediaGX";
  if (s.family == 5 && s.model == 2) return "6x86";
  if (s.family == 5 && s.model == 4) return "BXm";
  if (s.family == 6 && s.model == 0) return "6x86/MX";
  return nullptr;
}

// Registers hold their characters lowest byte first.
char* put_register(char* out, uint32_t value) {
  // 0x756e6547 gives 0x47, 0x65, 0x6e, 0x75, which reads "Genu".
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out + 4;
}

// Three leaves of four registers make 48 characters and a terminator, within CPU_NAME_SIZE;
// put_register itself checks no bound.
void put_brand_string(const CpuidLeaves& leaves, char* name) {
  char* out = name;
  for (const CpuidRegs& r : leaves.brand) {
    out = put_register(out, r.eax);
    out = put_register(out, r.ebx);
    out = put_register(out, r.ecx);
    out = put_register(out, r.edx);
  }
  *out = '\0';
}

// The vendor string runs through EBX, EDX, ECX, not in register order. The end is found with
// strlen because zero registers leave an empty string, and text appended 12 bytes in would stay
// hidden behind the first terminator.
char* put_vendor_string(const CpuidRegs& leaf0, char* name) {
  char* out = put_register(name, leaf0.ebx);
  out = put_register(out, leaf0.edx);
  out = put_register(out, leaf0.ecx);
  *out = '\0';
  return name + std::strlen(name);
}

}  // namespace

void sys_cpu_name_intel(char* name, char* pos, const CpuidRegs& leaf1) {
  unsigned brand = leaf1.ebx & 0xFF;
  // Index 0 names no brand and values above 15 lie outside the table; both go on to the signature.
  // A known brand is written from the start of name, over the vendor string.
  if (brand >= 1 && brand <= 15) {
    append(name, name, INTEL_BRAND_NAMES[brand]);
    return;
  }
  // A leaf 1 EAX of 0x673 means type 0, family 6, model 7, which after the vendor string gives
  // "Original OEM Pentium III/Xeon processor".
  Signature s = signature_of(leaf1);
  if (s.type < 3) pos = append_word(name, pos, INTEL_TYPE_NAMES[s.type]);
  if (const char* family = intel_family_name(s.family)) pos = append_word(name, pos, family);
  append_word(name, pos, intel_description(s));
}

void sys_cpu_name_amd(char* name, char* pos, const CpuidRegs& leaf1) {
  Signature s = signature_of(leaf1);
  // The AMD texts lack the closing word, so it is added separately: family 6, model 3 gives "Duron
  // model 3 processor".
  if (const char* text = amd_description(s)) pos = append_word(name, pos, text, s.model);
  append_word(name, pos, "processor");
}

void sys_cpu_name_cyrix(char* name, char* pos, const CpuidRegs& leaf1) {
  if (const char* text = cyrix_description(signature_of(leaf1))) pos = append_word(name, pos, text);
  append_word(name, pos, "processor");
}

char* sys_cpu_name_of(const CpuidLeaves& leaves, char* name) {
  if (leaves.ext0.eax >= EXT_BRAND_FIRST) {
    put_brand_string(leaves, name);
    return sys_trim_spaces(name);
  }
  char* pos = put_vendor_string(leaves.std0, name);
  // With 0 as the highest standard leaf, leaf 1 was not read and there is no signature to look up,
  // so the vendor tables are passed over.
  int vendor = leaves.std0.eax == 0 ? CPU_VENDOR_OTHER : sys_cpu_vendor_of(leaves.std0);
  switch (vendor) {
    case CPU_VENDOR_INTEL: sys_cpu_name_intel(name, pos, leaves.std1); break;
    case CPU_VENDOR_AMD: sys_cpu_name_amd(name, pos, leaves.std1); break;
    case CPU_VENDOR_CYRIX: sys_cpu_name_cyrix(name, pos, leaves.std1); break;
    default: append(name, pos, " processor"); break;
  }
  return sys_trim_spaces(name);
}

char* sys_trim_spaces(char* text) {
  // The end is trimmed first: text made of blanks alone shrinks to length 0 here, and the loop
  // from the front then stops at once.
  std::size_t end = std::strlen(text);
  while (end > 0 && text[end - 1] == ' ') --end;
  std::size_t start = 0;
  while (start < end && text[start] == ' ') ++start;
  // Source and target overlap, which memcpy does not allow. The terminator is not part of the move
  // and is set afterwards.
  std::memmove(text, text + start, end - start);
  text[end - start] = '\0';
  return text;
}
