#include "platform/sys_dest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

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

TEST_F(DestFile, UnusableDestinationsAreRefusedByTheCheck) {
  const std::string plain = dir_ + "/plain";
  put(plain, "x");
  const struct {
    std::string path;
    int err;
  } cases[] = {
      {dir_ + "/missing/pi.txt", ENOENT},
      {plain + "/pi.txt", ENOTDIR},
      {dir_, EISDIR},
      {"", ENOENT},
  };
  for (const auto& c : cases) {
    SysDest d;
    errno = 0;
    EXPECT_EQ(sys_dest_prepare(&d, c.path.c_str()), -1) << c.path;
    EXPECT_EQ(errno, c.err) << c.path;
  }
  EXPECT_EQ(sorted_entries(dir_), std::vector<std::string>{"plain"});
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

// The links of /dev/fd and /proc/self/fd end in "pipe:[...]", which names
// no file: the pipe is opened by the name given.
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

}  // namespace
