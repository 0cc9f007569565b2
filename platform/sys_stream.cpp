/*
 * Wraps stdio streams and raw descriptors, reporting failure through return values. Files are
 * compared by device and inode taken from stat calls, so spelling and links do not matter. Writes
 * that bypass the stream first flush it and then go to its descriptor, which keeps the bytes in
 * order. No state is kept between calls.
 */
#include "platform/sys_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is
// cleared again before any read of an ordinary file.
int sys_open_for_reading(const char* path, std::FILE** stream) {
  *stream = nullptr;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return SYS_OPEN_FAILED;
  struct stat st;
  int result = SYS_OPEN_OK;
  // The check is made on the open descriptor, not on the path, so the file examined is the one
  // that will be read even if the name is replaced meanwhile.
  if (fstat(fd, &st) != 0) {
    result = SYS_OPEN_FAILED;
  } else if (!S_ISREG(st.st_mode)) {
    result = SYS_OPEN_NOT_REGULAR;
  } else {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) result = SYS_OPEN_FAILED;
  }
  if (result == SYS_OPEN_OK) *stream = fdopen(fd, "rb");
  // Reached with a null stream after a refusal and after a failed fdopen; only the latter still
  // has SYS_OPEN_OK to correct. Once fdopen succeeds the stream owns fd, and fclose closes it.
  if (!*stream) {
    close(fd);
    if (result == SYS_OPEN_OK) result = SYS_OPEN_FAILED;
  }
  return result;
}

int sys_same_file(std::FILE* a, std::FILE* b) {
  struct stat sa;
  struct stat sb;
  if (fstat(fileno(a), &sa) != 0 || fstat(fileno(b), &sb) != 0) return 0;
  return same_inode(sa, sb) ? 1 : 0;
}

int sys_path_is_file_of(const char* path, std::FILE* stream) {
  struct stat sp;
  struct stat ss;
  if (stat(path, &sp) != 0 || fstat(fileno(stream), &ss) != 0) return 0;
  return same_inode(sp, ss) ? 1 : 0;
}

int sys_write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of nothing sets no errno, so the caller would otherwise read a stale one.
    if (n == 0) errno = EIO;
    if (n <= 0) return -1;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int sys_stream_write_through(std::FILE* stream, const void* data, std::size_t size) {
  const int fd = fileno(stream);
  // A stream in memory has no file to write past its buffer to.
  if (fd < 0) return std::fwrite(data, 1, size, stream) == size ? 0 : -1;
  if (std::fflush(stream) != 0) return -1;
  return sys_write_all(fd, data, size);
}

std::int64_t sys_file_tell(std::FILE* stream) {
  const off_t position = ftello(stream);
  return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

// Bytes still in the stream's buffer are not counted until they are flushed.
std::int64_t sys_file_length(std::FILE* stream) {
  struct stat st;
  if (fstat(fileno(stream), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

int sys_file_seek(std::FILE* stream, std::int64_t position) {
  if (position < 0) return -1;
  return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0 ? 0 : -1;
}
