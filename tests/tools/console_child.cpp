// Reads one key or tells the console rows, reporting on standard error so
// that tests can give it a terminal as standard input and output.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/sys_console.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "rows") == 0) {
    std::fprintf(stderr, "rows=%" PRIdIDX "\n", sys_console_rows());
    return 0;
  }
  int key = sys_console_getkey();
  struct termios mode;
  if (tcgetattr(STDIN_FILENO, &mode) == 0)
    std::fprintf(stderr, "key=%d canon=%d echo=%d icrnl=%d\n", key, (mode.c_lflag & ICANON) != 0,
                 (mode.c_lflag & ECHO) != 0, (mode.c_iflag & ICRNL) != 0);
  else
    std::fprintf(stderr, "key=%d\n", key);
  return 0;
}
