/*
 * Holds the reader's message and help tables and writes them, along with its notes and its report
 * on transforms. Messages are looked up by code, and help goes through the calculator's pager. The
 * notice about a cut listing goes to standard error, while console notes reach standard output
 * only on a terminal. The transform report works on a copy of the job record, so the caller's
 * record stays as it was read.
 */
#include "reader/rd_texts.h"

#include <cstdarg>

#include "calc/opt_messages.h"
#include "calc/opt_texts.h"
#include "calc/report.h"
#include "calc/ui_banner.h"
#include "calc/util_format.h"
#include "platform/ui_tty.h"

#if VX_64BIT
#define VX_READER_NAME "vxr64"
#else
#define VX_READER_NAME "vxr"
#endif

namespace {

const char USAGE_LINE[] = "usage: vxr sourcefile [destfile] [options|-h]\n";
constexpr int CONSOLE_LINE_SIZE = 512;

}  // namespace

// Entries are matched to the codes by position alone, so order and #if blocks must follow the
// enum. RD_ERR_OPEN_SOURCE, for example, is 7 in the 64-bit build and 9 in the 32-bit one. The
// compiler rejects a surplus text, but a forgotten one shifts those after it and leaves a null
// pointer at the end.
const char* const RD_ERROR_TEXTS[RD_ERR_CODE_COUNT] = {
    "No error",
    "Syntax error",
    "Conflicting options",
    "Invalid option",
    "Invalid parameter",
    "Too many range specifications",
    "Destination file name required",
#if !VX_64BIT
    "SSE2 floating point support required",
    "Windows Me/98/95 is not supported",
#endif
    "Unable to open source file",
    "Source file format not recognized",
    "Newer version of VXR required",
    "Binary format is below version 4.x",
    "Checksum error",
    "Unable to complete read",
    "Unable to create destination file",
    "Unable to complete write",
#if !VX_64BIT
    "Binary file is too big to process",
#endif
    "Zero has no inverse",
    "The stored digits do not determine the transformed value",
};

const char* const RD_HELP_LINES[RD_HELP_LINE_COUNT] = {
    "\n",
    " options:\n",
    "\n",
    " -stats            output computation statistics only\n",
    " -nostats          output digit data only\n",
    "\n",
    " -range:start-end  output a range of digits\n",
    "                    start - start of range (1-)\n",
    "                    end - end of range (1-)\n",
    " -skip:count,step  skip over output\n",
    "                    count - output [count] digits\n",
    "                    step - every [step] digits\n",
    "\n",
    " -fancy:dpc,dpr,   customize output format\n",
    "        dpb,bs,dc,  dpc - digits per column\n",
    "        fl          dpr - digits per row\n",
    "                    dpb - digits per block\n",
    "                    bs  - block spacing\n",
    "                    dc  - digit counting (none,row,block)\n",
    "                    fl  - flags (noindent,indent)\n",
    "\n",
    " -inverse          compute multiplicative inverse\n",
    " -square           compute square\n",
    "\n",
    " -binary           create binary output file\n",
    " -license          display software license information\n",
};

// The code is used as an index without a check, so it must lie from 0 to RD_ERR_CODE_COUNT - 1.
void rd_print_error(int code) { opt_print_message(RD_ERROR_TEXTS[code]); }

void rd_print_usage(std::FILE* stream, int help) {
  std::fputs(USAGE_LINE, stream);
  if (help) opt_print_paged(stream, RD_HELP_LINES, RD_HELP_LINE_COUNT);
}

void rd_print_banner(std::FILE* stream) {
  ui_print_program_banner(stream, VX_READER_NAME, "binary result file reader");
}

void rd_print_cut_notice(std::int64_t listed, std::int64_t requested, const char* name) {
  // Standard output may still hold buffered listing text, which would otherwise appear after this
  // notice.
  std::fflush(stdout);
  // Both numbers are formatted before the one fprintf call prints them, so each needs its own
  // buffer.
  char shown[UTIL_GROUPED_SIZE];
  char asked[UTIL_GROUPED_SIZE];
  std::fprintf(stderr, "Listing %s of %s digits of %s: the stored digits determine no more\n",
               util_format_grouped(listed, shown), util_format_grouped(requested, asked), name);
}

void rd_console_printf(const char* format, ...) {
  if (!ui_stdout_is_tty()) return;
  char line[CONSOLE_LINE_SIZE];
  va_list args;
  va_start(args, format);
  // A note longer than 511 characters is cut there, its final newline included.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fputs(line, stdout);
  std::fflush(stdout);
}

// The statistics report's own lines, over a job record that describes the
// transforms: the value's name under them and their time.
void rd_print_transform_report(std::FILE* stream, const Computation* job,
                               const TransformRecord* transform, std::uint32_t flags) {
  Computation t = *job;
  // A transform applied to a value that already had it cancels out: flags 5 with applied 1 give 4.
  t.flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(job->flags) ^ transform->applied);
  t.total_time = transform->time;
  t.ticks = transform->ticks;
  report_print_stats(stream, &t, flags & (REPORT_COMPUTATION | REPORT_TOTAL_TIME | REPORT_NEWLINE));
}
