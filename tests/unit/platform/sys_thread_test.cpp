#include "platform/sys_thread.h"

#include <fpu_control.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <xmmintrin.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

namespace {

struct FpModes {
  unsigned mxcsr;  // rounding, FTZ and DAZ bits only
  fpu_control_t x87;  // precision and rounding bits only
};

constexpr unsigned MXCSR_MODE_BITS = 0xE040u;
constexpr fpu_control_t X87_MODE_BITS = 0x0F00;

struct ModeJob {
  FpModes seen;
  pthread_t thread;
};

int record_modes(void* arg) {
  auto* job = static_cast<ModeJob*>(arg);
  job->seen.mxcsr = _mm_getcsr() & MXCSR_MODE_BITS;
  _FPU_GETCW(job->seen.x87);
  job->seen.x87 &= X87_MODE_BITS;
  job->thread = pthread_self();
  return 0;
}

// Each job follows one that ran with other modes on the same parked
// thread, which must not keep them.
TEST(ThreadPool, EveryJobRunsWithItsCallersModes) {
  const FpModes modes[] = {
      {0x6000u | 0x8040u, 0x0F00},  // toward zero, FTZ, DAZ; 64-bit, toward zero
      {0x0000u, 0x0200},            // nearest; 53-bit, nearest
      {0x4000u | 0x8000u, 0x0600},  // up, FTZ; 53-bit, down
      {0x2000u, 0x0000},            // down; 24-bit, nearest
      {0x6000u | 0x8040u, 0x0F00},
  };
  const unsigned old_mxcsr = _mm_getcsr();
  fpu_control_t old_x87;
  _FPU_GETCW(old_x87);
  std::set<pthread_t> threads;
  for (const FpModes& m : modes) {
    ModeJob job{};
    _mm_setcsr((old_mxcsr & ~MXCSR_MODE_BITS) | m.mxcsr);
    fpu_control_t x87 = (old_x87 & ~X87_MODE_BITS) | m.x87;
    _FPU_SETCW(x87);
    SysThread* t = sys_thread_start(record_modes, &job);
    _mm_setcsr(old_mxcsr);
    _FPU_SETCW(old_x87);
    ASSERT_NE(t, nullptr);
    sys_thread_join(t);
    EXPECT_EQ(job.seen.mxcsr, m.mxcsr);
    EXPECT_EQ(job.seen.x87, m.x87);
    threads.insert(job.thread);
  }
  EXPECT_EQ(threads.size(), 1u) << "a parked thread is reused";
}

struct SumJob {
  std::uint64_t seed;
  std::uint64_t sum;
};

int sum_job(void* arg) {
  auto* job = static_cast<SumJob*>(arg);
  std::uint64_t s = 0;
  for (std::uint64_t i = 1; i <= 1000; ++i) s += i * job->seed ^ (s >> 3);
  job->sum = s;
  return 0;
}

std::uint64_t expected_sum(std::uint64_t seed) {
  SumJob job{seed, 0};
  sum_job(&job);
  return job.sum;
}

// Up to four jobs outstanding at once, joined in either order, round
// after round on the same parked threads.
TEST(ThreadPool, EveryOutstandingJobGivesItsResult) {
  const int rounds = 400;
  for (int round = 0; round < rounds; ++round) {
    const int count = 1 + round % 4;
    SumJob jobs[4];
    SysThread* threads[4];
    for (int j = 0; j < count; ++j) {
      jobs[j] = {static_cast<std::uint64_t>(round * 4 + j + 1), 0};
      threads[j] = sys_thread_start(sum_job, &jobs[j]);
      ASSERT_NE(threads[j], nullptr);
    }
    for (int j = 0; j < count; ++j) sys_thread_join(threads[round % 2 ? count - 1 - j : j]);
    for (int j = 0; j < count; ++j)
      ASSERT_EQ(jobs[j].sum, expected_sum(jobs[j].seed)) << "round " << round << " job " << j;
  }
}

int wait_for_release(void* arg) {
  auto* release = static_cast<std::atomic<int>*>(arg);
  while (release->load() == 0) {
  }
  release->store(2);
  return 0;
}

// Ending the parked threads must not end one whose job is still running.
TEST(ThreadPool, EndingParkedThreadsLeavesRunningJobs) {
  ModeJob first{};
  sys_thread_join(sys_thread_start(record_modes, &first));
  std::atomic<int> release{0};
  SysThread* busy = sys_thread_start(wait_for_release, &release);
  ASSERT_NE(busy, nullptr);
  sys_thread_end_parked();
  release.store(1);
  sys_thread_join(busy);
  EXPECT_EQ(release.load(), 2);
  ModeJob after{};
  SysThread* t = sys_thread_start(record_modes, &after);
  ASSERT_NE(t, nullptr);
  sys_thread_join(t);
  EXPECT_NE(after.thread, pthread_t{}) << "the job ran";
}

}  // namespace
