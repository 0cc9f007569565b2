// Settings-file access: an .ini file beside the program.
#pragma once

#include <cstddef>
#include <cstdint>

// Forms the settings-file path: the running program's directory, then
// base_name (the program's own file name without its extension when
// null) with the extension "ini". Returns 0 on success, -1 when the path
// does not fit out_size.
int sys_ini_path(const char* base_name, char* out, std::size_t out_size);

// A settings file holds a few hundred bytes; anything larger is not one.
constexpr std::size_t SYS_INI_MAX_BYTES = std::size_t(1) << 20;

// 1 when path is an ordinary file of at most SYS_INI_MAX_BYTES, or when
// nothing stands there; 0 for anything else (a device, a FIFO, a
// directory, a larger file), which every read takes for a missing file
// and every write refuses.
int sys_ini_usable(const char* path);

// Each returns nonzero on success, 0 on failure. The file is replaced as
// a whole, so a reader never sees it half written; other sections, keys
// and comment lines stay as they were. Texts holding a line break are
// refused: they would split the file's lines.
int sys_ini_write_string(const char* section, const char* key, const char* value, const char* path);
// The 32-bit build stores 32-bit numbers; larger values are saturated.
int sys_ini_write_u64(const char* section, const char* key, std::uint64_t value, const char* path);

struct SysIniEntry {
  const char* key;
  const char* value;
};
// Replaces every key of the section with the entries, in their order, in
// one write: a reader sees the old keys or the new ones, never a mixture.
// Comment lines of the section stay; a missing section is added at the
// end. Nonzero on success; nothing is written when an entry is refused.
int sys_ini_write_section(const char* section, const SysIniEntry* entries, std::size_t count,
                          const char* path);

// Copies the value (or def when the file, section or key is missing) into
// buf, cut to size - 1 characters; returns the length copied. Section and
// key names compare without case; blanks around keys and values do not
// count.
std::size_t sys_ini_read_string(const char* section, const char* key, const char* def, char* buf,
                                std::size_t size, const char* path);
// The leading decimal digits of the value, saturated at the largest value
// of the build's number width (32-bit in the 32-bit build); def when the
// value is missing or does not begin with a digit.
std::uint64_t sys_ini_read_u64(const char* section, const char* key, std::uint64_t def,
                               const char* path);
