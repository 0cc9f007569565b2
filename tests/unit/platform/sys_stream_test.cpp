/*
 * Checks the stream helpers on real files, pipes and devices: which paths may be opened as a
 * source, when two names or streams mean the same file, how a direct write is ordered after
 * buffered text, and whether positions go beyond 32 bits. The file tests share a fixture that
 * makes a temporary directory with one small source file. The write test needs no fixture, as it
 * uses a pipe, a stream in memory and /dev/full.
 */
#include "platform/sys_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class FileStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vx_stream_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/source.bin";
    std::FILE* f = std::fopen(file_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("records", f);
    std::fclose(f);
  }
  void TearDown() override {
    // A recursive removal is needed because tests add a subdirectory, links and a FIFO. The quotes
    // keep the path one shell word.
    const std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string dir_;
  std::string file_;
};

// Only an ordinary file is a source; a FIFO with no writer is refused at
// once instead of waiting for one.
TEST_F(FileStreams, OnlyOrdinaryFilesOpenForReading) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    int result;
  } cases[] = {
      {file_, SYS_OPEN_OK},
      {fifo, SYS_OPEN_NOT_REGULAR},
      {dir_, SYS_OPEN_NOT_REGULAR},
      {"/dev/null", SYS_OPEN_NOT_REGULAR},
      {dir_ + "/missing", SYS_OPEN_FAILED},
  };
  for (const auto& c : cases) {
    // A non-null start value shows that a failed open sets the stream to null itself; if it left
    // this value, the check below would fail.
    std::FILE* stream = reinterpret_cast<std::FILE*>(1);
    EXPECT_EQ(sys_open_for_reading(c.path.c_str(), &stream), c.result) << c.path;
    EXPECT_EQ(stream != nullptr, c.result == SYS_OPEN_OK) << c.path;
    if (stream) {
      // Eight zeroed bytes leave a terminator after the seven that are read.
      char text[8] = {};
      EXPECT_EQ(std::fread(text, 1, 7, stream), 7u);  // blocking reads again
      EXPECT_STREQ(text, "records");
      std::fclose(stream);
    }
  }
}

// Identity must come from the file, not from the path text: a hard link, a symlink and a path
// through "/d/.." all lead to the open source. A missing name or a directory is simply not the
// same file.
TEST_F(FileStreams, OneFileUnderEveryName) {
  std::FILE* source = nullptr;
  ASSERT_EQ(sys_open_for_reading(file_.c_str(), &source), SYS_OPEN_OK);
  ASSERT_EQ(mkdir((dir_ + "/d").c_str(), 0700), 0);
  ASSERT_EQ(link(file_.c_str(), (dir_ + "/hard.bin").c_str()), 0);
  ASSERT_EQ(symlink(file_.c_str(), (dir_ + "/sym.bin").c_str()), 0);
  for (const char* name : {"/source.bin", "/hard.bin", "/sym.bin", "/d/../source.bin"})
    EXPECT_EQ(sys_path_is_file_of((dir_ + name).c_str(), source), 1) << name;
  std::FILE* other = std::fopen((dir_ + "/other.bin").c_str(), "wb");
  ASSERT_NE(other, nullptr);
  for (const char* name : {"/other.bin", "/missing.bin", "/d"})
    EXPECT_EQ(sys_path_is_file_of((dir_ + name).c_str(), source), 0) << name;
  std::FILE* again = std::fopen((dir_ + "/sym.bin").c_str(), "rb");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(sys_same_file(source, again), 1);
  EXPECT_EQ(sys_same_file(source, other), 0);
  std::fclose(again);
  std::fclose(other);
  std::fclose(source);
}

// What a line-buffered stream still holds goes first, also on a stream
// in memory; a full disk is a failed write.
TEST(StreamWrite, WritesFollowTheBufferedText) {
  // The text is 5 + 25 bytes, which fits in the pipe's buffer, so it can be written before anyone
  // reads and then fetched with one read.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE* out = fdopen(ends[1], "w");
  ASSERT_NE(out, nullptr);
  // Buffering has to be set before the first output. "Pi = " has no line feed and so stays in the
  // buffer, where a write straight to the descriptor would overtake it.
  ASSERT_EQ(setvbuf(out, nullptr, _IOLBF, 0), 0);
  std::fputs("Pi = ", out);
  const std::string digits = "3.\n1415926535 8979323846\n";
  EXPECT_EQ(sys_stream_write_through(out, digits.data(), digits.size()), 0);
  std::fclose(out);
  char got[64] = {};
  EXPECT_EQ(read(ends[0], got, sizeof got), static_cast<ssize_t>(5 + digits.size()));
  EXPECT_EQ(std::string(got), "Pi = " + digits);
  close(ends[0]);

  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* memory = open_memstream(&data, &size);
  ASSERT_NE(memory, nullptr);
  std::fputs("Pi = ", memory);
  EXPECT_EQ(sys_stream_write_through(memory, digits.data(), digits.size()), 0);
  // The pointer and size are only up to date after a flush or close, and the memory is then the
  // caller's to free.
  std::fclose(memory);
  EXPECT_EQ(std::string(data, size), "Pi = " + digits);
  std::free(data);

  // Writes to this device fail as if the disk were full.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(sys_stream_write_through(full, digits.data(), digits.size()), -1);
  std::fclose(full);
}

// Positions past 4 GiB in every build, on a sparse file that takes no
// disk space.
TEST_F(FileStreams, PositionsAndLengthsAreSixtyFourBit) {
  // The cast comes before the shift because 5 << 30 overflows a 32-bit int. The length is
  // 5368709123; cut to 32 bits it would be 1073741827.
  const std::int64_t big = (std::int64_t(5) << 30) + 3;
  const int fd = open(file_.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(big)), 0);
  close(fd);
  std::FILE* f = nullptr;
  ASSERT_EQ(sys_open_for_reading(file_.c_str(), &f), SYS_OPEN_OK);
  EXPECT_EQ(sys_file_length(f), big);
  // The last byte lies in the hole left by ftruncate and reads as 0; the next read is at the end
  // of the file.
  EXPECT_EQ(sys_file_seek(f, big - 1), 0);
  EXPECT_EQ(sys_file_tell(f), big - 1);
  EXPECT_EQ(std::fgetc(f), 0);
  EXPECT_EQ(std::fgetc(f), EOF);
  EXPECT_EQ(sys_file_seek(f, -1), -1);
  std::fclose(f);
}

}  // namespace
