#include "platform/sys_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The destination is opened long before the result exists: truncating it
// then would lose an earlier result to a run that is interrupted or ends
// fatally.
std::FILE* sys_open_for_writing(const char* path, int binary) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, binary ? "wb" : "w");
  if (!f) close(fd);
  return f;
}

int sys_empty_file(std::FILE* stream) {
  struct stat st;
  if (std::fflush(stream) != 0 || fstat(fileno(stream), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) return 0;
  return ftruncate(fileno(stream), 0) == 0 && fseeko(stream, 0, SEEK_SET) == 0 ? 0 : -1;
}
