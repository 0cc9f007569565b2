#include "platform/sys_thread.h"

#include <fpu_control.h>
#include <pthread.h>
#include <xmmintrin.h>

#include <new>

struct SysThread {
  pthread_t id;
  SysThreadFn fn;
  void* arg;
  unsigned mxcsr;
  fpu_control_t x87;
};

namespace {

// The digit extraction depends on the rounding and flush modes, so the
// worker takes them from its creator rather than from any default.
void* thread_body(void* p) {
  auto* t = static_cast<SysThread*>(p);
  _FPU_SETCW(t->x87);
  _mm_setcsr(t->mxcsr);
  t->fn(t->arg);
  return nullptr;
}

}  // namespace

SysThread* sys_thread_start(SysThreadFn fn, void* arg) {
  auto* t = new (std::nothrow) SysThread{};
  if (!t) return nullptr;
  t->fn = fn;
  t->arg = arg;
  t->mxcsr = _mm_getcsr();
  _FPU_GETCW(t->x87);
  if (pthread_create(&t->id, nullptr, thread_body, t) != 0) {
    delete t;
    return nullptr;
  }
  return t;
}

void sys_thread_join(SysThread* thread) {
  if (!thread) return;
  pthread_join(thread->id, nullptr);
  delete thread;
}
