// Settings-file access: an .ini file beside the program.
#pragma once

#include <cstddef>
#include <cstdint>

// Forms the settings-file path: the running program's directory, then
// base_name (the program's own file name when null) with the extension
// "ini". Returns 0 on success, -1 when the path does not fit out_size.
int sys_ini_path(const char* base_name, char* out, std::size_t out_size);

// Each returns nonzero on success, 0 on failure.
int sys_ini_write_string(const char* section, const char* key, const char* value,
                         const char* path);
int sys_ini_write_u64(const char* section, const char* key, std::uint64_t value,
                      const char* path);

// Copies the value (or def when the file, section or key is missing) into
// buf, cut to size - 1 characters; returns the length copied.
std::size_t sys_ini_read_string(const char* section, const char* key, const char* def, char* buf,
                                std::size_t size, const char* path);
std::uint64_t sys_ini_read_u64(const char* section, const char* key, std::uint64_t def,
                               const char* path);
