// The reader's console texts: messages, usage and help, banner, the lines
// for a transformed value, and notes meant for the console only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "calc/binfile_format.h"
#include "platform/sys_types.h"

// The codes index RD_ERROR_TEXTS. The 32-bit build has two start-up checks
// of its own, which push the file errors up by two, and one more refusal.
enum : int {
  RD_ERR_NONE = 0,
  RD_ERR_SYNTAX,
  RD_ERR_CONFLICT,
  RD_ERR_BAD_OPTION,
  RD_ERR_BAD_PARAMETER,
  RD_ERR_TOO_MANY_RANGES,
  RD_ERR_DEST_REQUIRED,
#if !VX_64BIT
  RD_ERR_SSE2_REQUIRED,
  RD_ERR_WIN9X,
#endif
  RD_ERR_OPEN_SOURCE,
  RD_ERR_FORMAT,
  RD_ERR_NEWER,
  RD_ERR_OLDER,
  RD_ERR_CHECKSUM,
  RD_ERR_READ,
  RD_ERR_DEST_CREATE,
  RD_ERR_WRITE,
#if !VX_64BIT
  RD_ERR_TOO_BIG,
#endif
  RD_ERR_ZERO_INVERSE,
  RD_ERR_UNDETERMINED,
  RD_ERR_CODE_COUNT
};

extern const char* const RD_ERROR_TEXTS[RD_ERR_CODE_COUNT];

constexpr int RD_HELP_LINE_COUNT = 26;
extern const char* const RD_HELP_LINES[RD_HELP_LINE_COUNT];

// The code's message as one line on standard error.
void rd_print_error(int code);

// The usage line; with help, then the help lines through the pager.
void rd_print_usage(std::FILE* stream, int help);

void rd_print_banner(std::FILE* stream);

// On standard error, after everything written so far: a listing of a
// transformed value shows fewer digits than the computation's, and why.
void rd_print_cut_notice(std::int64_t listed, std::int64_t requested, const char* name);

// A note for the person at the console: written on standard output only
// when that is a terminal, so that it never lands in a redirected listing.
void rd_console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The computation line (name under the applied transforms) and the time of
// the transforms, selected by REPORT_COMPUTATION, REPORT_TOTAL_TIME and
// REPORT_NEWLINE; other flags are ignored.
void rd_print_transform_report(std::FILE* stream, const Computation* job,
                               const TransformRecord* transform, std::uint32_t flags);
