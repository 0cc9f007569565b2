/*
 * Checks what a process prints, returns and leaves on disk when it ends through a fatal error.
 * Such an error ends the process, so each case runs the helper program fatal_child with a mode
 * argument and examines the captured output, error text and exit code. A fatal end gives exit code
 * 3 and a report on standard error, whether it starts on the main thread or on a worker. Other
 * cases check that files are flushed or cleaned up on the way out, and that a normal return keeps
 * its own code.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "support/child.h"
#include "support/mem_fixture.h"

namespace {

// Pairs the code given to the child with the first line of its report; the line of heap figures
// after it is the same for all six.
struct FatalCase {
  const char* arg;
  const char* message;
};

TEST(FatalReport, MemoryErrorsPrintMessageAndFigures) {
  const FatalCase cases[] = {
      {"1", "Memory allocation failure"},       {"2", "Memory release failure"},
      {"3", "Lock attempt on discarded memory"}, {"4", "Unable to lock memory"},
      {"5", "Unable to unlock memory"},         {"6", "Swap file creation failure"},
  };
  for (const auto& c : cases) {
    ChildResult r = child_run({child_tool_path("fatal_child"), c.arg});
    EXPECT_EQ(r.out, "abc") << c.arg;
    EXPECT_EQ(r.err, std::string("\n") + c.message +
                         "\nHeap: 1, Size: 100000, Current: 2000000, Peak: 3000000\n")
        << c.arg;
    EXPECT_EQ(r.exit_code, 3) << c.arg;
  }
}

TEST(FatalReport, OtherCodesAreUnhandledExceptions) {
  // These codes lie just outside the range 1 to 6 that has messages of its own. They are printed
  // as eight hex digits, so 7 becomes 00000007.
  for (const char* code : {"0", "7"}) {
    ChildResult r = child_run({child_tool_path("fatal_child"), code});
    EXPECT_EQ(r.out, "abc");
    std::string head = std::string("\nUnhandled exception: 0000000") + code + " at ";
    // Only the head is compared; what follows " at " is left open.
    EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
    EXPECT_EQ(r.exit_code, 3);
  }
}

TEST(FatalReport, UncaughtLanguageExceptionIsUnhandledException) {
  ChildResult r = child_run({child_tool_path("fatal_child"), "throw"});
  EXPECT_EQ(r.out, "abc");
  const std::string head = "\nUnhandled exception: e06d7363 at ";
  EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
  EXPECT_EQ(r.exit_code, 3);
}

TEST(FatalReport, OpenFilesKeepTheirBufferedOutput) {
  char path[] = "/tmp/vxfatalfileXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the name is needed from here on: the child receives it after the "file:" prefix.
  close(fd);
  ChildResult r = child_run({child_tool_path("fatal_child"), std::string("file:") + path});
  EXPECT_EQ(r.exit_code, 3);
  std::FILE* f = std::fopen(path, "r");
  ASSERT_NE(f, nullptr);
  // Starts empty, so if nothing can be read the comparison below fails instead of using undefined
  // bytes.
  char text[16] = "";
  EXPECT_NE(std::fgets(text, sizeof text, f), nullptr);
  std::fclose(f);
  unlink(path);
  EXPECT_STREQ(text, "kept");
}

// However the failure comes, and on whichever thread, the temporary file
// of a result still being written goes with it, and the older result
// stays; an uncaught exception has unwound the record of the result by
// the time it is reported.
TEST(FatalReport, UnfinishedResultGoesWithTheReport) {
  const std::string dir = mem_make_temp_dir();
  ASSERT_FALSE(dir.empty());
  const std::string dest = dir + "/pi.txt";
  // The older result is written afresh for each mode, so damage done in one round can't affect the
  // next.
  for (const char* mode : {"1", "swap", "overflow", "throw", "worker:1", "worker:swap"}) {
    std::FILE* older = std::fopen(dest.c_str(), "w");
    ASSERT_NE(older, nullptr);
    std::fputs("older", older);
    std::fclose(older);
    ChildResult r = child_run({child_tool_path("fatal_child"), mode, dest});
    EXPECT_EQ(r.exit_code, 3) << mode;
    // The list must match exactly: a temporary file left beside the result would show up as a
    // second name.
    EXPECT_EQ(mem_dir_entries(dir), std::vector<std::string>{"pi.txt"}) << mode;
    std::FILE* f = std::fopen(dest.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char text[16] = "";
    EXPECT_NE(std::fgets(text, sizeof text, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(text, "older") << mode;
  }
  mem_remove_dir(dir);
}

TEST(FatalReport, FailedViewIsSwapFileFailure) {
  ChildResult r = child_run({child_tool_path("fatal_child"), "swap"});
  EXPECT_EQ(r.out, "abc");
  // This report has no line of heap figures, unlike those for codes 1 to 6.
  EXPECT_EQ(r.err, "\nSwap file read/write failure\n");
  EXPECT_EQ(r.exit_code, 3);
}

// The report and the exit code are the same when a worker thread
// faults, and a process ends cleanly with a parked thread beside it.
TEST(FatalReport, WorkerThreadEndsTheProcessTheSameWay) {
  // The last case returns normally with a worker beside it, so its error text is empty and its
  // exit code 0.
  const struct {
    const char* arg;
    std::string err;
    int exit_code;
  } cases[] = {
      {"worker:swap", "\nSwap file read/write failure\n", 3},
      {"worker:1",
       "\nMemory allocation failure\nHeap: 1, Size: 100000, Current: 2000000, Peak: 3000000\n",
       3},
      {"worker:return", "", 0},
  };
  for (const auto& c : cases) {
    ChildResult r = child_run({child_tool_path("fatal_child"), c.arg});
    EXPECT_EQ(r.out, "abc") << c.arg;
    EXPECT_EQ(r.err, c.err) << c.arg;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.arg;
  }
}

// No thread's stack has room left for the report: each runs it on a
// stack of its own.
TEST(FatalReport, StackOverflowIsAnAccessViolationOnEveryThread) {
  for (const char* arg : {"overflow", "worker:overflow"}) {
    ChildResult r = child_run({child_tool_path("fatal_child"), arg});
    EXPECT_EQ(r.out, "abc") << arg;
    const std::string head = "\nUnhandled exception: c0000005 at ";
    EXPECT_EQ(r.err.substr(0, head.size()), head) << arg << ": " << r.err;
    EXPECT_EQ(r.exit_code, 3) << arg;
  }
}

TEST(FatalReport, MainResultIsTheExitCode) {
  ChildResult r = child_run({child_tool_path("fatal_child"), "return"});
  EXPECT_EQ(r.out, "abc");
  EXPECT_EQ(r.err, "");
  // The value 1 differs from both the 3 of a fatal report and the usual 0, so it can only pass if
  // the child's own result gets through.
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
