/*
 * Builds the compiled-in tuning record and carries a record to and from the settings file as text.
 * Loading overlays the record the caller passes in, so that record must already be filled: the
 * mask is read first, the count of enabled sizes is recomputed from it, and that count then bounds
 * how many extra values are taken. Saving formats the whole section into one set of buffers before
 * a single write. The mask has one bit per FFT size, while the extras are packed, one per set bit,
 * so the two have meaning only together.
 */
#include "arith/train_data.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sys_ini.h"

namespace {

// The measured tuning of a typical machine, one row per settings key
// Extra1 to Extra6; both builds share these first enabled sizes.
// clang-format off
constexpr std::int16_t MEASURED_EXTRA[192] = {
    1, 1, 0, 0, 0, 3, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0,
    2, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0,
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0, 2, 1,
    0, 1, 1, 0, 2, 0, 0, 1, 2, 6, 0, 1, 6, 6, 1, 0, 2, 0, 1, 0, 3, 2, 0, 4, 2, 4, 0, 3, 13, 0, 4, 1,
    3, 2, 2, 3, 2, 2, 6, 1, 7, 0, 6, 7, 0, 2, 10, 0, 8, 9, 3, 5, 0, 7, 7, 5, 4, 4, 4, 2, 31, 31, 31, 31,
};
// clang-format on
constexpr std::int16_t LARGE_SIZE_EXTRA = 31;

// The 64-bit schoolbook sums columns with SSE2 and stays ahead of the
// FFT up to operands of about 60 words each (mul_bench, short_*); the
// 32-bit build keeps the crossover of the slower row routine.
#if VX_64BIT
constexpr UIndex DEFAULT_CROSSOVER = 120;
// The set bits of the default mask, 243 in its first 13 words and 32 in the last; a change of the
// mask must change this too.
constexpr Index DEFAULT_COUNT = 275;
constexpr std::uint32_t LAST_MASK_WORD = 0xffffffffu;
#else
constexpr UIndex DEFAULT_CROSSOVER = 34;
constexpr Index DEFAULT_COUNT = 248;
// Only bits 0 to 4, since the 421 sizes of this build end at 13 * 32 + 5; the count is then 243 +
// 5.
constexpr std::uint32_t LAST_MASK_WORD = 0x0000001fu;
#endif

constexpr TrainData make_defaults() {
  TrainData t{};
  t.state = TRAIN_BUILTIN;
  t.xops[TRAIN_XOP_CROSSOVER] = DEFAULT_CROSSOVER;
  t.count = DEFAULT_COUNT;
  const std::uint32_t mask[TRAIN_MASK_WORDS] = {
      0xab9a94db, 0x133a14cb, 0x5e634c9b, 0x2af68e8e, 0x33f6e352, 0x74658da3, 0x3aac8eb6,
      0x4a9389a1, 0xf532aaaa, 0xb6d4d1d6, 0xee85db35, 0xfffffc5b, 0xffffffff, LAST_MASK_WORD,
  };
  for (Index i = 0; i < TRAIN_MASK_WORDS; ++i) t.mask[i] = mask[i];
  // Positions from DEFAULT_COUNT on belong to no enabled size and stay 0 from the initialization
  // of t.
  for (Index i = 0; i < DEFAULT_COUNT; ++i) {
    t.extra[i] = i < 192 ? MEASURED_EXTRA[i] : LARGE_SIZE_EXTRA;
  }
  return t;
}

const char SECTION[] = "Train";
constexpr std::size_t VALUE_SIZE = 512;
constexpr std::size_t PATH_SIZE = 4096;

// A number too large for the entry saturates: a hand-edited file must
// not wrap a limit round to a small one.
bool read_unsigned(const char** p, UIndex* value) {
  char* end;
  const unsigned long long v = std::strtoull(*p, &end, 10);
  if (end == *p) return false;
  *value = v > UIndex(-1) ? UIndex(-1) : static_cast<UIndex>(v);
  *p = end;
  return true;
}

// Stops at the first malformed entry and keeps what was read before it: "65536,,120" changes
// xops[0] alone.
void read_xops(TrainData* train, const char* text) {
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && *p++ != ',') return;
    if (!read_unsigned(&p, &train->xops[i])) return;
  }
}

// Takes up to 8 hex digits per space-separated word; a text with fewer words leaves the rest of
// the mask as it was.
void read_mask(TrainData* train, const char* text) {
  const char* p = text;
  for (Index i = 0; i < TRAIN_MASK_WORDS; ++i) {
    unsigned word = 0;
    if (std::sscanf(p, "%8x", &word) != 1) return;
    train->mask[i] = word;
    p = std::strchr(p, ' ');
    if (p == nullptr) return;
    while (*p == ' ') ++p;
  }
}

std::int16_t to_extra(long v) {
  if (v > INT16_MAX) return INT16_MAX;
  if (v < INT16_MIN) return INT16_MIN;
  return static_cast<std::int16_t>(v);
}

// Stores the key's values from position k on; returns the next position.
Index read_extra_key(TrainData* train, const char* text, Index k) {
  const char* p = text;
  // The count comes from the mask just read, so it cannot exceed the FFT_SIZE_COUNT slots of
  // extra.
  while (k < train->count) {
    char* end;
    const long v = std::strtol(p, &end, 10);
    if (end == p) break;
    train->extra[k++] = to_extra(v);
    p = std::strchr(p, ',');
    if (p == nullptr) break;
    ++p;
    while (*p == ' ') ++p;
  }
  return k;
}

// Positions run on across the keys instead of restarting at multiples of 32: if Extra1 holds 30
// values, Extra2 begins at position 30. The first absent or empty key ends the reading, and the
// positions not reached keep their values.
void read_extras(TrainData* train, const char* path) {
  char key[32];
  char value[VALUE_SIZE];
  Index k = 0;
  for (int n = 1; k < train->count; ++n) {
    std::snprintf(key, sizeof key, "Extra%d", n);
    if (sys_ini_read_string(SECTION, key, "", value, sizeof value, path) == 0) return;
    k = read_extra_key(train, value, k);
  }
}

constexpr Index EXTRA_PER_KEY = 32;
// Rounded up so that a partly filled last key has room: 14 in both builds, from 448 and from 421
// sizes.
constexpr Index EXTRA_KEYS = (FFT_SIZE_COUNT + EXTRA_PER_KEY - 1) / EXTRA_PER_KEY;
// "-32768," for each value of a key.
constexpr std::size_t EXTRA_TEXT_SIZE = 7 * EXTRA_PER_KEY + 1;

// The section's texts, kept together so that one write takes them all.
struct TrainTexts {
  // Three 64-bit numbers of up to 20 digits, two commas and the terminator need 63 bytes.
  char xops[64];
  char mask[9 * TRAIN_MASK_WORDS + 1];
  char extra_keys[EXTRA_KEYS][16];
  char extras[EXTRA_KEYS][EXTRA_TEXT_SIZE];
};

void format_mask(const TrainData* train, char* out, std::size_t size) {
  std::size_t used = 0;
  for (Index i = 0; i < TRAIN_MASK_WORDS; ++i)
    used += std::snprintf(out + used, size - used, i == 0 ? "%08" PRIx32 : " %08" PRIx32,
                          train->mask[i]);
}

void format_extras(const TrainData* train, Index first, Index count, char* out, std::size_t size) {
  std::size_t used = 0;
  out[0] = '\0';
  for (Index k = first; k < first + count; ++k)
    used += std::snprintf(out + used, size - used, k == first ? "%d" : ",%d", train->extra[k]);
}

// Fills the entries; returns their number.
std::size_t format_section(const TrainData* train, TrainTexts* t, SysIniEntry* entries) {
  std::snprintf(t->xops, sizeof t->xops, "%" PRIuIDX ",%" PRIuIDX ",%" PRIuIDX, train->xops[0],
                train->xops[1], train->xops[2]);
  format_mask(train, t->mask, sizeof t->mask);
  std::size_t n = 0;
  // The entries only point into *t, so it must stay alive until they have been written.
  entries[n++] = {"XOPS", t->xops};
  entries[n++] = {"Mask", t->mask};
  const Index count = train->count < FFT_SIZE_COUNT ? train->count : FFT_SIZE_COUNT;
  // A count of 275 gives nine keys, the last of them, Extra9, holding the remaining 275 - 256 = 19
  // values; a count of 0 gives none.
  for (Index key = 0; key * EXTRA_PER_KEY < count; ++key) {
    const Index first = key * EXTRA_PER_KEY;
    const Index values = count - first < EXTRA_PER_KEY ? count - first : EXTRA_PER_KEY;
    std::snprintf(t->extra_keys[key], sizeof t->extra_keys[key], "Extra%d",
                  static_cast<int>(key + 1));
    format_extras(train, first, values, t->extras[key], sizeof t->extras[key]);
    entries[n++] = {t->extra_keys[key], t->extras[key]};
  }
  return n;
}

}  // namespace

const TrainData TRAIN_DEFAULTS = make_defaults();

Index train_count_sizes(const std::uint32_t* mask) {
  Index count = 0;
  // Stopping at FFT_SIZE_COUNT ignores bits beyond the last size, which a mask from the file may
  // have set.
  for (Index k = 0; k < FFT_SIZE_COUNT; ++k) count += (mask[k / 32] >> (k % 32)) & 1;
  return count;
}

void train_set_defaults(UIndex kind, TrainData* train) {
  if (kind == TRAIN_BUILTIN) {
    *train = TRAIN_DEFAULTS;
    return;
  }
  // Zeroes the limits and the extras, and gives the OR below an empty mask to start from.
  std::memset(train, 0, sizeof *train);
  for (Index k = 0; k < FFT_SIZE_COUNT; ++k) train->mask[k / 32] |= std::uint32_t(1) << (k % 32);
  train->count = FFT_SIZE_COUNT;
  train->state = kind;
}

int train_save(const TrainData* train, const char* base_name) {
  char path[PATH_SIZE];
  if (sys_ini_path(base_name, path, sizeof path) != 0) return -1;
  TrainTexts texts;
  SysIniEntry entries[2 + EXTRA_KEYS];
  const std::size_t n = format_section(train, &texts, entries);
  return sys_ini_write_section(SECTION, entries, n, path) ? 0 : -1;
}

void train_load(TrainData* train, const char* base_name) {
  char path[PATH_SIZE];
  if (sys_ini_path(base_name, path, sizeof path) != 0) return;
  char value[VALUE_SIZE];
  if (sys_ini_read_string(SECTION, "XOPS", "", value, sizeof value, path) > 0) {
    // Set once the key has text, even if no number can then be read from it.
    train->state = TRAIN_CUSTOM;
    read_xops(train, value);
  }
  // Extras are positions among the mask's set bits, so without a Mask key they are not read at
  // all.
  if (sys_ini_read_string(SECTION, "Mask", "", value, sizeof value, path) == 0) return;
  train->state = TRAIN_CUSTOM;
  read_mask(train, value);
  // Must precede read_extras, which uses the count as its bound.
  train->count = train_count_sizes(train->mask);
  if (train->count < 1) return;
  read_extras(train, path);
}
