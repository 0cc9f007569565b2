#include "platform/sys_console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

constexpr Index MIN_CONSOLE_ROWS = 25;
constexpr int MAX_INTERRUPTED_READS = 16;
constexpr int KEY_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int KEY_SIGNAL_COUNT = sizeof KEY_SIGNALS / sizeof KEY_SIGNALS[0];

struct termios g_key_saved_mode;
struct sigaction g_key_prev_actions[KEY_SIGNAL_COUNT];

// A signal that ends the process while a key is awaited would leave the
// terminal without echo: put the mode back, then let the signal act as
// it would have.
void restore_mode_and_reraise(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_key_saved_mode);
  for (int i = 0; i < KEY_SIGNAL_COUNT; ++i)
    if (KEY_SIGNALS[i] == sig) sigaction(sig, &g_key_prev_actions[i], nullptr);
  raise(sig);
}

void guard_mode(bool on) {
  struct sigaction sa {};
  sa.sa_handler = restore_mode_and_reraise;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < KEY_SIGNAL_COUNT; ++i) {
    if (on)
      sigaction(KEY_SIGNALS[i], &sa, &g_key_prev_actions[i]);
    else
      sigaction(KEY_SIGNALS[i], &g_key_prev_actions[i], nullptr);
  }
}

// End of input and errors give 0; interruptions are retried a bounded
// number of times so that a signal storm cannot keep the caller here.
int read_key() {
  for (int tries = 0; tries < MAX_INTERRUPTED_READS; ++tries) {
    unsigned char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n == 0 || errno != EINTR) return 0;
  }
  return 0;
}

}  // namespace

Index sys_console_rows() {
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return MIN_CONSOLE_ROWS;
  return ws.ws_row < MIN_CONSOLE_ROWS ? MIN_CONSOLE_ROWS : static_cast<Index>(ws.ws_row);
}

int sys_console_getkey() {
  std::fflush(stdout);
  if (tcgetattr(STDIN_FILENO, &g_key_saved_mode) != 0) return 0;
  struct termios raw = g_key_saved_mode;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  guard_mode(true);
  int key = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    key = read_key();
    tcsetattr(STDIN_FILENO, TCSANOW, &g_key_saved_mode);
  }
  guard_mode(false);
  return key;
}
