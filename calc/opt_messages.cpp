#include "calc/opt_messages.h"

#include <cstdio>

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
};

void opt_print_error(int code) { opt_print_message(CALC_ERROR_TEXTS[code]); }

void opt_print_message(const char* text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
}
