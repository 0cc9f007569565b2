/*
 * Reads and edits settings as one string holding the whole file. A line scan finds the section and
 * key and yields byte offsets; a read copies the value out, while a write edits the string at
 * those offsets and puts the result in place through a temporary file and a rename, so untouched
 * lines keep their exact bytes. Numbers travel through the string functions as decimal text.
 * Nothing is cached between calls: each one loads the file again.
 */
#include "platform/sys_ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/sys_types.h"

namespace {

constexpr std::size_t NPOS = std::string::npos;

// Where a key lives in the file text: the section header, the key line,
// and the place after the section's last non-blank line for a new key.
struct IniSpot {
  // Byte offsets into the scanned text, NPOS while not found. They hold only until that text is
  // changed.
  std::size_t section_at = NPOS;
  std::size_t key_begin = NPOS;
  std::size_t key_end = NPOS;
  std::size_t insert_at = NPOS;
  // Points into the scanned text, so that string must outlive it.
  std::string_view value;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII letters only, whatever the locale: other bytes in a name must match exactly.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

// "[name]" with blanks allowed inside and around the brackets.
bool parse_section(std::string_view line, std::string_view* name) {
  if (line.empty() || line.front() != '[') return false;
  line.remove_prefix(1);
  // Without a closing bracket find gives npos and substr takes the rest, so "[name" also counts as
  // a header. Text after the bracket is ignored.
  std::size_t close = line.find(']');
  *name = trim(line.substr(0, close));
  return true;
}

// Splits at the first '=', so "a=b=c" gives the key "a" and the value "b=c". A line without '=' or
// with nothing before it is no key. The outputs mean something only when true is returned.
bool parse_key(std::string_view line, std::string_view* key, std::string_view* value) {
  if (line.empty() || line.front() == ';') return false;
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *key = trim(line.substr(0, eq));
  *value = trim(line.substr(eq + 1));
  return !key->empty();
}

// The first section of the name counts, as the system's own reader did.
IniSpot ini_find(std::string_view text, std::string_view section, std::string_view key) {
  IniSpot spot;
  bool inside = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::size_t stop = end == std::string_view::npos ? text.size() : end;
    // The carriage return stays outside the line, so key_end stops before it and a replaced entry
    // keeps its line end.
    if (stop > pos && text[stop - 1] == '\r') --stop;
    std::string_view line = trim(text.substr(pos, stop - pos));
    std::string_view name, value;
    if (parse_section(line, &name)) {
      // The next header of any name ends the section, and with it the search.
      if (inside) break;
      if (same_name(name, section)) {
        inside = true;
        spot.section_at = pos;
        spot.insert_at = next;
      }
    } else if (inside && !line.empty()) {
      // Blank lines don't move the insertion point. In "[a]\nx=1\n\n[b]\n" it goes from 4 to 8, so
      // a new key lands right after x=1 and the blank line still separates the sections.
      spot.insert_at = next;
      // The first of duplicate keys wins. The scan goes on after it, since insert_at still has to
      // reach the section's end.
      if (spot.key_begin == NPOS && parse_key(line, &name, &value) && same_name(name, key)) {
        spot.key_begin = pos;
        spot.key_end = stop;
        spot.value = value;
      }
    }
    pos = next;
  }
  return spot;
}

bool is_settings_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(SYS_INI_MAX_BYTES);
}

// Opened without waiting (a FIFO would hang the start) and read only when
// it is an ordinary file of a settings file's size: a link to a device
// would otherwise be read until memory runs out.
bool read_file(const char* path, std::string* text) {
  text->clear();
  const int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && is_settings_file(st);
  char chunk[4096];
  while (ok) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      // An interrupted read is tried again; with another error ok turns false and ends the loop.
      ok = errno == EINTR;
      continue;
    }
    text->append(chunk, static_cast<std::size_t>(n));
    // Checked again here because the file can grow after fstat reported its size.
    ok = text->size() <= SYS_INI_MAX_BYTES;
  }
  close(fd);
  if (!ok) text->clear();
  return ok;
}

// New lines follow the file's own line ends.
const char* line_end_of(const std::string& text) {
  std::size_t lf = text.find('\n');
  return lf != NPOS && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

// Replaces the key's line, or adds the key to its section, or appends a new section at the end,
// depending on which offsets were found. spot must come from this same text, unchanged since the
// scan.
void ini_set(std::string* text, const IniSpot& spot, std::string_view section, std::string_view key,
             const char* value) {
  const std::string eol = line_end_of(*text);
  const std::string entry = std::string(key) + "=" + value;
  if (spot.key_begin != NPOS) {
    text->replace(spot.key_begin, spot.key_end - spot.key_begin, entry);
    return;
  }
  std::size_t at = spot.section_at != NPOS ? spot.insert_at : text->size();
  std::string add =
      spot.section_at != NPOS ? entry + eol : "[" + std::string(section) + "]" + eol + entry + eol;
  // A last line without a line end gets one first: adding y=2 to "[a]\nx=1" gives
  // "[a]\nx=1\ny=2\n" and not "x=1y=2".
  if (at > 0 && (*text)[at - 1] != '\n') add = eol + add;
  text->insert(at, add);
}

bool write_all(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) return false;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// An existing file's permission bits carry over to its replacement; a new file gets what an
// ordinary creation would give.
mode_t mode_for(const char* target) {
  struct stat st;
  if (stat(target, &st) == 0) return st.st_mode & 07777;
  // The mask can only be read by setting it, hence the second call that puts it back.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// A settings file reached through a link stays a link: the file it
// names is the one replaced.
std::string write_target(const char* path) {
  char resolved[PATH_MAX];
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && realpath(path, resolved)) return resolved;
  return path;
}

// Written beside the file and renamed over it, so that a failure at any
// point leaves the old file whole.
bool replace_file(const char* path, const std::string& text) {
  std::string target = write_target(path);
  // A sibling name keeps both files in one directory, as rename cannot cross file systems.
  std::string temp = target + ".XXXXXX";
  int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return false;
  // mkostemp creates the file for its owner alone, so the mode is set explicitly. The sync comes
  // before the rename so that the name never moves to data that failed to reach the disk.
  bool ok = write_all(fd, text) && fchmod(fd, mode_for(target.c_str())) == 0 && fsync(fd) == 0;
  // close stands first in the expression so that it runs even after an earlier failure.
  ok = close(fd) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool has_line_break(const char* s) { return std::strpbrk(s, "\r\n") != nullptr; }

// A ']' would end the header early and an '=' would split the key, so neither name could be found
// again.
bool valid_names(const char* section, const char* key) {
  if (!section || !key || has_line_break(section) || has_line_break(key)) return false;
  return !std::strchr(section, ']') && !std::strchr(key, '=') && !trim(key).empty();
}

// The text without the key lines of the section; *at receives the place
// for new keys, after the section's last remaining non-blank line, or
// NPOS when the file has no such section.
std::string without_section_keys(const std::string& text, std::string_view section,
                                 std::size_t* at) {
  std::string kept;
  bool inside = false, done = false;
  *at = NPOS;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::size_t next = end == NPOS ? text.size() : end + 1;
    std::size_t stop = end == NPOS ? text.size() : end;
    if (stop > pos && text[stop - 1] == '\r') --stop;
    std::string_view line = trim(std::string_view(text).substr(pos, stop - pos));
    std::string_view name, value;
    const bool header = parse_section(line, &name);
    if (header) {
      // Once the matching section has ended, done stays set: a later section of the same name
      // keeps its keys, in line with ini_find, which never looks there.
      done = done || inside;
      inside = !done && same_name(name, section);
    }
    const bool drop = inside && !header && parse_key(line, &name, &value);
    if (!drop) kept.append(text, pos, next - pos);
    // An offset into kept, not into text. For "[a]\nx=1\n;c\n[b]\n" the header sets 4, the dropped
    // key changes nothing and the comment line sets 7.
    if (inside && !line.empty() && !drop) *at = kept.size();
    pos = next;
  }
  return kept;
}

#if VX_64BIT
constexpr std::uint64_t INI_NUMBER_MAX = UINT64_MAX;
#else
constexpr std::uint64_t INI_NUMBER_MAX = UINT32_MAX;
#endif

}  // namespace

int sys_ini_path(const char* base_name, char* out, std::size_t out_size) {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  // readlink adds no terminator and cuts silently, so a completely filled buffer is taken as a cut
  // path.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof exe) return -1;
  std::string_view full(exe, static_cast<std::size_t>(n));
  std::size_t slash = full.rfind('/');
  std::string_view dir = full.substr(0, slash + 1);
  std::string_view name = full.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // Only the last extension goes, and a leading dot is not one: "tool.x.bin" becomes "tool.x",
  // ".tool" stays whole.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  std::string path(dir);
  path.append(base_name ? std::string_view(base_name) : name).append(".ini");
  if (!out || path.size() >= out_size) return -1;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 0;
}

int sys_ini_usable(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return 1;
  return is_settings_file(st) ? 1 : 0;
}

int sys_ini_write_string(const char* section, const char* key, const char* value,
                         const char* path) {
  if (!section || !key || !value || !path) return 0;
  if (has_line_break(section) || has_line_break(key) || has_line_break(value)) return 0;
  if (std::strchr(section, ']') || std::strchr(key, '=') || trim(key).empty()) return 0;
  std::string text;
  // A missing file starts as empty text. One that exists but cannot be read is refused, as the
  // rename would otherwise replace its contents with this single entry.
  if (!read_file(path, &text) && access(path, F_OK) == 0) return 0;
  std::string_view name = trim(section), entry = trim(key);
  ini_set(&text, ini_find(text, name, entry), name, entry, value);
  return replace_file(path, text) ? 1 : 0;
}

int sys_ini_write_section(const char* section, const SysIniEntry* entries, std::size_t count,
                          const char* path) {
  // The section is checked here as well because with a count of 0 the loop below checks nothing;
  // such a call just removes the section's keys.
  if (!path || !section || has_line_break(section) || std::strchr(section, ']')) return 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!valid_names(section, entries[i].key) || !entries[i].value) return 0;
    if (has_line_break(entries[i].value)) return 0;
  }
  std::string old;
  if (!read_file(path, &old) && access(path, F_OK) == 0) return 0;
  const std::string eol = line_end_of(old);
  std::size_t at;
  std::string text = without_section_keys(old, trim(section), &at);
  std::string add;
  if (at == NPOS) {
    at = text.size();
    add = "[" + std::string(trim(section)) + "]" + eol;
  }
  for (std::size_t i = 0; i < count; ++i)
    add += std::string(trim(entries[i].key)) + "=" + entries[i].value + eol;
  if (at > 0 && text[at - 1] != '\n') add = eol + add;
  text.insert(at, add);
  return replace_file(path, text) ? 1 : 0;
}

int sys_ini_write_u64(const char* section, const char* key, std::uint64_t value, const char* path) {
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64, value < INI_NUMBER_MAX ? value : INI_NUMBER_MAX);
  return sys_ini_write_string(section, key, text, path);
}

std::size_t sys_ini_read_string(const char* section, const char* key, const char* def, char* buf,
                                std::size_t size, const char* path) {
  if (!buf || size == 0) return 0;
  std::string_view value = def ? def : "";
  std::string text;
  if (section && key && read_file(path, &text)) {
    IniSpot spot = ini_find(text, trim(section), trim(key));
    if (spot.key_begin != NPOS) value = spot.value;
  }
  // One byte is kept for the terminator. A key that is present with an empty value gives an empty
  // string, not def.
  std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(buf, value.data(), n);
  buf[n] = '\0';
  return n;
}

std::uint64_t sys_ini_read_u64(const char* section, const char* key, std::uint64_t def,
                               const char* path) {
  char text[41];
  sys_ini_read_string(section, key, "", text, sizeof text, path);
  if (text[0] < '0' || text[0] > '9') return def;
  std::uint64_t v = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    unsigned digit = static_cast<unsigned>(*p - '0');
    // Tested before multiplying, so v cannot wrap. With the 32-bit limit 4294967295 and v at
    // 429496729, a digit 5 still fits, while 6 lowers the bound to 429496728 and saturates.
    if (v > (INI_NUMBER_MAX - digit) / 10) return INI_NUMBER_MAX;
    v = v * 10 + digit;
  }
  return v;
}
