// Raises the exception named on the command line after printing "abc",
// so that tests can check the fatal report and the exit code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/sys_main.h"

namespace {

char* g_mode = nullptr;

// A page of a mapped file beyond its end faults like a failed swap view.
void touch_truncated_mapping() {
  char path[] = "/tmp/vxfatalXXXXXX";
  int fd = mkstemp(path);
  unlink(path);
  if (fd < 0 || ftruncate(fd, 4096) != 0) std::exit(10);
  void* p = mmap(nullptr, 65536, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED || ftruncate(fd, 0) != 0) std::exit(11);
  static_cast<volatile char*>(p)[0] = 1;
}

int run(int, char**) {
  std::fputs("abc", stdout);
  if (std::strcmp(g_mode, "swap") == 0) touch_truncated_mapping();
  if (std::strcmp(g_mode, "return") == 0) return 5;
  if (std::strcmp(g_mode, "throw") == 0) throw std::runtime_error("uncaught");
  if (std::strncmp(g_mode, "file:", 5) == 0) {
    std::FILE* f = std::fopen(g_mode + 5, "w");
    if (!f) std::exit(12);
    std::fputs("kept", f);
    sys_raise_mem_error(MEM_ERR_ALLOC, 1, 100000, 2000000, 3000000);
  }
  sys_raise_mem_error(static_cast<std::uint32_t>(std::strtoul(g_mode, nullptr, 0)), 1, 100000,
                      2000000, 3000000);
}

}  // namespace

int main(int argc, char** argv) {
  g_mode = argc > 1 ? argv[1] : const_cast<char*>("return");
  sys_main(argc, argv, run);
}
