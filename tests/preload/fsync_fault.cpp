// Loaded into a program ahead of the C library (LD_PRELOAD): the fsync
// that VX_FSYNC_FAULT counts (the first when it is unset) faults as a
// failed swap-file view does, so that a test can end a run with its fatal
// report at a chosen step of putting a result in place; the other calls
// sync as ever. With VX_FSYNC_STOP set, that fsync stops the process
// instead, for a test to kill it at that very step.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

extern "C" int fsync(int fd) {
  static std::atomic<int> calls{0};
  const char* at = std::getenv("VX_FSYNC_FAULT");
  if (++calls == (at ? std::atoi(at) : 1)) raise(std::getenv("VX_FSYNC_STOP") ? SIGSTOP : SIGBUS);
  return static_cast<int>(syscall(SYS_fsync, fd));
}
