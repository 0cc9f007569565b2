// The console progress line: one line per phase, a percentage rewritten
// in place, and a tail when the phase ends. Every phase also measures its
// time, shown or not; only a terminal on standard output gets the line.
#pragma once

#include <cstdint>

enum : std::uint64_t {
  PROGRESS_SILENT = 0,
  PROGRESS_INITIALIZING = 1,
  PROGRESS_FINAL_VALUE = 2,
  PROGRESS_COMPUTING = 3,
  PROGRESS_SERIES = 4,
  PROGRESS_TERM = 5,
  PROGRESS_ITERATION = 6,
  PROGRESS_TRAINING = 7,
};

enum : unsigned {
  PROGRESS_SET_ORDINAL = 1,
  PROGRESS_SET_COUNT = 2,
  PROGRESS_SHOW_TIME = 4,
  PROGRESS_SHOW_DONE = 8,
  PROGRESS_SHOW_NEWLINE = 0x10,
};

// Indexed by phase - 1; "%s" stands for the ordinal text.
extern const char* const PROGRESS_PHASE_TEXTS[7];
extern const char* const ORDINAL_SUFFIXES[4];

struct Progress {
  std::uint64_t active;
  std::uint64_t phase;
  std::uint64_t ordinal;
  std::uint64_t ordinal_max;
  std::int64_t last_percent;  // -1 while none is shown
  std::uint64_t total;
  double ticks;
  double start_ms;
  double lap_ms;
};

void progress_begin(Progress* p, std::uint64_t phase, std::uint64_t ordinal,
                    std::uint64_t ordinal_max, std::uint64_t total);
void progress_update(Progress* p, unsigned flags, std::uint64_t value);
// Milliseconds since progress_begin, also for a phase that is not shown.
double progress_end(Progress* p, unsigned flags);
void progress_show_phase(const Progress* p);
void progress_tail(const Progress* p, unsigned flags, double ms);
