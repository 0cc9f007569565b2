// Entry wrapper and the single report of fatal failures.
#pragma once

#include "platform/sys_types.h"

// Exception codes of the memory manager; the report prints the message
// of code c at MEM_ERROR_TEXTS[c - 1].
enum : std::uint32_t {
  MEM_ERR_ALLOC = 1,
  MEM_ERR_RELEASE = 2,
  MEM_ERR_DISCARDED = 3,
  MEM_ERR_LOCK = 4,
  MEM_ERR_UNLOCK = 5,
  MEM_ERR_SWAP_CREATE = 6,
};

// Operating-system style codes for faults caught as signals.
constexpr std::uint32_t SYS_EXC_ACCESS_VIOLATION = 0xC0000005u;
constexpr std::uint32_t SYS_EXC_IN_PAGE_ERROR = 0xC0000006u;
constexpr std::uint32_t SYS_EXC_ILLEGAL_INSTRUCTION = 0xC000001Du;
constexpr std::uint32_t SYS_EXC_INT_DIVIDE_BY_ZERO = 0xC0000094u;
// A language exception that no code caught.
constexpr std::uint32_t SYS_EXC_CPP = 0xE06D7363u;

extern const char* const MEM_ERROR_TEXTS[6];

// The stack the fault report runs on in every thread: a stack overflow
// leaves none of its own.
constexpr UIndex SYS_SIGNAL_STACK_BYTES = UIndex(1) << 16;

struct SysException {
  std::uint32_t code;
  const void* address;
  int param_count;
  UIndex params[4];
};

using SysMainFn = int (*)(int argc, char** argv);

// Sets the floating-point and process modes (a closed standard descriptor
// is opened on /dev/null; standard output, when it is no terminal, is
// written line by line), runs main_fn and exits with its
// result (0 for work done, 1 after an error message); every fatal failure
// below it ends the process with code 3.
[[noreturn]] void sys_main(int argc, char** argv, SysMainFn main_fn);

// Gives the fatal report one more line for a failure whose cause the
// figures do not tell (a swap file that could not be made or written):
// the function fills out (at most size bytes) and returns 1 to have it
// printed. Null removes it.
constexpr int SYS_FATAL_DETAIL_SIZE = 512;
using SysFatalDetailFn = int (*)(std::uint32_t code, char* out, std::size_t size);
void sys_set_fatal_detail(SysFatalDetailFn fn);

// Names a file that a fatal failure removes before its report: the
// temporary file of a result that is not yet whole, which nothing else
// would remove. One file at a time, and a new name replaces the last; the
// path (shorter than SYS_FATAL_PATH_SIZE) is copied, so that the caller's
// record may go before the report runs.
constexpr std::size_t SYS_FATAL_PATH_SIZE = 4096;
void sys_set_fatal_unlink(const char* path);

// Takes the file back from the fatal report, which leaves it from now on.
// When a report on another thread has taken it already, that report ends
// the process, and the caller waits for the end.
void sys_clear_fatal_unlink();

// Reports the exception on standard error after flushing both streams.
// Returns 1 when the process is to end with code 3.
int sys_exception_filter(const SysException* exc);

// Raises an exception: the report is printed and the process ends with
// code 3 at once; nothing unwinds.
[[noreturn]] void sys_raise(std::uint32_t code, int param_count, const UIndex* params);

[[noreturn]] void sys_raise_mem_error(std::uint32_t code, UIndex heap, UIndex size,
                                      UIndex current, UIndex peak);
