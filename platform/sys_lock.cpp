#include "platform/sys_lock.h"

#include <x86intrin.h>

namespace {

// Most holders keep the lock for well under a microsecond (the number
// free list, the block records), while a sleep in the kernel and the
// wake-up that ends it cost the two threads several microseconds each:
// a short spin takes such a lock without either. A long hold, such as a
// swap-file transfer, still ends the spin in a sleep after a few
// microseconds.
constexpr int SPIN_TRIES = 200;

}  // namespace

void sys_lock(SysLock* lock) {
  for (int i = 0; i < SPIN_TRIES; ++i) {
    if (pthread_mutex_trylock(&lock->mutex) == 0) return;
    _mm_pause();
  }
  pthread_mutex_lock(&lock->mutex);
}

void sys_unlock(SysLock* lock) { pthread_mutex_unlock(&lock->mutex); }

void sys_lock_reset(SysLock* lock) { *lock = SysLock{}; }
