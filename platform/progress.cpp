/*
 * Keeps one console line per phase up to date and times the phase. progress_begin must come first:
 * it starts the clocks and decides whether the later calls print at all. The percentage last shown
 * is kept in the Progress record, since its width tells how many characters the next update or the
 * end must back over.
 */
#include "platform/progress.h"

#include <cfenv>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/sys_time.h"
#include "platform/ui_tty.h"

// The leading carriage return lets a repeated phase text overwrite its own line. The order must
// follow the phase values, and each text needs its "%s".
const char* const PROGRESS_PHASE_TEXTS[7] = {
    "\rInitializing%s, ",
    "\rComputing%s final value, ",
    "\rComputing%s, ",
    "\rComputing%s series, ",
    "\rComputing%s term, ",
    "\rStarting%s iteration, ",
    "\rStarting%s training phase, ",
};

const char* const ORDINAL_SUFFIXES[4] = {"th", "st", "nd", "rd"};

namespace {

// Backspace, blank, backspace over each character of "N%" or "NN%".
const char ERASE_SHORT[] = "\b \b\b \b";
// Three characters are enough, because update_count never shows 100%.
const char ERASE_LONG[] = "\b \b\b \b\b \b";

// Flushed at once, as text without a newline could otherwise wait in the buffer.
void put(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// 11, 12 and 13 take "th", in every hundred.
const char* ordinal_suffix(std::uint64_t n) {
  // So 112 gives "th" by its tens digit, 22 gives "nd", and 20 takes "th" from entry 0.
  if (n % 100 / 10 == 1 || n % 10 >= 4) return "th";
  return ORDINAL_SUFFIXES[n % 10];
}

// The program computes with rounding toward zero; the seconds shown
// are rounded to nearest like every other figure of the reports.
void print_seconds(double seconds) {
  int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  std::printf("time : %.2f\n", seconds);
  std::fesetround(mode);
  std::fflush(stdout);
}

void show_percent(Progress* p, std::int64_t percent) {
  // Going from 9% to 10% backs over two characters, from 10% to 11% over three; -1 means there is
  // nothing to back over.
  const char* back = p->last_percent < 0 ? "" : p->last_percent < 10 ? "\b\b" : "\b\b\b";
  std::printf("%s%" PRId64 "%%", back, percent);
  std::fflush(stdout);
  p->last_percent = percent;
}

void update_count(Progress* p, std::uint64_t value) {
  // Also keeps a total of 0 away from the division below. With a total of 300, value 7 gives 2%,
  // and value 8 prints nothing new.
  if (value >= p->total) return;
  auto percent = static_cast<std::int64_t>(value * 100 / p->total);
  if (percent != p->last_percent) show_percent(p, percent);
}

}  // namespace

void progress_begin(Progress* p, std::uint64_t phase, std::uint64_t ordinal,
                    std::uint64_t ordinal_max, std::uint64_t total) {
  p->phase = phase;
  p->ordinal = ordinal;
  p->ordinal_max = ordinal_max;
  p->total = total;
  p->active = 0;
  p->last_percent = -1;
  p->ticks = 1000;
  p->start_ms = p->lap_ms = sys_time_ms();
  // Tested after the clocks are set, so that a phase without a line is still timed.
  if (phase == PROGRESS_SILENT || phase > PROGRESS_TRAINING || !ui_stdout_is_tty()) return;
  p->active = 1;
  progress_show_phase(p);
}

void progress_show_phase(const Progress* p) {
  if (p->phase == PROGRESS_SILENT || p->phase > PROGRESS_TRAINING) return;
  char ordinal[48] = "";
  std::uint64_t n = p->ordinal;
  // Ordinal 0 leaves the slot empty. When the maximum has two digits, a trailing space makes " 9th
  // " as wide as " 10th", so the line keeps its length.
  if (n != 0)
    std::snprintf(ordinal, sizeof ordinal,
                  n < 10 && p->ordinal_max >= 10 ? " %" PRIu64 "%s " : " %" PRIu64 "%s", n,
                  ordinal_suffix(n));
  const char* text = PROGRESS_PHASE_TEXTS[p->phase - 1];
  const char* slot = std::strstr(text, "%s");
  std::fwrite(text, 1, static_cast<std::size_t>(slot - text), stdout);
  std::fputs(ordinal, stdout);
  put(slot + 2);
}

void progress_update(Progress* p, unsigned flags, std::uint64_t value) {
  if (!p->active) return;
  // The ordinal flag wins over the count flag, and either one suppresses the tail.
  if (flags & PROGRESS_SET_ORDINAL) {
    if (value != p->ordinal) {
      p->ordinal = value;
      progress_show_phase(p);
    }
  } else if (flags & PROGRESS_SET_COUNT) {
    update_count(p, value);
  } else {
    double lap = 0;
    if (flags & PROGRESS_SHOW_TIME) {
      double now = sys_time_ms();
      // Each timed update restarts the lap, while start_ms stays, so progress_end reports the
      // whole phase.
      lap = now - p->lap_ms;
      p->lap_ms = now;
    }
    progress_tail(p, flags, lap);
  }
}

double progress_end(Progress* p, unsigned flags) {
  double elapsed = sys_time_ms() - p->start_ms;
  if (p->active) {
    // Wipes the percentage so that the tail follows the phase text directly.
    if (p->last_percent >= 0) put(p->last_percent < 10 ? ERASE_SHORT : ERASE_LONG);
    progress_tail(p, flags, elapsed);
  }
  return elapsed;
}

// Only the first matching flag prints, time before done before newline; 2500 ms over 1000 ticks
// shows as 2.50.
void progress_tail(const Progress* p, unsigned flags, double ms) {
  if (flags & PROGRESS_SHOW_TIME)
    print_seconds(ms / p->ticks);
  else if (flags & PROGRESS_SHOW_DONE)
    put("done\n");
  else if (flags & PROGRESS_SHOW_NEWLINE)
    put("\n");
}
