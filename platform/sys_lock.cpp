#include "platform/sys_lock.h"

void sys_lock(SysLock* lock) { pthread_mutex_lock(&lock->mutex); }

void sys_unlock(SysLock* lock) { pthread_mutex_unlock(&lock->mutex); }

void sys_lock_reset(SysLock* lock) { *lock = SysLock{}; }
