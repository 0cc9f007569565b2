#include "platform/sys_main.h"

#include <cpuid.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>
#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <xmmintrin.h>

const char* const MEM_ERROR_TEXTS[6] = {
    "Memory allocation failure",       "Memory release failure",
    "Lock attempt on discarded memory", "Unable to lock memory",
    "Unable to unlock memory",         "Swap file creation failure",
};

namespace {

constexpr unsigned MXCSR_FTZ = 0x8000;
constexpr unsigned MXCSR_DAZ = 0x0040;

#if VX_64BIT
unsigned fp_mode_bits() { return MXCSR_FTZ | MXCSR_DAZ; }
#else
bool cpu_is_intel_with_sse() {
  unsigned a, b, c, d;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return false;
  bool intel = b == 0x756e6547u && d == 0x49656e69u && c == 0x6c65746eu;
  if (!intel || !__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (d & bit_SSE) != 0;
}

// Older processors fault when DAZ is set; the FXSAVE image tells which
// MXCSR bits the processor accepts.
unsigned mxcsr_mask() {
  alignas(16) unsigned char area[512];
  std::memset(area, 0, sizeof area);
  __asm__ __volatile__("fxsave %0" : "=m"(area));
  unsigned mask;
  std::memcpy(&mask, area + 28, sizeof mask);
  return mask;
}

unsigned fp_mode_bits() {
  if (!cpu_is_intel_with_sse()) return 0;
  return MXCSR_FTZ | (mxcsr_mask() & MXCSR_DAZ);
}
#endif

// The stand-in for the system's last-chance filter: it hands every
// exception back, so the process ends with code 3.
int sys_unhandled_filter(const SysException*) { return 1; }

bool g_exiting = false;

// The thread that reports a fatal failure; the process ends with its
// report, and any other thread that fails meanwhile waits for that.
std::atomic<long> g_reporter{0};

long this_thread_id() { return syscall(SYS_gettid); }

// False when another thread reports already: the caller waits for the end.
bool claim_report() {
  long none = 0;
  const long me = this_thread_id();
  return g_reporter.compare_exchange_strong(none, me) || none == me;
}

[[noreturn]] void wait_for_the_end() {
  for (;;) pause();
}

// The file of sys_set_fatal_unlink. Its path is written only while no
// report can read it: before the state turns armed, and never while a
// report has it taken.
enum : int { FATAL_FILE_NONE, FATAL_FILE_ARMED, FATAL_FILE_TAKEN };
std::atomic<int> g_fatal_file{FATAL_FILE_NONE};
char g_fatal_path[SYS_FATAL_PATH_SIZE];

// Called by the reporting thread alone, in a signal handler too.
void remove_fatal_file() {
  int armed = FATAL_FILE_ARMED;
  if (g_fatal_file.compare_exchange_strong(armed, FATAL_FILE_TAKEN)) unlink(g_fatal_path);
}

[[noreturn]] void end_unhandled() {
  signal(SIGABRT, SIG_DFL);
  std::abort();
}

// A raise on the main thread ends the process like any other exit, so
// that files still open keep their buffered output; exit may not run
// twice, so a raise during exit ends at once. A worker thread ends the
// process at once after its report: exit would run the static destructors
// under the main thread while that still works.
[[noreturn]] void report_and_exit(const SysException* exc) {
  if (!claim_report()) wait_for_the_end();
  remove_fatal_file();
  if (sys_exception_filter(exc) != 1) end_unhandled();
  if (g_exiting || this_thread_id() != getpid()) {
    std::fflush(nullptr);
    _exit(3);
  }
  g_exiting = true;
  std::exit(3);
}

// What a signal handler may call: write(2) alone.
struct SignalText {
  char text[96];
  int len = 0;

  void add(const char* s) {
    while (*s && len < static_cast<int>(sizeof text)) text[len++] = *s++;
  }
  void add_hex(std::uintptr_t v, int min_digits) {
    char digits[2 * sizeof v];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v != 0);
    while (n < min_digits) digits[n++] = '0';
    while (n > 0 && len < static_cast<int>(sizeof text)) text[len++] = digits[--n];
  }
};

void write_all(int fd, const char* p, std::ptrdiff_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, static_cast<std::size_t>(n));
    if (w <= 0) return;
    p += w;
    n -= w;
  }
}

SysFatalDetailFn g_fatal_detail = nullptr;

// The line that names the cause the figures do not tell; written with
// write(2), so that a fault handler may print it too.
void print_detail(std::uint32_t code) {
  char line[SYS_FATAL_DETAIL_SIZE];
  if (!g_fatal_detail || !g_fatal_detail(code, line, sizeof line - 1)) return;
  std::size_t n = std::strlen(line);
  line[n++] = '\n';
  write_all(STDERR_FILENO, line, static_cast<std::ptrdiff_t>(n));
}

// The output that standard output still holds, written straight to its
// descriptor: the report follows what the program had printed. The
// buffer's bounds are read, never changed, so a fault inside the stream
// functions costs at most some output, never a deadlock.
void write_pending_output() {
  const char* start = stdout->_IO_write_base;
  const char* end = stdout->_IO_write_ptr;
  if (start && end > start) write_all(STDOUT_FILENO, start, end - start);
}

// The report of sys_exception_filter for a fault, made with
// async-signal-safe calls only.
[[noreturn]] void report_fault(const SysException* exc) {
  if (!claim_report()) wait_for_the_end();
  remove_fatal_file();
  write_pending_output();
  SignalText t;
  if (exc->code == SYS_EXC_IN_PAGE_ERROR) {
    t.add("\nSwap file read/write failure\n");
  } else {
    t.add("\nUnhandled exception: ");
    t.add_hex(exc->code, 8);
    t.add(" at ");
    if (exc->address) {
      t.add("0x");
      t.add_hex(reinterpret_cast<std::uintptr_t>(exc->address), 1);
    } else {
      t.add("(nil)");
    }
    t.add("\n");
  }
  write_all(STDERR_FILENO, t.text, t.len);
  if (exc->code == SYS_EXC_IN_PAGE_ERROR) print_detail(exc->code);
  if (exc->code != SYS_EXC_IN_PAGE_ERROR && sys_unhandled_filter(exc) != 1) end_unhandled();
  _exit(3);
}

std::uint32_t code_of_signal(int sig) {
  switch (sig) {
    case SIGBUS: return SYS_EXC_IN_PAGE_ERROR;
    case SIGILL: return SYS_EXC_ILLEGAL_INSTRUCTION;
    case SIGFPE: return SYS_EXC_INT_DIVIDE_BY_ZERO;
    default: return SYS_EXC_ACCESS_VIOLATION;
  }
}

const void* instruction_of(void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
#if VX_64BIT
  return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#else
  return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_EIP]);
#endif
}

void on_fault(int sig, siginfo_t*, void* context) {
  SysException exc{code_of_signal(sig), instruction_of(context), 0, {0, 0, 0, 0}};
  report_fault(&exc);
}

// A stack overflow arrives as SIGSEGV with no stack left to run on.
void install_fault_handlers() {
  static char alt_stack[SYS_SIGNAL_STACK_BYTES];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa{};
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGBUS, SIGSEGV, SIGILL, SIGFPE}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit then fails like any other write and
  // is reported, instead of ending the process without a word.
  signal(SIGXFSZ, SIG_IGN);
}

// A descriptor of 0, 1 or 2 left closed by the caller would go to the
// first file the program opens: a result file would then take the
// console lines or the messages meant for the terminal.
void fill_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

}  // namespace

void sys_set_fatal_detail(SysFatalDetailFn fn) { g_fatal_detail = fn; }

void sys_set_fatal_unlink(const char* path) {
  sys_clear_fatal_unlink();
  const std::size_t len = std::strlen(path);
  if (len >= sizeof g_fatal_path) return;
  std::memcpy(g_fatal_path, path, len + 1);
  g_fatal_file.store(FATAL_FILE_ARMED);
}

// A report on this very thread has removed the file before it got here
// (while the process exits): there is nothing to wait for.
void sys_clear_fatal_unlink() {
  if (g_fatal_file.exchange(FATAL_FILE_NONE) != FATAL_FILE_TAKEN) return;
  if (g_reporter.load() != this_thread_id()) wait_for_the_end();
}

int sys_exception_filter(const SysException* exc) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::uint32_t code = exc->code;
  if (code >= MEM_ERR_ALLOC && code <= MEM_ERR_SWAP_CREATE) {
    const UIndex* p = exc->params;
    std::fprintf(stderr, "\n%s\n", MEM_ERROR_TEXTS[code - 1]);
    std::fprintf(stderr,
                 "Heap: %" PRIuIDX ", Size: %" PRIuIDX ", Current: %" PRIuIDX
                 ", Peak: %" PRIuIDX "\n",
                 p[0], p[1], p[2], p[3]);
    print_detail(code);
    return 1;
  }
  if (code == SYS_EXC_IN_PAGE_ERROR) {
    std::fputs("\nSwap file read/write failure\n", stderr);
    print_detail(code);
    return 1;
  }
  std::fprintf(stderr, "\nUnhandled exception: %08x at %p\n", static_cast<unsigned>(code),
               exc->address);
  return sys_unhandled_filter(exc);
}

void sys_raise(std::uint32_t code, int param_count, const UIndex* params) {
  SysException exc{code, __builtin_return_address(0), param_count, {0, 0, 0, 0}};
  for (int i = 0; i < param_count && i < 4; ++i) exc.params[i] = params[i];
  report_and_exit(&exc);
}

void sys_raise_mem_error(std::uint32_t code, UIndex heap, UIndex size, UIndex current,
                         UIndex peak) {
  const UIndex params[4] = {heap, size, current, peak};
  sys_raise(code, 4, params);
}

void sys_main(int argc, char** argv, SysMainFn main_fn) {
  fill_closed_standard_descriptors();
  _mm_setcsr(_mm_getcsr() | fp_mode_bits());
  install_fault_handlers();
  // A log file or pipe shows each line when it is printed, not hours later
  // at the end of the run; the digit writers keep buffers of their own.
  if (!isatty(STDOUT_FILENO)) setvbuf(stdout, nullptr, _IOLBF, 0);
  int status = 0;
  try {
    status = main_fn(argc, argv);
  } catch (...) {
    SysException exc{SYS_EXC_CPP, nullptr, 0, {0, 0, 0, 0}};
    report_and_exit(&exc);
  }
  g_exiting = true;
  std::exit(status);
}
