// Result files that are created before the work and filled after it.
#pragma once

#include <cstdio>

// Opens a file for writing, creating it when it is missing but leaving an
// existing file's bytes alone; null when it cannot be opened.
std::FILE* sys_open_for_writing(const char* path, int binary);

// Empties a regular file opened by sys_open_for_writing before its first
// write; devices and pipes are left as they are. 0, or -1 on failure.
int sys_empty_file(std::FILE* stream);
