// Worker threads: start, join, and finish (join, or run the job here).
#pragma once

#include <sched.h>

using SysThreadFn = int (*)(void* arg);
struct SysThread;

// Starts fn(arg) at once, with the caller's floating-point modes
// (rounding, precision, flush-to-zero); returns null when the thread
// cannot start. The job goes to a parked thread when one is idle, so
// that starting costs about a microsecond rather than a thread creation.
SysThread* sys_thread_start(SysThreadFn fn, void* arg);

// Waits without a time limit and releases the handle; the thread parks
// for the next start.
void sys_thread_join(SysThread* thread);

// Waits for a job started by sys_thread_start, or, when no thread could
// be had (null), runs fn(arg) on the calling thread: the work is done
// either way.
void sys_thread_finish(SysThread* thread, SysThreadFn fn, void* arg);

// Ends the parked threads that have no job, giving back their stacks;
// the next start creates a thread afresh. Jobs not yet joined keep their
// threads.
void sys_thread_end_parked();

// The processors the calling thread may run on, kept while it runs on one.
struct SysPinning {
  cpu_set_t saved;
  bool pinned;
};

// Runs the calling thread on one of the processors it may use, the lowest
// or (highest set) the highest; pinned stays false when that fails.
SysPinning sys_pin_to_one_cpu(bool highest);
// Gives back the processors that sys_pin_to_one_cpu took away.
void sys_unpin(const SysPinning* pinning);
