// The calculator end to end: report lines, digits against MPFR, output
// destinations and their failures.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mpfr.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "arith/mp_number.h"
#include "calc/out_decimal.h"
#include "platform/mem_manager.h"
#include "platform/sys_types.h"
#include "reader/rd_binfile.h"
#include "reader/rd_packed.h"
#include "support/child.h"
#include "support/private_program.h"
#include "support/program_checksum.h"
#include "support/raw_digits.h"

namespace {

// Expected at the very start of a decimal result file, ahead of the version; it follows the word
// size of the build, so the same test serves both programs.
const char* const PROGRAM = VX_64BIT ? "vxn64" : "vxn";

// run() starts the program with the given arguments and hands back its exit code and both output
// streams; path() gives the test's name for a file the program was told to write by its bare name.
class CalcRun : public PrivateProgram {};

// The fraction digits after "name = i." up to the first line that is
// not digits (with an optional " : count" tail).
std::string digits_after(const std::string& text, const std::string& head) {
  // A missing head gives an empty string, which cannot equal the non-empty digits the tests
  // expect, so an absent value shows up as a mismatch.
  const std::size_t at = text.find(head);
  if (at == std::string::npos) return "";
  std::istringstream in(text.substr(at + head.size()));
  std::string line;
  std::string digits;
  while (std::getline(in, line)) {
    // The running count has to go before the scan: its colon would otherwise end the value after
    // the first line, at 50 digits.
    const std::size_t tail = line.find(" : ");
    if (tail != std::string::npos) line.erase(tail);
    for (char c : line) {
      if (std::isdigit(static_cast<unsigned char>(c))) {
        // Spaces between groups and blank lines add nothing and do not end the value; the first
        // other character does, such as the T of a "Total time" line.
        digits += c;
      } else if (c != ' ') {
        return digits;
      }
    }
  }
  return digits;
}

// The first n fraction digits of e (or 1/e), cut, never rounded.
std::string mpfr_e_digits(long n, bool inverse) {
  mpfr_t e;
  // A decimal digit takes about 3.322 bits, so 3.33 bits for each of n + 30 digits leaves room
  // beyond the n + 20 that are printed. For n = 1000 that is 3429 bits.
  mpfr_init2(e, static_cast<mpfr_prec_t>((n + 30) * 3.33));
  mpfr_set_ui(e, 1, MPFR_RNDN);
  mpfr_exp(e, e, MPFR_RNDN);
  if (inverse) mpfr_ui_div(e, 1, e, MPFR_RNDN);
  mpfr_exp_t exp = 0;
  // Rounding toward zero, with 20 digits more than are returned, makes the first n a plain cut of
  // the expansion, which is how the calculator's digits are compared.
  char* s = mpfr_get_str(nullptr, &exp, 10, static_cast<size_t>(n + 20), e, MPFR_RNDZ);
  std::string text(s);
  mpfr_free_str(s);
  mpfr_clear(e);
  // e has one integer digit (exp 1); 1/e none (exp 0).
  return text.substr(static_cast<std::size_t>(exp), static_cast<std::size_t>(n));
}

// Blank lines stay as empty entries, since the report test checks where they fall; a newline at
// the very end adds no entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST_F(CalcRun, EThousandDigitsReportAndDigits) {
  const ChildResult r = run({"1000", "-exp"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = lines_of(r.out);
  // Whatever is printed before the title line is skipped, so the indexes below count from the
  // title.
  auto at = std::find(lines.begin(), lines.end(), "Computation of e to 1,000 digits");
  ASSERT_NE(at, lines.end()) << r.out;
  std::vector<std::string> rest(at, lines.end());
  const std::vector<std::regex> want = {
      std::regex("Computation of e to 1,000 digits"),
      std::regex("Method used : Series SUM 1/n!"),
      std::regex("Started : \\w{3} \\w{3} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}"),
      std::regex(""),
      std::regex("Series size : 455  \\(1,013 digits\\)"),
      std::regex("Series processing time : \\d+\\.\\d\\d"),
      std::regex("(Final value time : \\d+\\.\\d\\d)?"),
  };
  ASSERT_GT(rest.size(), want.size());
  // After the loop i is 6 if the final value line was left out and 7 if it was printed. Either way
  // rest[i] is the blank line before the totals.
  std::size_t i = 0;
  for (const std::regex& re : want) {
    if (!std::regex_match(rest[i], re)) {
      ADD_FAILURE() << "line " << i << ": " << rest[i];
      // Once a line differs, the later patterns may be compared with the wrong lines, so the first
      // mismatch ends the test.
      return;
    }
    // An instant final step has no time line.
    if (!rest[i].empty() || i != 6) ++i;
  }
  if (!rest[i].empty()) ++i;  // the final value line was present
  EXPECT_EQ(rest[i], "");
  EXPECT_TRUE(std::regex_match(rest[i + 1], std::regex("Total time : \\d+\\.\\d\\d seconds")))
      << rest[i + 1];
  // With a start position of 0, rfind can match at the beginning of the line and nowhere else,
  // which makes this a prefix test.
  EXPECT_EQ(rest[i + 2].rfind("Total memory used : ", 0), 0u) << rest[i + 2];
  // digits_after() ignores spacing and counts, so the layout is checked here: groups of ten, fifty
  // digits to a line, then the running count.
  EXPECT_NE(
      r.out.find("\n\ne = 2.\n7182818284 5904523536 0287471352 6624977572 4709369995  : 50\n"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(digits_after(r.out, "e = 2."), mpfr_e_digits(1000, false));
}

TEST_F(CalcRun, BothMethodsAndTheInverseMatchMpfr) {
  struct Case {
    std::vector<std::string> args;
    const char* head;
    bool inverse;
  };
  // With fifty digits to a line, 3001 digits fill 60 lines and leave a single digit on the last
  // one, so a short final line is covered too.
  const Case cases[] = {
      {{"3001", "-exp"}, "e = 2.", false},
      {{"3001", "-exp", "-algorithm:2"}, "e = 2.", false},
      {{"3001", "-exp", "-inverse"}, "1/e = 0.", true},
      {{"3001", "-exp", "-inverse", "-algorithm:2"}, "1/e = 0.", true},
  };
  for (const Case& c : cases) {
    const ChildResult r = run(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(digits_after(r.out, c.head), mpfr_e_digits(3001, c.inverse)) << c.args.back();
  }
  // The expansion of 1/e goes on with 55 after these twenty digits, so a rounded result would end
  // in 2160; the 2159 here shows that it is cut.
  const ChildResult inv = run({"20", "-exp", "-inverse", "-fancy:raw"});
  EXPECT_NE(inv.out.find("\n1/e = 0.36787944117144232159"), std::string::npos) << inv.out;
}

TEST_F(CalcRun, DecimalFileHoldsTheReportDigitsAndChecksum) {
  const std::string file = path("e.txt");
  const ChildResult r = run({"2000", "e.txt", "-exp", "-checksum"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string text = read_file(file);
  EXPECT_EQ(text.find(std::string(PROGRAM) + " 4.00, mathematical constants calculator."), 0u)
      << text.substr(0, 200);
  EXPECT_NE(text.find("Computation of e to 2,000 digits\n"), std::string::npos);
  EXPECT_NE(text.find("Series size : "), std::string::npos);
  EXPECT_EQ(digits_after(text, "e = 2."), mpfr_e_digits(2000, false));
  // The checksum closes both the file and the console.
  const std::regex checksum("\nChecksum : [0-9a-f]{8}\n$");
  EXPECT_TRUE(std::regex_search(text, checksum)) << text.substr(text.size() - 100);
  EXPECT_TRUE(std::regex_search(r.out, checksum)) << r.out;
  // With a destination file the value goes there and not to the console, while the checksum
  // appears in both.
  EXPECT_EQ(r.out.find("e = 2."), std::string::npos);

  // With -stats the file keeps the report lines but leaves out the value.
  const ChildResult stats = run({"2000", "s.txt", "-exp", "-stats"});
  ASSERT_EQ(stats.exit_code, 0) << stats.err;
  const std::string s = read_file(path("s.txt"));
  EXPECT_NE(s.find("Total memory used : "), std::string::npos) << s;
  EXPECT_EQ(s.find("e = "), std::string::npos) << s;
}

TEST_F(CalcRun, DestinationFailures) {
  // A destination that cannot be created is reported before any work.
  const ChildResult missing = run({"1000", "no/such/dir/e.txt", "-exp"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "Unable to create destination file\n");
  EXPECT_EQ(missing.out.find("Computation of"), std::string::npos) << missing.out;

  // A full device: neither writer may report success.
  for (const char* kind : {"-fancy:default", "-binary"}) {
    // This device opens normally and then refuses each write for lack of space, so the failure
    // comes after the computation, unlike the missing directory above. The relative path reaches
    // it from a directory at most two levels below the root, as ".." at the root stays there.
    const ChildResult full = run({"1000", "../../dev/full", "-exp", kind, "-checksum"});
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_EQ(full.err, "Unable to complete write\n") << kind;
    // The checksum is still printed on the console although the write failed; the exit code and
    // the error text carry the failure.
    EXPECT_NE(full.out.find("Checksum : "), std::string::npos) << kind;
  }

  // A binary result never goes to a console: that is known before the work.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string tty = ptsname(master);
  const ChildResult console = run({"1000", "../.." + tty, "-exp", "-binary"});
  // The master stays open until the run has ended, because closing it hangs up the terminal side
  // the program was given.
  close(master);
  EXPECT_EQ(console.exit_code, 1);
  EXPECT_EQ(console.err, "Unable to complete write\n");
  EXPECT_EQ(console.out.find("Computation of"), std::string::npos) << console.out;
}

// An earlier result survives a run that never gets to its output, and a
// run that does replaces all of it.
TEST_F(CalcRun, EarlierResultIsReplacedOnlyByANewOne) {
  // Far longer than the report of the 1000-digit run below, so if that run overwrote the file
  // without cutting it, some of these marks would remain at the end.
  const std::string old_text(100000, '#');
  std::ofstream(path("e.txt")) << old_text;
  // run() returns a child that has already finished, so the run to be interrupted is spawned by
  // hand, with enough digits to be still at work after a second.
  std::vector<std::string> args = {program_, "32mi", "e.txt", "-exp"};
  if (*VX_EMULATOR) args.insert(args.begin(), VX_EMULATOR);
  // The pointers refer to the strings inside args, so they are taken after the emulator has been
  // inserted, which may move those strings. The list ends with a null pointer, as posix_spawnp
  // requires.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  sleep(1);
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Killing a child that has ended but not been waited for has no effect, and its status then
  // shows a normal exit. Without this check an early end could pass for an interruption.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was interrupted";
  EXPECT_TRUE(read_file(path("e.txt")) == old_text);

  const ChildResult r = run({"1000", "e.txt", "-exp"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string text = read_file(path("e.txt"));
  EXPECT_EQ(text.find('#'), std::string::npos);
  EXPECT_EQ(digits_after(text, "e = 2."), mpfr_e_digits(1000, false));
}

// A file that cannot be examined gives -1, which no expected size equals.
long file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// What the calculator writes, the reading routines give back: the records
// and a number whose digits are e's.
TEST_F(CalcRun, BinaryResultFileReadsBack) {
  const long digits = VX_64BIT ? 100000 : 5000;
  const std::string count = std::to_string(digits);
  ASSERT_EQ(run({count, "e.bin", "-exp", "-binary"}).exit_code, 0);
  ASSERT_EQ(run({count, "s.bin", "-exp", "-binary", "-stats"}).exit_code, 0);

  std::FILE* f = std::fopen(path("e.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  BinfileRecords rec;
  // Reading the header comes first: it supplies the digit count for setting up the number layer
  // and leaves the stream where rd_read_all() goes on.
  ASSERT_EQ(binfile_read_header(f, &rec), 0);
  const std::uint64_t working = rec.header.digits;
  const Computation& job = rec.job;
  const SystemInfo& info = rec.info;
  EXPECT_EQ(working, static_cast<std::uint64_t>(digits + 1));
  EXPECT_EQ(job.kind, 1);
  EXPECT_NE(job.count, 0u);
  // The -stats file holds the records without the number: 297 bytes and the system name. The name
  // length read from e.bin serves for both files, as both were written on the same machine.
  EXPECT_EQ(file_size(path("s.bin")), 297 + info.name_len);

  // Memory has to be set up before the number parameters, and both before mp_new(); the release
  // below goes in the reverse order.
  ASSERT_NE(mem_init(0, dir_.c_str()), 0);
  mp_init_params(MP_BASE, static_cast<Index>(working) + 64, 0);
  MpNumber* x = mp_new(0);
  ASSERT_EQ(rd_read_all(f, x), 0);
  std::fclose(f);
  // The number's words are packed at 30 bits each and the total is rounded up to whole bytes: 11
  // words take 330 bits, hence 42 bytes.
  EXPECT_EQ(file_size(path("e.bin")), 337 + info.name_len + (x->len * 30 + 7) / 8);
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* mem = open_memstream(&text, &size);
  out_write_raw(mem, x, 0, digits, 0);
  // Closing the stream is what makes text and size final; the buffer then belongs to the test,
  // which copies it and frees it.
  std::fclose(mem);
  const std::string raw(text, size);
  std::free(text);
  mp_release(x);
  mp_cleanup();
  mem_shutdown();
  EXPECT_TRUE(raw == "2." + mpfr_e_digits(digits, false) + "\n");
}

#if VX_64BIT
// A million digits take the wide leaf paths and FFT products; both
// layouts hold the same digits.
TEST_F(CalcRun, EMillionDigitsInBothLayouts) {
  // The suffix mi stands for a decimal million, not 2^20: the run with 1mi must give exactly these
  // 1,000,000 digits.
  const std::string want = mpfr_e_digits(1000000, false);
  const ChildResult fancy = run({"1mi", "fancy.txt", "-exp"});
  ASSERT_EQ(fancy.exit_code, 0) << fancy.err;
  EXPECT_TRUE(digits_after(read_file(path("fancy.txt")), "e = 2.") == want);
  const ChildResult raw = run({"1mi", "raw.txt", "-exp", "-fancy:raw"});
  ASSERT_EQ(raw.exit_code, 0) << raw.err;
  const std::string text = read_file(path("raw.txt"));
  const std::size_t at = text.find("e = 2.");
  ASSERT_NE(at, std::string::npos);
  EXPECT_TRUE(text.compare(at + 6, want.size(), want) == 0);
  // The 6 is the length of "e = 2." and the 1 is the closing newline, so nothing may follow the
  // digits.
  EXPECT_EQ(text.size(), at + 6 + want.size() + 1) << "one line of digits, then the end";
}

// A directory that cannot be opened also counts as 0, so the caller must know that it exists; the
// swap test creates it first and checks that this worked.
int files_in(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    }
    closedir(d);
  }
  return n;
}

// Under the smallest memory limit the numbers live in swap files; the
// result stays the same, and no swap file outlives the run.
TEST_F(CalcRun, SwappingKeepsTheResult) {
  ASSERT_EQ(mkdir(path("swap").c_str(), 0700), 0);
  const ChildResult free_run = run({"8mi", "-exp", "-checksum", "-stats"});
  ASSERT_EQ(free_run.exit_code, 0) << free_run.err;
  const std::string want = checksum_line(free_run.out);
  // checksum_line() gives "none" when there is no checksum; without this check, runs that all lack
  // one would compare as equal.
  ASSERT_NE(want, "none") << free_run.out;
  EXPECT_EQ(free_run.out.find("Total disk space used"), std::string::npos);

  const ChildResult swapped = run({"8mi", "-exp", "-checksum", "-stats", "-mem:32m", "-swap:swap"});
  ASSERT_EQ(swapped.exit_code, 0) << swapped.err;
  EXPECT_EQ(checksum_line(swapped.out), want);
  // These two lines show that the limit did force numbers out to disk; otherwise equal checksums
  // would say nothing about swapping.
  EXPECT_NE(swapped.out.find("\nTotal disk space used : "), std::string::npos) << swapped.out;
  EXPECT_NE(swapped.out.find("\nTime spent swapping : "), std::string::npos) << swapped.out;
  EXPECT_EQ(files_in(path("swap")), 0);

  // The same limit with swapping turned off must still let the run finish with the same result,
  // and no disk use may be reported.
  const ChildResult no_swap = run({"8mi", "-exp", "-checksum", "-stats", "-mem:32m", "-noswap"});
  ASSERT_EQ(no_swap.exit_code, 0) << no_swap.err;
  EXPECT_EQ(checksum_line(no_swap.out), want);
  EXPECT_EQ(no_swap.out.find("Total disk space used"), std::string::npos) << no_swap.out;
}
#endif

}  // namespace
