#include "support/small_volume.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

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

void volume_unmount(const std::string& dir) {
  umount(dir.c_str());
  rmdir(dir.c_str());
}

void volume_fill(const std::string& dir) {
  const std::string path = dir + "/filler";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const char block[4096] = {};
  while (write(fd, block, sizeof block) > 0) {
  }
  close(fd);
}

bool volume_bind_file(const std::string& file, const std::string& onto) {
  return mount(file.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

void volume_unbind_file(const std::string& onto) { umount(onto.c_str()); }
