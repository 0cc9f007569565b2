/*
 * Estimates the clock rate in MHz by polling a sampler that pairs a millisecond timer with a tick
 * counter. measure_rounds repeats a settle-and-measure round and hands each result to
 * sys_cpu_clock_add, whose CpuClockRounds carries the totals and the last three estimates between
 * rounds. Three agreeing estimates end the loop, or else the round limit does.
 */
#include "platform/sys_cpu_clock.h"

#include <sched.h>
#include <time.h>
#include <x86intrin.h>

#include "platform/sys_thread.h"

namespace {

constexpr uint32_t SETTLE_MS = 20;
constexpr uint32_t MEASURE_MS = 40;
constexpr unsigned AGREEMENT_MHZ = 2;

struct SchedState {
  int policy;
  sched_param param;
  bool raised;
};

void sample_real(void*, uint32_t* ms, uint64_t* ticks) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  *ms = static_cast<uint32_t>(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
  *ticks = __rdtsc();
}

// Samples until the timer shows at least wait ms after start; the last
// pair read is the result.
void sample_until(CpuClockSampler sampler, void* ctx, uint32_t start, uint32_t wait,
                  uint32_t* ms, uint64_t* ticks) {
  // Sampling comes before the test, so both outputs are set. The unsigned difference survives a
  // timer wrap: from 0xFFFFFFF0 to 0x10 it is 32 ms.
  do {
    sampler(ctx, ms, ticks);
  } while (uint32_t(*ms - start) < wait);
}

// Real-time scheduling needs privileges that a normal user lacks; without
// them the round simply runs at the usual priority.
SchedState raise_priority() {
  SchedState s{};
  s.policy = sched_getscheduler(0);
  // Without the old settings nothing could be restored, so the priority is left alone and raised
  // stays false.
  if (s.policy < 0 || sched_getparam(0, &s.param) != 0) return s;
  sched_param top{};
  top.sched_priority = sched_get_priority_max(SCHED_FIFO);
  s.raised = sched_setscheduler(0, SCHED_FIFO, &top) == 0;
  return s;
}

void restore_priority(const SchedState& s) {
  if (s.raised) sched_setscheduler(0, s.policy, &s.param);
}

// Tripled values are compared with the sum to avoid a rounded mean. For 1000, 1001 and 1004 the
// sum is 3005, and 3012 - 3005 = 7 exceeds the limit of 6.
bool agree(const unsigned* e) {
  long sum = long(e[0]) + long(e[1]) + long(e[2]);
  long limit = 3 * long(AGREEMENT_MHZ);
  for (int i = 0; i < 3; ++i) {
    long diff = 3 * long(e[i]) - sum;
    if (diff > limit || diff < -limit) return false;
  }
  return true;
}

unsigned measure_rounds(CpuClockSampler sampler, void* ctx, bool boost) {
  CpuClockRounds rounds{};
  unsigned mhz = 0;
  bool done = false;
  while (!done) {
    // Raised for one round at a time, so the polling does not hold real-time priority throughout.
    SchedState sched = boost ? raise_priority() : SchedState{};
    sched_yield();
    CpuClockRound round = sys_cpu_clock_round(sampler, ctx);
    restore_priority(sched);
    done = sys_cpu_clock_add(&rounds, round, &mhz);
  }
  return mhz;
}

#if !VX_64BIT
struct NominalRange {
  unsigned low, high, nominal;
};

// Bounds are exclusive; no whole number lies in two rows.
const NominalRange NOMINAL_MHZ_RANGES[24] = {
    {197, 203, 200}, {229, 237, 233}, {262, 270, 266}, {296, 304, 300}, {328, 338, 333},
    {345, 355, 350}, {361, 371, 366}, {395, 405, 400}, {444, 456, 450}, {494, 506, 500},
    {527, 539, 533}, {543, 557, 550}, {593, 607, 600}, {642, 658, 650}, {658, 674, 667},
    {692, 708, 700}, {725, 741, 733}, {741, 759, 750}, {791, 809, 800}, {841, 858, 850},
    {857, 875, 866}, {890, 910, 900}, {923, 942, 933}, {941, 961, 950},
};
#endif

}  // namespace

// When the timer is polled faster than it steps, each wait ends just after a step, so the settle
// wait also lines up the start of the measured span.
CpuClockRound sys_cpu_clock_round(CpuClockSampler sampler, void* ctx) {
  uint32_t t0, t1, t2;
  uint64_t ignored, start, end;
  sampler(ctx, &t0, &ignored);
  sample_until(sampler, ctx, t0, SETTLE_MS, &t1, &start);
  sample_until(sampler, ctx, t1, MEASURE_MS, &t2, &end);
  return {end - start, uint32_t(t2 - t1)};
}

bool sys_cpu_clock_add(CpuClockRounds* rounds, const CpuClockRound& round, unsigned* mhz) {
  // Ticks per microsecond are MHz: 120000000 ticks in 40 ms give 120000000 / 40000 = 3000. A round
  // must not be 0 ms long, as this is the divisor.
  uint64_t us = uint64_t(round.ms) * 1000u;
  rounds->tick_total += round.ticks;
  rounds->us_total += us;
  rounds->estimates[0] = rounds->estimates[1];
  rounds->estimates[1] = rounds->estimates[2];
  rounds->estimates[2] = static_cast<unsigned>(round.ticks / us);
  ++rounds->count;
  // The last round ends the measurement even without agreement, with the average over all rounds.
  if (rounds->count >= CPU_CLOCK_MAX_ROUNDS) {
    *mhz = static_cast<unsigned>(rounds->tick_total / rounds->us_total);
    return true;
  }
  if (rounds->count < 3 || !agree(rounds->estimates)) return false;
  // Adding 2 rounds the mean up: 1000, 1000 and 1001 give 3003 / 3 = 1001.
  const unsigned* e = rounds->estimates;
  *mhz = static_cast<unsigned>((uint64_t(e[0]) + e[1] + e[2] + 2) / 3);
  return true;
}

unsigned sys_cpu_clock_measure(CpuClockSampler sampler, void* ctx) {
  return measure_rounds(sampler, ctx, false);
}

unsigned sys_cpu_measure_mhz() {
  // The counter rate may differ between processors; the whole measurement
  // stays on the lowest one allowed.
  const SysPinning pinning = sys_pin_to_one_cpu(false);
  unsigned mhz = measure_rounds(sample_real, nullptr, true);
  sys_unpin(&pinning);
  return mhz;
}

#if !VX_64BIT
// Rates that match no row are kept up to 991 and go to the nearest hundred above 1010: 268 becomes
// 266, 220 stays 220 and 1050 becomes 1100.
unsigned sys_cpu_nominal_mhz(unsigned mhz) {
  unsigned v = mhz;
  for (const NominalRange& r : NOMINAL_MHZ_RANGES) {
    if (mhz > r.low && mhz < r.high) v = r.nominal;
  }
  if (v <= 991) return v;
  if (v <= 1010) return 1000;
  return (v + 50) / 100 * 100;
}
#endif
