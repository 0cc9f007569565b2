/*
 * Writes the leading records of a result file to a stream in one forward pass. The arguments are
 * checked first, then the CRC is computed over the records in memory, and only then do the bytes
 * go out, with the CRC last. The file header is written but not covered by the CRC.
 */
#include "calc/binfile_writer.h"

namespace {

bool write_all(std::FILE* stream, const void* data, std::size_t size) {
  return std::fwrite(data, 1, size, stream) == size;
}

// Computed before anything is written, so that the stream need not be
// seekable and nothing is written twice.
uint32_t records_crc(const SystemInfo* info, const char* name, const FancyLayout* layout,
                     const Computation* job, const TransformRecord* transform) {
  // The order here must match the order of the writes below, and an absent transform record is
  // skipped in both places.
  uint32_t crc = RESULT_CRC_INIT;
  crc = binfile_crc_update(info, sizeof *info, crc);
  crc = binfile_crc_update(name, uint64_t(uint32_t(info->name_len)) + 1, crc);
  crc = binfile_crc_update(layout, sizeof *layout, crc);
  crc = binfile_crc_update(job, sizeof *job, crc);
  if (transform) crc = binfile_crc_update(transform, sizeof *transform, crc);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace

int binfile_write_header(std::FILE* stream, uint64_t base, uint64_t digits, const SystemInfo* info,
                         const char* name, const FancyLayout* layout, const Computation* job,
                         const TransformRecord* transform) {
  if (info->name_len < 0 || (!name && info->name_len != 0)) return -1;
  // Both the CRC and the write read name_len + 1 bytes, so a null pointer has to be replaced
  // before either.
  if (!name) name = "";
  const ResultFileHeader header = binfile_header_of(base, digits);
  const uint32_t crc = records_crc(info, name, layout, job, transform);
  const bool ok =
      write_all(stream, &header, sizeof header) && write_all(stream, info, sizeof *info) &&
      write_all(stream, name, std::size_t(info->name_len) + 1) &&
      write_all(stream, layout, sizeof *layout) && write_all(stream, job, sizeof *job) &&
      (!transform || write_all(stream, transform, sizeof *transform)) &&
      write_all(stream, &crc, sizeof crc);
  return ok ? 0 : -1;
}
