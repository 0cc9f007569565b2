#include "reader/rd_binfile.h"

#include <cstdlib>
#include <cstring>

namespace {

bool read_exact(std::FILE* stream, void* data, std::size_t size) {
  return std::fread(data, 1, size, stream) == size;
}

struct Records {
  SystemInfo info;
  char* name;
  FancyLayout layout;
  Computation job;
  std::uint32_t stored_crc;
};

// The records as the file holds them; false after a short read, with the
// name freed.
bool read_records(std::FILE* stream, Records* r) {
  r->name = nullptr;
  if (!read_exact(stream, &r->info, sizeof r->info)) return false;
  if (r->info.name_len < 0 || r->info.name_len > BINFILE_MAX_NAME) return false;
  const std::size_t name_size = std::size_t(r->info.name_len) + 1;
  r->name = static_cast<char*>(std::malloc(name_size));
  if (r->name && read_exact(stream, r->name, name_size) &&
      read_exact(stream, &r->layout, sizeof r->layout) &&
      read_exact(stream, &r->job, sizeof r->job) &&
      read_exact(stream, &r->stored_crc, sizeof r->stored_crc)) {
    return true;
  }
  std::free(r->name);
  r->name = nullptr;
  return false;
}

std::uint32_t records_crc(const Records* r) {
  std::uint32_t crc = RESULT_CRC_INIT;
  crc = binfile_crc_update(&r->info, sizeof r->info, crc);
  crc = binfile_crc_update(r->name, std::uint64_t(r->info.name_len) + 1, crc);
  crc = binfile_crc_update(&r->layout, sizeof r->layout, crc);
  return binfile_crc_update(&r->job, sizeof r->job, crc);
}

// Nothing marks a transform record: when the CRC without it fails, the
// four bytes taken for the CRC are the record's first four. They are kept
// rather than sought back to, so a stream need not be seekable.
int check_crc(std::FILE* stream, const Records* r, TransformRecord* transform) {
  std::uint32_t crc = records_crc(r);
  if ((crc ^ 0xFFFFFFFFu) == r->stored_crc) return 0;
  TransformRecord t;
  std::memcpy(&t, &r->stored_crc, sizeof r->stored_crc);
  std::uint32_t stored_crc = 0;
  if (!read_exact(stream, reinterpret_cast<char*>(&t) + sizeof r->stored_crc,
                  sizeof t - sizeof r->stored_crc) ||
      !read_exact(stream, &stored_crc, sizeof stored_crc)) {
    return BINFILE_ERR_READ;
  }
  crc = binfile_crc_update(&t, sizeof t, crc);
  if ((crc ^ 0xFFFFFFFFu) != stored_crc) return BINFILE_ERR_CRC;
  *transform = t;
  return 0;
}

// The header lies outside the CRC: the base and digit count that the reader
// sizes its number by must agree with the protected job record.
bool header_agrees(const ResultFileHeader* h, const Records* r) {
  return h->base == BINFILE_BASE && h->digits == r->job.digits && h->digits <= BINFILE_MAX_DIGITS;
}

}  // namespace

int binfile_read_header(std::FILE* stream, std::uint16_t* platform, std::uint16_t* platform2,
                        std::int16_t* creator_version, std::uint64_t* base, std::uint64_t* digits,
                        SystemInfo* info, FancyLayout* layout, Computation* job,
                        TransformRecord* transform) {
  ResultFileHeader h;
  if (!read_exact(stream, &h, sizeof h)) return BINFILE_ERR_READ;
  if (h.magic != RESULT_MAGIC) return BINFILE_ERR_MAGIC;
  if (h.format_version > RESULT_FORMAT_VERSION) return BINFILE_ERR_NEWER;
  if (h.format_version < RESULT_FORMAT_VERSION) return BINFILE_ERR_OLDER;
  *platform = h.platform;
  *platform2 = h.platform2;
  *creator_version = h.creator_version;
  *base = h.base;
  *digits = h.digits;

  Records r;
  if (!read_records(stream, &r)) return BINFILE_ERR_READ;
  int result = check_crc(stream, &r, transform);
  if (result == 0 && !header_agrees(&h, &r)) result = BINFILE_ERR_READ;
  if (result != 0) {
    std::free(r.name);
    return result;
  }
  r.name[r.info.name_len] = 0;
  *info = r.info;
  std::memset(reinterpret_cast<char*>(info) + offsetof(SystemInfo, name), 0,
              offsetof(SystemInfo, reserved2) - offsetof(SystemInfo, name));
  info->name = r.name;
  *layout = r.layout;
  *job = r.job;
  return 0;
}

void rd_print_creator(std::FILE* stream, std::uint16_t platform, std::uint16_t,
                      std::int16_t creator_version) {
  const int major = creator_version / 256;
  int minor = creator_version % 256;
  if (minor % 10 == 0) minor /= 10;
  std::fprintf(stream,
               platform == PLATFORM_X64 ? "o Created by Vexalon version %d.%d (x64)\n"
                                        : "o Created by Vexalon version %d.%d\n",
               major, minor);
}
