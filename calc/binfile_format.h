// Records of the binary result file. They are written and read as their
// raw in-memory bytes, so both builds must lay them out exactly alike:
// little-endian, fixed widths, the offsets asserted below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calc/opt_options.h"
#include "platform/sys_types.h"

// "VXN" and 0x1A, compared as one little-endian 32-bit value.
constexpr uint32_t RESULT_MAGIC = 0x1A4E5856u;
constexpr int16_t RESULT_CREATOR_VERSION = 0x0400;
constexpr int16_t RESULT_FORMAT_VERSION = 0x0400;
constexpr uint16_t PLATFORM_I386 = 0;
constexpr uint16_t PLATFORM_X64 = 1;
constexpr uint16_t RESULT_PLATFORM = VX_64BIT ? PLATFORM_X64 : PLATFORM_I386;
constexpr uint32_t RESULT_CRC_CONSTANT = 0xBA0DC66Bu;
constexpr uint32_t RESULT_CRC_INIT = 0xFFFFFFFFu;
// Bits of one packed word in the file, for the base 10^9.
constexpr uint32_t MP_PACKED_BITS = 30;

struct ResultFileHeader {
  uint32_t magic;
  int16_t creator_version;
  int16_t format_version;
  uint16_t platform;
  uint16_t platform2;  // written like platform, read by nobody
  uint32_t reserved;
  uint64_t base;
  uint64_t digits;  // working digits of the computation
};

// The machine that computed the number.
struct SystemInfo {
  uint32_t flags;  // training data in use
  uint32_t reserved0;
  uint64_t memory;
  int32_t processors;
  int32_t packages;
  int32_t cores;    // per package
  int32_t threads;  // per core
  int32_t vendor;
  uint32_t reserved1;
  uint64_t features;
  int32_t mhz;
  int32_t name_len;  // the processor name follows the record in the file
  uint64_t name_slot;  // 0 in every file this system writes
  uint64_t reserved2;
};

// The job record of one computation. Times at ticks and after are in
// 1/ticks seconds, kernel_time and user_time in 100-ns units. The 32-bit
// build widens its quantities into the 64-bit fields.
struct Computation {
  int32_t kind;
  int32_t method;
  uint64_t argument;  // n of sqrt(n), ln(n), zeta(n); else 0
  int32_t flags;      // FLAG_INVERSE, FLAG_SQUARE
  int32_t int_digits;
  uint64_t digits;        // requested digits plus int_digits
  uint64_t shown_digits;  // the digits that count covers
  uint64_t count;         // terms or iterations; 0 when none are reported
  uint64_t memory;        // peak bytes of both heaps
  uint64_t disk;          // peak swap-file bytes of both heaps
  int64_t start_time;     // calendar time, seconds since 1970 UTC
  double ticks;
  double init_time;
  double series_time;
  double final_time;
  double total_time;
  double swap_read;
  double swap_write;
  double kernel_time;
  double user_time;
  uint32_t checksum;  // 0: none
  uint32_t reserved[3];
};

// Transforms the reader applied to the stored value, over all its runs.
struct TransformRecord {
  uint32_t reserved;
  uint32_t applied;
  double ticks;  // units per second of time
  double time;
};

// In front of the packed digits.
struct NumberHeader {
  uint64_t base;
  uint32_t bits;  // per packed word
  uint32_t reserved0;
  uint64_t len;  // words; 0 for zero
  int64_t exponent;
  int32_t sign;
  uint32_t reserved1;
};

static_assert(sizeof(ResultFileHeader) == 32, "result file header");
static_assert(offsetof(ResultFileHeader, magic) == 0, "result file header");
static_assert(offsetof(ResultFileHeader, creator_version) == 4, "result file header");
static_assert(offsetof(ResultFileHeader, format_version) == 6, "result file header");
static_assert(offsetof(ResultFileHeader, platform) == 8, "result file header");
static_assert(offsetof(ResultFileHeader, platform2) == 10, "result file header");
static_assert(offsetof(ResultFileHeader, reserved) == 12, "result file header");
static_assert(offsetof(ResultFileHeader, base) == 16, "result file header");
static_assert(offsetof(ResultFileHeader, digits) == 24, "result file header");

static_assert(sizeof(SystemInfo) == 72, "system record");
static_assert(offsetof(SystemInfo, flags) == 0, "system record");
static_assert(offsetof(SystemInfo, reserved0) == 4, "system record");
static_assert(offsetof(SystemInfo, memory) == 8, "system record");
static_assert(offsetof(SystemInfo, processors) == 16, "system record");
static_assert(offsetof(SystemInfo, packages) == 20, "system record");
static_assert(offsetof(SystemInfo, cores) == 24, "system record");
static_assert(offsetof(SystemInfo, threads) == 28, "system record");
static_assert(offsetof(SystemInfo, vendor) == 32, "system record");
static_assert(offsetof(SystemInfo, reserved1) == 36, "system record");
static_assert(offsetof(SystemInfo, features) == 40, "system record");
static_assert(offsetof(SystemInfo, mhz) == 48, "system record");
static_assert(offsetof(SystemInfo, name_len) == 52, "system record");
static_assert(offsetof(SystemInfo, name_slot) == 56, "system record");
static_assert(offsetof(SystemInfo, reserved2) == 64, "system record");

// The layout record is stored as its raw bytes too.
static_assert(sizeof(FancyLayout) == 28, "layout record");
static_assert(offsetof(FancyLayout, present) == 0, "layout record");
static_assert(offsetof(FancyLayout, flags) == 4, "layout record");
static_assert(offsetof(FancyLayout, dpc) == 8, "layout record");
static_assert(offsetof(FancyLayout, dpr) == 12, "layout record");
static_assert(offsetof(FancyLayout, dpb) == 16, "layout record");
static_assert(offsetof(FancyLayout, bs) == 20, "layout record");
static_assert(offsetof(FancyLayout, dc) == 24, "layout record");

static_assert(sizeof(Computation) == 160, "job record");
static_assert(offsetof(Computation, kind) == 0, "job record");
static_assert(offsetof(Computation, method) == 4, "job record");
static_assert(offsetof(Computation, argument) == 8, "job record");
static_assert(offsetof(Computation, flags) == 16, "job record");
static_assert(offsetof(Computation, int_digits) == 20, "job record");
static_assert(offsetof(Computation, digits) == 24, "job record");
static_assert(offsetof(Computation, shown_digits) == 32, "job record");
static_assert(offsetof(Computation, count) == 40, "job record");
static_assert(offsetof(Computation, memory) == 48, "job record");
static_assert(offsetof(Computation, disk) == 56, "job record");
static_assert(offsetof(Computation, start_time) == 64, "job record");
static_assert(offsetof(Computation, ticks) == 72, "job record");
static_assert(offsetof(Computation, init_time) == 80, "job record");
static_assert(offsetof(Computation, series_time) == 88, "job record");
static_assert(offsetof(Computation, final_time) == 96, "job record");
static_assert(offsetof(Computation, total_time) == 104, "job record");
static_assert(offsetof(Computation, swap_read) == 112, "job record");
static_assert(offsetof(Computation, swap_write) == 120, "job record");
static_assert(offsetof(Computation, kernel_time) == 128, "job record");
static_assert(offsetof(Computation, user_time) == 136, "job record");
static_assert(offsetof(Computation, checksum) == 144, "job record");
static_assert(offsetof(Computation, reserved) == 148, "job record");

static_assert(sizeof(TransformRecord) == 24, "transform record");
static_assert(offsetof(TransformRecord, reserved) == 0, "transform record");
static_assert(offsetof(TransformRecord, applied) == 4, "transform record");
static_assert(offsetof(TransformRecord, ticks) == 8, "transform record");
static_assert(offsetof(TransformRecord, time) == 16, "transform record");

static_assert(sizeof(NumberHeader) == 40, "number header");
static_assert(offsetof(NumberHeader, base) == 0, "number header");
static_assert(offsetof(NumberHeader, bits) == 8, "number header");
static_assert(offsetof(NumberHeader, reserved0) == 12, "number header");
static_assert(offsetof(NumberHeader, len) == 16, "number header");
static_assert(offsetof(NumberHeader, exponent) == 24, "number header");
static_assert(offsetof(NumberHeader, sign) == 32, "number header");
static_assert(offsetof(NumberHeader, reserved1) == 36, "number header");

// The header this build writes for a number of the given base and digits.
ResultFileHeader binfile_header_of(uint64_t base, uint64_t digits);

// Continues the records' CRC over length bytes; neither complements on
// entry nor on exit. The file stores the complement of the CRC that began
// at RESULT_CRC_INIT.
uint32_t binfile_crc_update(const void* data, uint64_t length, uint32_t crc);
