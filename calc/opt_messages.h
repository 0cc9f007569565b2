// Error codes of the calculator and the one routine that reports them.
#pragma once

#include "platform/sys_types.h"

// The codes index CALC_ERROR_TEXTS. The 32-bit build has two start-up
// checks of its own, which push the two file errors up by two.
enum : int {
  ERR_NONE = 0,
  ERR_SYNTAX,
  ERR_CONFLICT,
  ERR_BAD_OPTION,
  ERR_BAD_PARAMETER,
  ERR_BAD_ARGUMENT,
  ERR_BAD_DIGITS,
  ERR_DEST_REQUIRED,
#if !VX_64BIT
  ERR_SSE2_REQUIRED,
  ERR_WIN9X,
#endif
  ERR_DEST_CREATE,
  ERR_WRITE,
  ERR_SAVE_SETTINGS,
  ERR_TRAIN_SAVE,
  ERR_CODE_COUNT
};

extern const char* const CALC_ERROR_TEXTS[ERR_CODE_COUNT];

// Writes the code's message as one line on standard error, after
// flushing standard output so that a combined log keeps its order.
void opt_print_error(int code);

// The swap directory cannot take swap files: err is the system's reason.
void opt_print_swap_error(const char* dir, int err);

// The same for any program's message text.
void opt_print_message(const char* text);

// Follows "Unable to complete write" when the whole result could not
// reach its destination: the file that holds it, which the user moves
// into place.
void opt_print_kept_result(const char* path);
