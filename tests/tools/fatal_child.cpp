// Raises the exception named on the command line after printing "abc",
// or with "overflow" runs out of stack, so that tests can check the fatal
// report and the exit code; with "worker:" before it, a worker thread
// does it. A path after the mode is the destination of a result that is
// being written when the failure comes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/sys_dest.h"
#include "platform/sys_main.h"
#include "platform/sys_thread.h"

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

volatile int g_depth_limit = 0;

// Recurses until the stack runs out; the padding keeps every frame large
// and the use after the call keeps the recursion from becoming a loop.
int recurse(int depth) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  if (g_depth_limit != 0 && depth >= g_depth_limit) return pad[0];
  return recurse(depth + 1) + pad[0];
}

int act(void* mode_arg) {
  const char* mode = static_cast<const char*>(mode_arg);
  if (std::strcmp(mode, "overflow") == 0) return recurse(0);
  if (std::strcmp(mode, "swap") == 0) touch_truncated_mapping();
  if (std::strcmp(mode, "return") == 0) return 1;
  sys_raise_mem_error(static_cast<std::uint32_t>(std::strtoul(mode, nullptr, 0)), 1, 100000,
                      2000000, 3000000);
}

int empty_job(void*) { return 0; }

// Shows on standard output when the static destructors run: a worker's
// fatal error must end the process without them, while the main thread
// may still be working.
bool g_watch_destructors = false;
struct DestructorWatch {
  ~DestructorWatch() {
    if (g_watch_destructors) std::fputs("~", stdout);
  }
} g_destructor_watch;

// The mode after "worker:" is acted out by a worker thread while another
// thread is parked beside it.
int run_in_worker(const char* mode) {
  g_watch_destructors = std::strcmp(mode, "return") != 0;
  SysThread* first = sys_thread_start(empty_job, nullptr);
  SysThread* second = sys_thread_start(empty_job, nullptr);
  if (!first || !second) std::exit(13);
  sys_thread_join(first);
  sys_thread_join(second);
  SysThread* t = sys_thread_start(act, const_cast<char*>(mode));
  if (!t) std::exit(13);
  sys_thread_join(t);
  return 0;
}

int run(int argc, char** argv) {
  std::fputs("abc", stdout);
  SysDest dest;
  if (argc > 2) {
    if (sys_dest_prepare(&dest, argv[2]) != 0 || sys_dest_open(&dest) != 0) std::exit(14);
    std::fputs("unfinished", dest.stream);
  }
  if (std::strncmp(g_mode, "worker:", 7) == 0) return run_in_worker(g_mode + 7);
  if (std::strcmp(g_mode, "throw") == 0) throw std::runtime_error("uncaught");
  if (std::strncmp(g_mode, "file:", 5) == 0) {
    std::FILE* f = std::fopen(g_mode + 5, "w");
    if (!f) std::exit(12);
    std::fputs("kept", f);
    sys_raise_mem_error(MEM_ERR_ALLOC, 1, 100000, 2000000, 3000000);
  }
  return act(g_mode);
}

}  // namespace

int main(int argc, char** argv) {
  g_mode = argc > 1 ? argv[1] : const_cast<char*>("return");
  sys_main(argc, argv, run);
}
