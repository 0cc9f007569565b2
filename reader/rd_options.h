// The reader's option record and its command line.
#pragma once

#include "calc/opt_options.h"
#include "platform/sys_types.h"
#include "reader/rd_range_list.h"

// What to list.
enum : Index {
  RD_MODE_ALL = -1,
  RD_MODE_RANGES = 0,
  RD_MODE_SKIP = 1,
};

struct ReaderOptions {
  Index mode;
  UIndex memory;      // bytes, 0: the memory manager's default
  UIndex transforms;  // FLAG_INVERSE, FLAG_SQUARE
  UIndex no_swap;
  UIndex no_sse3;  // accepted; the reader always uses the SSE2 kernels
  UIndex nostats;
  UIndex stats;
  UIndex binary;
  UIndex license;
  UIndex help;
  const char* swap_path;   // points into the argument
  const char* fancy_text;  // kept to be applied over the file's own layout
  const char* source;
  const char* destination;
  Index skip_count;
  Index skip_step;
  RangeList ranges;
  FancyLayout layout;
};

// Option words in the order in which prefixes resolve.
extern const char RD_OPTION_NAMES[];

// The record as it stands before any argument.
ReaderOptions rd_default_options();

// Applies the arguments from argv[1] on; returns the first error code
// (RD_ERR_), or RD_ERR_NONE.
int rd_parse_command_line(ReaderOptions* opts, int argc, char** argv);
