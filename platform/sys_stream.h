// File streams beyond what the C library says portably: opening a file to
// read only when it is an ordinary one, telling whether two names are one
// file, large writes past the stream's buffering, and 64-bit positions in
// every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum : int {
  SYS_OPEN_OK = 0,
  SYS_OPEN_FAILED = -1,
  SYS_OPEN_NOT_REGULAR = -2,
};

// Opens an ordinary file for binary reading. Anything else (a pipe, a
// device, a directory) is refused without waiting for a writer or reading
// a byte. *stream is null unless SYS_OPEN_OK is returned.
int sys_open_for_reading(const char* path, std::FILE** stream);

// 1 when both streams are open on the same file (the same device and
// inode, however they were reached), else 0.
int sys_same_file(std::FILE* a, std::FILE* b);

// 1 when path names the file that stream is open on, through any link or
// spelling, else 0 (also when path names nothing yet).
int sys_path_is_file_of(const char* path, std::FILE* stream);

// Writes size bytes to the stream's file after what the stream holds, in
// writes as large as the caller's: a line-buffered stream (standard output
// to a file or a pipe) would pass a large text on line by line. A stream
// in memory takes the bytes as fwrite gives them. 0, or -1 when the flush
// or a write failed.
int sys_stream_write_through(std::FILE* stream, const void* data, std::size_t size);

// Writes all size bytes to the descriptor, across short writes and
// interruptions. 0, or -1 with errno set (EIO when a write took nothing).
int sys_write_all(int fd, const void* data, std::size_t size);

// Position and length in bytes, -1 on failure.
std::int64_t sys_file_tell(std::FILE* stream);
std::int64_t sys_file_length(std::FILE* stream);
// 0, or -1 on failure.
int sys_file_seek(std::FILE* stream, std::int64_t position);
