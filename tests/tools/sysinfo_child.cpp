// Prints the system lines of the machine it runs on, and the processor
// name on a line of its own for comparison.
#include <cstdio>
#include <cstring>

#include "arith/train_data.h"
#include "calc/report.h"
#include "platform/sys_cpu.h"
#include "platform/sys_cpu_clock.h"

int main() {
  SystemInfo info{};
  const char* name = sys_cpu_name();
  info.name_len = static_cast<int32_t>(std::strlen(name));
  info.vendor = sys_cpu_vendor();
  info.features = sys_cpu_features();
  if (info.features & CPU_FEATURE_TSC) info.mhz = static_cast<int32_t>(sys_cpu_measure_mhz());
  Index packages = 0, cores = 0, threads = 0;
  sys_cpu_topology(&packages, &cores, &threads);
  info.packages = static_cast<int32_t>(packages);
  info.cores = static_cast<int32_t>(cores);
  info.threads = static_cast<int32_t>(threads);
  info.flags = TRAIN_BUILTIN;
  std::printf("name=%s\n", name);
  report_print_sysinfo(stdout, &info, name);
  return 0;
}
