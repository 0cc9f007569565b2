/*
 * Checks calendar arithmetic, the wall clock, the processor-time and performance counters, the
 * processor count and the floating-point modes of a worker thread. The calendar tests compare
 * differences between two stamps with those of the C library's timegm, so the starting point of
 * the millisecond count doesn't matter. The clock tests use lower bounds and wide upper ones, as a
 * loaded machine may stretch any interval. Tests that change affinity or floating-point modes put
 * them back, because later tests may run on the same thread.
 */
#include "platform/sys_time.h"

#include <fpu_control.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <atomic>
#include <ctime>

#include "platform/sys_thread.h"

namespace {

// Fields are in the argument order of sys_time_ms_of, with months and days counted from 1.
struct Stamp {
  unsigned y, mo, d, h, mi, s, ms;
};

double ms_of(const Stamp& t) { return sys_time_ms_of(t.y, t.mo, t.d, t.h, t.mi, t.s, t.ms); }

// The calendar's own count of seconds is the oracle for every difference.
double oracle_ms(const Stamp& t) {
  tm c{};
  c.tm_year = static_cast<int>(t.y) - 1900;
  c.tm_mon = static_cast<int>(t.mo) - 1;
  c.tm_mday = static_cast<int>(t.d);
  c.tm_hour = static_cast<int>(t.h);
  c.tm_min = static_cast<int>(t.mi);
  c.tm_sec = static_cast<int>(t.s);
  // tm has no milliseconds, so they are added afterwards. Whole milliseconds of this size are
  // exact in a double, which is why the tests can compare for equality.
  return static_cast<double>(timegm(&c)) * 1000.0 + t.ms;
}

TEST(WallClock, DifferencesAcrossMonthLeapDayAndCenturyEnds) {
  // The first pair is 1 ms apart. From 28 February to 1 March is one day in 1900 and 2100, which
  // aren't leap years, but two in 2000, or 172800000 ms.
  const Stamp pairs[][2] = {
      {{2024, 2, 28, 23, 59, 59, 999}, {2024, 2, 29, 0, 0, 0, 0}},
      {{2024, 2, 29, 23, 59, 59, 500}, {2024, 3, 1, 0, 0, 0, 250}},
      {{2023, 2, 28, 12, 0, 0, 0}, {2023, 3, 1, 12, 0, 0, 0}},
      {{2026, 1, 31, 23, 0, 0, 0}, {2026, 2, 1, 1, 0, 0, 0}},
      {{2026, 4, 30, 23, 59, 59, 999}, {2026, 5, 1, 0, 0, 0, 0}},
      {{1999, 12, 31, 23, 59, 59, 999}, {2000, 1, 1, 0, 0, 0, 0}},
      {{2000, 2, 28, 0, 0, 0, 0}, {2000, 3, 1, 0, 0, 0, 0}},
      {{1900, 2, 28, 0, 0, 0, 0}, {1900, 3, 1, 0, 0, 0, 0}},
      {{2100, 2, 28, 0, 0, 0, 0}, {2100, 3, 1, 0, 0, 0, 0}},
      {{2099, 12, 31, 18, 30, 0, 0}, {2100, 1, 1, 6, 30, 0, 0}},
      {{1970, 1, 1, 0, 0, 0, 0}, {2038, 1, 19, 3, 14, 8, 0}},
  };
  for (const auto& p : pairs)
    EXPECT_EQ(ms_of(p[1]) - ms_of(p[0]), oracle_ms(p[1]) - oracle_ms(p[0]))
        << p[0].y << "-" << p[0].mo << "-" << p[0].d << " to " << p[1].y << "-" << p[1].mo << "-"
        << p[1].d;
}

TEST(WallClock, EveryDayOfThreeCenturiesAgreesWithTheCalendar) {
  const Stamp first{1890, 1, 1, 0, 0, 0, 0};
  const double base = ms_of(first), oracle_base = oracle_ms(first);
  // Starts below zero, as 1890 is before 1970, and ends in 2103, past the missing leap day of
  // 2100. Steps of 86400 seconds stay on midnight because this count has no leap seconds.
  for (time_t t = static_cast<time_t>(oracle_base / 1000); t < 4'200'000'000; t += 86400) {
    tm c{};
    gmtime_r(&t, &c);
    Stamp s{static_cast<unsigned>(c.tm_year + 1900),
            static_cast<unsigned>(c.tm_mon + 1),
            static_cast<unsigned>(c.tm_mday),
            0,
            0,
            0,
            0};
    ASSERT_EQ(ms_of(s) - base, oracle_ms(s) - oracle_base) << s.y << "-" << s.mo << "-" << s.d;
  }
}

TEST(WallClock, ReadsTheCurrentTime) {
  // Read before the millisecond clock, so the fields can't be later than ms. They drop the
  // fraction of a second, and 2000 ms leaves room for that and a short delay.
  time_t now = time(nullptr);
  double ms = sys_time_ms();
  tm c{};
  gmtime_r(&now, &c);
  double fields =
      sys_time_ms_of(static_cast<unsigned>(c.tm_year + 1900), static_cast<unsigned>(c.tm_mon + 1),
                     static_cast<unsigned>(c.tm_mday), static_cast<unsigned>(c.tm_hour),
                     static_cast<unsigned>(c.tm_min), static_cast<unsigned>(c.tm_sec), 0);
  EXPECT_GE(ms, fields);
  EXPECT_LT(ms - fields, 2000.0);
  usleep(20000);
  EXPECT_GE(sys_time_ms() - ms, 20.0);
}

TEST(ProcessClocks, CountersAdvance) {
  double k0 = -1, u0 = -1;
  sys_process_times(&k0, &u0);
  // Both pointers may be null.
  sys_process_times(nullptr, nullptr);
  double p0 = sys_perf_counter();
  // The loop burns processor time, since sleeping wouldn't advance clock(); volatile keeps its
  // work from being removed.
  volatile double sink = 1;
  double c0 = static_cast<double>(clock());
  while (static_cast<double>(clock()) - c0 < 0.05 * CLOCKS_PER_SEC) sink = sink * 1.0000001;
  double k1 = 0, u1 = 0;
  sys_process_times(&k1, &u1);
  double seconds = (sys_perf_counter() - p0) / sys_perf_frequency();
  EXPECT_GE(k0, 0.0);
  EXPECT_GE(k1, k0);
  // Processor times are taken as 10 million units a second, so at least 200000 units, or 0.02 s,
  // must come from the 0.05 s loop.
  EXPECT_GT(k1 + u1 - k0 - u0, 0.02 * 1e7);
  EXPECT_GE(seconds, 0.04);
  EXPECT_LT(seconds, 60.0);
}

TEST(ProcessClocks, ProcessorCountFollowsAffinity) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  int chosen = 0;
  for (int cpu = 0; cpu < 32 && chosen < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++chosen;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  EXPECT_EQ(sys_processor_count(), chosen);
  // Restored before the last check, or later tests would stay limited to the chosen processors.
  sched_setaffinity(0, sizeof all, &all);
  EXPECT_GE(sys_processor_count(), chosen);
}

// The plain fields are written by the worker and read only after the join, which orders the two.
struct WorkerSeen {
  std::atomic<int> runs{0};
  unsigned mxcsr = 0;
  fpu_control_t x87 = 0;
};

int worker(void* arg) {
  auto* seen = static_cast<WorkerSeen*>(arg);
  seen->mxcsr = _mm_getcsr();
  _FPU_GETCW(seen->x87);
  seen->runs++;
  return 0;
}

TEST(Threads, WorkerRunsWithTheCreatorsFloatingPointModes) {
  unsigned old_mxcsr = _mm_getcsr();
  fpu_control_t old_x87;
  _FPU_GETCW(old_x87);
  unsigned mxcsr = (old_mxcsr & ~0x6000u) | 0x6000u | 0x8040u;  // toward zero, FTZ, DAZ
  fpu_control_t x87 = (old_x87 & ~0x0F00) | 0x0F00;             // 64-bit, toward zero
  _mm_setcsr(mxcsr);
  _FPU_SETCW(x87);
  WorkerSeen seen;
  SysThread* t = sys_thread_start(worker, &seen);
  // The worker may first run after this point, so the modes must be taken at the call to start,
  // not when the thread begins.
  _mm_setcsr(old_mxcsr);
  _FPU_SETCW(old_x87);
  ASSERT_NE(t, nullptr);
  sys_thread_join(t);
  EXPECT_EQ(seen.runs.load(), 1);
  // The mask leaves out the low six bits, which are exception flags that the worker's own
  // arithmetic may set.
  EXPECT_EQ(seen.mxcsr & 0xFFC0u, mxcsr & 0xFFC0u);
  EXPECT_EQ(seen.x87 & 0x0F00, x87 & 0x0F00);
}

}  // namespace
