// The one lock of the programs: a recursive mutual-exclusion lock for
// static storage. It needs no set-up and is never destroyed, so a thread
// may still hold it while the process exits.
#pragma once

#include <pthread.h>

struct SysLock {
  pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

void sys_lock(SysLock* lock);
void sys_unlock(SysLock* lock);
// Unlocked afresh, for a forked child, which has none of the threads that
// may have held it.
void sys_lock_reset(SysLock* lock);

// Holds a lock for its scope.
class SysLockHold {
 public:
  explicit SysLockHold(SysLock* lock) : lock_(lock) { sys_lock(lock); }
  ~SysLockHold() { sys_unlock(lock_); }
  SysLockHold(const SysLockHold&) = delete;
  SysLockHold& operator=(const SysLockHold&) = delete;

 private:
  SysLock* lock_;
};
