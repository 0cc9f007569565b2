#include "platform/sys_thread.h"

#include "platform/sys_lock.h"
#include "platform/sys_main.h"

#include <fpu_control.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <new>

// A thread that ran a job parks on its record for the next one. The
// record's state word carries the handover both ways: the starter moves
// it from PARKED to RUNNING, the thread back to PARKED when the job is
// done. Whoever waits spins a little, then sleeps on the word as a futex
// after setting SLEEPER, and whoever changes a word with SLEEPER set
// wakes it. Records and the idle list are plain memory that is never
// destroyed, so exit() may run while threads are parked.
struct SysThread {
  std::atomic<std::uint32_t> state;
  SysThreadFn fn;
  void* arg;
  unsigned mxcsr;
  fpu_control_t x87;
  pthread_t id;
  SysThread* next_idle;
  char* signal_stack;
};

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the state word doubles as a futex");

constexpr std::uint32_t PARKED = 0;
constexpr std::uint32_t RUNNING = 1;
constexpr std::uint32_t ENDING = 2;
constexpr std::uint32_t SLEEPER = 4;

// In a long run three phases in four start within 200 microseconds of
// the previous join, while a thread woken from a futex after such a wait
// takes some 60 to 130 microseconds to run: a spin that long hands most
// jobs over without a system call on either side, and an idle program
// still soon stops burning a processor.
constexpr std::chrono::nanoseconds SPIN_TIME(200000);
constexpr int SPINS_PER_CLOCK_READ = 64;  // a pause takes some 20 ns

SysLock g_idle_lock;
SysThread* g_idle = nullptr;
pthread_once_t g_fork_once = PTHREAD_ONCE_INIT;

std::uint32_t* futex_word(std::atomic<std::uint32_t>& word) {
  return reinterpret_cast<std::uint32_t*>(&word);
}

void futex_sleep(std::atomic<std::uint32_t>& word, std::uint32_t value) {
  syscall(SYS_futex, futex_word(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void set_state(std::atomic<std::uint32_t>& word, std::uint32_t value) {
  if (word.exchange(value, std::memory_order_acq_rel) & SLEEPER)
    syscall(SYS_futex, futex_word(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool still(std::uint32_t s, std::uint32_t from) { return (s & ~SLEEPER) == from; }

std::uint32_t spin_while(std::atomic<std::uint32_t>& word, std::uint32_t from) {
  std::uint32_t s = word.load(std::memory_order_acquire);
  if (!still(s, from)) return s;
  const auto end = std::chrono::steady_clock::now() + SPIN_TIME;
  do {
    for (int i = 0; i < SPINS_PER_CLOCK_READ; ++i) {
      _mm_pause();
      s = word.load(std::memory_order_acquire);
      if (!still(s, from)) return s;
    }
  } while (std::chrono::steady_clock::now() < end);
  return s;
}

// Returns the first state seen that is no longer `from`, without SLEEPER:
// the other side may already be asleep waiting for the next change.
std::uint32_t wait_for_change(std::atomic<std::uint32_t>& word, std::uint32_t from) {
  std::uint32_t s = spin_while(word, from);
  while (still(s, from)) {
    if (s == from &&
        !word.compare_exchange_weak(s, from | SLEEPER, std::memory_order_acquire))
      continue;
    futex_sleep(word, from | SLEEPER);
    s = word.load(std::memory_order_acquire);
  }
  return s & ~SLEEPER;
}

// The modes are set for every job: the thread may last have run a job
// of a caller with other modes.
// A job that overflows its stack is reported like any other fault, on
// the thread's own signal stack, which is given up before the thread ends.
void* parked_body(void* p) {
  auto* t = static_cast<SysThread*>(p);
  stack_t ss{};
  ss.ss_sp = t->signal_stack;
  ss.ss_size = SYS_SIGNAL_STACK_BYTES;
  sigaltstack(&ss, nullptr);
  while (wait_for_change(t->state, PARKED) == RUNNING) {
    _FPU_SETCW(t->x87);
    _mm_setcsr(t->mxcsr);
    t->fn(t->arg);
    set_state(t->state, PARKED);
  }
  ss.ss_flags = SS_DISABLE;
  sigaltstack(&ss, nullptr);
  return nullptr;
}

// A forked child has none of its parent's threads: its starts create
// their own.
void forget_parked() {
  sys_lock_reset(&g_idle_lock);
  g_idle = nullptr;
}

void watch_forks() { pthread_atfork(nullptr, nullptr, forget_parked); }

// A thread that outlives the job it was made for must not take the
// console's signals away from the main thread; faults stay its own.
SysThread* new_parked_thread() {
  pthread_once(&g_fork_once, watch_forks);
  auto* t = new (std::nothrow) SysThread{};
  if (!t) return nullptr;
  t->signal_stack = new (std::nothrow) char[SYS_SIGNAL_STACK_BYTES];
  if (!t->signal_stack) {
    delete t;
    return nullptr;
  }
  sigset_t quiet, saved;
  sigfillset(&quiet);
  for (int sig : {SIGBUS, SIGSEGV, SIGILL, SIGFPE}) sigdelset(&quiet, sig);
  pthread_sigmask(SIG_SETMASK, &quiet, &saved);
  const int failed = pthread_create(&t->id, nullptr, parked_body, t);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (failed) {
    delete[] t->signal_stack;
    delete t;
    return nullptr;
  }
  return t;
}

SysThread* take_idle() {
  sys_lock(&g_idle_lock);
  SysThread* t = g_idle;
  if (t) g_idle = t->next_idle;
  sys_unlock(&g_idle_lock);
  return t;
}

// The last thread parked is the likeliest to be still spinning.
void put_idle(SysThread* t) {
  sys_lock(&g_idle_lock);
  t->next_idle = g_idle;
  g_idle = t;
  sys_unlock(&g_idle_lock);
}

}  // namespace

SysThread* sys_thread_start(SysThreadFn fn, void* arg) {
  SysThread* t = take_idle();
  if (!t) t = new_parked_thread();
  if (!t) return nullptr;
  t->fn = fn;
  t->arg = arg;
  t->mxcsr = _mm_getcsr();
  _FPU_GETCW(t->x87);
  set_state(t->state, RUNNING);
  return t;
}

void sys_thread_join(SysThread* thread) {
  if (!thread) return;
  wait_for_change(thread->state, RUNNING);
  put_idle(thread);
}

void sys_thread_finish(SysThread* thread, SysThreadFn fn, void* arg) {
  if (thread) {
    sys_thread_join(thread);
  } else {
    fn(arg);
  }
}

void sys_thread_end_parked() {
  sys_lock(&g_idle_lock);
  SysThread* t = g_idle;
  g_idle = nullptr;
  sys_unlock(&g_idle_lock);
  while (t) {
    SysThread* next = t->next_idle;
    set_state(t->state, ENDING);
    pthread_join(t->id, nullptr);
    delete[] t->signal_stack;
    delete t;
    t = next;
  }
}

SysPinning sys_pin_to_one_cpu(bool highest) {
  SysPinning p{};
  if (sched_getaffinity(0, sizeof p.saved, &p.saved) != 0) return p;
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    const int cpu = highest ? CPU_SETSIZE - 1 - i : i;
    if (!CPU_ISSET(cpu, &p.saved)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    p.pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    break;
  }
  return p;
}

void sys_unpin(const SysPinning* pinning) {
  if (pinning->pinned) sched_setaffinity(0, sizeof pinning->saved, &pinning->saved);
}
