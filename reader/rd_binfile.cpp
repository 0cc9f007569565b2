#include "reader/rd_binfile.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double TRANSFORM_MS_PER_SECOND = 1000.0;

bool read_exact(std::FILE* stream, void* data, std::size_t size) {
  return std::fread(data, 1, size, stream) == size;
}

// The records as the file holds them, up to the CRC that follows the job
// record; false after a short read or a name longer than any processor's.
bool read_records(std::FILE* stream, BinfileRecords* r, std::uint32_t* stored_crc) {
  if (!read_exact(stream, &r->info, sizeof r->info)) return false;
  if (r->info.name_len < 0 || r->info.name_len > BINFILE_MAX_NAME) return false;
  return read_exact(stream, r->name, std::size_t(r->info.name_len) + 1) &&
         read_exact(stream, &r->layout, sizeof r->layout) &&
         read_exact(stream, &r->job, sizeof r->job) &&
         read_exact(stream, stored_crc, sizeof *stored_crc);
}

std::uint32_t records_crc(const BinfileRecords* r) {
  std::uint32_t crc = RESULT_CRC_INIT;
  crc = binfile_crc_update(&r->info, sizeof r->info, crc);
  crc = binfile_crc_update(r->name, std::uint64_t(r->info.name_len) + 1, crc);
  crc = binfile_crc_update(&r->layout, sizeof r->layout, crc);
  return binfile_crc_update(&r->job, sizeof r->job, crc);
}

// Nothing marks a transform record: when the CRC without it fails, the
// four bytes taken for the CRC are the record's first four. They are kept
// rather than sought back to, so a stream need not be seekable.
int check_crc(std::FILE* stream, BinfileRecords* r, std::uint32_t stored_crc) {
  std::uint32_t crc = records_crc(r);
  if ((crc ^ 0xFFFFFFFFu) == stored_crc) return 0;
  TransformRecord t;
  std::memcpy(&t, &stored_crc, sizeof stored_crc);
  std::uint32_t transform_crc = 0;
  if (!read_exact(stream, reinterpret_cast<char*>(&t) + sizeof stored_crc,
                  sizeof t - sizeof stored_crc) ||
      !read_exact(stream, &transform_crc, sizeof transform_crc)) {
    return BINFILE_ERR_READ;
  }
  crc = binfile_crc_update(&t, sizeof t, crc);
  if ((crc ^ 0xFFFFFFFFu) != transform_crc) return BINFILE_ERR_CRC;
  r->transform = t;
  return 0;
}

// The header lies outside the CRC: the base and digit count that the reader
// sizes its number by must agree with the protected job record, and the
// job's integer digits must leave room for at least one fraction digit.
bool fields_agree(const BinfileRecords* r) {
  const ResultFileHeader& h = r->header;
  const Computation& job = r->job;
  return h.base == BINFILE_BASE && h.digits == job.digits && h.digits <= BINFILE_MAX_DIGITS &&
         job.int_digits >= 1 && job.int_digits <= BINFILE_MAX_INT_DIGITS &&
         std::uint64_t(job.int_digits) < job.digits;
}

// A transform record with no time base cannot be shown or added to; nor
// can one whose time in milliseconds, to which a new transform adds, is
// not a finite number: the reader would write a record that it refuses.
bool transform_sane(const TransformRecord* t) {
  if (t->applied == 0) return true;
  return t->applied <= 3 && t->ticks > 0 && t->time >= 0 &&
         std::isfinite(t->time / t->ticks * TRANSFORM_MS_PER_SECOND);
}

}  // namespace

int binfile_read_header(std::FILE* stream, BinfileRecords* r) {
  *r = BinfileRecords{};
  if (!read_exact(stream, &r->header, sizeof r->header)) return BINFILE_ERR_READ;
  if (r->header.magic != RESULT_MAGIC) return BINFILE_ERR_MAGIC;
  if (r->header.format_version > RESULT_FORMAT_VERSION) return BINFILE_ERR_NEWER;
  if (r->header.format_version < RESULT_FORMAT_VERSION) return BINFILE_ERR_OLDER;
  std::uint32_t stored_crc = 0;
  if (!read_records(stream, r, &stored_crc)) return BINFILE_ERR_READ;
  const int result = check_crc(stream, r, stored_crc);
  if (result != 0) return result;
  if (!fields_agree(r) || !transform_sane(&r->transform)) return BINFILE_ERR_READ;
  r->name[r->info.name_len] = 0;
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
