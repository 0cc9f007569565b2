#include "calc/binfile_writer.h"

#include <cstring>

namespace {

// The record as the file holds it: no address in the name slot.
SystemInfo stored_system_info(const SystemInfo* info) {
  SystemInfo stored = *info;
  std::memset(reinterpret_cast<unsigned char*>(&stored) + offsetof(SystemInfo, name), 0,
              offsetof(SystemInfo, reserved2) - offsetof(SystemInfo, name));
  return stored;
}

const char* name_text(const SystemInfo* info) { return info->name ? info->name : ""; }

bool write_all(std::FILE* stream, const void* data, std::size_t size) {
  return std::fwrite(data, 1, size, stream) == size;
}

// Computed before anything is written, so that the stream need not be
// seekable and nothing is written twice.
uint32_t records_crc(const SystemInfo* info, const FancyLayout* layout, const Computation* job,
                     const TransformRecord* transform) {
  const SystemInfo stored = stored_system_info(info);
  uint32_t crc = RESULT_CRC_INIT;
  crc = binfile_crc_update(&stored, sizeof stored, crc);
  crc = binfile_crc_update(name_text(info), uint64_t(uint32_t(info->name_len)) + 1, crc);
  crc = binfile_crc_update(layout, sizeof *layout, crc);
  crc = binfile_crc_update(job, sizeof *job, crc);
  if (transform) crc = binfile_crc_update(transform, sizeof *transform, crc);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace

int binfile_write_header(std::FILE* stream, uint64_t base, uint64_t digits, const SystemInfo* info,
                         const FancyLayout* layout, const Computation* job,
                         const TransformRecord* transform) {
  if (info->name_len < 0 || (!info->name && info->name_len != 0)) return -1;
  const ResultFileHeader header = binfile_header_of(base, digits);
  const SystemInfo stored = stored_system_info(info);
  const uint32_t crc = records_crc(info, layout, job, transform);
  const bool ok =
      write_all(stream, &header, sizeof header) && write_all(stream, &stored, sizeof stored) &&
      write_all(stream, name_text(info), std::size_t(info->name_len) + 1) &&
      write_all(stream, layout, sizeof *layout) && write_all(stream, job, sizeof *job) &&
      (!transform || write_all(stream, transform, sizeof *transform)) &&
      write_all(stream, &crc, sizeof crc);
  return ok ? 0 : -1;
}
