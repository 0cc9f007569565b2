/*
 * Converts the digit layout to its settings text and moves that text, the memory limit and four
 * switches between CalcOptions and the settings file. Loading, saving and checking each build the
 * path first. Without a path, loading leaves the options untouched, saving reports failure and
 * checking returns 1 without a message.
 */
#include "calc/opt_settings.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "calc/util_text.h"
#include "platform/sys_ini.h"

namespace {

const char SECTION[] = "Options";
constexpr std::size_t FANCY_TEXT_SIZE = 128;
constexpr std::size_t PATH_SIZE = 4096;

// Finds the end with strlen on each call, so out must already hold a terminated string shorter
// than size. Text that does not fit is cut off.
void append(char* out, std::size_t size, const char* text) {
  std::size_t used = std::strlen(out);
  std::snprintf(out + used, size - used, "%s", text);
}

void append_field(char* out, std::size_t size, const FancyLayout* layout, int field) {
  // Indexed by field number, in the same order as the numbers below and the positions between the
  // commas; a change to one has to be made in all.
  static const std::uint32_t BITS[6] = {FANCY_FIELD_DPC, FANCY_FIELD_DPR, FANCY_FIELD_DPB,
                                        FANCY_FIELD_BS,  FANCY_FIELD_DC,  FANCY_FIELD_FL};
  if (!(layout->present & BITS[field])) return;
  const std::int32_t numbers[4] = {layout->dpc, layout->dpr, layout->dpb, layout->bs};
  // The longest number, "-2147483648", needs 12 bytes with its terminator.
  char text[16];
  if (field < 4) {
    std::snprintf(text, sizeof text, "%" PRId32, numbers[field]);
  } else if (field == 4) {
    const char* word = util_list_item(FANCY_COUNT_NAMES, layout->dc);
    std::snprintf(text, sizeof text, "%s", word ? word : "");
  } else {
    std::snprintf(text, sizeof text, "%s", (layout->flags & FANCY_INDENT) ? "indent" : "noindent");
  }
  append(out, size, text);
}

bool settings_path(const char* base_name, char* path) {
  return sys_ini_path(base_name, path, PATH_SIZE) == 0;
}

}  // namespace

// With just dpc = 10 and bs = 1 present, the text is "10,,,1,,". The size must be at least 1,
// because the terminator is stored unconditionally.
void opt_format_fancy(const FancyLayout* layout, char* out, std::size_t size) {
  out[0] = '\0';
  if (layout->present == 0) {
    append(out, size, "default");
    return;
  }
  // Raw replaces the whole text, so other fields marked present are not saved.
  if ((layout->present & FANCY_FIELD_FL) && (layout->flags & FANCY_RAW)) {
    append(out, size, "raw");
    return;
  }
  // Absent fields stay empty but keep their commas, so the text always
  // holds five of them.
  for (int field = 0; field <= 5; ++field) {
    append_field(out, size, layout, field);
    if (field < 5) append(out, size, ",");
  }
}

void opt_load_settings(CalcOptions* opts, const char* base_name) {
  char path[PATH_SIZE];
  if (!settings_path(base_name, path)) return;
  char fancy[FANCY_TEXT_SIZE];
  sys_ini_read_string(SECTION, "Fancy", "default", fancy, sizeof fancy, path);
  opt_parse_fancy(&opts->layout, fancy);
  // Each number is assigned even if its key is absent, so values set earlier are lost; command
  // line options must be applied after this.
  opts->memory = static_cast<UIndex>(sys_ini_read_u64(SECTION, "Memory", 0, path));
  opts->no_swap = static_cast<UIndex>(sys_ini_read_u64(SECTION, "NoSwap", 0, path));
  opts->no_sse3 = static_cast<UIndex>(sys_ini_read_u64(SECTION, "NoSSE3", 0, path));
  opts->no_mt = static_cast<UIndex>(sys_ini_read_u64(SECTION, "NoMT", 0, path));
  opts->no_cache = static_cast<UIndex>(sys_ini_read_u64(SECTION, "NoCache", 0, path));
}

int opt_save_settings(const CalcOptions* opts, const char* base_name) {
  char path[PATH_SIZE];
  if (!settings_path(base_name, path)) return 0;
  char fancy[FANCY_TEXT_SIZE];
  opt_format_fancy(&opts->layout, fancy, sizeof fancy);
  // The first key that cannot be written ends the save: the rest would
  // fail the same way.
  return sys_ini_write_string(SECTION, "Fancy", fancy, path) &&
         (opts->memory == 0 ? sys_ini_write_string(SECTION, "Memory", "default", path)
                            : sys_ini_write_u64(SECTION, "Memory", opts->memory, path)) &&
         sys_ini_write_u64(SECTION, "NoSwap", opts->no_swap, path) &&
         sys_ini_write_u64(SECTION, "NoSSE3", opts->no_sse3, path) &&
         sys_ini_write_u64(SECTION, "NoMT", opts->no_mt, path) &&
         sys_ini_write_u64(SECTION, "NoCache", opts->no_cache, path);
}

int opt_check_settings_file(const char* base_name) {
  char path[PATH_SIZE];
  if (!settings_path(base_name, path) || sys_ini_usable(path)) return 1;
  // Puts output already printed ahead of the warning when both streams reach the same terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "Settings file %s ignored: not an ordinary file of at most %zu bytes\n",
               path, SYS_INI_MAX_BYTES);
  std::fflush(stderr);
  return 0;
}
