#include "platform/mem_swap.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/sys_main.h"

namespace {

constexpr long FS_MSDOS = 0x4d44;
constexpr long FS_EXFAT = 0x2011BAB0;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Why the last swap file could not be made or written, for the fatal
// report.
int g_swap_error = 0;

int note_error(int err) {
  g_swap_error = err;
  return -1;
}

const char* shown_dir(const char* dir) { return dir[0] ? dir : "."; }

// A view that fails is written back to a sparse file; a volume without a
// free block is the likely cause, anything else the device's.
int view_failure_reason(const char* dir) {
  struct statfs fs;
  return statfs(shown_dir(dir), &fs) == 0 && fs.f_bavail == 0 ? ENOSPC : EIO;
}

// On Linux the mapping does not grow the file: it must have its full
// length before a view touches it.
bool give_length(int fd, std::uint64_t n) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  return static_cast<std::uint64_t>(st.st_size) >= n || ftruncate(fd, static_cast<off_t>(n)) == 0;
}

// -1 with errno EEXIST when the name is taken.
int create_named(unsigned number) {
  char path[MEM_SWAP_DIR_CHARS + 16];
  if (!mem_swap_file_name(path, sizeof path, g_mem.swap_dir, number)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (unlink(path) != 0) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

}  // namespace

bool mem_swap_file_name(char* out, std::size_t cap, const char* dir, unsigned number) {
  std::size_t len = std::strlen(dir);
  const char* sep = len == 0 || dir[len - 1] == '/' ? "" : "/";
  int n = std::snprintf(out, cap, "%s%svxn%05x.tmp", dir, sep, number & 0x7FFFu);
  return n > 0 && static_cast<std::size_t>(n) < cap;
}

int mem_swap_file_create(UIndex n) {
  int fd = -1;
  for (int attempt = 0; attempt < MEM_SWAP_ATTEMPTS && fd < 0; ++attempt) {
    fd = create_named(static_cast<unsigned>(std::rand()));
    if (fd < 0 && errno != EEXIST) return note_error(errno);
  }
  if (fd < 0) return note_error(EEXIST);
  mem_file_make_sparse(fd, n);
  if (!give_length(fd, n)) {
    const int err = errno;
    close(fd);
    return note_error(err);
  }
  return fd;
}

void mem_swap_file_close(int fd) { close(fd); }

void mem_file_make_sparse(int fd, std::uint64_t n) {
  if (g_mem.volume_flags & MEM_VOLUME_SPARSE) give_length(fd, n);
}

UIndex mem_file_write_at(int fd, const void* buffer, UIndex len, std::uint64_t offset) {
  const char* p = static_cast<const char*>(buffer);
  UIndex done = 0;
  while (done < len) {
    UIndex piece = len - done < MEM_WRITE_PIECE ? len - done : MEM_WRITE_PIECE;
    // A short write is tried again for the rest: the next one says why.
    ssize_t w = pwrite(fd, p + done, piece, static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      note_error(w < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<UIndex>(w);
  }
  return done;
}

UIndex mem_volume_flags(const char* dir) {
  if (is_separator(dir[0]) && is_separator(dir[1])) return 0;
  struct statfs fs;
  if (statfs(dir[0] ? dir : ".", &fs) != 0) return 0;
  long type = static_cast<long>(fs.f_type);
  return type == FS_MSDOS || type == FS_EXFAT ? 0 : MEM_VOLUME_SPARSE;
}

int mem_swap_dir_check(const char* dir) {
  struct stat st;
  if (stat(shown_dir(dir), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  char path[MEM_SWAP_DIR_CHARS + 16];
  const std::size_t len = std::strlen(dir);
  const char* sep = len == 0 || dir[len - 1] == '/' ? "" : "/";
  const int n = std::snprintf(path, sizeof path, "%s%svxnXXXXXX", dir, sep);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return ENAMETOOLONG;
  const int fd = mkostemp(path, O_CLOEXEC);
  if (fd < 0) return errno;
  unlink(path);
  close(fd);
  return 0;
}

int mem_swap_fatal_detail(std::uint32_t code, char* out, std::size_t size) {
  int err;
  if (code == MEM_ERR_SWAP_CREATE) {
    err = g_swap_error != 0 ? g_swap_error : EIO;
  } else if (code == SYS_EXC_IN_PAGE_ERROR) {
    err = view_failure_reason(g_mem.swap_dir);
  } else {
    return 0;
  }
  std::snprintf(out, size, "Swap path: %s (%s)", shown_dir(g_mem.swap_dir), std::strerror(err));
  return 1;
}
