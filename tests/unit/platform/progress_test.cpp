/*
 * Checks the exact bytes that the progress line writes to standard output. capture points
 * descriptor 1 at a pseudo-terminal or a file while a test runs progress_begin, progress_update
 * and progress_end, then gives back the bytes; other results are stored in outer variables and
 * asserted after it returns. On a terminal the line is redrawn with backspaces; on a file or in a
 * silent phase those calls show nothing and just measure time. The last test checks the terminal
 * queries themselves.
 */
#include "platform/progress.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cfenv>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>

#include "platform/ui_tty.h"

namespace {

enum class Out { TERMINAL, FILE };

// Runs body with standard output on a raw pseudo-terminal (or a file) and
// returns every byte it wrote there. Assertions belong after the call:
// while it runs, standard output is not the test's.
std::string capture(Out where, const std::function<void()>& body) {
  int master = -1, slave = -1;
  // An array, not a pointer to the literal, because mkstemp writes the chosen name into it.
  char path[] = "/tmp/vxprogressXXXXXX";
  if (where == Out::TERMINAL) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "<no pty>";
    termios mode;
    tcgetattr(slave, &mode);
    // Raw mode stops the terminal from turning a newline into carriage return and newline, so the
    // bytes read are those written.
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
  } else {
    slave = mkstemp(path);
    unlink(path);
  }
  // Text buffered earlier must go to the old output and the body's text to the new one, hence a
  // flush before each switch.
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(slave, STDOUT_FILENO);
  body();
  std::fflush(stdout);
  // This also drops descriptor 1's hold on the slave side, so that closing slave below is the last
  // close and the master's read can end.
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string bytes;
  char chunk[4096];
  ssize_t n;
  if (where == Out::TERMINAL) {
    // The terminal layer hands bytes to the master side asynchronously:
    // with the slave closed, a blocking read drains all of them and then
    // fails, whatever the load on the machine.
    close(slave);
    while ((n = read(master, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
    close(master);
  } else {
    lseek(slave, 0, SEEK_SET);
    while ((n = read(slave, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
    close(slave);
  }
  return bytes;
}

std::string seconds_tail(double ms) {
  char text[64];
  std::snprintf(text, sizeof text, "time : %.2f\n", ms / 1000);
  return text;
}

TEST(ProgressLine, SeriesPhaseFromZeroToItsEnd) {
  Progress p;
  double elapsed = 0;
  std::string bytes = capture(Out::TERMINAL, [&] {
    progress_begin(&p, PROGRESS_SERIES, 0, 0, 200);
    // With a total of 200, two counts share a percentage, which is printed once. Nothing new is
    // shown from 200 on, so 99% stays last.
    for (std::uint64_t v = 0; v <= 250; ++v) progress_update(&p, PROGRESS_SET_COUNT, v);
    elapsed = progress_end(&p, PROGRESS_SHOW_TIME);
  });
  std::string expected = "\rComputing series, 0%";
  // Up to pct 10 the text being replaced is one digit and a percent sign, two backspaces; from 11
  // on it is three.
  for (int pct = 1; pct < 100; ++pct)
    expected += (pct <= 10 ? "\b\b" : "\b\b\b") + std::to_string(pct) + "%";
  // Ending blanks out the three characters of 99% before the time is printed.
  expected += "\b \b\b \b\b \b" + seconds_tail(elapsed);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(p.last_percent, 99);
}

TEST(ProgressLine, ErasersAndTails) {
  const struct {
    std::uint64_t last_value;  // of a total of 100; 100 shows no percentage
    unsigned flags;
    const char* expected;
  } cases[] = {
      {9, PROGRESS_SHOW_DONE,
       "0%\b\b1%\b\b2%\b\b3%\b\b4%\b\b5%\b\b6%\b\b7%\b\b8%\b\b9%\b \b\b \bdone\n"},
      {0, PROGRESS_SHOW_DONE | PROGRESS_SHOW_NEWLINE, "0%\b \b\b \bdone\n"},
      {100, PROGRESS_SHOW_NEWLINE, "\n"},
      {100, 0, ""},
  };
  for (const auto& c : cases) {
    std::string bytes = capture(Out::TERMINAL, [&] {
      Progress p;
      progress_begin(&p, PROGRESS_COMPUTING, 0, 0, 100);
      // For 100 the loop starts at 100, so no lower percentage has been shown and there is nothing
      // to erase.
      for (std::uint64_t v = c.last_value == 100 ? 100 : 0; v <= c.last_value; ++v)
        progress_update(&p, PROGRESS_SET_COUNT, v);
      progress_end(&p, c.flags);
    });
    EXPECT_EQ(bytes, std::string("\rComputing, ") + c.expected) << c.last_value << " " << c.flags;
  }
}

TEST(ProgressLine, FirstTailFlagWins) {
  double elapsed = 0;
  std::string bytes = capture(Out::TERMINAL, [&] {
    Progress p;
    progress_begin(&p, PROGRESS_FINAL_VALUE, 0, 0, 0);
    // Time wins over done and over the plain newline, whatever else is set.
    elapsed = progress_end(&p, PROGRESS_SHOW_TIME | PROGRESS_SHOW_DONE | PROGRESS_SHOW_NEWLINE);
  });
  EXPECT_EQ(bytes, "\rComputing final value, " + seconds_tail(elapsed));
}

TEST(ProgressLine, PhaseTextsAndOrdinals) {
  // The ordinal is padded to the digits of max, as in 7 of 12, which gets an extra blank. Suffixes
  // go by the last two digits: 21st, but 11th and 111th.
  const struct {
    std::uint64_t phase, ordinal, max;
    const char* expected;
  } cases[] = {
      {PROGRESS_INITIALIZING, 0, 0, "\rInitializing, "},
      {PROGRESS_TERM, 1, 1, "\rComputing 1st term, "},
      {PROGRESS_TERM, 2, 4, "\rComputing 2nd term, "},
      {PROGRESS_TRAINING, 3, 3, "\rStarting 3rd training phase, "},
      {PROGRESS_ITERATION, 4, 9, "\rStarting 4th iteration, "},
      {PROGRESS_ITERATION, 7, 12, "\rStarting 7th  iteration, "},
      {PROGRESS_ITERATION, 11, 12, "\rStarting 11th iteration, "},
      {PROGRESS_ITERATION, 12, 12, "\rStarting 12th iteration, "},
      {PROGRESS_ITERATION, 13, 20, "\rStarting 13th iteration, "},
      {PROGRESS_ITERATION, 21, 30, "\rStarting 21st iteration, "},
      {PROGRESS_ITERATION, 22, 30, "\rStarting 22nd iteration, "},
      {PROGRESS_ITERATION, 111, 200, "\rStarting 111th iteration, "},
      {PROGRESS_ITERATION, 123, 200, "\rStarting 123rd iteration, "},
  };
  for (const auto& c : cases) {
    std::string bytes = capture(Out::TERMINAL, [&] {
      Progress p;
      progress_begin(&p, c.phase, c.ordinal, c.max, 0);
    });
    EXPECT_EQ(bytes, c.expected) << c.ordinal;
  }
}

TEST(ProgressLine, IterationsReprintTheirOrdinalAndLapTime) {
  std::string bytes = capture(Out::TERMINAL, [] {
    Progress p;
    progress_begin(&p, PROGRESS_ITERATION, 1, 10, 0);
    for (std::uint64_t k = 1; k <= 10; ++k) {
      // For k = 1 the ordinal is already on the line from progress_begin, so no second copy is
      // expected.
      progress_update(&p, PROGRESS_SET_ORDINAL, k);
      progress_update(&p, PROGRESS_SHOW_TIME, 0);
    }
    progress_update(&p, 0, 0);
    progress_end(&p, 0);
  });
  std::string line = "time : [0-9]+\\.[0-9]{2}\n";
  std::string pattern = "\rStarting 1st  iteration, " + line;
  for (const char* n : {"2nd ", "3rd ", "4th ", "5th ", "6th ", "7th ", "8th ", "9th ", "10th"})
    pattern += std::string("\rStarting ") + n + " iteration, " + line;
  EXPECT_TRUE(std::regex_match(bytes, std::regex(pattern))) << bytes;
}

TEST(ProgressLine, InactiveIsOnlyAStopwatch) {
  Progress shown, silent;
  double ms_file = -1, ms_silent = -1;
  std::string to_file = capture(Out::FILE, [&] {
    progress_begin(&shown, PROGRESS_SERIES, 2, 3, 10);
    for (std::uint64_t v = 0; v < 10; ++v) progress_update(&shown, PROGRESS_SET_COUNT, v);
    progress_update(&shown, PROGRESS_SHOW_TIME, 0);
    usleep(20000);
    ms_file = progress_end(&shown, PROGRESS_SHOW_TIME);
  });
  std::string on_tty = capture(Out::TERMINAL, [&] {
    progress_begin(&silent, PROGRESS_SILENT, 1, 1, 10);
    progress_update(&silent, PROGRESS_SET_COUNT, 5);
    usleep(20000);
    ms_silent = progress_end(&silent, PROGRESS_SHOW_DONE);
  });
  EXPECT_EQ(to_file, "");
  EXPECT_EQ(on_tty, "");
  EXPECT_GE(ms_file, 20.0);
  EXPECT_GE(ms_silent, 20.0);
  EXPECT_EQ(shown.active, 0u);
  // Asking for the time while inactive does not start a new lap.
  EXPECT_EQ(shown.lap_ms, shown.start_ms);
}

TEST(ProgressLine, SecondsRoundToNearestUnderTowardZero) {
  Progress p{};
  p.ticks = 1000;
  std::string bytes = capture(Out::FILE, [&] {
    int mode = std::fegetround();
    std::fesetround(FE_TOWARDZERO);
    // glibc's printf follows the rounding mode, so 1.999999 s cut toward zero would print as 1.99.
    // The old mode is put back before capture goes on.
    progress_tail(&p, PROGRESS_SHOW_TIME, 1999.999);
    progress_tail(&p, PROGRESS_SHOW_TIME, 3270);
    progress_tail(&p, PROGRESS_SHOW_TIME, 0.004);
    std::fesetround(mode);
  });
  EXPECT_EQ(bytes, "time : 2.00\ntime : 3.27\ntime : 0.00\n");
}

TEST(TerminalTests, ConsoleFileAndStandardOutput) {
  int tty_stdout = -1, file_stdout = -1, redirected_stdout = -1;
  std::string on_tty = capture(Out::TERMINAL, [&] {
    tty_stdout = ui_stdout_is_tty();
    ui_newline_if_tty();
  });
  std::string on_file = capture(Out::FILE, [&] {
    file_stdout = ui_stdout_is_tty();
    redirected_stdout = ui_is_redirected_file(stdout);
    // Prints nothing on a file, so the single newline expected comes from ui_newline.
    ui_newline_if_tty();
    ui_newline(stdout);
  });
  EXPECT_EQ(tty_stdout, 1);
  EXPECT_EQ(on_tty, "\n");
  EXPECT_EQ(file_stdout, 0);
  // Standard output isn't reported as a redirected file even while it is on one; the temporary
  // file below is.
  EXPECT_EQ(redirected_stdout, 0);
  EXPECT_EQ(on_file, "\n");

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ui_is_tty(file), 0);
  EXPECT_EQ(ui_is_redirected_file(file), 1);
  std::fclose(file);
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // The stream takes over slave, and fclose closes it; master is left to close here.
  std::FILE* console = fdopen(slave, "w");
  EXPECT_EQ(ui_is_tty(console), 1);
  EXPECT_EQ(ui_is_redirected_file(console), 0);
  std::fclose(console);
  close(master);
}

}  // namespace
