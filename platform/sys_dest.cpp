#include "platform/sys_dest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The kernel's own bound on a chain of symbolic links.
constexpr int MAX_LINK_DEPTH = 40;
// Keeps the temporary file's name within the file system's name limit.
constexpr std::size_t MAX_TEMP_BASE = 200;
constexpr char TEMP_SUFFIX[] = ".tmp";

int fail(int err) {
  errno = err;
  return -1;
}

bool copy_text(char* to, const char* from, std::size_t from_len) {
  if (from_len >= static_cast<std::size_t>(SYS_DEST_PATH_SIZE)) return false;
  std::memcpy(to, from, from_len);
  to[from_len] = '\0';
  return true;
}

// Length of the directory part of path including its last slash; 0 when
// the path names a file in the current directory.
std::size_t dir_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
}

// Follows symbolic links so that the rename replaces the file the link
// points to, not the link itself.
int resolve_links(char* path) {
  for (int depth = 0; depth < MAX_LINK_DEPTH; ++depth) {
    struct stat st;
    if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : -1;
    if (!S_ISLNK(st.st_mode)) return 0;
    char target[SYS_DEST_PATH_SIZE];
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0) return n == 0 ? fail(ENOENT) : -1;
    target[n] = '\0';
    const std::size_t keep = target[0] == '/' ? 0 : dir_length(path);
    if (keep + static_cast<std::size_t>(n) >= static_cast<std::size_t>(SYS_DEST_PATH_SIZE)) {
      return fail(ENAMETOOLONG);
    }
    std::memcpy(path + keep, target, static_cast<std::size_t>(n) + 1);
  }
  return fail(ELOOP);
}

// "<dir>/<name>.XXXXXX.tmp" beside the destination, for mkostemps.
bool make_temp_template(const char* path, char* temp) {
  const std::size_t dir = dir_length(path);
  std::size_t base = std::strlen(path + dir);
  if (base > MAX_TEMP_BASE) base = MAX_TEMP_BASE;
  const std::size_t len = dir + base + 7 + sizeof TEMP_SUFFIX - 1;
  if (len >= static_cast<std::size_t>(SYS_DEST_PATH_SIZE)) return false;
  std::memcpy(temp, path, dir + base);
  std::memcpy(temp + dir + base, ".XXXXXX", 7);
  std::memcpy(temp + dir + base + 7, TEMP_SUFFIX, sizeof TEMP_SUFFIX);
  return true;
}

int create_temp(const char* path, char* temp) {
  if (!make_temp_template(path, temp)) return fail(ENAMETOOLONG);
  return mkostemps(temp, static_cast<int>(sizeof TEMP_SUFFIX - 1), O_CLOEXEC);
}

int check_directory(const char* path) {
  char dir[SYS_DEST_PATH_SIZE];
  const std::size_t len = dir_length(path);
  if (len == 0) {
    std::strcpy(dir, ".");
  } else if (!copy_text(dir, path, len)) {
    return fail(ENAMETOOLONG);
  }
  struct stat st;
  if (stat(dir, &st) != 0) return -1;
  return S_ISDIR(st.st_mode) ? 0 : fail(ENOTDIR);
}

// The result gets the permissions of the file it replaces, or those of a
// newly created file.
void set_result_mode(int fd, const char* path) {
  struct stat st;
  if (stat(path, &st) == 0) {
    fchmod(fd, st.st_mode & 07777);
    return;
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

void sync_directory(const char* path) {
  char dir[SYS_DEST_PATH_SIZE];
  const std::size_t len = dir_length(path);
  if (len == 0) {
    std::strcpy(dir, ".");
  } else if (!copy_text(dir, path, len)) {
    return;
  }
  const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

void remove_temp(SysDest* d) {
  if (d->temp[0] != '\0') unlink(d->temp);
  d->temp[0] = '\0';
}

}  // namespace

int sys_dest_prepare(SysDest* d, const char* path) {
  d->path[0] = '\0';
  d->temp[0] = '\0';
  d->direct = 0;
  d->stream = nullptr;
  if (path[0] == '\0') return fail(ENOENT);
  if (!copy_text(d->path, path, std::strlen(path))) return fail(ENAMETOOLONG);
  struct stat st;
  const bool exists = stat(d->path, &st) == 0;
  if (!exists && errno != ENOENT) return -1;
  if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR);
  // A pipe, terminal or device is opened by the name given: the links of
  // /dev/stdout end in a target such as "pipe:[123]", which names no file.
  if (exists && !S_ISREG(st.st_mode)) {
    d->direct = 1;
    return access(d->path, W_OK);
  }
  if (resolve_links(d->path) != 0) return -1;
  // A result made read-only is not replaced behind its owner's back.
  if (exists && access(d->path, W_OK) != 0) return -1;
  if (check_directory(d->path) != 0) return -1;
  char probe[SYS_DEST_PATH_SIZE];
  const int fd = create_temp(d->path, probe);
  if (fd < 0) return -1;
  close(fd);
  unlink(probe);
  return 0;
}

int sys_dest_open(SysDest* d) {
  int fd;
  if (d->direct) {
    fd = open(d->path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } else {
    fd = create_temp(d->path, d->temp);
    if (fd >= 0) set_result_mode(fd, d->path);
  }
  if (fd < 0) {
    d->temp[0] = '\0';
    return -1;
  }
  d->stream = fdopen(fd, "w");
  if (d->stream) return 0;
  const int err = errno;
  close(fd);
  remove_temp(d);
  return fail(err);
}

int sys_dest_commit(SysDest* d) {
  if (!d->stream) return fail(EBADF);
  int err = 0;
  errno = 0;
  if (std::fflush(d->stream) != 0 || std::ferror(d->stream)) err = errno ? errno : EIO;
  if (err == 0 && !d->direct && fsync(fileno(d->stream)) != 0) err = errno;
  if (std::fclose(d->stream) != 0 && err == 0) err = errno;
  d->stream = nullptr;
  if (d->direct) return err == 0 ? 0 : fail(err);
  if (err == 0 && std::rename(d->temp, d->path) != 0) err = errno;
  if (err != 0) {
    remove_temp(d);
    return fail(err);
  }
  d->temp[0] = '\0';
  sync_directory(d->path);
  return 0;
}

void sys_dest_abort(SysDest* d) {
  if (d->stream) std::fclose(d->stream);
  d->stream = nullptr;
  remove_temp(d);
}
