/*
 * Reads the system clocks and returns times as doubles: milliseconds for the calendar, 100 ns
 * units for processor time, nanoseconds for the monotonic counter. The current time is split into
 * UTC fields and rebuilt by the same day formula that serves given dates, so the two can be
 * subtracted. Local time enters only the printed text.
 */
#include "platform/sys_time.h"

#include <sched.h>
#include <sys/resource.h>

#include <ctime>

namespace {

constexpr std::uint64_t MS_PER_DAY = 86400000;
constexpr std::uint64_t NS_PER_S = 1000000000;

double hundred_ns_of(const timeval& tv) {
  return static_cast<double>(static_cast<std::uint64_t>(tv.tv_sec) * 10000000u +
                             static_cast<std::uint64_t>(tv.tv_usec) * 10u);
}

}  // namespace

// Years begin in March so that the leap day is the last day of a year;
// the day count is then linear within each century and quad-century.
double sys_time_ms_of(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                      unsigned second, unsigned ms) {
  unsigned m = month >= 3 ? month - 3 : month + 9;
  unsigned y = month >= 3 ? year : year - 1;
  // The divisions round down, which places the leap days. 29 February 2000 counts as year 1999,
  // month 11: 29 + 693960 + 36159 + 337 = 730485; 1 March 2000 gives 1 + 730485 + 0 + 0 = 730486,
  // the next day.
  std::uint64_t days = day + 146097u * (y / 100) / 4 + 1461u * (y % 100) / 4 + (153u * m + 2) / 5;
  std::uint64_t total =
      days * MS_PER_DAY + hour * 3600000ull + minute * 60000ull + second * 1000ull + ms;
  return static_cast<double>(total);
}

double sys_time_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  gmtime_r(&ts.tv_sec, &t);
  return sys_time_ms_of(static_cast<unsigned>(t.tm_year + 1900),
                        static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday),
                        static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min),
                        static_cast<unsigned>(t.tm_sec),
                        static_cast<unsigned>(ts.tv_nsec / 1000000));
}

bool sys_local_time_text(std::int64_t seconds, char* text, UIndex size) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  tm parts{};
  // The cast back catches seconds that a narrower time_t cannot hold. strftime returns 0 when the
  // text and its terminator do not fit, and the buffer's contents are then unspecified.
  return static_cast<std::int64_t>(t) == seconds && localtime_r(&t, &parts) &&
         std::strftime(text, size, "%a %b %e %H:%M:%S %Y\n", &parts) != 0;
}

void sys_process_times(double* kernel, double* user) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  if (kernel) *kernel = hundred_ns_of(ru.ru_stime);
  if (user) *user = hundred_ns_of(ru.ru_utime);
}

double sys_perf_frequency() { return static_cast<double>(NS_PER_S); }

double sys_perf_counter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // A double holds whole nanoseconds exactly up to 2^53, about 104 days of the clock.
  return static_cast<double>(static_cast<std::uint64_t>(ts.tv_sec) * NS_PER_S +
                             static_cast<std::uint64_t>(ts.tv_nsec));
}

Index sys_processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  Index count = 0;
  // Counts only processors numbered below the bit width of UIndex.
  for (unsigned cpu = 0; cpu < sizeof(UIndex) * 8; ++cpu) count += CPU_ISSET(cpu, &set) ? 1 : 0;
  return count;
}
