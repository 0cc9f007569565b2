// Clocks and process times.
#pragma once

#include "platform/sys_types.h"

// UTC wall clock in milliseconds from a fixed epoch; only differences mean
// anything.
double sys_time_ms();

// The same for given calendar fields, so the day formula can be tested.
double sys_time_ms_of(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                      unsigned second, unsigned ms);

// The local calendar text of a time in seconds since 1970, as the C
// library writes it ("Thu Dec 17 05:46:25 2026\n"), into text of size
// bytes; false for a time that cannot be broken down.
bool sys_local_time_text(std::int64_t seconds, char* text, UIndex size);

// Kernel and user processor time of the process (all its threads) in
// 100 ns units; either pointer may be null.
void sys_process_times(double* kernel, double* user);

// A monotonic counter and its ticks per second.
double sys_perf_frequency();
double sys_perf_counter();

// Processors in the affinity mask, counted over as many processors as the
// build's mask word has bits; 0 when it cannot be read.
Index sys_processor_count();
