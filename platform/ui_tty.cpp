/*
 * Classifies streams by asking isatty about their descriptor, and ends lines with a flush.
 */
#include "platform/ui_tty.h"

#include <unistd.h>

int ui_is_tty(std::FILE* stream) { return stream && isatty(fileno(stream)) ? 1 : 0; }

int ui_stdout_is_tty() { return ui_is_tty(stdout); }

// A null stream gives 1 here, since ui_is_tty returns 0 for it.
int ui_is_redirected_file(std::FILE* stream) {
  return stream != stdout && !ui_is_tty(stream) ? 1 : 0;
}

void ui_newline(std::FILE* stream) {
  std::fputc('\n', stream);
  std::fflush(stream);
}

void ui_newline_if_tty() {
  if (ui_stdout_is_tty()) ui_newline(stdout);
}
