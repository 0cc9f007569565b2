// The training record: the machine's tuning of memory fill and copy and
// of the multiplication, built in and overlaid from the settings file.
#pragma once

#include "platform/sys_types.h"

#if VX_64BIT
constexpr Index FFT_SIZE_COUNT = 448;
#else
constexpr Index FFT_SIZE_COUNT = 421;
#endif
constexpr Index TRAIN_MASK_WORDS = 14;

enum : UIndex {
  TRAIN_BUILTIN = 1,
  TRAIN_CUSTOM = 2,
};

// xops: non-temporal fill limit in bytes, non-temporal copy limit in
// bytes (0: never), schoolbook/FFT crossover in words.
enum : Index {
  TRAIN_XOP_FILL = 0,
  TRAIN_XOP_COPY = 1,
  TRAIN_XOP_CROSSOVER = 2,
};

struct TrainData {
  UIndex state;
  UIndex xops[3];
  Index count;  // enabled FFT sizes: set bits among the first FFT_SIZE_COUNT
  std::uint32_t mask[TRAIN_MASK_WORDS];
  // Words beyond its capacity that the k-th enabled size may take
  // before the next enabled size is preferred.
  std::int16_t extra[FFT_SIZE_COUNT];
};

extern const TrainData TRAIN_DEFAULTS;

// TRAIN_BUILTIN copies the defaults; any other kind enables every size
// with no extra words and takes that kind as its state.
void train_set_defaults(UIndex kind, TrainData* train);

// Overlays the "Train" section of the settings file; base_name null
// means the running program's own settings file. Whatever the file does
// not hold keeps its value.
void train_load(TrainData* train, const char* base_name);

// Writes the record as the "Train" section of the settings file (base_name
// as for train_load), replacing the whole section at once. Returns 0, or
// -1 when the file could not be written.
int train_save(const TrainData* train, const char* base_name);

// The number of enabled sizes that a mask describes.
Index train_count_sizes(const std::uint32_t* mask);
