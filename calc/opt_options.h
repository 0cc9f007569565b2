// The calculator's option record, its command line and the small text
// parsers that the reader shares.
#pragma once

#include "platform/sys_types.h"

// Constant kinds; stored in result files, so the numbers are fixed.
enum : Index {
  CONST_PI = 0,
  CONST_E = 1,
  CONST_SQRT = 2,
  CONST_PHI = 3,
  CONST_LN = 4,
  CONST_ZETA = 5,
  CONST_CATALAN = 6,
  CONST_GAMMA = 7,
};

// Pi methods; the other kinds have 0 (default) and, except gamma, 1.
enum : Index {
  PI_CHUDNOVSKY = 0,
  PI_RAMANUJAN = 1,
  PI_MACHIN = 2,
  PI_STORMER = 3,
  PI_AGM1 = 4,
  PI_AGM2 = 5,
  PI_AGM3 = 6,
  PI_BORWEIN = 7,
  PI_BBP = 8,
};

// Job flags.
enum : UIndex {
  FLAG_INVERSE = 1,
  FLAG_SQUARE = 2,
};

// Decimal layout. A field whose bit in `present` is clear is absent and
// takes its default when the digits are written, whatever it holds.
struct FancyLayout {
  std::uint32_t present;
  std::uint32_t flags;
  std::int32_t dpc;
  std::int32_t dpr;
  std::int32_t dpb;
  std::int32_t bs;
  std::int32_t dc;
};

enum : std::uint32_t {
  FANCY_FIELD_DPC = 0x1,
  FANCY_FIELD_DPR = 0x2,
  FANCY_FIELD_DPB = 0x4,
  FANCY_FIELD_BS = 0x8,
  FANCY_FIELD_DC = 0x10,
  FANCY_FIELD_FL = 0x20,
};

enum : std::uint32_t {
  FANCY_NO_INTEGER = 1,
  FANCY_RAW = 2,
  FANCY_INDENT = 4,
};

// Digit counting of the layout.
enum : std::int32_t {
  FANCY_COUNT_NONE = 0,
  FANCY_COUNT_ROW = 1,
  FANCY_COUNT_BLOCK = 2,
};

struct CalcOptions {
  Index kind;  // -1 while no constant option was seen
  Index method;
  UIndex argument;
  UIndex digits;  // 0: none given
  UIndex memory;  // bytes, 0: the memory manager's default
  UIndex flags;
  UIndex save;
  UIndex train;
  UIndex no_swap;
  UIndex no_sse3;
  UIndex no_mt;
  UIndex no_cache;
  UIndex stats;
  UIndex binary;
  UIndex checksum;
  UIndex license;
  UIndex help;
  const char* swap_path;    // points into the argument
  const char* destination;  // points into the argument, or null
  FancyLayout layout;
};

// Option words in the order in which prefixes resolve; the position of
// a word is its option number.
extern const char CALC_OPTION_NAMES[];
extern const char FANCY_KEYWORDS[];
extern const char FANCY_COUNT_NAMES[];
extern const char FANCY_FLAG_NAMES[];
extern const char COUNT_SUFFIXES[];
extern const UIndex COUNT_MULTIPLIERS[12];

#if VX_64BIT
constexpr UIndex MAX_DIGITS = UIndex(1) << 40;
#else
constexpr UIndex MAX_DIGITS = UIndex(1) << 30;
#endif
constexpr Index MAX_PATH_CHARS = 259;

// Index of the first name of the list that the text selects, -1 when
// none does. A name is selected by any prefix of it that ends at a
// character other than a letter; letters compare without case.
Index opt_match_name(const char* names, const char* text, const char** end = nullptr);

// Leading decimal digits (0 when there are none). A value beyond the
// integer range saturates and sets *overflow, so that it is never
// mistaken for a small number.
UIndex opt_parse_uint(const char* text, const char** end = nullptr, bool* overflow = nullptr);

// A count with an optional multiplier suffix that must end the text:
// 100k is 102,400, 2mi is 2,000,000. Overflow saturates as above.
UIndex opt_parse_count(const char* text, const char** end = nullptr, bool* overflow = nullptr);

// A number written n or (n); a missing ")" gives 0.
UIndex opt_parse_param(const char* text, const char** end = nullptr);

// Merges a layout text into the layout: 0, or -1 for an unknown word in
// the counting or flags field (the layout then is partly changed).
int opt_parse_fancy(FancyLayout* layout, const char* text, const char** end = nullptr);

// Applies the arguments from argv[1] on; returns the first error code,
// or ERR_NONE.
int opt_parse_command_line(CalcOptions* opts, int argc, char** argv);

// Whether an argument is an option rather than a count or a file name.
bool opt_is_option(const char* arg);

// Checks the record as a whole once the arguments were applied; picks
// pi when no constant was named.
int opt_validate(CalcOptions* opts);
