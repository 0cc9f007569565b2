#include "platform/sys_dest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys_main.h"
#include "platform/sys_thread.h"
#include "support/mem_fixture.h"
#include "support/small_volume.h"

namespace {

std::string slurp(const std::string& path) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

void put(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

std::vector<std::string> sorted_entries(const std::string& dir) {
  std::vector<std::string> names = mem_dir_entries(dir);
  std::sort(names.begin(), names.end());
  return names;
}

class DestFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = mem_make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    path_ = dir_ + "/pi.txt";
  }
  void TearDown() override { mem_remove_dir(dir_); }

  // Writes text as the new result; the result of commit, or 1 when the
  // write is abandoned before it.
  int write_result(SysDest* d, const std::string& text, bool abandon = false) {
    if (sys_dest_open(d) != 0) return -2;
    std::fwrite(text.data(), 1, text.size(), d->stream);
    if (abandon) {
      sys_dest_abort(d);
      return 1;
    }
    return sys_dest_commit(d);
  }

  std::string dir_;
  std::string path_;
};

TEST_F(DestFile, CheckLeavesNoFileAndTheOldResultUntilCommit) {
  put(path_, "old result");
  SysDest d;
  ASSERT_EQ(sys_dest_prepare(&d, path_.c_str()), 0);
  EXPECT_EQ(d.direct, 0);
  EXPECT_EQ(sorted_entries(dir_), std::vector<std::string>{"pi.txt"});
  ASSERT_EQ(sys_dest_open(&d), 0);
  std::fputs("new", d.stream);
  std::fflush(d.stream);
  EXPECT_EQ(slurp(path_), "old result");
  EXPECT_EQ(sorted_entries(dir_).size(), 2u);
  ASSERT_EQ(sys_dest_commit(&d), 0);
  EXPECT_EQ(slurp(path_), "new");
  EXPECT_EQ(sorted_entries(dir_), std::vector<std::string>{"pi.txt"});
}

TEST_F(DestFile, NewDestinationAppearsOnlyAtCommit) {
  SysDest d;
  ASSERT_EQ(sys_dest_prepare(&d, path_.c_str()), 0);
  EXPECT_TRUE(mem_dir_entries(dir_).empty());
  EXPECT_EQ(write_result(&d, "digits", true), 1);
  EXPECT_TRUE(mem_dir_entries(dir_).empty());
  ASSERT_EQ(sys_dest_prepare(&d, path_.c_str()), 0);
  EXPECT_EQ(write_result(&d, "digits"), 0);
  EXPECT_EQ(slurp(path_), "digits");
}

TEST_F(DestFile, AbortKeepsTheOldResult) {
  put(path_, "old result");
  SysDest d;
  ASSERT_EQ(sys_dest_prepare(&d, path_.c_str()), 0);
  EXPECT_EQ(write_result(&d, "half a resu", true), 1);
  EXPECT_EQ(slurp(path_), "old result");
  EXPECT_EQ(sorted_entries(dir_), std::vector<std::string>{"pi.txt"});
}

TEST_F(DestFile, ReplacementKeepsPermissionsAndLinks) {
  put(path_, "old");
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  const std::string link = dir_ + "/latest";
  ASSERT_EQ(symlink("pi.txt", link.c_str()), 0);
  SysDest d;
  ASSERT_EQ(sys_dest_prepare(&d, link.c_str()), 0);
  ASSERT_EQ(write_result(&d, "new"), 0);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(slurp(path_), "new");
}

// The result takes the permission bits of an ordinary file that it
// replaces, without set-id or sticky bits, and nothing from a directory
// that took the name during the run (the result is then kept).
TEST_F(DestFile, ResultModeComesFromTheReplacedFileAlone) {
  const mode_t mask = umask(022);
  const struct {
    bool directory;
    mode_t before;
    mode_t after;
  } cases[] = {{false, 04755, 0755}, {false, 02640, 0640}, {true, 01777, 0644}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    unlink(path_.c_str());
    put(path_, "old");
    SysDest d;
    ASSERT_EQ(sys_dest_prepare(&d, path_.c_str()), 0);
    if (c.directory) {
      ASSERT_EQ(unlink(path_.c_str()), 0);
      ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
    }
    ASSERT_EQ(chmod(path_.c_str(), c.before), 0);
    EXPECT_EQ(write_result(&d, "new"), c.directory ? -1 : 0);
    EXPECT_EQ(d.kept, c.directory ? 1 : 0);
    const std::string result = c.directory ? std::string(d.temp) : path_;
    struct stat st;
    ASSERT_EQ(stat(result.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after);
    EXPECT_EQ(slurp(result), "new");
    if (c.directory) {
      unlink(d.temp);
      rmdir(path_.c_str());
    }
  }
  umask(mask);
}

TEST_F(DestFile, UnusableDestinationsAreRefusedByTheCheck) {
  const std::string plain = dir_ + "/plain";
  put(plain, "x");
  // A descriptor open for reading only, and one that is not open at all.
  const int read_only = open(plain.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  const int closed = dup(read_only);
  ASSERT_GE(closed, 0);
  close(closed);
  const struct {
    std::string path;
    int err;
  } cases[] = {
      {dir_ + "/missing/pi.txt", ENOENT},
      {plain + "/pi.txt", ENOTDIR},
      {dir_, EISDIR},
      {"", ENOENT},
      {"/dev/fd/" + std::to_string(read_only), EBADF},
      {"/proc/self/fd/" + std::to_string(closed), EBADF},
  };
  for (const auto& c : cases) {
    SysDest d;
    errno = 0;
    EXPECT_EQ(sys_dest_prepare(&d, c.path.c_str()), -1) << c.path;
    EXPECT_EQ(errno, c.err) << c.path;
  }
  close(read_only);
  EXPECT_EQ(slurp(plain), "x");
  EXPECT_EQ(sorted_entries(dir_), std::vector<std::string>{"plain"});
}

// A name of one of the process's descriptors is written through that
// descriptor: reopened, the file behind it would be replaced and lose
// what it held. Shared with the caller's descriptor, the file offset
// moves on past the result, as one file would be written by both.
TEST_F(DestFile, DescriptorNamesWriteOnAfterWhatTheFileHolds) {
  const std::string fd_dir = "/proc/" + std::to_string(getpid()) + "/fd/";
  const std::string task_dir =
      "/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(gettid()) + "/fd/";
  const std::string link = dir_ + "/latest";
  const struct {
    std::string prefix;  // the descriptor's number follows
    int flags;
    bool linked;  // named through a link of the user's
  } cases[] = {
      {"/dev/fd/", O_APPEND, false}, {"/proc/self/fd/", O_APPEND, false}, {fd_dir, O_APPEND, false},
      {task_dir, O_APPEND, false},   {"/proc/thread-self/fd/", 0, false}, {"/dev/fd/", 0, false},
      {"/dev/fd/", O_APPEND, true},  {"/proc/self/fd/", 0, true},
  };
  for (const auto& c : cases) {
    put(path_, "KEEP\n");
    const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC | c.flags);
    ASSERT_GE(fd, 0);
    if (c.flags == 0) {
      ASSERT_EQ(lseek(fd, 0, SEEK_END), 5);
    }
    std::string name = c.prefix + std::to_string(fd);
    if (c.linked) {
      ASSERT_EQ(symlink(name.c_str(), link.c_str()), 0);
      name = link;
    }
    SysDest d;
    ASSERT_EQ(sys_dest_prepare(&d, name.c_str()), 0) << name;
    EXPECT_EQ(d.direct, 1) << name;
    EXPECT_EQ(write_result(&d, "digits\n"), 0) << name;
    EXPECT_EQ(write(fd, "end\n", 4), 4) << name;
    close(fd);
    EXPECT_EQ(slurp(path_), "KEEP\ndigits\nend\n") << name;
    unlink(link.c_str());
    EXPECT_EQ(sorted_entries(dir_), std::vector<std::string>{"pi.txt"}) << name;
  }
}

TEST(DestDevice, DevicesAreWrittenDirectly) {
  SysDest d;
  ASSERT_EQ(sys_dest_prepare(&d, "/dev/null"), 0);
  EXPECT_EQ(d.direct, 1);
  ASSERT_EQ(sys_dest_open(&d), 0);
  std::fputs("digits", d.stream);
  EXPECT_EQ(sys_dest_commit(&d), 0);

  ASSERT_EQ(sys_dest_prepare(&d, "/dev/full"), 0);
  ASSERT_EQ(sys_dest_open(&d), 0);
  std::fputs("digits", d.stream);
  errno = 0;
  EXPECT_EQ(sys_dest_commit(&d), -1);
  EXPECT_EQ(errno, ENOSPC);
}

// What the process printed before, still in standard output's buffer,
// stays ahead of a result written to /dev/stdout. Nothing is checked while
// standard output is the file, so no failure message lands in it.
TEST_F(DestFile, StandardOutputKeepsTheOrderOfItsLines) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
  std::fputs("console ", stdout);
  SysDest d;
  const int prepared = sys_dest_prepare(&d, "/dev/stdout");
  const int written = prepared == 0 ? write_result(&d, "result") : -3;
  std::fputs(" end", stdout);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(fd);
  EXPECT_EQ(prepared, 0);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(slurp(path_), "console result end");
}

// A pipe named by a descriptor of the process is written through it; a
// FIFO is opened by its name.
TEST(DestDevice, PipesByAnyNameAreWrittenDirectly) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string dir = mem_make_temp_dir();
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Open for reading and writing, so that the open for writing never waits.
  const int fifo_end = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(fifo_end, 0);
  const struct {
    std::string path;
    int read_end;
  } cases[] = {
      {"/dev/fd/" + std::to_string(ends[1]), ends[0]},
      {"/proc/self/fd/" + std::to_string(ends[1]), ends[0]},
      {fifo, fifo_end},
  };
  for (const auto& c : cases) {
    SysDest d;
    ASSERT_EQ(sys_dest_prepare(&d, c.path.c_str()), 0) << c.path;
    EXPECT_EQ(d.direct, 1) << c.path;
    ASSERT_EQ(sys_dest_open(&d), 0) << c.path;
    std::fputs("digits", d.stream);
    EXPECT_EQ(sys_dest_commit(&d), 0) << c.path;
    char got[16] = {};
    EXPECT_EQ(read(c.read_end, got, sizeof got), 6) << c.path;
    EXPECT_STREQ(got, "digits") << c.path;
  }
  close(fifo_end);
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ(sorted_entries(dir), std::vector<std::string>{"fifo"});
  mem_remove_dir(dir);
}

TEST(DestVolume, FullDiskKeepsTheOldResultAndLeavesNoTemporary) {
  const std::string dir = volume_mount("64k");
  if (dir.empty()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string path = dir + "/pi.txt";
  const std::string old(20000, 'o');
  put(path, old);
  SysDest d;
  ASSERT_EQ(sys_dest_prepare(&d, path.c_str()), 0);
  ASSERT_EQ(sys_dest_open(&d), 0);
  const std::string chunk(4096, 'n');
  for (int i = 0; i < 32; ++i) std::fwrite(chunk.data(), 1, chunk.size(), d.stream);
  errno = 0;
  EXPECT_EQ(sys_dest_commit(&d), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(slurp(path), old);
  EXPECT_EQ(sorted_entries(dir), std::vector<std::string>{"pi.txt"});
  volume_unmount(dir);
}

TEST(DestVolume, ReadOnlyDirectoryIsRefusedByTheCheck) {
  const std::string dir = volume_mount("64k", true);
  if (dir.empty()) GTEST_SKIP() << "no tmpfs can be mounted here";
  SysDest d;
  errno = 0;
  EXPECT_EQ(sys_dest_prepare(&d, (dir + "/pi.txt").c_str()), -1);
  EXPECT_EQ(errno, EROFS);
  volume_unmount(dir);
}

// Where a case keeps a file: an ordinary directory, a tmpfs of 64 KiB
// (room reserved ahead), an ext2 volume of 512 KiB (no reservation,
// blocks rewritten in place), or an xfs volume of 300 MiB, its least size
// (files may share blocks).
enum class Place { kDir, kTmpfs, kExt2, kXfs };

// The directories and mounts of one case, taken down however it ends: the
// file mounted over the destination first, then the volumes under it.
struct MountScene {
  std::string mount_point;  // "" until the bind mount is made
  std::vector<std::string> volumes;
  std::vector<std::string> dirs;

  ~MountScene() {
    if (!mount_point.empty()) volume_unbind_file(mount_point);
    for (const std::string& v : volumes) volume_unmount(v);
    for (const std::string& d : dirs) mem_remove_dir(d);
  }

  // "" when the volume cannot be mounted.
  std::string make_dir(Place place) {
    const std::string dir = place == Place::kDir     ? mem_make_temp_dir()
                            : place == Place::kTmpfs ? volume_mount("64k")
                            : place == Place::kExt2  ? volume_mount_ext2(512)
                                                     : volume_mount_xfs(300);
    if (!dir.empty()) (place == Place::kDir ? dirs : volumes).push_back(dir);
    return dir;
  }
};

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// An unprivileged user and group (nobody, nogroup).
constexpr uid_t OTHER_USER = 65534;

// What sys_dest_commit returned and left in the record.
struct Commit {
  int rc;  // -2: the destination could not be prepared or opened
  int err;
  SysDest d;
};

// Writes result to dest and commits it; remove_temp takes the temporary
// file away first, as someone else might.
Commit commit_result(const std::string& dest, const std::string& result, bool remove_temp) {
  Commit c{};
  if (sys_dest_prepare(&c.d, dest.c_str()) != 0 || sys_dest_open(&c.d) != 0) {
    c.rc = -2;
    c.err = errno;
    return c;
  }
  for (std::size_t at = 0; at < result.size(); at += 4096) {
    std::fwrite(result.data() + at, 1, std::min<std::size_t>(4096, result.size() - at), c.d.stream);
  }
  if (remove_temp) unlink(c.d.temp);
  errno = 0;
  c.rc = sys_dest_commit(&c.d);
  c.err = errno;
  return c;
}

// A fatal failure after the commit, in a copy of this process: it leaves
// what the commit left. The failure comes on a thread of its own, whose
// report ends the copy at once; an exit would run the test program's
// static destructors there.
void fail_fatally_after_the_commit() {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    std::thread([] { sys_raise_mem_error(MEM_ERR_SWAP_CREATE, 1, 0, 0, 0); }).join();
    _exit(0);
  }
  if (pid > 0) waitpid(pid, nullptr, 0);
}

// The same in a child process of OTHER_USER, which hands the outcome back.
Commit commit_as_other_user(const std::string& dest, const std::string& result) {
  Commit c{};
  c.rc = -3;
  int ends[2];
  if (pipe(ends) != 0) return c;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    if (setgroups(0, nullptr) == 0 && setgid(OTHER_USER) == 0 && setuid(OTHER_USER) == 0) {
      c = commit_result(dest, result, false);
    }
    const ssize_t written = write(ends[1], &c, sizeof c);
    _exit(written == static_cast<ssize_t>(sizeof c) ? 0 : 1);
  }
  close(ends[1]);
  std::size_t got = 0;
  while (pid > 0 && got < sizeof c) {
    const ssize_t n = read(ends[0], reinterpret_cast<char*>(&c) + got, sizeof c - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(ends[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  if (got != sizeof c) c.rc = -3;
  return c;
}

// A destination that is a mount point (one file mounted over it, as
// containers hand a file to a program) cannot be replaced by a rename: the
// whole result is copied into it in place, with its permission bits less
// set-id and sticky bits, read through the result's own descriptor. The
// copy begins only when the room for all of it is certain, so a full
// volume leaves the mounted file as it was, even one whose blocks a copy
// would rewrite in place (ext2). Where the copy fails, the whole result
// stays in its temporary file and the record names it, while that file is
// there, and a fatal failure after the commit leaves it too; a result that
// never got whole is removed as before.
TEST(DestMountPoint, AWholeResultIsRemovedOnlyOnceItHasArrived) {
  const struct {
    const char* name;
    Place dest_on;      // a tmpfs has no room for the temporary file
    Place source_on;    // where the file mounted over the destination lives
    bool source_full;   // filled before the run
    mode_t mode;        // of the mounted file
    bool other_user;    // written by OTHER_USER, who owns the mounted file
    bool temp_removed;  // the temporary file is gone before the commit
    int rc;
    int err;
    bool arrives;  // the destination (the mounted file) holds the result
    bool kept;     // the temporary file is kept with the whole result
  } cases[] = {
      {"room everywhere", Place::kDir, Place::kDir, false, 0640, false, false, 0, 0, true, false},
      {"mounted file on a full volume", Place::kDir, Place::kTmpfs, true, 0640, false, false, -1,
       ENOSPC, false, true},
      {"no room for the temporary file", Place::kTmpfs, Place::kDir, false, 0640, false, false, -1,
       ENOSPC, false, false},
      {"set-id and sticky bits", Place::kDir, Place::kDir, false, 07640, false, false, 0, 0, true,
       false},
      {"another user's write-only file", Place::kDir, Place::kDir, false, 0200, true, false, 0, 0,
       true, false},
      {"temporary file removed", Place::kDir, Place::kDir, false, 0640, false, true, 0, 0, true,
       false},
      {"temporary file removed, mounted file on a full volume", Place::kDir, Place::kTmpfs, true,
       0640, false, true, -1, ENOSPC, false, false},
      // Last, as a machine without mkfs.ext2 skips the test here.
      {"mounted file on ext2 with room", Place::kDir, Place::kExt2, false, 0640, false, false, 0, 0,
       true, false},
      {"mounted file on a full ext2 volume", Place::kDir, Place::kExt2, true, 06640, false, false,
       -1, ENOSPC, false, true},
  };
  std::string result;
  for (int i = 0; i < 128 * 1024; ++i) result += static_cast<char>('0' + i % 43);
  // More than a page: a copy begun on a full ext2 volume would overwrite
  // the first page before the next one finds no block.
  std::string old;
  while (old.size() < 6000) old += "old result\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MountScene scene;
    const std::string dest_dir = scene.make_dir(c.dest_on);
    const std::string source_dir = scene.make_dir(c.source_on);
    if (dest_dir.empty() || source_dir.empty()) {
      GTEST_SKIP() << "no volume of this kind can be mounted here";
    }
    const std::string dest = dest_dir + "/pi.txt";
    const std::string source = source_dir + "/held.txt";
    put(dest, "");
    put(source, old);
    ASSERT_EQ(chmod(source.c_str(), c.mode), 0);
    if (c.other_user) {
      ASSERT_EQ(chown(source.c_str(), OTHER_USER, OTHER_USER), 0);
      ASSERT_EQ(chown(dest_dir.c_str(), OTHER_USER, OTHER_USER), 0);
    }
    if (c.source_full) volume_fill(source_dir);
    if (!volume_bind_file(source, dest)) GTEST_SKIP() << "no file can be mounted here";
    scene.mount_point = dest;
    struct stat before;
    ASSERT_EQ(stat(dest.c_str(), &before), 0);

    const Commit commit = c.other_user ? commit_as_other_user(dest, result)
                                       : commit_result(dest, result, c.temp_removed);
    fail_fatally_after_the_commit();
    EXPECT_EQ(commit.rc, c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(commit.err, c.err);
    }
    EXPECT_EQ(commit.d.kept, c.kept ? 1 : 0);
    EXPECT_EQ(commit.d.temp[0] != '\0', c.kept) << commit.d.temp;

    // The mounted file is changed in place, or not at all.
    struct stat after;
    ASSERT_EQ(stat(dest.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, c.arrives ? c.mode & 0777 : c.mode);
    // As flags: no 128 KB in the log.
    EXPECT_EQ(slurp(dest) == result, c.arrives);
    if (!c.arrives) {
      EXPECT_TRUE(slurp(dest) == old);
    }
    std::vector<std::string> left{"pi.txt"};
    if (c.kept) {
      EXPECT_TRUE(slurp(commit.d.temp) == result);
      EXPECT_EQ(std::string(commit.d.temp).rfind(dest + ".", 0), 0u) << commit.d.temp;
      left.push_back(base_name(commit.d.temp));
      std::sort(left.begin(), left.end());
    }
    EXPECT_EQ(sorted_entries(dest_dir), left);
  }
}

// On xfs the mounted file may share its blocks with another (a reflink),
// and rewriting a shared block takes a new one, which no reservation over
// the blocks the file has makes. The copy begins only when every block it
// rewrites and every one it adds finds room, whether the result is shorter
// than the older file (which is cut to it) or longer; otherwise the older
// file stays byte for byte and the whole result is kept.
TEST(DestMountPoint, SharedBlocksAreRewrittenOnlyWhenAllFindRoom) {
  constexpr off_t KIB = 1024;
  const struct {
    const char* name;
    off_t held;  // the mounted file's length, all of it shared
    off_t left;  // the volume's free space at the run; 0: the least room in
                 // which the file's own blocks can be reserved for the result
    bool arrives;
  } cases[] = {
      {"longer file, room for all", 2048 * KIB, 8192 * KIB, true},
      {"shorter file, room for all", 256 * KIB, 8192 * KIB, true},
      {"longer file, room for a reservation alone", 2048 * KIB, 0, false},
  };
  // Not a whole number of blocks: cutting a longer file to it rewrites
  // part of a shared block.
  std::string result;
  for (int i = 0; i < 1024 * 1024 + 1000; ++i) result += static_cast<char>('0' + i % 43);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MountScene scene;
    const std::string dest_dir = scene.make_dir(Place::kDir);
    const std::string source_dir = scene.make_dir(Place::kXfs);
    if (source_dir.empty()) GTEST_SKIP() << "no xfs volume can be loop-mounted here";
    const std::string dest = dest_dir + "/pi.txt";
    const std::string source = source_dir + "/held.txt";
    std::string old;
    while (static_cast<off_t>(old.size()) < c.held) old += "older result\n";
    old.resize(static_cast<std::size_t>(c.held));
    put(dest, "");
    put(source_dir + "/original.txt", old);
    if (!volume_clone_file(source_dir + "/original.txt", source)) {
      GTEST_SKIP() << "this xfs volume shares no blocks";
    }
    if (c.left > 0) {
      volume_fill(source_dir, c.left);
    } else {
      const off_t size = static_cast<off_t>(result.size());
      ASSERT_TRUE(volume_fill_to_reservation(source_dir, source, size));
    }
    if (!volume_bind_file(source, dest)) GTEST_SKIP() << "no file can be mounted here";
    scene.mount_point = dest;

    const Commit commit = commit_result(dest, result, false);
    EXPECT_EQ(commit.rc, c.arrives ? 0 : -1);
    EXPECT_EQ(commit.d.kept, c.arrives ? 0 : 1);
    // As flags: no megabytes in the log.
    EXPECT_TRUE(slurp(dest) == (c.arrives ? result : old));
    if (!c.arrives) {
      EXPECT_EQ(commit.err, ENOSPC);
      EXPECT_TRUE(slurp(commit.d.temp) == result);
      unlink(commit.d.temp);
    }
  }
}

// A commit made on a thread of its own, for a test to watch meanwhile.
struct CommitJob {
  std::string dest;
  std::string result;
  Commit commit;
  std::atomic<bool> done{false};
};

int run_commit(void* arg) {
  auto* job = static_cast<CommitJob*>(arg);
  job->commit = commit_result(job->dest, job->result, false);
  job->done = true;
  return 0;
}

// 1 when a process waits for a lock (flock) on the file of inode ino, as
// /proc/locks lists it: "1: -> FLOCK ADVISORY WRITE <pid> <dev>:<ino> 0 EOF".
bool lock_awaited(ino_t ino) {
  std::ifstream locks("/proc/locks");
  const std::string file = ":" + std::to_string(ino) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("-> FLOCK") != std::string::npos && line.find(file) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Copies in place into one file are made one at a time, each under the
// file's lock from its reservation to its sync: while another holds the
// lock, nothing is written into the file, and then the whole result
// arrives, none of its bytes among another copy's.
TEST(DestMountPoint, ACopyWaitsWhileTheFileIsLocked) {
  MountScene scene;
  const std::string dest_dir = scene.make_dir(Place::kDir);
  const std::string source_dir = scene.make_dir(Place::kDir);
  CommitJob job;
  job.dest = dest_dir + "/pi.txt";
  const std::string source = source_dir + "/held.txt";
  for (int i = 0; i < 256 * 1024; ++i) job.result += static_cast<char>('0' + i % 43);
  const std::string old = "older result\n";
  put(job.dest, "");
  put(source, old);
  if (!volume_bind_file(source, job.dest)) GTEST_SKIP() << "no file can be mounted here";
  scene.mount_point = job.dest;
  struct stat st;
  ASSERT_EQ(stat(job.dest.c_str(), &st), 0);
  const int holder = open(job.dest.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  SysThread* thread = sys_thread_start(run_commit, &job);
  bool waited = false;
  for (int i = 0; i < 3000 && !waited && !job.done; ++i) {
    waited = lock_awaited(st.st_ino);
    if (!waited) usleep(10 * 1000);
  }
  const bool untouched = slurp(job.dest) == old && !job.done;
  close(holder);
  sys_thread_finish(thread, run_commit, &job);

  EXPECT_TRUE(waited);
  EXPECT_TRUE(untouched);
  EXPECT_EQ(job.commit.rc, 0);
  EXPECT_EQ(job.commit.d.kept, 0);
  // As a flag: no 256 KB in the log.
  EXPECT_TRUE(slurp(job.dest) == job.result);
}

}  // namespace
