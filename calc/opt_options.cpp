/*
 * Turns the command line into a CalcOptions record. opt_parse_command_line sends each argument to
 * parse_option or parse_positional; an option word is looked up in the name list, and its position
 * there selects the case in apply_option. Handlers that read a parameter move a shared text
 * pointer past it, and text left over is a syntax error. opt_validate has to run last, because
 * only the complete record shows whether method, inverse and destination fit together.
 */
#include "calc/opt_options.h"

#include <cstdint>
#include <cstring>

#include "arith/util_int.h"
#include "calc/opt_messages.h"
#include "calc/util_text.h"

// The first match wins, so the order decides what a short prefix means: "s" selects stormer, while
// "sq" is needed for sqrt and "sa" for save. The written final \0 and the literal's own terminator
// form the empty name that ends the list.
const char CALC_OPTION_NAMES[] =
    "chudnovsky\0ramanujan\0machin\0stormer\0agm\0borwein\0bbp\0exp\0"
    "2\0sqrt\0phi\0license\0ln\0zeta\0catalan\0gamma\0algorithm\0formula\0"
    "inverse\0fancy\0memory\0noswap\0nosse\0nomt\0nocache\0stats\0checksum\0"
    "swappath\0save\0train\0binary\0help\0?\0";
const char FANCY_KEYWORDS[] = "default\0raw\0";
const char FANCY_COUNT_NAMES[] = "none\0row\0block\0";
const char FANCY_FLAG_NAMES[] = "noindent\0indent\0";
// Entry i belongs to COUNT_MULTIPLIERS[i], so both lists must change together. The first six are
// decimal and the last six binary: "mi" is 1000000 but "m" is 1048576.
const char COUNT_SUFFIXES[] = "t\0i\0b\0th\0mi\0bi\0k\0m\0g\0kb\0mb\0gb\0";
const UIndex COUNT_MULTIPLIERS[12] = {
    1000,
    1000000,
    1000000000,
    1000,
    1000000,
    1000000000,
    UIndex(1) << 10,
    UIndex(1) << 20,
    UIndex(1) << 30,
    UIndex(1) << 10,
    UIndex(1) << 20,
    UIndex(1) << 30,
};

namespace {

// Must keep the order of CALC_OPTION_NAMES, because parse_option uses the index of the matched
// name as the option number.
enum : Index {
  OPT_CHUDNOVSKY,
  OPT_RAMANUJAN,
  OPT_MACHIN,
  OPT_STORMER,
  OPT_AGM,
  OPT_BORWEIN,
  OPT_BBP,
  OPT_EXP,
  OPT_TWO,
  OPT_SQRT,
  OPT_PHI,
  OPT_LICENSE,
  OPT_LN,
  OPT_ZETA,
  OPT_CATALAN,
  OPT_GAMMA,
  OPT_ALGORITHM,
  OPT_FORMULA,
  OPT_INVERSE,
  OPT_FANCY,
  OPT_MEMORY,
  OPT_NOSWAP,
  OPT_NOSSE,
  OPT_NOMT,
  OPT_NOCACHE,
  OPT_STATS,
  OPT_CHECKSUM,
  OPT_SWAPPATH,
  OPT_SAVE,
  OPT_TRAIN,
  OPT_BINARY,
  OPT_HELP,
  OPT_QUESTION,
};

constexpr UIndex UINDEX_MAX = ~UIndex(0);

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Names are lower case; the text is folded before each comparison.
bool name_selects(const char* name, const char* text, const char** end) {
  if (util_to_lower(static_cast<unsigned char>(text[0])) != name[0]) return false;
  Index i = 1;
  while (name[i] != '\0' && util_to_lower(static_cast<unsigned char>(text[i])) == name[i]) ++i;
  // A letter here means that the text departs from the name or runs past it. Any other character
  // ends the word and is left to the option's handler, as the "2" in "agm2".
  if (is_letter(text[i])) return false;
  *end = text + i;
  return true;
}

bool equal_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (util_to_lower(static_cast<unsigned char>(*a)) !=
        util_to_lower(static_cast<unsigned char>(*b)))
      return false;
  }
  // Equal only if both strings end together, so "k" does not match "kb".
  return *a == *b;
}

UIndex multiply_saturating(UIndex a, UIndex b, bool* overflow) {
  // Dividing first detects the overflow without performing it. The flag is only ever set, so the
  // caller must clear it beforehand.
  if (b != 0 && a > UINDEX_MAX / b) {
    if (overflow) *overflow = true;
    return UINDEX_MAX;
  }
  return a * b;
}

bool is_square(UIndex n) {
  UIndex r = util_isqrt(n);
  return r * r == n;
}

// Clamps to INT32_MAX, since a plain cast could turn a large count negative.
std::int32_t layout_field(UIndex v) {
  return v > static_cast<UIndex>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(v);
}

// Reads the layout field that follows a comma; returns -1 for an
// unknown word, 0 otherwise, and moves *p past what it read.
int parse_fancy_field(FancyLayout* layout, int field, const char** p) {
  static const std::uint32_t BITS[6] = {FANCY_FIELD_DPC, FANCY_FIELD_DPR, FANCY_FIELD_DPB,
                                        FANCY_FIELD_BS,  FANCY_FIELD_DC,  FANCY_FIELD_FL};
  // The bit is set before the field is read, so it stays set even when an unknown word follows.
  layout->present |= BITS[field];
  if (field == 4) {
    Index dc = opt_match_name(FANCY_COUNT_NAMES, *p, p);
    if (dc < 0) return -1;
    // The index in FANCY_COUNT_NAMES doubles as the FANCY_COUNT_ value, so the names must keep
    // that order.
    layout->dc = static_cast<std::int32_t>(dc);
    return 0;
  }
  if (field == 5) {
    Index fl = opt_match_name(FANCY_FLAG_NAMES, *p, p);
    if (fl < 0) return -1;
    layout->flags = fl == 1 ? std::uint32_t(FANCY_INDENT) : 0u;
    return 0;
  }
  // Text without digits gives 0 and is not consumed; parse_option then reports it as a syntax
  // error.
  std::int32_t v = layout_field(opt_parse_uint(*p, p));
  std::int32_t* fields[4] = {&layout->dpc, &layout->dpr, &layout->dpb, &layout->bs};
  *fields[field] = v;
  return 0;
}

int set_kind(CalcOptions* opts, Index kind) {
  // Needs kind to start at -1. A second constant option is a conflict even when it repeats the
  // first.
  if (opts->kind != -1) return ERR_CONFLICT;
  opts->kind = kind;
  return ERR_NONE;
}

int set_pi(CalcOptions* opts, Index method) {
  int err = set_kind(opts, CONST_PI);
  // Overwrites a method number given earlier, while one given later replaces this: "-chudnovsky
  // -algorithm:3" ends with method 2.
  if (err == ERR_NONE) opts->method = method;
  return err;
}

// The bare word turns the switch on and a trailing "-" turns it off, as in "-nomt-".
int set_switch(UIndex* field, const char** p) {
  *field = 1;
  if (**p == '-') {
    *field = 0;
    ++*p;
  }
  return ERR_NONE;
}

int set_flag(UIndex* flags, UIndex flag, const char** p) {
  // Goes through a local because the flags word holds several bits, and the others must survive.
  UIndex on = 0;
  set_switch(&on, p);
  *flags = on ? (*flags | flag) : (*flags & ~flag);
  return ERR_NONE;
}

int apply_agm(CalcOptions* opts, const char** p) {
  int err = set_pi(opts, PI_AGM1);
  // A bare "agm" keeps the first variant. Otherwise a number from 1 to 3 must follow: "agm3" gives
  // 4 + 3 - 1 = 6, which is PI_AGM3.
  if (err != ERR_NONE || **p == '\0') return err;
  UIndex n = opt_parse_uint(*p, p);
  if (n < 1 || n > 3) return ERR_BAD_OPTION;
  opts->method = PI_AGM1 + static_cast<Index>(n) - 1;
  return ERR_NONE;
}

int apply_root_argument(CalcOptions* opts, Index kind, const char** p) {
  int err = set_kind(opts, kind);
  if (err != ERR_NONE) return err;
  opts->argument = opt_parse_param(*p, p);
  // Read as signed, values with the top bit set, a saturated one included, become negative and
  // fail the lower bound below.
  Index signed_arg = static_cast<Index>(opts->argument);
  if (kind == CONST_ZETA) return opts->argument == 3 ? ERR_NONE : ERR_BAD_ARGUMENT;
  if (signed_arg < 2) return ERR_BAD_ARGUMENT;
  // The root of a perfect square is an integer, so "sqrt9" is refused while "sqrt(10)" passes.
  if (kind == CONST_SQRT && is_square(opts->argument)) return ERR_BAD_ARGUMENT;
  return ERR_NONE;
}

int apply_method_number(CalcOptions* opts, const char** p) {
  if (**p == ':') ++*p;
  UIndex n = opt_parse_uint(*p, p);
  if (n == 0) return ERR_BAD_OPTION;
  // Numbers count from 1 on the command line and from 0 in the record. A saturated number becomes
  // -2 here, which method_fits_kind later refuses.
  opts->method = static_cast<Index>(n - 1);
  return ERR_NONE;
}

int apply_fancy(CalcOptions* opts, const char** p) {
  if (**p != ':') return ERR_SYNTAX;
  ++*p;
  return opt_parse_fancy(&opts->layout, *p, p) < 0 ? ERR_BAD_PARAMETER : ERR_NONE;
}

int apply_memory(CalcOptions* opts, const char** p) {
  if (**p != ':') return ERR_SYNTAX;
  bool overflow = false;
  // Without digits, as in "-memory:", the result is 0, which selects the default. A count too
  // large is an error here and not a clamped limit.
  opts->memory = opt_parse_count(*p + 1, p, &overflow);
  return overflow ? ERR_BAD_PARAMETER : ERR_NONE;
}

int apply_swap_path(CalcOptions* opts, const char** p) {
  if (**p != ':') return ERR_SYNTAX;
  const char* path = *p + 1;
  if (static_cast<Index>(std::strlen(path)) > MAX_PATH_CHARS) return ERR_BAD_PARAMETER;
  // The path takes the whole rest of the argument and is not copied, so the argument text must
  // outlive the record.
  opts->swap_path = path;
  *p = path + std::strlen(path);
  return ERR_NONE;
}

int apply_nosse(CalcOptions* opts, const char** p) {
  // The word is complete only with its digit: "-nosse3" sets the switch and "-nosse3-" clears it.
  if (opt_parse_uint(*p, p) != 3) return ERR_BAD_OPTION;
  return set_switch(&opts->no_sse3, p);
}

int apply_option(CalcOptions* opts, Index option, const char** p) {
  switch (option) {
    case OPT_CHUDNOVSKY:
      return set_pi(opts, PI_CHUDNOVSKY);
    case OPT_RAMANUJAN:
      return set_pi(opts, PI_RAMANUJAN);
    case OPT_MACHIN:
      return set_pi(opts, PI_MACHIN);
    case OPT_STORMER:
      return set_pi(opts, PI_STORMER);
    case OPT_AGM:
      return apply_agm(opts, p);
    case OPT_BORWEIN:
      return set_pi(opts, PI_BORWEIN);
    case OPT_BBP:
      return set_pi(opts, PI_BBP);
    case OPT_EXP:
      return set_kind(opts, CONST_E);
    // The option "2" is short for the square root of 2.
    case OPT_TWO: {
      int err = set_kind(opts, CONST_SQRT);
      if (err == ERR_NONE) opts->argument = 2;
      return err;
    }
    case OPT_SQRT:
      return apply_root_argument(opts, CONST_SQRT, p);
    case OPT_PHI:
      return set_kind(opts, CONST_PHI);
    case OPT_LICENSE:
      opts->license = 1;
      return ERR_NONE;
    case OPT_LN:
      return apply_root_argument(opts, CONST_LN, p);
    case OPT_ZETA:
      return apply_root_argument(opts, CONST_ZETA, p);
    case OPT_CATALAN:
      return set_kind(opts, CONST_CATALAN);
    case OPT_GAMMA:
      return set_kind(opts, CONST_GAMMA);
    case OPT_ALGORITHM:
    case OPT_FORMULA:
      return apply_method_number(opts, p);
    case OPT_INVERSE:
      return set_flag(&opts->flags, FLAG_INVERSE, p);
    case OPT_FANCY:
      return apply_fancy(opts, p);
    case OPT_MEMORY:
      return apply_memory(opts, p);
    case OPT_NOSWAP:
      return set_switch(&opts->no_swap, p);
    case OPT_NOSSE:
      return apply_nosse(opts, p);
    case OPT_NOMT:
      return set_switch(&opts->no_mt, p);
    case OPT_NOCACHE:
      return set_switch(&opts->no_cache, p);
    case OPT_STATS:
      return set_switch(&opts->stats, p);
    case OPT_CHECKSUM:
      return set_switch(&opts->checksum, p);
    case OPT_SWAPPATH:
      return apply_swap_path(opts, p);
    case OPT_SAVE:
      return set_switch(&opts->save, p);
    case OPT_TRAIN:
      return set_switch(&opts->train, p);
    case OPT_BINARY:
      return set_switch(&opts->binary, p);
    case OPT_HELP:
    case OPT_QUESTION:
      opts->help = 1;
      return ERR_NONE;
  }
  return ERR_BAD_OPTION;
}

int parse_option(CalcOptions* opts, const char* word) {
  // A lone "-" or "/" ends up here.
  if (*word == '\0') return ERR_SYNTAX;
  const char* p = nullptr;
  Index option = opt_match_name(CALC_OPTION_NAMES, word, &p);
  if (option < 0) return ERR_BAD_OPTION;
  int err = apply_option(opts, option, &p);
  if (err != ERR_NONE) return err;
  // Refuses trailing text that the handler did not consume, as in "-stats5".
  return *p == '\0' ? ERR_NONE : ERR_SYNTAX;
}

int parse_positional(CalcOptions* opts, const char* arg, Index position) {
  if (position == 0) {
    const char* end = nullptr;
    UIndex digits = opt_parse_count(arg, &end);
    // Text without digits gives 0 and is refused here. Overflow needs no flag, because a saturated
    // count is above MAX_DIGITS.
    if (digits < 1 || digits > MAX_DIGITS) return ERR_BAD_DIGITS;
    opts->digits = digits;
    return *end == '\0' ? ERR_NONE : ERR_SYNTAX;
  }
  if (position == 1) {
    if (static_cast<Index>(std::strlen(arg)) > MAX_PATH_CHARS) return ERR_BAD_PARAMETER;
    opts->destination = arg;
    return ERR_NONE;
  }
  // Beyond the count and the destination, only empty arguments are tolerated.
  return *arg == '\0' ? ERR_NONE : ERR_SYNTAX;
}

bool method_fits_kind(Index kind, Index method) {
  // The highest method number: PI_BBP for pi, 0 for gamma and 1 for the other kinds.
  Index top = kind == CONST_PI ? Index(PI_BBP) : kind == CONST_GAMMA ? 0 : 1;
  return method >= 0 && method <= top;
}

// Expects a method that already passed method_fits_kind; for pi it only rules out three methods by
// name.
bool inverse_allowed(Index kind, Index method) {
  if (kind == CONST_PI) return method != PI_MACHIN && method != PI_STORMER && method != PI_BBP;
  return kind == CONST_E || kind == CONST_SQRT || kind == CONST_PHI;
}

}  // namespace

Index opt_match_name(const char* names, const char* text, const char** end) {
  // Kept local so that *end stays untouched when no name matches. opt_parse_fancy relies on this
  // when it passes the same pointer as text and end.
  const char* matched_end = nullptr;
  Index i = 0;
  for (const char* name = names; *name != '\0'; name += std::strlen(name) + 1, ++i) {
    if (name_selects(name, text, &matched_end)) {
      if (end) *end = matched_end;
      return i;
    }
  }
  return -1;
}

UIndex opt_parse_uint(const char* text, const char** end, bool* overflow) {
  UIndex value = 0;
  bool wrapped = false;
  for (; is_digit(*text); ++text) {
    UIndex digit = static_cast<UIndex>(*text - '0');
    // Tests whether value * 10 + digit still fits. With a 32-bit UIndex, 429496729 followed by 5
    // gives exactly 4294967295, while a 6 lowers the bound to 429496728 and saturates. Later
    // digits are still consumed, so the end lies behind the whole number.
    if (wrapped || value > (UINDEX_MAX - digit) / 10) {
      wrapped = true;
      value = UINDEX_MAX;
    } else {
      value = value * 10 + digit;
    }
  }
  if (wrapped && overflow) *overflow = true;
  if (end) *end = text;
  return value;
}

UIndex opt_parse_count(const char* text, const char** end, bool* overflow) {
  const char* p = nullptr;
  UIndex value = opt_parse_uint(text, &p, overflow);
  Index i = 0;
  for (const char* s = COUNT_SUFFIXES; *s != '\0'; s += std::strlen(s) + 1, ++i) {
    // The suffix must match all the remaining text. If none does, p stays at that text, and the
    // callers reject what is left over.
    if (equal_ignoring_case(p, s)) {
      value = multiply_saturating(value, COUNT_MULTIPLIERS[i], overflow);
      p += std::strlen(s);
      break;
    }
  }
  if (end) *end = p;
  return value;
}

UIndex opt_parse_param(const char* text, const char** end) {
  if (*text != '(') return opt_parse_uint(text, end);
  const char* p = nullptr;
  UIndex value = opt_parse_uint(text + 1, &p);
  if (*p != ')') {
    // The end stays where ")" was expected, and the 0 makes the option's range check fail.
    if (end) *end = p;
    return 0;
  }
  if (end) *end = p + 1;
  return value;
}

int opt_parse_fancy(FancyLayout* layout, const char* text, const char** end) {
  const char* p = text;
  int result = 0;
  Index keyword = *p == '\0' ? -1 : opt_match_name(FANCY_KEYWORDS, p, &p);
  if (keyword == 0) {
    // Clearing the presence bits is enough, since values without their bit are ignored.
    layout->present = 0;
  } else if (keyword == 1) {
    layout->present = FANCY_FIELD_FL;
    layout->flags = FANCY_RAW;
  } else if (*p != '\0') {
    // Fields are positional and an empty one keeps its earlier setting: "10,,5" sets dpc to 10 and
    // dpb to 5 and leaves dpr alone. A seventh field is not read, so its comma remains for the
    // caller to reject.
    if (*p != ',') result = parse_fancy_field(layout, 0, &p);
    for (int field = 1; field < 6 && result == 0 && *p == ','; ++field) {
      ++p;
      if (*p != '\0' && *p != ',') result = parse_fancy_field(layout, field, &p);
    }
  }
  if (end) *end = p;
  return result;
}

bool opt_is_option(const char* arg) {
  // A file name that starts with "-" must therefore be written with a path, such as "./-pi.txt".
  if (arg[0] == '-') return true;
  if (arg[0] != '/') return false;
  // On this system "/" also starts every absolute path: a second "/" before
  // any ":" makes the argument a path ("/tmp/pi.txt"), while "/help" and
  // "/swappath:/tmp" stay options.
  for (const char* p = arg + 1; *p != '\0' && *p != ':'; ++p)
    if (*p == '/') return false;
  return true;
}

int opt_parse_command_line(CalcOptions* opts, int argc, char** argv) {
  Index position = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    int err;
    if (opt_is_option(arg)) {
      err = parse_option(opts, arg + 1);
    } else {
      err = parse_positional(opts, arg, position);
      // Only arguments that are not options advance the position, so options may stand before,
      // between or after the count and the file name.
      ++position;
    }
    // Settings applied before the failing argument stay in the record.
    if (err != ERR_NONE) return err;
  }
  return ERR_NONE;
}

int opt_validate(CalcOptions* opts) {
  // Has to precede the method check, which would judge kind -1 by the limit of 1. With pi filled
  // in, "-algorithm:9" alone gives method 8 and passes.
  if (opts->kind == -1) opts->kind = CONST_PI;
  if (!method_fits_kind(opts->kind, opts->method)) return ERR_BAD_OPTION;
  if ((opts->flags & FLAG_INVERSE) && !inverse_allowed(opts->kind, opts->method))
    return ERR_BAD_OPTION;
  if (opts->binary && (opts->destination == nullptr || *opts->destination == '\0'))
    return ERR_DEST_REQUIRED;
  return ERR_NONE;
}
