/*
 * Holds the message texts and prints each report as one line on standard error. opt_print_error
 * looks up the text and leaves the writing to opt_print_message, while the other two format their
 * own line.
 */
#include "calc/opt_messages.h"

#include <cstdio>
#include <cstring>

// The order and the VX_64BIT condition must match the enum, or codes pick the wrong text.
const char* const CALC_ERROR_TEXTS[ERR_CODE_COUNT] = {
    "No error",
    "Syntax error",
    "Conflicting options",
    "Invalid option",
    "Invalid parameter",
    "Invalid argument",
    "Invalid digits",
    "Destination file name required",
#if !VX_64BIT
    "SSE2 floating point support required",
    "Windows Me/98/95 is not supported",
#endif
    "Unable to create destination file",
    "Unable to complete write",
    "Unable to save options as default values",
    "Unable to save training data",
};

// The code is not range-checked and must be below ERR_CODE_COUNT.
void opt_print_error(int code) { opt_print_message(CALC_ERROR_TEXTS[code]); }

void opt_print_message(const char* text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
}

void opt_print_swap_error(const char* dir, int err) {
  std::fflush(stdout);
  std::fprintf(stderr, "Unable to create swap files in %s (%s)\n", dir[0] ? dir : ".",
               std::strerror(err));
  std::fflush(stderr);
}

void opt_print_kept_result(const char* path) {
  std::fflush(stdout);
  std::fprintf(stderr, "The complete result is kept in %s\n", path);
  std::fflush(stderr);
}
