// Worker threads: start and join are the only primitives.
#pragma once

using SysThreadFn = int (*)(void* arg);
struct SysThread;

// Starts fn(arg) at once, with the caller's floating-point modes
// (rounding, precision, flush-to-zero); returns null when the thread
// cannot start.
SysThread* sys_thread_start(SysThreadFn fn, void* arg);

// Waits without a time limit and releases the handle.
void sys_thread_join(SysThread* thread);
