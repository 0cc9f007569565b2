// Processor clock: measured against the millisecond timer with the
// time-stamp counter.
#pragma once

#include <cstdint>

#include "platform/sys_types.h"

constexpr int CPU_CLOCK_MAX_ROUNDS = 20;

// One reading of the millisecond timer (wrapping 32-bit) followed by one of
// the time-stamp counter.
using CpuClockSampler = void (*)(void* ctx, uint32_t* ms, uint64_t* ticks);

struct CpuClockRound {
  uint64_t ticks;
  uint32_t ms;  // 40 or more
};

struct CpuClockRounds {
  uint64_t tick_total;
  uint64_t us_total;
  unsigned estimates[3];  // the last three, in MHz
  int count;
};

// Waits 20 ms on the timer, then counts the ticks of at least 40 ms.
CpuClockRound sys_cpu_clock_round(CpuClockSampler sampler, void* ctx);

// Adds a round; returns true with *mhz set once three successive estimates
// agree within 2 MHz or the last round has been taken.
bool sys_cpu_clock_add(CpuClockRounds* rounds, const CpuClockRound& round, unsigned* mhz);

// Runs rounds of the sampler until they agree; no priority changes.
unsigned sys_cpu_clock_measure(CpuClockSampler sampler, void* ctx);

// The real measurement: pinned to one processor, each round at real-time
// priority where the system grants it.
unsigned sys_cpu_measure_mhz();

#if !VX_64BIT
// The rate a clock below 1000 MHz is sold as, for the system line.
unsigned sys_cpu_nominal_mhz(unsigned mhz);
#endif
