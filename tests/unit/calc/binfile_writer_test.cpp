/*
 * Checks the writer that puts everything ahead of the digits into a result file. The first test
 * fixes the offsets inside two of the records; the others write a sample set of records to a
 * memory stream and cut the bytes apart again. The parts follow in a fixed order: file header,
 * system record, name with its NUL, layout, job, optional transform and a CRC. The system record
 * passed in must come back unchanged, whether the write succeeds or stops early.
 */
#include "calc/binfile_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calc/opt_options.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the object's memory, padding included, so records have to be zeroed before their fields
// are set.
template <typename T>
Bytes bytes_of(const T& record) {
  const auto* b = reinterpret_cast<const unsigned char*>(&record);
  return Bytes(b, b + sizeof record);
}

uint32_t le32(const Bytes& b, std::size_t at) {
  // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// The name is only pointed to, so the caller's string must outlive the record.
struct Records {
  SystemInfo info{};
  const char* name = nullptr;
  FancyLayout layout{};
  Computation job{};
  TransformRecord transform{};
};

Records pi_million(const char* name) {
  Records r;
  r.info.flags = 1;
  r.info.memory = 0x123456789ull;
  r.info.processors = 8;
  r.info.packages = 1;
  r.info.cores = 4;
  r.info.threads = 2;
  r.info.vendor = 1;
  r.info.features = 0x00000001078bfbffull;
  r.info.mhz = 2993;
  r.name = name;
  // The length excludes the NUL that the file stores after the name. The name may not be null
  // here; the null case is set up afterwards by its own test.
  r.info.name_len = static_cast<int32_t>(std::strlen(name));
  r.layout.present = FANCY_FIELD_FL;
  r.layout.flags = FANCY_RAW;
  r.job.kind = CONST_PI;
  r.job.int_digits = 1;
  r.job.digits = 1000001;
  r.job.ticks = 1000.0;
  r.job.checksum = 0xCAFEBABEu;
  r.transform.applied = FLAG_INVERSE;
  r.transform.ticks = 1000.0;
  r.transform.time = 250.0;
  return r;
}

// Writes through a memory stream; returns the writer's result.
int write_records(const Records& r, const TransformRecord* transform, Bytes* out) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&data, &size);
  const int result = binfile_write_header(stream, 1000000000u, r.job.digits, &r.info, r.name, &r.layout,
                                          &r.job, transform);
  // The stream must be closed before data and size are read, since they are only brought up to
  // date by a flush or close. The buffer then belongs to the caller and needs free.
  std::fclose(stream);
  out->assign(data, data + size);
  std::free(data);
  return result;
}

TEST(ResultRecordBytes, JobAndLayoutAtTheirOffsets) {
  Computation job{};
  job.kind = 4;
  job.method = 1;
  job.argument = 10;
  job.flags = FLAG_INVERSE;
  job.int_digits = 1;
  job.digits = 0x0102030405ull;
  job.start_time = -1;
  job.ticks = 1000.0;
  job.user_time = 1000.0;
  job.checksum = 0xA1B2C3D4u;
  Bytes expected(160, 0);
  expected[0] = 4;
  expected[4] = 1;
  expected[8] = 10;
  expected[16] = 1;
  expected[20] = 1;
  const unsigned char digits[] = {5, 4, 3, 2, 1};
  std::memcpy(&expected[24], digits, 5);
  // A start time of -1 fills its eight bytes at offset 64 with FF, which shows that the field is
  // signed and 64 bits wide.
  std::memset(&expected[64], 0xFF, 8);
  const unsigned char thousand[] = {0, 0, 0, 0, 0, 0x40, 0x8F, 0x40};
  std::memcpy(&expected[72], thousand, 8);
  std::memcpy(&expected[136], thousand, 8);
  const unsigned char checksum[] = {0xD4, 0xC3, 0xB2, 0xA1};
  std::memcpy(&expected[144], checksum, 4);
  EXPECT_EQ(bytes_of(job), expected);

  FancyLayout raw{};
  raw.present = FANCY_FIELD_FL;
  raw.flags = FANCY_RAW;
  raw.dpc = 10;
  raw.dc = -1;
  const Bytes layout = {0x20, 0, 0, 0, 2, 0, 0, 0, 10, 0, 0,    0,    0,    0,
                        0,    0, 0, 0, 0, 0, 0, 0, 0,  0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(bytes_of(raw), layout);
}

TEST(ResultFileWriter, PartsInOrderWithTheirCrc) {
  const char* name = "Example CPU @ 3.00GHz";
  Records r = pi_million(name);
  const SystemInfo before = r.info;
  for (const TransformRecord* transform : {static_cast<const TransformRecord*>(nullptr),
                                           static_cast<const TransformRecord*>(&r.transform)}) {
    Bytes file;
    ASSERT_EQ(write_records(r, transform, &file), 0);
    const std::size_t L = std::strlen(name);
    // Fatal, because the slices below index the bytes without a bounds check. The sizes are 32 +
    // 72 + (L + 1) + 28 + 160 + 4 = 297 + L, and a transform adds 24.
    ASSERT_EQ(file.size(), (transform ? 321 : 297) + L);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 32),
              bytes_of(binfile_header_of(1000000000u, 1000001u)));
    EXPECT_EQ(le32(file, 16), 1000000000u);
    EXPECT_EQ(le32(file, 24), 1000001u);

    EXPECT_EQ(Bytes(file.begin() + 32, file.begin() + 104), bytes_of(r.info));
    EXPECT_EQ(std::string(file.begin() + 104, file.begin() + 104 + L), name);
    EXPECT_EQ(file[104 + L], 0);
    EXPECT_EQ(Bytes(file.begin() + 105 + L, file.begin() + 133 + L), bytes_of(r.layout));
    EXPECT_EQ(Bytes(file.begin() + 133 + L, file.begin() + 293 + L), bytes_of(r.job));
    if (transform) {
      EXPECT_EQ(Bytes(file.begin() + 293 + L, file.begin() + 317 + L), bytes_of(r.transform));
    }
    // The CRC leaves out the 32-byte file header and its own four bytes, hence size - 36 bytes
    // starting at offset 32.
    const uint32_t crc = binfile_crc_update(file.data() + 32, file.size() - 36, RESULT_CRC_INIT);
    EXPECT_EQ(le32(file, file.size() - 4), crc ^ 0xFFFFFFFFu);
    EXPECT_EQ(std::memcmp(&r.info, &before, sizeof before), 0);
  }
}

TEST(ResultFileWriter, EmptyNameIsOneNul) {
  Records r = pi_million("");
  Bytes file;
  ASSERT_EQ(write_records(r, nullptr, &file), 0);
  ASSERT_EQ(file.size(), 297u);
  EXPECT_EQ(file[104], 0);
  // A null name must be written like an empty one, as a single NUL; name_len is already 0 from the
  // empty string.
  r.name = nullptr;
  Bytes again;
  ASSERT_EQ(write_records(r, nullptr, &again), 0);
  EXPECT_EQ(again, file);
}

// A stream that takes only so many bytes: every short write stops the
// writer with -1 and leaves the caller's record as it was; with room for
// all 332 bytes it succeeds.
TEST(ResultFileWriter, ShortWriteStops) {
  Records r = pi_million("Example CPU");
  const SystemInfo before = r.info;
  // With an 11-letter name the parts end at 32, 104, 116, 144, 304, 328 and 332. Room for 31 cuts
  // the file header, 32 stops right after it, and 331 loses only the last CRC byte.
  for (std::size_t room : {1, 31, 32, 100, 120, 200, 300, 331, 332}) {
    std::vector<char> buffer(room);
    std::FILE* stream = fmemopen(buffer.data(), room, "w");
    ASSERT_NE(stream, nullptr);
    // Without this the bytes would wait in the stream's buffer, and the lack of room would show
    // only at the close, after the writer had returned.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    EXPECT_EQ(binfile_write_header(stream, 1000000000u, 1000001u, &r.info, r.name, &r.layout, &r.job,
                                   &r.transform),
              room < 332 ? -1 : 0)
        << room;
    std::fclose(stream);
    EXPECT_EQ(std::memcmp(&r.info, &before, sizeof before), 0);
  }
}

}  // namespace
