/*
 * Runs a helper program in its own process, because the endings under test (fatal errors and
 * SIGKILL) would take the test runner down with them. A test makes a temporary directory, passes
 * it with a mode name to the child and then judges exit code, output and the files left in the
 * directory. run_mem_child waits for the child to finish; spawn_with_output returns while it still
 * runs, which the kill test needs to look at its open descriptors.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sys_types.h"
#include "support/child.h"
#include "support/mem_fixture.h"

namespace {

struct TempDir {
  std::string path = mem_make_temp_dir();
  ~TempDir() { mem_remove_dir(path); }
};

ChildResult run_mem_child(const char* mode, const std::string& dir) {
  return child_run({child_tool_path("mem_child"), mode, dir});
}

TEST(MemProcess, NoSwapFileOutlivesANormalEndOrAFatalError) {
  TempDir dir;
  ChildResult normal = run_mem_child("normal", dir.path);
  EXPECT_EQ(normal.exit_code, 0) << normal.err;
  // A non-zero figure is required first: had nothing been swapped, the empty directory below would
  // prove nothing.
  EXPECT_NE(normal.out.find("swap bytes "), std::string::npos);
  EXPECT_EQ(normal.out.find("swap bytes 0\n"), std::string::npos) << normal.out;
  EXPECT_TRUE(mem_dir_entries(dir.path).empty());
  ChildResult fatal = run_mem_child("fatal", dir.path);
  EXPECT_EQ(fatal.exit_code, 3);
  EXPECT_EQ(fatal.err, "\nUnable to lock memory\nHeap: 1, Size: 2, Current: 3, Peak: 4\n");
  EXPECT_TRUE(mem_dir_entries(dir.path).empty());
}

TEST(MemProcess, MisuseRaisesItsErrorWithTheFigures) {
  char huge[64];
  // 100 below the largest UIndex, printed at run time because the digits depend on its width:
  // 4294967195 with 32 bits, 18446744073709551515 with 64.
  std::snprintf(huge, sizeof huge, "%" PRIuIDX, UIndex(-1) - 100);
  struct Case {
    const char* mode;
    std::string err;
  } cases[] = {
      {"alloc", "\nMemory allocation failure\nHeap: 1, Size: " + std::string(huge) +
                    ", Current: 0, Peak: 0\n"},
      {"lock", "\nUnable to lock memory\nHeap: 1, Size: 10, Current: 1048576, Peak: 1048576\n"},
      {"unlock", "\nUnable to unlock memory\nHeap: 1, Size: 0, Current: 0, Peak: 1048576\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    ChildResult r = run_mem_child(c.mode, dir.path);
    EXPECT_EQ(r.exit_code, 3) << c.mode;
    EXPECT_EQ(r.err, c.err) << c.mode;
  }
  EXPECT_TRUE(mem_dir_entries(dir.path).empty());
}

TEST(MemProcess, LockingADiscardedBlockIsFatal) {
  TempDir dir;
  ChildResult r = run_mem_child("discarded", dir.path);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "started\n");
  EXPECT_EQ(r.err,
            "\nLock attempt on discarded memory\nHeap: 1, Size: 0, Current: 0, Peak: 1048576\n");
}

TEST(MemProcess, AFailingViewIsASwapFileFailure) {
  TempDir dir;
  ChildResult r = run_mem_child("lost", dir.path);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "\nSwap file read/write failure\nSwap path: " + dir.path +
                       " (Input/output error)\n");
  EXPECT_TRUE(mem_dir_entries(dir.path).empty());
}

TEST(MemProcess, EveryNameTakenFailsTheSwapFile) {
  TempDir dir;
  char name[32];
  // Takes all 32768 names from vxn00000.tmp to vxn07fff.tmp; closing at once keeps the loop within
  // the limit on open descriptors.
  for (unsigned i = 0; i < 32768; ++i) {
    std::snprintf(name, sizeof name, "/vxn%05x.tmp", i);
    int fd = open((dir.path + name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }
  ChildResult r = run_mem_child("normal", dir.path);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err,
            "\nSwap file creation failure\nHeap: 1, Size: 1048576, Current: 33554432, Peak: "
            "33554432\nSwap path: " +
                dir.path + " (File exists)\n");
  // The same count as was created shows that the child left no file of its own and removed none
  // that it does not own.
  EXPECT_EQ(mem_dir_entries(dir.path).size(), 32768u);
}

struct Spawned {
  pid_t pid;
  FILE* out;
};

Spawned spawn_with_output(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, nullptr};
  std::vector<std::string> all;
  if (VX_EMULATOR[0]) all.push_back(VX_EMULATOR);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers reach into the strings of all, so that vector must be complete before this loop;
  // a later push_back could move them.
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit leaves without flushing stdio buffers copied from the
    // parent, which would print their text twice.
    _exit(127);
  }
  // With the parent's write end open, reading would not see end of file after the child's death.
  close(fds[1]);
  return {pid, fdopen(fds[0], "r")};
}

// Links in /proc/PID/fd that name files of the directory.
int open_swap_files(pid_t pid, const std::string& dir) {
  std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  int count = 0;
  for (const std::string& fd : mem_dir_entries(fd_dir)) {
    char target[4096];
    ssize_t n = readlink((fd_dir + "/" + fd).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    std::string t = target;
    // Linux appends " (deleted)" to the link of an unlinked file, so this counts files that are
    // still open but no longer have a name.
    if (t.rfind(dir + "/vxn", 0) == 0 && t.find(".tmp (deleted)") != std::string::npos) ++count;
  }
  return count;
}

TEST(MemProcess, KilledWhileSwappingLeavesNoSwapFile) {
  TempDir dir;
  Spawned child = spawn_with_output({child_tool_path("mem_child"), "spin", dir.path});
  ASSERT_GT(child.pid, 0);
  char line[128] = "";
  // At end of file fgets leaves line as it was, so the check below fails if the child stops before
  // it reports swapping.
  while (std::fgets(line, sizeof line, child.out) && std::strncmp(line, "swapping", 8) != 0) {
  }
  EXPECT_EQ(std::strncmp(line, "swapping", 8), 0);
  EXPECT_GT(open_swap_files(child.pid, dir.path), 0);
  EXPECT_TRUE(mem_dir_entries(dir.path).empty());
  // SIGKILL can't be caught, so no cleanup code runs in the child.
  kill(child.pid, SIGKILL);
  int status = 0;
  waitpid(child.pid, &status, 0);
  std::fclose(child.out);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(mem_dir_entries(dir.path).empty());
}

}  // namespace
