// System lines and the statistics report: plain text lines describing the
// machine (from a SystemInfo) and the computation (from a Computation),
// shared by the calculator and the reader, which feeds them values read
// from files. Every text is built in a bounded buffer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "calc/binfile_format.h"

// Lines of report_print_stats, printed in this order, each under its own
// condition.
enum : uint32_t {
  REPORT_COMPUTATION = 0x1,
  REPORT_METHOD = 0x2,
  REPORT_STARTED = 0x4,
  REPORT_COUNT = 0x8,
  REPORT_INIT_TIME = 0x10,
  REPORT_SERIES_TIME = 0x20,
  REPORT_FINAL_TIME = 0x40,
  REPORT_TOTAL_TIME = 0x80,
  REPORT_MEMORY = 0x100,
  REPORT_DISK = 0x200,
  REPORT_SWAPPING = 0x400,
  REPORT_UTILIZATION = 0x800,
  REPORT_CHECKSUM = 0x1000,
  REPORT_NEWLINE = 0x80000000u,
};

constexpr int METHOD_LABEL_COUNT = 27;
extern const char* const METHOD_LABELS[METHOD_LABEL_COUNT];
extern const char* const CONSTANT_NAMES[8];
extern const char* const COUNT_WORDS[13];

// Buffer sizes of the routines that write into a caller's buffer.
constexpr int REPORT_NAME_SIZE = 64;
constexpr int REPORT_DURATION_SIZE = 96;
constexpr int REPORT_TOPOLOGY_SIZE = 128;

// name: the processor name, or null or empty when there is none.
void report_print_sysinfo(std::FILE* stream, const SystemInfo* info, const char* name);
void report_print_stats(std::FILE* stream, const Computation* job, uint32_t flags);

// The groups of lines that a run's report prints together.
constexpr std::uint32_t REPORT_HEADER_LINES =
    REPORT_COMPUTATION | REPORT_METHOD | REPORT_STARTED | REPORT_NEWLINE;
constexpr std::uint32_t REPORT_PHASE_LINES =
    REPORT_COUNT | REPORT_INIT_TIME | REPORT_SERIES_TIME | REPORT_FINAL_TIME | REPORT_NEWLINE;
constexpr std::uint32_t REPORT_TOTAL_LINES = REPORT_TOTAL_TIME | REPORT_MEMORY | REPORT_UTILIZATION;
constexpr std::uint32_t REPORT_DISK_LINES = REPORT_DISK | REPORT_SWAPPING;

// True when the computation has a count or phase times to show.
bool report_has_phase_lines(const Computation* job);
// A finished computation's lines as the console showed them: the header,
// the phase lines when it has any, the totals and, when it used the
// disk, the disk lines after an empty line.
void report_print_finished(std::FILE* stream, const Computation* job);

// "1/" for FLAG_INVERSE, the kind's name, "(n)" of the argument for sqrt,
// ln and zeta (literally "(n)" when it is 0), "^2" for FLAG_SQUARE.
char* report_constant_name(int32_t kind, uint64_t argument, int32_t flags, char* buffer);

// The label of a kind's method; "Unknown method" for a pair that no table
// entry belongs to (only a damaged or foreign file holds one).
const char* report_method_label(int32_t kind, int32_t method);

// "1 hour, 2 mins, 5.50 secs": whole days, hours and minutes where they are
// not 0, the rest in seconds. A value that cannot be split into whole units
// (negative, not a number, beyond the whole-number range) is written as
// "%g secs".
char* report_format_duration(double seconds, char* buffer);

// Grouped value in a static buffer, valid until the next call.
const char* report_grouped(int64_t value);

char* report_describe_topology(char* buffer, int32_t packages, int32_t cores, int32_t threads);
const char* report_processor_words(int32_t n);
const char* report_count_word(int32_t n);
const char* report_cores_words(int32_t n);

// Rounds the clock to the nearest ten MHz where its tens digit is 9 or 1.
void report_mhz_to_ghz(int32_t mhz, int32_t* ghz, int32_t* hundredths);
