// The calculator's fixed console texts: usage and help with its pager,
// notices of the options in force, and the licence.
#pragma once

#include <cstdio>

#include "calc/binfile_format.h"
#include "calc/opt_options.h"

// The usage line; with help, then the help lines, paged when both the
// stream and standard input are terminals.
void opt_print_usage(FILE* stream, int help);

// Writes the lines one after the other; when both the stream and standard
// input are terminals, a page at a time, waiting for Enter (one more
// line) or Space (the next page).
void opt_print_paged(FILE* stream, const char* const* lines, Index count);

// One line for each option in force that changes how the work runs on
// this machine.
void opt_print_notices(FILE* stream, const SystemInfo* info, const CalcOptions* opts);

// The licence text, one write per line.
void opt_print_license(FILE* stream);
