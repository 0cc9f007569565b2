#include "platform/sys_dest.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sys_main.h"
#include "platform/sys_stream.h"

namespace {

// The kernel's own bound on a chain of symbolic links.
constexpr int MAX_LINK_DEPTH = 40;
// Keeps the temporary file's name within the file system's name limit.
constexpr std::size_t MAX_TEMP_BASE = 200;
constexpr char TEMP_SUFFIX[] = ".tmp";
// The piece of a result copied at a time into a destination in place.
constexpr std::size_t COPY_BLOCK = 64 * 1024;
static_assert(SYS_DEST_PATH_SIZE <= SYS_FATAL_PATH_SIZE,
              "the fatal report takes any temporary file's path");

// File systems that write every rewritten block to a new place: a
// reservation over the blocks a file already has does not cover
// rewriting them (btrfs, bcachefs, ZFS); and overlayfs, whose upper layer
// may be any of them (it reports that layer's free space).
constexpr unsigned long COPY_ON_WRITE_TYPES[] = {0x9123683EUL, 0xCA451A4EUL, 0x2FC12FC1UL,
                                                 0x794C7630UL};

// File systems on which a file may share its blocks with another (a
// reflink, a clone made by the server), and rewriting a shared block takes
// a new one: a reservation over the blocks the file has covers that only
// once they are unshared (xfs, OCFS2; NFS and SMB, whose server may be one
// of them).
constexpr unsigned long BLOCK_SHARING_TYPES[] = {0x58465342UL, 0x7461636FUL, 0x6969UL,
                                                 0xFE534D42UL, 0xFF534D42UL};

// The process's original standard output or standard error (by its
// number) once a result has taken it, else -1.
int g_result_std[STDERR_FILENO + 1] = {-1, -1, -1};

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

// Replaces path by the target of its link: 1 when it was a link, 0 when it
// is not one (or names nothing yet), -1 with errno set on failure.
int follow_link(char* path) {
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
  return 1;
}

// Follows symbolic links so that the rename replaces the file the link
// points to, not the link itself.
int resolve_links(char* path) {
  for (int depth = 0; depth < MAX_LINK_DEPTH; ++depth) {
    const int followed = follow_link(path);
    if (followed <= 0) return followed;
  }
  return fail(ELOOP);
}

// The value of a name made of decimal digits alone, written as /proc
// writes a descriptor's number (no leading zero), else -1.
int descriptor_number(const char* name) {
  if (name[0] == '\0' || (name[0] == '0' && name[1] != '\0')) return -1;
  long value = 0;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    value = value * 10 + (*c - '0');
    if (value > INT_MAX) return -1;
  }
  return static_cast<int>(value);
}

// Skips the decimal digits at the start of text; null when there are none.
const char* skip_digits(const char* text) {
  const char* c = text;
  while (*c >= '0' && *c <= '9') ++c;
  return c == text ? nullptr : c;
}

// /proc/<pid>/fd or /proc/<pid>/task/<tid>/fd of this process.
bool is_own_descriptor_dir(const char* dir) {
  char own[64];
  std::snprintf(own, sizeof own, "/proc/%ld", static_cast<long>(getpid()));
  const std::size_t own_len = std::strlen(own);
  if (std::strncmp(dir, own, own_len) != 0) return false;
  const char* rest = dir + own_len;
  if (std::strncmp(rest, "/task/", 6) == 0) {
    rest = skip_digits(rest + 6);
    if (!rest) return false;
  }
  return std::strcmp(rest, "/fd") == 0;
}

// The descriptor that path names when its directory is this process's
// descriptor directory, else -1.
int descriptor_at(const char* path) {
  const std::size_t len = dir_length(path);
  const int fd = descriptor_number(path + len);
  if (fd < 0) return -1;
  char dir[SYS_DEST_PATH_SIZE];
  if (len == 0) {
    std::strcpy(dir, ".");
  } else if (!copy_text(dir, path, len)) {
    return -1;
  }
  char real[PATH_MAX];
  if (!realpath(dir, real)) return -1;
  return is_own_descriptor_dir(real) ? fd : -1;
}

// The process's own descriptor that path names, through any chain of
// links (/dev/stdout, /dev/fd/N, a link of the user's to one of them),
// else -1. Each link is looked at before it is followed: the target of
// the last one, /proc/<pid>/fd/N, is the open file's path or a name such
// as "pipe:[123]", and neither leads back to the descriptor.
int named_descriptor(const char* path) {
  char step[SYS_DEST_PATH_SIZE];
  if (!copy_text(step, path, std::strlen(path))) return -1;
  for (int depth = 0; depth <= MAX_LINK_DEPTH; ++depth) {
    const int fd = descriptor_at(step);
    if (fd >= 0) return fd;
    if (follow_link(step) != 1) return -1;
  }
  return -1;
}

// A descriptor that the result cannot be written to is refused now, as a
// file that cannot be created would be.
int check_writable_descriptor(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  const int mode = flags & O_ACCMODE;
  return mode == O_WRONLY || mode == O_RDWR ? 0 : fail(EBADF);
}

// A device is opened once now, to learn whether it is a terminal, which
// no binary result can go to.
int check_device(SysDest* d) {
  const int fd = open(d->path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  d->terminal = isatty(fd);
  close(fd);
  return 0;
}

// A dup shares the file offset and O_APPEND, so an appended file keeps
// what it holds. The process's own lines written before go first.
int open_descriptor(int fd) {
  std::fflush(stdout);
  std::fflush(stderr);
  return fcntl(fd, F_DUPFD_CLOEXEC, 0);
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

// The result gets the permission bits of the ordinary file it replaces,
// or those of a newly created file: whatever else holds the name by now (a
// directory made meanwhile, say) lends it nothing, and no result needs a
// set-id or sticky bit.
void set_result_mode(int fd, const char* path) {
  struct stat st;
  if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
    fchmod(fd, st.st_mode & 0777);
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
  sys_clear_fatal_unlink();
  if (d->temp[0] != '\0') unlink(d->temp);
  d->temp[0] = '\0';
}

// The result is read through its own descriptor, never reopened by name:
// it has the destination's permission bits, which may not let its owner
// read it.
int copy_bytes(int from, int to, off_t size) {
  char block[COPY_BLOCK];
  for (off_t at = 0; at < size;) {
    const ssize_t n = pread(from, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? fail(EIO) : -1;
    if (sys_write_all(to, block, static_cast<std::size_t>(n)) != 0) return -1;
    at += n;
  }
  return 0;
}

// A file system that cannot be told is taken to be one of them.
template <std::size_t N>
bool is_of_type(int fd, const unsigned long (&types)[N]) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return true;
  const unsigned long type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL;
  return std::find(types, types + N, type) != types + N;
}

bool rewrites_elsewhere(int fd) { return is_of_type(fd, COPY_ON_WRITE_TYPES); }

bool may_share_blocks(int fd) { return is_of_type(fd, BLOCK_SHARING_TYPES); }

bool unsupported(int err) { return err == EOPNOTSUPP || err == ENOSYS; }

// Free space for the whole result and for the blocks that map it, as the
// file system reports it to an ordinary user.
bool has_free_room(int fd, off_t size) {
  struct statvfs vfs;
  if (fstatvfs(fd, &vfs) != 0) return false;
  const unsigned long long free_bytes =
      static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  const unsigned long long need = static_cast<unsigned long long>(size);
  return free_bytes >= need + need / 64 + COPY_BLOCK;
}

// The copy begins only when the room for the whole result is certain, so
// that a full disk fails it before a byte of the older result changes: a
// reservation, where the file system makes one that covers rewriting the
// file's blocks, else the free space it reports. Blocks the file shares
// with another are unshared first, which fails when there is no room for
// them; held is the destination's length, past which nothing is shared.
int reserve_room(int fd, off_t size, off_t held) {
  if (size == 0) return 0;
  const off_t rewritten = std::min(size, held);
  bool unshared = true;
  if (rewritten > 0 &&
      fallocate(fd, FALLOC_FL_UNSHARE_RANGE | FALLOC_FL_KEEP_SIZE, 0, rewritten) != 0) {
    if (!unsupported(errno)) return -1;
    unshared = false;
  }
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
    if (!unsupported(errno)) return -1;
  } else if (!rewrites_elsewhere(fd) && (unshared || !may_share_blocks(fd))) {
    return 0;
  }
  return has_free_room(fd, size) ? 0 : fail(ENOSPC);
}

// Copies in place are made one at a time: another one into the same file
// would interleave its bytes with these. Where the file system keeps no
// such locks, the copy goes on without one.
int lock_file(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == ENOLCK || unsupported(errno)) return 0;
    if (errno != EINTR) return -1;
  }
  return 0;
}

// The destination is written over, not truncated first, and cut to the
// result's length at the end. It was an ordinary file when it was checked:
// whatever has taken its name since is not written. It keeps its
// permission bits but for set-id and sticky bits, as a result renamed into
// place would; where the kernel refuses the change (another user's file),
// the write itself clears the set-id bits. It is locked from the
// reservation to the sync (the lock goes with its descriptor), and looked
// at again once locked: a copy that came first may have changed it.
int fill_destination(int from, int to) {
  struct stat result;
  struct stat dest;
  if (fstat(from, &result) != 0 || fstat(to, &dest) != 0) return -1;
  if (!S_ISREG(dest.st_mode)) return fail(EINVAL);
  if (lock_file(to) != 0 || fstat(to, &dest) != 0) return -1;
  if (reserve_room(to, result.st_size, dest.st_size) != 0) return -1;
  if ((dest.st_mode & 07000) != 0) fchmod(to, dest.st_mode & 0777);
  if (copy_bytes(from, to, result.st_size) != 0) return -1;
  if (ftruncate(to, result.st_size) != 0) return -1;
  return fsync(to);
}

int copy_in_place(int from, const char* path) {
  const int to = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (to < 0) return -1;
  int err = fill_destination(from, to) == 0 ? 0 : errno;
  if (close(to) != 0 && err == 0) err = errno;
  return err == 0 ? 0 : fail(err);
}

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// 1 when path still names the file open on fd.
bool names_file_of(const char* path, int fd) {
  struct stat sp;
  struct stat sf;
  return stat(path, &sp) == 0 && fstat(fd, &sf) == 0 && same_inode(sp, sf);
}

// A rename cannot replace a mount point (a file mounted over the
// destination); any other reason it fails is met the same way. The result
// is whole and synced by now, and its temporary file is its only copy
// until the destination holds it: it is kept, and named, while it is
// there.
int copy_over_destination(SysDest* d, int result) {
  if (copy_in_place(result, d->path) != 0) {
    const int err = errno;
    if (names_file_of(d->temp, result)) {
      d->kept = 1;
    } else {
      d->temp[0] = '\0';
    }
    return fail(err);
  }
  remove_temp(d);
  sync_directory(d->path);
  return 0;
}

// Until the rename, a fatal failure removes the temporary file and the
// destination stays as it was; after it, the file is gone, or it holds the
// only whole copy of the result, which a fatal failure leaves as a kill
// would.
int rename_result(const SysDest* d) {
  const int rc = std::rename(d->temp, d->path);
  sys_clear_fatal_unlink();
  return rc;
}

bool same_file(int a, int b) {
  struct stat sa;
  struct stat sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && same_inode(sa, sb);
}

// Keeps the standard descriptor from aside for the result and points it at
// the other standard descriptor, to, for the rest of the run.
int give_console_lines_to(int from, int to) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int kept = fcntl(from, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (kept < 0) return 0;
  if (dup2(to, from) < 0) {
    close(kept);
    return 0;
  }
  g_result_std[from] = kept;
  return 1;
}

}  // namespace

int sys_dest_prepare(SysDest* d, const char* path) {
  d->path[0] = '\0';
  d->temp[0] = '\0';
  d->kept = 0;
  d->direct = 0;
  d->terminal = 0;
  d->descriptor = -1;
  d->stream = nullptr;
  if (path[0] == '\0') return fail(ENOENT);
  if (!copy_text(d->path, path, std::strlen(path))) return fail(ENAMETOOLONG);
  // Reopened by name, a file behind the descriptor would be truncated or
  // replaced: an appended log would lose what it held.
  d->descriptor = named_descriptor(d->path);
  if (d->descriptor == STDOUT_FILENO || d->descriptor == STDERR_FILENO) {
    if (g_result_std[d->descriptor] >= 0) d->descriptor = g_result_std[d->descriptor];
  }
  if (d->descriptor >= 0) {
    d->direct = 1;
    d->terminal = isatty(d->descriptor);
    return check_writable_descriptor(d->descriptor);
  }
  struct stat st;
  const bool exists = stat(d->path, &st) == 0;
  if (!exists && errno != ENOENT) return -1;
  if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR);
  // A pipe, terminal or device is opened by the name given: a link that
  // ends in another process's /proc/<pid>/fd/N has a target such as
  // "pipe:[123]", which names no file.
  if (exists && !S_ISREG(st.st_mode)) {
    d->direct = 1;
    return S_ISCHR(st.st_mode) ? check_device(d) : access(d->path, W_OK);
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

int sys_dest_take_std_stream(const char* path) {
  if (g_result_std[STDOUT_FILENO] >= 0 || g_result_std[STDERR_FILENO] >= 0) return 0;
  const int fd = named_descriptor(path);
  if (fd < 0) return 0;
  if (fd == STDOUT_FILENO || same_file(fd, STDOUT_FILENO)) {
    return give_console_lines_to(STDOUT_FILENO, STDERR_FILENO);
  }
  if (fd == STDERR_FILENO || same_file(fd, STDERR_FILENO)) {
    return give_console_lines_to(STDERR_FILENO, STDOUT_FILENO);
  }
  return 0;
}

int sys_dest_is_file_of(const SysDest* d, std::FILE* stream) {
  struct stat sd;
  struct stat ss;
  const int got = d->descriptor >= 0 ? fstat(d->descriptor, &sd) : stat(d->path, &sd);
  if (got != 0 || fstat(fileno(stream), &ss) != 0) return 0;
  return same_inode(sd, ss) ? 1 : 0;
}

int sys_dest_open(SysDest* d) {
  int fd;
  if (d->descriptor >= 0) {
    fd = open_descriptor(d->descriptor);
  } else if (d->direct) {
    fd = open(d->path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } else {
    fd = create_temp(d->path, d->temp);
    if (fd >= 0) {
      sys_set_fatal_unlink(d->temp);
      set_result_mode(fd, d->path);
    }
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
  // Should the rename fail, the result is copied from here.
  const int result = err == 0 && !d->direct ? fcntl(fileno(d->stream), F_DUPFD_CLOEXEC, 0) : -1;
  if (err == 0 && !d->direct && result < 0) err = errno;
  if (std::fclose(d->stream) != 0 && err == 0) err = errno;
  d->stream = nullptr;
  if (d->direct) return err == 0 ? 0 : fail(err);
  int rc = 0;
  if (err != 0) {
    remove_temp(d);
    rc = fail(err);
  } else if (rename_result(d) != 0) {
    rc = copy_over_destination(d, result);
  } else {
    d->temp[0] = '\0';
    sync_directory(d->path);
  }
  if (result >= 0) {
    const int saved = errno;
    close(result);
    errno = saved;
  }
  return rc;
}

void sys_dest_abort(SysDest* d) {
  if (d->stream) std::fclose(d->stream);
  d->stream = nullptr;
  remove_temp(d);
}
