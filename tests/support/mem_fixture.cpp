/*
 * Gives each test a memory manager with its own swap directory under /tmp, and removes that
 * directory afterwards.
 */
#include "support/mem_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/mem_manager.h"

std::string mem_make_temp_dir() {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
  char path[] = "/tmp/vxmemXXXXXX";
  const char* made = mkdtemp(path);
  return made ? made : "";
}

std::vector<std::string> mem_dir_entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
  closedir(d);
  return names;
}

void mem_remove_dir(const std::string& dir) {
  // rmdir succeeds only on an empty directory, so the files go first.
  for (const std::string& name : mem_dir_entries(dir)) unlink((dir + "/" + name).c_str());
  rmdir(dir.c_str());
}

void MemFixture::SetUp() {
  swap_dir = mem_make_temp_dir();
  ASSERT_FALSE(swap_dir.empty());
  ASSERT_TRUE(mem_init(MEM_MIN_LIMIT, swap_dir.c_str()));
}

void MemFixture::TearDown() {
  // Shutdown must precede the check, which expects the swap files gone.
  mem_shutdown();
  EXPECT_TRUE(mem_dir_entries(swap_dir).empty());
  mem_remove_dir(swap_dir);
}
