#include "platform/sys_main.h"

#include <cpuid.h>
#include <initializer_list>
#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A raise from plain code ends the process like any other exit, so that
// files still open keep their buffered output. A fault may strike inside
// the stream functions, and exit may not run twice, so a signal or a
// raise during exit leaves the streams alone.
[[noreturn]] void report_and_exit(const SysException* exc, bool from_signal) {
  if (sys_exception_filter(exc) == 1) {
    if (from_signal || g_exiting) {
      std::fflush(stderr);
      _exit(3);
    }
    g_exiting = true;
    std::exit(3);
  }
  signal(SIGABRT, SIG_DFL);
  std::abort();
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
  report_and_exit(&exc, true);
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

}  // namespace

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
    return 1;
  }
  if (code == SYS_EXC_IN_PAGE_ERROR) {
    std::fputs("\nSwap file read/write failure\n", stderr);
    return 1;
  }
  std::fprintf(stderr, "\nUnhandled exception: %08x at %p\n", static_cast<unsigned>(code),
               exc->address);
  return sys_unhandled_filter(exc);
}

void sys_raise(std::uint32_t code, int param_count, const UIndex* params) {
  SysException exc{code, __builtin_return_address(0), param_count, {0, 0, 0, 0}};
  for (int i = 0; i < param_count && i < 4; ++i) exc.params[i] = params[i];
  report_and_exit(&exc, false);
}

void sys_raise_mem_error(std::uint32_t code, UIndex heap, UIndex size, UIndex current,
                         UIndex peak) {
  const UIndex params[4] = {heap, size, current, peak};
  sys_raise(code, 4, params);
}

void sys_main(int argc, char** argv, SysMainFn main_fn) {
  _mm_setcsr(_mm_getcsr() | fp_mode_bits());
  install_fault_handlers();
  int status = 0;
  try {
    status = main_fn(argc, argv);
  } catch (...) {
    SysException exc{SYS_EXC_CPP, nullptr, 0, {0, 0, 0, 0}};
    report_and_exit(&exc, false);
  }
  g_exiting = true;
  std::exit(status);
}
