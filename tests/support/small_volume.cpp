#include "support/small_volume.h"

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
