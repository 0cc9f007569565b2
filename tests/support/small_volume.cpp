#include "support/small_volume.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/mem_fixture.h"

std::string volume_mount(const std::string& size, bool read_only) {
  const std::string dir = mem_make_temp_dir();
  if (dir.empty()) return "";
  const std::string data = "size=" + size;
  if (mount("tmpfs", dir.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, data.c_str()) != 0) {
    rmdir(dir.c_str());
    return "";
  }
  return dir;
}

namespace {

// Runs a program of the system (found on PATH) with nothing printed; true
// when it ran and succeeded.
bool run_quietly(std::vector<const char*> argv) {
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    execvp(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string image_of(const std::string& dir) { return dir + ".img"; }

// Makes the file system with mkfs (the image's path appended) in an image
// of kib KiB beside a new directory and loop-mounts it there.
std::string mount_image(std::vector<const char*> mkfs, long kib) {
  const std::string dir = mem_make_temp_dir();
  if (dir.empty()) return "";
  const std::string image = image_of(dir);
  const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(kib) * 1024) == 0;
  if (fd >= 0) close(fd);
  mkfs.push_back(image.c_str());
  // mount sets the loop device to go with the mount (autoclear).
  if (!sized || !run_quietly(mkfs) ||
      !run_quietly({"mount", "-o", "loop", image.c_str(), dir.c_str()})) {
    unlink(image.c_str());
    rmdir(dir.c_str());
    return "";
  }
  return dir;
}

}  // namespace

std::string volume_mount_ext2(int kib) { return mount_image({"mkfs.ext2", "-q", "-F"}, kib); }

std::string volume_mount_xfs(int mib) {
  return mount_image({"mkfs.xfs", "-q", "-f", "-m", "reflink=1"}, mib * 1024L);
}

void volume_unmount(const std::string& dir) {
  umount(dir.c_str());
  rmdir(dir.c_str());
  unlink(image_of(dir).c_str());
}

namespace {

// Takes at once what the file system reserves ahead (fallocate), in ever
// smaller pieces: filling a volume of hundreds of MiB a KiB at a time
// would write all of it. Where nothing is reserved, this takes nothing.
void reserve_free_space(int fd, const std::string& dir) {
  struct statvfs vfs;
  if (statvfs(dir.c_str(), &vfs) != 0) return;
  off_t piece = static_cast<off_t>(vfs.f_bavail) * static_cast<off_t>(vfs.f_frsize);
  for (off_t at = 0; piece >= 4096;) {
    if (fallocate(fd, 0, at, piece) == 0) {
      at += piece;
    } else if (errno == ENOSPC) {
      piece /= 2;
    } else {
      return;
    }
  }
}

// Gives back about bytes of the first filler; false when it cannot.
bool shorten_first_filler(const std::string& dir, off_t bytes) {
  const std::string first = dir + "/filler0";
  struct stat st;
  return stat(first.c_str(), &st) == 0 &&
         truncate(first.c_str(), st.st_size > bytes ? st.st_size - bytes : 0) == 0;
}

}  // namespace

// A file grows until it gets no block; a new one takes what is left, where
// growing needed a block to map the next one (ext2).
void volume_fill(const std::string& dir, off_t left) {
  const char block[1024] = {};
  for (int i = 0;; ++i) {
    const std::string path = dir + "/filler" + std::to_string(i);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) break;
    if (i == 0) reserve_free_space(fd, dir);
    bool grew = false;
    while (write(fd, block, sizeof block) > 0) grew = true;
    close(fd);
    if (!grew) break;
  }
  if (left > 0) shorten_first_filler(dir, left);
}

// The volume's counts settle first: a write reserves more than it keeps
// until its blocks are written out.
bool volume_fill_to_reservation(const std::string& dir, const std::string& file, off_t size) {
  volume_fill(dir);
  sync();
  const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
  const int filler = open((dir + "/filler0").c_str(), O_WRONLY | O_CLOEXEC);
  struct stat st;
  bool reserved = false;
  if (fd >= 0 && filler >= 0 && fstat(filler, &st) == 0) {
    for (off_t len = st.st_size; !reserved && len > 0;) {
      len = len > 4096 ? len - 4096 : 0;
      if (ftruncate(filler, len) != 0) break;
      reserved = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0;
    }
  }
  if (fd >= 0) close(fd);
  if (filler >= 0) close(filler);
  return reserved;
}

bool volume_clone_file(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool cloned = in >= 0 && out >= 0 && ioctl(out, FICLONE, in) == 0;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return cloned;
}

bool volume_bind_file(const std::string& file, const std::string& onto) {
  return mount(file.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

void volume_unbind_file(const std::string& onto) { umount(onto.c_str()); }
