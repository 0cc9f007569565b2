/*
 * Pins down how the settings functions read, change and refuse INI files, comparing results with
 * exact bytes on disk. Tests of file content work in a new temporary directory: a test puts a text
 * there, calls the functions by path, then reads back the file and, where it matters, the
 * directory listing to show that nothing else was left behind. Write functions return nonzero on
 * success and 0 on refusal, while read functions fall back to the caller's default. The last test
 * covers how the path of a settings file is built from the running program's place.
 */
#include "platform/sys_ini.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sys_types.h"

namespace {

#if VX_64BIT
// Numbers too large for the build saturate at this value instead of wrapping, so the expected
// results differ between 64-bit and 32-bit builds.
constexpr std::uint64_t NUMBER_MAX = UINT64_MAX;
#else
constexpr std::uint64_t NUMBER_MAX = UINT32_MAX;
#endif

// The sample mixes CRLF and LF line ends, blanks around names and values, a commented-out key and
// the same key in two sections. Its last line has no line end, so a writer that appends must first
// finish that line.
const char* const SAMPLE =
    "; saved by hand\r\n"
    "[Foreign]\r\n"
    "Memory=999\r\n"
    "  [ options ]  \r\n"
    "  Memory  =  12345  \r\n"
    ";NoMT=1\r\n"
    "Fancy = 10,50,500 \r\n"
    "Bad=123abc\r\n"
    "Word=default\r\n"
    "Empty=\r\n"
    "Big=12345678901234567890123456789012345678901234567890\r\n"
    "Max=18446744073709551615\r\n"
    "Over32=4294967296\r\n"
    "\r\n"
    "[Train]\n"
    "XOPS=1,2,3";

// Gives each test its own directory, so that a listing of it shows every file a write made there.
class IniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vxiniXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/vxn64.ini";
  }
  void TearDown() override {
    // Only names directly in the directory are unlinked, and rmdir needs it empty, so a test that
    // made a subdirectory would leave it behind. Unlinking a symlink removes the link, not its
    // target.
    for (const std::string& name : entries()) unlink((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }
  // Replaces the whole file in binary mode, so line ends reach the disk as given. A failed
  // assertion here returns from this helper only, not from the calling test.
  void put(const std::string& text) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  std::string get() const {
    std::string text;
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    // A marker instead of an empty string lets a comparison tell an absent file from an empty one.
    if (!f) return "<missing>";
    // An int is needed to keep EOF apart from a byte of value 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
  }
  // Names come in the order readdir gives, which is unspecified, so exact comparisons suit
  // listings of one name. A directory that can't be opened gives an empty list.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    if (d) closedir(d);
    return names;
  }
  std::string dir_, path_;
};

struct ReadCase {
  const char* section;
  const char* key;
  // Buffer size passed to the call, terminator included: with size 4, "10,50,500" is cut to "10,",
  // and with size 1 only the terminator fits.
  std::size_t size;
  const char* expected;
};

TEST_F(IniFile, ReadsStringsWithDefaultsCaseBlanksAndCuts) {
  put(SAMPLE);
  const ReadCase cases[] = {
      {"Options", "Memory", 64, "12345"},
      {"OPTIONS", "memory", 64, "12345"},
      {" Options ", " Memory ", 64, "12345"},
      {"Foreign", "Memory", 64, "999"},
      {"Options", "Fancy", 64, "10,50,500"},
      {"Options", "Fancy", 4, "10,"},
      {"Options", "Fancy", 1, ""},
      {"Options", "Empty", 64, ""},
      {"Train", "XOPS", 64, "1,2,3"},
      {"Options", "NoMT", 64, "dflt"},
      {"Options", "XOPS", 64, "dflt"},
      {"Missing", "Memory", 64, "dflt"},
  };
  for (const ReadCase& c : cases) {
    char buf[64];
    std::size_t n = sys_ini_read_string(c.section, c.key, "dflt", buf, c.size, path_.c_str());
    EXPECT_STREQ(buf, c.expected) << c.section << "/" << c.key << " size " << c.size;
    // The result is the length of the text stored, not of the full value: the cut to size 4
    // returns 3, not 9.
    EXPECT_EQ(n, std::string(c.expected).size()) << c.section << "/" << c.key;
  }
  char buf[8];
  std::string missing = dir_ + "/none.ini";
  EXPECT_EQ(sys_ini_read_string("Options", "Memory", "abc", buf, sizeof buf, missing.c_str()), 3u);
  EXPECT_STREQ(buf, "abc");
  // A null default counts as an empty one: the buffer is still terminated and the length is 0.
  EXPECT_EQ(sys_ini_read_string("Options", "Memory", nullptr, buf, sizeof buf, missing.c_str()),
            0u);
  EXPECT_STREQ(buf, "");
}

TEST_F(IniFile, ReadsNumbersWithBounds) {
  put(SAMPLE);
  // Leading digits count and the rest is dropped, so "123abc" gives 123, while a value without
  // leading digits gives the default 7. "Over32" holds 2^32, one more than a 32-bit build can
  // return, so it saturates there.
  const struct {
    const char* key;
    std::uint64_t expected;
  } cases[] = {
      {"Memory", 12345},   {"Bad", 123},
      {"Word", 7},         {"Empty", 7},
      {"Absent", 7},       {"Big", NUMBER_MAX},
      {"Max", NUMBER_MAX}, {"Over32", VX_64BIT ? 4294967296u : NUMBER_MAX},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sys_ini_read_u64("options", c.key, 7, path_.c_str()), c.expected) << c.key;
  std::string missing = dir_ + "/none.ini";
  EXPECT_EQ(sys_ini_read_u64("Options", "Memory", 9, missing.c_str()), 9u);
}

TEST_F(IniFile, WriteKeepsForeignSectionsCommentsAndLineEnds) {
  put(SAMPLE);
  // The key's line is replaced using the caller's spelling and without the old blanks, and the
  // Memory of [Foreign] stays. The next write must not take ";NoMT=1" for the key: it adds a line
  // after the section's last entry, before the blank line. "Count" first needs a line end after
  // "XOPS=1,2,3", and CRLF is used there although "[Train]" itself ends in LF.
  EXPECT_NE(sys_ini_write_string("OPTIONS", "memory", "777", path_.c_str()), 0);
  EXPECT_NE(sys_ini_write_string("Options", "NoMT", "1", path_.c_str()), 0);
  EXPECT_NE(sys_ini_write_u64("Train", "Count", 42, path_.c_str()), 0);
  EXPECT_NE(sys_ini_write_string("New", "Key", "v", path_.c_str()), 0);
  EXPECT_EQ(get(),
            "; saved by hand\r\n"
            "[Foreign]\r\n"
            "Memory=999\r\n"
            "  [ options ]  \r\n"
            "memory=777\r\n"
            ";NoMT=1\r\n"
            "Fancy = 10,50,500 \r\n"
            "Bad=123abc\r\n"
            "Word=default\r\n"
            "Empty=\r\n"
            "Big=12345678901234567890123456789012345678901234567890\r\n"
            "Max=18446744073709551615\r\n"
            "Over32=4294967296\r\n"
            "NoMT=1\r\n"
            "\r\n"
            "[Train]\n"
            "XOPS=1,2,3\r\n"
            "Count=42\r\n"
            "[New]\r\n"
            "Key=v\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"vxn64.ini"});
}

TEST_F(IniFile, WriteCreatesFileAndRoundTripsNumbers) {
  // With no file to take a style from, the new one gets plain LF line ends.
  EXPECT_NE(sys_ini_write_u64("Options", "Memory", NUMBER_MAX, path_.c_str()), 0);
  EXPECT_NE(sys_ini_write_u64("Options", "NoSwap", 1, path_.c_str()), 0);
  EXPECT_EQ(get(), VX_64BIT ? "[Options]\nMemory=18446744073709551615\nNoSwap=1\n"
                            : "[Options]\nMemory=4294967295\nNoSwap=1\n");
  EXPECT_EQ(sys_ini_read_u64("Options", "Memory", 0, path_.c_str()), NUMBER_MAX);
  if (!VX_64BIT) {
    // 2^40 doesn't fit a 32-bit build's number and must come back as the maximum, not as its low
    // 32 bits, which are 0.
    EXPECT_NE(sys_ini_write_u64("Options", "Memory", 1ull << 40, path_.c_str()), 0);
    EXPECT_EQ(sys_ini_read_u64("Options", "Memory", 0, path_.c_str()), NUMBER_MAX);
  }
}

TEST_F(IniFile, WriteKeepsModeAndLinks) {
  put("[Options]\nMemory=1\n");
  // chmod isn't subject to the umask, so the mode is exactly 0640. A write that replaced the file
  // without copying the mode would probably show another one.
  chmod(path_.c_str(), 0640);
  std::string link = dir_ + "/link.ini";
  ASSERT_EQ(symlink("vxn64.ini", link.c_str()), 0);
  EXPECT_NE(sys_ini_write_string("Options", "Memory", "2", link.c_str()), 0);
  struct stat st;
  // lstat looks at the link itself, which a rename over its name would have turned into an
  // ordinary file. The stat below looks at the target, which must hold the new value.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(get(), "[Options]\nMemory=2\n");
}

TEST_F(IniFile, RefusedWritesLeaveFileAlone) {
  put("[Options]\nMemory=1\n");
  // Each refused text would change the file's structure when read back: the line feeds would start
  // a new section, "]" would end the section name early, and "=" would move the split between key
  // and value.
  EXPECT_EQ(sys_ini_write_string("Options", "Fancy", "raw\n[Train]\nXOPS=9", path_.c_str()), 0);
  EXPECT_EQ(sys_ini_write_string("Opt]ions", "Fancy", "raw", path_.c_str()), 0);
  EXPECT_EQ(sys_ini_write_string("Options", "a=b", "raw", path_.c_str()), 0);
  EXPECT_EQ(get(), "[Options]\nMemory=1\n");
  std::string nowhere = dir_ + "/no/such/dir/vxn64.ini";
  EXPECT_EQ(sys_ini_write_string("Options", "Memory", "2", nowhere.c_str()), 0);
  EXPECT_EQ(entries(), std::vector<std::string>{"vxn64.ini"});
}

// Anything but an ordinary file of a settings file's size is read as a
// missing file and never written: a FIFO would hang the start, a device or
// a huge file fill the memory.
TEST_F(IniFile, OnlyOrdinaryFilesOfBoundedSizeAreSettingsFiles) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string text = "[Options]\nMemory=5\n";
  // Pads with comment characters to exactly the limit, keeping the key at the front readable. The
  // file called big is one byte longer and must be refused.
  text.resize(SYS_INI_MAX_BYTES, ';');
  const std::string big = dir_ + "/big";
  put(text + ";");
  ASSERT_EQ(rename(path_.c_str(), big.c_str()), 0);
  const std::string at_limit = dir_ + "/at_limit";
  put(text);
  ASSERT_EQ(rename(path_.c_str(), at_limit.c_str()), 0);
  const struct {
    std::string path;
    // A missing file is usable although it has nothing to read, since a write may create it; its
    // Memory is therefore the default 9.
    int usable;
    std::uint64_t memory;
  } cases[] = {
      {"/dev/zero", 0, 9}, {fifo, 0, 9}, {big, 0, 9}, {dir_, 0, 9},
      {at_limit, 1, 5},    {dir_ + "/none.ini", 1, 9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sys_ini_usable(c.path.c_str()), c.usable) << c.path;
    EXPECT_EQ(sys_ini_read_u64("Options", "Memory", 9, c.path.c_str()), c.memory) << c.path;
  }
  for (const std::string& path : {fifo, big})
    EXPECT_EQ(sys_ini_write_string("Options", "Memory", "1", path.c_str()), 0) << path;
}

// A section written whole: its old keys go, stale ones included, its
// comments stay, a second section of that name (never read) is left
// alone, and everything outside it is kept byte for byte.
TEST_F(IniFile, SectionWriteReplacesEveryKeyOfTheSection) {
  put("; top\r\n[Options]\r\nMemory=1\r\n[ train ]\r\nXOPS=1,2,3\r\n; kept\r\n"
      "Extra1=5\r\nExtra9=9\r\n\r\n[Other]\r\nA=b\r\n[Train]\r\nExtra2=7\r\n");
  // Blanks around " Mask " are trimmed, and an empty value is written as "Extra1=" rather than
  // dropping the key.
  const SysIniEntry keys[] = {{"XOPS", "4,5,6"}, {" Mask ", "ffffffff"}, {"Extra1", ""}};
  EXPECT_NE(sys_ini_write_section("Train", keys, 3, path_.c_str()), 0);
  EXPECT_EQ(get(),
            "; top\r\n[Options]\r\nMemory=1\r\n[ train ]\r\n; kept\r\nXOPS=4,5,6\r\n"
            "Mask=ffffffff\r\nExtra1=\r\n\r\n[Other]\r\nA=b\r\n[Train]\r\nExtra2=7\r\n");
  char buf[16];
  sys_ini_read_string("Train", "Extra9", "none", buf, sizeof buf, path_.c_str());
  EXPECT_STREQ(buf, "none");

  EXPECT_NE(sys_ini_write_section("New", keys, 1, path_.c_str()), 0);
  // The tail is 19 bytes: 7 for "[New]" and 10 + 2 for the entry, line ends included.
  EXPECT_EQ(get().substr(get().size() - 19), "[New]\r\nXOPS=4,5,6\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"vxn64.ini"});
}

TEST_F(IniFile, SectionWriteCreatesFileAndRefusesBadEntries) {
  const SysIniEntry good[] = {{"A", "1"}, {"B", "2"}};
  EXPECT_NE(sys_ini_write_section("Train", good, 2, path_.c_str()), 0);
  EXPECT_EQ(get(), "[Train]\nA=1\nB=2\n");
  // The first entry of each pair is good, so the whole set has to be checked before anything is
  // written; otherwise the old "B=2" would be lost.
  const SysIniEntry broken[][2] = {
      {{"A", "1"}, {"B", "2\n[Options]"}}, {{"A", "1"}, {"B=C", "2"}}, {{"A", "1"}, {" ", "2"}}};
  for (const auto& bad : broken) EXPECT_EQ(sys_ini_write_section("Train", bad, 2, path_.c_str()), 0);
  EXPECT_EQ(sys_ini_write_section("Tr]ain", good, 2, path_.c_str()), 0);
  EXPECT_EQ(get(), "[Train]\nA=1\nB=2\n");
  // A count of zero empties the section but keeps its header.
  EXPECT_NE(sys_ini_write_section("Train", good, 0, path_.c_str()), 0);
  EXPECT_EQ(get(), "[Train]\n");
}

TEST(IniPath, BesideTheRunningProgram) {
  char path[4096];
  ASSERT_EQ(sys_ini_path(nullptr, path, sizeof path), 0);
  std::string own(path);
  const std::string tail = "/vx_test_platform.ini";
  ASSERT_GT(own.size(), tail.size());
  EXPECT_EQ(own.substr(own.size() - tail.size()), tail);
  // The added 1 keeps the slash at the end of dir, so names can be appended directly.
  std::string dir = own.substr(0, own.size() - tail.size() + 1);
  struct stat st;
  EXPECT_EQ(stat((dir + "vx_test_platform").c_str(), &st), 0) << dir;

  ASSERT_EQ(sys_ini_path("vxn64", path, sizeof path), 0);
  EXPECT_EQ(std::string(path), dir + "vxn64.ini");
  // "vxn64.ini" has 9 characters, so a buffer of dir.size() + 9 lacks room for the terminator and
  // one more byte is just enough.
  EXPECT_EQ(sys_ini_path("vxn64", path, dir.size() + 9), -1);
  EXPECT_EQ(sys_ini_path("vxn64", path, dir.size() + 10), 0);
}

}  // namespace
