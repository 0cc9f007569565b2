// Measures the processor clock without the right to real-time scheduling:
// root gives up its identity first. Prints whether real-time priority was
// refused, the clock and whether the scheduling policy came back.
#include <sched.h>
#include <unistd.h>

#include <cstdio>

#include "platform/sys_cpu_clock.h"

int main() {
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
  sched_param top{};
  top.sched_priority = sched_get_priority_max(SCHED_FIFO);
  bool refused = sched_setscheduler(0, SCHED_FIFO, &top) != 0;
  int policy = sched_getscheduler(0);
  unsigned mhz = sys_cpu_measure_mhz();
  std::printf("refused %d mhz %u same %d\n", refused ? 1 : 0, mhz,
              sched_getscheduler(0) == policy ? 1 : 0);
  return 0;
}
