#include "support/small_volume.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace

std::string volume_mount_ext2(int kib) {
  const std::string dir = mem_make_temp_dir();
  if (dir.empty()) return "";
  const std::string image = image_of(dir);
  const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(kib) * 1024) == 0;
  if (fd >= 0) close(fd);
  // mount sets the loop device to go with the mount (autoclear).
  if (!sized || !run_quietly({"mkfs.ext2", "-q", "-F", image.c_str()}) ||
      !run_quietly({"mount", "-o", "loop", image.c_str(), dir.c_str()})) {
    unlink(image.c_str());
    rmdir(dir.c_str());
    return "";
  }
  return dir;
}

void volume_unmount(const std::string& dir) {
  umount(dir.c_str());
  rmdir(dir.c_str());
  unlink(image_of(dir).c_str());
}

// A file grows until it gets no block; a new one takes what is left, where
// growing needed a block to map the next one (ext2).
void volume_fill(const std::string& dir) {
  const char block[1024] = {};
  for (int i = 0;; ++i) {
    const std::string path = dir + "/filler" + std::to_string(i);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool grew = false;
    while (write(fd, block, sizeof block) > 0) grew = true;
    close(fd);
    if (!grew) return;
  }
}

bool volume_bind_file(const std::string& file, const std::string& onto) {
  return mount(file.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

void volume_unbind_file(const std::string& onto) { umount(onto.c_str()); }
