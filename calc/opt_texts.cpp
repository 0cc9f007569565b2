/*
 * Holds the fixed texts as arrays of complete lines and writes them to a stream chosen by the
 * caller. Help goes through a pager that counts lines against the terminal height and stops for a
 * key after each full page; the licence and the notices are written straight through. The pager
 * keeps its state in two local numbers, the height and the lines shown, and a height of 0 turns
 * pausing off.
 */
#include "calc/opt_texts.h"

#include "platform/sys_console.h"
#include "platform/sys_cpu.h"
#include "platform/ui_tty.h"

namespace {

const char USAGE_LINE[] = "usage: vxn digits[k|m|g] [destfile] [options|-h]\n";

// The size must match the number of lines: a spare entry would be a null pointer, and the pager
// hands each entry to fputs.
const char* const HELP_LINES[36] = {
    "\n",
    "                               -OPTIONS-\n",
    "\n",
    "         -PI COMPUTATION-                     -OTHER CONSTANTS-\n",
    " -agm[1|2|3]  AGM methods (1,2,3)     -catalan      Catalan's constant\n",
    " -borwein     Borweins' quartic       -exp          natural log base, e\n",
    " -chudnovsky  Chudnovskys' method     -gamma        Euler's constant\n",
    " -ramanujan   Ramanujan's method      -ln2/ln10     natural log of 2 and 10\n",
    " -machin      Machin's arctan formula -phi          golden mean\n",
    " -stormer     Stormer arctan formula  -sqrt2 -2     Pythagoras' constant\n",
    "                                      -zeta3        Apery's constant\n",
    "\n",
    "                            -OUTPUT FORMAT-\n",
    " -fancy:dpc,dpr,   dpc - digits per column [default=10]\n",
    "        dpb,bs,dc, dpr - digits per row    [default=50]\n",
    "        fl         dpb - digits per block  [default=500]\n",
    "                   bs  - block spacing     [default=1]\n",
    "                   dc  - digit counting (none,row,block) [default=row]\n",
    "                   fl  - flags (noindent,indent) [default=noindent]\n",
    "\n",
    "                             -COMPUTATION-\n",
    " -formula[n]  use alternate formula (1-n) for computation\n",
    " -inverse     compute multiplicative inverse\n",
    "\n",
    "                          -MEMORY MANAGEMENT-\n",
    " -mem:size    set upper memory limit (affects performance)\n",
    " -swap:path   specify the location of swap files\n",
    " -noswap      disable swap file creation\n",
    "\n",
    "                            -MISCELLANEOUS-\n",
    " -train       train program for optimal performance\n",
    " -binary      compress output and create binary file\n",
    " -stats       output computation statistics only (suppress digit data)\n",
    " -checksum    include checksum of computation result\n",
    " -save        save options as default values\n",
    " -license     display software license information\n",
};

const char PAGER_PROMPT[] = "-- More -- ";
// Returns to the start of the line, covers the 11 characters of the prompt with blanks and returns
// again, so that the next line starts in column one. A longer prompt needs more blanks here.
const char PAGER_ERASER[] = "\r           \r";

const char* const LICENSE_LINES[14] = {
    "Copyright (c) 2026 The vxn developers\n",
    "\n",
    "Permission is hereby granted, free of charge, to any person obtaining a copy\n",
    "of this software and associated documentation files (the \"Software\"), to deal\n",
    "in the Software without restriction, including without limitation the rights\n",
    "to use, copy, modify, merge, publish, distribute, sublicense, and/or sell\n",
    "copies of the Software, provided that the above copyright notice and this\n",
    "permission notice are included in all copies or substantial portions of the\n",
    "Software.\n",
    "\n",
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR\n",
    "IMPLIED. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY\n",
    "CLAIM, DAMAGES OR OTHER LIABILITY ARISING FROM, OUT OF OR IN CONNECTION WITH\n",
    "THE SOFTWARE OR ITS USE.\n",
};

// Waits for Enter or Space and returns the line count that the next page
// starts from; 0 from the key reader means no key will ever come, so the
// pager gives up and writes the rest at once (-1).
Index wait_for_page_key(FILE* stream, Index height) {
  std::fputs(PAGER_PROMPT, stream);
  // The prompt has no line end, so a line-buffered terminal might not show it before the wait
  // without this flush.
  std::fflush(stream);
  for (;;) {
    // Keys other than Enter (13), Space (32) and 0 are ignored and the wait goes on.
    int key = sys_console_getkey();
    if (key == 13 || key == 32 || key == 0) {
      std::fputs(PAGER_ERASER, stream);
      if (key == 0) return -1;
      // The caller adds one per line and stops at height. With 24 rows, Enter returns 23, so one
      // line brings the prompt back; Space returns 0, so 24 lines follow.
      return key == 13 ? height - 1 : 0;
    }
  }
}

// Returns 0, meaning no pauses, unless the stream can show the prompt and standard input can
// supply the key. Redirecting either one therefore gives plain output that does not wait.
Index page_height(FILE* stream) {
  if (!ui_is_tty(stream) || !ui_is_tty(stdin)) return 0;
  return sys_console_rows();
}

}  // namespace

void opt_print_paged(FILE* stream, const char* const* lines, Index count) {
  Index height = page_height(stream);
  Index shown = 0;
  for (Index i = 0; i < count; ++i) {
    std::fputs(lines[i], stream);
    // The count advances only while paging is on, because the height is tested first.
    if (height > 0 && ++shown == height) {
      shown = wait_for_page_key(stream, height);
      // Clearing the height ends paging for good; the -1 left in shown is then not looked at
      // again.
      if (shown < 0) height = 0;
    }
  }
  std::fflush(stream);
}

void opt_print_usage(FILE* stream, int help) {
  std::fputs(USAGE_LINE, stream);
  if (help) opt_print_paged(stream, HELP_LINES, sizeof HELP_LINES / sizeof HELP_LINES[0]);
}

// A notice appears when its option has an effect: switching off SSE3 or threads is not reported on
// a machine without SSE3 or with a single processor.
void opt_print_notices(FILE* stream, const SystemInfo* info, const CalcOptions* opts) {
  if ((info->features & CPU_FEATURE_SSE3) && opts->no_sse3)
    std::fputs("o SSE3 floating point disabled\n", stream);
  if (info->processors > 1 && opts->no_mt) std::fputs("o Multithreading disabled\n", stream);
  if (opts->no_cache) std::fputs("o FFT caching disabled\n", stream);
  if (opts->no_swap) std::fputs("o Swap file creation disabled\n", stream);
  // Stats and binary concern the digits of a result, so without a digit count they are passed over
  // in silence, here and below.
  if (opts->digits && opts->stats) std::fputs("o Digit data suppressed\n", stream);
  if (opts->train) std::fputs("o Application training enabled\n", stream);
  if (opts->save) std::fputs("o Saving options as default values\n", stream);
  if (opts->digits && opts->binary) std::fputs("o Writing compressed binary file\n", stream);
}

void opt_print_license(FILE* stream) {
  for (const char* line : LICENSE_LINES) std::fputs(line, stream);
}
