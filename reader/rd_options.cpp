/*
 * Turns the command line into a ReaderOptions record. An argument is either an option word or a
 * path; an option is matched by name, and the index of the match picks a handler. Handlers share
 * one cursor into the argument and move it past what they consume, so whatever is left afterwards
 * is a syntax error. Conflicts are judged against what earlier arguments already set in the
 * record. The first error ends the parse and leaves the record partly filled.
 */
#include "reader/rd_options.h"

#include <cstring>
#include <limits>

#include "reader/rd_texts.h"

// The position of a word here is its OPT_ value below, so both lists must change together. The
// closing \0 and the literal's own terminator leave an empty name at the end.
const char RD_OPTION_NAMES[] =
    "inverse\0square\0stats\0nostats\0range\0skip\0fancy\0memory\0noswap\0nosse\0"
    "swappath\0binary\0license\0help\0?\0";

namespace {

enum : Index {
  OPT_INVERSE,
  OPT_SQUARE,
  OPT_STATS,
  OPT_NOSTATS,
  OPT_RANGE,
  OPT_SKIP,
  OPT_FANCY,
  OPT_MEMORY,
  OPT_NOSWAP,
  OPT_NOSSE,
  OPT_SWAPPATH,
  OPT_BINARY,
  OPT_LICENSE,
  OPT_HELP,
  OPT_QUESTION,
};

// Digits are parsed unsigned, but positions are signed: a value above this would turn negative in
// the cast.
constexpr UIndex INDEX_LIMIT = static_cast<UIndex>(std::numeric_limits<Index>::max());

// A decimal number that must fit a position or count of this build;
// false when it does not (it is never allowed to wrap into a small one).
bool parse_position(const char** p, Index* value) {
  bool overflow = false;
  const UIndex v = opt_parse_uint(*p, p, &overflow);
  if (overflow || v > INDEX_LIMIT) return false;
  *value = static_cast<Index>(v);
  return true;
}

// Flags accumulate, so inverse and square can be combined and a repeat changes nothing.
int add_transform(ReaderOptions* opts, UIndex flag) {
  if (opts->stats) return RD_ERR_CONFLICT;
  opts->transforms |= flag;
  return RD_ERR_NONE;
}

// "a-b", "-b", "a-", "-" or "a"; *p moves past it.
int parse_range_item(const char** p, DigitRange* range) {
  Index start = 1;
  if (**p != '-' && (!parse_position(p, &start) || start < 1)) return RD_ERR_BAD_PARAMETER;
  // Starting from the same value makes a lone "5" the range 5 to 5; for "-b" the start stays 1.
  std::int64_t end = start;
  if (**p == '-') {
    ++*p;
    Index typed = 0;
    if (**p == '\0' || **p == ',') {
      end = RANGE_TO_END;
    } else if (parse_position(p, &typed)) {
      end = typed;
    } else {
      return RD_ERR_BAD_PARAMETER;
    }
  }
  // Refuses "9-5", and also "-0", which arrives as 1 to 0. An open range passes only because
  // RANGE_TO_END is not below the start.
  if (end < start) return RD_ERR_BAD_PARAMETER;
  range->start = start;
  range->end = end;
  return RD_ERR_NONE;
}

int apply_range(ReaderOptions* opts, const char** p) {
  if (opts->mode == RD_MODE_SKIP || opts->binary) return RD_ERR_CONFLICT;
  if (**p != ':') return RD_ERR_SYNTAX;
  opts->mode = RD_MODE_RANGES;
  do {
    // Steps over the ':' on the first pass and over a ',' on later ones. A repeated range option
    // appends to the same list.
    ++*p;
    DigitRange range;
    const int err = parse_range_item(p, &range);
    if (err != RD_ERR_NONE) return err;
    // Tested before the store, so the count never passes the end of entries.
    if (opts->ranges.count >= MAX_RANGES) return RD_ERR_TOO_MANY_RANGES;
    opts->ranges.entries[opts->ranges.count++] = range;
  } while (**p == ',');
  return RD_ERR_NONE;
}

int apply_skip(ReaderOptions* opts, const char** p) {
  if (opts->mode != RD_MODE_ALL || opts->binary) return RD_ERR_CONFLICT;
  if (**p != ':') return RD_ERR_SYNTAX;
  ++*p;
  Index count = 0;
  Index step = 0;
  if (!parse_position(p, &count)) return RD_ERR_BAD_PARAMETER;
  if (**p != ',') return RD_ERR_SYNTAX;
  ++*p;
  if (!parse_position(p, &step)) return RD_ERR_BAD_PARAMETER;
  // A step below the count would make the groups overlap; an equal step lists without gaps. The
  // record is changed only after this test, and a second skip is then refused because the mode is
  // no longer RD_MODE_ALL.
  if (count < 1 || step < count) return RD_ERR_BAD_PARAMETER;
  opts->mode = RD_MODE_SKIP;
  opts->skip_count = count;
  opts->skip_step = step;
  return RD_ERR_NONE;
}

// Parsed now only to check it: it is applied later over the layout that
// the source file records.
int apply_fancy(ReaderOptions* opts, const char** p) {
  if (**p != ':') return RD_ERR_SYNTAX;
  ++*p;
  // Saved before the parse moves the cursor. It points into the argument, which must outlive the
  // record.
  opts->fancy_text = *p;
  return opt_parse_fancy(&opts->layout, *p, p) < 0 ? RD_ERR_BAD_PARAMETER : RD_ERR_NONE;
}

int apply_memory(ReaderOptions* opts, const char** p) {
  if (**p != ':') return RD_ERR_SYNTAX;
  bool overflow = false;
  opts->memory = opt_parse_count(*p + 1, p, &overflow);
  return overflow ? RD_ERR_BAD_PARAMETER : RD_ERR_NONE;
}

int apply_swap_path(ReaderOptions* opts, const char** p) {
  if (**p != ':') return RD_ERR_SYNTAX;
  const char* path = *p + 1;
  if (static_cast<Index>(std::strlen(path)) > MAX_PATH_CHARS) return RD_ERR_BAD_PARAMETER;
  // The path takes the whole rest of the argument, commas and colons included, so the cursor goes
  // to the terminator to satisfy parse_option.
  opts->swap_path = path;
  *p = path + std::strlen(path);
  return RD_ERR_NONE;
}

int apply_option(ReaderOptions* opts, Index option, const char** p) {
  switch (option) {
    case OPT_INVERSE:
      return add_transform(opts, FLAG_INVERSE);
    case OPT_SQUARE:
      return add_transform(opts, FLAG_SQUARE);
    case OPT_STATS:
      if (opts->nostats || opts->transforms) return RD_ERR_CONFLICT;
      opts->stats = 1;
      return RD_ERR_NONE;
    case OPT_NOSTATS:
      if (opts->stats || opts->binary) return RD_ERR_CONFLICT;
      opts->nostats = 1;
      return RD_ERR_NONE;
    case OPT_RANGE:
      return apply_range(opts, p);
    case OPT_SKIP:
      return apply_skip(opts, p);
    case OPT_FANCY:
      return apply_fancy(opts, p);
    case OPT_MEMORY:
      return apply_memory(opts, p);
    case OPT_NOSWAP:
      opts->no_swap = 1;
      return RD_ERR_NONE;
    case OPT_NOSSE:
      // The number must follow the name directly, as in "nosse3"; any other value is refused as an
      // unknown option.
      if (opt_parse_uint(*p, p) != 3) return RD_ERR_BAD_OPTION;
      opts->no_sse3 = 1;
      return RD_ERR_NONE;
    case OPT_SWAPPATH:
      return apply_swap_path(opts, p);
    case OPT_BINARY:
      // apply_range and apply_skip test binary in turn, so the clash is found in either order.
      if (opts->mode != RD_MODE_ALL) return RD_ERR_CONFLICT;
      opts->binary = 1;
      return RD_ERR_NONE;
    case OPT_LICENSE:
      opts->license = 1;
      return RD_ERR_NONE;
    case OPT_HELP:
    case OPT_QUESTION:
      opts->help = 1;
      return RD_ERR_NONE;
  }
  return RD_ERR_BAD_OPTION;
}

int parse_option(ReaderOptions* opts, const char* word) {
  if (*word == '\0') return RD_ERR_SYNTAX;
  const char* p = nullptr;
  const Index option = opt_match_name(RD_OPTION_NAMES, word, &p);
  if (option < 0) return RD_ERR_BAD_OPTION;
  const int err = apply_option(opts, option, &p);
  if (err != RD_ERR_NONE) return err;
  return *p == '\0' ? RD_ERR_NONE : RD_ERR_SYNTAX;
}

int parse_positional(ReaderOptions* opts, const char* arg, Index position) {
  if (position > 1) return RD_ERR_SYNTAX;
  if (static_cast<Index>(std::strlen(arg)) > MAX_PATH_CHARS) return RD_ERR_BAD_PARAMETER;
  (position == 0 ? opts->source : opts->destination) = arg;
  return RD_ERR_NONE;
}

}  // namespace

ReaderOptions rd_default_options() {
  ReaderOptions opts{};
  // Zero would mean RD_MODE_RANGES, so clearing the record is not enough to select a full listing.
  opts.mode = RD_MODE_ALL;
  opts.swap_path = "";
  return opts;
}

int rd_parse_command_line(ReaderOptions* opts, int argc, char** argv) {
  Index position = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Only paths advance position, so options may stand before, between or after them.
    const int err =
        opt_is_option(arg) ? parse_option(opts, arg + 1) : parse_positional(opts, arg, position++);
    if (err != RD_ERR_NONE) return err;
  }
  // Checked after the loop because the destination may follow the binary option; an empty one
  // counts as absent.
  if (opts->binary && (!opts->destination || *opts->destination == '\0'))
    return RD_ERR_DEST_REQUIRED;
  return RD_ERR_NONE;
}
